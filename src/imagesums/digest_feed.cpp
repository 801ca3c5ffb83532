// SPDX-License-Identifier: GPL-3.0-or-later
#include "imagesums/digest_feed.h"

#include <algorithm>

namespace velmorak {

DigestFeed::DigestFeed(ImageDigest& digest, const void* data, size_t size)
    : worker_([&digest, data, size] { digest.Feed(data, size); }) {}

DigestFeed::~DigestFeed() { worker_.join(); }

namespace {
// Small enough to stay in the processor's cache between the read and the digest.
constexpr size_t kCopiedPieceBytes = 256 * 1024;
}  // namespace

CopiedBytesFeed::CopiedBytesFeed(ImageDigest& digest, const platform::SectorReader& reader,
                                 std::vector<CopiedBytes> pieces)
    : digest_(digest), worker_([this, &reader, pieces = std::move(pieces)] {
          std::vector<uint8_t> buffer(kCopiedPieceBytes);
          for (const CopiedBytes& piece : pieces) {
              for (uint64_t done = 0; done < piece.bytes;) {
                  const size_t n = static_cast<size_t>(std::min<uint64_t>(kCopiedPieceBytes, piece.bytes - done));
                  if (reader.ReadAt(piece.offset + done, buffer.data(), n) != 0) {
                      failed_ = true;
                      return;
                  }
                  digest_.Feed(buffer.data(), n);
                  done += n;
              }
          }
      }) {}

CopiedBytesFeed::~CopiedBytesFeed() {
    worker_.join();
    if (failed_) digest_.SwitchOff();
}

}  // namespace velmorak
