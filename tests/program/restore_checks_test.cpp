// SPDX-License-Identifier: GPL-3.0-or-later
// What a restore checks before its first write, and what it leaves for the next run: a
// batch restore of a faulty pair, and its dry run, write nothing (a damaged, cut-short or
// missing image, a cluster image beside the system image of another backup, two backup
// ids), key 6 refuses
// clusters of another size in bytes, an image on its own TARGET under another name (a
// loop device) is refused, and a restore cut off (a failed write, a kill at a random
// moment) is told by every later run that uses its TARGET until a restore ends.
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "batch_fixture.h"
#include "support/outside_holders.h"

namespace velmorak::testing {
namespace {

constexpr std::string_view kUnfinished = "holds an unfinished restore";

// Gives VELMORAK.SUM backup lines for both images, with these two ids.
void GiveIds(const std::string& images, const std::string& system_id, const std::string& cluster_id) {
    const std::string sums = ReadFileBytes(images + "/VELMORAK.SUM");
    ASSERT_EQ(sums.rfind("VELMORAK-SUM ", 0), 0u) << sums;
    // The image lines the backup wrote, without its format line and its own backup lines.
    std::string lines;
    for (size_t at = sums.find('\n') + 1; at < sums.size();) {
        const size_t end = sums.find('\n', at);
        const std::string line = sums.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        if (line.rfind("BACKUP ", 0) != 0) lines += line;
        at = end == std::string::npos ? sums.size() : end + 1;
    }
    const std::string tail = " 2026-12-25T16:50:07Z 1234ABCD 8192 NO%20NAME%20%20%20%20\n";
    WriteFileBytes(images + "/VELMORAK.SUM", "VELMORAK-SUM 2\nBACKUP VELMORAK.SYS " + system_id + tail +
                                                 "BACKUP VELMORAK.DAT " + cluster_id + tail + lines);
}

void FlipByte(const std::string& path, size_t at) {
    std::string bytes = ReadFileBytes(path);
    ASSERT_LT(at, bytes.size());
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    WriteFileBytes(path, bytes);
}

class RestoreChecksTest : public BatchProgramTest {
protected:
    // A backup of the source into `images`.
    void BackUp(const std::string& images) const {
        const BatchRun backup = Batch({"backup", source, images});
        ASSERT_EQ(backup.status, 0) << Transcript(backup);
    }
    std::string StateFolder() const { return Path("state") + "/velmorak"; }
};

const std::string kIdOne = "00112233445566778899aabbccddeeff";
const std::string kIdTwo = "ffeeddccbbaa99887766554433221100";

// How a pair is spoilt before it is restored.
struct FaultyPair {
    std::string name;
    std::function<void(const std::string& scratch, const std::string& images)> spoil;
    int verify_status;  // what verify says of it
};

class FaultyPairs : public RestoreChecksTest, public ::testing::WithParamInterface<FaultyPair> {};

TEST_P(FaultyPairs, BatchRestoreWritesNothingAndVerifyFindsTheFault) {
    MakeVolumes();
    const std::string images = Folder("images");
    BackUp(images);
    GetParam().spoil(scratch.path().string(), images);
    // The blank target holds a file of its own, which must survive the refusal.
    McopyInto(blank, "/etc/hostname", "OWN.TXT");
    const std::string before = ReadFileBytes(blank);

    // The dry run refuses as the real run does, with its words.
    const BatchRun would = Batch({"restore", "-n", images, blank});
    EXPECT_EQ(would.status, 2) << Transcript(would);
    EXPECT_TRUE(ReadFileBytes(blank) == before) << "the dry run wrote\n" << Transcript(would);
    const BatchRun restore = Batch({"restore", images, blank});
    EXPECT_EQ(restore.status, 2) << Transcript(restore);
    EXPECT_EQ(would.err, restore.err) << Transcript(would) << Transcript(restore);
    EXPECT_TRUE(ReadFileBytes(blank) == before) << "the target was written\n" << Transcript(restore);
    EXPECT_FALSE(std::filesystem::exists(StateFolder()) && !std::filesystem::is_empty(StateFolder()));

    const BatchRun verify = Batch({"verify", images});
    EXPECT_EQ(verify.status, GetParam().verify_status) << Transcript(verify);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, FaultyPairs,
    ::testing::Values(
        FaultyPair{"ClusterImageDamagedInOneByte",
                   [](const std::string&, const std::string& images) { FlipByte(images + "/VELMORAK.DAT", 70000); }, 1},
        FaultyPair{"ClusterImageCutShort",
                   [](const std::string&, const std::string& images) {
                       std::filesystem::resize_file(images + "/VELMORAK.DAT",
                                                    std::filesystem::file_size(images + "/VELMORAK.DAT") - 1024);
                   },
                   1},
        FaultyPair{"ClusterImageMissing",
                   [](const std::string&, const std::string& images) {
                       std::filesystem::remove(images + "/VELMORAK.DAT");
                   },
                   2},
        FaultyPair{"SystemImageDamagedInOneByte",
                   [](const std::string&, const std::string& images) { FlipByte(images + "/VELMORAK.SYS", 1500); }, 1},
        FaultyPair{"SystemImageOfAnotherVolume",
                   [](const std::string& scratch, const std::string& images) {
                       // backup --system of another volume into the same folder.
                       const std::string other = scratch + "/other.img";
                       MakeFatImage(other, 8192, "-F 16 -s 2");
                       McopyInto(other, "/etc/hostname", "ONE.TXT");
                       const BatchRun system = RunBatch(scratch, {"backup", "--system", other, images});
                       ASSERT_EQ(system.status, 0) << Transcript(system);
                   },
                   1},
        FaultyPair{"IdsOfTwoBackups",
                   [](const std::string&, const std::string& images) { GiveIds(images, kIdOne, kIdTwo); }, 1}),
    [](const ::testing::TestParamInfo<FaultyPair>& info) { return info.param.name; });

TEST_F(RestoreChecksTest, APairOfOneIdIsRestoredAndLeavesNoRecord) {
    MakeVolumes();
    const std::string images = Folder("images");
    BackUp(images);
    GiveIds(images, kIdOne, kIdOne);
    const BatchRun verify = Batch({"verify", images});
    EXPECT_EQ(verify.status, 0) << Transcript(verify);
    const BatchRun restore = Batch({"restore", images, blank});
    ASSERT_EQ(restore.status, 0) << Transcript(restore);
    EXPECT_EQ(restore.out.find(kUnfinished), std::string::npos) << restore.out;
    EXPECT_TRUE(!std::filesystem::exists(StateFolder()) || std::filesystem::is_empty(StateFolder()));
    std::string report;
    EXPECT_TRUE(FsckClean(blank, &report)) << report;
    EXPECT_EQ(MdirTree(blank), MdirTree(source));
}

// Where one image alone is used, the pair of two backups is told, and the operation goes on.
TEST_F(RestoreChecksTest, ImagesOfTwoBackupsAreToldWhereOneImageIsUsed) {
    MakeVolumes();
    const std::string images = Folder("images");
    BackUp(images);
    GiveIds(images, kIdOne, kIdTwo);
    const std::string told = "VELMORAK.SYS and VELMORAK.DAT are of two different backups";
    for (const std::vector<std::string>& command : {std::vector<std::string>{"compare", source, images},
                                                    std::vector<std::string>{"restore", "--system", images, blank},
                                                    std::vector<std::string>{"restore", "--clusters", images, blank}}) {
        const BatchRun run = Batch(command);
        EXPECT_EQ(run.status, 0) << Transcript(run);
        EXPECT_NE(run.out.find(told), std::string::npos) << Transcript(run);
    }
    const ProgramRun menu = RunProgram({"D=" + images, "E=" + source}, " 2DE 9", {}, 300);
    EXPECT_NE(menu.FindFrame(told), nullptr) << menu.Transcript();
}

// Both images written again by a program that leaves VELMORAK.SUM as it was: the sums file
// is another backup's, the sound images are not verified, not called damaged.
TEST_F(RestoreChecksTest, ASumsFileOlderThanBothImagesLeavesThemUnverified) {
    MakeVolumes();
    const std::string images = Folder("images");
    BackUp(images);
    const std::string stale = ReadFileBytes(images + "/VELMORAK.SUM");
    McopyInto(source, "/etc/hostname", "NEWER.TXT");
    BackUp(images);
    WriteFileBytes(images + "/VELMORAK.SUM", stale);
    const std::string told = "VELMORAK.SUM belongs to another backup: VELMORAK.SYS not verified";

    const BatchRun verify = Batch({"verify", images});
    EXPECT_EQ(verify.status, 1) << Transcript(verify);
    EXPECT_NE(verify.out.find(told), std::string::npos) << Transcript(verify);
    EXPECT_EQ(verify.out.find(" is damaged"), std::string::npos) << Transcript(verify);
    const BatchRun restore = Batch({"restore", images, blank});
    EXPECT_EQ(restore.status, 0) << Transcript(restore);
    EXPECT_NE(restore.out.find(told), std::string::npos) << Transcript(restore);
    EXPECT_EQ(MdirTree(blank), MdirTree(source));

    // One image damaged beside its own lines is damage still.
    BackUp(images);
    FlipByte(images + "/VELMORAK.DAT", 70000);
    const BatchRun damaged = Batch({"verify", images});
    EXPECT_EQ(damaged.status, 1) << Transcript(damaged);
    EXPECT_NE(damaged.out.find("VELMORAK.DAT is damaged"), std::string::npos) << Transcript(damaged);
}

// Key 6 alone onto a volume whose FAT is not the image's still puts the clusters back, with
// one line; after key 3 the FAT is the image's and nothing is said.
TEST_F(RestoreChecksTest, KeySixOntoAnotherFatGoesOnWithOneLine) {
    MakeVolumes();
    const std::string images = Folder("images");
    BackUp(images);
    const std::string told = "The FAT of the TARGET drive is not the backed up one";
    const struct {
        std::vector<std::string> command;
        bool tells;
    } cases[] = {
        {{"restore", "--clusters", images, blank}, true},
        {{"restore", images, blank}, false},
    };
    for (const auto& c : cases) {
        const BatchRun run = Batch(c.command);
        EXPECT_EQ(run.status, 0) << Transcript(run);
        EXPECT_EQ(run.out.find(told) != std::string::npos, c.tells) << Transcript(run);
    }
}

// An image of a volume of 4096-byte sectors, one sector a cluster, beside a target of
// 512-byte sectors and one sector a cluster: equal sectors per cluster, clusters of
// another size.
TEST_F(RestoreChecksTest, ClustersOfAnotherSizeInBytesAreRefusedBeforeTheFirstWrite) {
    const std::string wide = Path("wide.img");
    MakeFatImage(wide, 32768, "-F 16 -S 4096 -s 1");
    for (int i = 0; i < 3; ++i) {
        const std::string file = Path("f" + std::to_string(i));
        WriteFileBytes(file, PatternBytes(9000 * (i + 1), static_cast<uint32_t>(i)));
        McopyInto(wide, file, "F" + std::to_string(i) + ".BIN");
    }
    MakeFatImage(blank, 8192, "-F 16 -S 512 -s 1");
    const std::string images = Folder("images");
    const BatchRun backup = Batch({"backup", wide, images});
    ASSERT_EQ(backup.status, 0) << Transcript(backup);
    const std::string before = ReadFileBytes(blank);

    const BatchRun batch = Batch({"restore", "--clusters", images, blank});
    EXPECT_EQ(batch.status, 2) << Transcript(batch);
    EXPECT_NE((batch.out + batch.err).find("4096 bytes per backup cluster"), std::string::npos) << Transcript(batch);
    EXPECT_TRUE(ReadFileBytes(blank) == before);

    const ProgramRun menu = Run({"D=" + images, "E=" + blank}, "6DE ");
    EXPECT_NE(menu.FindFrame("bytes per backup cluster"), nullptr) << menu.Transcript();
    EXPECT_TRUE(ReadFileBytes(blank) == before);
}

TEST_F(RestoreChecksTest, ARestoreCutOffIsToldUntilARestoreEnds) {
    MakeVolumes();
    const std::string images = Folder("images");
    BackUp(images);
    // The system area is written, then a write of the data area fails.
    const std::string data_unit = std::to_string(FirstDataSector(ReadFileBytes(source)) + 8);
    const BatchRun failed = Batch({"restore", images, blank}, "E:dw:" + data_unit + "-16383");
    ASSERT_EQ(failed.status, 2) << Transcript(failed);

    const BatchRun compare = Batch({"compare", blank, images});
    EXPECT_EQ(compare.status, 1) << Transcript(compare);
    EXPECT_NE(compare.out.find(std::string(kUnfinished) + " from " + images), std::string::npos) << compare.out;
    // The menu's operations say it too, whatever the name of the drive.
    const std::string link = Path("another-name.img");
    std::filesystem::create_hard_link(blank, link);
    const ProgramRun menu = RunProgram({"D=" + images, "E=" + link}, " 5DE 9", {{"XDG_STATE_HOME", Path("state")}},
                                       300);
    EXPECT_NE(menu.FindFrame(std::string(kUnfinished)), nullptr) << menu.Transcript();

    const BatchRun again = Batch({"restore", images, blank});
    ASSERT_EQ(again.status, 0) << Transcript(again);
    EXPECT_NE(again.out.find(kUnfinished), std::string::npos) << again.out;
    const BatchRun after = Batch({"compare", blank, images});
    EXPECT_EQ(after.status, 0) << Transcript(after);
    EXPECT_EQ(after.out.find(kUnfinished), std::string::npos) << after.out;
}

// A kill at a random moment of a restore: afterwards the target is untouched, or whole, or
// its record stands and every run says so; the next restore ends it.
TEST_F(RestoreChecksTest, AKilledRestoreIsUntouchedWholeOrRecorded) {
    MakeVolumes();
    const std::string images = Folder("images");
    BackUp(images);
    const std::string original = ReadFileBytes(blank);
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 6; ++round) {
        WriteFileBytes(blank, original);
        std::filesystem::remove_all(Path("state"));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("XDG_STATE_HOME", Path("state").c_str(), 1);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execl(VELMORAK_BINARY, VELMORAK_BINARY, "restore", images.c_str(), blank.c_str(), nullptr);
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);

        const BatchRun compare = Batch({"compare", blank, images});
        const bool recorded = compare.out.find(kUnfinished) != std::string::npos;
        if (recorded) {
            EXPECT_EQ(compare.status, 1) << Transcript(compare);
        } else {
            EXPECT_TRUE(ReadFileBytes(blank) == original || compare.status == 0)
                << "a written target without its record, round " << round << "\n"
                << Transcript(compare);
        }
        // A restore never writes its images.
        const BatchRun verify = Batch({"verify", images});
        EXPECT_EQ(verify.status, 0) << Transcript(verify);
        const BatchRun next = Batch({"restore", images, blank});
        ASSERT_EQ(next.status, 0) << Transcript(next);
        const BatchRun after = Batch({"compare", blank, images});
        EXPECT_EQ(after.status, 0) << Transcript(after);
    }
}

// The images live on a FAT volume like the source, which a loop device also names: the
// whole file, or its first partition (FILE@1) and a loop device from the partition's
// offset. Every other check passes: the image on its own TARGET is what refuses.
TEST_F(RestoreChecksTest, ARestoreOntoALoopDeviceOfTheBackupVolumeIsRefused) {
    MakeVolumes();
    const std::string file = Path("holder.img");
    const struct {
        const char* name;
        std::string make;     // the shell commands that make `file`
        std::string holder;   // the BACKUP path
        std::string options;  // losetup's
    } cases[] = {
        {"whole file", "mkfs.fat -C -F 16 -s 2 " + Quote(file) + " 8192", file, ""},
        {"partition",
         "truncate -s 12M " + Quote(file) + " && printf 'start=2048, size=16384, type=6\\n' | sfdisk -q " +
             Quote(file) + " && mkfs.fat -F 16 -s 2 --offset=2048 " + Quote(file) + " 8192",
         file + "@1", "-o 1048576 --sizelimit 8388608"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(file);
        ASSERT_EQ(RunCommand("(" + c.make + ") >/dev/null 2>&1"), 0) << c.name;
        // The batch backup puts the images on the volume of the BACKUP path (FILE@1 is that
        // partition, never a folder to be made).
        const BatchRun backup = Batch({"backup", source, c.holder});
        ASSERT_EQ(backup.status, 0) << c.name << "\n" << Transcript(backup);
        ASSERT_FALSE(std::filesystem::is_directory(c.holder)) << c.name;
        ASSERT_EQ(RunCommand("MTOOLS_SKIP_CHECK=1 mdir -i " + Quote(file) + (c.options.empty() ? "" : "@@1M") +
                             " ::VELMORAK.DAT >/dev/null 2>&1"),
                  0)
            << c.name << "\n"
            << Transcript(backup);
        const LoopDevice loop(file, c.options);
        if (!loop.Bound()) GTEST_SKIP() << "no loop device can be bound here";
        const std::string before = ReadFileBytes(file);
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"restore", c.holder, loop.path()},
              std::vector<std::string>{"restore", "--clusters", c.holder, loop.path()}}) {
            const BatchRun restore = Batch(command);
            EXPECT_EQ(restore.status, 2) << c.name << "\n" << Transcript(restore);
            EXPECT_NE(restore.err.find("on the TARGET drive"), std::string::npos) << c.name << "\n"
                                                                                  << Transcript(restore);
            EXPECT_TRUE(ReadFileBytes(file) == before) << c.name << ": the backup volume was written\n"
                                                       << Transcript(restore);
        }
        const BatchRun verify = Batch({"verify", c.holder});
        EXPECT_EQ(verify.status, 0) << c.name << "\n" << Transcript(verify);
    }
}

TEST_F(RestoreChecksTest, ARestoreOntoALoopDeviceOfAFileInUseIsRefused) {
    MakeVolumes();
    const std::string images = Folder("images");
    BackUp(images);
    const LoopDevice loop(blank);
    if (!loop.Bound()) GTEST_SKIP() << "no loop device can be bound here";
    const std::string before = ReadFileBytes(blank);
    // Another restore writes the file by its own name.
    const OutsideLock writer(blank, LOCK_EX);
    const BatchRun restore = Batch({"restore", images, loop.path()});
    EXPECT_EQ(restore.status, 2) << Transcript(restore);
    EXPECT_TRUE(ReadFileBytes(blank) == before);
}

}  // namespace
}  // namespace velmorak::testing
