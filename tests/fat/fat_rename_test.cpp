// SPDX-License-Identifier: GPL-3.0-or-later
// A rename within the root directory on volumes made by mkfs.fat: the new name replaces a
// file of that name (its entry in the same root sector or another one) or takes a name of
// its own; the volume is clean after it and, at every point a power loss could stop it,
// the name holds the old file or the new one, whole. Refusals leave the volume as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fat/dos_name.h"
#include "fat/fat_volume.h"
#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak::testing {
namespace {

using fat::FatVolume;
using fat::FileErrorNumber;

// A volume in memory that records every write and flush, for the states a power loss can
// leave: what was flushed is kept, what was written after the last flush may or may not be.
class RecordingDevice final : public fat::VolumeDevice {
public:
    struct Step {
        bool flush = false;
        uint64_t offset = 0;
        std::string bytes;
    };

    RecordingDevice(std::string bytes, bool read_only) : bytes_(std::move(bytes)), read_only_(read_only) {}

    bool read_only() const override { return read_only_; }
    uint64_t size() const override { return bytes_.size(); }
    fat::DeviceStatus ReadAt(uint64_t offset, void* buffer, size_t bytes) const override {
        if (!fat::InsideDevice(bytes_.size(), offset, bytes)) return {EIO};
        std::memcpy(buffer, bytes_.data() + offset, bytes);
        return fat::kDeviceDone;
    }
    fat::DeviceStatus WriteAt(uint64_t offset, const void* buffer, size_t bytes) override {
        if (read_only_) return {EROFS};
        if (!fat::InsideDevice(bytes_.size(), offset, bytes)) return {EIO};
        std::memcpy(bytes_.data() + offset, buffer, bytes);
        steps_.push_back(Step{false, offset, std::string(static_cast<const char*>(buffer), bytes)});
        return fat::kDeviceDone;
    }
    fat::DeviceStatus Flush() override {
        steps_.push_back(Step{true, 0, {}});
        return fat::kDeviceDone;
    }

    const std::string& bytes() const { return bytes_; }
    const std::vector<Step>& steps() const { return steps_; }

private:
    std::string bytes_;
    bool read_only_;
    std::vector<Step> steps_;
};

// Every volume a power loss during `steps` can leave behind `before`: at each step, what
// was flushed before it, and each choice of the writes since the last flush.
std::vector<std::string> PowerLossStates(const std::string& before, const std::vector<RecordingDevice::Step>& steps) {
    std::vector<std::string> states;
    std::string flushed = before;
    std::vector<const RecordingDevice::Step*> pending;
    const auto add_states = [&]() {
        // Writes not flushed are few here (the driver flushes each): every subset of them.
        const size_t choices = size_t{1} << pending.size();
        for (size_t mask = 0; mask < choices; ++mask) {
            std::string state = flushed;
            for (size_t i = 0; i < pending.size(); ++i)
                if (mask & (size_t{1} << i))
                    state.replace(pending[i]->offset, pending[i]->bytes.size(), pending[i]->bytes);
            states.push_back(std::move(state));
        }
    };
    for (const RecordingDevice::Step& step : steps) {
        add_states();
        if (step.flush) {
            for (const auto* write : pending) flushed.replace(write->offset, write->bytes.size(), write->bytes);
            pending.clear();
        } else {
            pending.push_back(&step);
            EXPECT_LE(pending.size(), 8u) << "too many writes without a flush to try each choice";
            if (pending.size() > 8) return states;
        }
    }
    add_states();
    return states;
}

fat::ShortName Name(const std::string& text) {
    fat::ShortName name;
    EXPECT_TRUE(fat::ShortNameOf(text, name)) << text;
    return name;
}

struct RenameCase {
    const char* what;
    uint64_t kib;
    const char* options;
    int fillers;     // one-entry files between the old file's entry and the new one's
    bool replaces;   // OLD.DAT exists and is replaced
    bool long_name;  // the new file has a long name (and so entries before its own)
};

void PrintTo(const RenameCase& c, std::ostream* out) { *out << c.what; }

class FatRenameTest : public ::testing::TestWithParam<RenameCase> {
protected:
    // The image: OLD.DAT (when replaced), the fillers, then the new file under NEW.TMP.
    void MakeVolume() {
        const RenameCase& c = GetParam();
        MakeFatImage(image_, c.kib, c.options);
        const std::string host = scratch_ / "host.bin";
        if (c.replaces) {
            WriteFileBytes(host, old_bytes_);
            McopyInto(image_, host, "OLD.DAT");
        }
        for (int i = 0; i < c.fillers; ++i) {
            WriteFileBytes(host, "filler " + std::to_string(i));
            McopyInto(image_, host, "F" + std::to_string(i) + ".TXT");
        }
        WriteFileBytes(host, new_bytes_);
        if (c.long_name) {
            ASSERT_EQ(RunCommand("MTOOLS_SKIP_CHECK=1 mcopy -i " + Quote(image_) + " " + Quote(host) +
                                 " '::A long new name.tmp' >/dev/null 2>&1"),
                      0);
            new_name_ = "ALONGN~1.TMP";
        } else {
            McopyInto(image_, host, "NEW.TMP");
        }
        std::string report;
        ASSERT_TRUE(FsckClean(image_, &report)) << report;
    }

    // What `name` holds on the volume `bytes`, through mtools.
    std::string FileOn(const std::string& bytes, const std::string& name) {
        const std::string state = scratch_ / "state.img";
        WriteFileBytes(state, bytes);
        return MtypeBytes(state, name);
    }

    ScratchDir scratch_;
    const std::string image_ = scratch_ / "volume.img";
    const std::string old_bytes_ = PatternBytes(9000, 1);
    const std::string new_bytes_ = PatternBytes(20000, 2);
    std::string new_name_ = "NEW.TMP";
};

TEST_P(FatRenameTest, TheNameHoldsOneWholeFileAtEveryPoint) {
    MakeVolume();
    const RenameCase& c = GetParam();
    const std::string before = ReadFileBytes(image_);
    auto device = std::make_shared<RecordingDevice>(before, false);
    FatVolume volume(device);
    const auto free_before = volume.QueryFree();
    ASSERT_TRUE(free_before.ok());
    ASSERT_EQ(volume.Rename(Name(new_name_), Name("OLD.DAT")), fat::kNoError);

    // After it: clean, the new bytes under the name, the temporary name gone, the old
    // file's clusters free again, the other files as they were.
    WriteFileBytes(image_, device->bytes());
    std::string report;
    EXPECT_TRUE(FsckClean(image_, &report)) << report;
    EXPECT_EQ(MtypeBytes(image_, "OLD.DAT"), new_bytes_);
    const std::string listing = MdirTree(image_);
    EXPECT_EQ(listing.find(".TMP"), std::string::npos) << listing;
    if (c.fillers > 0) {
        EXPECT_EQ(MtypeBytes(image_, "F0.TXT"), "filler 0");
    }
    const auto free_after = volume.QueryFree();
    ASSERT_TRUE(free_after.ok());
    const uint32_t cluster_bytes = free_after->sectors_per_cluster * free_after->bytes_per_sector;
    const uint32_t old_clusters = c.replaces ? (old_bytes_.size() + cluster_bytes - 1) / cluster_bytes : 0;
    EXPECT_EQ(free_after->free_clusters, free_before->free_clusters + old_clusters);

    // At every point of it: OLD.DAT is the old file or the new one, whole (or, with nothing
    // to replace, absent until the new one has the name).
    for (const std::string& state : PowerLossStates(before, device->steps())) {
        const std::string held = FileOn(state, "OLD.DAT");
        const bool old_whole = c.replaces ? held == old_bytes_ : held.empty();
        EXPECT_TRUE(old_whole || held == new_bytes_) << "OLD.DAT holds " << held.size() << " other bytes";
    }
}

TEST_P(FatRenameTest, ARenameRepeatedAfterALossKeepsTheNewFile) {
    MakeVolume();
    const std::string before = ReadFileBytes(image_);
    auto device = std::make_shared<RecordingDevice>(before, false);
    {
        FatVolume volume(device);
        ASSERT_EQ(volume.Rename(Name(new_name_), Name("OLD.DAT")), fat::kNoError);
    }
    // The loss after the first write that reached the medium; the next run renames again.
    const auto& steps = device->steps();
    std::string state = before;
    for (const auto& step : steps) {
        if (step.flush) continue;
        state.replace(step.offset, step.bytes.size(), step.bytes);
        break;
    }
    // Where one write did the rename, the temporary name is gone already.
    const bool left = !FileOn(state, new_name_).empty();
    auto again = std::make_shared<RecordingDevice>(state, false);
    FatVolume volume(again);
    EXPECT_EQ(volume.Rename(Name(new_name_), Name("OLD.DAT")), left ? fat::kNoError : fat::kFileNotFound);
    WriteFileBytes(image_, again->bytes());
    EXPECT_EQ(MtypeBytes(image_, "OLD.DAT"), new_bytes_);
    if (!GetParam().replaces) {
        std::string report;
        EXPECT_TRUE(FsckClean(image_, &report)) << report;
    }
}

const RenameCase kRenameCases[] = {
    {"floppy_over_a_file_in_the_same_sector", 1440, "-f 2 -F 12", 0, true, false},
    {"floppy_over_a_file_in_another_sector", 1440, "-f 2 -F 12", 20, true, false},
    {"floppy_to_a_free_name", 1440, "-f 2 -F 12", 3, false, false},
    {"floppy_a_long_name_over_a_file", 1440, "-f 2 -F 12", 14, true, true},
    {"fat16_over_a_file_in_the_same_sector", 20000, "-F 16 -s 4", 5, true, false},
    {"fat16_over_a_file_in_another_sector", 20000, "-F 16 -s 4", 40, true, false},
    {"fat16_4k_sectors_over_a_file_in_the_same_sector", 120000, "-F 16 -S 4096 -s 1 -r 1024", 40, true, false},
};

INSTANTIATE_TEST_SUITE_P(Layouts, FatRenameTest, ::testing::ValuesIn(kRenameCases),
                         [](const ::testing::TestParamInfo<RenameCase>& info) { return std::string(info.param.what); });

TEST(FatRenameRefusals, ARefusedRenameLeavesTheVolumeAlone) {
    ScratchDir scratch;
    const std::string image = scratch / "volume.img";
    MakeFatImage(image, 1440, "-f 2 -F 12");
    const std::string host = scratch / "host.bin";
    WriteFileBytes(host, "some bytes");
    McopyInto(image, host, "NEW.TMP");
    McopyInto(image, host, "LOCKED.DAT");
    McopyInto(image, host, "OLD.DAT");
    ASSERT_EQ(RunCommand("MTOOLS_SKIP_CHECK=1 mattrib -i " + Quote(image) + " +r ::LOCKED.DAT"), 0);
    ASSERT_EQ(RunCommand("MTOOLS_SKIP_CHECK=1 mmd -i " + Quote(image) + " ::FOLDER"), 0);
    const std::string before = ReadFileBytes(image);

    struct RefusalCase {
        const char* what;
        const char* from;
        const char* to;
        bool read_only;
        bool open_from;
        FileErrorNumber expected;
    };
    const RefusalCase cases[] = {
        {"no such file", "GONE.TMP", "OLD.DAT", false, false, fat::kFileNotFound},
        {"over a read-only file", "NEW.TMP", "LOCKED.DAT", false, false, fat::kAccessDenied},
        {"over a folder", "NEW.TMP", "FOLDER", false, false, fat::kAccessDenied},
        {"a folder", "FOLDER", "OLD.DAT", false, false, fat::kAccessDenied},
        {"a file open", "NEW.TMP", "OLD.DAT", false, true, fat::kAccessDenied},
        {"a read-only medium", "NEW.TMP", "OLD.DAT", true, false, fat::kWriteProtected},
        {"to its own name", "NEW.TMP", "NEW.TMP", false, false, fat::kNoError},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto device = std::make_shared<RecordingDevice>(before, c.read_only);
        FatVolume volume(device);
        std::unique_ptr<fat::FatFile> open;
        if (c.open_from) {
            auto opened = volume.Open(Name(c.from), 0);
            ASSERT_TRUE(opened.ok());
            open = std::move(opened).value();
        }
        EXPECT_EQ(volume.Rename(Name(c.from), Name(c.to)), c.expected);
        EXPECT_TRUE(device->bytes() == before);
        if (open) {
            EXPECT_EQ(volume.Close(*open), fat::kNoError);
        }
    }
}

}  // namespace
}  // namespace velmorak::testing
