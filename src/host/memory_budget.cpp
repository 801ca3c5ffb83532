// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/memory_budget.h"

#include "host/host_state.h"

#include <sys/mman.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace velmorak::host {

namespace {
// The bytes of the blocks alive now, whichever host state was installed when each was
// taken: a block outlives a reset of the state.
size_t in_use = 0;

// Storage of blocks given back, kept for the next block of the same size: one operation
// after another takes the same sizes, and storage taken again costs no allocation and no
// page faults. A few blocks, never more bytes than the default budget; kept storage is
// counted nowhere (the budget counts the blocks alive).
struct KeptStorage {
    uint8_t* data = nullptr;
    size_t rounded = 0;
    size_t alignment = 0;
};
constexpr size_t kMostKept = 4;
struct Kept {
    std::array<KeptStorage, kMostKept> storage{};
    size_t count = 0;
    size_t bytes = 0;

    uint8_t* Take(size_t rounded, size_t alignment) {
        for (size_t i = count; i-- > 0;) {
            if (storage[i].rounded != rounded || storage[i].alignment != alignment) continue;
            uint8_t* data = storage[i].data;
            bytes -= rounded;
            for (size_t j = i + 1; j < count; ++j) storage[j - 1] = storage[j];
            --count;
            return data;
        }
        return nullptr;
    }
    // Keeps `data`, giving back the oldest kept storage to make room; storage larger than
    // the room is given back at once.
    void Keep(uint8_t* data, size_t rounded, size_t alignment) {
        constexpr size_t budget = kDefaultMemoryBudget;
        while (count > 0 && (count == kMostKept || bytes + rounded > budget)) {
            std::free(storage[0].data);
            bytes -= storage[0].rounded;
            for (size_t j = 1; j < count; ++j) storage[j - 1] = storage[j];
            --count;
        }
        if (rounded > budget) {
            std::free(data);
            return;
        }
        storage[count++] = KeptStorage{data, rounded, alignment};
        bytes += rounded;
    }
};
Kept kept;

constexpr size_t kPage = 4096;
constexpr size_t kHugePage = 2u << 20;

// Large blocks sit on huge pages where the system has them: transfers through a buffer
// of many megabytes then cost fewer page-table walks. Every block starts on a page, so
// that the kernel moves whole pages into it.
size_t AlignmentOf(size_t bytes) { return bytes >= kHugePage ? kHugePage : kPage; }
size_t RoundedSize(size_t bytes) {
    const size_t alignment = AlignmentOf(bytes);
    return (bytes + alignment - 1) / alignment * alignment;
}
}  // namespace

uint32_t LargestFreeBlock() {
    const uint32_t budget = Host().memory_budget;
    return in_use >= budget ? 0 : static_cast<uint32_t>(budget - in_use);
}

void SetMemoryBudget(uint32_t bytes) { Host().memory_budget = bytes; }

MemoryBlock::MemoryBlock(size_t bytes, BlockFill fill) {
    if (bytes == 0) return;
    const size_t alignment = AlignmentOf(bytes);
    const size_t rounded = RoundedSize(bytes);
    data_ = kept.Take(rounded, alignment);
    if (!data_) {
        data_ = static_cast<uint8_t*>(std::aligned_alloc(alignment, rounded));
        if (!data_) throw std::bad_alloc();
        if (alignment == kHugePage) madvise(data_, rounded, MADV_HUGEPAGE);
    }
    if (fill == BlockFill::Zeroed) std::memset(data_, 0, bytes);
    size_ = bytes;
    in_use += bytes;
}

MemoryBlock::~MemoryBlock() { reset(); }

MemoryBlock::MemoryBlock(MemoryBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MemoryBlock& MemoryBlock::operator=(MemoryBlock&& other) noexcept {
    if (this != &other) {
        reset();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void MemoryBlock::reset() {
    if (data_) {
        kept.Keep(data_, RoundedSize(size_), AlignmentOf(size_));
        in_use -= size_;
    }
    data_ = nullptr;
    size_ = 0;
}

}  // namespace velmorak::host
