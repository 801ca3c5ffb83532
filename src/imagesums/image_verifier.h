// SPDX-License-Identifier: GPL-3.0-or-later
// The check of an image against its lines of VELMORAK.SUM while it is read from its first
// byte to its last, in pieces of any size: the first block whose digest differs, an image
// that ends before its lines do, or one that goes on past them, is damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imagesums/block_hash.h"
#include "imagesums/sums_file.h"

namespace velmorak::imagesums {

enum class ImageDamage {
    None,
    Block,   // a block's bytes differ from its digest
    Cut,     // the image ends before the bytes its lines cover
    Longer,  // the image goes on past the bytes its lines cover
};

struct ImageCheck {
    ImageDamage Damage = ImageDamage::None;
    // The damaged bytes [First, End): the first damaged block for Block and Cut (for Cut
    // the block in which the image ends, or the first one it lacks); for Longer, the bytes
    // past the lines that were fed.
    int64_t First = 0;
    int64_t End = 0;
    int64_t ImageBytes = 0;   // the bytes fed
    int64_t SummedBytes = 0;  // the bytes the lines cover
    bool operator==(const ImageCheck&) const = default;
};

class ImageVerifier {
public:
    // `expected` as ParseSumsFile gives it: offsets from 0 without a gap, no empty block.
    explicit ImageVerifier(ImageSums expected);

    // The next `size` bytes of the image. False once damage is found; the bytes are still
    // counted, so that feeding the rest tells an overlong image's full length.
    bool Feed(const void* data, size_t size);
    // After the image's last byte: what was found.
    ImageCheck Finish();

private:
    ImageSums expected_;
    BlockHash hash_;
    size_t next_ = 0;  // the line of the block being read
    ImageCheck check_;
};

// One line for a damaged image, without a leading blank: "VELMORAK.DAT is damaged in
// bytes 16777216 to 33554431" and the like; empty for ImageDamage::None.
std::string DescribeImageCheck(SummedImage image, const ImageCheck& check);

}  // namespace velmorak::imagesums
