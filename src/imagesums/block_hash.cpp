// SPDX-License-Identifier: GPL-3.0-or-later
#include "imagesums/block_hash.h"

#include <xxhash.h>
// On x86-64 the library picks the widest vector unit the processor has (AVX2, AVX-512)
// at run time; the digests are the same, made two to three times faster.
#if defined(__x86_64__) && __has_include(<xxh_x86dispatch.h>)
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <new>

namespace velmorak::imagesums {

void BlockHash::FreeState::operator()(XXH3_state_s* state) const { XXH3_freeState(state); }

BlockHash::BlockHash() : state_(XXH3_createState()) {
    if (!state_) throw std::bad_alloc();
    XXH3_128bits_reset(state_.get());
}

BlockHash::~BlockHash() = default;

size_t BlockHash::Take(const uint8_t* data, size_t size, int64_t blockLength) {
    const uint64_t room = blockLength > held_ ? static_cast<uint64_t>(blockLength - held_) : 0;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(size, room));
    if (count > 0) {
        XXH3_128bits_update(state_.get(), data, count);
        held_ += static_cast<int64_t>(count);
    }
    return count;
}

BlockDigest BlockHash::Close() {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state_.get()));
    BlockDigest digest;
    std::copy(std::begin(canonical.digest), std::end(canonical.digest), digest.begin());
    XXH3_128bits_reset(state_.get());
    held_ = 0;
    return digest;
}

}  // namespace velmorak::imagesums
