// SPDX-License-Identifier: GPL-3.0-or-later
// A backup is one pair, whole or not at all: whatever ends a backup, the BACKUP holds last
// night's pair or the new one, each verifying; the SOURCE is only read; one volume in both
// roles and a drive without room are refused before anything is written, by the dry run
// as by the real run.
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "batch_fixture.h"
#include "support/test_console.h"

namespace velmorak::testing {
namespace {

constexpr const char* kImages[] = {"VELMORAK.SYS", "VELMORAK.DAT", "VELMORAK.SUM"};

class BackupPairProgram : public BatchProgramTest {
protected:
    // The two images of a BACKUP (a folder, or a FAT volume read with mtools); an absent one
    // is empty. (VELMORAK.SUM names each backup's own id: `verify` checks it.)
    std::vector<std::string> Pair(const std::string& backup) const {
        std::vector<std::string> pair;
        const bool folder = std::filesystem::is_directory(backup);
        const std::string tree = folder ? std::string() : MdirTree(backup);
        for (const char* name : {kImages[0], kImages[1]}) {
            if (folder) {
                pair.push_back(std::filesystem::exists(backup + "/" + name) ? ReadFileBytes(backup + "/" + name) : "");
            } else {
                pair.push_back(tree.find(name) != std::string::npos ? MtypeBytes(backup, name) : "");
            }
        }
        return pair;
    }
    // A second file on the SOURCE, so that tonight's pair differs from last night's.
    void ChangeSource(size_t bytes) {
        WriteFileBytes(Path("new.bin"), PatternBytes(bytes, 77));
        McopyInto(source, Path("new.bin"), "NEW.BIN");
    }
    // A FAT volume of 512-byte clusters whose free space is `free` bytes, filled up by a file.
    void MakeBackupVolume(const std::string& path, uint64_t free) {
        std::filesystem::remove(path);
        MakeFatImage(path, 32768, "-F 16 -s 1");
        const uint64_t room = FreeBytes(path);
        ASSERT_GE(room, free);
        if (room == free) return;
        WriteFileBytes(Path("filler.bin"), std::string(static_cast<size_t>(room - free), 'x'));
        McopyInto(path, Path("filler.bin"), "FILLER.BIN");
        ASSERT_EQ(FreeBytes(path), free);
    }
    // What the images of a backup of `source` take on a drive of 512-byte clusters.
    uint64_t PairBytes() {
        const std::string probe = Folder("probe");
        std::filesystem::remove_all(probe);
        EXPECT_EQ(Batch({"backup", source, probe}).status, 0);
        uint64_t bytes = 0;
        for (const char* name : kImages) bytes += (std::filesystem::file_size(probe + "/" + name) + 511) / 512 * 512;
        std::filesystem::remove_all(probe);
        return bytes;
    }
};

TEST_F(BackupPairProgram, ADriveWithoutRoomForTheNewPairKeepsTheOldOne) {
    MakeVolumes();
    const uint64_t small = PairBytes();
    ChangeSource(600 * 1024);
    const uint64_t big = PairBytes();
    const std::string backup = Path("backup.img");
    struct Case {
        const char* what;
        uint64_t spare;  // free bytes beside the old pair
        std::vector<std::string> options;
        int status;
        bool replaced;
        const char* line;  // on either output
    };
    // Room for the new pair beside the old one; only where the old one was; not even there.
    const Case cases[] = {
        {"beside the old pair", big, {}, 0, true, "All clusters backed up."},
        {"in place of the old pair, refused", big - small, {}, 2, false, "--replace deletes it first"},
        {"in place of the old pair, --replace",
         big - small,
         {"--replace"},
         0,
         true,
         "holds one backup only: the old one is deleted first"},
        {"nowhere (night two)", big - small - 4096, {"--replace"}, 2, false, "Insufficient backup space"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Last night's pair of the smaller volume.
        const std::string lastNight = Path("last-night.img");
        MakeFatImage(lastNight, 8192, "-F 16 -s 2");
        FillFragmented(lastNight, 30, 12);
        MakeBackupVolume(backup, small + c.spare);
        ASSERT_EQ(Batch({"backup", lastNight, backup}).status, 0);
        const std::string before = ReadFileBytes(backup);
        const std::vector<std::string> old = Pair(backup);

        std::vector<std::string> arguments = {"backup", "-v"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {source, backup});
        // The dry run finds what the real run finds, in its words, and writes nothing.
        std::vector<std::string> dry = arguments;
        dry.insert(dry.begin() + 1, "-n");
        const BatchRun would = Batch(dry);
        EXPECT_EQ(would.status, c.status) << Transcript(would);
        EXPECT_TRUE(ReadFileBytes(backup) == before) << "the dry run wrote";
        const BatchRun run = Batch(arguments);
        EXPECT_EQ(would.err, run.err) << Transcript(would) << Transcript(run);
        EXPECT_EQ(run.status, c.status) << Transcript(run);
        EXPECT_NE((run.out + run.err).find(c.line), std::string::npos) << Transcript(run);
        if (c.replaced) {
            EXPECT_NE(Pair(backup), old);
        } else {
            EXPECT_TRUE(ReadFileBytes(backup) == before) << "nothing touched";
        }
        EXPECT_EQ(Batch({"verify", backup}).status, 0);
        std::string report;
        EXPECT_TRUE(FsckClean(backup, &report)) << report;
    }
}

TEST_F(BackupPairProgram, TheMenuReplacesAPairInPlaceAfterSayingSo) {
    MakeVolumes();
    ChangeSource(600 * 1024);
    const uint64_t big = PairBytes();
    const std::string lastNight = Path("last-night.img");
    MakeFatImage(lastNight, 8192, "-F 16 -s 2");
    FillFragmented(lastNight, 30, 12);
    const std::string backup = Path("backup.img");
    // Room for the new system image beside the old one, and for the new cluster image only
    // where the old one was.
    MakeBackupVolume(backup, big + 4096);
    ASSERT_EQ(Batch({"backup", lastNight, backup}).status, 0);

    const ProgramRun run = Run({"C=" + source, "E=" + backup}, "1CE 4CEk");

    EXPECT_NE(run.FindFrame(" Drive E: holds one backup only: the old one is deleted first"), nullptr)
        << run.Transcript();
    EXPECT_NE(run.FindFrame(" All clusters backed up."), nullptr) << run.Transcript();
    EXPECT_EQ(Batch({"verify", backup}).status, 0);
}

TEST_F(BackupPairProgram, OneVolumeInBothRolesIsRefusedWithNothingWritten) {
    MakeVolumes();
    const std::string image = Path("self.img");
    std::filesystem::copy_file(source, image);
    ASSERT_EQ(Batch({"backup", source, Folder("first")}).status, 0);
    for (const char* name : kImages) McopyInto(image, Folder("first") + "/" + name, name);
    std::filesystem::create_hard_link(image, Path("link.img"));
    const std::string before = ReadFileBytes(image);
    for (const std::string& backup : {image, Path("link.img")}) {
        SCOPED_TRACE(backup);
        for (const std::vector<std::string>& part :
             {std::vector<std::string>{}, std::vector<std::string>{"--system"}, {"--clusters"}}) {
            std::vector<std::string> arguments = {"backup"};
            arguments.insert(arguments.end(), part.begin(), part.end());
            arguments.insert(arguments.end(), {image, backup});
            const BatchRun run = Batch(arguments);
            EXPECT_EQ(run.status, 2) << Transcript(run);
            EXPECT_NE(run.err.find("are one volume: nothing backed up"), std::string::npos) << Transcript(run);
            EXPECT_TRUE(ReadFileBytes(image) == before) << "nothing written";
        }
    }
    EXPECT_EQ(Batch({"verify", image}).status, 0) << "the pair on it still verifies";
}

TEST_F(BackupPairProgram, TheSourceIsOnlyRead) {
    // b.img holds a backup of itself (images made elsewhere and copied in); the paths of a
    // backup swapped by mistake name the real backup as the SOURCE.
    MakeVolumes();
    const std::string holder = Path("b.img");
    std::filesystem::copy_file(source, holder);
    ASSERT_EQ(Batch({"backup", source, Folder("first")}).status, 0);
    for (const char* name : kImages) McopyInto(holder, Folder("first") + "/" + name, name);
    const std::string before = ReadFileBytes(holder);
    struct Case {
        const char* what;
        std::string backup;
    };
    for (const Case& c : {Case{"into a folder", Folder("bk")}, Case{"onto another volume (swapped paths)", blank}}) {
        SCOPED_TRACE(c.what);
        const BatchRun run = Batch({"backup", "-v", holder, c.backup});
        EXPECT_EQ(run.status, 0) << Transcript(run);
        EXPECT_NE(run.out.find("Images on SOURCE drive C: are left there and backed up as files"), std::string::npos)
            << Transcript(run);
        EXPECT_TRUE(ReadFileBytes(holder) == before) << "the SOURCE is not written";
        EXPECT_EQ(Batch({"verify", holder}).status, 0);
        EXPECT_EQ(Batch({"verify", c.backup}).status, 0);
    }
}

TEST_F(BackupPairProgram, AnExactFitBacksUp) {
    MakeVolumes();
    const uint64_t needed = PairBytes();
    const std::string backup = Path("backup.img");
    for (const int64_t spare : {0, -512}) {
        SCOPED_TRACE(spare);
        MakeBackupVolume(backup, needed + spare);
        const BatchRun run = Batch({"backup", source, backup});
        if (spare == 0) {
            EXPECT_EQ(run.status, 0) << Transcript(run);
            EXPECT_EQ(Batch({"verify", backup}).status, 0);
        } else {
            EXPECT_EQ(run.status, 2) << Transcript(run);
            EXPECT_NE(run.err.find("Insufficient backup space"), std::string::npos) << Transcript(run);
            EXPECT_EQ(MdirTree(backup).find("VELMORAK"), std::string::npos);
        }
    }
}

TEST_F(BackupPairProgram, AKillAtAnyMomentLeavesTheOldPairOrTheNewOne) {
    MakeVolumes();
    WriteFileBytes(Path("big.bin"), PatternBytes(2 * 1024 * 1024, 5));
    McopyInto(source, Path("big.bin"), "BIG.BIN");
    std::mt19937 random(21);
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "folder" : "FAT volume");
        const std::string backup = folder ? Folder("kills") : Path("kills.img");
        const std::string lastNight = Path("last-night.img");
        std::filesystem::copy_file(source, lastNight, std::filesystem::copy_options::overwrite_existing);
        if (!folder) MakeFatImage(backup, 32768, "-F 16 -s 4");
        ASSERT_EQ(Batch({"backup", lastNight, backup}).status, 0);
        const std::string start = folder ? std::string() : ReadFileBytes(backup);
        const std::vector<std::string> old = Pair(backup);
        const std::string oldSums = folder ? ReadFileBytes(backup + "/VELMORAK.SUM") : std::string();
        ChangeSource(300 * 1024 + (folder ? 0 : 1));
        const auto began = std::chrono::steady_clock::now();
        ASSERT_EQ(Batch({"backup", source, backup}).status, 0);
        const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const std::vector<std::string> fresh = Pair(backup);
        ASSERT_NE(fresh, old);

        std::uniform_real_distribution<double> moment(0.0, whole * 1.2);
        for (int kill = 0; kill < 12; ++kill) {
            // Last night's pair again, then tonight's backup killed.
            if (folder) {
                std::filesystem::remove_all(backup);
                std::filesystem::create_directory(backup);
                for (size_t i = 0; i < old.size(); ++i) WriteFileBytes(backup + "/" + kImages[i], old[i]);
                WriteFileBytes(backup + "/VELMORAK.SUM", oldSums);
            } else {
                WriteFileBytes(backup, start);
            }
            const double at = moment(random);
            SCOPED_TRACE("killed after " + std::to_string(at) + " s");
            (void)RunCommand("timeout --foreground -s KILL " + std::to_string(at) + " " + Quote(VELMORAK_BINARY) +
                             " backup " + Quote(source) + " " + Quote(backup) + " >/dev/null 2>&1 </dev/null");
            const BatchRun verify = Batch({"verify", backup});
            EXPECT_EQ(verify.status, 0) << Transcript(verify);
            const std::vector<std::string> left = Pair(backup);
            EXPECT_TRUE(left == old || left == fresh) << "one of each";
            // The next run ends what the killed one left, and leaves no staged file.
            ASSERT_EQ(Batch({"backup", source, backup}).status, 0);
            EXPECT_TRUE(Pair(backup) == fresh);
            const std::string names = folder ? std::string() : MdirTree(backup);
            for (const char* staged : {"VELMORAK.$SY", "VELMORAK.$DA", "VELMORAK.$SU", "VELMORAK.$CS"}) {
                if (folder) EXPECT_FALSE(std::filesystem::exists(backup + "/" + staged)) << staged;
                else EXPECT_EQ(names.find(staged), std::string::npos) << staged << names;
            }
        }
    }
}

}  // namespace
}  // namespace velmorak::testing

namespace velmorak::testing {
namespace {

// A backup cut off after its new pair was decided (the staged sums renamed VELMORAK.$CS) but
// before its renames: every run that reads the BACKUP takes the new pair, never the new
// sums beside the old images.
TEST_F(BackupPairProgram, EveryReaderFinishesADecidedPairFirst) {
    MakeVolumes();
    const std::string old_pair = Folder("old");
    ASSERT_EQ(Batch({"backup", source, old_pair}).status, 0);
    ChangeSource(40 * 1024);
    const std::string new_pair = Folder("new");
    ASSERT_EQ(Batch({"backup", source, new_pair}).status, 0);
    const struct {
        const char* what;
        std::vector<std::string> command;  // BACKUP last or first, as the verb has it
        int status;
    } cases[] = {
        {"compare", {"compare", source}, 0},
        {"compare --clusters", {"compare", "--clusters", source}, 0},
        {"compare --system", {"compare", "--system", source}, 0},
        {"verify", {"verify"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string backup = Folder(std::string("cut-") + std::to_string(&c - cases));
        for (const char* name : kImages) {
            std::filesystem::copy_file(old_pair + "/" + name, backup + "/" + name);
        }
        std::filesystem::copy_file(new_pair + "/VELMORAK.SYS", backup + "/VELMORAK.$SY");
        std::filesystem::copy_file(new_pair + "/VELMORAK.DAT", backup + "/VELMORAK.$DA");
        std::filesystem::copy_file(new_pair + "/VELMORAK.SUM", backup + "/VELMORAK.$CS");
        std::vector<std::string> command = c.command;
        command.push_back(backup);
        const BatchRun run = Batch(command);
        EXPECT_EQ(run.status, c.status) << Transcript(run);
        EXPECT_TRUE(Pair(backup) == Pair(new_pair)) << Transcript(run);
        EXPECT_EQ(ReadFileBytes(backup + "/VELMORAK.SUM"), ReadFileBytes(new_pair + "/VELMORAK.SUM"));
    }
}

}  // namespace
}  // namespace velmorak::testing
