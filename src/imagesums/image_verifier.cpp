// SPDX-License-Identifier: GPL-3.0-or-later
#include "imagesums/image_verifier.h"

#include <utility>

namespace velmorak::imagesums {

ImageVerifier::ImageVerifier(ImageSums expected) : expected_(std::move(expected)) {
    check_.SummedBytes = SummedLength(expected_);
}

bool ImageVerifier::Feed(const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0 && check_.Damage == ImageDamage::None) {
        // Bytes remain but no line does. First stays at the end of the summed bytes, while End is
        // only provisional until the rest of the piece is counted below.
        if (next_ == expected_.size()) {
            check_ = ImageCheck{ImageDamage::Longer, check_.SummedBytes, check_.SummedBytes, check_.ImageBytes,
                                check_.SummedBytes};
            break;
        }
        const BlockSum& block = expected_[next_];
        const size_t taken = hash_.Take(bytes, size, block.Length);
        bytes += taken;
        size -= taken;
        check_.ImageBytes += static_cast<int64_t>(taken);
        // A digest is compared only once its block is full; a block begun but not filled waits for
        // more bytes, and Finish reports it as cut.
        if (hash_.Held() == block.Length) {
            ++next_;
            if (hash_.Close() != block.Digest) {
                check_.Damage = ImageDamage::Block;
                check_.First = block.Offset;
                check_.End = block.Offset + block.Length;
            }
        }
    }
    // What the loop did not take because damage stopped it is counted here; after a sound piece,
    // size is 0. A later call skips the loop and counts its whole piece, so no byte is counted
    // twice.
    check_.ImageBytes += static_cast<int64_t>(size);
    if (check_.Damage == ImageDamage::Longer) check_.End = check_.ImageBytes;
    return check_.Damage == ImageDamage::None;
}

ImageCheck ImageVerifier::Finish() {
    // The first damage found is kept. next_ names a block both when some of its bytes came and
    // when none did, so an image that ends exactly between two blocks is cut as well.
    if (check_.Damage == ImageDamage::None && next_ < expected_.size()) {
        const BlockSum& block = expected_[next_];
        check_.Damage = ImageDamage::Cut;
        check_.First = block.Offset;
        check_.End = block.Offset + block.Length;
    }
    return check_;
}

std::string DescribeImageCheck(SummedImage image, const ImageCheck& check) {
    const std::string name(SummedImageName(image));
    switch (check.Damage) {
        case ImageDamage::None: return {};
        case ImageDamage::Block:
            return name + " is damaged in bytes " + std::to_string(check.First) + " to " +
                   std::to_string(check.End - 1);
        case ImageDamage::Cut:
            return name + " is cut short: " + std::to_string(check.ImageBytes) + " of " +
                   std::to_string(check.SummedBytes) + " bytes";
        case ImageDamage::Longer:
            return name + " is longer than its checksums: " + std::to_string(check.ImageBytes) + " bytes, not " +
                   std::to_string(check.SummedBytes);
    }
    return {};
}

}  // namespace velmorak::imagesums
