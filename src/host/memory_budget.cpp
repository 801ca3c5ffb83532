// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/memory_budget.h"

#include "host/host_state.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace velmorak::host {

namespace {
// The bytes of the blocks alive now, whichever host state was installed when each was
// taken: a block outlives a reset of the state.
size_t in_use = 0;
}  // namespace

uint32_t LargestFreeBlock() {
    const uint32_t budget = Host().memory_budget;
    return in_use >= budget ? 0 : static_cast<uint32_t>(budget - in_use);
}

void SetMemoryBudget(uint32_t bytes) { Host().memory_budget = bytes; }

MemoryBlock::MemoryBlock(size_t bytes, BlockFill fill) {
    if (bytes == 0) return;
    // Large blocks sit on huge pages where the system has them: transfers through a
    // buffer of many megabytes then cost fewer page-table walks. Every block starts on a
    // page, so that the kernel moves whole pages into it.
    constexpr size_t kPage = 4096;
    constexpr size_t kHugePage = 2u << 20;
    const size_t alignment = bytes >= kHugePage ? kHugePage : kPage;
    const size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    data_ = static_cast<uint8_t*>(std::aligned_alloc(alignment, rounded));
    if (!data_) throw std::bad_alloc();
    if (alignment == kHugePage) madvise(data_, rounded, MADV_HUGEPAGE);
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
        std::free(data_);
        in_use -= size_;
    }
    data_ = nullptr;
    size_ = 0;
}

}  // namespace velmorak::host
