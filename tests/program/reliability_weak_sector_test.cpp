// SPDX-License-Identifier: GPL-3.0-or-later
// A weak source sector (VELMORAK_FAULTS' RANGE~TIMES form) under the cluster backup: a
// sector that fails once and then reads is read again with its cluster, and the image is
// that of a sound volume, on FAT12 and FAT16 alike.
#include <string>

#include "clusterimage_fixture.h"

namespace velmorak::testing {
namespace {

class WeakSectorProgram : public ClusterImageProgramTest {};

TEST_F(WeakSectorProgram, ASectorThatFailsOnceGivesTheSoundImage) {
    const struct {
        const char* name;
        uint64_t kib;
        const char* mkfs;
    } volumes[] = {
        {"FAT12", 1440, "-F 12 -s 2"},
        {"FAT16", 16384, "-F 16 -s 4"},
    };
    for (const auto& v : volumes) {
        SCOPED_TRACE(v.name);
        const std::string source = Path(std::string(v.name) + ".img");
        MakeFatImage(source, v.kib, v.mkfs);
        FillFragmented(source, 24, 20);
        const std::string volume = ReadFileBytes(source);
        const std::string sound = Folder(std::string("sound-") + v.name);
        Run({"C=" + source, "D=" + sound}, "4CDk");
        const std::string image = ReadFileBytes(sound + "/VELMORAK.DAT");

        // The second sector of a used cluster in the middle of the walk: the read of its
        // run fails, the read of the cluster after it succeeds.
        const int32_t last = static_cast<uint8_t>(image[2]) | (static_cast<uint8_t>(image[3]) << 8);
        int32_t cluster = last / 2;
        while (cluster > 2 && SlotOfCluster(image, cluster) == SlotOfCluster(image, cluster - 1)) --cluster;
        ASSERT_GT(cluster, 2);
        const int weak = FirstDataSector(volume) + (cluster - 2) * SectorsPerCluster(volume) + 1;
        const std::string images = Folder(std::string("weak-") + v.name);
        const ProgramRun run = RunProgram({"C=" + source, "D=" + images}, " 4CDk9",
                                          {{"VELMORAK_FAULTS", "C:r:" + std::to_string(weak) + "~1"}}, 300);
        EXPECT_EQ(run.exit_status, 0) << run.Transcript();
        EXPECT_NE(run.FindFrame(" All clusters backed up."), nullptr) << run.Transcript();
        EXPECT_EQ(run.FindFrame("Cluster load error"), nullptr) << run.Transcript();
        EXPECT_TRUE(ReadFileBytes(images + "/VELMORAK.DAT") == image);
    }
}

}  // namespace
}  // namespace velmorak::testing
