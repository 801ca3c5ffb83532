// SPDX-License-Identifier: GPL-3.0-or-later
// The blocks of an image fed to its ImageDigest on a worker thread, in their order, while
// the caller writes or copies them: the digest costs the backup next to nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fat/volume_device.h"
#include "host/worker_thread.h"
#include "imagesums/image_digest.h"

namespace velmorak::imagesums {

// Bytes of a volume, at a byte offset of its device, that the kernel copied into the image.
struct CopiedBytes {
    uint64_t offset = 0;
    uint64_t bytes = 0;
};

class DigestFeed {
public:
    // The digest is fed by nothing else until Wait has returned.
    explicit DigestFeed(ImageDigest& digest) : digest_(digest) {}

    // The `size` bytes at `data`, which stay unchanged until Wait returns.
    void FeedBytes(const void* data, size_t size);
    // The bytes the kernel copied, read again from the volume through `reader`, which
    // stays open until Wait returns. While more than one block before is not yet fed, it
    // waits first: the progress shown never runs far ahead of the digest.
    void FeedCopied(const fat::VolumeDevice& reader, std::vector<CopiedBytes> pieces);
    // Waits until every byte given was fed. Should a read again have failed, the digest
    // was switched off: the image then gets no lines, never wrong ones.
    void Wait() { worker_.Wait(); }
    // After Wait: whether a read again failed (and so switched the digest off).
    bool ReadAgainFailed() const { return readAgainFailed_; }

private:
    ImageDigest& digest_;
    std::unique_ptr<uint8_t[]> readBack_;  // the worker's alone: copied bytes read again
    bool readAgainFailed_ = false;         // the worker's until Wait returns
    host::WorkerThread worker_;            // last: it ends before what its jobs use
};

}  // namespace velmorak::imagesums
