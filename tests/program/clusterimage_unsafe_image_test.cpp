// SPDX-License-Identifier: GPL-3.0-or-later
// Menu keys 5 and 6 with an image that cannot be restored as it stands: one cut short (fewer
// slots than its bitmap has clusters), and one that lies on the TARGET volume itself in the
// clusters the restore would write.
#include <filesystem>
#include <string>

#include "clusterimage_fixture.h"

namespace velmorak::testing {
namespace {

constexpr const char* kRefusal = " Restore is not possible ... type any key to exit";

class UnsafeImageProgram : public ClusterImageProgramTest {
protected:
    void SetUp() override {
        source_ = Path("source.img");
        MakeFatImage(source_, 16384, "-F 16 -s 4");
        FillFragmented(source_, 60, 30);
    }

    // Nothing of a refused restore reached the screen after its refusal.
    static void ExpectRefused(const ProgramRun& run, const std::string& line, const std::string& what) {
        EXPECT_NE(run.FindFrame(line), nullptr) << what << "\n" << run.Transcript();
        EXPECT_NE(run.FindFrame(kRefusal), nullptr) << what << "\n" << run.Transcript();
        EXPECT_EQ(run.FindFrame("Sectors to"), nullptr) << what << "\n" << run.Transcript();
        EXPECT_EQ(run.FindFrame(" All backed up cluster images restored"), nullptr) << what;
        EXPECT_EQ(run.FindFrame(" Delete "), nullptr) << what << "\n" << run.Transcript();
    }

    std::string source_;
};

TEST_F(UnsafeImageProgram, CutImageIsRefusedByRestoreAndItsMissingSlotsReportedByCompare) {
    const std::string images = Folder("images");
    const std::string imagePath = images + "/VELMORAK.DAT";
    Run({"C=" + source_, "D=" + images}, "4CDk");
    const std::string good = ReadFileBytes(imagePath);
    const size_t header = static_cast<size_t>(SectorsPerCluster(ReadFileBytes(source_))) * 512 + 8192;
    const size_t clusterBytes = static_cast<size_t>(SectorsPerCluster(ReadFileBytes(source_))) * 512;
    const int32_t used = SlotOfCluster(good, 65535);
    ASSERT_EQ(good.size(), header + static_cast<size_t>(used) * clusterBytes);
    ASSERT_GT(used, 40);

    const std::string target = Path("target.img");
    MakeFatImage(target, 16384, "-F 16 -s 4");
    const std::string targetBefore = ReadFileBytes(target);
    const std::string sourceBefore = ReadFileBytes(source_);
    const int32_t half = used / 2;
    const struct {
        const char* what;
        size_t length;
        int32_t whole;  // slots left whole
    } cases[] = {
        {"cut at a slot boundary", header + static_cast<size_t>(half) * clusterBytes, half},
        {"cut in the middle of a slot", header + static_cast<size_t>(half) * clusterBytes + 700, half},
        {"last slot one byte short", good.size() - 1, used - 1},
        {"header only", header, 0},
    };
    for (const auto& c : cases) {
        const std::string cut = good.substr(0, c.length);
        WriteFileBytes(imagePath, cut);

        const ProgramRun restore = Run({"D=" + images, "E=" + target}, "6DEk");
        ExpectRefused(restore,
                      " VELMORAK.DAT is incomplete: " + std::to_string(c.whole) + " of " + std::to_string(used) +
                          " clusters backed up",
                      c.what);
        EXPECT_TRUE(ReadFileBytes(target) == targetBefore) << c.what;
        EXPECT_TRUE(ReadFileBytes(imagePath) == cut) << c.what;

        // Every slot there is matches the source; what is missing is said, and no match claimed.
        const ProgramRun compare = Run({"D=" + images, "C=" + source_}, "5DCk");
        EXPECT_NE(compare.FindFrame(" " + std::to_string(used - c.whole) +
                                    " backed up cluster images missing: VELMORAK.DAT is cut short."),
                  nullptr)
            << c.what << "\n"
            << compare.Transcript();
        EXPECT_EQ(compare.FindFrame(" All backed up cluster images matched"), nullptr) << c.what;
        EXPECT_EQ(compare.FindFrame("mis-compares"), nullptr) << c.what << "\n" << compare.Transcript();
        EXPECT_TRUE(ReadFileBytes(source_) == sourceBefore) << c.what;
    }
}

TEST_F(UnsafeImageProgram, ImageOnTheTargetVolumeInTheClustersItWritesIsRefused) {
    // An empty volume takes the image from its first cluster on, where the source's files lie.
    const std::string target = Path("target.img");
    MakeFatImage(target, 16384, "-F 16 -s 4");
    const ProgramRun backup = Run({"C=" + source_, "E=" + target}, "4CEk");
    ASSERT_NE(backup.FindFrame(" All clusters backed up."), nullptr) << backup.Transcript();
    const std::string link = Path("link.img");
    std::filesystem::create_hard_link(target, link);
    const std::string before = ReadFileBytes(target);

    const struct {
        const char* what;
        std::vector<std::string> drives;
        std::string keys;
    } cases[] = {
        {"one letter", {"E=" + target}, "6EEk"},
        {"two letters on one file", {"E=" + target, "F=" + target}, "6EFk"},
        {"two letters on two names of one file", {"E=" + target, "F=" + link}, "6EFk"},
    };
    for (const auto& c : cases) {
        const ProgramRun restore = Run(c.drives, c.keys);
        ExpectRefused(restore, " VELMORAK.DAT is on the TARGET drive, in clusters the restore would overwrite", c.what);
        EXPECT_TRUE(ReadFileBytes(target) == before) << c.what;
    }
    std::string report;
    EXPECT_TRUE(FsckClean(target, &report)) << report;
}

TEST_F(UnsafeImageProgram, ImageBackedUpIntoItsOwnVolumeRestoresOntoIt) {
    // The image put on the volume after its backup lies in clusters that were free: the
    // restore writes none of them.
    const std::string folder = Folder("images");
    const ProgramRun backup = Run({"C=" + source_, "D=" + folder}, "4CDk");
    ASSERT_NE(backup.FindFrame(" All clusters backed up."), nullptr) << backup.Transcript();
    McopyInto(source_, folder + "/VELMORAK.DAT", "VELMORAK.DAT");
    const std::string before = ReadFileBytes(source_);
    const std::string image = MtypeBytes(source_, "VELMORAK.DAT");

    const ProgramRun restore = Run({"C=" + source_}, "6CCN");
    EXPECT_NE(restore.FindFrame(" All backed up cluster images restored to the TARGET drive."), nullptr)
        << restore.Transcript();
    EXPECT_TRUE(ReadFileBytes(source_) == before);
    EXPECT_TRUE(MtypeBytes(source_, "VELMORAK.DAT") == image);
    std::string report;
    EXPECT_TRUE(FsckClean(source_, &report)) << report;
}

}  // namespace
}  // namespace velmorak::testing
