// SPDX-License-Identifier: GPL-3.0-or-later
// The file layer on real drives: a folder drive and files in the root directory of a
// FAT16 volume image, checked with the host's bytes, mtype and fsck.fat.
#include "drives/image_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "drive_fixture.h"
#include "console/number_format.h"
#include "drives/dialogue.h"

namespace velmorak::testing {
namespace {

// Runs the file calls against a host folder and a FAT16 image and checks the results from outside
// those calls. Each ImageFileTest runs once per Kind: SetUp maps both drives and points the file
// name at one of them, while Store and Stored move bytes through the host or mtools, so that a
// mistake in the file layer cannot cancel itself out between writing and reading. The
// VolumeImageFileTest cases map an image of their own, because they fill it, cut it short or
// protect it. Many tests also hold a test console to show that the file layer draws nothing and
// waits for no key.
enum class Kind { Folder, Volume };

// DriveFixture is already a GoogleTest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ImageFileTest : public DriveFixture, public ::testing::WithParamInterface<Kind> {
protected:
    void SetUp() override {
        std::filesystem::create_directory(scratch / "d");
        MakeFatImage(scratch / "c.img", 16384, "-F 16");
        // Both drives are mapped in either run, and only the letter chosen below differs. B:
        // points at an image that does not exist, which makes it a floppy drive with no disk in
        // it.
        Map({"C=" + scratch / "c.img", "D=" + scratch / "d", "B=" + scratch / "no-disk.img"});
        drive = GetParam() == Kind::Folder ? "D" : "C";
        name = drive + ":\\IMAGE.BIN";
    }

    // The file's bytes as the host (folder) or mtools (volume) sees them.
    std::string Stored(const std::string& file = "IMAGE.BIN") {
        if (GetParam() == Kind::Folder) return ReadFileBytes(scratch / "d" + "/" + file);
        return MtypeBytes(scratch / "c.img", file);
    }

    // Puts `bytes` into the file through the host or mcopy.
    void Store(const std::string& bytes) {
        WriteFileBytes(scratch / "source.bin", bytes);
        // mcopy copies from a host file, which is why the volume run goes through source.bin; the
        // folder run writes its target directly.
        if (GetParam() == Kind::Folder) WriteFileBytes(scratch / "d" + "/IMAGE.BIN", bytes);
        else McopyInto(scratch / "c.img", scratch / "source.bin", "IMAGE.BIN");
    }

    // Call this once the handles are closed. A folder has no FAT to check, so that run returns at
    // once.
    void ExpectVolumeClean() {
        if (GetParam() != Kind::Volume) return;
        std::string report;
        EXPECT_TRUE(FsckClean(scratch / "c.img", &report)) << report;
    }

    // Uses EXPECT because a GoogleTest ASSERT can only stand in a function that returns void.
    // After a failed open the caller therefore carries on, with handle still 0 as FileOpen leaves
    // it alone on failure.
    drives::FileHandle Open() {
        drives::FileHandle handle = 0;
        drives::FileError error = 1;
        drives::FileOpen(name, 0, 0, handle, error);
        EXPECT_EQ(error, 0);
        return handle;
    }

    std::string drive;
    std::string name;
};

INSTANTIATE_TEST_SUITE_P(Drives, ImageFileTest, ::testing::Values(Kind::Folder, Kind::Volume),
                         [](const auto& info) { return info.param == Kind::Folder ? "Folder" : "Volume"; });

TEST_P(ImageFileTest, BlocksOfEverySizeAreWrittenAndReadBackWhole) {
    // The sizes sit around the 32768-byte chunk: below it, exactly on it, one byte over, three
    // chunks and 10 bytes, and nine chunks and 5088 bytes. Each round creates the same file again
    // over the last one.
    for (uint32_t size : {1u, 32768u, 32769u, 3u * 32768u + 10u, 300000u}) {
        SCOPED_TRACE(size);
        ScopedTestConsole console;
        const std::string data = PatternBytes(size, size);
        drives::FileHandle handle = 0;
        drives::FileError error = 1;
        drives::FileCreate(name, 0, handle, error);
        ASSERT_EQ(error, 0);
        const drives::BlockTransfer written = drives::WriteFileBlock(handle, data.data(), size);
        EXPECT_EQ(written.error, 0);
        EXPECT_EQ(written.done, size);
        // Closed before Stored looks at the file from outside, so the comparison sees the finished
        // write.
        drives::FileClose(handle);
        EXPECT_EQ(Stored(), data);

        handle = Open();
        std::vector<uint8_t> back(size);
        const drives::BlockTransfer read = drives::ReadFileBlock(handle, back.data(), size);
        EXPECT_EQ(read.error, 0);
        EXPECT_EQ(read.done, size);
        EXPECT_EQ(std::string(back.begin(), back.end()), data);
        drives::FileClose(handle);
        EXPECT_TRUE(console->Waits().empty());
    }
    ExpectVolumeClean();
}

TEST_P(ImageFileTest, AShortReadAtTheEndOfTheFileIsNoError) {
    const std::string data = PatternBytes(40000, 4);
    Store(data);
    ScopedTestConsole console;
    const drives::FileHandle handle = Open();
    std::vector<uint8_t> area(100000, 0);
    uint32_t done = 0;
    drives::FileError error = 5;
    // Asks for 100000 bytes of a 40000-byte file. The error starts at 5, so the 0 expected below
    // must be set by the call.
    drives::FileReadHuge(handle, area.data(), 100000, done, error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(done, 40000u);
    EXPECT_EQ(std::string(area.begin(), area.begin() + 40000), data);

    // Back to the first byte; the read above left the position at the end, where the next one
    // would find nothing.
    drives::FileSeek(handle, 1);
    const drives::BlockTransfer read = drives::ReadFileBlock(handle, area.data(), 100000);
    EXPECT_EQ(read.error, 0) << "a short block is told by its count alone";
    EXPECT_EQ(read.done, 40000u);
    drives::FileClose(handle);
    EXPECT_TRUE(console->Waits().empty()) << "no message, no key";
    // An empty screen reads as 25 blank rows, each just its newline.
    EXPECT_EQ(ScreenText(console::Screen()), std::string(25, '\n'));
}

TEST_P(ImageFileTest, SeekPositionsCountFromOne) {
    const std::string data = PatternBytes(2000, 6);
    Store(data);
    const drives::FileHandle handle = Open();
    struct Seek {
        int64_t position;
        size_t first_byte;
    };
    // Position p reads the byte at index p - 1: 513 gives index 512, the first byte of the second
    // 512-byte sector, and 2000 gives the last byte of the file. Going from 513 back to 1 also
    // covers a backward seek.
    for (const Seek& seek : {Seek{513, 512}, Seek{1, 0}, Seek{2000, 1999}}) {
        drives::FileSeek(handle, seek.position);
        uint8_t byte = 0;
        uint16_t done = 0;
        drives::FileError error = 1;
        drives::FileReadBlock(handle, &byte, 1, done, error);
        EXPECT_EQ(error, 0) << seek.position;
        EXPECT_EQ(byte, static_cast<uint8_t>(data[seek.first_byte])) << seek.position;
    }
    drives::FileClose(handle);
}

TEST_P(ImageFileTest, FileSizeKeepsThePosition) {
    const std::string data = PatternBytes(5000, 7);
    Store(data);
    const drives::FileHandle handle = Open();
    // Position 1 alone would not notice a FileSize that goes back to the start; 513 does, since
    // the four bytes read next must be those from index 512.
    for (int64_t position : {1, 513}) {
        drives::FileSeek(handle, position);
        int64_t size = 0;
        drives::FileSize(handle, size);
        EXPECT_EQ(size, 5000);
        // The length of the string is the number of bytes FileReadString asks for, so it must be
        // sized before the call.
        std::string text(4, '\0');
        uint32_t done = 0;
        drives::FileError error = 1;
        drives::FileReadString(handle, text, done, error);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(text, data.substr(static_cast<size_t>(position - 1), 4)) << position;
    }
    drives::FileClose(handle);
}

TEST_P(ImageFileTest, StringsAndBlocksReportAShortTransfer) {
    drives::FileHandle handle = 0;
    drives::FileError error = 1;
    drives::FileCreate(name, 0, handle, error);
    ASSERT_EQ(error, 0);
    uint32_t done = 0;
    drives::FileWriteString(handle, "VELMORAK", done, error);
    EXPECT_EQ(done, 8u);
    EXPECT_EQ(error, 0);
    const std::string block = PatternBytes(8192, 8);
    uint16_t block_done = 0;
    drives::FileWriteBlock(handle, block.data(), 8192, block_done, error);
    EXPECT_EQ(block_done, 8192);
    EXPECT_EQ(error, 0);
    drives::FileClose(handle);
    // The string is stored as its 8 characters alone, with no length or terminator, so the block
    // follows at once and the file has 8200 bytes.
    EXPECT_EQ(Stored(), "VELMORAK" + block);

    handle = Open();
    std::string text(8, '\0');
    drives::FileReadString(handle, text, done, error);
    EXPECT_EQ(text, "VELMORAK");
    std::vector<uint8_t> back(8192);
    drives::FileReadBlock(handle, back.data(), 8192, block_done, error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(std::string(back.begin(), back.end()), block);
    // Nothing is left: the next string comes back short.
    drives::FileReadString(handle, text, done, error);
    EXPECT_EQ(done, 0u);
    // A string that comes back short gives -1, unlike FileReadHuge and ReadFileBlock, which report
    // error 0 at the end of the file and leave the caller to compare counts.
    EXPECT_EQ(error, -1);
    drives::FileClose(handle);
    ExpectVolumeClean();
}

TEST_P(ImageFileTest, CreateTruncatesAnExistingFile) {
    Store(PatternBytes(100000, 9));
    drives::FileHandle handle = 0;
    drives::FileError error = 1;
    drives::FileCreate(name, 0, handle, error);
    ASSERT_EQ(error, 0);
    uint32_t done = 0;
    drives::FileWriteString(handle, "new", done, error);
    drives::FileClose(handle);
    EXPECT_EQ(Stored(), "new");
    // fsck.fat would also report clusters of the old 100000 bytes that stayed allocated without
    // belonging to a file.
    ExpectVolumeClean();
}

TEST_P(ImageFileTest, ExistsAndDelete) {
    EXPECT_FALSE(drives::FileExists(name));
    Store("x");
    EXPECT_TRUE(drives::FileExists(name));
    EXPECT_TRUE(drives::FileExists(drive + ":\\image.bin")) << "names are folded to upper case";
    // An empty name is no file for FileExists and a failure for FileDelete, rather than standing
    // for the drive or its root.
    EXPECT_FALSE(drives::FileExists(""));
    EXPECT_EQ(drives::FileDelete(name), 0);
    EXPECT_FALSE(drives::FileExists(name));
    EXPECT_NE(drives::FileDelete(name), 0) << "a file that is not there is no deletion";
    EXPECT_NE(drives::FileDelete(""), 0);
    ExpectVolumeClean();
}

TEST_P(ImageFileTest, OpenFailuresLeaveTheHandleAlone) {
    struct Case {
        std::string name;
        drives::FileError error;
    };
    // Nothing has been stored, so the first name is simply missing. The empty name and the path
    // through the parent folder get the same number, 2.
    for (const Case& c : {Case{name, 2}, Case{"", 2}, Case{drive + ":\\..\\IMAGE.BIN", 2}}) {
        // An arbitrary marker: finding it again afterwards shows that a failed open did not write
        // to the handle.
        drives::FileHandle handle = 4321;
        drives::FileError error = 0;
        drives::FileOpen(c.name, 0, 0, handle, error);
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(handle, 4321) << c.name;
    }
}

TEST_P(ImageFileTest, ANameOfEightyCharactersIsUsedAsItsFirst79) {
    // A name the platform takes whole would be refused for its 80th character too; cut to
    // 79 it still names no file, so the call fails as file not found, never worse.
    const std::string eighty = name + std::string(80 - name.size(), 'Z');
    drives::FileHandle handle = 0;
    drives::FileError error = 0;
    // The usual name has 12 characters, so 68 Zs fill it up to 80.
    drives::FileOpen(eighty, 0, 0, handle, error);
    EXPECT_EQ(error, 2);
}

TEST_P(ImageFileTest, ANotReadyFloppyIsNoFileAndNoPrompt) {
    ScopedTestConsole console;
    EXPECT_FALSE(drives::FileExists("B:\\VELMORAK.SYS"));
    drives::FileHandle handle = 0;
    drives::FileError error = 0;
    drives::FileOpen("B:\\VELMORAK.SYS", 0, 0, handle, error);
    // Only the sign is checked: a positive number is an error of the call, while -1 would mean a
    // short transfer.
    EXPECT_GT(error, 0);
    EXPECT_TRUE(console->Waits().empty());
    EXPECT_EQ(ScreenText(console::Screen()), std::string(25, '\n'));
}

// Volume drives only: what a full disk and a damaged image do to the image blocks.
class VolumeImageFileTest : public DriveFixture {};

TEST_F(VolumeImageFileTest, AFullDiskIsAShortWriteWithoutAMessage) {
    const std::string image = scratch / "a.img";
    MakeFloppyImage(image);
    Map({"C=" + image});
    ScopedTestConsole console;
    drives::FileHandle handle = 0;
    drives::FileError error = 1;
    drives::FileCreate("C:\\VELMORAK.DAT", 0, handle, error);
    ASSERT_EQ(error, 0);
    // 2097152 bytes are more than the floppy image can hold; its 2847 free clusters of 512 bytes
    // make 1457664.
    const std::string data = PatternBytes(2 * 1024 * 1024, 10);
    const drives::BlockTransfer written = drives::WriteFileBlock(handle, data.data(),
                                                                 static_cast<uint32_t>(data.size()));
    const uint32_t done = written.done;
    // A full disk shows only in the count, so a caller that looks at the error alone would take
    // this write for complete.
    EXPECT_EQ(written.error, 0);
    EXPECT_LT(done, data.size());
    EXPECT_GT(done, 1000000u);
    drives::FileClose(handle);
    EXPECT_TRUE(console->Waits().empty());
    std::string report;
    EXPECT_TRUE(FsckClean(image, &report)) << report;
    // The reported count must match the disk: the file holds exactly the first done bytes.
    EXPECT_EQ(MtypeBytes(image, "VELMORAK.DAT"), data.substr(0, done));
}

TEST_F(VolumeImageFileTest, ADataErrorGivesItsNumberAndItsLineAndNothingIsShown) {
    // The file's clusters lie in the part of the image that is cut off.
    const std::string image = scratch / "c.img";
    MakeFatImage(image, 16384, "-F 16");
    WriteFileBytes(scratch / "big.bin", PatternBytes(200000, 11));
    McopyInto(image, scratch / "big.bin", "VELMORAK.DAT");
    const std::string bytes = ReadFileBytes(image);
    // Finds where the file's data starts in the image by searching for its first 512 bytes.
    const size_t data_start = bytes.find(PatternBytes(200000, 11).substr(0, 512));
    // Without this stop, npos + 40000 would wrap round to 39999 and the image would be cut at a
    // meaningless place.
    ASSERT_NE(data_start, std::string::npos);
    // Keeps the first 40000 bytes of the data. The FAT and the root directory of a FAT16 volume
    // come before the data area, so they survive the cut and the open below still succeeds.
    WriteFileBytes(image, bytes.substr(0, data_start + 40000));
    Map({"C=" + image});

    ScopedTestConsole console;
    drives::FileHandle handle = 0;
    drives::FileError error = 1;
    drives::FileOpen("C:\\VELMORAK.DAT", 0, 0, handle, error);
    ASSERT_EQ(error, 0);
    std::vector<uint8_t> area(200000);
    const drives::BlockTransfer read = drives::ReadFileBlock(handle, area.data(), 200000);
    drives::FileClose(handle);
    EXPECT_EQ(read.error, 23);
    EXPECT_LT(read.done, 200000u);
    // The first argument of FileErrorLine picks the wording: false for a read, true for a write.
    // The line is only built here, which is why the screen stays empty.
    EXPECT_EQ(drives::OutcomeLine(drives::FileErrorLine(false, read.error)), "File read error:  23");
    EXPECT_TRUE(console->Waits().empty());
    EXPECT_EQ(ScreenText(console::Screen()), std::string(25, '\n'));
}

TEST_F(VolumeImageFileTest, AWriteProtectedVolumeIsReportedOnCreate) {
    const std::string image = scratch / "c.img";
    MakeFloppyImage(image);
    // As a local, the guard ends before the fixture's scratch folder does and makes the file
    // writable again; a file left immutable could not be deleted, even by root.
    const ReadOnlyFile readOnly(image);
    if (!readOnly.Protected()) GTEST_SKIP() << "the image cannot be made read-only here";
    Map({"C=" + image});
    drives::FileHandle handle = 0;
    drives::FileError error = 0;
    // The protection shows already when the file is created, before any data is written.
    drives::FileCreate("C:\\VELMORAK.SYS", 0, handle, error);
    EXPECT_EQ(error, 19);
}

TEST_F(VolumeImageFileTest, AnInvalidHandleIsReportedOnWrite) {
    MakeFloppyImage(scratch / "c.img");
    Map({"C=" + scratch / "c.img"});
    ScopedTestConsole console;
    const std::string data(100, 'x');
    // No call in this test returned handle 999. The write fails with 6 and counts no bytes.
    const drives::BlockTransfer written = drives::WriteFileBlock(999, data.data(), 100);
    EXPECT_EQ(written.error, 6);
    EXPECT_EQ(written.done, 0u);
    EXPECT_EQ(drives::OutcomeLine(drives::FileErrorLine(true, written.error)), "File write error:  6");
    EXPECT_TRUE(console->Waits().empty());
}

}  // namespace
}  // namespace velmorak::testing
