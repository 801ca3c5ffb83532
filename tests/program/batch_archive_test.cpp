// SPDX-License-Identifier: GPL-3.0-or-later
// Backups in tar archives and tar streams: each kind holds the three files byte for byte
// as a folder does, GNU tar and zstd read what the backup wrote, and a restore from an
// archive file or from a pipe gives the volume back; a failed backup keeps the archive
// that was there.
#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

#include "batch_fixture.h"

namespace velmorak::testing {
namespace {

class BatchArchiveTest : public BatchProgramTest {
protected:
    // Runs the pipeline `command` in bash, standard error into a file; its exit status,
    // that of the last of its commands that failed.
    int Shell(const std::string& command) const {
        return RunCommand("timeout 120 bash -o pipefail -c " + Quote(command) + " 2>" + Quote(Path("shell.err")));
    }
    std::string ShellErrors() const { return ReadFileBytes(Path("shell.err")); }
    std::string Program() const { return Quote(VELMORAK_BINARY); }

    // The three files of a backup into a folder, for comparison: the sums file but for the
    // lines that name each backup (its own id and time).
    void ExpectSameFiles(const std::string& folder, const std::string& reference) const {
        auto withoutBackupLines = [](const std::string& text) {
            std::string kept;
            for (size_t at = 0; at < text.size();) {
                const size_t end = std::min(text.find('\n', at), text.size());
                if (text.compare(at, 7, "BACKUP ") != 0) kept += text.substr(at, end + 1 - at);
                at = end + 1;
            }
            return kept;
        };
        for (const char* name : {"/VELMORAK.SYS", "/VELMORAK.DAT", "/VELMORAK.SUM"}) {
            const bool sums = std::string(name) == "/VELMORAK.SUM";
            const std::string expected = ReadFileBytes(reference + name);
            ASSERT_FALSE(expected.empty()) << name;
            const std::string got = ReadFileBytes(folder + name);
            EXPECT_TRUE(sums ? withoutBackupLines(got) == withoutBackupLines(expected) : got == expected)
                << folder << name;
        }
    }

    void ExpectRestoredLikeTheSource(const std::string& target) const {
        std::string report;
        EXPECT_TRUE(FsckClean(target, &report)) << report;
        EXPECT_EQ(MdirTree(target), MdirTree(source));
    }
};

TEST_F(BatchArchiveTest, EachKindHoldsTheFolderFilesAndRestores) {
    MakeVolumes();
    const std::string folder = Folder("folder");
    ASSERT_EQ(Batch({"backup", source, folder}).status, 0);

    struct Kind {
        const char* name;
        const char* unpack;  // the shell command that unpacks it onto tar -x's standard input
    };
    const std::vector<Kind> kinds = {
        {"bk.tar", "cat"},
        {"bk.tar.gz", "gzip -dc"},
        {"bk.tar.xz", "xz -dc"},
        {"bk.tar.zst", "zstd -dc"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string archive = Path(kind.name);
        const BatchRun backup = Batch({"backup", source, archive});
        ASSERT_EQ(backup.status, 0) << Transcript(backup);
        // Nothing but the archive is left beside it.
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
            EXPECT_NE(entry.path().filename().string().rfind(".velmorak", 0), 0u) << entry.path();
        }
        const std::string unpacked = Folder(std::string("unpacked-") + kind.name);
        ASSERT_EQ(Shell(std::string(kind.unpack) + " <" + Quote(archive) + " | tar -x -C " + Quote(unpacked)), 0)
            << ShellErrors();
        ExpectSameFiles(unpacked, folder);

        const BatchRun verify = Batch({"verify", archive});
        EXPECT_EQ(verify.status, 0) << Transcript(verify);
        const BatchRun same = Batch({"compare", source, archive});
        EXPECT_EQ(same.status, 0) << Transcript(same);

        const std::string target = Path(std::string("target-") + kind.name + ".img");
        MakeFatImage(target, 8192, "-F 16 -s 2");
        const BatchRun restore = Batch({"restore", archive, target});
        ASSERT_EQ(restore.status, 0) << Transcript(restore);
        ExpectRestoredLikeTheSource(target);
    }
}

// velmorak backup SOURCE - | zstd, and back: the lines go to standard error, the stream
// is a tar archive that GNU tar reads, and a restore from the pipe gives the volume back.
TEST_F(BatchArchiveTest, AStreamThroughZstdRestoresFromAPipe) {
    MakeVolumes();
    const std::string folder = Folder("folder");
    ASSERT_EQ(Batch({"backup", source, folder}).status, 0);
    const std::string packed = Path("night.tar.zst");
    ASSERT_EQ(Shell(Program() + " backup " + Quote(source) + " - | zstd -q >" + Quote(packed)), 0) << ShellErrors();
    EXPECT_NE(ShellErrors().find("velmorak: backup: " + source + " -> -: "), std::string::npos) << ShellErrors();

    const std::string unpacked = Folder("unpacked");
    ASSERT_EQ(Shell("zstd -dc " + Quote(packed) + " | tar -x -C " + Quote(unpacked)), 0) << ShellErrors();
    ExpectSameFiles(unpacked, folder);

    const std::string out = Path("restore.out");
    ASSERT_EQ(Shell("zstd -dc " + Quote(packed) + " | " + Program() + " restore - " + Quote(blank) + " >" + Quote(out)),
              0)
        << ShellErrors();
    EXPECT_NE(ReadFileBytes(out).find("velmorak: restore: - -> " + blank + ": "), std::string::npos);
    ExpectRestoredLikeTheSource(blank);

    // What is not a backup archive is refused before anything is written.
    const std::string before = ReadFileBytes(blank);
    EXPECT_EQ(Shell("echo not a tar | " + Program() + " restore - " + Quote(blank)), 2) << ShellErrors();
    EXPECT_EQ(ShellErrors().rfind("velmorak: restore: -: ", 0), 0u) << ShellErrors();
    EXPECT_TRUE(ReadFileBytes(blank) == before);
}

// A backup folder tarred by hand, as the folder whole ("./", "./VELMORAK.SYS", ...) or file
// by file, plain and through zstd, as a file and on a pipe: verified and restored from.
TEST_F(BatchArchiveTest, ArchivesMadeByGnuTarVerifyAndRestore) {
    MakeVolumes();
    const std::string folder = Folder("folder");
    ASSERT_EQ(Batch({"backup", source, folder}).status, 0);
    struct Case {
        const char* name;
        const char* tar;  // what tar packs of the folder, and how
    };
    const Case cases[] = {
        {"whole.tar", "-cf ARCHIVE ."},
        {"whole.tar.zst", "--zstd -cf ARCHIVE ."},
        {"files.tar", "-cf ARCHIVE VELMORAK.SYS VELMORAK.DAT VELMORAK.SUM"},
        {"files.tar.zst", "--zstd -cf ARCHIVE VELMORAK.SUM VELMORAK.DAT VELMORAK.SYS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = Path(c.name);
        std::string command = std::string("tar -C ") + Quote(folder) + " " + c.tar;
        command.replace(command.find("ARCHIVE"), 7, Quote(archive));
        ASSERT_EQ(Shell(command), 0) << ShellErrors();

        const BatchRun verify = Batch({"verify", archive});
        EXPECT_EQ(verify.status, 0) << Transcript(verify);
        const std::string target = Path(std::string("target-") + c.name + ".img");
        MakeFatImage(target, 8192, "-F 16 -s 2");
        const BatchRun restore = Batch({"restore", archive, target});
        ASSERT_EQ(restore.status, 0) << Transcript(restore);
        ExpectRestoredLikeTheSource(target);

        const std::string piped = Path(std::string("piped-") + c.name + ".img");
        MakeFatImage(piped, 8192, "-F 16 -s 2");
        ASSERT_EQ(Shell("cat " + Quote(archive) + " | " + Program() + " restore - " + Quote(piped)), 0)
            << ShellErrors();
        ExpectRestoredLikeTheSource(piped);
    }
}

TEST_F(BatchArchiveTest, AFailedBackupKeepsTheArchiveThatWasThere) {
    MakeVolumes();
    const std::string archive = Path("bk.tar.zst");
    ASSERT_EQ(Batch({"backup", source, archive}).status, 0);
    const std::string before = ReadFileBytes(archive);
    const BatchRun failed = Batch({"backup", source, archive}, "C:r:0");
    EXPECT_EQ(failed.status, 2) << Transcript(failed);
    EXPECT_TRUE(ReadFileBytes(archive) == before);
    // A backup of one half adds to the archive and keeps the other half.
    const BatchRun half = Batch({"backup", "--system", source, archive});
    ASSERT_EQ(half.status, 0) << Transcript(half);
    // The archive keeps the old cluster image: a pair of two backups, which verify tells.
    const BatchRun verified = Batch({"verify", archive});
    EXPECT_EQ(verified.status, 1) << Transcript(verified);
    EXPECT_NE(verified.out.find("VELMORAK.DAT verified"), std::string::npos) << Transcript(verified);
    EXPECT_NE(verified.out.find("of two different backups"), std::string::npos) << Transcript(verified);
    // One half alone is no archive.
    const BatchRun alone = Batch({"backup", "--clusters", source, Path("new.tar")});
    EXPECT_EQ(alone.status, 2) << Transcript(alone);
    EXPECT_FALSE(std::filesystem::exists(Path("new.tar")));
}

}  // namespace
}  // namespace velmorak::testing
