// SPDX-License-Identifier: GPL-3.0-or-later
// A block of an image fed to its ImageDigest on a second thread while the caller writes
// the same bytes to the image, so that the digest costs the backup next to nothing.
#pragma once

#include <cstddef>
#include <thread>

#include "imagesums/image_digest.h"

namespace velmorak {

class DigestFeed {
public:
    // Starts feeding `size` bytes at `data`, which stay unchanged until the feed ends.
    DigestFeed(ImageDigest& digest, const void* data, size_t size);
    // Waits until every byte was fed.
    ~DigestFeed();
    DigestFeed(const DigestFeed&) = delete;
    DigestFeed& operator=(const DigestFeed&) = delete;

private:
    std::thread worker_;
};

}  // namespace velmorak
