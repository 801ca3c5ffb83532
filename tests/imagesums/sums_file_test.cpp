// SPDX-License-Identifier: GPL-3.0-or-later
// VELMORAK.SUM: what is refused and why, and what is written and read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagesums/sums_file.h"

namespace velmorak {
namespace {

constexpr int64_t kBlock = 64;
const std::string kD1 = "0123456789abcdef0123456789abcdef";
const std::string kD2 = "fedcba9876543210fedcba9876543210";
const std::string kHead = "VELMORAK-SUM 1\n";

std::string Line(const std::string& name, int64_t offset, int64_t length, const std::string& digest = kD1) {
    return name + " " + std::to_string(offset) + " " + std::to_string(length) + " " + digest + "\n";
}

// The lines of a VELMORAK.DAT of `blocks` whole blocks of `blockBytes`.
std::string WholeBlocks(int64_t blocks, int64_t blockBytes) {
    std::string text;
    for (int64_t i = 0; i < blocks; ++i) text += Line("VELMORAK.DAT", i * blockBytes, blockBytes);
    return text;
}

BlockDigest Digest(uint8_t fill) {
    BlockDigest digest;
    digest.fill(fill);
    return digest;
}

struct Refusal {
    const char* what;
    std::string text;
    std::string error;  // a part of the error line
    int64_t blockBytes = kBlock;
};

class RefusedSumsFile : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedSumsFile, SaysWhyAndLeavesTheModelAlone) {
    const Refusal& c = GetParam();
    SumsFile file;
    ReplaceImageSums(file, SummedImage::System, {BlockSum{0, 7, Digest(1)}});
    const SumsFile before = file;
    std::string error;
    EXPECT_FALSE(ParseSumsFile(c.text, file, error, c.blockBytes));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(error.rfind("VELMORAK.SUM", 0), 0u) << error;
    EXPECT_EQ(file, before);
}

const std::string kDat = "VELMORAK.DAT";
const std::string kSys = "VELMORAK.SYS";

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedSumsFile,
    testing::Values(
        Refusal{"Empty", "", ": empty"}, Refusal{"NoFormatLine", Line(kDat, 0, 5), "line 1: not a sums file"},
        Refusal{"OtherFormat", "VELMORAK-SUMS 1\n", "line 1: not a sums file"},
        Refusal{"LaterVersion", "VELMORAK-SUM 2\n" + Line(kDat, 0, 5), "line 1: version \"2\""},
        Refusal{"FormatLineWithCarriageReturn", "VELMORAK-SUM 1\r\n", "line 1: ends in a carriage return"},
        Refusal{"LineWithCarriageReturn", kHead + "VELMORAK.DAT 0 5 " + kD1 + "\r\n", "line 2: ends in a carriage"},
        Refusal{"CutInTheFormatLine", "VELMORAK-SU", "line 1: cut short"},
        Refusal{"CutInALine", kHead + Line(kDat, 0, 64) + "VELMORAK.DAT 64 5 0123", "line 3: cut short"},
        Refusal{"BlankLine", kHead + "\n", "line 2: not four fields"},
        Refusal{"ThreeFields", kHead + "VELMORAK.DAT 0 " + kD1 + "\n", "line 2: not four fields"},
        Refusal{"FiveFields", kHead + "VELMORAK.DAT 0 5 " + kD1 + " x\n", "line 2: not four fields"},
        Refusal{"TwoBlanks", kHead + "VELMORAK.DAT  0 5 " + kD1 + "\n", "line 2: not four fields"},
        Refusal{"TrailingBlank", kHead + "VELMORAK.DAT 0 5 " + kD1 + " \n", "line 2: not four fields"},
        Refusal{"Tab", kHead + "VELMORAK.DAT\t0 5 " + kD1 + "\n", "line 2: not four fields"},
        Refusal{"LowerCaseName", kHead + Line("velmorak.dat", 0, 5), "line 2: unknown image \"velmorak.dat\""},
        Refusal{"TheSumsFileItself", kHead + Line("VELMORAK.SUM", 0, 5), "line 2: unknown image"},
        Refusal{"UpperCaseHex", kHead + Line(kDat, 0, 5, "0123456789ABCDEF0123456789ABCDEF"), "line 2: the digest"},
        Refusal{"NotHex", kHead + Line(kDat, 0, 5, "0123456789abcdeg0123456789abcdef"), "line 2: the digest"},
        Refusal{"ShortDigest", kHead + Line(kDat, 0, 5, kD1.substr(1)), "line 2: the digest"},
        Refusal{"LongDigest", kHead + Line(kDat, 0, 5, kD1 + "0"), "line 2: the digest"},
        Refusal{"SignedOffset", kHead + "VELMORAK.DAT +0 5 " + kD1 + "\n", "line 2: bad offset \"+0\""},
        Refusal{"LeadingZero", kHead + Line(kDat, 0, 64) + "VELMORAK.DAT 064 5 " + kD1 + "\n", "line 3: bad offset"},
        Refusal{"NegativeLength", kHead + "VELMORAK.DAT 0 -5 " + kD1 + "\n", "line 2: bad length"},
        Refusal{"HugeLength", kHead + "VELMORAK.SYS 0 99999999999 " + kD1 + "\n", "line 2: bad length"},
        Refusal{"LengthPastTheLargestImage", kHead + Line(kSys, 0, kMaxSummedImageBytes + 1), "line 2: bad length"},
        Refusal{"FirstOffsetNotZero", kHead + Line(kDat, 64, 5),
                "line 2: offset 64 of VELMORAK.DAT does not follow byte 0"},
        Refusal{"Gap", kHead + Line(kDat, 0, 64) + Line(kDat, 65, 5), "line 3: offset 65"},
        Refusal{"Overlap", kHead + Line(kDat, 0, 64) + Line(kDat, 63, 5), "line 3: offset 63"},
        Refusal{"EmptyBlock", kHead + Line(kDat, 0, 0), "line 2: a block of 0 bytes"},
        Refusal{"BlockLongerThanABlock", kHead + Line(kDat, 0, 65), "line 2: a block of 65 bytes, longer than 64"},
        Refusal{"ShortBlockBeforeTheLast", kHead + Line(kDat, 0, 63) + Line(kDat, 63, 5),
                "line 3: a block of VELMORAK.DAT follows one shorter than 64"},
        Refusal{"TwoSystemLines", kHead + Line(kSys, 0, 100) + Line(kSys, 100, 5),
                "line 3: VELMORAK.SYS has more than one line"},
        Refusal{"ImageTwice", kHead + Line(kDat, 0, 5) + Line(kSys, 0, 5) + Line(kDat, 0, 5),
                "line 4: lines of VELMORAK.DAT appear twice"},
        Refusal{"LineTooLong", kHead + std::string(kMaxSumsLineBytes + 1, 'x') + "\n", "line 2: line longer than 128"},
        Refusal{"LineTooLongWithoutEnd", kHead + std::string(kMaxSumsFileBytes - 20, 'x'), "line 2: line longer"},
        Refusal{"MoreBlocksThanTheLargestImage", kHead + WholeBlocks(257, kSumBlockBytes),
                "line 258: more blocks of VELMORAK.DAT than its largest image has", kSumBlockBytes},
        Refusal{"LargerThanAnySumsFile", kHead + std::string(kMaxSumsFileBytes, 'x'), "larger than 65536"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.what); });

TEST(SumsFileSize, RefusedBeforeItIsRead) {
    std::string error;
    EXPECT_TRUE(SumsFileSizeAcceptable(kMaxSumsFileBytes, error));
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(SumsFileSizeAcceptable(kMaxSumsFileBytes + 1, error));
    EXPECT_EQ(error, "VELMORAK.SUM: 65537 bytes, larger than 65536 (not a sums file)");
}

TEST(ParseSumsFile, TheLargestImageFits) {
    const std::string text = kHead + WholeBlocks(256, kSumBlockBytes) +
                             Line("VELMORAK.DAT", 256 * kSumBlockBytes, kMaxSummedImageBytes - 256 * kSumBlockBytes);
    ASSERT_LE(static_cast<int64_t>(text.size()), kMaxSumsFileBytes);
    SumsFile file;
    std::string error;
    ASSERT_TRUE(ParseSumsFile(text, file, error)) << error;
    EXPECT_EQ(SumsOf(file, SummedImage::Cluster).size(), 257u);
    EXPECT_EQ(SummedLength(SumsOf(file, SummedImage::Cluster)), kMaxSummedImageBytes);
}

TEST(ParseSumsFile, ASystemImageIsOneBlockOfAnyLength) {
    SumsFile file;
    std::string error;
    ASSERT_TRUE(ParseSumsFile(kHead + Line("VELMORAK.SYS", 0, 1000), file, error, kBlock)) << error;
    ASSERT_EQ(SumsOf(file, SummedImage::System).size(), 1u);
    EXPECT_EQ(SumsOf(file, SummedImage::System)[0].Length, 1000);
    EXPECT_TRUE(SumsOf(file, SummedImage::Cluster).empty());
}

TEST(ParseSumsFile, ReadsEitherImageFirstAndTheFormatLineAlone) {
    SumsFile file;
    std::string error;
    ASSERT_TRUE(ParseSumsFile(kHead + Line("VELMORAK.DAT", 0, 64, kD2) + Line("VELMORAK.DAT", 64, 1) +
                                  Line("VELMORAK.SYS", 0, 9),
                              file, error, kBlock))
        << error;
    const ImageSums dat = SumsOf(file, SummedImage::Cluster);
    ASSERT_EQ(dat.size(), 2u);
    EXPECT_EQ(DigestHex(dat[0].Digest), kD2);
    EXPECT_EQ(dat[1].Offset, 64);
    EXPECT_EQ(dat[1].Length, 1);
    EXPECT_EQ(SumsOf(file, SummedImage::System).size(), 1u);

    ASSERT_TRUE(ParseSumsFile(kHead, file, error, kBlock)) << error;
    EXPECT_TRUE(SumsFileEmpty(file));
}

SumsFile BothImages() {
    SumsFile file;
    ReplaceImageSums(file, SummedImage::System, {BlockSum{0, 31744, Digest(0xa5)}});
    ReplaceImageSums(file, SummedImage::Cluster,
                     {BlockSum{0, kSumBlockBytes, Digest(0x01)}, BlockSum{kSumBlockBytes, 1130496, Digest(0xfe)}});
    return file;
}

TEST(SerializeSumsFile, WritesTheFormatLineThenSystemThenCluster) {
    EXPECT_EQ(SerializeSumsFile(BothImages()),
              "VELMORAK-SUM 1\n"
              "VELMORAK.SYS 0 31744 a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5\n"
              "VELMORAK.DAT 0 16777216 01010101010101010101010101010101\n"
              "VELMORAK.DAT 16777216 1130496 fefefefefefefefefefefefefefefefe\n");
    EXPECT_EQ(SerializeSumsFile(SumsFile{}), "VELMORAK-SUM 1\n");
}

TEST(SerializeSumsFile, ReadsBackTheSame) {
    SumsFile file;
    std::string error;
    ASSERT_TRUE(ParseSumsFile(SerializeSumsFile(BothImages()), file, error)) << error;
    EXPECT_EQ(file, BothImages());
}

TEST(SerializeSumsFile, ReplacingOrRemovingOneImageKeepsTheOther) {
    SumsFile file = BothImages();
    const ImageSums newer = {BlockSum{0, 512, Digest(0x33)}};
    ReplaceImageSums(file, SummedImage::System, newer);
    SumsFile read;
    std::string error;
    ASSERT_TRUE(ParseSumsFile(SerializeSumsFile(file), read, error)) << error;
    EXPECT_EQ(SumsOf(read, SummedImage::System), newer);
    EXPECT_EQ(SumsOf(read, SummedImage::Cluster), SumsOf(BothImages(), SummedImage::Cluster));

    RemoveImageSums(file, SummedImage::Cluster);
    ASSERT_TRUE(ParseSumsFile(SerializeSumsFile(file), read, error)) << error;
    EXPECT_EQ(SumsOf(read, SummedImage::System), newer);
    EXPECT_TRUE(SumsOf(read, SummedImage::Cluster).empty());
    EXPECT_FALSE(SumsFileEmpty(read));

    RemoveImageSums(file, SummedImage::System);
    EXPECT_TRUE(SumsFileEmpty(file));
}

}  // namespace
}  // namespace velmorak
