// SPDX-License-Identifier: GPL-3.0-or-later
// The lines of VELMORAK.SUM for an image being written, from its bytes as they are
// written: VELMORAK.DAT in blocks of 16 MiB, VELMORAK.SYS as one block whatever its size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imagesums/block_hash.h"
#include "imagesums/sums_file.h"

namespace velmorak::imagesums {

class ImageDigest {
public:
    // `blockBytes` is the block length of VELMORAK.DAT (a smaller one for tests).
    explicit ImageDigest(SummedImage image, int64_t blockBytes = kSumBlockBytes);

    // The next `size` bytes of the image, in pieces of any size.
    void Feed(const void* data, size_t size);
    // Feeding does nothing from now on, and Finish gives no lines.
    void SwitchOff() { off_ = true; }
    bool IsOn() const { return !off_; }
    // The bytes fed so far.
    int64_t Length() const { return length_; }
    // Closes the last block and gives the image's lines (none for an image of no bytes).
    // Feeding after it starts a new image.
    ImageSums Finish();

private:
    void CloseBlock();

    int64_t blockLimit_;
    BlockHash hash_;
    ImageSums sums_;
    int64_t length_ = 0;
    bool off_ = false;
};

}  // namespace velmorak::imagesums
