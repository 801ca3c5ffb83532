// SPDX-License-Identifier: GPL-3.0-or-later
// Two processes, one drive: each operation holds its drives with flock locks, and a drive
// another process holds (here: the test itself, or a loop device) is in use. The operation
// then shows its line, waits for a key and writes nothing.
#include <sys/file.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "clusterimage_fixture.h"
#include "support/outside_holders.h"

namespace velmorak::testing {
namespace {

class DriveLocksProgram : public ClusterImageProgramTest {
protected:
    // C: a FAT16 volume with files and D: a folder holding its two images; E: a blank
    // volume of C:'s cluster size to restore onto, F: a blank volume to back up into.
    void SetUp() override {
        MakeFatImage(paths_['C'], 16384, "-F 16 -s 4");
        FillFragmented(paths_['C'], 40, 20);
        MakeFatImage(paths_['E'], 16384, "-F 16 -s 4");
        MakeFatImage(paths_['F'], 16384, "-F 16 -s 4");
        Run(Drives(), "1CD 4CDk");
        ASSERT_TRUE(std::filesystem::exists(paths_['D'] + "/VELMORAK.DAT"));
    }

    std::vector<std::string> Drives() const {
        std::vector<std::string> drives;
        for (const auto& [letter, path] : paths_) drives.push_back(std::string(1, letter) + "=" + path);
        return drives;
    }

    // Every drive's bytes: a volume's image, a folder's files by name.
    std::map<std::string, std::string> Contents() const {
        std::map<std::string, std::string> contents;
        for (const auto& [letter, path] : paths_) {
            if (!std::filesystem::is_directory(path)) {
                contents[path] = ReadFileBytes(path);
                continue;
            }
            for (const auto& entry : std::filesystem::directory_iterator(path))
                contents[entry.path().string()] = ReadFileBytes(entry.path().string());
        }
        return contents;
    }

    std::map<char, std::string> paths_{{'C', Path("c.img")},
                                       {'D', Folder("d")},
                                       {'E', Path("e.img")},
                                       {'F', Path("f.img")}};
};

struct LockCase {
    const char* name;
    std::string keys;                // after the title screen, up to the menu again
    char held;                       // the drive the other process holds
    int lock;                        // and how
    std::vector<std::string> lines;  // each in some frame
    bool unchanged;                  // every drive keeps its bytes
};

constexpr const char* kInUse = ": in use by another process";

std::string InUse(char letter) { return std::string(" Drive ") + letter + kInUse; }

TEST_F(DriveLocksProgram, ADriveAnotherProcessHoldsIsLeftAlone) {
    const LockCase cases[] = {
        {"system backup into a volume another process reads", "1CFk", 'F', LOCK_SH, {InUse('F')}, true},
        {"cluster backup into a folder another process writes", "4CDk", 'D', LOCK_EX, {InUse('D')}, true},
        {"cluster backup from a SOURCE another process writes", "4CFk", 'C', LOCK_EX, {InUse('C')}, true},
        {"system restore onto a volume another process reads", "3DEk", 'E', LOCK_SH, {InUse('E')}, true},
        {"cluster restore onto a volume another process reads", "6DEk", 'E', LOCK_SH, {InUse('E')}, true},
        {"cluster compare beside another reader of both",
         "5DCk",
         'D',
         LOCK_SH,
         {" All backed up cluster images matched the TARGET drive."},
         true},
        {"system compare beside another reader",
         "2DC ",
         'C',
         LOCK_SH,
         {" All backed up sector images matched the TARGET drive."},
         true},
        {"system compare of a volume another process writes", "2DCk", 'C', LOCK_EX, {InUse('C')}, true},
        // The restore reads the images beside the other reader; deleting one writes.
        {"cluster restore, then the image deleted from a folder another process reads",
         "6DEYk",
         'D',
         LOCK_SH,
         {" All backed up cluster images restored to the TARGET drive.", InUse('D')},
         false},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = Contents();
        ProgramRun run;
        {
            OutsideLock other(paths_[c.held], c.lock);
            run = Run(Drives(), c.keys);
        }
        for (const std::string& line : c.lines) EXPECT_NE(run.FindFrame(line), nullptr) << line << run.Transcript();
        if (c.unchanged) {
            EXPECT_TRUE(Contents() == before) << "a drive was written";
        } else {
            EXPECT_EQ(ReadFileBytes(paths_['D'] + "/VELMORAK.DAT"), before.at(paths_['D'] + "/VELMORAK.DAT"));
        }
        EXPECT_TRUE(OutsideLock::Available(paths_[c.held], LOCK_EX)) << "the program let go of the drive";
    }
}

TEST_F(DriveLocksProgram, AVolumeImageBehindALoopDeviceIsInUse) {
    LoopDevice loop(paths_['F']);
    if (!loop.Bound()) GTEST_SKIP() << "no loop device can be bound here";
    const auto before = Contents();
    const ProgramRun run = Run(Drives(), "4CFk");
    EXPECT_NE(run.FindFrame(InUse('F')), nullptr) << run.Transcript();
    EXPECT_TRUE(Contents() == before) << "a drive was written";
    // Reading it stays possible: a compare of the system area with the images.
    const ProgramRun compare = Run(Drives(), "2DF ");
    EXPECT_EQ(compare.FindFrame(InUse('F')), nullptr) << compare.Transcript();
    EXPECT_NE(compare.FindFrame(" Comparing BOOT sector image"), nullptr) << compare.Transcript();
}

}  // namespace
}  // namespace velmorak::testing
