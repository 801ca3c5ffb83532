/*
 * Hands out zeroed heap blocks and keeps the sum of their sizes, from which LargestFreeBlock tells
 * what is left of the budget. The MemoryBlock constructor allocates without consulting the budget,
 * so a caller that wants to respect it asks first.
 */
#include "platform/memory_budget.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace velmorak::platform {

namespace {
uint32_t budget = kDefaultMemoryBudget;
size_t in_use = 0;
}  // namespace

// With a budget set below in_use the answer is 0, where the subtraction alone would wrap.
uint32_t LargestFreeBlock() { return in_use >= budget ? 0 : static_cast<uint32_t>(budget - in_use); }

void SetMemoryBudget(uint32_t bytes) { budget = bytes; }

MemoryBlock::MemoryBlock(size_t bytes) {
    if (bytes == 0) return;
    data_ = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (!data_) throw std::bad_alloc();
    size_ = bytes;
    in_use += bytes;
}

MemoryBlock::~MemoryBlock() { reset(); }

// The source is left null with size 0, so its destructor does not take the bytes off in_use a
// second time.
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

}  // namespace velmorak::platform
