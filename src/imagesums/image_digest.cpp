// SPDX-License-Identifier: GPL-3.0-or-later
#include "imagesums/image_digest.h"

#include <limits>
#include <utility>

namespace velmorak::imagesums {

ImageDigest::ImageDigest(SummedImage image, int64_t blockBytes)
    : blockLimit_(image == SummedImage::System ? std::numeric_limits<int64_t>::max() : blockBytes) {}

void ImageDigest::Feed(const void* data, size_t size) {
    if (off_) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // Take stops at the end of a block, so one piece can close several: with a limit of 4, a
        // first piece of 10 bytes closes the blocks at 0 and 4 and leaves 2 bytes held for the
        // next call.
        const size_t taken = hash_.Take(bytes, size, blockLimit_);
        bytes += taken;
        size -= taken;
        length_ += static_cast<int64_t>(taken);
        if (hash_.Held() == blockLimit_) CloseBlock();
    }
}

void ImageDigest::CloseBlock() {
    const int64_t held = hash_.Held();
    // length_ already counts this block, so its start is length_ less the bytes held.
    sums_.push_back(BlockSum{length_ - held, held, hash_.Close()});
}

ImageSums ImageDigest::Finish() {
    // A block exactly full was closed in Feed; closing again here would add an empty one.
    if (hash_.Held() > 0) CloseBlock();
    length_ = 0;
    ImageSums sums = std::exchange(sums_, {});
    // The blocks closed before it was switched off cover only part of the image.
    if (off_) return {};
    return sums;
}

}  // namespace velmorak::imagesums
