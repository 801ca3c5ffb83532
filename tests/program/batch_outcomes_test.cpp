// SPDX-License-Identifier: GPL-3.0-or-later
// The exit status and the lines of a batch command come from how each operation ended,
// not from its last screen line: a note after the success line, a read that fails, lines
// longer than a screen row, and standard output that cannot be written.
#include <filesystem>
#include <string>
#include <vector>

#include "batch_fixture.h"

namespace velmorak::testing {
namespace {

using BatchOutcomeTest = BatchProgramTest;

// Images made by a release without VELMORAK.SUM (or whose sums file was lost) compare and
// restore as before, each success line followed by its note.
TEST_F(BatchOutcomeTest, ImagesWithoutChecksumsCompareAndRestoreWholly) {
    MakeVolumes();
    const std::string images = Folder("images");
    ASSERT_EQ(Batch({"backup", source, images}).status, 0);
    std::filesystem::remove(images + "/VELMORAK.SUM");

    const BatchRun compare = Batch({"compare", source, images});
    EXPECT_EQ(compare.status, 0) << Transcript(compare);
    EXPECT_NE(compare.out.find("All backed up sector images matched the TARGET drive.\n"
                               "VELMORAK.SYS has no checksums: not verified\n"),
              std::string::npos)
        << compare.out;
    EXPECT_NE(compare.out.find("All backed up cluster images matched the TARGET drive.\n"
                               "VELMORAK.DAT has no checksums: not verified\n"),
              std::string::npos)
        << compare.out;
    EXPECT_EQ(compare.err, "");

    const BatchRun restore = Batch({"restore", images, blank});
    EXPECT_EQ(restore.status, 0) << Transcript(restore);
    EXPECT_NE(restore.out.find("All backed up system area sectors restored to the TARGET drive.\n"
                               "VELMORAK.SYS has no checksums: not verified\n"),
              std::string::npos)
        << restore.out;
    EXPECT_NE(restore.out.find("All backed up cluster images restored to the TARGET drive.\n"), std::string::npos)
        << "the clusters follow the system area" << restore.out;
    std::string report;
    EXPECT_TRUE(FsckClean(blank, &report)) << report;
    EXPECT_EQ(MdirTree(blank), MdirTree(source));
    EXPECT_TRUE(SameTrees(CopyOut(source, "out-source"), CopyOut(blank, "out-target")));
}

// A system-area compare that cannot read what it compares is an error, not a difference.
TEST_F(BatchOutcomeTest, SystemAreaCompareThatCannotReadEndsWithStatusTwo) {
    MakeVolumes();
    const std::string images = Folder("images");
    ASSERT_EQ(Batch({"backup", "--system", source, images}).status, 0);
    struct Case {
        const char* what;
        std::string faults;
        std::string reason;
    };
    const Case cases[] = {
        {"the target's FAT", "E:r:1-200",
         "velmorak: compare: " + source + ": Error reading target system area (sectors 2-33): Input/output error\n"},
        {"the target's boot sector", "E:r:0",
         "velmorak: compare: " + source + ": Get boot error (sector 0): Input/output error\n"},
        {"the image past its boot sector", "D:dr:20",
         "velmorak: compare: " + images + ": Error reading backup system area: File read error: Input/output error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BatchRun run = Batch({"compare", "--system", source, images}, c.faults);
        EXPECT_EQ(run.status, 2) << Transcript(run);
        EXPECT_EQ(run.err, c.reason) << Transcript(run);
        EXPECT_EQ(run.out.find(c.reason.substr(c.reason.rfind(": ") + 2)), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("matched the TARGET drive"), std::string::npos) << run.out;
    }
}

// A line longer than a screen row is written as one line on standard error, from its
// first character, with the path of the backup it concerns.
TEST_F(BatchOutcomeTest, LongLinesAreWrittenWholeAndTheReasonKeepsItsStart) {
    MakeVolumes();
    const std::string images = Folder("images");
    ASSERT_EQ(Batch({"backup", "--system", source, images}).status, 0);
    WriteFileBytes(images + "/VELMORAK.SUM", "not sums\n");
    const std::string line =
        "VELMORAK.SYS could not be verified: VELMORAK.SUM line 1: not a sums file (it does not start with "
        "VELMORAK-SUM 1)";
    ASSERT_GT(line.size(), 80u);

    struct Case {
        const char* verb;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"restore", 2, "velmorak: restore: " + images + ": " + line + "\n"},
        // Checksums that cannot be checked are an error of the compare, as of the cluster
        // compare and verify.
        {"compare", 2, "velmorak: compare: " + images + ": " + line + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        const std::string before = ReadFileBytes(blank);
        const std::vector<std::string> paths = std::string(c.verb) == "restore"
                                                   ? std::vector<std::string>{images, blank}
                                                   : std::vector{blank, images};
        const BatchRun run = Batch({c.verb, "--system", paths[0], paths[1]});
        EXPECT_EQ(run.status, c.status) << Transcript(run);
        EXPECT_EQ(run.out.find(line), std::string::npos) << run.out;
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(ReadFileBytes(blank) == before) << "a refused image writes nothing";
    }
}

// An image whose checksum lines cannot be stored is whole but would restore unverified:
// each backup tells it and ends with status 2, whichever half it is.
TEST_F(BatchOutcomeTest, BackupWhoseChecksumsCannotBeStoredEndsWithStatusTwo) {
    MakeVolumes();
    for (const char* half : {"--system", "--clusters"}) {
        SCOPED_TRACE(half);
        const std::string images = Folder(std::string("images") + half);
        // A folder where the sums file belongs: it can be neither read nor replaced.
        std::filesystem::create_directory(images + "/VELMORAK.SUM");
        const BatchRun run = Batch({"backup", half, source, images});
        EXPECT_EQ(run.status, 2) << Transcript(run);
        EXPECT_NE(run.err.find("Error writing VELMORAK.SUM"), std::string::npos) << Transcript(run);
    }
}

TEST_F(BatchOutcomeTest, StandardOutputThatCannotBeWrittenIsAnError) {
    MakeVolumes();
    const std::string images = Folder("images");
    const std::vector<std::vector<std::string>> commands = {
        {"backup", source, images},
        {"compare", source, images},
        {"verify", images},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.front());
        const BatchRun run = Batch(command, "", "/dev/full");
        EXPECT_EQ(run.status, 2) << Transcript(run);
        EXPECT_EQ(run.err,
                  "velmorak: " + command.front() + ": standard output: cannot write: No space left on device\n")
            << run.err;
    }
}

}  // namespace
}  // namespace velmorak::testing
