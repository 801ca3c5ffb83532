// SPDX-License-Identifier: GPL-3.0-or-later
// Absolute sector access on image files, partitions and block devices.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/mapped_drives.h"
#include "host/sector_access.h"

namespace velmorak::testing {
namespace {

// Maps drive letters to images, partitions, loop devices or folders, then reads and writes sectors
// by drive number and compares the results with the bytes the host sees in the backing file.
// SectorBackendTest runs the same tests over three kinds of backing, while the SectorAccessTest
// cases cover refusals, large sectors, neighbouring partitions and volumes that must not be
// written. Where a loop device is involved, data is synced before the host looks, and the drives
// are let go before the device is detached.
constexpr int kC = 2;  // absolute drive number of C:

class SectorAccessTest : public MappedDrives {
protected:
    // Offset and length are in bytes. The whole file is read and then cut, so a range that runs
    // past the end comes back short, and an offset beyond the end throws.
    std::string Sectors(const std::string& path, uint64_t offset, size_t bytes) {
        return ReadFileBytes(path).substr(static_cast<size_t>(offset), bytes);
    }
};

// A loop device over an image; skipped where loop devices cannot be set up.
class LoopDevice {
public:
    explicit LoopDevice(const std::string& image) {
        // losetup picks a free device, attaches the image and prints the device's name. On failure
        // nothing is printed and path_ stays empty, which callers take as the sign to skip.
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

// Every back end of a volume drive answers sector access alike: an image file, a
// partition inside a whole-disk image, a block device.
enum class Backend { ImageFile, Partition, BlockDevice };

// Supplies the last part of each test's name; gtest accepts only letters, digits and underscores
// there, and the names must differ.
std::string PrintBackend(const ::testing::TestParamInfo<Backend>& info) {
    switch (info.param) {
        case Backend::ImageFile: return "ImageFile";
        case Backend::Partition: return "Partition";
        case Backend::BlockDevice: return "BlockDevice";
    }
    return "";
}

class SectorBackendTest : public SectorAccessTest, public ::testing::WithParamInterface<Backend> {
protected:
    static constexpr uint32_t kSectors = 20480;  // a 10 MB FAT16 volume
    static constexpr uint64_t kPartitionOffset = 2048 * 512;

    // Leaves C: mapped to a volume of kSectors sectors whichever back end is asked for. Only the
    // partition case sets offset_, since the other two volumes start at byte 0 of the image.
    void SetUp() override {
        image_ = scratch_ / "disk.img";
        if (GetParam() == Backend::Partition) {
            // The image has 24576 sectors and the partition takes 2048 to 22527. mkfs.fat counts
            // its offset in sectors but its size in 1 KB blocks, so 10240 matches the partition's
            // 20480 sectors.
            ASSERT_EQ(RunCommand("truncate -s 12M " + Quote(image_) +
                                 " && printf 'start=2048, size=20480, type=6\\n' | "
                                 "sfdisk -q " +
                                 Quote(image_) +
                                 " >/dev/null 2>&1 && mkfs.fat -i 1234ABCD -F 16 "
                                 "--offset=2048 " +
                                 Quote(image_) + " 10240 >/dev/null 2>&1"),
                      0);
            offset_ = kPartitionOffset;
            Map({"C=" + image_ + "@1"});
            return;
        }
        MakeFatImage(image_, 10240, "-F 16 -s 4");
        if (GetParam() == Backend::BlockDevice) {
            loop_ = std::make_unique<LoopDevice>(image_);
            // TearDown still runs after a skip; a LoopDevice with an empty path then detaches
            // nothing.
            if (loop_->path().empty()) GTEST_SKIP() << "no loop device";
            Map({"C=" + loop_->path()});
            return;
        }
        Map({"C=" + image_});
    }
    void TearDown() override {
        // The base teardown comes first, while the device is still attached; only then is it
        // detached. For the other back ends loop_ is null and the reset does nothing.
        SectorAccessTest::TearDown();
        loop_.reset();
    }
    // The bytes of the volume as the host sees them.
    std::string VolumeBytes(uint64_t offset, size_t bytes) {
        // A loop device is cached apart from the file behind it, so without the sync the image
        // could still show old bytes.
        RunCommand("sync");
        return Sectors(image_, offset_ + offset, bytes);
    }

    std::string image_;
    uint64_t offset_ = 0;
    std::unique_ptr<LoopDevice> loop_;
};

TEST_P(SectorBackendTest, WholeSectorsInsideTheVolumeOnly) {
    // 128 sectors of 512 bytes are 65536 bytes, the largest request allowed, and the buffer holds
    // exactly that.
    std::vector<char> buffer(65536);
    ASSERT_EQ(host::AbsoluteRead(kC, 0, 128, buffer.data()), 0);
    EXPECT_EQ(std::string(buffer.data(), 65536), VolumeBytes(0, 65536));
    const std::string pattern = PatternBytes(65536, 7);
    ASSERT_EQ(host::AbsoluteWrite(kC, kSectors - 128, 128, pattern.data()), 0) << "the last 128 sectors";
    ASSERT_EQ(host::FlushDrive(kC), 0);
    EXPECT_EQ(VolumeBytes((kSectors - 128) * 512ull, 65536), pattern);
    ASSERT_EQ(host::AbsoluteRead(kC, kSectors - 128, 128, buffer.data()), 0);
    EXPECT_EQ(std::string(buffer.data(), 65536), pattern);
    // Refused: past the end, more than 64 KB, no sectors at all.
    EXPECT_NE(host::AbsoluteRead(kC, kSectors - 127, 128, buffer.data()), 0);
    EXPECT_NE(host::AbsoluteWrite(kC, kSectors, 1, pattern.data()), 0);
    // The start plus one sector wraps to 0 in 32 bits, so an end check done in that width would
    // let this through.
    EXPECT_NE(host::AbsoluteRead(kC, 0xFFFFFFFFu, 1, buffer.data()), 0);
    EXPECT_NE(host::AbsoluteRead(kC, 0, 129, buffer.data()), 0);
    EXPECT_NE(host::AbsoluteRead(kC, 0, 0, buffer.data()), 0);
    // A failed request leaves the next good one working.
    EXPECT_EQ(host::AbsoluteRead(kC, kSectors - 1, 1, buffer.data()), 0);
}

TEST_P(SectorBackendTest, FilesAndSectorsShareTheVolume) {
    const std::string bytes = PatternBytes(100000, 8);
    ASSERT_EQ(WriteFile("C:\\VELMORAK.SYS", bytes), 0);
    // The directory entry, read by sector, names the file the driver wrote.
    std::vector<uint8_t> boot(512), root(512);
    ASSERT_EQ(host::AbsoluteRead(kC, 0, 1, boot.data()), 0);
    // The root directory follows the reserved sectors and all FAT copies: bytes 14-15 hold the
    // reserved count, 16 the number of FATs, 22-23 the sectors in each. One reserved sector and
    // two FATs of 20 would put it at sector 41.
    const uint32_t root_sector = (boot[14] | (boot[15] << 8)) + boot[16] * (boot[22] | (boot[23] << 8));
    ASSERT_EQ(host::AbsoluteRead(kC, root_sector, 1, root.data()), 0);
    // Directory entries store the name as 8 + 3 characters without the dot. The file has to be in
    // the very first entry for this to match.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(root.data()), 11), "VELMORAKSYS");
    const auto space = Free('C');
    EXPECT_EQ(space.bytes_per_sector, 512u);
    // Clusters are 2048 bytes, so 100000 bytes round up to 49. A FAT16 root directory lies outside
    // the clusters and adds nothing.
    EXPECT_EQ(space.total_clusters - space.free_clusters, (100000 + 2047) / 2048);
    std::string back;
    ASSERT_EQ(ReadFile("C:\\VELMORAK.SYS", back), 0);
    EXPECT_EQ(back, bytes);
}

INSTANTIATE_TEST_SUITE_P(Backends, SectorBackendTest,
                         ::testing::Values(Backend::ImageFile, Backend::Partition, Backend::BlockDevice), PrintBackend);

TEST_F(SectorAccessTest, AFolderOrAnAbsentDriveHasNoSectors) {
    Map({"D=" + scratch_.path().string()});
    std::vector<char> buffer(512);
    // Drive 3 is D:, the folder; 5 is F:, which this test does not map.
    EXPECT_NE(host::AbsoluteRead(3, 0, 1, buffer.data()), 0);
    EXPECT_NE(host::AbsoluteRead(5, 0, 1, buffer.data()), 0);
    EXPECT_NE(host::AbsoluteWrite(3, 0, 1, buffer.data()), 0);
}

TEST_F(SectorAccessTest, SectorsOf4096BytesMoveSixteenToARequest) {
    const std::string image = scratch_ / "v.img";
    MakeFatImage(image, 120000, "-F 16 -S 4096 -s 1");
    Map({"C=" + image});
    // Room for a 17th sector, so that a request wrongly accepted below would not overrun the
    // buffer.
    std::vector<char> buffer(65536 + 4096);
    EXPECT_EQ(host::AbsoluteRead(kC, 3, 16, buffer.data()), 0);
    EXPECT_EQ(std::string(buffer.data(), 65536), Sectors(image, 3 * 4096, 65536));
    EXPECT_NE(host::AbsoluteRead(kC, 3, 17, buffer.data()), 0);
    // 120000 KB make 30000 sectors of 4 KB, numbered to 29999. Counted in 512-byte units the
    // volume has 240000, and a limit in those units would miss this.
    EXPECT_NE(host::AbsoluteRead(kC, 30000, 1, buffer.data()), 0) << "30000 sectors of 4 KB are past the end";
}

TEST_F(SectorAccessTest, APartitionOfAWholeDiskImageIsItsOwnVolume) {
    const std::string disk = scratch_ / "disk.img";
    MakeTwoPartitionDisk(disk);
    const std::string before = ReadFileBytes(disk);
    Map({"C=" + disk + "@1", "D=" + disk + "@2"});
    std::vector<char> sector(512);
    ASSERT_EQ(host::AbsoluteRead(kC, 0, 1, sector.data()), 0);
    EXPECT_EQ(std::string(sector.data(), 512), before.substr(2048 * 512, 512));
    ASSERT_EQ(host::AbsoluteRead(3, 0, 1, sector.data()), 0);
    EXPECT_EQ(std::string(sector.data(), 512), before.substr(24576 * 512, 512));
    // Sector 20480 of the partition is sector 22528 of the disk, which exists in the image, so the
    // refusal has to come from the partition's own length.
    EXPECT_NE(host::AbsoluteRead(kC, 20480, 1, sector.data()), 0) << "past the partition";
    // Files through the driver land inside the partition only.
    const std::string bytes = PatternBytes(300000, 2);
    ASSERT_EQ(WriteFile("C:\\VELMORAK.DAT", bytes), 0);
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
    // The child runs as nobody, who must be able to pass through the folder and read the image.
    // Root would not be held back by the 0444 mode.
    chmod(scratch_.path().c_str(), 0755);
    chmod(image.c_str(), 0444);
    const std::string before = ReadFileBytes(image);
    const std::vector<int> results = InChild({.as_nobody = true}, [&] {
        // The mapping is made in the child, so the image is opened with nobody's rights. The
        // results are only collected here and judged in the parent.
        host::ApplyCommandLine({"A=" + image});
        std::vector<char> sector(512);
        uint16_t handle = 0;
        std::vector<int> r;
        // ProbeDrive counts A: as 1, while the absolute calls count it as 0.
        r.push_back(host::ProbeDrive(1));
        r.push_back(host::AbsoluteRead(0, 0, 1, sector.data()));
        r.push_back(host::AbsoluteWrite(0, 0, 1, sector.data()) != 0);
        r.push_back(host::HostCreate("A:\\NEW.SYS", 0, handle));
        r.push_back(host::HostOpen("A:\\OLD.TXT", 2, handle));
        r.push_back(host::HostDelete("A:\\OLD.TXT"));
        r.push_back(host::HostOpen("A:\\OLD.TXT", 0, handle));
        return r;
    });
    // The write's code is folded to 1 because only failure matters there; 19 is the DOS error for
    // a write-protected disk. Opening with mode 0, for reading, still succeeds.
    EXPECT_EQ(results, (std::vector<int>{0, 0, 1, 19, 19, 19, 0}));
    EXPECT_EQ(ReadFileBytes(image), before);
}

TEST_F(SectorAccessTest, ABlockDeviceInUseIsNeverWritten) {
    const std::string image = scratch_ / "v.img";
    MakeFatImage(image, 20000, "-F 16 -s 4");
    LoopDevice loop(image);
    if (loop.path().empty()) GTEST_SKIP() << "no loop device";
    const std::string bytes = PatternBytes(70000, 3);
    {
        // Held exclusively, as a mount holds it.
        const int holder = open(loop.path().c_str(), O_RDONLY | O_EXCL);
        ASSERT_GE(holder, 0);
        // Mapped only once the holder has the device, so that the drive meets it in use.
        Map({"C=" + loop.path()});
        std::vector<char> sector(512);
        EXPECT_EQ(host::ProbeDrive(3), 0);
        EXPECT_EQ(host::AbsoluteRead(kC, 0, 1, sector.data()), 0);
        EXPECT_NE(host::AbsoluteWrite(kC, 100, 1, sector.data()), 0);
        EXPECT_EQ(WriteFile("C:\\VELMORAK.DAT", bytes), 19);
        host::ClearDriveMap();
        close(holder);
    }
    EXPECT_TRUE(FsckClean(image));
    EXPECT_EQ(MdirTree(image).find("VELMORAK"), std::string::npos);
    // Free, the same device is written.
    Map({"C=" + loop.path()});
    ASSERT_EQ(WriteFile("C:\\VELMORAK.DAT", bytes), 0);
    // loop is a local and is detached when the body ends, before the fixture's teardown, so the
    // drive has to be let go here.
    host::ClearDriveMap();
    RunCommand("sync");
    EXPECT_EQ(MtypeBytes(loop.path(), "VELMORAK.DAT"), bytes);
}

}  // namespace
}  // namespace velmorak::testing
