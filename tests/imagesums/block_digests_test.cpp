// SPDX-License-Identifier: GPL-3.0-or-later
// The lines of an image fed in pieces of any size, and the check of an image against them:
// a changed byte, a cut image and an overlong one are damage, with the right byte range.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imagesums/image_digest.h"
#include "imagesums/image_verifier.h"

namespace velmorak {
namespace {

// Cuts byte images into hashed blocks and checks images against the resulting lines, using blocks
// of 64 bytes so that images of a few hundred bytes already span several. FeedInPieces drives both
// the digest and the verifier, because the two share the same Feed shape. Expected digests come
// from OneShot, which hashes a range in a single library call, so streaming and cutting are
// compared with a path that does neither. The verifier tests reuse one 200-byte image and its
// lines, then damage, cut or extend copies of it.
constexpr int64_t kBlock = 64;

// The i / 251 term keeps blocks distinct: i * 7 alone repeats every 256 bytes, so blocks 256 bytes
// apart would be equal and a mixed-up offset would go unseen. With it, byte 0 is 0 and byte 256 is
// 1792 + 1, which wraps to 1.
std::vector<uint8_t> Bytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

// Feeds `bytes` in pieces of the given lengths, repeated until all are fed.
template <typename Sink>
void FeedInPieces(Sink& sink, const std::vector<uint8_t>& bytes, const std::vector<size_t>& pieces) {
    size_t at = 0;
    // The piece lengths are used in rotation and the last piece is clipped to what is left. With
    // {65} and 200 bytes the pieces are 65, 65, 65 and 5. The list needs at least one nonzero
    // length, or the loop could not end; an empty image makes no Feed call at all.
    for (size_t i = 0; at < bytes.size(); ++i) {
        const size_t count = std::min(pieces[i % pieces.size()], bytes.size() - at);
        sink.Feed(bytes.data() + at, count);
        at += count;
    }
}

imagesums::ImageSums DigestOf(const std::vector<uint8_t>& bytes, const std::vector<size_t>& pieces,
                              imagesums::SummedImage image = imagesums::SummedImage::Cluster,
                              int64_t blockBytes = kBlock) {
    imagesums::ImageDigest digest(image, blockBytes);
    FeedInPieces(digest, bytes, pieces);
    // Length is read before Finish, since Finish resets the digest for another image.
    EXPECT_EQ(digest.Length(), static_cast<int64_t>(bytes.size()));
    return digest.Finish();
}

// The digest of bytes [offset, offset + length) in one call of the library.
imagesums::BlockDigest OneShot(const std::vector<uint8_t>& bytes, int64_t offset, int64_t length) {
    // The canonical form is big-endian on every host, so the stored digest bytes follow the order
    // in which the hash is printed as hex.
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes.data() + offset, static_cast<size_t>(length)));
    imagesums::BlockDigest digest;
    std::copy(std::begin(canonical.digest), std::end(canonical.digest), digest.begin());
    return digest;
}

// One way to feed an image and the line lengths it must give. The lengths add up to imageBytes,
// and what becomes part of the test name, so it has to be unique and made of letters, digits or
// underscores.
struct Cutting {
    const char* what;
    size_t imageBytes;
    std::vector<size_t> pieces;
    std::vector<int64_t> lengths;  // of the lines, in order
};

class ImageDigestCutting : public testing::TestWithParam<Cutting> {};

TEST_P(ImageDigestCutting, LinesCoverTheBlocksWhateverThePieces) {
    const Cutting& c = GetParam();
    const std::vector<uint8_t> bytes = Bytes(c.imageBytes);
    const imagesums::ImageSums sums = DigestOf(bytes, c.pieces);
    // This has to stop the test on a mismatch, because the loop below indexes c.lengths by the
    // number of lines found.
    ASSERT_EQ(sums.size(), c.lengths.size());
    int64_t offset = 0;
    for (size_t i = 0; i < sums.size(); ++i) {
        EXPECT_EQ(sums[i].Offset, offset) << "line " << i;
        EXPECT_EQ(sums[i].Length, c.lengths[i]) << "line " << i;
        EXPECT_EQ(sums[i].Digest, OneShot(bytes, offset, c.lengths[i])) << "line " << i;
        // Each line must start where the lengths before it end, so for 200 bytes the offsets
        // checked are 0, 64, 128 and 192.
        offset += c.lengths[i];
    }
}

// The piece lengths sit around the 64-byte edge: 63 then 1 ends exactly on it, 63 then 2 crosses
// it by one byte, and 150 completes two blocks in one call. An image of 128 bytes must not get an
// empty third line, and one without bytes gets no line.
INSTANTIATE_TEST_SUITE_P(Table, ImageDigestCutting,
                         testing::Values(Cutting{"AllAtOnce", 200, {200}, {64, 64, 64, 8}},
                                         Cutting{"ByteByByte", 200, {1}, {64, 64, 64, 8}},
                                         Cutting{"OneShortOfABlockThenOne", 200, {63, 1}, {64, 64, 64, 8}},
                                         Cutting{"OneShortThenTwo", 130, {63, 2}, {64, 64, 2}},
                                         Cutting{"OneOverABlock", 200, {65}, {64, 64, 64, 8}},
                                         Cutting{"PiecesSpanningBlocks", 200, {150, 3, 47}, {64, 64, 64, 8}},
                                         Cutting{"WholeBlocksOnly", 128, {7}, {64, 64}},
                                         Cutting{"ShorterThanABlock", 5, {2}, {5}}, Cutting{"NoBytes", 0, {1}, {}}),
                         [](const testing::TestParamInfo<Cutting>& info) { return std::string(info.param.what); });

// DigestOf still passes a block size of 64 here, so the single line shows that the size is ignored
// for a system image.
TEST(ImageDigest, ASystemImageIsOneBlockWhateverItsSize) {
    const std::vector<uint8_t> bytes = Bytes(1000);
    const imagesums::ImageSums sums = DigestOf(bytes, {63, 1, 65}, imagesums::SummedImage::System);
    ASSERT_EQ(sums.size(), 1u);
    EXPECT_EQ(sums[0].Offset, 0);
    EXPECT_EQ(sums[0].Length, 1000);
    EXPECT_EQ(sums[0].Digest, OneShot(bytes, 0, 1000));
}

TEST(ImageDigest, CutsAt16MiBByDefault) {
    const std::vector<uint8_t> bytes = Bytes(imagesums::kSumBlockBytes + 1);
    imagesums::ImageDigest digest(imagesums::SummedImage::Cluster);
    digest.Feed(bytes.data(), imagesums::kSumBlockBytes - 1);
    // These two bytes straddle the edge: the first completes the 16 MiB block and the second opens
    // another, which Finish closes with a length of 1.
    digest.Feed(bytes.data() + imagesums::kSumBlockBytes - 1, 2);
    const imagesums::ImageSums sums = digest.Finish();
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_EQ(sums[0],
              (imagesums::BlockSum{0, imagesums::kSumBlockBytes, OneShot(bytes, 0, imagesums::kSumBlockBytes)}));
    EXPECT_EQ(sums[1],
              (imagesums::BlockSum{imagesums::kSumBlockBytes, 1, OneShot(bytes, imagesums::kSumBlockBytes, 1)}));
}

TEST(ImageDigest, WritesDigestsAsXxh128sumPrintsThem) {
    // xxh128sum of the 3 bytes "abc".
    const std::vector<uint8_t> abc = {'a', 'b', 'c'};
    // A fixed text also pins the byte order and the hex spelling, which a comparison with OneShot
    // alone would not cover.
    EXPECT_EQ(imagesums::DigestHex(DigestOf(abc, {1})[0].Digest), "06b05ab6733a618578af5f94892f3950");
}

TEST(ImageDigest, FinishStartsAFreshImage) {
    imagesums::ImageDigest digest(imagesums::SummedImage::Cluster, kBlock);
    const std::vector<uint8_t> first = Bytes(100);
    digest.Feed(first.data(), first.size());
    // The 100 bytes leave 36 in an unfinished second block. Neither they nor the offset may carry
    // over into the next image.
    digest.Finish();
    const std::vector<uint8_t> second = Bytes(10);
    digest.Feed(second.data(), second.size());
    EXPECT_EQ(digest.Finish(), DigestOf(second, {10}));
}

// An image of 200 bytes in blocks of 64: [0,64) [64,128) [128,192) [192,200).
const std::vector<uint8_t> kImage = Bytes(200);
// Must stay below kImage: objects at namespace scope in one source file are initialised in the
// order they are defined, and this one reads kImage.
const imagesums::ImageSums kSums = DigestOf(kImage, {200});

// The results of Feed are ignored, so the whole image is fed even after damage is found, and the
// byte count in the result covers all of it.
imagesums::ImageCheck Check(const std::vector<uint8_t>& bytes, const std::vector<size_t>& pieces,
                            const imagesums::ImageSums& sums = kSums) {
    imagesums::ImageVerifier verifier(sums);
    FeedInPieces(verifier, bytes, pieces);
    return verifier.Finish();
}

TEST(ImageVerifier, AnIntactImageInAnyPiecesPasses) {
    for (const std::vector<size_t>& pieces : std::vector<std::vector<size_t>>{{200}, {1}, {63, 1}, {65}, {150, 50}})
        EXPECT_EQ(Check(kImage, pieces), (imagesums::ImageCheck{imagesums::ImageDamage::None, 0, 0, 200, 200}));
}

// A changed byte and the half-open range [first, end) of the block holding it.
struct Flip {
    size_t at;
    int64_t first, end;
};

class ImageVerifierFlip : public testing::TestWithParam<Flip> {};

TEST_P(ImageVerifierFlip, NamesTheBlockOfTheChangedByte) {
    const Flip& f = GetParam();
    std::vector<uint8_t> bytes = kImage;
    // Exclusive or with a nonzero mask changes the byte whatever its value was.
    bytes[f.at] ^= 0x10;
    for (const std::vector<size_t>& pieces : std::vector<std::vector<size_t>>{{200}, {1}, {63, 2}})
        EXPECT_EQ(Check(bytes, pieces),
                  (imagesums::ImageCheck{imagesums::ImageDamage::Block, f.first, f.end, 200, 200}));
}

// Bytes 63 and 64 lie on either side of a block edge. Byte 199 is in the short last block, so its
// range ends at 200 and not at 256.
INSTANTIATE_TEST_SUITE_P(Table, ImageVerifierFlip,
                         testing::Values(Flip{0, 0, 64}, Flip{63, 0, 64}, Flip{64, 64, 128}, Flip{150, 128, 192},
                                         Flip{199, 192, 200}));

TEST(ImageVerifier, TellsTheFirstDamagedBlockAndStopsSayingTrue) {
    std::vector<uint8_t> bytes = kImage;
    bytes[70] ^= 1;
    bytes[140] ^= 1;
    imagesums::ImageVerifier verifier(kSums);
    EXPECT_TRUE(verifier.Feed(bytes.data(), 64));
    // These 100 bytes complete the block from 64 to 128, where byte 70 is wrong, so Feed turns
    // false. The damage at byte 140 completes later and must not replace the first range.
    EXPECT_FALSE(verifier.Feed(bytes.data() + 64, 100));
    EXPECT_FALSE(verifier.Feed(bytes.data() + 164, 36));
    EXPECT_EQ(verifier.Finish(), (imagesums::ImageCheck{imagesums::ImageDamage::Block, 64, 128, 200, 200}));
}

// The range is that of the block holding the first absent byte: 100 bytes end inside [64, 128),
// while 128 bytes end on an edge and so name the next block, [128, 192). The last two numbers of
// the result are the bytes fed and the bytes the lines cover.
TEST(ImageVerifier, ACutImageIsDamageInTheBlockWhereItEnds) {
    const auto cut = [](size_t length) { return std::vector<uint8_t>(kImage.begin(), kImage.begin() + length); };
    EXPECT_EQ(Check(cut(199), {199}), (imagesums::ImageCheck{imagesums::ImageDamage::Cut, 192, 200, 199, 200}));
    EXPECT_EQ(Check(cut(100), {7}), (imagesums::ImageCheck{imagesums::ImageDamage::Cut, 64, 128, 100, 200}));
    EXPECT_EQ(Check(cut(128), {128}), (imagesums::ImageCheck{imagesums::ImageDamage::Cut, 128, 192, 128, 200}));
    EXPECT_EQ(Check(cut(0), {1}), (imagesums::ImageCheck{imagesums::ImageDamage::Cut, 0, 64, 0, 200}));
}

// The range runs from the end of the lines to the end of what was fed, both when the surplus comes
// in the same piece as good bytes and when it comes alone.
TEST(ImageVerifier, ALongerImageIsDamagePastTheLines) {
    std::vector<uint8_t> bytes = kImage;
    bytes.resize(210, 0);
    EXPECT_EQ(Check(bytes, {210}), (imagesums::ImageCheck{imagesums::ImageDamage::Longer, 200, 210, 210, 200}));
    EXPECT_EQ(Check(bytes, {3}), (imagesums::ImageCheck{imagesums::ImageDamage::Longer, 200, 210, 210, 200}));
    bytes.resize(201);
    EXPECT_EQ(Check(bytes, {200, 1}), (imagesums::ImageCheck{imagesums::ImageDamage::Longer, 200, 201, 201, 200}));
}

TEST(ImageVerifier, ChecksASystemImageAsOneBlock) {
    const std::vector<uint8_t> bytes = Bytes(1000);
    const imagesums::ImageSums sums = DigestOf(bytes, {1000}, imagesums::SummedImage::System);
    EXPECT_EQ(Check(bytes, {64}, sums).Damage, imagesums::ImageDamage::None);
    std::vector<uint8_t> changed = bytes;
    changed[999] ^= 0x80;
    EXPECT_EQ(Check(changed, {64}, sums), (imagesums::ImageCheck{imagesums::ImageDamage::Block, 0, 1000, 1000, 1000}));
}

// The half-open range is printed with an inclusive end, so 33554432 shows as 33554431. Cut and
// longer images are described by their two lengths instead of the range, and an intact image gives
// an empty text.
TEST(DescribeImageCheck, OneLinePerKindOfDamage) {
    EXPECT_EQ(imagesums::DescribeImageCheck(imagesums::SummedImage::Cluster,
                                            {imagesums::ImageDamage::None, 0, 0, 5, 5}),
              "");
    EXPECT_EQ(imagesums::DescribeImageCheck(imagesums::SummedImage::Cluster,
                                            {imagesums::ImageDamage::Block, 16777216, 33554432, 40000000, 40000000}),
              "VELMORAK.DAT is damaged in bytes 16777216 to 33554431");
    EXPECT_EQ(imagesums::DescribeImageCheck(imagesums::SummedImage::System,
                                            {imagesums::ImageDamage::Cut, 0, 31744, 30000, 31744}),
              "VELMORAK.SYS is cut short: 30000 of 31744 bytes");
    EXPECT_EQ(imagesums::DescribeImageCheck(imagesums::SummedImage::Cluster,
                                            {imagesums::ImageDamage::Longer, 200, 210, 210, 200}),
              "VELMORAK.DAT is longer than its checksums: 210 bytes, not 200");
}

}  // namespace
}  // namespace velmorak
