// SPDX-License-Identifier: GPL-3.0-or-later
// VELMORAK.SUM: what is refused and why, and what is written and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "imagesums/sums_file.h"

namespace velmorak {
namespace {

// Checks the text form of the image checksums in both directions: malformed texts must be refused
// with a message naming the line, and valid models must survive being written and parsed again.
// Small builders put together lines from parts, so that a refused text differs from a good one in
// a single respect. Two tables of such texts run through one parameterised test, the first mostly
// for the block lines and the second for the lines that say where an image came from. The
// remaining tests build a SumsFile through ReplaceImageSums and SetImageOrigin, serialise it and
// compare the text or the model read back. Most parser calls pass the small block size here; those
// that leave it out use the default of 16 MiB.
constexpr int64_t kBlock = 64;
const std::string kD1 = "0123456789abcdef0123456789abcdef";
// Differs from kD1 so that a test can tell which line a digest was read from.
const std::string kD2 = "fedcba9876543210fedcba9876543210";
const std::string kHead = "VELMORAK-SUM 1\n";

// Nothing is checked here, so offsets, lengths and digests that break the format can be passed on
// purpose. Spellings an integer cannot produce, such as +0 or 064, are written out by hand in the
// tables.
std::string Line(const std::string& name, int64_t offset, int64_t length, const std::string& digest = kD1) {
    return name + " " + std::to_string(offset) + " " + std::to_string(length) + " " + digest + "\n";
}

// The lines of a VELMORAK.DAT of `blocks` whole blocks of `blockBytes`.
std::string WholeBlocks(int64_t blocks, int64_t blockBytes) {
    // The offsets are 64-bit because 256 blocks of 16 MiB already reach 4294967296, one more than
    // 32 bits can hold.
    std::string text;
    for (int64_t i = 0; i < blocks; ++i) text += Line("VELMORAK.DAT", i * blockBytes, blockBytes);
    return text;
}

// Gives a digest of one repeated byte, which is easy to recognise in the text: 0xa5 prints as a5
// sixteen times.
imagesums::BlockDigest Digest(uint8_t fill) {
    imagesums::BlockDigest digest;
    digest.fill(fill);
    return digest;
}

// A text to refuse and what its error must contain. The block size comes last with a default, so a
// row names it only when it needs real 16 MiB blocks.
struct Refusal {
    const char* what;
    std::string text;
    std::string error;  // a part of the error line
    int64_t blockBytes = kBlock;
};

class RefusedSumsFile : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedSumsFile, SaysWhyAndLeavesTheModelAlone) {
    const Refusal& c = GetParam();
    imagesums::SumsFile file;
    // The model starts with content, so that a parser which cleared it or stored some lines before
    // failing would be noticed in the final comparison.
    imagesums::ReplaceImageSums(file, imagesums::SummedImage::System, {imagesums::BlockSum{0, 7, Digest(1)}});
    const imagesums::SumsFile before = file;
    std::string error;
    EXPECT_FALSE(imagesums::ParseSumsFile(c.text, file, error, c.blockBytes));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // Searching backwards from position 0 can match only at the start, so this requires the
    // message to begin with the file name.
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
        Refusal{"LaterVersion", "VELMORAK-SUM 3\n" + Line(kDat, 0, 5),
                "line 1: version \"3\", this program reads VELMORAK-SUM 1 and 2"},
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
        Refusal{"LengthPastTheLargestImage", kHead + Line(kSys, 0, imagesums::kMaxSummedImageBytes + 1),
                "line 2: bad length"},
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
        Refusal{"LineTooLong", kHead + std::string(imagesums::kMaxSumsLineBytes + 1, 'x') + "\n",
                "line 2: line longer than 128"},
        Refusal{"LineTooLongWithoutEnd", kHead + std::string(imagesums::kMaxSumsFileBytes - 20, 'x'),
                "line 2: line longer"},
        Refusal{"MoreBlocksThanTheLargestImage", kHead + WholeBlocks(257, imagesums::kSumBlockBytes),
                "line 258: more blocks of VELMORAK.DAT than its largest image has", imagesums::kSumBlockBytes},
        Refusal{"LargerThanAnySumsFile", kHead + std::string(imagesums::kMaxSumsFileBytes, 'x'), "larger than 65536"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.what); });

// Version 2: the backup and unreadable lines before the block lines.
const std::string kHead2 = "VELMORAK-SUM 2\n";
// 32 lower-case hex digits, the only spelling of an id that the parser takes.
const std::string kId = "9c3e0d5aa1b2c3d4e5f60718293a4b5c";
// Fields are separated by single blanks, so a blank inside the label is written as %20. Decoded,
// this is the 11 bytes a label must have: NO, a blank, NAME and four blanks.
const std::string kLabel = "NO%20NAME%20%20%20%20";

// Every default is valid, so a row replaces just the field it tests, repeating the defaults in
// front of it because arguments are positional. The numbers are strings so that leading zeros and
// values past 32 bits can be written.
std::string BackupLine(const std::string& image, const std::string& time = "2026-12-25T16:50:07Z",
                       const std::string& serial = "1234ABCD", const std::string& sectors = "8192",
                       const std::string& label = kLabel, const std::string& id = kId) {
    return "BACKUP " + image + " " + id + " " + time + " " + serial + " " + sectors + " " + label + "\n";
}

// The range is a first sector and a count, not a first and last: 10 and 5 cover sectors 10 to 14.
std::string Unreadable(const std::string& image, const std::string& first, const std::string& count) {
    return "UNREADABLE " + image + " " + first + " " + count + "\n";
}

// Takes the same kind of range as Unreadable. For one image these lines come after the unreadable
// ones, and each kind has to ascend on its own.
std::string OtherCopy(const std::string& image, const std::string& first, const std::string& count) {
    return "OTHERCOPY " + image + " " + first + " " + count + "\n";
}

// Runs through the same test as the first table, so a refusal here must leave the model alone too.
// After sectors 10 to 14, a range at 14 overlaps and one at 15 touches; both are refused, as
// touching ranges have to be written as one. Sector 8190 with a count of 3 ends at 8192, while the
// last sector of 8192 is 8191. The label starting with %41 does decode to 11 bytes, but a letter
// must stand for itself, which leaves each label a single spelling.
INSTANTIATE_TEST_SUITE_P(
    Version2, RefusedSumsFile,
    testing::Values(
        Refusal{"BackupLineInVersion1", kHead + BackupLine(kSys), "line 2: not four fields"},
        Refusal{"SixFields", kHead2 + "BACKUP " + kSys + " " + kId + " 2026-12-25T16:50:07Z 1234ABCD 8192\n",
                "line 2: not seven fields"},
        Refusal{"UnknownImage", kHead2 + BackupLine("VELMORAK.SUM"), "line 2: unknown image"},
        Refusal{"TwoBackupLines", kHead2 + BackupLine(kSys) + BackupLine(kSys),
                "line 3: VELMORAK.SYS has more than one backup line"},
        Refusal{"UpperCaseId",
                kHead2 + BackupLine(kSys, "2026-12-25T16:50:07Z", "1234ABCD", "8192", kLabel,
                                    "9C3E0D5AA1B2C3D4E5F60718293A4B5C"),
                "line 2: the backup id"},
        Refusal{"ShortId", kHead2 + BackupLine(kSys, "2026-12-25T16:50:07Z", "1234ABCD", "8192", kLabel, kId.substr(1)),
                "line 2: the backup id"},
        Refusal{"TimeWithoutZone", kHead2 + BackupLine(kSys, "2026-12-25T16:50:07"), "line 2: bad time"},
        Refusal{"TimeInLowerCase", kHead2 + BackupLine(kSys, "2026-12-25t16:50:07z"), "line 2: bad time"},
        Refusal{"TimeWithAnOffset", kHead2 + BackupLine(kSys, "2026-12-25T16:50:07+01"), "line 2: bad time"},
        Refusal{"NoSuchDay", kHead2 + BackupLine(kSys, "2026-02-29T16:50:07Z"), "line 2: bad time"},
        Refusal{"NoLeapDayIn2100", kHead2 + BackupLine(kSys, "2100-02-29T00:00:00Z"), "line 2: bad time"},
        Refusal{"Month13", kHead2 + BackupLine(kSys, "2026-13-01T00:00:00Z"), "line 2: bad time"},
        Refusal{"Hour24", kHead2 + BackupLine(kSys, "2026-12-25T24:00:00Z"), "line 2: bad time"},
        Refusal{"LeapSecond", kHead2 + BackupLine(kSys, "2016-12-31T23:59:60Z"), "line 2: bad time"},
        Refusal{"Before1970", kHead2 + BackupLine(kSys, "1969-12-31T23:59:59Z"), "line 2: bad time"},
        Refusal{"LowerCaseSerial", kHead2 + BackupLine(kSys, "2026-12-25T16:50:07Z", "1234abcd"),
                "line 2: the serial number"},
        Refusal{"ShortSerial", kHead2 + BackupLine(kSys, "2026-12-25T16:50:07Z", "234ABCD"), "line 2: the serial"},
        Refusal{"SectorsWithALeadingZero", kHead2 + BackupLine(kSys, "2026-12-25T16:50:07Z", "1234ABCD", "08192"),
                "line 2: bad total sectors"},
        Refusal{"SectorsPast32Bits", kHead2 + BackupLine(kSys, "2026-12-25T16:50:07Z", "1234ABCD", "4294967296"),
                "line 2: bad total sectors"},
        Refusal{"LabelShort", kHead2 + BackupLine(kSys, "2026-12-25T16:50:07Z", "1234ABCD", "8192", "NO%20NAME"),
                "line 2: the label"},
        Refusal{"LabelLong", kHead2 + BackupLine(kSys, "2026-12-25T16:50:07Z", "1234ABCD", "8192", "ABCDEFGHIJKL"),
                "line 2: the label"},
        Refusal{"LabelLetterEscaped",
                kHead2 + BackupLine(kSys, "2026-12-25T16:50:07Z", "1234ABCD", "8192", "%41BCDEFGHIJK"),
                "line 2: the label"},
        Refusal{"LabelLowerCaseEscape",
                kHead2 + BackupLine(kSys, "2026-12-25T16:50:07Z", "1234ABCD", "8192", "NO%2aNAME%20%20%20%20"),
                "line 2: the label"},
        Refusal{"LabelEscapeCutOff",
                kHead2 + BackupLine(kSys, "2026-12-25T16:50:07Z", "1234ABCD", "8192", "ABCDEFGHIJ%2"),
                "line 2: the label"},
        Refusal{"UnreadableBeforeBackup", kHead2 + Unreadable(kDat, "1", "2"),
                "line 2: unreadable sectors of VELMORAK.DAT before its backup line"},
        Refusal{"UnreadableOfTheOtherImage", kHead2 + BackupLine(kSys) + Unreadable(kDat, "1", "2"),
                "line 3: unreadable sectors of VELMORAK.DAT before"},
        Refusal{"UnreadableNone", kHead2 + BackupLine(kDat) + Unreadable(kDat, "1", "0"), "line 3: bad sector range"},
        Refusal{"UnreadablePastTheSource", kHead2 + BackupLine(kDat) + Unreadable(kDat, "8190", "3"),
                "line 3: sectors 8190 to 8192 lie past the source's 8192"},
        Refusal{"UnreadableOverlapping",
                kHead2 + BackupLine(kDat) + Unreadable(kDat, "10", "5") + Unreadable(kDat, "14", "1"),
                "line 4: unreadable sectors of VELMORAK.DAT not ascending and apart"},
        Refusal{"UnreadableTouching",
                kHead2 + BackupLine(kDat) + Unreadable(kDat, "10", "5") + Unreadable(kDat, "15", "1"),
                "line 4: unreadable sectors"},
        Refusal{"UnreadableDescending",
                kHead2 + BackupLine(kDat) + Unreadable(kDat, "10", "5") + Unreadable(kDat, "2", "1"),
                "line 4: unreadable sectors"},
        Refusal{"OtherCopyBeforeBackup", kHead2 + OtherCopy(kSys, "1", "2"),
                "line 2: sectors from the other copy of VELMORAK.SYS before its backup line"},
        Refusal{"OtherCopyPastTheSource", kHead2 + BackupLine(kSys) + OtherCopy(kSys, "8192", "1"),
                "line 3: sectors 8192 to 8192 lie past"},
        Refusal{"OtherCopyOverlapping",
                kHead2 + BackupLine(kSys) + OtherCopy(kSys, "10", "5") + OtherCopy(kSys, "12", "1"),
                "line 4: sectors from the other copy of VELMORAK.SYS not ascending and apart"},
        Refusal{"UnreadableAfterOtherCopy",
                kHead2 + BackupLine(kSys) + OtherCopy(kSys, "10", "5") + Unreadable(kSys, "40", "1"),
                "line 4: unreadable sectors of VELMORAK.SYS after its sectors from the other copy"},
        Refusal{"BackupAfterTheBlocks", kHead2 + Line(kSys, 0, 100) + BackupLine(kDat),
                "line 3: a line of where an image came from after the lines of the images"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.what); });

// Only the size is passed, so a caller can refuse a file before loading it. The limit itself is
// still accepted, and acceptance leaves the error text empty.
TEST(SumsFileSize, RefusedBeforeItIsRead) {
    std::string error;
    EXPECT_TRUE(imagesums::SumsFileSizeAcceptable(imagesums::kMaxSumsFileBytes, error));
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(imagesums::SumsFileSizeAcceptable(imagesums::kMaxSumsFileBytes + 1, error));
    EXPECT_EQ(error, "VELMORAK.SUM: 65537 bytes, larger than 65536 (not a sums file)");
}

TEST(ParseSumsFile, TheLargestImageFits) {
    // After 256 whole blocks the last line takes whatever remains up to the largest image, so the
    // text has 257 block lines that together cover exactly that size.
    const std::string text = kHead + WholeBlocks(256, imagesums::kSumBlockBytes) +
                             Line("VELMORAK.DAT", 256 * imagesums::kSumBlockBytes,
                                  imagesums::kMaxSummedImageBytes - 256 * imagesums::kSumBlockBytes);
    // Checked first, because a text over the file limit would be refused for its size and say
    // nothing about the number of blocks.
    ASSERT_LE(static_cast<int64_t>(text.size()), imagesums::kMaxSumsFileBytes);
    imagesums::SumsFile file;
    std::string error;
    ASSERT_TRUE(imagesums::ParseSumsFile(text, file, error)) << error;
    EXPECT_EQ(imagesums::SumsOf(file, imagesums::SummedImage::Cluster).size(), 257u);
    EXPECT_EQ(imagesums::SummedLength(imagesums::SumsOf(file, imagesums::SummedImage::Cluster)),
              imagesums::kMaxSummedImageBytes);
}

// The length of 1000 is accepted although the block size passed is 64: that limit holds for the
// cluster image alone. The image without lines reads as an empty list, not as an error.
TEST(ParseSumsFile, ASystemImageIsOneBlockOfAnyLength) {
    imagesums::SumsFile file;
    std::string error;
    ASSERT_TRUE(imagesums::ParseSumsFile(kHead + Line("VELMORAK.SYS", 0, 1000), file, error, kBlock)) << error;
    ASSERT_EQ(imagesums::SumsOf(file, imagesums::SummedImage::System).size(), 1u);
    EXPECT_EQ(imagesums::SumsOf(file, imagesums::SummedImage::System)[0].Length, 1000);
    EXPECT_TRUE(imagesums::SumsOf(file, imagesums::SummedImage::Cluster).empty());
}

// The cluster image comes first here, the reverse of the order the serialiser writes, so the
// parser must not depend on that order.
TEST(ParseSumsFile, ReadsEitherImageFirstAndTheFormatLineAlone) {
    imagesums::SumsFile file;
    std::string error;
    ASSERT_TRUE(imagesums::ParseSumsFile(kHead + Line("VELMORAK.DAT", 0, 64, kD2) + Line("VELMORAK.DAT", 64, 1) +
                                             Line("VELMORAK.SYS", 0, 9),
                                         file, error, kBlock))
        << error;
    const imagesums::ImageSums dat = imagesums::SumsOf(file, imagesums::SummedImage::Cluster);
    ASSERT_EQ(dat.size(), 2u);
    EXPECT_EQ(imagesums::DigestHex(dat[0].Digest), kD2);
    EXPECT_EQ(dat[1].Offset, 64);
    EXPECT_EQ(dat[1].Length, 1);
    EXPECT_EQ(imagesums::SumsOf(file, imagesums::SummedImage::System).size(), 1u);

    // The model still holds both images from the parse above. It has to be empty afterwards, so a
    // successful parse replaces the content instead of adding to it.
    ASSERT_TRUE(imagesums::ParseSumsFile(kHead, file, error, kBlock)) << error;
    EXPECT_TRUE(imagesums::SumsFileEmpty(file));
}

// Builds a new model on each call, so a test can change one copy and compare it with another. The
// cluster image has one full block of 16 MiB and a short last one starting right after it, which
// lets the text pass the parser at its default block size. Neither image has an origin.
imagesums::SumsFile BothImages() {
    imagesums::SumsFile file;
    imagesums::ReplaceImageSums(file, imagesums::SummedImage::System, {imagesums::BlockSum{0, 31744, Digest(0xa5)}});
    imagesums::ReplaceImageSums(file, imagesums::SummedImage::Cluster,
                                {imagesums::BlockSum{0, imagesums::kSumBlockBytes, Digest(0x01)},
                                 imagesums::BlockSum{imagesums::kSumBlockBytes, 1130496, Digest(0xfe)}});
    return file;
}

// Without any origin the version written is 1, even though the parser knows version 2 as well. An
// empty model still gives the format line, which the parser accepts on its own.
TEST(SerializeSumsFile, WritesTheFormatLineThenSystemThenCluster) {
    EXPECT_EQ(imagesums::SerializeSumsFile(BothImages()),
              "VELMORAK-SUM 1\n"
              "VELMORAK.SYS 0 31744 a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5\n"
              "VELMORAK.DAT 0 16777216 01010101010101010101010101010101\n"
              "VELMORAK.DAT 16777216 1130496 fefefefefefefefefefefefefefefefe\n");
    EXPECT_EQ(imagesums::SerializeSumsFile(imagesums::SumsFile{}), "VELMORAK-SUM 1\n");
}

TEST(SerializeSumsFile, ReadsBackTheSame) {
    imagesums::SumsFile file;
    std::string error;
    ASSERT_TRUE(imagesums::ParseSumsFile(imagesums::SerializeSumsFile(BothImages()), file, error)) << error;
    EXPECT_EQ(file, BothImages());
}

// Each change goes through text and back, so it covers what would be stored and not just the model
// in memory. The cluster lines are compared with those of a fresh BothImages, since file itself
// has been changed.
TEST(SerializeSumsFile, ReplacingOrRemovingOneImageKeepsTheOther) {
    imagesums::SumsFile file = BothImages();
    const imagesums::ImageSums newer = {imagesums::BlockSum{0, 512, Digest(0x33)}};
    imagesums::ReplaceImageSums(file, imagesums::SummedImage::System, newer);
    imagesums::SumsFile read;
    std::string error;
    ASSERT_TRUE(imagesums::ParseSumsFile(imagesums::SerializeSumsFile(file), read, error)) << error;
    EXPECT_EQ(imagesums::SumsOf(read, imagesums::SummedImage::System), newer);
    EXPECT_EQ(imagesums::SumsOf(read, imagesums::SummedImage::Cluster),
              imagesums::SumsOf(BothImages(), imagesums::SummedImage::Cluster));

    // Removal works on the model with the newer system lines, so it must take out one image and
    // keep the replacement made before it.
    imagesums::RemoveImageSums(file, imagesums::SummedImage::Cluster);
    ASSERT_TRUE(imagesums::ParseSumsFile(imagesums::SerializeSumsFile(file), read, error)) << error;
    EXPECT_EQ(imagesums::SumsOf(read, imagesums::SummedImage::System), newer);
    EXPECT_TRUE(imagesums::SumsOf(read, imagesums::SummedImage::Cluster).empty());
    EXPECT_FALSE(imagesums::SumsFileEmpty(read));

    // With its second image gone the model counts as empty, the state a caller can test for with
    // SumsFileEmpty.
    imagesums::RemoveImageSums(file, imagesums::SummedImage::System);
    EXPECT_TRUE(imagesums::SumsFileEmpty(file));
}

// The fill byte alone decides the backup id, so two origins made with the same byte belong to one
// backup and all their other backup fields agree.
imagesums::ImageOrigin Origin(uint8_t id_fill, std::vector<imagesums::SectorRange> unreadable = {}) {
    imagesums::ImageOrigin origin;
    origin.Backup.Id.fill(id_fill);
    origin.Backup.Started = 1798217407;  // 2026-12-25T16:50:07Z
    origin.Backup.SourceSerial = 0x1234ABCD;
    origin.Backup.SourceSectors = 8192;
    // The text must have exactly 11 characters: std::copy does not check the size of the array it
    // writes to, and a shorter text would leave the end of the label unset by this copy.
    const std::string label = "NO NAME    ";
    std::copy(label.begin(), label.end(), origin.Backup.SourceLabel.begin());
    origin.Unreadable = std::move(unreadable);
    return origin;
}

// One origin is enough to turn the format line into version 2. For each image the backup line
// comes first, then its unreadable ranges, then those from the other copy; the block lines of both
// images follow at the end. The parser depends on this grouping, as it refuses ranges ahead of
// their backup line and origin lines after block lines.
TEST(SumsFileVersion2, WritesWhereEachImageCameFromAndReadsItBack) {
    imagesums::SumsFile file = BothImages();
    imagesums::ImageOrigin system = Origin(0xab, {{0, 1}});
    system.FromOtherCopy = {{2, 1}, {9, 2}};
    imagesums::SetImageOrigin(file, imagesums::SummedImage::System, system);
    // Both images get the same id but different ranges, so the pair must be recognised by the id
    // and not by comparing whole origins.
    imagesums::SetImageOrigin(file, imagesums::SummedImage::Cluster, Origin(0xab, {{4100, 3}, {5000, 1}}));
    const std::string text = imagesums::SerializeSumsFile(file);
    EXPECT_EQ(text,
              "VELMORAK-SUM 2\n"
              "BACKUP VELMORAK.SYS abababababababababababababababab 2026-12-25T16:50:07Z 1234ABCD 8192 " +
                  kLabel +
                  "\n"
                  "UNREADABLE VELMORAK.SYS 0 1\n"
                  "OTHERCOPY VELMORAK.SYS 2 1\n"
                  "OTHERCOPY VELMORAK.SYS 9 2\n"
                  "BACKUP VELMORAK.DAT abababababababababababababababab 2026-12-25T16:50:07Z 1234ABCD 8192 " +
                  kLabel +
                  "\n"
                  "UNREADABLE VELMORAK.DAT 4100 3\n"
                  "UNREADABLE VELMORAK.DAT 5000 1\n"
                  "VELMORAK.SYS 0 31744 a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5\n"
                  "VELMORAK.DAT 0 16777216 01010101010101010101010101010101\n"
                  "VELMORAK.DAT 16777216 1130496 fefefefefefefefefefefefefefefefe\n");
    imagesums::SumsFile read;
    std::string error;
    ASSERT_TRUE(imagesums::ParseSumsFile(text, read, error)) << error;
    EXPECT_EQ(read, file);
    EXPECT_EQ(imagesums::IdentifyPair(read), imagesums::PairIdentity::SameBackup);
}

TEST(SumsFileVersion2, LabelsOfAnyBytesComeBack) {
    imagesums::SumsFile file;
    imagesums::ImageOrigin origin = Origin(1);
    // Covers each side of the escaping rule: the percent sign, the blank, control bytes and bytes
    // above 0x7e are written as % and two upper-case hex digits, while A, ~, ! and 9 stay as they
    // are. The percent sign has to be escaped, or a label containing it could be read as an
    // escape.
    const uint8_t label[11] = {'%', 0x00, 0x7f, 0xe4, ' ', 'A', '~', '!', 0xff, 0x20, '9'};
    std::copy(std::begin(label), std::end(label), origin.Backup.SourceLabel.begin());
    imagesums::SetImageOrigin(file, imagesums::SummedImage::Cluster, origin);
    const std::string text = imagesums::SerializeSumsFile(file);
    EXPECT_NE(text.find(" %25%00%7F%E4%20A~!%FF%209\n"), std::string::npos) << text;
    imagesums::SumsFile read;
    std::string error;
    ASSERT_TRUE(imagesums::ParseSumsFile(text, read, error)) << error;
    EXPECT_EQ(read, file);
    // The longest backup line a label can make still fits a line.
    origin.Backup.SourceLabel.fill(0xff);
    // The 10 digits of this number and a label of 11 escapes, 33 characters, bring the line to its
    // greatest length: 7 for BACKUP, 13 for the image, 33 for the id, 21 for the time, 9 for the
    // serial number and 11 for the sectors, each with its blank, plus 33 make 127. The line limit
    // is 128, so a longer field or another one would not fit.
    origin.Backup.SourceSectors = UINT32_MAX;
    origin.Backup.Started = 253402300799;
    imagesums::SetImageOrigin(file, imagesums::SummedImage::System, origin);
    ASSERT_TRUE(imagesums::ParseSumsFile(imagesums::SerializeSumsFile(file), read, error)) << error;
    EXPECT_EQ(read, file);
}

// An image without an origin makes the pair unknown, not different, since there is no id to
// compare. Different needs two ids that disagree.
TEST(SumsFileVersion2, ThePairIsOneBackupOnlyWhenBothIdsAgree) {
    struct PairCase {
        const char* what;
        // An unset value means that the image gets no origin at all; it still has its block lines
        // from BothImages.
        std::optional<uint8_t> system;
        std::optional<uint8_t> cluster;
        imagesums::PairIdentity expected;
    };
    const PairCase cases[] = {
        {"version 1", std::nullopt, std::nullopt, imagesums::PairIdentity::Unknown},
        {"only the system image", 1, std::nullopt, imagesums::PairIdentity::Unknown},
        {"only the cluster image", std::nullopt, 1, imagesums::PairIdentity::Unknown},
        {"one backup", 7, 7, imagesums::PairIdentity::SameBackup},
        {"two backups", 7, 8, imagesums::PairIdentity::Different},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.what);
        imagesums::SumsFile file = BothImages();
        if (c.system) imagesums::SetImageOrigin(file, imagesums::SummedImage::System, Origin(*c.system));
        if (c.cluster) imagesums::SetImageOrigin(file, imagesums::SummedImage::Cluster, Origin(*c.cluster));
        imagesums::SumsFile read;
        std::string error;
        // The pair is judged from the model read back, so the ids must also survive being written
        // as text.
        ASSERT_TRUE(imagesums::ParseSumsFile(imagesums::SerializeSumsFile(file), read, error)) << error;
        EXPECT_EQ(imagesums::IdentifyPair(read), c.expected);
    }
}

// Replacing the lines of an image also clears its origin, so a caller that has one must call
// SetImageOrigin after ReplaceImageSums. In the other order the origin would be lost.
TEST(SumsFileVersion2, ANewImageDropsTheOriginOfTheOld) {
    imagesums::SumsFile file = BothImages();
    imagesums::SetImageOrigin(file, imagesums::SummedImage::System, Origin(1));
    imagesums::SetImageOrigin(file, imagesums::SummedImage::Cluster, Origin(1));
    // Written by a run that gives no origin: the old backup's id must not stay with it.
    imagesums::ReplaceImageSums(file, imagesums::SummedImage::System, {imagesums::BlockSum{0, 512, Digest(0x33)}});
    EXPECT_FALSE(imagesums::OriginOf(file, imagesums::SummedImage::System));
    // The other image keeps its origin, so for now the two can no longer be shown to belong
    // together.
    EXPECT_TRUE(imagesums::OriginOf(file, imagesums::SummedImage::Cluster));
    imagesums::RemoveImageSums(file, imagesums::SummedImage::Cluster);
    EXPECT_FALSE(imagesums::OriginOf(file, imagesums::SummedImage::Cluster));
    // The system image still has its lines, but no origin is left, so the text goes back to
    // version 1.
    EXPECT_EQ(imagesums::SerializeSumsFile(file).rfind("VELMORAK-SUM 1\n", 0), 0u);
}

// Each pair is checked in both directions. The seconds include the start of the count, the first
// and last second of a leap day in 2000, the start of March in 2100, a year without a leap day,
// and the last second that a year of four digits can express.
TEST(SumsFileVersion2, TimesReadAndWriteInUtc) {
    struct TimeCase {
        int64_t seconds;
        const char* text;
    };
    const TimeCase cases[] = {
        {0, "1970-01-01T00:00:00Z"},          {951782400, "2000-02-29T00:00:00Z"},
        {951868799, "2000-02-29T23:59:59Z"},  {1798217407, "2026-12-25T16:50:07Z"},
        {4107542400, "2100-03-01T00:00:00Z"}, {253402300799, "9999-12-31T23:59:59Z"},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(imagesums::IsoUtcTime(c.seconds), c.text);
        EXPECT_EQ(imagesums::ParseIsoUtcTime(c.text), c.seconds);
    }
}

TEST(SumsFileVersion2, BackupIdsAreDrawnAfresh) {
    const auto first = imagesums::NewBackupId();
    const auto second = imagesums::NewBackupId();
    // Drawing an id can fail and give no value, so both results are checked before they are
    // dereferenced.
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // A value-initialised id is all zeros, so this comparison would catch an id that was returned
    // without being filled in.
    EXPECT_NE(*first, imagesums::BackupId{});
}

}  // namespace
}  // namespace velmorak
