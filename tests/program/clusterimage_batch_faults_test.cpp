// SPDX-License-Identifier: GPL-3.0-or-later
// The cluster operations in batch mode when the world fails them part way, through
// VELMORAK_FAULTS: each failure is told and ends in status 2 ("error"), never in a success
// or a "difference".
#include <string>
#include <vector>

#include "batch_fixture.h"

namespace velmorak::testing {
namespace {

uint32_t Load16(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

// The 512-byte unit of a FAT volume image where the second sector of the root file `name`
// (eleven characters, as the directory holds it) lies.
uint64_t SecondSectorOfFile(const std::string& volume, const std::string& name) {
    const uint32_t reserved = Load16(volume, 14);
    const uint32_t fats = static_cast<uint8_t>(volume[16]);
    const uint32_t rootEntries = Load16(volume, 17);
    const uint32_t perFat = Load16(volume, 22);
    const uint32_t perCluster = static_cast<uint8_t>(volume[13]);
    const size_t root = static_cast<size_t>(reserved + fats * perFat) * 512;
    const uint64_t firstData = reserved + fats * perFat + (rootEntries * 32 + 511) / 512;
    for (size_t entry = root; entry < root + rootEntries * 32; entry += 32) {
        if (volume.compare(entry, 11, name) != 0) continue;
        return firstData + (Load16(volume, entry + 26) - 2) * uint64_t{perCluster} + 1;
    }
    ADD_FAILURE() << name << " not found";
    return 0;
}

class ClusterBatchFaults : public BatchProgramTest {
protected:
    // A FAT12 source with a few files and a FAT16 backup volume (drive D: of the batch
    // commands) that holds their images.
    void SetUp() override {
        MakeFatImage(source, 4096, "-F 12");
        FillFragmented(source, 12, 40);
        MakeFatImage(backupVolume, 8192, "-F 16 -s 2");
        const BatchRun first = Batch({"backup", source, backupVolume});
        ASSERT_EQ(first.status, 0) << Transcript(first);
    }

    const std::string backupVolume = Path("backup.img");
};

TEST_F(ClusterBatchFaults, AFatThatCannotBeWrittenKeepsTheOldImage) {
    // Writes of the first sector of the first FAT copy fail: the run fails, and leaves the
    // old image or (its rename made, the old chain not yet freed) the new one, which the
    // next run that looks at the drive completes with its lines.
    const std::string before = MtypeBytes(backupVolume, "VELMORAK.DAT");
    const std::string fresh = Folder("fresh");
    ASSERT_EQ(Batch({"backup", "--clusters", source, fresh}).status, 0);
    const std::string fatSector = std::to_string(Load16(ReadFileBytes(backupVolume), 14));
    const BatchRun run = Batch({"backup", "--clusters", source, backupVolume}, "D:dw:" + fatSector);
    EXPECT_EQ(run.status, 2) << Transcript(run);
    EXPECT_EQ(run.out.find("All clusters backed up."), std::string::npos) << Transcript(run);
    // The old cluster image, or the new one beside the old system image: sound either way,
    // and the new one of another backup, which verify tells.
    const BatchRun verified = Batch({"verify", backupVolume});
    EXPECT_NE(verified.out.find("VELMORAK.DAT verified"), std::string::npos) << Transcript(verified);
    if (verified.status != 0) {
        EXPECT_EQ(verified.status, 1) << Transcript(verified);
        EXPECT_NE(verified.out.find("of two different backups"), std::string::npos) << Transcript(verified);
    }
    const std::string after = MtypeBytes(backupVolume, "VELMORAK.DAT");
    EXPECT_TRUE(after == before || after == ReadFileBytes(fresh + "/VELMORAK.DAT"));
}

TEST_F(ClusterBatchFaults, ASourceThatCannotBeReadAgainForTheChecksumsIsAnError) {
    // The kernel copies the clusters into the image; the digest's reads of them fail.
    const std::string images = Folder("images");
    const BatchRun run = Batch({"backup", "--clusters", source, images}, "C:again:*");
    EXPECT_EQ(run.status, 2) << Transcript(run);
    EXPECT_NE(run.err.find("Error reading the SOURCE drive again: VELMORAK.DAT has no checksums"), std::string::npos)
        << Transcript(run);
    EXPECT_EQ(ReadFileBytes(images + "/VELMORAK.SUM").find("VELMORAK.DAT"), std::string::npos);
    // The image itself is whole: the same as without the fault.
    const std::string whole = Folder("whole");
    ASSERT_EQ(Batch({"backup", "--clusters", source, whole}).status, 0);
    EXPECT_TRUE(ReadFileBytes(images + "/VELMORAK.DAT") == ReadFileBytes(whole + "/VELMORAK.DAT"));
}

TEST_F(ClusterBatchFaults, ACompareThatCannotReadASectorIsAnErrorNotADifference) {
    // The image lies in one run of clusters on the BACKUP volume: its header block (4
    // sectors per cluster: 2048 + 8192 bytes) takes its first 20 sectors, slot 1 follows.
    const uint64_t imageSecond = SecondSectorOfFile(ReadFileBytes(backupVolume),
                                                    "VELMORAK"
                                                    "DAT");
    const std::string firstSlot = std::to_string(imageSecond - 1 + 20);
    struct Case {
        const char* what;
        std::string faults;
        std::string line;  // once, on standard error only
    };
    const Case cases[] = {
        // The header block's blanks are read only when the compare reads the header again
        // for its checksums.
        {"the header block read again", "D:dr:" + std::to_string(imageSecond), "VELMORAK.DAT could not be verified"},
        {"a cluster slot of the image", "D:dr:" + firstSlot, "File read error (bytes "},
        {"a cluster of the TARGET", "E:r:" + std::to_string(FirstDataSector(ReadFileBytes(source))),
         "Cluster load error (sectors " + std::to_string(FirstDataSector(ReadFileBytes(source)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BatchRun run = Batch({"compare", "--clusters", source, backupVolume}, c.faults);
        EXPECT_EQ(run.status, 2) << Transcript(run);
        const size_t said = run.err.find(c.line);
        EXPECT_NE(said, std::string::npos) << Transcript(run);
        EXPECT_EQ(run.err.find(c.line, said + 1), std::string::npos) << Transcript(run);
        EXPECT_EQ(run.out.find(c.line), std::string::npos) << Transcript(run);
    }
}

}  // namespace
}  // namespace velmorak::testing
