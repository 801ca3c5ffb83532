// SPDX-License-Identifier: GPL-3.0-or-later
#include "imagesums/digest_feed.h"

#include <algorithm>
#include <utility>

namespace velmorak::imagesums {

namespace {
// Small enough to stay in the processor's cache between the read and the digest.
constexpr size_t kCopiedPieceBytes = 256 * 1024;
// Copied blocks not yet fed, beyond the one being fed, before the copy waits.
constexpr size_t kMostCopiedBehind = 1;
}  // namespace

void DigestFeed::FeedBytes(const void* data, size_t size) {
    worker_.Post([this, data, size] { digest_.Feed(data, size); });
}

void DigestFeed::FeedCopied(const fat::VolumeDevice& reader, std::vector<CopiedBytes> pieces) {
    worker_.WaitUntilPending(kMostCopiedBehind);
    worker_.Post([this, &reader, pieces = std::move(pieces)] {
        if (!digest_.IsOn()) return;
        if (!readBack_) readBack_.reset(new uint8_t[kCopiedPieceBytes]);
        uint8_t* const buffer = readBack_.get();
        for (const CopiedBytes& piece : pieces) {
            for (uint64_t done = 0; done < piece.bytes;) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(kCopiedPieceBytes, piece.bytes - done));
                if (!reader.ReadAt(piece.offset + done, buffer, n)) {
                    readAgainFailed_ = true;
                    digest_.SwitchOff();
                    return;
                }
                digest_.Feed(buffer, n);
                done += n;
            }
        }
    });
}

}  // namespace velmorak::imagesums
