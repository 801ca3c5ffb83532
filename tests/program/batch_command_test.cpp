// SPDX-License-Identifier: GPL-3.0-or-later
// The batch commands on volumes made by mkfs.fat: a backup and a restore onto a blank
// volume, compares that match and that find a changed cluster, verify, refusals and bad
// command lines, each with its exit status; and the images of a batch backup byte for byte
// those of keys 1 and 4.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "batch_fixture.h"

namespace velmorak::testing {
namespace {

using BatchCommandTest = BatchProgramTest;

TEST_F(BatchCommandTest, BackupRestoreCompareAndVerifyGiveTheirStatuses) {
    MakeVolumes();
    const std::string images = Folder("images");

    const BatchRun backup = Batch({"backup", source, images});
    ASSERT_EQ(backup.status, 0) << Transcript(backup);
    // The operations' result lines, without their leading blank, each followed by the
    // line that names the paths; no prompt, no key text, no counter line.
    const std::string paths = "velmorak: backup: " + source + " -> " + images + ": ";
    EXPECT_EQ(backup.out.rfind("All sectors backed up.\n" + paths + "system area, ", 0), 0u) << backup.out;
    EXPECT_NE(backup.out.find("\nAll clusters backed up.\n" + paths), std::string::npos) << backup.out;
    for (const char* absent : {"Type any key", "drive letter", "Sectors to backup",
                               "Sectors backed up:", "Transfer rate", "Elapsed time", "Backup clusters from"}) {
        EXPECT_EQ(backup.out.find(absent), std::string::npos) << absent << "\n" << backup.out;
    }
    EXPECT_EQ(backup.err, "");

    const BatchRun verify = Batch({"verify", images});
    EXPECT_EQ(verify.status, 0) << Transcript(verify);
    EXPECT_NE(verify.out.find("VELMORAK.SYS verified\nVELMORAK.DAT verified\n"), std::string::npos) << verify.out;

    const BatchRun restore = Batch({"restore", images, blank});
    ASSERT_EQ(restore.status, 0) << Transcript(restore);
    std::string report;
    EXPECT_TRUE(FsckClean(blank, &report)) << report;
    EXPECT_EQ(MdirTree(blank), MdirTree(source));
    EXPECT_TRUE(SameTrees(CopyOut(source, "out-source"), CopyOut(blank, "out-target")));
    // A restore keeps the images.
    EXPECT_TRUE(std::filesystem::exists(images + "/VELMORAK.SYS"));
    EXPECT_TRUE(std::filesystem::exists(images + "/VELMORAK.DAT"));
    EXPECT_EQ(restore.out.find("Delete"), std::string::npos) << restore.out;

    const BatchRun same = Batch({"compare", blank, images});
    EXPECT_EQ(same.status, 0) << Transcript(same);
    EXPECT_NE(same.out.find("All backed up cluster images matched the TARGET drive."), std::string::npos);

    // One byte of a file's data changes on the restored volume: its cluster is named.
    std::string volume = ReadFileBytes(blank);
    const std::string file = MtypeBytes(blank, "TOP/F4.BIN");
    ASSERT_GE(file.size(), 64u);
    const size_t at = volume.find(file.substr(0, 64));
    ASSERT_NE(at, std::string::npos);
    volume[at + 10] = static_cast<char>(volume[at + 10] ^ 0x5A);
    WriteFileBytes(blank, volume);
    const auto cluster = static_cast<long>((at / 512 - static_cast<size_t>(FirstDataSector(volume))) /
                                           static_cast<size_t>(SectorsPerCluster(volume))) +
                         2;
    const BatchRun changed = Batch({"compare", "--clusters", blank, images});
    EXPECT_EQ(changed.status, 1) << Transcript(changed);
    const std::string label = "does not match absolute cluster:";
    const size_t named = changed.out.find(label);
    ASSERT_NE(named, std::string::npos) << changed.out;
    EXPECT_EQ(std::stol(changed.out.substr(named + label.size())), cluster) << changed.out;
    EXPECT_EQ(changed.out.find(label, named + 1), std::string::npos) << changed.out;
    EXPECT_NE(changed.out.find("1 mis-compares occured."), std::string::npos) << changed.out;

    // A flipped byte in the cluster image, its size unchanged, is damage to verify; so is
    // a cluster image one slot short, and an image without its lines.
    const std::string image = ReadFileBytes(images + "/VELMORAK.DAT");
    std::string flipped = image;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
    WriteFileBytes(images + "/VELMORAK.DAT", flipped);
    const BatchRun rotten = Batch({"verify", images});
    EXPECT_EQ(rotten.status, 1) << Transcript(rotten);
    EXPECT_NE(rotten.out.find("VELMORAK.DAT is damaged in bytes"), std::string::npos) << rotten.out;
    WriteFileBytes(images + "/VELMORAK.DAT", image.substr(0, image.size() - 1024));
    const BatchRun damaged = Batch({"verify", images});
    EXPECT_EQ(damaged.status, 1) << Transcript(damaged);
    WriteFileBytes(images + "/VELMORAK.DAT", image);
    std::filesystem::remove(images + "/VELMORAK.SUM");
    const BatchRun unsummed = Batch({"verify", images});
    EXPECT_EQ(unsummed.status, 1) << Transcript(unsummed);
    EXPECT_NE(unsummed.out.find("has no checksums"), std::string::npos) << unsummed.out;
}

TEST_F(BatchCommandTest, BatchBackupWritesTheImagesOfKeysOneAndFour) {
    MakeVolumes();
    const std::string keyed = Folder("keyed");
    const std::string batched = Folder("batched");
    Run({"C=" + source, "D=" + keyed}, "1CD 4CDk");
    const BatchRun backup = Batch({"backup", source, batched});
    ASSERT_EQ(backup.status, 0) << Transcript(backup);
    for (const char* name : {"/VELMORAK.SYS", "/VELMORAK.DAT"}) {
        const std::string expected = ReadFileBytes(keyed + name);
        ASSERT_FALSE(expected.empty()) << name;
        EXPECT_TRUE(ReadFileBytes(batched + name) == expected) << name;
    }
    // The same lines but for the backup lines, which name each backup's own id and time; both
    // images of each carry one identity (the menu's two keys of one run are one backup).
    const auto split = [](const std::string& text, std::vector<std::string>& identities) {
        std::string rest;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("BACKUP ", 0) == 0) identities.push_back(line.substr(20));
            else rest += line + "\n";
        }
        return rest;
    };
    std::vector<std::string> keyedIds, batchedIds;
    EXPECT_EQ(split(ReadFileBytes(batched + "/VELMORAK.SUM"), batchedIds),
              split(ReadFileBytes(keyed + "/VELMORAK.SUM"), keyedIds));
    for (const std::vector<std::string>* ids : {&keyedIds, &batchedIds}) {
        ASSERT_EQ(ids->size(), 2u);
        EXPECT_EQ((*ids)[0], (*ids)[1]);
    }
    EXPECT_NE(keyedIds[0], batchedIds[0]);
}

// Refusals and errors: status 2, the reason on standard error, nothing written.
TEST_F(BatchCommandTest, RefusalsEndWithStatusTwoAndWriteNothing) {
    MakeVolumes();
    const std::string images = Folder("images");
    ASSERT_EQ(Batch({"backup", source, images}).status, 0);
    const std::string empty = Folder("empty");
    const std::string wider = Path("wider.img");
    MakeFatImage(wider, 8192, "-F 16 -s 1");

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string reason;  // on standard error
        std::string untouched;
    };
    const std::vector<Case> cases = {
        {"restore onto another cluster size", {"restore", images, wider}, "Restore is not possible", wider},
        {"cluster restore onto another cluster size",
         {"restore", "--clusters", images, wider},
         "Restore is not possible",
         wider},
        {"compare with a folder without images", {"compare", source, empty}, "Could not open backup file", source},
        {"verify of a folder without images",
         {"verify", empty},
         "VELMORAK.SYS cannot be opened; VELMORAK.DAT cannot be opened",
         source},
        {"backup into a folder whose parent does not exist",
         {"backup", source, Path("none/deeper")},
         "velmorak: backup: " + Path("none/deeper") + ": cannot make the backup folder: No such file or directory\n",
         source},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = ReadFileBytes(c.untouched);
        const BatchRun run = Batch(c.arguments);
        EXPECT_EQ(run.status, 2) << Transcript(run);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << Transcript(run);
        // The error once, on standard error only.
        EXPECT_EQ(run.err.find(c.reason, run.err.find(c.reason) + 1), std::string::npos) << Transcript(run);
        EXPECT_EQ(run.out.find(c.reason), std::string::npos) << Transcript(run);
        EXPECT_TRUE(ReadFileBytes(c.untouched) == before);
    }
    EXPECT_TRUE(std::filesystem::is_empty(empty));
}

TEST_F(BatchCommandTest, BadCommandLinesEndWithStatusTwoBeforeAnything) {
    MakeVolumes();
    const std::string images = Folder("images");
    const std::vector<std::vector<std::string>> lines = {
        {"backup", source},
        {"backup", source, images, blank},
        {"backup", "--system", "--clusters", source, images},
        {"restore", "--all", images, blank},
        {"verify"},
        {"verify", "--system", images},
        {"compare", "", images},
    };
    for (const auto& line : lines) {
        const BatchRun run = Batch(line);
        EXPECT_EQ(run.status, 2) << Transcript(run);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("velmorak: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("(try --help)"), std::string::npos) << run.err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(images));
}

// What -q, -v and --json leave on standard output, and that the error stays on standard
// error whichever of them is given.
TEST_F(BatchCommandTest, QuietVerboseAndJsonChooseTheLines) {
    MakeVolumes();
    const std::string images = Folder("images");
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> present, absent;  // on standard output
    };
    const std::vector<Case> cases = {
        {{"-q"}, {}, {"All sectors backed up.", "velmorak: backup:"}},
        {{}, {"All sectors backed up.", "velmorak: backup: " + source}, {"Backup system area from", "drive letter"}},
        {{"-v"},
         {"Backup system area from SOURCE drive", "All clusters backed up.", "Sectors to backup: "},
         {"drive letter"}},
        {{"--json"},
         {"{\"operation\":\"backup\",\"part\":\"system_area\",\"outcome\":\"succeeded\""},
         {"All sectors backed up.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::vector<std::string> line = {"backup", source, images};
        line.insert(line.end(), c.options.begin(), c.options.end());
        const BatchRun run = Batch(line);
        EXPECT_EQ(run.status, 0) << Transcript(run);
        if (c.present.empty()) {
            EXPECT_EQ(run.out, "");
        }
        for (const std::string& text : c.present) EXPECT_NE(run.out.find(text), std::string::npos) << run.out;
        for (const std::string& text : c.absent) EXPECT_EQ(run.out.find(text), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
        // The error of a compare without images, on standard error alone.
        std::vector<std::string> failing = {"compare", source, Folder("none" + std::to_string(&c - cases.data()))};
        failing.insert(failing.end(), c.options.begin(), c.options.end());
        const BatchRun failed = Batch(failing);
        EXPECT_EQ(failed.status, 2) << Transcript(failed);
        EXPECT_NE(failed.err.find("Could not open backup file"), std::string::npos) << Transcript(failed);
        EXPECT_EQ(failed.out.find("Could not open backup file\n"), std::string::npos) << Transcript(failed);
    }
    // One JSON object per operation, each on its line, that a JSON reader takes.
    const BatchRun json = Batch({"compare", "--json", source, images});
    ASSERT_EQ(json.status, 0) << Transcript(json);
    WriteFileBytes(Path("json.out"), json.out);
    EXPECT_EQ(CommandOutput("python3 -c 'import json,sys; print(\" \".join(json.loads(l)[\"part\"] + \":\" + "
                            "json.loads(l)[\"outcome\"] for l in sys.stdin))' <" +
                            Quote(Path("json.out"))),
              "system_area:succeeded clusters:succeeded\n");
}

// -n: the checks of the real run and nothing written; exit 0 when the real run would go
// ahead, 2 when it would not.
TEST_F(BatchCommandTest, DryRunsCheckAndWriteNothing) {
    MakeVolumes();
    const std::string images = Folder("images");
    ASSERT_EQ(Batch({"backup", source, images}).status, 0);
    const std::string empty = Folder("empty");
    struct Case {
        std::vector<std::string> line;
        int status;
        std::string untouched;
    };
    const std::vector<Case> cases = {
        {{"backup", "-n", source, Path("later")}, 0, ""},
        {{"backup", "--dry-run", source, Path("later.tar.zst")}, 0, ""},
        {{"backup", "-n", source, Path("no/such/folder")}, 2, ""},
        {{"restore", "-n", images, blank}, 0, blank},
        {{"restore", "-n", empty, blank}, 2, blank},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.line));
        const std::string before = c.untouched.empty() ? "" : ReadFileBytes(c.untouched);
        const BatchRun run = Batch(c.line);
        EXPECT_EQ(run.status, c.status) << Transcript(run);
        if (c.status == 0) {
            EXPECT_NE(run.out.find("dry run"), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.err.rfind("velmorak: ", 0), 0u) << Transcript(run);
        }
        if (!c.untouched.empty()) {
            EXPECT_TRUE(ReadFileBytes(c.untouched) == before);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(Path("later")));
    EXPECT_FALSE(std::filesystem::exists(Path("later.tar.zst")));
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path() / "empty"));
}

// A backup folder that is not there yet is made; -- lets a PATH begin with a dash; help
// and version that cannot be written are an error.
TEST_F(BatchCommandTest, UsualCommandLineWays) {
    MakeVolumes();
    const BatchRun made = Batch({"backup", source, Path("new-folder")});
    ASSERT_EQ(made.status, 0) << Transcript(made);
    EXPECT_TRUE(std::filesystem::exists(Path("new-folder") + "/VELMORAK.DAT"));

    const std::string dashed = Path("-odd");
    std::filesystem::create_directory(dashed);
    const BatchRun odd = Batch({"backup", "-q", "--", source, dashed});
    EXPECT_EQ(odd.status, 0) << Transcript(odd);
    EXPECT_TRUE(std::filesystem::exists(dashed + "/VELMORAK.DAT"));

    for (const char* option : {"-h", "--help", "-V", "--version"}) {
        SCOPED_TRACE(option);
        const BatchRun shown = Batch({"verify", option});
        EXPECT_EQ(shown.status, 0) << Transcript(shown);
        EXPECT_NE(shown.out.find("velmorak"), std::string::npos);
        const BatchRun full = Batch({"verify", option}, "", "/dev/full");
        EXPECT_EQ(full.status, 2) << Transcript(full);
        EXPECT_EQ(full.err, "velmorak: verify: standard output: cannot write: No space left on device\n");
    }
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const BatchRun full = Batch({option}, "", "/dev/full");
        EXPECT_EQ(full.status, 2) << Transcript(full);
    }
}

}  // namespace
}  // namespace velmorak::testing
