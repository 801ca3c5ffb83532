// SPDX-License-Identifier: GPL-3.0-or-later
// Every device behind a volume through one table: an image file, a partition inside a
// larger file, a block device, memory, and the fault layer over a file and over memory.
// Each keeps its extent, moves whole transfers or nothing, refuses writes when read-only,
// flushes, and copies with the kernel or says that it cannot. Then the fault layer's own
// faults, and what the drive map puts behind a drive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fat/fat_formatter.h"
#include "fat/fat_volume.h"
#include "fat/memory_device.h"
#include "host/fault_device.h"
#include "host/sector_device.h"
#include "host/sector_faults.h"
#include "support/outside_holders.h"
#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak::testing {
namespace {

using fat::DeviceStatus;
using fat::MemoryDevice;
using fat::VolumeDevice;
using host::FaultDevice;
using host::SectorDevice;

// Every range the tests hard-code fits well inside these 65536 bytes, which are 128 units of 512.
// The furthest one, the 4096 bytes copied in at 30000, ends at 34096.
constexpr size_t kBytes = 64 * 1024;
constexpr size_t kMargin = 4096;  // the bytes of the file before and after a partition
constexpr int kFaultDrive = 25;   // Z:

// The two FaultOver kinds share a setup branch with the plain kind they wrap, and the fault layer
// goes on at the end of SetUp. A new kind needs a case in SetUp and in KindName as well as an
// entry in the suite's Values.
enum class Kind { ImageFile, Partition, BlockDevice, Memory, FaultOverFile, FaultOverMemory };

// The names become part of the test names, so they have to be unique and made of letters, digits
// or underscores.
std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
    switch (info.param) {
        case Kind::ImageFile: return "ImageFile";
        case Kind::Partition: return "Partition";
        case Kind::BlockDevice: return "BlockDevice";
        case Kind::Memory: return "Memory";
        case Kind::FaultOverFile: return "FaultOverFile";
        case Kind::FaultOverMemory: return "FaultOverMemory";
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return "?";
}

// A failed open comes back as nullptr, so callers must assert on the pointer before they use it. A
// length of 0 takes everything from the offset on: the image file is opened with 0, 0 and must
// then report kBytes.
std::shared_ptr<VolumeDevice> OpenFile(const std::string& path, uint64_t offset, uint64_t length) {
    auto opened = SectorDevice::Open(path, offset, length);
    if (!opened) return nullptr;
    return std::move(opened).value();
}

// Reads the whole device in one transfer. A failed read is recorded without ending the test, and
// the buffer is returned all the same, so the caller's comparison still runs.
std::string ReadVia(const VolumeDevice& device) {
    std::string bytes(static_cast<size_t>(device.size()), '\0');
    EXPECT_TRUE(device.ReadAt(0, bytes.data(), bytes.size()).ok());
    return bytes;
}

// SetUp builds the device for the kind under test and, beside it, a second way to look at the same
// bytes, backing_. The tests act through device_ and compare with backing_, so a device that only
// remembers a write without passing it on is caught.
class VolumeDeviceConformance : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        const std::string file = scratch_ / "volume.img";
        switch (GetParam()) {
            case Kind::ImageFile:
            case Kind::FaultOverFile:
                WriteFileBytes(file, bytes_);
                device_ = OpenFile(file, 0, 0);
                // The path is captured by value because it is a local of SetUp. Each call reads
                // the file anew, so the test sees its present contents.
                backing_ = [file] { return ReadFileBytes(file); };
                break;
            case Kind::Partition:
                // The file is 4096 bytes of P, the 65536 pattern bytes, then 4096 bytes of S. The
                // partition therefore runs from 4096 up to 69632, and a transfer off by even one
                // byte changes a margin.
                WriteFileBytes(file, std::string(kMargin, 'P') + bytes_ + std::string(kMargin, 'S'));
                device_ = OpenFile(file, kMargin, kBytes);
                backing_ = [file] { return ReadFileBytes(file).substr(kMargin, kBytes); };
                margins_ = [file] {
                    const std::string all = ReadFileBytes(file);
                    // The second part runs to the end of the file instead of stopping after
                    // kMargin bytes, so a write that made the file longer shows up too.
                    return all.substr(0, kMargin) + all.substr(kMargin + kBytes);
                };
                break;
            case Kind::BlockDevice: {
                WriteFileBytes(file, bytes_);
                loop_ = std::make_unique<LoopDevice>(file);
                // A skip here leaves SetUp at once and the test body does not run. TearDown still
                // does, and finds margins_ empty.
                if (!loop_->Bound()) GTEST_SKIP() << "no loop device on this machine";
                device_ = OpenFile(loop_->path(), 0, 0);
                backing_ = [path = loop_->path()] { return ReadFileBytes(path); };
                break;
            }
            case Kind::Memory:
            case Kind::FaultOverMemory: {
                // The device and the backing_ closure share ownership of this one object, so
                // backing_ still reaches the bytes after device_ is replaced by the fault layer
                // around it.
                auto memory = std::make_shared<MemoryDevice>(std::vector<uint8_t>(bytes_.begin(), bytes_.end()));
                backing_ = [memory] { return std::string(memory->bytes().begin(), memory->bytes().end()); };
                device_ = memory;
                break;
            }
        }
        // This has to come before the wrapping: a FaultDevice around a null pointer would itself
        // be a non-null pointer and hide the failed open.
        ASSERT_NE(device_, nullptr);
        if (GetParam() == Kind::FaultOverFile || GetParam() == Kind::FaultOverMemory)
            device_ = std::make_shared<FaultDevice>(device_, kFaultDrive);
        // Faults are set through free functions and not on a device, so one left by another test
        // in this process would strike here as well.
        host::ClearSectorFaults();
    }
    // Only the partition kind sets margins_; for the others the empty function tests false. The
    // check runs after each test of that kind, so all their writes and copies are held to the
    // extent.
    void TearDown() override {
        if (margins_) {
            EXPECT_EQ(margins_(), std::string(kMargin, 'P') + std::string(kMargin, 'S'));
        }
    }

    ScratchDir scratch_;
    // The tests write patterns made with other seeds, so that new data can be told from what was
    // there.
    const std::string bytes_ = PatternBytes(kBytes, 3);
    // Members are destroyed in reverse order, so device_ goes before the loop device it was opened
    // on.
    std::unique_ptr<LoopDevice> loop_;
    std::shared_ptr<VolumeDevice> device_;
    std::function<std::string()> backing_;  // the bytes the device reaches, as they now are
    std::function<std::string()> margins_;  // bytes of the file the device must never reach
};

// A transfer of `bytes` at `offset`, and the errno it ends with.
struct RangeCase {
    const char* what;
    uint64_t offset;
    size_t bytes;
    // 0 stands for success; any other value is the exact errno expected.
    int error;
};

TEST_P(VolumeDeviceConformance, ReadsAreWholeAndInsideTheExtent) {
    EXPECT_EQ(device_->size(), kBytes);
    // The end itself is a valid offset for an empty read, but one byte further is not, even for
    // nothing. In the last case 1 + SIZE_MAX wraps to 0 where size_t has 64 bits, so a bounds
    // check that adds offset and length would let it through; it has to compare the length with
    // what is left after the offset.
    const RangeCase cases[] = {
        {"the whole device", 0, kBytes, 0},
        {"the last byte", kBytes - 1, 1, 0},
        {"nothing at the end", kBytes, 0, 0},
        {"a byte past the end", kBytes, 1, EIO},
        {"a read across the end", kBytes - 10, 20, EIO},
        {"nothing past the end", kBytes + 1, 0, EIO},
        {"a length that wraps around", 1, SIZE_MAX, EIO},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A failing case gets 16 bytes of room whatever its length, since SIZE_MAX bytes cannot be
        // allocated. The device must turn such a read down before it touches the buffer: even the
        // 20-byte read across the end would not fit.
        std::string read(c.error == 0 ? c.bytes : 16, '\0');
        EXPECT_EQ(device_->ReadAt(c.offset, read.data(), c.bytes).error, c.error);
        if (c.error == 0) {
            // Comparing inside EXPECT_TRUE keeps up to 64 KiB of binary data out of a failure
            // message. For the empty read, substr at exactly the end is valid and gives an empty
            // string.
            EXPECT_TRUE(read == bytes_.substr(static_cast<size_t>(c.offset), c.bytes));
        }
    }
}

TEST_P(VolumeDeviceConformance, WritesLandWhereTheySayOrNotAtAllAndAreFlushed) {
    EXPECT_TRUE(device_->Flush().ok()) << "a flush with nothing written";
    // The first write covers bytes 500 to 3499, which begins inside sector 0 and ends inside
    // sector 6, so both edge sectors must keep the bytes around it.
    const RangeCase cases[] = {
        {"inside, across sectors", 500, 3000, 0},
        {"the last byte", kBytes - 1, 1, 0},
        {"across the end", kBytes - 10, 20, EIO},
        {"past the end", kBytes, 1, EIO},
    };
    // The model is what the device should hold. It changes only for a write that should succeed,
    // so a refused write that moved even its first 10 bytes would differ from it below.
    std::string model = bytes_;
    uint32_t seed = 10;
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = PatternBytes(c.bytes, seed++);
        EXPECT_EQ(device_->WriteAt(c.offset, data.data(), data.size()).error, c.error);
        if (c.error == 0) model.replace(static_cast<size_t>(c.offset), c.bytes, data);
        EXPECT_TRUE(device_->Flush().ok());
        // Looked at from both sides after the flush: what lies behind the device, and what the
        // device itself reads back.
        EXPECT_TRUE(backing_() == model);
        EXPECT_TRUE(ReadVia(*device_) == model);
    }
}

TEST_P(VolumeDeviceConformance, TheReaderIsReadOnlyAndSeesWhatTheDeviceWrote) {
    const auto reader = device_->OpenReader();
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->read_only());
    EXPECT_FALSE(device_->read_only());
    EXPECT_EQ(reader->size(), device_->size());

    const std::string data = PatternBytes(1000, 21);
    // The reader was opened before this write, so it may not answer from anything it took in at
    // opening.
    ASSERT_TRUE(device_->WriteAt(2048, data.data(), data.size()).ok());
    ASSERT_TRUE(device_->Flush().ok());
    std::string read(data.size(), '\0');
    ASSERT_TRUE(reader->ReadAt(2048, read.data(), read.size()).ok());
    EXPECT_TRUE(read == data);

    // Nothing written through the reader, by a write or by a copy.
    const std::string before = backing_();
    EXPECT_EQ(reader->WriteAt(0, data.data(), data.size()).error, EROFS);
    const std::string host = scratch_ / "host.bin";
    WriteFileBytes(host, PatternBytes(4096, 22));
    const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Any failure will do here, unlike the EROFS above, because a device may also answer that it
    // cannot copy. What counts is that the bytes stay as they were.
    EXPECT_FALSE(reader->CopyFromHostFile(fd, 0, 0, 4096).ok());
    close(fd);
    EXPECT_TRUE(backing_() == before);
}

TEST_P(VolumeDeviceConformance, CopiesMoveEveryByteOrSayTheyCannot) {
    const std::string other = PatternBytes(kBytes, 30);
    const std::string source_file = scratch_ / "source.img";
    WriteFileBytes(source_file, other);
    struct Source {
        const char* what;
        std::shared_ptr<VolumeDevice> device;
    };
    const Source sources[] = {
        {"a file", OpenFile(source_file, 0, 0)},
        {"memory", std::make_shared<MemoryDevice>(std::vector<uint8_t>(other.begin(), other.end()))},
    };
    std::string model = bytes_;
    // The two copies land at 1024 to 6023 and at 9216 to 14215. They do not overlap, so the second
    // cannot cover up a mistake in the first.
    uint64_t at = 1024;
    for (const Source& source : sources) {
        SCOPED_TRACE(source.what);
        ASSERT_NE(source.device, nullptr);
        // Takes 5000 bytes from offset 100 of the source, which is not on a sector boundary.
        const DeviceStatus copied = device_->CopyFrom(*source.device, 100, at, 5000);
        if (copied) {
            model.replace(static_cast<size_t>(at), 5000, other.substr(100, 5000));
        } else {
            // The only failure allowed is the answer that this pair cannot be copied. The model is
            // left alone then, so the comparison below also shows that a refused copy moved
            // nothing.
            EXPECT_TRUE(copied.NotCopyable()) << copied.error;
        }
        ASSERT_TRUE(device_->Flush().ok());
        EXPECT_TRUE(backing_() == model);
        at += 8192;
    }

    // Into a host file, and back out of one.
    const std::string host = scratch_ / "host.bin";
    WriteFileBytes(host, std::string(8192, 'h'));
    const int fd = open(host.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Device bytes 512 to 3511 go to host bytes 1000 to 3999. The range takes in part of what the
    // first copy wrote, which the model already has if that copy was made.
    const DeviceStatus out = device_->CopyToHostFile(512, fd, 1000, 3000);
    if (out) {
        EXPECT_TRUE(ReadFileBytes(host).substr(1000, 3000) == model.substr(512, 3000));
    } else {
        EXPECT_TRUE(out.NotCopyable()) << out.error;
    }
    const DeviceStatus in = device_->CopyFromHostFile(fd, 4096, 30000, 4096);
    // The copy out ended at host byte 3999, so the 4096 bytes from 4096 on are still all h and
    // differ from what the device held at 30000.
    if (in) {
        model.replace(30000, 4096, ReadFileBytes(host).substr(4096, 4096));
    } else {
        EXPECT_TRUE(in.NotCopyable()) << in.error;
    }
    close(fd);
    ASSERT_TRUE(device_->Flush().ok());
    EXPECT_TRUE(backing_() == model);
}

// Four tests for six kinds give 24 runs, each with its own fixture and its own fresh device.
INSTANTIATE_TEST_SUITE_P(EveryDevice, VolumeDeviceConformance,
                         ::testing::Values(Kind::ImageFile, Kind::Partition, Kind::BlockDevice, Kind::Memory,
                                           Kind::FaultOverFile, Kind::FaultOverMemory),
                         KindName);

// The medium faults of one drive, struck through its fault layer; every other fault
// leaves the layer alone.
TEST(FaultDeviceTest, TheDrivesMediumFaultsStrikeItsTransfersFlushesAndCopies) {
    // WriteThenFlush is a step of its own because a flush fault strikes only when something was
    // written; a bare flush succeeds under the same fault.
    enum class Step { Read, Write, Flush, WriteThenFlush, CopyIn };
    struct Case {
        const char* faults;
        Step step;
        uint64_t offset;
        size_t bytes;
        int error;
    };
    // A unit is 512 bytes. The read of 100 bytes at 1000 ends at 1099, so it touches units 1 and 2
    // and meets the fault on 2, while 1024 bytes from 0 stop just short of it. A fault without an
    // errno of its own gives EIO.
    const Case cases[] = {
        {"Z:dr:2", Step::Read, 0, 1024, 0},                // units 0 and 1
        {"Z:dr:2", Step::Read, 1000, 100, EIO},            // units 1 and 2
        {"Z:dr:2=EACCES", Step::Read, 1024, 512, EACCES},  // its own errno
        {"Z:dw:0=ENOSPC", Step::Write, 0, 10, ENOSPC},     // and nothing written
        {"Z:dw:0", Step::Write, 512, 512, 0},              // the next unit
        {"Z:dw:*+1", Step::Write, 0, 10, 0},               // the first write let through
        {"Z:drw:*", Step::CopyIn, 0, 512, EIO},            // a copy meets it as a write
        {"Z:flush", Step::Flush, 0, 0, 0},                 // nothing to put away
        {"Z:flush=ENOSPC", Step::WriteThenFlush, 0, 10, ENOSPC},
        {"Z:r:0-100", Step::Read, 0, 4096, 0},                // sector faults: sector access only
        {"Y:drw:*;Y:flush", Step::WriteThenFlush, 0, 10, 0},  // another drive's
    };
    ScratchDir scratch;
    const std::string host = scratch / "host.bin";
    WriteFileBytes(host, std::string(4096, 'h'));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.faults) + " at " + std::to_string(c.offset));
        const std::string bytes = PatternBytes(kBytes, 5);
        // Each case gets fresh memory, so no write carries over, and the test keeps its own handle
        // to look beneath the fault layer.
        auto memory = std::make_shared<MemoryDevice>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        FaultDevice device(memory, kFaultDrive);
        ASSERT_TRUE(host::SetSectorFaults(c.faults));
        const std::string data(c.bytes, 'w');
        std::string read(c.bytes, '\0');
        int error = 0;
        switch (c.step) {
            case Step::Read: error = device.ReadAt(c.offset, read.data(), c.bytes).error; break;
            case Step::Write: error = device.WriteAt(c.offset, data.data(), c.bytes).error; break;
            case Step::Flush: error = device.Flush().error; break;
            case Step::WriteThenFlush:
                ASSERT_TRUE(device.WriteAt(c.offset, data.data(), c.bytes).ok());
                error = device.Flush().error;
                break;
            case Step::CopyIn: {
                const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                error = device.CopyFromHostFile(fd, 0, c.offset, c.bytes).error;
                close(fd);
                break;
            }
        }
        EXPECT_EQ(error, c.error);
        const bool wrote = c.step == Step::Write || c.step == Step::WriteThenFlush;
        const std::string now(memory->bytes().begin(), memory->bytes().end());
        // A failing flush does not take the write back: the write before it was let through, so
        // its bytes are in memory whatever the flush returns.
        if (wrote && (c.error == 0 || c.step == Step::WriteThenFlush)) {
            EXPECT_EQ(now.substr(static_cast<size_t>(c.offset), c.bytes), data);
        } else {
            EXPECT_TRUE(now == bytes) << "a failed transfer moved bytes";
        }
        if (c.step == Step::Read && c.error == 0) {
            EXPECT_TRUE(read == bytes.substr(static_cast<size_t>(c.offset), c.bytes));
        }
        // The reader serves another thread, which the faults do not reach.
        EXPECT_EQ(device.OpenReader(), nullptr);
        // Until here each case had a fault set, even the one that names only drive Y, and the
        // device gave no reader. Once they are cleared the same device gives one again, so callers
        // must expect null and may ask later.
        host::ClearSectorFaults();
        EXPECT_NE(device.OpenReader(), nullptr);
    }
}

// The FAT driver keeps what it read of a volume while nothing was written to it; a
// fault set in between still meets its next call, counted as before, and goes with the
// fault.
TEST(FaultDeviceTest, AFaultSetAfterTheDriverReadTheVolumeMeetsItsNextCall) {
    const fat::FileErrorNumber kReadError = fat::FileErrorFromErrno(EIO, fat::Transfer::Read);
    struct Case {
        const char* faults;
        fat::FileErrorNumber first;   // the first query with the fault set
        fat::FileErrorNumber second;  // the next
    };
    // While a fault is set, a query has to go to the device again, or the kept answer would hide
    // the fault. With +2 the first query fits within the requests let through and the second goes
    // beyond them; with ~1 the first query uses up the one failure.
    const Case cases[] = {
        {"Z:dr:0", kReadError, kReadError},           // the boot sector
        {"Z:dr:1", kReadError, kReadError},           // the first FAT
        {"Z:dr:1~1", kReadError, fat::kNoError},      // a weak sector: it reads the second time
        {"Z:dr:1+2", fat::kNoError, kReadError},      // the first two reads let through
        {"Z:r:0-100", fat::kNoError, fat::kNoError},  // sector faults: sector access only
    };
    fat::FatFormat format = fat::HardDiskFormat(0, 512);
    format.total_sectors = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        // The memory is exactly the 400 sectors of the format, 204800 bytes.
        auto memory = std::make_shared<MemoryDevice>(std::vector<uint8_t>(format.total_sectors * 512));
        ASSERT_TRUE(fat::FormatFatVolume(*memory, format).ok());
        fat::FatVolume volume(std::make_shared<FaultDevice>(memory, kFaultDrive));
        // This query fills what the driver keeps. Without it the next one would be an ordinary
        // first read and prove nothing about kept data.
        ASSERT_TRUE(volume.QueryFree().ok());
        ASSERT_TRUE(host::SetSectorFaults(c.faults));
        EXPECT_EQ(volume.QueryFree().error(), c.first);
        EXPECT_EQ(volume.QueryFree().error(), c.second);
        host::ClearSectorFaults();
        // The error must not stick to the volume: with the fault gone, the same object answers
        // again.
        EXPECT_TRUE(volume.QueryFree().ok());
    }
}

TEST(SameBytesTest, TwoDevicesReachTheSameBytesOnlyFromTheSameFileAndOffset) {
    ScratchDir scratch;
    const std::string file = scratch / "volume.img";
    const std::string copy = scratch / "copy.img";
    WriteFileBytes(file, PatternBytes(kBytes, 1));
    // The same seed gives both files equal contents, so only where the bytes live can tell them
    // apart.
    WriteFileBytes(copy, PatternBytes(kBytes, 1));
    const std::string link = scratch / "link.img";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    const auto whole = OpenFile(file, 0, 0);
    ASSERT_NE(whole, nullptr);
    const auto memory = std::make_shared<MemoryDevice>(std::vector<uint8_t>(kBytes));
    struct Case {
        const char* what;
        std::shared_ptr<VolumeDevice> other;
        bool same;
    };
    // The file from offset 512 shares most of its bytes with the whole, yet is not the same,
    // because the starts differ. The fault layer has to answer for the device beneath it.
    const Case cases[] = {
        {"the file again, by another name", OpenFile(link, 0, 0), true},
        {"the file from another offset", OpenFile(file, 512, 0), false},
        {"another file with the same bytes", OpenFile(copy, 0, 0), false},
        {"the fault layer over it", std::make_shared<FaultDevice>(whole, 3), true},
        {"memory", memory, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.other, nullptr);
        EXPECT_EQ(fat::SameBytes(*whole, *c.other), c.same);
        // Asked both ways round, since either device may be the one that decides, and they can be
        // of different types.
        EXPECT_EQ(fat::SameBytes(*c.other, *whole), c.same);
    }
    EXPECT_TRUE(fat::SameBytes(*memory, *memory));
    // Equal size and equal zero bytes do not make two memory devices the same; only the object
    // itself does.
    EXPECT_FALSE(fat::SameBytes(*memory, MemoryDevice(std::vector<uint8_t>(kBytes))));
}

}  // namespace
}  // namespace velmorak::testing
