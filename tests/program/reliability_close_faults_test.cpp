// SPDX-License-Identifier: GPL-3.0-or-later
// The last steps of a backup: closing the image writes its FAT chain and directory entry
// (volume drive) and puts it on stable storage (both kinds of drive). When any of them
// fails, set through VELMORAK_FAULTS at the lowest layer, the backup shows its write-error
// line and never its success line. And a backup into a folder never writes through another
// name of the image it replaces.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "clusterimage_fixture.h"

namespace velmorak::testing {
namespace {

struct Operation {
    char key;
    const char* image;
    const char* error;
    const char* success;
};
const Operation kSystemBackup{'1', "VELMORAK.SYS", " Error writing backup system file", " All sectors backed up."};
const Operation kClusterBackup{'4', "VELMORAK.DAT", " Error writing backup data file", " All clusters backed up."};

uint16_t Field16(const std::string& volume, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(volume[at]) | (static_cast<uint8_t>(volume[at + 1]) << 8));
}

class CloseFaultProgram : public ClusterImageProgramTest {
protected:
    void SetUp() override {
        source_ = Path("source.img");
        MakeFatImage(source_, 16384, "-F 16 -s 4");
        FillFragmented(source_, 30, 20);
        keep_ = PatternBytes(7000, 11);
        WriteFileBytes(Path("keep.bin"), keep_);
    }

    // A backup volume that already holds a file of its own.
    std::string FreshBackupVolume() const {
        const std::string volume = Path("backup.img");
        MakeFatImage(volume, 8192, "-F 16 -s 2 -n BACKUP");
        McopyInto(volume, Path("keep.bin"), "KEEP.BIN");
        return volume;
    }

    // Key, SOURCE C, BACKUP `drive`, then `keys` and "9" at the menu.
    ProgramRun Backup(const Operation& op, const std::vector<std::string>& drives, char drive, const std::string& keys,
                      const std::string& faults) const {
        const std::string script = std::string(1, op.key) + "C" + std::string(1, drive) + keys;
        ProgramRun run = RunProgram(drives, " " + script + "9", {{"VELMORAK_FAULTS", faults}}, 300);
        EXPECT_EQ(run.exit_status, 0) << run.Transcript();
        return run;
    }

    static void ExpectFailedBackup(const ProgramRun& run, const Operation& op) {
        EXPECT_NE(run.FindFrame(op.error), nullptr) << run.Transcript();
        EXPECT_NE(run.FindFrame("Type any key to exit"), nullptr) << run.Transcript();
        EXPECT_EQ(run.FindFrame(op.success), nullptr) << run.Transcript();
    }

    std::string source_, keep_;
};

TEST_F(CloseFaultProgram, FolderDriveWhoseFlushOrCloseFailsGetsNoSuccessLine) {
    const struct {
        const char* faults;
        const char* keys;  // after the drive letters
    } cases[] = {
        {"D:flush", "kk"},
        {"D:flush=ENOSPC", "kk"},
        {"D:close", "kk"},
        // A write of the image itself fails: the platform's line, then the operation's.
        {"D:dw:40", "kkk"},
    };
    for (const Operation& op : {kSystemBackup, kClusterBackup}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(op.image) + " " + c.faults);
            const std::string folder = Folder("images");
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            const std::string before = ReadFileBytes(source_);

            const ProgramRun run = Backup(op, {"C=" + source_, "D=" + folder}, 'D', c.keys, c.faults);

            ExpectFailedBackup(run, op);
            const bool writeFault = std::string(c.faults).find(":dw:") != std::string::npos;
            EXPECT_EQ(run.FindFrame("File write error:") != nullptr, writeFault) << run.Transcript();
            EXPECT_TRUE(ReadFileBytes(source_) == before);
        }
    }
}

TEST_F(CloseFaultProgram, VolumeDriveWhoseFatDirectoryOrFlushFailsAtCloseGetsNoSuccessLine) {
    const std::string fresh = ReadFileBytes(FreshBackupVolume());
    const size_t reserved = Field16(fresh, 14);
    const size_t fatSectors = static_cast<size_t>(static_cast<uint8_t>(fresh[16])) * Field16(fresh, 22);
    const size_t rootFirst = reserved + fatSectors;
    const size_t rootSectors = (Field16(fresh, 17) * 32u + 511) / 512;
    auto range = [](size_t first, size_t count) {
        return std::to_string(first) + "-" + std::to_string(first + count - 1);
    };
    const struct {
        std::string faults;
        bool clean;  // fsck finds the volume as clean as it was
    } cases[] = {
        // Every FAT sector: the image's chain never reaches the FAT; its entry stays empty.
        {"E:dw:" + range(reserved, fatSectors), true},
        // The root: its first write (the new entry, at the create) goes through, the one at
        // the close fails; the chain is in the FAT but no entry holds it.
        {"E:dw:" + range(rootFirst, rootSectors) + "+1", false},
        // Everything is written; the device cannot put it on stable storage.
        {"E:flush", true},
        {"E:flush=ENOSPC", true},
    };
    for (const Operation& op : {kSystemBackup, kClusterBackup}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(op.image) + " " + c.faults);
            const std::string volume = FreshBackupVolume();
            const std::string before = ReadFileBytes(source_);

            const ProgramRun run = Backup(op, {"C=" + source_, "E=" + volume}, 'E', "kk", c.faults);

            ExpectFailedBackup(run, op);
            EXPECT_EQ(run.FindFrame("File write error:"), nullptr) << run.Transcript();
            std::string report;
            if (c.clean) {
                EXPECT_TRUE(FsckClean(volume, &report)) << report;
            }
            EXPECT_TRUE(MtypeBytes(volume, "KEEP.BIN") == keep_);
            EXPECT_TRUE(ReadFileBytes(source_) == before);
        }
    }
}

TEST_F(CloseFaultProgram, RestoreWhoseTargetCannotBeFlushedGetsNoSuccessLine) {
    const std::string folder = Folder("images");
    Run({"C=" + source_, "D=" + folder}, "1CDk4CDk");
    const struct {
        const char* keys;
        const char* error;
        const char* success;
    } cases[] = {
        {"3DEk", " Error writing target system area",
         " All backed up system area sectors restored to the TARGET drive."},
        {"6DEk", " Error writing target data area", " All backed up cluster images restored to the TARGET drive."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        const std::string target = Path("target.img");
        MakeFatImage(target, 16384, "-F 16 -s 4 -n OTHER");
        ProgramRun run = RunProgram({"D=" + folder, "E=" + target}, std::string(" ") + c.keys + "9",
                                    {{"VELMORAK_FAULTS", "E:flush"}}, 300);
        EXPECT_EQ(run.exit_status, 0) << run.Transcript();
        // The line follows the counter line's cursor, so it may wrap: each frame is read as
        // one run of 80-column rows.
        bool shown = false;
        for (const Frame& frame : run.frames) {
            std::string cells;
            for (const std::string& row : frame.rows)
                cells += row + std::string(80 - std::min<size_t>(80, row.size()), ' ');
            shown = shown || cells.find(c.error) != std::string::npos;
        }
        EXPECT_TRUE(shown) << run.Transcript();
        EXPECT_EQ(run.FindFrame(c.success), nullptr) << run.Transcript();
        EXPECT_EQ(run.FindFrame("Delete D:"), nullptr) << run.Transcript();
    }
}

TEST_F(CloseFaultProgram, ReplacedFolderImageNeverWritesThroughAHardLink) {
    const std::string folder = Folder("images");
    const std::string snapshot = Folder("snap");
    Run({"C=" + source_, "D=" + folder}, "1CDk4CDk");
    const std::vector<const char*> names = {"VELMORAK.SYS", "VELMORAK.DAT"};
    std::vector<std::string> old;
    for (const char* name : names) {
        ASSERT_EQ(link((folder + "/" + name).c_str(), (snapshot + "/" + name).c_str()), 0) << name;
        old.push_back(ReadFileBytes(snapshot + "/" + name));
    }
    // The SOURCE changes, so the new images differ from the old ones.
    WriteFileBytes(Path("new.bin"), PatternBytes(40000, 77));
    McopyInto(source_, Path("new.bin"), "NEW.BIN");
    const std::string fresh = Folder("fresh");
    Run({"C=" + source_, "D=" + fresh}, "1CDk4CDk");

    const ProgramRun run = Run({"C=" + source_, "D=" + folder}, "1CDk4CDk");
    EXPECT_NE(run.FindFrame(kSystemBackup.success), nullptr) << run.Transcript();
    EXPECT_NE(run.FindFrame(kClusterBackup.success), nullptr) << run.Transcript();

    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const std::string kept = snapshot + "/" + names[i];
        EXPECT_TRUE(ReadFileBytes(kept) == old[i]) << "the snapshot's name is untouched";
        EXPECT_TRUE(ReadFileBytes(folder + "/" + names[i]) == ReadFileBytes(fresh + "/" + names[i]));
        EXPECT_FALSE(ReadFileBytes(folder + "/" + names[i]) == old[i]);
        struct stat st {};
        ASSERT_EQ(stat(kept.c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u);
    }
}

}  // namespace
}  // namespace velmorak::testing
