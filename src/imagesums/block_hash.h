// SPDX-License-Identifier: GPL-3.0-or-later
// The XXH3-128 digest of one block at a time, taken as the block's bytes arrive in pieces
// of any size: what both the digest of a new image and the check of an old one cut by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imagesums/sums_file.h"

struct XXH3_state_s;

namespace velmorak::imagesums {

class BlockHash {
public:
    BlockHash();
    ~BlockHash();
    BlockHash(const BlockHash&) = delete;
    BlockHash& operator=(const BlockHash&) = delete;

    // Adds the first of `size` bytes to the current block until it holds `blockLength`
    // bytes; returns how many it took.
    size_t Take(const uint8_t* data, size_t size, int64_t blockLength);
    // The bytes in the current block.
    int64_t Held() const { return held_; }
    // The digest of the current block; the next byte starts a new one.
    BlockDigest Close();

private:
    struct FreeState {
        void operator()(XXH3_state_s* state) const;
    };
    std::unique_ptr<XXH3_state_s, FreeState> state_;
    int64_t held_ = 0;
};

}  // namespace velmorak::imagesums
