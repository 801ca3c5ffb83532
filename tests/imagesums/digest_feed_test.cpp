// SPDX-License-Identifier: GPL-3.0-or-later
// The digest fed on the worker thread: bytes from memory and bytes the kernel copied, read
// again from the volume, give the lines of the same bytes fed in order; a read again that
// fails leaves the image without lines, and the feed says so.
#include "imagesums/digest_feed.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/sector_device.h"
#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak {
namespace {

using testing::ScratchDir;
using testing::WriteFileBytes;

constexpr int64_t kBlock = 4096;

std::string Volume(size_t count) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i * 13 + i / 509);
    return bytes;
}

class DigestFeedTest : public ::testing::Test {
protected:
    void SetUp() override { WriteFileBytes(path_, volume_); }
    // A reader over the whole file, as the backup opens one over its SOURCE.
    std::unique_ptr<fat::VolumeDevice> Reader() const {
        auto device = host::SectorDevice::Open(path_, 0, 0);
        return device ? (*device)->OpenReader() : nullptr;
    }
    imagesums::ImageSums Direct(const std::vector<imagesums::CopiedBytes>& pieces) const {
        imagesums::ImageDigest digest(imagesums::SummedImage::Cluster, kBlock);
        digest.Feed(header_.data(), header_.size());
        for (const imagesums::CopiedBytes& piece : pieces) digest.Feed(volume_.data() + piece.offset, piece.bytes);
        return digest.Finish();
    }
    ScratchDir scratch_;
    const std::string path_ = scratch_ / "volume.img";
    const std::string volume_ = Volume(3 * 1024 * 1024 + 512);
    const std::string header_ = std::string(700, 'h');
};

TEST_F(DigestFeedTest, BytesAndCopiedRunsInterleavedGiveTheLinesOfTheBytesInOrder) {
    const auto opened = Reader();
    ASSERT_NE(opened, nullptr);
    const fat::VolumeDevice& reader = *opened;
    // Runs out of order on the volume, longer than one read-back piece, and a memory block
    // between copied ones.
    const std::vector<imagesums::CopiedBytes> first = {{1024 * 1024, 600 * 1024}, {512, 3 * 512}};
    const std::vector<imagesums::CopiedBytes> second = {{2 * 1024 * 1024, 1024 * 1024 + 512}, {0, 512}};
    const std::vector<imagesums::CopiedBytes> middle = {{4096, 8192}};
    imagesums::ImageDigest digest(imagesums::SummedImage::Cluster, kBlock);
    {
        imagesums::DigestFeed feed(digest);
        feed.FeedBytes(header_.data(), header_.size());
        feed.FeedCopied(reader, first);
        feed.FeedBytes(volume_.data() + middle[0].offset, middle[0].bytes);
        feed.FeedCopied(reader, second);
        feed.Wait();
        EXPECT_FALSE(feed.ReadAgainFailed());
    }
    std::vector<imagesums::CopiedBytes> all = first;
    all.insert(all.end(), middle.begin(), middle.end());
    all.insert(all.end(), second.begin(), second.end());
    EXPECT_EQ(digest.Finish(), Direct(all));
}

TEST_F(DigestFeedTest, AReadAgainThatFailsSwitchesTheDigestOff) {
    const auto opened = Reader();
    ASSERT_NE(opened, nullptr);
    const fat::VolumeDevice& reader = *opened;
    imagesums::ImageDigest digest(imagesums::SummedImage::Cluster, kBlock);
    {
        imagesums::DigestFeed feed(digest);
        feed.FeedBytes(header_.data(), header_.size());
        // The second piece runs past the end of the volume.
        feed.FeedCopied(reader, {{0, 4096}, {volume_.size() - 512, 1024}});
        feed.FeedCopied(reader, {{8192, 4096}});
        feed.Wait();
        EXPECT_TRUE(feed.ReadAgainFailed());
    }
    EXPECT_FALSE(digest.IsOn());
    EXPECT_TRUE(digest.Finish().empty());
}

}  // namespace
}  // namespace velmorak
