// SPDX-License-Identifier: GPL-3.0-or-later
// The cluster operations move whole runs of used clusters in one request, let the kernel
// copy them between plain files, and move image blocks in one host call. The images and
// the restored volumes are byte for byte those of a walk that reads one cluster at a time,
// on each way the bytes can go (kernel copy into a folder or into and out of the clusters
// of a file on a FAT volume drive, through the buffer while a fault is set elsewhere), and
// an unreadable cluster inside a run keeps its slot and is reported as itself.
#include <algorithm>
#include <string>
#include <vector>

#include "clusterimage_fixture.h"

namespace velmorak::testing {
namespace {

// A fault on a drive no run uses: the transfers then take the buffer's way, request by
// request, as with any fault set.
const char kFaultElsewhere[] = "Z:r:0";

uint32_t Load32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
    return v;
}

bool BitmapHas(const std::string& image, int32_t cluster) {
    const int sectors = static_cast<uint8_t>(image[0]) | (static_cast<uint8_t>(image[1]) << 8);
    const size_t word = static_cast<size_t>(sectors) * 512 + 2 * static_cast<size_t>(cluster / 16);
    const uint16_t value = static_cast<uint8_t>(image[word]) | (static_cast<uint8_t>(image[word + 1]) << 8);
    return (value & (0x8000u >> (cluster % 16))) != 0;
}

class MergedClusterReads : public ClusterImageProgramTest, public ::testing::WithParamInterface<VolumeKind> {
protected:
    void SetUp() override {
        const VolumeKind kind = GetParam();
        source_ = Path("source.img");
        MakeFatImage(source_, kind.kib, kind.options);
        FillFragmented(source_, kind.files, kind.most_kib);
        ASSERT_TRUE(FsckClean(source_));
        volume_ = ReadFileBytes(source_);
        clusterBytes_ = static_cast<size_t>(SectorsPerCluster(volume_)) * 512;
        firstData_ = FirstDataSector(volume_);
    }

    // The image a walk that reads one cluster at a time makes, given the header block
    // (sectors per cluster, last used cluster, filler and bitmap) of `image`.
    std::string ClusterByCluster(const std::string& image, std::vector<int32_t>* used = nullptr) const {
        const size_t header = clusterBytes_ + 8192;
        std::string expected = image.substr(0, header);
        const int32_t last = static_cast<int32_t>(Load32(image, 2));
        for (int32_t c = 2; c <= last && c <= 65535; ++c) {
            if (!BitmapHas(image, c)) continue;
            if (used) used->push_back(c);
            expected += volume_.substr(static_cast<size_t>(firstData_) * 512 +
                                           static_cast<size_t>(c - 2) * clusterBytes_,
                                       clusterBytes_);
        }
        return expected;
    }

    ProgramRun RunWith(const std::vector<std::string>& drives, const std::string& keys,
                       const std::string& faults) const {
        ProgramRun run = RunProgram(drives, " " + keys + "9", {{"VELMORAK_FAULTS", faults}}, 300);
        EXPECT_EQ(run.exit_status, 0) << run.Transcript();
        return run;
    }

    std::string source_, volume_;
    size_t clusterBytes_ = 0;
    int firstData_ = 0;
};

TEST_P(MergedClusterReads, ImagesAndRestoresAreThoseOfAClusterByClusterWalk) {
    std::string first;  // the first image, for the restores below
    for (const char* faults : {"", kFaultElsewhere}) {
        SCOPED_TRACE(std::string("faults \"") + faults + "\"");
        const std::string images = Folder(std::string("images") + (*faults ? "-faulted" : ""));
        const ProgramRun backup = RunWith({"C=" + source_, "D=" + images}, "4CDk", faults);
        EXPECT_NE(backup.FindFrame(" All clusters backed up."), nullptr) << backup.Transcript();
        const std::string image = ReadFileBytes(images + "/VELMORAK.DAT");
        EXPECT_TRUE(image == ClusterByCluster(image)) << image.size() << " bytes";
        if (first.empty()) first = image;
        EXPECT_TRUE(image == first);

        // The same image through the FAT driver of a volume drive, whose free space lies in
        // holes between files first: the image's chain, and each copy into it, is split.
        const std::string backupVolume = Path(std::string("backup") + (*faults ? "-faulted" : "") + ".img");
        MakeFatImage(backupVolume, GetParam().kib + 16384, "-F 16");
        const std::string holes = Folder("holes");
        std::string doomed;
        for (int i = 0; i < 24; ++i) {
            WriteFileBytes(holes + "/H" + std::to_string(i) + ".BIN", PatternBytes(3000 + 1500 * (i % 3), i));
            if (i % 2 == 0) doomed += " ::H" + std::to_string(i) + ".BIN";
        }
        Shell("mcopy -i " + Quote(backupVolume) + " " + Quote(holes) + "/* ::");
        Shell("mdel -i " + Quote(backupVolume) + doomed);
        const ProgramRun intoVolume = RunWith({"C=" + source_, "F=" + backupVolume}, "4CFk", faults);
        EXPECT_NE(intoVolume.FindFrame(" All clusters backed up."), nullptr) << intoVolume.Transcript();
        EXPECT_TRUE(MtypeBytes(backupVolume, "VELMORAK.DAT") == first);
        EXPECT_TRUE(FsckClean(backupVolume));
        const std::string chain = CommandOutput("MTOOLS_SKIP_CHECK=1 mshowfat -i " + Quote(backupVolume) +
                                                " ::VELMORAK.DAT");
        EXPECT_GT(std::count(chain.begin(), chain.end(), '<'), 2) << chain;

        // Restored onto a blank volume of the same layout: every used cluster in its place,
        // and the compare finds them all.
        const std::string target = Path(std::string("target") + (*faults ? "-faulted" : "") + ".img");
        MakeFatImage(target, GetParam().kib, GetParam().options);
        const ProgramRun restore = RunWith({"D=" + images, "E=" + target}, "6DEN", faults);
        EXPECT_NE(restore.FindFrame(" All backed up cluster images restored to the TARGET drive."), nullptr)
            << restore.Transcript();
        const std::string restored = ReadFileBytes(target);
        std::vector<int32_t> used;
        ClusterByCluster(first, &used);
        size_t wrong = 0;
        for (const int32_t c : used) {
            const size_t at = static_cast<size_t>(firstData_) * 512 + static_cast<size_t>(c - 2) * clusterBytes_;
            if (restored.compare(at, clusterBytes_, volume_, at, clusterBytes_) != 0) ++wrong;
        }
        EXPECT_EQ(wrong, 0u) << "of " << used.size() << " clusters";
        // From the image in the volume drive's split chain, the same volume again.
        const std::string again = Path(std::string("again") + (*faults ? "-faulted" : "") + ".img");
        MakeFatImage(again, GetParam().kib, GetParam().options);
        const ProgramRun fromVolume = RunWith({"F=" + backupVolume, "E=" + again}, "6FEN", faults);
        EXPECT_NE(fromVolume.FindFrame(" All backed up cluster images restored to the TARGET drive."), nullptr)
            << fromVolume.Transcript();
        EXPECT_TRUE(ReadFileBytes(again) == restored);
        const ProgramRun compare = RunWith({"D=" + images, "E=" + target}, "5DEk", faults);
        EXPECT_NE(compare.FindFrame(" All backed up cluster images matched the TARGET drive."), nullptr)
            << compare.Transcript();
    }
}

TEST_P(MergedClusterReads, AnUnreadableClusterInsideARunIsToldOnceAndKeepsTheGoodImage) {
    const std::string images = Folder("images");
    ProgramRun run = RunWith({"C=" + source_, "D=" + images}, "4CDk", "");
    const std::string good = ReadFileBytes(images + "/VELMORAK.DAT");
    std::vector<int32_t> used;
    ClusterByCluster(good, &used);
    // A cluster with used neighbours on both sides, in the middle of the walk.
    int32_t cluster = 0;
    size_t slot = 0;
    for (size_t i = used.size() / 2; i + 1 < used.size() && cluster == 0; ++i)
        if (used[i - 1] + 1 == used[i] && used[i] + 1 == used[i + 1]) {
            cluster = used[i];
            slot = i;
        }
    ASSERT_NE(cluster, 0) << "no run of three clusters";
    const std::string fault = "C:r:" + std::to_string(firstData_ + (cluster - 2) * SectorsPerCluster(volume_));

    run = RunWith({"C=" + source_, "D=" + images}, "4CDkk", fault);
    // The line starts where the progress line left the cursor and may wrap.
    const char kLoadError[] = "Cluster load e";
    ASSERT_NE(run.FindFrame(kLoadError), nullptr) << run.Transcript();
    EXPECT_NE(run.FindFrame(" Backed up with 1 unreadable sectors (stored as zeros)."), nullptr) << run.Transcript();
    EXPECT_EQ(run.FindFrame(" All clusters backed up."), nullptr) << run.Transcript();
    // Reported once: the run's failed request is not a cluster of its own.
    const Frame* end = run.FindFrame("Type any key to exit");
    ASSERT_NE(end, nullptr) << run.Transcript();
    const std::string last = end->Text();
    size_t reports = 0;
    for (size_t at = last.find(kLoadError); at != std::string::npos; at = last.find(kLoadError, at + 1)) ++reports;
    EXPECT_EQ(reports, 1u) << last;
    std::string expected = good;
    // Only the sector that failed is zeros; the rest of its cluster was read, and the image
    // with its map is the drive's.
    expected.replace(clusterBytes_ + 8192 + slot * clusterBytes_, 512, std::string(512, '\0'));
    EXPECT_TRUE(ReadFileBytes(images + "/VELMORAK.DAT") == expected);
    EXPECT_FALSE(std::filesystem::exists(images + "/VELMORAK.$DA"));

    // The compare stops at that cluster, as it did reading one cluster at a time.
    run = RunWith({"D=" + images, "C=" + source_}, "5DCkkk", fault);
    EXPECT_NE(run.FindFrame("Error reading target data area"), nullptr) << run.Transcript();
    EXPECT_EQ(run.FindFrame("mis-compares"), nullptr) << run.Transcript();
    EXPECT_EQ(run.FindFrame(" All backed up cluster images matched the TARGET drive."), nullptr) << run.Transcript();
}

INSTANTIATE_TEST_SUITE_P(ClusterSizes, MergedClusterReads,
                         ::testing::Values(VolumeKind{"FAT12 floppy", 1440, "-F 12", 60, 40},
                                           VolumeKind{"FAT16 512 B clusters, runs past a block", 30000, "-F 16 -s 1",
                                                      14, 2600},
                                           VolumeKind{"FAT16 64 KB clusters", 280000, "-F 16 -s 128", 60, 2000}),
                         VolumeKindName);

}  // namespace
}  // namespace velmorak::testing
