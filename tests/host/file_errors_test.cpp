// SPDX-License-Identifier: GPL-3.0-or-later
// The error numbers of the file services, each from a real condition.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/mapped_drives.h"

namespace velmorak::testing {
namespace {

using host::HostClose;
using host::HostCreate;
using host::HostDelete;
using host::HostOpen;
using host::HostRead;
using host::HostWrite;

// Brings about real failures on volume images and a folder drive, and checks the DOS error number
// each file service returns. SetUp only makes the floppy and the folder; each test maps its own
// drives, after changing the images from outside. Where the host itself has to refuse a write, a
// child process with a file size limit makes the calls and hands the results back as a list, so
// the limit does not touch the test process.
class FileErrorsTest : public MappedDrives {
protected:
    void SetUp() override {
        floppy_ = scratch_ / "floppy.img";
        folder_ = scratch_ / "folder";
        MakeFloppyImage(floppy_);
        mkdir(folder_.c_str(), 0777);
    }
    std::string floppy_, folder_;
};

TEST_F(FileErrorsTest, NotFoundPathNotFoundAndNotReady) {
    Map({"A=" + scratch_ / "no-disk.img", "C=" + floppy_, "D=" + folder_});
    uint16_t h;
    EXPECT_EQ(HostOpen("C:\\MISSING.SYS", 0, h), 2);
    EXPECT_EQ(HostOpen("D:\\MISSING.SYS", 0, h), 2);
    EXPECT_EQ(HostDelete("C:\\*.*"), 2);
    EXPECT_EQ(HostOpen("Q:\\VELMORAK.SYS", 0, h), 3) << "a drive that does not exist";
    EXPECT_EQ(HostOpen("A:\\VELMORAK.SYS", 0, h), 21) << "no disk in the drive";
    EXPECT_EQ(HostCreate("A:\\VELMORAK.SYS", 0, h), 21);
    host::DiskFreeSpace space;
    // QueryDiskFree counts drives from 1 for A:, so this asks the drive without a disk.
    EXPECT_NE(host::QueryDiskFree(1, space), 0);
    // Goes last, since D: must exist for the 2 above: a missing file in a present folder is 2, a
    // missing folder is 3.
    rmdir(folder_.c_str());
    EXPECT_EQ(HostCreate("D:\\VELMORAK.SYS", 0, h), 3) << "the folder is gone";
}

TEST_F(FileErrorsTest, TooManyOpenFilesAndInvalidHandles) {
    Map({"C=" + floppy_});
    ASSERT_EQ(WriteFile("C:\\ONE.TXT", "1"), 0);
    // Each open of the one file takes a handle of its own. If there were no limit, the loop would
    // end at its cap of 100 with error still 0, and the check for 4 would fail.
    std::vector<uint16_t> handles;
    uint16_t h = 0;
    int error = 0;
    while ((error = HostOpen("C:\\ONE.TXT", 0, h)) == 0 && handles.size() < 100) handles.push_back(h);
    EXPECT_EQ(error, 4);
    EXPECT_GE(handles.size(), 15u) << "DOS gives at least 15";
    for (uint16_t open : handles) EXPECT_EQ(HostClose(open), 0);
    EXPECT_EQ(HostClose(handles.front()), 6) << "closed twice";
    char byte;
    uint32_t done;
    EXPECT_EQ(HostRead(handles.front(), &byte, 1, done), 6);
    EXPECT_EQ(HostWrite(0, &byte, 1, done), 6);
}

TEST_F(FileErrorsTest, AccessDenied) {
    WriteFileBytes(scratch_ / "host.txt", "text");
    McopyInto(floppy_, scratch_ / "host.txt", "LOCKED.TXT");
    ASSERT_EQ(RunCommand("MTOOLS_SKIP_CHECK=1 mattrib -i " + Quote(floppy_) +
                         " +r ::LOCKED.TXT && "
                         "MTOOLS_SKIP_CHECK=1 mmd -i " +
                         Quote(floppy_) + " ::SUB.DIR"),
              0);
    mkdir((folder_ + "/SUB.DIR").c_str(), 0777);
    Map({"C=" + floppy_, "D=" + folder_});
    uint16_t h;
    EXPECT_EQ(HostCreate("C:\\LOCKED.TXT", 0, h), 5) << "a read-only file";
    // Mode 1 opens for writing; mode 0 on the same file succeeds below, so the attribute blocks
    // writing only.
    EXPECT_EQ(HostOpen("C:\\LOCKED.TXT", 1, h), 5);
    EXPECT_EQ(HostDelete("C:\\LOCKED.TXT"), 5);
    EXPECT_EQ(HostOpen("C:\\SUB.DIR", 0, h), 5) << "a folder";
    EXPECT_EQ(HostCreate("D:\\SUB.DIR", 0, h), 5);
    // A read handle does not write, a write handle does not read.
    ASSERT_EQ(HostOpen("C:\\LOCKED.TXT", 0, h), 0);
    uint32_t done;
    EXPECT_EQ(HostWrite(h, "x", 1, done), 5);
    EXPECT_EQ(HostClose(h), 0);
    // A full root directory (224 entries, two of them taken).
    int error = 0;
    // With 224 - 2 = 222 entries free, F0 to F221 succeed and F222 fails, well within 300. Each
    // file is closed at once, or the loop could run out of handles and stop with 4 instead of 5.
    for (int i = 0; i < 300 && error == 0; ++i) {
        error = HostCreate("C:\\F" + std::to_string(i) + ".TMP", 0, h);
        if (error == 0) {
            EXPECT_EQ(HostClose(h), 0);
        }
    }
    EXPECT_EQ(error, 5);
    EXPECT_TRUE(FsckClean(floppy_));
}

TEST_F(FileErrorsTest, DataErrorOnAReadAndWriteFaultOnAWrite) {
    const std::string volume = scratch_ / "v.img";
    MakeFatImage(volume, 20000, "-F 16 -s 4");
    Map({"C=" + volume});
    const std::string bytes = PatternBytes(200000, 5);
    ASSERT_EQ(WriteFile("C:\\VELMORAK.DAT", bytes), 0);
    host::ClearDriveMap();
    // The image loses its data area after the first 50000 bytes of the file.
    std::vector<uint8_t> boot(512);
    {
        const std::string head = ReadFileHead(volume, 512);
        std::copy(head.begin(), head.end(), boot.begin());
    }
    const uint32_t reserved = boot[14] | (boot[15] << 8);
    const uint32_t per_fat = boot[22] | (boot[23] << 8);
    const uint32_t root = boot[17] | (boot[18] << 8);
    // The data area follows the reserved sectors, two FATs and the root directory of 32 bytes an
    // entry: 512 entries would take 512 * 32 / 512 = 32 sectors. The file, the first on the
    // volume, starts there.
    const uint64_t data_start = (reserved + 2ull * per_fat + root * 32 / 512) * 512;
    const std::string copy = scratch_ / "copy.img";
    WriteFileBytes(copy, ReadFileBytes(volume));
    ASSERT_EQ(truncate(volume.c_str(), static_cast<off_t>(data_start + 50000)), 0);
    Map({"C=" + volume});
    uint16_t h;
    ASSERT_EQ(HostOpen("C:\\VELMORAK.DAT", 0, h), 0);
    std::string back(32768, '\0');
    uint32_t done;
    // Bytes 0 to 32767 lie before the cut; the next read wants up to 65535 and crosses it at
    // 50000, which is 23 and not a short read.
    EXPECT_EQ(HostRead(h, back.data(), 32768, done), 0);
    EXPECT_EQ(HostRead(h, back.data(), 32768, done), 23);
    (void)HostClose(h);  // a file only read, on a drive whose sectors fail
    host::ClearDriveMap();

    // Writes beyond the file size limit of the process fail on the image file, on the
    // write that meets the limit. The new file follows the 98 clusters of the first.
    const std::string big = PatternBytes(32768, 7);
    // 200000 bytes take 98 clusters of 2048, so BIG.DAT starts 200704 bytes into the data area.
    // Its first 32768 bytes end below the extra 40000, and the second write, up to 65536, crosses
    // it. The limit counts the offset in the image, so it stops a write inside the image's
    // existing length too.
    const long limit = static_cast<long>(data_start + 98 * 2048 + 40000);
    const std::vector<int> results = InChild({.file_size_limit = limit}, [&] {
        host::ApplyCommandLine({"C=" + copy});
        uint16_t handle = 0;
        std::vector<int> r;
        r.push_back(HostCreate("C:\\BIG.DAT", 0, handle));
        for (int i = 0; i < 2; ++i) {
            uint32_t moved = 0;
            r.push_back(HostWrite(handle, big.data(), 32768, moved));
        }
        r.push_back(HostClose(handle));
        return r;
    });
    EXPECT_EQ(results, (std::vector<int>{0, 0, 29, 0}));
    std::string report;
    EXPECT_TRUE(FsckClean(copy, &report)) << "a failed write leaves no file on unwritten clusters\n" << report;
}

TEST_F(FileErrorsTest, AMediumWithoutAFatVolumeIsAGeneralFailure) {
    const std::string blank = scratch_ / "blank.img";
    // Floppy size, 2880 sectors of 512 bytes, but with no boot sector: the medium is there, so the
    // answer is 31 and not the 21 of a missing disk.
    WriteFileBytes(blank, std::string(1474560, '\0'));
    Map({"C=" + blank});
    uint16_t h;
    EXPECT_EQ(HostCreate("C:\\VELMORAK.SYS", 0, h), 31);
    EXPECT_EQ(HostOpen("C:\\VELMORAK.SYS", 0, h), 31);
    host::DiskFreeSpace space;
    EXPECT_NE(host::QueryDiskFree(3, space), 0);
    EXPECT_EQ(host::ProbeDrive(3), 1);
}

TEST_F(FileErrorsTest, AFullFolderDriveIsAShortWriteWithoutError) {
    // A folder on a file system that is full: a small tmpfs is not available to every
    // user, so the host limit on file size stands in for the full disk.
    Map({"D=" + folder_});
    const std::string bytes = PatternBytes(100000, 6);
    const std::vector<int> results = InChild({.file_size_limit = 50000}, [&] {
        host::ApplyCommandLine({"D=" + folder_});
        uint16_t handle = 0;
        uint32_t first = 0, second = 0;
        std::vector<int> r;
        r.push_back(HostCreate("D:\\BIG.DAT", 0, handle));
        r.push_back(HostWrite(handle, bytes.data(), 40000, first));
        r.push_back(static_cast<int>(first));
        // Only 50000 - 40000 = 10000 bytes fit. A folder drive reports that as success with a
        // smaller count, so a caller must compare the count; on a volume drive the same kind of
        // limit gives 29.
        r.push_back(HostWrite(handle, bytes.data() + 40000, 40000, second));
        r.push_back(static_cast<int>(second));
        r.push_back(HostClose(handle));
        return r;
    });
    EXPECT_EQ(results, (std::vector<int>{0, 0, 40000, 0, 10000, 0}));
    EXPECT_EQ(ReadFileBytes(folder_ + "/BIG.DAT"), bytes.substr(0, 50000));
}

}  // namespace
}  // namespace velmorak::testing
