// Absolute sector access on image files, partitions and block devices.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "mapped_drives.h"
#include "platform/sector_access.h"

namespace velmorak::testing {
namespace {

// Sector requests are compared with the bytes of the host file behind the drive, read directly, so
// the check does not rest on the code under test. Tests build an image, map it to a letter, then
// try requests that must work and ones that must be refused. Drive numbers have two bases: the
// absolute calls and FlushDrive count A: as 0, while ProbeDrive counts A: as 1, so C: is 2 for the
// former and 3 for the latter.
constexpr int kC = 2;  // absolute drive number of C:

class SectorAccessTest : public MappedDrives {
protected:
    // `offset` is in bytes, not sectors. One past the end of the file makes substr throw, and a
    // range running over the end comes back short.
    std::string Sectors(const std::string& path, uint64_t offset, size_t bytes) {
        return ReadFileBytes(path).substr(static_cast<size_t>(offset), bytes);
    }
};

TEST_F(SectorAccessTest, ReadsAndWritesWholeSectorsInsideTheVolume) {
    const std::string image = scratch_ / "v.img";
    MakeFatImage(image, 20000, "-F 16 -s 4");
    Map({"C=" + image});
    const uint32_t total = 40000;  // 20000 KiB of 512-byte sectors
    std::vector<char> buffer(65536);
    ASSERT_EQ(platform::AbsoluteRead(kC, 0, 128, buffer.data()), 0);
    EXPECT_EQ(std::string(buffer.data(), 65536), Sectors(image, 0, 65536));
    const std::string pattern = PatternBytes(65536, 7);
    // Sectors 39872 to 39999: a request may end exactly at the end of the volume, but the same
    // length one sector later must fail.
    ASSERT_EQ(platform::AbsoluteWrite(kC, total - 128, 128, pattern.data()), 0) << "the last 128 sectors";
    // Flushed before the host file is read, so that the comparison does not depend on data still
    // held back.
    ASSERT_EQ(platform::FlushDrive(kC), 0);
    EXPECT_EQ(Sectors(image, (total - 128) * 512ull, 65536), pattern);
    // Refused: past the end, more than 64 KB, no sectors, an absent drive, a folder drive.
    EXPECT_NE(platform::AbsoluteRead(kC, total - 127, 128, buffer.data()), 0);
    EXPECT_NE(platform::AbsoluteWrite(kC, total, 1, pattern.data()), 0);
    // Start plus count wraps to 0 in 32 bits, so a bounds check on that sum alone would let this
    // pass.
    EXPECT_NE(platform::AbsoluteRead(kC, 0xFFFFFFFFu, 1, buffer.data()), 0);
    // 129 * 512 = 66048 bytes, more than the buffer holds, so the refusal must come before data is
    // copied.
    EXPECT_NE(platform::AbsoluteRead(kC, 0, 129, buffer.data()), 0);
    EXPECT_NE(platform::AbsoluteRead(kC, 0, 0, buffer.data()), 0);
    EXPECT_NE(platform::AbsoluteRead(5, 0, 1, buffer.data()), 0);
    // A failed request leaves the next good one working.
    EXPECT_EQ(platform::AbsoluteRead(kC, total - 1, 1, buffer.data()), 0);
    Map({"D=" + scratch_.path().string()});
    EXPECT_NE(platform::AbsoluteRead(3, 0, 1, buffer.data()), 0);
}

TEST_F(SectorAccessTest, SectorsOf4096BytesMoveSixteenToARequest) {
    const std::string image = scratch_ / "v.img";
    MakeFatImage(image, 120000, "-F 16 -S 4096 -s 1");
    Map({"C=" + image});
    // The limit is in bytes, so 65536 / 4096 allows 16 sectors. The buffer has room for 17, the
    // size of the refused request.
    std::vector<char> buffer(65536 + 4096);
    EXPECT_EQ(platform::AbsoluteRead(kC, 3, 16, buffer.data()), 0);
    EXPECT_EQ(std::string(buffer.data(), 65536), Sectors(image, 3 * 4096, 65536));
    EXPECT_NE(platform::AbsoluteRead(kC, 3, 17, buffer.data()), 0);
    EXPECT_NE(platform::AbsoluteRead(kC, 30000, 1, buffer.data()), 0) << "30000 sectors of 4 KB are past the end";
}

TEST_F(SectorAccessTest, APartitionOfAWholeDiskImageIsItsOwnVolume) {
    const std::string disk = scratch_ / "disk.img";
    // Partition 1 covers sectors 2048 to 22527 and partition 2 sectors 24576 to 45055, with a gap
    // between them. The && chain lets a failure of any step fail the assertion.
    ASSERT_EQ(RunCommand("truncate -s 24M " + Quote(disk) + " && printf 'start=2048, size=20480, type=6\\n"
                         "start=24576, size=20480, type=6\\n' | sfdisk -q " + Quote(disk) + " >/dev/null 2>&1 && "
                         "mkfs.fat -i 1234ABCD -F 16 --offset=2048 " + Quote(disk) + " 10240 >/dev/null 2>&1 && "
                         "mkfs.fat -i 5678ABCD -F 12 --offset=24576 " + Quote(disk) + " 10240 >/dev/null 2>&1"),
              0);
    const std::string before = ReadFileBytes(disk);
    Map({"C=" + disk + "@1", "D=" + disk + "@2"});
    std::vector<char> sector(512);
    ASSERT_EQ(platform::AbsoluteRead(kC, 0, 1, sector.data()), 0);
    EXPECT_EQ(std::string(sector.data(), 512), before.substr(2048 * 512, 512));
    ASSERT_EQ(platform::AbsoluteRead(3, 0, 1, sector.data()), 0);
    EXPECT_EQ(std::string(sector.data(), 512), before.substr(24576 * 512, 512));
    // The disk image goes on beyond this sector, so the bound must come from the partition's size,
    // not the file's length.
    EXPECT_NE(platform::AbsoluteRead(kC, 20480, 1, sector.data()), 0) << "past the partition";
    // Files through the driver land inside the partition only.
    const std::string bytes = PatternBytes(300000, 2);
    ASSERT_EQ(WriteFile("C:\\VELMORAK.DAT", bytes), 0);
    // @@1M gives mtools the partition's byte offset, 2048 * 512 = 1048576.
    EXPECT_EQ(MtypeBytes(disk + "@@1M", "VELMORAK.DAT"), bytes);
    const std::string after = ReadFileBytes(disk);
    EXPECT_EQ(after.substr(0, 2048 * 512), before.substr(0, 2048 * 512)) << "the partition table";
    EXPECT_EQ(after.substr(22528 * 512), before.substr(22528 * 512)) << "what follows partition 1";
    EXPECT_EQ(Free('D').total_clusters, Free('D').free_clusters);
}

TEST_F(SectorAccessTest, AVolumeThatCannotBeWrittenIsWriteProtected) {
    const std::string image = scratch_ / "v.img";
    MakeFloppyImage(image);
    McopyInto(image, "/etc/hostname", "OLD.TXT");
    // The image is filled before it becomes read-only. The folder's mode lets the unprivileged
    // child reach it.
    chmod(scratch_.path().c_str(), 0755);
    chmod(image.c_str(), 0444);
    const std::string before = ReadFileBytes(image);
    // Root would get past mode 0444, hence the child as nobody. In order: the probe and sector
    // read work, the sector write fails, then create, read-write open and delete each give 19, and
    // a read-only open still works.
    const std::vector<int> results = InChild({.as_nobody = true}, [&] {
        platform::ApplyCommandLine({"A=" + image});
        std::vector<char> sector(512);
        uint16_t handle = 0;
        std::vector<int> r;
        r.push_back(platform::ProbeDrive(1));
        r.push_back(platform::AbsoluteRead(0, 0, 1, sector.data()));
        r.push_back(platform::AbsoluteWrite(0, 0, 1, sector.data()) != 0);
        r.push_back(platform::HostCreate("A:\\NEW.SYS", 0, handle));
        r.push_back(platform::HostOpen("A:\\OLD.TXT", 2, handle));
        r.push_back(platform::HostDelete("A:\\OLD.TXT"));
        r.push_back(platform::HostOpen("A:\\OLD.TXT", 0, handle));
        return r;
    });
    EXPECT_EQ(results, (std::vector<int>{0, 0, 1, 19, 19, 19, 0}));
    EXPECT_EQ(ReadFileBytes(image), before);
}

// A loop device over an image; skipped where loop devices cannot be set up.
class LoopDevice {
public:
    explicit LoopDevice(const std::string& image) {
        // Error output is dropped, so a failed setup leaves an empty path, which the test takes as
        // its cue to skip.
        path_ = CommandOutput("losetup -f --show " + Quote(image) + " 2>/dev/null");
        while (!path_.empty() && path_.back() == '\n') path_.pop_back();
    }
    ~LoopDevice() {
        if (!path_.empty()) RunCommand("losetup -d " + Quote(path_));
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST_F(SectorAccessTest, ABlockDeviceInUseIsNeverWritten) {
    const std::string image = scratch_ / "v.img";
    MakeFatImage(image, 20000, "-F 16 -s 4");
    LoopDevice loop(image);
    if (loop.path().empty()) GTEST_SKIP() << "no loop device";
    const std::string bytes = PatternBytes(70000, 3);
    {
        // Held exclusively, as a mount holds it.
        const int holder = open(loop.path().c_str(), O_RDONLY | O_EXCL);
        // On a Linux block device, O_EXCL without O_CREAT makes other exclusive opens fail while
        // this descriptor is open.
        ASSERT_GE(holder, 0);
        Map({"C=" + loop.path()});
        std::vector<char> sector(512);
        EXPECT_EQ(platform::ProbeDrive(3), 0);
        EXPECT_EQ(platform::AbsoluteRead(kC, 0, 1, sector.data()), 0);
        EXPECT_NE(platform::AbsoluteWrite(kC, 100, 1, sector.data()), 0);
        EXPECT_EQ(WriteFile("C:\\VELMORAK.DAT", bytes), 19);
        // Unmapped before the holder closes, so the second half starts with a new mapping of a
        // free device.
        platform::ClearDriveMap();
        close(holder);
    }
    EXPECT_TRUE(FsckClean(image));
    // Looks at the image behind the loop device: the refused create must not have left even a
    // directory entry.
    EXPECT_EQ(MdirTree(image).find("VELMORAK"), std::string::npos);
    // Free, the same device is written.
    Map({"C=" + loop.path()});
    ASSERT_EQ(WriteFile("C:\\VELMORAK.DAT", bytes), 0);
    // Unmapping and syncing come first, so that mtools reads finished data from the device.
    platform::ClearDriveMap();
    RunCommand("sync");
    EXPECT_EQ(MtypeBytes(loop.path(), "VELMORAK.DAT"), bytes);
}

}  // namespace
}  // namespace velmorak::testing
