// SPDX-License-Identifier: GPL-3.0-or-later
// The FAT driver over volumes in memory, made by the formatter: files of every size about
// a cluster on FAT12 and FAT16 layouts, directory entries and chains damaged by hand, a
// volume that fills up, devices that refuse writes or fail, and bytes changed under the
// driver between two calls.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fat/fat_formatter.h"
#include "fat/fat_table.h"
#include "fat/fat_volume.h"
#include "fat/little_endian.h"
#include "fat/memory_device.h"

namespace velmorak::testing {
namespace {

// Makes small FAT volumes in memory, runs fat::FatVolume over them and compares the outcome with
// bytes and cluster counts worked out from the layout. Test and driver share one device by
// pointer, so a test can read or rewrite the raw sectors between two driver calls. The
// parameterised fixture runs its tests on four layouts. The hand-made fixture edits a local copy
// of the FAT and writes that to the device, so the copy has to be read again once the driver has
// changed the volume. The last test puts a wrapper around the memory device whose faults are
// switched on and off between calls.
fat::ShortName Name(const char* text) {
    fat::ShortName name{};
    EXPECT_TRUE(fat::ShortNameOf(text, name)) << text;
    return name;
}

// "????????BIN": every name with the extension BIN.
fat::ShortName AnyWithExtension(const char (&extension)[4]) {
    fat::ShortName pattern;
    pattern.fill('?');
    // Bytes 8 to 10 of a short name are its extension. The array parameter admits a literal of
    // three characters and its terminator, and the terminator is not copied.
    std::memcpy(pattern.data() + 8, extension, 3);
    return pattern;
}

// The i / 251 term keeps the bytes from repeating every 256, which would make 512-byte clusters
// look alike and hide two that were swapped. With seed 1, byte 0 is 7, byte 256 is 8 and byte 512
// is 9. The seed shifts the whole sequence, so files written with neighbouring seeds differ at
// each position.
std::string Pattern(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
    return bytes;
}

// The buffer starts as zeros and has the exact size of the volume: 2880 sectors of 512 bytes give
// 1,474,560 bytes. The cast widens the sector count before the multiplication.
std::shared_ptr<fat::MemoryDevice> Formatted(const fat::FatFormat& format) {
    auto device = std::make_shared<fat::MemoryDevice>(
        std::vector<uint8_t>(static_cast<size_t>(format.total_sectors) * format.bytes_per_sector));
    EXPECT_TRUE(fat::FormatFatVolume(*device, format).ok());
    return device;
}

// Reads 4096 bytes because the sector size is not known before decoding and 4096 is the largest
// that the layouts here use. If decoding fails, the test is marked as failed and an empty geometry
// comes back, so the caller still runs on.
fat::FatGeometry GeometryOf(const fat::VolumeDevice& device) {
    std::vector<uint8_t> boot(4096);
    EXPECT_TRUE(device.ReadAt(0, boot.data(), boot.size()).ok());
    auto geometry = fat::DecodeFatGeometry(boot.data(), boot.size(), device.size());
    EXPECT_TRUE(geometry.ok());
    return geometry.ok() ? *geometry : fat::FatGeometry{};
}

// The file is closed even after a failed write, and the error of the write then wins over that of
// the close. A write that stores fewer bytes than asked can still return kNoError, as on a full
// volume, so a short count is turned into kWriteFault here.
fat::FileErrorNumber WriteFile(fat::FatVolume& volume, const char* name, const std::string& bytes) {
    auto file = volume.Create(Name(name), 0);
    if (!file) return file.error();
    uint32_t done = 0;
    const fat::FileErrorNumber written = volume.Write(**file, bytes.data(), static_cast<uint32_t>(bytes.size()), done);
    const fat::FileErrorNumber closed = volume.Close(**file);
    if (written != fat::kNoError) return written;
    return done == bytes.size() ? closed : fat::kWriteFault;
}

// The whole file, or the error of its open or of a read.
base::Result<std::string, fat::FileErrorNumber> ReadFile(fat::FatVolume& volume, const char* name) {
    auto file = volume.Open(Name(name), 0);
    if (!file) return base::Failure(file.error());
    std::string bytes;
    // 7000 is no multiple of a cluster, so successive reads begin at shifting places inside
    // clusters: with 512-byte clusters the first read ends 344 bytes into the fourteenth.
    char buffer[7000];
    for (;;) {
        uint32_t done = 0;
        const fat::FileErrorNumber error = volume.Read(**file, buffer, sizeof buffer, done);
        bytes.append(buffer, done);
        // The read error is what the caller gets; the result of the close is dropped so that it
        // cannot replace it. Bytes gathered so far are discarded.
        if (error != fat::kNoError) {
            (void)volume.Close(**file);
            return base::Failure(error);
        }
        // A read without error that yields nothing marks the end of the file. An empty file ends
        // here in the first round.
        if (done == 0) break;
    }
    if (const fat::FileErrorNumber closed = volume.Close(**file); closed != fat::kNoError) return base::Failure(closed);
    return bytes;
}

// A failed query marks the test as failed and counts as 0 free clusters, so the comparison that
// follows may fail as well.
uint32_t FreeClusters(fat::FatVolume& volume) {
    const auto figures = volume.QueryFree();
    EXPECT_TRUE(figures.ok());
    return figures.ok() ? figures->free_clusters : 0;
}

// The first four fields go into the format; fat_bits is the width expected to come out of it, and
// the formatter is not given it. A new layout therefore needs a cluster count on the right side of
// the limit at 4085 clusters.
struct Layout {
    const char* name;
    uint32_t total_sectors;
    uint32_t bytes_per_sector;
    uint32_t sectors_per_cluster;
    int fat_bits;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case shows the layout's name
// instead of the raw bytes of the struct.
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

class FatVolumeInMemory : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override {
        fat::FatFormat format = fat::HardDiskFormat(0, 512);
        format.total_sectors = GetParam().total_sectors;
        format.bytes_per_sector = GetParam().bytes_per_sector;
        format.sectors_per_cluster = GetParam().sectors_per_cluster;
        format.root_entries = 64;
        device_ = Formatted(format);
        volume_ = std::make_unique<fat::FatVolume>(device_);
        // Decoded from the boot sector just written, not copied from the parameter, so the tests
        // reckon with what the volume itself says.
        geometry_ = GeometryOf(*device_);
    }
    std::shared_ptr<fat::MemoryDevice> device_;
    std::unique_ptr<fat::FatVolume> volume_;
    fat::FatGeometry geometry_;
};

TEST_P(FatVolumeInMemory, FilesAboutAClusterLongReadBackAndGiveTheirClustersBack) {
    ASSERT_EQ(geometry_.fat_bits, GetParam().fat_bits);
    const size_t cluster = geometry_.cluster_bytes;
    const uint32_t free_before = FreeClusters(*volume_);
    const struct {
        const char* name;
        size_t bytes;
    } files[] = {
        {"EMPTY.DAT", 0},          {"ONE", 1},
        {"LESS.BIN", cluster - 1}, {"EXACT.BIN", cluster},
        {"MORE.BIN", cluster + 1}, {"SEVERAL.BIN", 3 * cluster + 10},
    };
    uint32_t taken = 0;
    uint32_t seed = 1;
    for (const auto& f : files) {
        ASSERT_EQ(WriteFile(*volume_, f.name, Pattern(f.bytes, seed++)), fat::kNoError) << f.name;
        // Rounds up to whole clusters. With 512-byte clusters the six files take 0, 1, 1, 1, 2 and
        // 4 clusters, 9 together; an empty file takes none.
        taken += static_cast<uint32_t>((f.bytes + cluster - 1) / cluster);
    }
    EXPECT_EQ(FreeClusters(*volume_), free_before - taken);
    // The seeds start over so that each file is compared with the same pattern it was written
    // with; both loops must go through the files in the same order.
    seed = 1;
    for (const auto& f : files) {
        const auto back = ReadFile(*volume_, f.name);
        ASSERT_TRUE(back.ok()) << f.name << " " << back.error();
        EXPECT_TRUE(*back == Pattern(f.bytes, seed++)) << f.name;
    }
    // Every FAT copy holds the same chains.
    std::vector<uint8_t> first(geometry_.FatBytes()), other(geometry_.FatBytes());
    // Read from the device itself, past the driver. Comparing copies 0 and 1 needs a format with
    // at least two FATs.
    ASSERT_TRUE(device_->ReadAt(geometry_.FatOffset(0), first.data(), first.size()).ok());
    ASSERT_TRUE(device_->ReadAt(geometry_.FatOffset(1), other.data(), other.size()).ok());
    EXPECT_TRUE(first == other);

    ASSERT_EQ(volume_->Delete(AnyWithExtension("BIN")), fat::kNoError);
    // The pattern removes the four BIN files and their 8 clusters. EMPTY.DAT stays but holds no
    // cluster, and ONE, whose extension is blank, holds the one that is still missing.
    EXPECT_EQ(FreeClusters(*volume_), free_before - 1) << "ONE keeps its cluster";
    EXPECT_EQ(ReadFile(*volume_, "MORE.BIN").error(), fat::kFileNotFound);
    EXPECT_TRUE(ReadFile(*volume_, "ONE").ok());
}

TEST_P(FatVolumeInMemory, AVolumeThatFillsUpTakesWhatItHasAndGivesItBack) {
    const uint32_t free_before = FreeClusters(*volume_);
    const uint64_t room = uint64_t{free_before} * geometry_.cluster_bytes;
    // The room on these layouts is well above 65,535 bytes, so that is the size of each write.
    // Being odd, it makes later writes start and stop in the middle of clusters.
    const std::string bytes = Pattern(static_cast<size_t>(std::min<uint64_t>(room + 5000, 65535)), 4);
    auto file = volume_->Create(Name("FULL.BIN"), 0);
    ASSERT_TRUE(file.ok());
    uint64_t written = 0;
    // The bound allows two rounds more than the number of full writes that fit, enough for the
    // last partial one. It also ends the loop if the driver keeps reporting tiny counts.
    for (uint64_t round = 0; round <= room / bytes.size() + 1 && written < room; ++round) {
        uint32_t done = 0;
        // A full volume takes what fits and says no error.
        EXPECT_EQ(volume_->Write(**file, bytes.data(), static_cast<uint32_t>(bytes.size()), done), fat::kNoError);
        if (done == 0) break;
        written += done;
    }
    // Equality means that the last free cluster was filled to its final byte, not merely taken.
    EXPECT_EQ(written, room);
    EXPECT_EQ(volume_->Close(**file), fat::kNoError);
    EXPECT_EQ(FreeClusters(*volume_), 0u);
    // One byte needs a whole cluster and none is left. Whether the create refuses, the write fails
    // or it stores nothing, WriteFile reports an error. An entry this may leave behind also
    // matches the BIN pattern deleted below.
    EXPECT_NE(WriteFile(*volume_, "MORE.BIN", "x"), fat::kNoError);
    const auto back = ReadFile(*volume_, "FULL.BIN");
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->size(), room);
    ASSERT_EQ(volume_->Delete(AnyWithExtension("BIN")), fat::kNoError);
    EXPECT_EQ(FreeClusters(*volume_), free_before);
}

// FAT12 with 512-byte clusters and with 4 KiB clusters; FAT16 with 2 KiB clusters; FAT16
// on 4096-byte sectors.
INSTANTIATE_TEST_SUITE_P(Layouts, FatVolumeInMemory,
                         ::testing::Values(Layout{"fat12_512", 2880, 512, 1, 12}, Layout{"fat12_4k", 8192, 512, 8, 12},
                                           Layout{"fat16_2k", 16600, 512, 4, 16},
                                           Layout{"fat16_4k_sectors", 4200, 4096, 1, 16}));

// A FAT12 volume with 512-byte clusters whose root entries and chains are written by hand.
class HandMadeVolume : public ::testing::Test {
protected:
    void SetUp() override {
        fat::FatFormat format = fat::HardDiskFormat(0, 512);
        format.total_sectors = 400;
        format.root_entries = 32;
        device_ = Formatted(format);
        geometry_ = GeometryOf(*device_);
        // Holds FAT copy 0 as the formatter left it, media entries included. Chain edits this
        // buffer and writes it back whole, so changes the driver made in the meantime are lost
        // unless the buffer is read again first.
        fat_.resize(geometry_.FatBytes());
        ASSERT_TRUE(device_->ReadAt(geometry_.FatOffset(0), fat_.data(), fat_.size()).ok());
    }
    // Root entry `entry`: the 11 bytes of its name, its attribute, first cluster and size.
    void Entry(uint32_t entry, const char (&name)[12], uint8_t attribute, uint16_t first, uint32_t size) {
        // Fields that are not set below, such as the times, stay zero.
        uint8_t e[fat::dirent::kBytes] = {};
        std::memcpy(e, name, 11);
        e[fat::dirent::kAttribute] = attribute;
        fat::Store16(e + fat::dirent::kFirstCluster, first);
        fat::Store32(e + fat::dirent::kSize, size);
        ASSERT_TRUE(device_->WriteAt(geometry_.RootOffset() + entry * fat::dirent::kBytes, e, sizeof e).ok());
    }
    // Links `clusters` in order, the last to `end`, in every FAT copy.
    void Chain(std::vector<uint32_t> clusters, uint32_t end) {
        // Chain({10, 11}, 10) sets entry 10 to 11 and entry 11 to 10. An empty list changes no
        // entry and only writes the buffer out.
        for (size_t i = 0; i < clusters.size(); ++i)
            fat::SetFatEntry(fat_, 12, clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : end);
        // The copies are kept equal, so a test does not depend on which of them the driver reads.
        for (uint32_t copy = 0; copy < geometry_.number_of_fats; ++copy)
            ASSERT_TRUE(device_->WriteAt(geometry_.FatOffset(copy), fat_.data(), fat_.size()).ok());
    }
    void Free(std::vector<uint32_t> clusters) {
        for (uint32_t cluster : clusters) fat::SetFatEntry(fat_, 12, cluster, 0);
        // The empty chain is used only for its write of the buffer to the FAT copies.
        Chain({}, 0);
    }
    std::shared_ptr<fat::MemoryDevice> device_;
    fat::FatGeometry geometry_;
    std::vector<uint8_t> fat_;
};

TEST_F(HandMadeVolume, DamagedChainsAndEntriesThatAreNoFilesDoNotOpen) {
    constexpr uint32_t kEnd = 0xFFF;
    Chain({10, 11}, 10);    // loops back
    Chain({12}, 5000);      // leaves the data area
    Chain({13}, kEnd);      // ends before the size
    Chain({14}, 0xFF7);     // runs into a bad cluster
    Chain({15, 16}, kEnd);  // longer than the size: the file is its size
    Chain({17}, kEnd);
    // The size asks for three clusters while the chain has two different ones, so following it
    // leads back to cluster 10.
    Entry(0, "LOOP    BIN", 0x20, 10, 3 * 512);
    Entry(1, "OUT     BIN", 0x20, 12, 2 * 512);
    Entry(2, "SHORT   BIN", 0x20, 13, 2 * 512);
    Entry(3, "BAD     BIN", 0x20, 14, 2 * 512);
    Entry(4, "LONGER  BIN", 0x20, 15, 100);
    // A first byte of 0xE5 marks a deleted entry. The hex escape ends at the O; a name going on
    // with a letter from A to F would be swallowed by it.
    Entry(5, "\xE5ONE    BIN", 0x20, 17, 10);  // deleted
    Entry(6, "SUB        ", 0x10, 17, 0);      // a folder
    Entry(7, "NOWHERE BIN", 0x20, 0, 1);       // a size without a cluster
    // Entry 8 is the end of the directory: what follows it is not looked at.
    Entry(9, "HIDDEN  BIN", 0x20, 17, 10);
    struct Case {
        const char* name;
        fat::FileErrorNumber error;
    };
    const Case cases[] = {
        {"LOOP.BIN", fat::kDataError},   {"OUT.BIN", fat::kDataError},     {"SHORT.BIN", fat::kDataError},
        {"BAD.BIN", fat::kDataError},    {"NOWHERE.BIN", fat::kDataError}, {"LONGER.BIN", fat::kNoError},
        {"ONE.BIN", fat::kFileNotFound}, {"SUB", fat::kAccessDenied},      {"HIDDEN.BIN", fat::kFileNotFound},
    };
    // Made after the entries and chains are on the device, so this test is about damage the driver
    // finds, not about changes under it.
    fat::FatVolume volume(device_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto back = ReadFile(volume, c.name);
        EXPECT_EQ(back.error(), c.error);
        if (back.ok()) {
            // Only LONGER.BIN is expected to succeed: its entry says 100 bytes although its chain
            // has two clusters.
            EXPECT_EQ(back->size(), 100u);
        }
    }
    // A new file takes the first free entry (the deleted one) and clusters no chain holds.
    ASSERT_EQ(WriteFile(volume, "NEW.BIN", Pattern(2000, 9)), fat::kNoError);
    const auto back = ReadFile(volume, "NEW.BIN");
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(*back == Pattern(2000, 9));
    EXPECT_EQ(ReadFile(volume, "LONGER.BIN").error(), fat::kNoError) << "a cluster of LONGER.BIN was taken";
}

TEST_F(HandMadeVolume, BytesWrittenUnderTheDriverAreSeenAtItsNextCall) {
    fat::FatVolume volume(device_);
    ASSERT_EQ(WriteFile(volume, "A.BIN", Pattern(3 * 512, 1)), fat::kNoError);
    const uint32_t free_with_file = FreeClusters(volume);
    // As sector access would: the FAT copies and the root entry rewritten from outside.
    ASSERT_TRUE(device_->ReadAt(geometry_.FatOffset(0), fat_.data(), fat_.size()).ok());
    // Guards the next step: clusters 2, 3 and 4 are freed by number, which is right only if the
    // file was laid out from cluster 2 onwards.
    ASSERT_EQ(fat::FatEntry(fat_, 12, 2), 3u) << "the file starts at the first data cluster";
    Free({2, 3, 4});
    // A name starting with a zero byte ends the directory, so the root now looks empty.
    Entry(0, "\0          ", 0, 0, 0);
    EXPECT_EQ(FreeClusters(volume), free_with_file + 3);
    EXPECT_EQ(ReadFile(volume, "A.BIN").error(), fat::kFileNotFound);
}

// The driver keeps what it read while the device says nothing changed: a medium put in
// place of the bytes is a change.
TEST_F(HandMadeVolume, AMediumPutInPlaceUnderTheDriverIsSeenAtItsNextCall) {
    // Copied before the driver writes anything; it has the size of the device and a formatted,
    // empty file system.
    const std::vector<uint8_t> blank = device_->bytes();
    fat::FatVolume volume(device_);
    const uint32_t free_blank = FreeClusters(volume);
    ASSERT_EQ(WriteFile(volume, "A.BIN", Pattern(3 * 512, 1)), fat::kNoError);
    ASSERT_EQ(FreeClusters(volume), free_blank - 3);
    ASSERT_TRUE(device_->Replace(blank));
    EXPECT_EQ(FreeClusters(volume), free_blank);
    EXPECT_EQ(ReadFile(volume, "A.BIN").error(), fat::kFileNotFound);
}

// A memory volume whose writes or flushes fail, or that cannot be written at all.
class FailingDevice final : public fat::VolumeDevice {
public:
    explicit FailingDevice(std::shared_ptr<fat::VolumeDevice> inner) : inner_(std::move(inner)) {}
    bool read_only() const override { return inner_->read_only(); }
    uint64_t size() const override { return inner_->size(); }
    fat::DeviceStatus ReadAt(uint64_t offset, void* buffer, size_t bytes) const override {
        // The flags are looked at on each call, so a test can let some calls through and fail
        // later ones. A failing call does not reach the inner device.
        if (fail_reads) return {EIO};
        return inner_->ReadAt(offset, buffer, bytes);
    }
    fat::DeviceStatus WriteAt(uint64_t offset, const void* buffer, size_t bytes) override {
        if (fail_writes) return {ENOSPC};
        return inner_->WriteAt(offset, buffer, bytes);
    }
    fat::DeviceStatus Flush() override { return fail_flush ? fat::DeviceStatus{EIO} : inner_->Flush(); }

    bool fail_reads = false;
    bool fail_writes = false;
    bool fail_flush = false;

private:
    std::shared_ptr<fat::VolumeDevice> inner_;
};

TEST(FatVolumeOnAFailingDevice, EveryFailureOfTheDeviceReachesTheCaller) {
    fat::FatFormat format = fat::HardDiskFormat(0, 512);
    format.total_sectors = 400;
    // An own copy of the bytes, as the device made here is gone after this statement. Each case
    // starts from it with a new memory device.
    const std::vector<uint8_t> blank = Formatted(format)->bytes();
    enum class Failing { Nothing, ReadOnly, Reads, WritesAtClose, FlushAtClose };
    struct Case {
        const char* what;
        Failing failing;
        fat::FileErrorNumber create;  // of the create
        fat::FileErrorNumber close;   // of the close, after a write of two clusters
    };
    const Case cases[] = {
        {"nothing fails", Failing::Nothing, fat::kNoError, fat::kNoError},
        {"a read-only medium", Failing::ReadOnly, fat::kWriteProtected, fat::kNoError},
        {"reads fail", Failing::Reads, fat::FileErrorFromErrno(EIO, fat::Transfer::Read), fat::kNoError},
        {"the FAT and entry writes fail", Failing::WritesAtClose, fat::kNoError,
         fat::FileErrorFromErrno(ENOSPC, fat::Transfer::Write)},
        {"the flush fails", Failing::FlushAtClose, fat::kNoError, fat::kWriteFault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto memory = std::make_shared<fat::MemoryDevice>(blank, c.failing == Failing::ReadOnly);
        auto device = std::make_shared<FailingDevice>(memory);
        device->fail_reads = c.failing == Failing::Reads;
        fat::FatVolume volume(device);
        auto file = volume.Create(Name("F.BIN"), 0);
        EXPECT_EQ(file.error(), c.create);
        if (!file) {
            // Looks at the memory device directly, since the wrapper may still be refusing reads.
            EXPECT_TRUE(memory->bytes() == blank) << "a refused create wrote";
            continue;
        }
        const std::string bytes = Pattern(1024, 3);
        uint32_t done = 0;
        ASSERT_EQ(volume.Write(**file, bytes.data(), static_cast<uint32_t>(bytes.size()), done), fat::kNoError);
        // Switched on only after the write has succeeded, so the fault can only meet what the
        // close still has to send to the device.
        device->fail_writes = c.failing == Failing::WritesAtClose;
        device->fail_flush = c.failing == Failing::FlushAtClose;
        EXPECT_EQ(volume.Close(**file), c.close);
        // Cleared before the file is read back and before the volume is destroyed at the end of
        // the round.
        device->fail_writes = false;
        device->fail_flush = false;
        if (c.close == fat::kNoError) {
            EXPECT_TRUE(ReadFile(volume, "F.BIN").ok());
        }
    }
}

}  // namespace
}  // namespace velmorak::testing
