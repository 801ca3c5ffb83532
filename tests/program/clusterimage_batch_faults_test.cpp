// SPDX-License-Identifier: GPL-3.0-or-later
// The cluster operations in batch mode when the world fails them part way, through
// VELMORAK_FAULTS: each failure is told and ends in status 2 ("error"), never in a success
// or a "difference".
#include <string>
#include <vector>

#include "batch_run.h"
#include "clusterimage_fixture.h"

namespace velmorak::testing {
namespace {

uint32_t Load16(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

class ClusterBatchFaults : public ClusterImageProgramTest {
protected:
    // A FAT12 source with a few files and a FAT16 backup volume (drive D: of the batch
    // commands) that holds their images.
    void SetUp() override {
        MakeFatImage(source_, 4096, "-F 12");
        FillFragmented(source_, 12, 40);
        MakeFatImage(backup_, 8192, "-F 16 -s 2");
        const BatchRun first = Batch({"backup", source_, backup_});
        ASSERT_EQ(first.status, 0) << Transcript(first);
    }

    BatchRun Batch(const std::vector<std::string>& arguments, const std::string& faults = "") const {
        return RunBatch(scratch.path().string(), arguments, faults);
    }

    const std::string source_ = Path("source.img");
    const std::string backup_ = Path("backup.img");
};

TEST_F(ClusterBatchFaults, AnOldImageWhoseClustersCannotBeFreedStopsTheBackup) {
    // The old VELMORAK.DAT's chain starts in the first sector of the first FAT copy, whose
    // writes fail: its directory entry goes, its clusters stay taken.
    const std::string fatSector = std::to_string(Load16(ReadFileBytes(backup_), 14));
    const BatchRun run = Batch({"backup", "--clusters", source_, backup_}, "D:dw:" + fatSector);
    EXPECT_EQ(run.status, 2) << Transcript(run);
    EXPECT_NE(run.err.find("Could not delete D:\\VELMORAK.DAT"), std::string::npos) << Transcript(run);
    EXPECT_EQ(run.out.find("All clusters backed up."), std::string::npos) << Transcript(run);
}

}  // namespace
}  // namespace velmorak::testing
