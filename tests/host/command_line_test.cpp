// SPDX-License-Identifier: GPL-3.0-or-later
// The command line and the drive map it sets up: a table of arguments and what each
// gives (the refusals at start-up among them), then the demo drives.
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/mapped_drives.h"
#include "host/command_line.h"
#include "host/disk_services.h"
#include "host/demo_drives.h"
#include "host/drive_map.h"

namespace velmorak::testing {
namespace {

using host::CommandLine;

// A whole-disk image with one FAT16 partition (entry 1) and the other entries empty.
void MakeDiskImage(const std::string& path) {
    // Sizes are in 512-byte sectors for sfdisk and in 1 KiB blocks for mkfs.fat, so the 20480
    // sectors of the partition and the count 10240 name the same length. The partition ends at
    // sector 22528, inside the 24576 sectors of the 12 MiB file. A failed assertion leaves this
    // helper only; the caller goes on.
    ASSERT_EQ(RunCommand("truncate -s 12M " + Quote(path) +
                         " && printf 'start=2048, size=20480, type=6\\n' | "
                         "sfdisk -q " +
                         Quote(path) +
                         " >/dev/null 2>&1 && "
                         "mkfs.fat -i 1234ABCD -F 16 --offset=2048 " +
                         Quote(path) + " 10240 >/dev/null 2>&1"),
              0);
}

// Partitions 1 and 3 hold FAT16 and FAT12 volumes, 2 holds none.
void MakeTwoVolumeDiskImage(const std::string& path) {
    // With -s 1 a cluster is one sector, which gives the 8192-sector partition well over the 4085
    // clusters FAT16 needs. Partition 2 has a FAT type in the table but is never formatted, so a
    // test can tell the table's word from what the partition really holds.
    ASSERT_EQ(RunCommand("truncate -s 16M " + Quote(path) +
                         " && printf 'start=2048, size=8192, type=6\\n"
                         "start=10240, size=8192, type=6\\nstart=18432, size=8192, type=1\\n' | sfdisk -q " +
                         Quote(path) +
                         " >/dev/null 2>&1 && "
                         "mkfs.fat -i 1234ABCD -F 16 -s 1 --offset=2048 " +
                         Quote(path) +
                         " 4096 >/dev/null 2>&1 && "
                         "mkfs.fat -i 5678ABCD -F 12 --offset=18432 " +
                         Quote(path) + " 4096 >/dev/null 2>&1"),
              0);
}

// Fixture that builds a fresh set of images and folders in the scratch folder before each of its
// tests, one for each kind of thing a drive argument can name: folder, floppy, partitioned disk,
// FAT32 volume and unreadable paths.
class CommandLineTest : public MappedDrives {
protected:
    void SetUp() override {
        mkdir((scratch_ / "dir").c_str(), 0777);
        MakeFloppyImage(scratch_ / "vol.img");
        MakeDiskImage(scratch_ / "disk.img");
        MakeTwoVolumeDiskImage(scratch_ / "two.img");
        // The one partition has a Linux type and gets no file system, so there is a valid table
        // with nothing in it to suggest to the user.
        ASSERT_EQ(RunCommand("truncate -s 4M " + Quote(scratch_ / "empty-table.img") +
                             " && printf 'start=2048, size=4096, "
                             "type=83\\n' | sfdisk -q " +
                             Quote(scratch_ / "empty-table.img") + " >/dev/null 2>&1"),
                  0);
        MakeFatImage(scratch_ / "fat32.img", 300000, "-F 32");
        // Not to be read by a user other than root: a file of mode 0, a folder of mode 0,
        // and a volume behind a folder without search permission.
        MakeFloppyImage(scratch_ / "secret.img");
        // Root passes permission checks whatever the mode, so the rows that expect a refusal for
        // these paths run as another user.
        chmod((scratch_ / "secret.img").c_str(), 0);
        mkdir((scratch_ / "shut").c_str(), 0);
        // The order matters: the folder is made with full owner rights so that the image can be
        // created in it, and loses its search permission only afterwards.
        mkdir((scratch_ / "locked").c_str(), 0700);
        MakeFloppyImage(scratch_ / "locked/vol.img");
        chmod((scratch_ / "locked").c_str(), 0600);
        // The other user must be able to pass through the scratch folder itself. Otherwise every
        // path would be denied, the refusals would prove nothing, and the row that expects vol.img
        // and dir to map would fail.
        chmod(scratch_.path().c_str(), 0755);
    }
    void TearDown() override {
        // Restored before the base class tears down, because an owner other than root cannot
        // remove locked/vol.img while its folder lacks search permission. The file secret.img
        // needs no such step: deleting a file depends on its folder's mode.
        chmod((scratch_ / "locked").c_str(), 0700);
        chmod((scratch_ / "shut").c_str(), 0700);
        MappedDrives::TearDown();
    }
    // "{s}" in an argument stands for the scratch folder.
    std::vector<std::string> Expand(const std::vector<std::string>& arguments) {
        std::vector<std::string> expanded;
        for (std::string a : arguments) {
            // Each search starts again at the front, so every occurrence is replaced, as in the
            // messages that name an image twice. The loop ends because the scratch path does not
            // itself contain "{s}".
            for (size_t at; (at = a.find("{s}")) != std::string::npos;) a.replace(at, 3, scratch_.path().string());
            expanded.push_back(a);
        }
        return expanded;
    }
};

struct Case {
    std::vector<std::string> arguments;
    CommandLine::Action action;
    std::string message_part;  // for errors; "{s}" stands for the scratch folder
    // The digits the rows use: 0 is a usable drive, 1 a disk without a usable volume, 2 a drive
    // without a disk, 3 no such drive. "3301" therefore means no A: or B:, a good C: and an
    // unformatted D:.
    std::string probes;        // ProbeDrive of A.. as digits, for Run
    bool as_nobody = false;    // run by a user other than root (the probes are not checked)
};

TEST_F(CommandLineTest, ArgumentsGiveTheirActionAndDriveMap) {
    // Rows worth comparing: help wins over version, and both win over errors anywhere on the line.
    // Partition 2 of disk.img is an empty entry and is refused, while partition 2 of two.img
    // exists without a volume and maps with state 1. An image refused for C: is accepted for A:,
    // where it shows as state 1.
    const Case cases[] = {
        {{"--help"}, CommandLine::Action::Help, "", ""},
        {{"--version"}, CommandLine::Action::Version, "", ""},
        {{"C={s}/vol.img", "--help"}, CommandLine::Action::Help, "", ""},
        {{"C={s}/absent.img", "--help"}, CommandLine::Action::Help, "", ""},
        {{"--bogus", "--help"}, CommandLine::Action::Help, "", ""},
        {{"--bogus", "--version"}, CommandLine::Action::Version, "", ""},
        {{"C", "C={s}/absent.img", "--version"}, CommandLine::Action::Version, "", ""},
        {{"--version", "--help"}, CommandLine::Action::Help, "", ""},
        {{"-h"}, CommandLine::Action::Help, "", ""},
        {{"C={s}/absent.img", "-V"}, CommandLine::Action::Version, "", ""},
        {{"-V", "-h"}, CommandLine::Action::Help, "", ""},
        {{"--verbose"}, CommandLine::Action::Error, "unknown option --verbose", ""},
        {{"-x"}, CommandLine::Action::Error, "unknown option -x", ""},
        {{"C"}, CommandLine::Action::Error, "malformed argument", ""},
        {{"C="}, CommandLine::Action::Error, "malformed argument", ""},
        {{"C:{s}/dir"}, CommandLine::Action::Error, "malformed argument", ""},
        {{"CD={s}/dir"}, CommandLine::Action::Error, "malformed argument", ""},
        {{"1={s}/dir"}, CommandLine::Action::Error, "malformed argument", ""},
        {{"={s}/dir"}, CommandLine::Action::Error, "malformed argument", ""},
        {{"C={s}/dir", "c={s}/vol.img"}, CommandLine::Action::Error, "drive C: is mapped twice", ""},
        {{"C={s}/absent.img"}, CommandLine::Action::Error, "No such file or directory", ""},
        {{"C=/dev/null"}, CommandLine::Action::Error, "not a directory, a file or a block device", ""},
        {{"C={s}/disk.img@2"}, CommandLine::Action::Error, "@2 names no partition", ""},
        {{"C={s}/disk.img@0"}, CommandLine::Action::Error, "@0 names no partition", ""},
        {{"C={s}/disk.img@5"}, CommandLine::Action::Error, "@5 names no partition", ""},
        {{"C={s}/vol.img@1"}, CommandLine::Action::Error, "@1 names no partition", ""},
        {{"C={s}/absent.img@1"}, CommandLine::Action::Error, "No such file or directory", ""},
        // The arguments are checked in the order given, words and path alike.
        {{"C={s}/absent.img", "bogus"}, CommandLine::Action::Error, "C={s}/absent.img: No such file", ""},
        {{"bogus", "C={s}/absent.img"}, CommandLine::Action::Error, "malformed argument \"bogus\"", ""},
        {{"C={s}/absent.img", "c={s}/dir"}, CommandLine::Action::Error, "C={s}/absent.img: No such file", ""},
        // Folder, volume, partition; lower-case letters; unmapped letters do not exist.
        {{"c={s}/vol.img", "D={s}/dir", "e={s}/disk.img@1"}, CommandLine::Action::Run, "", "33000"},
        // A whole-disk image is refused with the partitions to name instead.
        {{"C={s}/disk.img"},
         CommandLine::Action::Error,
         "C={s}/disk.img holds a partition table; name a partition, for example C={s}/disk.img@1",
         ""},
        {{"d={s}/two.img"},
         CommandLine::Action::Error,
         "d={s}/two.img holds a partition table; name a partition, for example d={s}/two.img@1 "
         "(partitions 1 and 3 hold FAT12/FAT16 volumes)",
         ""},
        {{"C={s}/empty-table.img"},
         CommandLine::Action::Error,
         "C={s}/empty-table.img holds a partition table without a FAT12 or FAT16 volume",
         ""},
        {{"C={s}/two.img@3", "D={s}/two.img@2"}, CommandLine::Action::Run, "", "3301"},
        {{"C={s}/fat32.img"}, CommandLine::Action::Error, "C={s}/fat32.img holds a FAT32 volume", ""},
        // What the user may not read.
        {{"C={s}/secret.img"}, CommandLine::Action::Error, "C={s}/secret.img: Permission denied", "", true},
        {{"C={s}/secret.img@1"}, CommandLine::Action::Error, "C={s}/secret.img@1: Permission denied", "", true},
        {{"C={s}/locked/vol.img"}, CommandLine::Action::Error, "C={s}/locked/vol.img: Permission denied", "", true},
        {{"D={s}/shut"}, CommandLine::Action::Error, "D={s}/shut: Permission denied", "", true},
        {{"C={s}/vol.img", "D={s}/dir"}, CommandLine::Action::Run, "", "", true},
        // A and B keep the floppy rules: what the disk holds is the state of the drive.
        {{"A={s}/disk.img", "B={s}/fat32.img"}, CommandLine::Action::Run, "", "11"},
        {{"A={s}/secret.img"}, CommandLine::Action::Run, "", "", true},
        // Floppies: an absent path is a drive without a disk; a folder is a folder drive.
        {{"A={s}/absent.img", "B={s}/dir"}, CommandLine::Action::Run, "", "2033"},
        {{"A={s}/absent.img@1"}, CommandLine::Action::Run, "", "2333"},
    };
    for (const Case& c : cases) {
        const auto arguments = Expand(c.arguments);
        std::string shown;
        for (const auto& a : c.arguments) shown += a + " ";
        SCOPED_TRACE(shown);
        const std::string message_part = Expand({c.message_part}).front();
        // Each row starts without drives, so a refused line cannot pass on the map an earlier row
        // left behind.
        host::ClearDriveMap();
        if (c.as_nobody) {
            // The child hands back plain numbers, the action and whether the message part was
            // found, and the comparison is made out here, since an expectation failing in another
            // process would not count in this one.
            const std::vector<int> result = InChild({.as_nobody = true}, [&] {
                const CommandLine command = host::ApplyCommandLine(arguments);
                return std::vector<int>{static_cast<int>(command.action),
                                        command.message.find(message_part) != std::string::npos};
            });
            EXPECT_EQ(result, (std::vector<int>{static_cast<int>(c.action), 1}));
            continue;
        }
        const CommandLine command = host::ApplyCommandLine(arguments);
        // A wrong action ends the whole table, because the checks below make sense only for the
        // expected action.
        ASSERT_EQ(command.action, c.action) << command.message;
        if (c.action == CommandLine::Action::Error) {
            EXPECT_NE(command.message.find(message_part), std::string::npos) << command.message;
            EXPECT_EQ(command.message.find('\n'), std::string::npos) << "one line";
        }
        std::string probes;
        // The expected string sets how many drives are asked, starting at A:. ProbeDrive counts
        // from 1, hence d + 1; "2033" asks for A: to D:.
        for (size_t d = 0; d < c.probes.size(); ++d) probes += static_cast<char>('0' + host::ProbeDrive(d + 1));
        EXPECT_EQ(probes, c.probes);
    }
}

// Parsing alone: the words of the line, whatever the paths name (none of these exists).
TEST(ParseCommandLine, GivesTheActionAndTheDriveArgumentsInOrder) {
    using Action = CommandLine::Action;
    struct Parse {
        std::vector<std::string> arguments;
        Action action;
        std::string message;                              // for Action::Error, the whole line
        // Numbers count from 0 here, so C: is 2, whereas ProbeDrive takes 3 for C:.
        std::vector<std::pair<int, std::string>> drives;  // drive number and path, in order
    };
    const std::string malformed = ": expected LETTER=PATH (try --help)";
    // On an error the drives accepted before the bad word stay in the result: "C=/x", "D=" still
    // yields C:. Help and version yield none. The first "=" ends the letter, so "A==" gives the
    // path "=". A repeated letter is found regardless of case and stops the parse before the
    // malformed "Q" is reached.
    const Parse cases[] = {
        {{}, Action::Run, "", {}},
        {{"c=/no/such/vol.img", "D=/no/such/dir/", "z=x@2"},
         Action::Run,
         "",
         {{2, "/no/such/vol.img"}, {3, "/no/such/dir/"}, {25, "x@2"}}},
        {{"A==", "B=a=b"}, Action::Run, "", {{0, "="}, {1, "a=b"}}},
        {{"--version", "C", "--help"}, Action::Help, "", {}},
        {{"C=/x", "--version"}, Action::Version, "", {}},
        {{"--verbose", "C=/x"}, Action::Error, "unknown option --verbose (try --help)", {}},
        {{"C=/x", "-"}, Action::Error, "malformed argument \"-\"" + malformed, {{2, "/x"}}},
        {{"C=/x", "D="}, Action::Error, "malformed argument \"D=\"" + malformed, {{2, "/x"}}},
        {{"CD=/x"}, Action::Error, "malformed argument \"CD=/x\"" + malformed, {}},
        {{"1=/x"}, Action::Error, "malformed argument \"1=/x\"" + malformed, {}},
        {{"-=/x"}, Action::Error, "malformed argument \"-=/x\"" + malformed, {}},
        {{"C=/x", "E=/y", "c=/z", "Q"}, Action::Error, "drive C: is mapped twice", {{2, "/x"}, {4, "/y"}}},
    };
    for (const Parse& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments) shown += a + " ";
        SCOPED_TRACE(shown);
        const CommandLine command = host::ParseCommandLine(c.arguments);
        EXPECT_EQ(command.action, c.action);
        EXPECT_EQ(command.message, c.message);
        std::vector<std::pair<int, std::string>> drives;
        for (const auto& d : command.drives) {
            drives.emplace_back(d.drive, d.path);
            // The argument must be kept as typed, with the letter's case and any "@N" intact:
            // "z=x@2" has drive 25 and path "x@2", yet its argument still begins with a small z.
            EXPECT_EQ(d.argument, std::string(1, static_cast<char>(d.argument[0])) + "=" + d.path);
        }
        EXPECT_EQ(drives, c.drives);
        EXPECT_EQ(host::MappedDrive(2), nullptr) << "parsing maps nothing";
    }
}

TEST_F(CommandLineTest, EachCallReplacesTheWholeMap) {
    // The slash binds tighter than the plus, so the path is joined first and "C=" is put in front
    // of the result.
    Map({"C=" + scratch_ / "vol.img"});
    EXPECT_EQ(host::ProbeDrive(3), 0);
    Map({"D=" + scratch_ / "dir"});
    // C: is gone although the second call never mentioned it; maps are replaced, not merged.
    EXPECT_EQ(host::ProbeDrive(3), 3);
    EXPECT_EQ(host::ProbeDrive(4), 0);
}

TEST_F(CommandLineTest, FloppyIsOpenedAfreshAtEveryProbe) {
    const std::string floppy = scratch_ / "floppy.img";
    Map({"A=" + floppy});
    EXPECT_EQ(host::ProbeDrive(1), 2);  // no disk
    // 1474560 bytes are 2880 sectors of 512, the size of a 1.44 MB floppy, filled with one byte
    // value so that no boot sector can be recognised.
    WriteFileBytes(floppy, std::string(1474560, '\xF6'));
    EXPECT_EQ(host::ProbeDrive(1), 1);  // a disk, unformatted
    MakeFloppyImage(floppy);
    EXPECT_EQ(host::ProbeDrive(1), 0);
    // 2880 sectors less 1 boot sector, 18 for two FATs and 14 for the root directory leave 2847
    // clusters of one sector.
    EXPECT_EQ(Free('A').total_clusters, 2847u);
    // The file is removed without a new call to Map, so the change to state 2 can come only from
    // the probe looking at the path again.
    std::remove(floppy.c_str());
    EXPECT_EQ(host::ProbeDrive(1), 2);
    // FILE@N behind a floppy: a disk without that partition is a bad disk.
    Map({"A=" + floppy + "@1"});
    EXPECT_EQ(host::ProbeDrive(1), 2);
    MakeFloppyImage(floppy);
    EXPECT_EQ(host::ProbeDrive(1), 1);
    // The same path now holds a disk with a formatted partition 1, so the mapping made while the
    // file was absent becomes usable.
    MakeDiskImage(floppy);
    EXPECT_EQ(host::ProbeDrive(1), 0);
}

TEST_F(CommandLineTest, HelpNamesUsageMapFormsDemoFolderAndExitStatuses) {
    const std::string usage = host::UsageText();
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the text begins with the usage line.
    EXPECT_EQ(usage.rfind("Usage: velmorak [-h | --help] [-V | --version] [LETTER=PATH ...]\n", 0), 0u);
    for (const char* part : {"-h, --help", "-V, --version", "FILE@N", "velmorak/demo", "Exit status", "2 ", "NO_COLOR"})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
    // Within 80 columns, but for the line that names this machine's demo folder.
    size_t start = 0;
    for (size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = usage.substr(start, end - start);
        // The line with the real folder is as long as the user's path makes it and is exempt. A
        // line that spells the folder with a "$" variable has a fixed length and is still
        // measured.
        if (line.find("/velmorak/demo") == std::string::npos || line.find('$') != std::string::npos) {
            EXPECT_LE(line.size(), 80u) << line;
        }
    }
    EXPECT_EQ(host::VersionText().rfind("velmorak ", 0), 0u);
}

// Points XDG_DATA_HOME at the scratch folder for each test, so the demo drives are created there
// and the user's own are left alone.
class DemoDrivesTest : public MappedDrives {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_DATA_HOME");
        // Copied at once, because the setenv below may invalidate the pointer getenv returned.
        if (old) saved_ = old;
        // Kept apart from the saved text so that a variable set to nothing can be told from one
        // not set at all, and each is put back as it was.
        had_ = old != nullptr;
        setenv("XDG_DATA_HOME", scratch_.path().c_str(), 1);
    }
    void TearDown() override {
        if (had_) setenv("XDG_DATA_HOME", saved_.c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        MappedDrives::TearDown();
    }
    std::string saved_;
    bool had_ = false;
};

TEST_F(DemoDrivesTest, MadeOnFirstUseCleanAndNeverOverwritten) {
    // Without arguments the demo drives are mapped, and this first call has to create their files.
    Map({});
    const std::string demo = scratch_ / "velmorak/demo";
    EXPECT_EQ(host::DemoFolder(), demo);
    // A: floppy, C: and E: volumes, D: a folder; B: and the rest do not exist.
    EXPECT_EQ(host::ProbeDrive(1), 0);
    EXPECT_EQ(host::ProbeDrive(2), 3);
    EXPECT_EQ(host::ProbeDrive(3), 0);
    EXPECT_EQ(host::ProbeDrive(4), 0);
    EXPECT_EQ(host::ProbeDrive(5), 0);
    EXPECT_EQ(host::ProbeDrive(6), 3);
    for (const char* image : {"a-floppy.img", "c-volume.img", "e-blank.img"}) {
        std::string report;
        EXPECT_TRUE(FsckClean(demo + "/" + image, &report)) << report;
    }
    EXPECT_EQ(Free('A').total_clusters, 2847u);
    const auto c = Free('C'), e = Free('E');
    EXPECT_EQ(c.sectors_per_cluster, e.sectors_per_cluster);
    EXPECT_EQ(c.total_clusters, e.total_clusters);
    // FAT16 begins at 4085 clusters; a volume with fewer is read as FAT12.
    EXPECT_GE(c.total_clusters, 4085u) << "FAT16";
    EXPECT_LT(c.free_clusters, c.total_clusters) << "C: holds files";
    EXPECT_EQ(e.free_clusters, e.total_clusters) << "E: is blank";
    EXPECT_NE(MdirTree(demo + "/c-volume.img").find("README.TXT"), std::string::npos);

    // What the user did on the demo drives stays.
    ASSERT_EQ(WriteFile("C:\\MINE.TXT", "kept"), 0);
    ASSERT_EQ(WriteFile("D:\\VELMORAK.SYS", "image"), 0);
    // Taken after the write, so the bytes already include MINE.TXT. Equality after the second Map
    // shows that the image was neither rebuilt nor altered by mapping it again.
    const std::string before = ReadFileBytes(demo + "/c-volume.img");
    host::ClearDriveMap();
    Map({});
    EXPECT_EQ(ReadFileBytes(demo + "/c-volume.img"), before);
    // Read straight from the host folder, which shows that a write to D: lands there as an
    // ordinary file under the same upper-case name.
    EXPECT_EQ(ReadFileBytes(demo + "/d-folder/VELMORAK.SYS"), "image");
    std::string mine;
    EXPECT_EQ(ReadFile("C:\\MINE.TXT", mine), 0);
    EXPECT_EQ(mine, "kept");
}

}  // namespace
}  // namespace velmorak::testing
