// SPDX-License-Identifier: GPL-3.0-or-later
// A block of an image fed to its ImageDigest on a second thread while the caller writes
// the same bytes to the image, so that the digest costs the backup next to nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "host/sector_device.h"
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

// Bytes of a volume, at a byte offset of its device, that the kernel copied into the image.
struct CopiedBytes {
    uint64_t offset = 0;
    uint64_t bytes = 0;
};

// The bytes of a block that the kernel copied from the volume into the image, fed to the
// digest on a second thread (read again from the volume, which the backup holds, into a
// buffer of its own), in their order, while the next block is copied. The feed of one
// block ends before the next begins, and before the digest is finished. Should a read
// fail, the digest is switched off when the feed ends: the image then gets no lines,
// never wrong ones.
class CopiedBytesFeed {
public:
    CopiedBytesFeed(ImageDigest& digest, const platform::SectorReader& reader, std::vector<CopiedBytes> pieces);
    ~CopiedBytesFeed();
    CopiedBytesFeed(const CopiedBytesFeed&) = delete;
    CopiedBytesFeed& operator=(const CopiedBytesFeed&) = delete;

private:
    ImageDigest& digest_;
    std::atomic<bool> failed_{false};
    std::thread worker_;
};

}  // namespace velmorak
