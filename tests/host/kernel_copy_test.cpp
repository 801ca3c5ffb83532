// SPDX-License-Identifier: GPL-3.0-or-later
// The kernel's copy between a volume's sectors and an image file: into and out of a folder
// drive's file and the clusters of a file on a volume drive, the bytes are the sectors'; a
// copy that fails part way leaves the volume drive's file, and its free space, as they
// were, and what lies past a file's end is left to the file's own reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/disk_services.h"
#include "host/sector_access.h"
#include "support/mapped_drives.h"
#include "support/volume_tools.h"

namespace velmorak::testing {
namespace {

constexpr int kC = 2;  // absolute drive number of C:

class KernelCopyTest : public MappedDrives {
protected:
    void SetUp() override {
        std::filesystem::create_directory(folder_);
        MakeFatImage(source_, 4096, "-F 16 -s 1");
        // Sectors of the data area given bytes of their own.
        std::string volume = ReadFileBytes(source_);
        const std::string pattern = PatternBytes(volume.size() - kFirst * 512, 9);
        volume.replace(kFirst * 512, pattern.size(), pattern);
        WriteFileBytes(source_, volume);
        MakeFatImage(target_, 8192, "-F 16 -s 2");
        // Free space in holes between files, so that the copy's clusters are not one run.
        for (int i = 0; i < 12; ++i) {
            WriteFileBytes(scratch_ / "hole.bin", PatternBytes(3000, i));
            McopyInto(target_, scratch_ / "hole.bin", "H" + std::to_string(i) + ".BIN");
        }
        for (int i = 0; i < 12; i += 2)
            RunCommand("MTOOLS_SKIP_CHECK=1 mdel -i " + Quote(target_) + " ::H" + std::to_string(i) + ".BIN");
        Map({"C=" + source_, "D=" + folder_, "F=" + target_});
        // Sector access reads the layout the copies check their range against.
        std::string sector(512, '\0');
        ASSERT_EQ(host::AbsoluteRead(kC, 0, 1, sector.data()), 0);
    }
    std::string Sectors(uint32_t first, uint32_t count) const {
        return ReadFileBytes(source_).substr(first * 512, count * 512);
    }

    static constexpr uint32_t kFirst = 100;  // a sector inside the data area
    const std::string source_ = scratch_ / "source.img";
    const std::string target_ = scratch_ / "target.img";
    const std::string folder_ = scratch_ / "images";
};

TEST_F(KernelCopyTest, TheFileHoldsItsHeadThenTheSectorsCopied) {
    for (const char* name : {"D:\\IMAGE.DAT", "F:\\IMAGE.DAT"}) {
        SCOPED_TRACE(name);
        uint16_t handle;
        ASSERT_EQ(host::HostCreate(name, 0, handle), 0);
        const std::string head = PatternBytes(700, 1);  // the file's end is inside a cluster
        uint32_t done = 0;
        ASSERT_EQ(host::HostWrite(handle, head.data(), static_cast<uint32_t>(head.size()), done), 0);
        ASSERT_EQ(host::HostCopySectorsToFile(kC, kFirst, 37, handle), 0);
        ASSERT_EQ(host::HostCopySectorsToFile(kC, kFirst + 1000, 3000, handle), 0);
        ASSERT_EQ(host::HostClose(handle), 0);
        std::string bytes;
        ASSERT_EQ(ReadFile(name, bytes), 0);
        EXPECT_TRUE(bytes == head + Sectors(kFirst, 37) + Sectors(kFirst + 1000, 3000)) << bytes.size();
    }
    EXPECT_TRUE(FsckClean(target_));
    EXPECT_TRUE(MtypeBytes(target_, "IMAGE.DAT") == ReadFileBytes(folder_ + "/IMAGE.DAT"));
}

TEST_F(KernelCopyTest, ACopyThatFailsLeavesTheVolumeFileAsItWas) {
    uint16_t handle;
    ASSERT_EQ(host::HostCreate("F:\\IMAGE.DAT", 0, handle), 0);
    ASSERT_EQ(host::HostCopySectorsToFile(kC, kFirst, 64, handle), 0);
    const auto before = Free('F');
    // The source ends early (cut after it was opened): the copy runs into its end.
    ASSERT_EQ(truncate(source_.c_str(), (kFirst + 100) * 512), 0);
    const int answer = host::HostCopySectorsToFile(kC, kFirst + 64, 2000, handle);
    EXPECT_NE(answer, 0);
    EXPECT_NE(answer, host::kNotCopied) << "a failure, not a refusal";
    EXPECT_EQ(Free('F').free_clusters, before.free_clusters);
    int64_t position = -1;
    ASSERT_EQ(host::HostSeek(handle, 0, 1, position), 0);
    EXPECT_EQ(position, 64 * 512);
    // Written where it stands, the file goes on from there.
    const std::string tail = PatternBytes(5000, 3);
    uint32_t done = 0;
    ASSERT_EQ(host::HostWrite(handle, tail.data(), static_cast<uint32_t>(tail.size()), done), 0);
    ASSERT_EQ(host::HostClose(handle), 0);
    EXPECT_TRUE(FsckClean(target_));
    EXPECT_TRUE(MtypeBytes(target_, "IMAGE.DAT") == Sectors(kFirst, 64) + tail);
}

TEST_F(KernelCopyTest, AVolumeFileWrittenAnywhereButAtItsEndIsLeftToItsWrites) {
    uint16_t handle;
    ASSERT_EQ(host::HostCreate("F:\\IMAGE.DAT", 0, handle), 0);
    ASSERT_EQ(host::HostCopySectorsToFile(kC, kFirst, 8, handle), 0);
    int64_t position = 0;
    ASSERT_EQ(host::HostSeek(handle, 512, 0, position), 0);
    EXPECT_EQ(host::HostCopySectorsToFile(kC, kFirst, 8, handle), host::kNotCopied);
    ASSERT_EQ(host::HostClose(handle), 0);
    EXPECT_TRUE(MtypeBytes(target_, "IMAGE.DAT") == Sectors(kFirst, 8));
}

TEST_F(KernelCopyTest, AFileIsCopiedOutToTheSectorsFromItsPosition) {
    for (const char* name : {"D:\\IMAGE.DAT", "F:\\IMAGE.DAT"}) {
        SCOPED_TRACE(name);
        // A file of 700 bytes and then sectors of C:, copied back over other sectors of C:.
        const std::string head = PatternBytes(700, 1);
        const std::string body = Sectors(kFirst, 2500);
        ASSERT_EQ(WriteFile(name, head + body), 0);
        const uint32_t to = kFirst + 3000;
        const std::string before = ReadFileBytes(source_);
        uint16_t handle;
        ASSERT_EQ(host::HostOpen(name, 0, handle), 0);
        int64_t position = 0;
        ASSERT_EQ(host::HostSeek(handle, 700, 0, position), 0);
        ASSERT_EQ(host::HostCopyFileToSectors(handle, kC, to, 2500), 0);
        ASSERT_EQ(host::HostSeek(handle, 0, 1, position), 0);
        EXPECT_EQ(position, 700 + 2500 * 512);
        if (name[0] == 'F') {
            // Past the end of a volume drive's file: not copied (its reads tell a short file
            // from a damaged one), and the position stays.
            ASSERT_EQ(host::HostSeek(handle, 700 + 2000 * 512, 0, position), 0);
            EXPECT_EQ(host::HostCopyFileToSectors(handle, kC, to + 2500, 501), host::kNotCopied);
            ASSERT_EQ(host::HostSeek(handle, 0, 1, position), 0);
            EXPECT_EQ(position, 700 + 2000 * 512);
        }
        ASSERT_EQ(host::HostClose(handle), 0);
        std::string expected = before;
        expected.replace(static_cast<size_t>(to) * 512, body.size(), body);
        EXPECT_TRUE(ReadFileBytes(source_) == expected);
    }
}

}  // namespace
}  // namespace velmorak::testing
