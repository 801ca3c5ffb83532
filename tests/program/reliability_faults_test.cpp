// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program against a hostile world, in scripted mode on real volume images: a
// backup drive that fills up, a write-protected drive, a floppy that goes away between
// prompts, bytes from outside that must not become terminal control, and a stop signal in
// the middle of a transfer.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "clusterimage_fixture.h"
#include "console/console.h"
#include "reliability_session.h"

namespace velmorak::testing {
namespace {

using ReliabilityProgram = ClusterImageProgramTest;

// chattr +i as well as chmod: root writes through a missing write permission.
class WriteProtectedFile {
public:
    explicit WriteProtectedFile(std::string path) : path_(std::move(path)) {
        RunCommand("chmod a-w " + Quote(path_));
        immutable_ = RunCommand("chattr +i " + Quote(path_) + " 2>/dev/null") == 0;
    }
    ~WriteProtectedFile() {
        if (immutable_) RunCommand("chattr -i " + Quote(path_));
        RunCommand("chmod u+w " + Quote(path_));
    }
    WriteProtectedFile(const WriteProtectedFile&) = delete;
    WriteProtectedFile& operator=(const WriteProtectedFile&) = delete;
    bool Protected() const { return immutable_ || access(path_.c_str(), W_OK) != 0; }

private:
    std::string path_;
    bool immutable_ = false;
};

TEST_F(ReliabilityProgram, BackupDriveTooSmallIsRefusedBeforeAnythingIsWritten) {
    // The system area of a 64 MB FAT16 volume is some 145 KB; the cluster image of a volume
    // of 4096-byte sectors is counted in bytes, not in sectors of the backup's 512.
    const std::string systemSource = Path("sys-source.img");
    MakeFatImage(systemSource, 65536, "-F 16 -s 4");
    const std::string clusterSource = Path("dat-source.img");
    MakeFatImage(clusterSource, 8192, "-S 4096 -s 1 -F 12");
    WriteFileBytes(Path("big.bin"), PatternBytes(700 * 1024, 3));
    McopyInto(clusterSource, Path("big.bin"), "BIG.BIN");
    const struct {
        char key;
        std::string source;
        const char* image;
        const char* success;
    } cases[] = {
        {'1', systemSource, "VELMORAK.SYS", " All sectors backed up."},
        {'4', clusterSource, "VELMORAK.DAT", " All clusters backed up."},
    };
    // A floppy with some 125 KB left: less than either image.
    const std::string fill = PatternBytes(1330000, 1);
    WriteFileBytes(Path("fill.bin"), fill);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string backup = Path("backup.img");
        MakeFloppyImage(backup);
        McopyInto(backup, Path("fill.bin"), "FILL.BIN");
        const std::string sourceBefore = ReadFileBytes(c.source);

        const std::string backupBefore = ReadFileBytes(backup);

        const ProgramRun run = Run({"C=" + c.source, "E=" + backup}, std::string(1, c.key) + "CEk");

        EXPECT_NE(run.FindFrame(" Insufficient backup space"), nullptr) << run.Transcript();
        EXPECT_EQ(run.FindFrame(c.success), nullptr) << run.Transcript();
        EXPECT_TRUE(ReadFileBytes(backup) == backupBefore) << "nothing written";
        EXPECT_TRUE(ReadFileBytes(c.source) == sourceBefore);
    }
}

TEST_F(ReliabilityProgram, WriteProtectedVolumeIsNeverWritten) {
    const std::string source = Path("source.img");
    MakeFatImage(source, 16384, "-F 16 -s 4");
    FillFragmented(source, 30, 20);
    const std::string images = Folder("images");
    Run({"C=" + source, "D=" + images}, "1CD 4CDk");
    const std::string target = Path("target.img");
    MakeFatImage(target, 16384, "-F 16 -s 4");
    WriteFileBytes(Path("x.bin"), PatternBytes(5000, 8));
    McopyInto(target, Path("x.bin"), "X.BIN");
    const std::string before = ReadFileBytes(target);
    WriteProtectedFile guard(target);
    if (!guard.Protected()) GTEST_SKIP() << "nothing here can stop a write to " << target;

    const struct {
        const char* keys;
        std::vector<const char*> lines;
        const char* never;
    } cases[] = {
        // The restores as TARGET.
        {"3DEkk", {" Error writing target system area"}, "Delete D:"},
        {"6DEkk", {"Cluster save error: ", " Error writing target data area"}, "Delete D:"},
        // The backups as BACKUP: the image cannot even be made.
        {"1CEk", {" Could not create backup file"}, "All sectors backed up"},
        {"4CEk", {" Could not create backup file"}, "All clusters backed up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        const ProgramRun run = Run({"C=" + source, "D=" + images, "E=" + target}, c.keys);
        for (const char* line : c.lines) EXPECT_NE(run.FindFrame(line), nullptr) << line << "\n" << run.Transcript();
        EXPECT_EQ(run.FindFrame(c.never), nullptr) << run.Transcript();
        EXPECT_TRUE(ReadFileBytes(target) == before);
    }
    EXPECT_TRUE(std::filesystem::exists(images + "/VELMORAK.SYS"));
    EXPECT_TRUE(std::filesystem::exists(images + "/VELMORAK.DAT"));
}

TEST_F(ReliabilityProgram, FloppyThatGoesAwayBetweenPromptsIsAskedForUntilItIsBack) {
    const std::string source = Path("source.img");
    MakeFloppyImage(source);
    WriteFileBytes(Path("a.bin"), PatternBytes(30000, 4));
    McopyInto(source, Path("a.bin"), "A.BIN");
    const std::string floppy = Path("floppy.img");
    const std::string away = Path("away.img");
    MakeFloppyImage(floppy);

    ProgramSession session({"A=" + floppy, "C=" + source});
    session.Send(" 1CA");
    ASSERT_NE(session.AwaitPrompt("    and type any key when ready ..."), nullptr) << session.Transcript();
    // Taken out while the prompt waits, and a disk that is no FAT volume put in its place.
    std::filesystem::rename(floppy, away);
    session.Send(" ");
    ASSERT_NE(session.AwaitPrompt("A: Not Ready (open door or no disk)"), nullptr) << session.Transcript();
    WriteFileBytes(floppy, std::string(1474560, '\xF6'));
    session.Send(" ");
    ASSERT_NE(session.AwaitPrompt("A: Not Ready (unformatted or bad disk)"), nullptr) << session.Transcript();
    std::filesystem::remove(floppy);
    std::filesystem::rename(away, floppy);
    session.Send(" ");
    const Frame* closing = session.AwaitFrame("Type any key to exit");
    ASSERT_NE(closing, nullptr) << session.Transcript();
    EXPECT_TRUE(closing->Contains(" All sectors backed up.")) << closing->Text();
    session.Send(" 9");
    const int status = session.AwaitEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    EXPECT_TRUE(MtypeBytes(floppy, "VELMORAK.SYS") == ReadFileBytes(source).substr(0, 33 * 512));
    std::string report;
    EXPECT_TRUE(FsckClean(floppy, &report)) << report;
}

// A frame row is text for a terminal: valid UTF-8 and no control character of either
// C0 (besides the line ends and form feeds between rows, which are not in them), DEL or C1.
std::string TerminalSafetyProblem(const std::string& row) {
    for (size_t i = 0; i < row.size();) {
        const auto byte = static_cast<uint8_t>(row[i]);
        if (byte < 0x20 || byte == 0x7F) return "control byte " + std::to_string(byte);
        int length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > row.size()) return "not UTF-8";
        char32_t code = length == 1 ? byte : byte & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(row[i + k]);
            if ((next & 0xC0) != 0x80) return "not UTF-8";
            code = (code << 6) | (next & 0x3F);
        }
        if (code >= 0x80 && code <= 0x9F) return "C1 control";
        i += static_cast<size_t>(length);
    }
    return {};
}

TEST_F(ReliabilityProgram, BytesFromOutsideShowAsGlyphsNeverAsControl) {
    // A volume whose label and file names hold control bytes, in its boot sector and root.
    const std::string volume = Path("hostile.img");
    MakeFloppyImage(volume);
    WriteFileBytes(Path("n.bin"), PatternBytes(3000, 5));
    McopyInto(volume, Path("n.bin"), "NAME.BIN");
    std::string bytes = ReadFileBytes(volume);
    bytes.replace(43, 11,
                  "\x1b[2J\x07\x9b"
                  "31m\r\n");
    const size_t root = 19 * 512;
    bytes.replace(root + 32, 11, "\x1b]0;X\x07\x08\x7f\x9b\x0c\x01", 11);  // a second entry
    bytes[root + 32 + 11] = 0x20;
    WriteFileBytes(volume, bytes);
    const std::string images = Folder("images");

    // At the drive prompts: every byte that is no letter, then an extended key, each
    // answered "N" so that the prompt comes again; then the six operations run over it.
    std::string keys = "1";
    for (int b = 1; b < 256; ++b) {
        if (b == console::kControlC || b == console::kEscape || std::isalpha(b)) continue;
        keys += static_cast<char>(b);
        keys += 'N';
    }
    keys += std::string("\0\x48N", 3);
    keys += "Y";
    keys += "1CD k2DCk3DCN4CDk5DCk6DCN";
    const ProgramRun run = Run({"C=" + volume, "D=" + images}, keys);

    ASSERT_FALSE(run.frames.empty());
    for (size_t f = 0; f < run.frames.size(); ++f) {
        for (int row = 1; row <= 25; ++row) {
            const std::string problem = TerminalSafetyProblem(run.frames[f].Row(row));
            EXPECT_TRUE(problem.empty()) << problem << " in frame " << f + 1 << " row " << row;
            if (!problem.empty()) return;
        }
    }
    // Echoed as their glyphs: 1 the smiling face, 13 the note, 127 the house.
    EXPECT_NE(run.FindFrame(" Source drive letter ? \u263A"), nullptr) << run.Transcript();
    EXPECT_NE(run.FindFrame(" Source drive letter ? \u266A"), nullptr) << run.Transcript();
    EXPECT_NE(run.FindFrame(" Source drive letter ? \u2302"), nullptr) << run.Transcript();
    EXPECT_NE(run.FindFrame(" All backed up cluster images matched the TARGET drive."), nullptr);
}

class StopSignal : public ReliabilityProgram, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignal, DuringATransferEndsTheProgramAndLeavesNoPartOfTheImage) {
    // One floppy drive as SOURCE and BACKUP: the program waits at a disk prompt between the
    // blocks, with the image open and part of it written.
    const std::string volume = Path("a.img");
    MakeFatImage(volume, 65536, "-F 16 -s 4");
    WriteFileBytes(Path("big.bin"), PatternBytes(24 * 1024 * 1024, 9));
    McopyInto(volume, Path("big.bin"), "BIG.BIN");

    const std::string prompt = "    and type any key when ready ...";
    ProgramSession session({"A=" + volume});
    session.Send(" 4A A");
    // Every disk prompt answered until the transfer has begun, then those of the first
    // block: the next prompt comes with that block written and the image open.
    const Frame* frame = nullptr;
    while ((frame = session.AwaitPrompt(prompt)) != nullptr && !frame->Contains("Sectors to backup")) session.Send(" ");
    ASSERT_NE(frame, nullptr) << session.Transcript();
    session.Send(" ");
    ASSERT_NE(session.AwaitPrompt(prompt), nullptr) << session.Transcript();
    session.Send(" ");
    const Frame* between = session.AwaitPrompt(prompt);
    ASSERT_NE(between, nullptr) << session.Transcript();
    ASSERT_FALSE(between->Contains("All clusters backed up")) << session.Transcript();
    session.Signal(GetParam());
    const int status = session.AwaitEnd();
    ASSERT_NE(status, -1) << "the program ends";
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) << status;

    std::string report;
    EXPECT_TRUE(FsckClean(volume, &report)) << report;
    // The image was never whole: it is not the drive's, and its staged part went.
    const std::string tree = MdirTree(volume);
    EXPECT_EQ(tree.find("VELMORAK."), std::string::npos) << tree;
    EXPECT_TRUE(MtypeBytes(volume, "BIG.BIN") == ReadFileBytes(Path("big.bin")));
}

INSTANTIATE_TEST_SUITE_P(TermAndHangUp, StopSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SIGTERM ? std::string("SIGTERM") : std::string("SIGHUP");
                         });

}  // namespace
}  // namespace velmorak::testing
