// SPDX-License-Identifier: GPL-3.0-or-later
// The program's memory for transfer buffers: a fixed budget, so that buffers hold many
// megabytes and the peak stays bounded whatever the volume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmorak::host {

inline constexpr uint32_t kDefaultMemoryBudget = 16u * 1024 * 1024;

// The size in bytes of the largest block that can still be allocated from the budget.
uint32_t LargestFreeBlock();
// Sets the budget (tests); the blocks now allocated stay counted.
void SetMemoryBudget(uint32_t bytes);

// Whether a new block is zero-filled, or left as the system gives it, for a block whose
// every byte is written before it is read.
enum class BlockFill { Zeroed, Unfilled };

// One block taken from the budget, page-aligned, zero-filled unless asked otherwise, given
// back when released or destroyed.
class MemoryBlock {
public:
    MemoryBlock() = default;
    explicit MemoryBlock(size_t bytes, BlockFill fill = BlockFill::Zeroed);
    ~MemoryBlock();
    MemoryBlock(MemoryBlock&& other) noexcept;
    MemoryBlock& operator=(MemoryBlock&& other) noexcept;
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    void reset();

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace velmorak::host
