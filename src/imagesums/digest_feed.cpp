// SPDX-License-Identifier: GPL-3.0-or-later
#include "imagesums/digest_feed.h"

namespace velmorak {

DigestFeed::DigestFeed(ImageDigest& digest, const void* data, size_t size)
    : worker_([&digest, data, size] { digest.Feed(data, size); }) {}

DigestFeed::~DigestFeed() { worker_.join(); }

}  // namespace velmorak
