// SPDX-License-Identifier: GPL-3.0-or-later
// Unreadable and unwritable sectors under each of the six operations, set through
// VELMORAK_FAULTS: each operation shows its messages, ends as it is meant to, and no
// sector changes but those it writes.
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "clusterimage_fixture.h"
#include "host/sector_faults.h"

namespace velmorak::testing {
namespace {

constexpr size_t kSectorBytes = 512;

std::string Sector(const std::string& volume, size_t sector) {
    return volume.substr(sector * kSectorBytes, kSectorBytes);
}

class SectorFaultProgram : public ClusterImageProgramTest {
protected:
    void SetUp() override {
        source_ = Path("source.img");
        MakeFatImage(source_, 16384, "-F 16 -s 4");
        FillFragmented(source_, 30, 20);
        images_ = Folder("images");
        Run({"C=" + source_, "D=" + images_}, "1CDk4CDk");
        goodSystem_ = ReadFileBytes(images_ + "/VELMORAK.SYS");
        goodClusters_ = ReadFileBytes(images_ + "/VELMORAK.DAT");
        const std::string volume = ReadFileBytes(source_);
        auto u16 = [&](int at) {
            return static_cast<uint8_t>(volume[at]) | (static_cast<uint8_t>(volume[at + 1]) << 8);
        };
        reserved_ = u16(14);
        fatSectors_ = u16(22);
        firstData_ = FirstDataSector(volume);
        // A used cluster in the middle of the walk, and its slot in the image.
        std::vector<int32_t> used;
        const int32_t last = static_cast<int32_t>(platform_load32(goodClusters_, 2));
        for (int32_t c = 2; c <= last; ++c) {
            if (SlotOfCluster(goodClusters_, c) != SlotOfCluster(goodClusters_, c - 1)) used.push_back(c);
        }
        ASSERT_GT(used.size(), 20u);
        cluster_ = used[used.size() / 2];
        slot_ = static_cast<int32_t>(used.size() / 2) + 1;
    }

    static uint32_t platform_load32(const std::string& bytes, size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
        return v;
    }

    ProgramRun RunWithFaults(const std::vector<std::string>& drives, const std::string& keys,
                             const std::string& faults) const {
        ProgramRun run = RunProgram(drives, " " + keys + "9", {{"VELMORAK_FAULTS", faults}}, 300);
        EXPECT_EQ(run.exit_status, 0) << run.Transcript();
        return run;
    }
    static void ExpectLines(const ProgramRun& run, const std::vector<std::string>& lines,
                            const std::vector<std::string>& never) {
        for (const auto& line : lines)
            EXPECT_NE(run.FindFrame(line), nullptr) << "[" << line << "]\n" << run.Transcript();
        for (const auto& line : never)
            EXPECT_EQ(run.FindFrame(line), nullptr) << "[" << line << "]\n" << run.Transcript();
    }

    uint32_t ClusterSector(int32_t cluster) const { return static_cast<uint32_t>(firstData_ + (cluster - 2) * 4); }
    std::string ClusterFault(char drive, const char* mode) const {
        return std::string(1, drive) + ":" + mode + ":" + std::to_string(ClusterSector(cluster_) + 1);
    }
    std::string source_, images_, goodSystem_, goodClusters_;
    int reserved_ = 0, fatSectors_ = 0, firstData_ = 0;
    int32_t cluster_ = 0, slot_ = 0;
};

TEST_F(SectorFaultProgram, UnreadableSourceSectorsInTheBackups) {
    const std::string before = ReadFileBytes(source_);
    const std::string sys = images_ + "/VELMORAK.SYS";
    const std::string dat = images_ + "/VELMORAK.DAT";

    // The system area: a FAT sector that the other copy gives, a root sector that no copy
    // has, then the boot sector.
    ProgramRun run = RunWithFaults({"C=" + source_, "D=" + images_}, "1CDk", "C:r:" + std::to_string(reserved_ + 1));
    ExpectLines(run, {" All sectors backed up.", "Type any key to exit"}, {" Error reading source system area"});
    EXPECT_TRUE(ReadFileBytes(sys) == goodSystem_);
    const int root = reserved_ + 2 * fatSectors_;
    run = RunWithFaults({"C=" + source_, "D=" + images_}, "1CDkk", "C:r:" + std::to_string(root));
    ExpectLines(run,
                {" Error reading source system area", " Backed up with 1 unreadable sectors (stored as zeros).",
                 "Type any key to exit"},
                {" All sectors backed up."});
    std::string zeroedRoot = goodSystem_;
    zeroedRoot.replace(static_cast<size_t>(root) * kSectorBytes, kSectorBytes, std::string(kSectorBytes, '\0'));
    EXPECT_TRUE(ReadFileBytes(sys) == zeroedRoot);

    // "Get boot error:" waits for one key, so that it is seen; the menu comes next, and
    // the image of the run before stays as it was.
    run = RunWithFaults({"C=" + source_, "D=" + images_}, "1CDk", "C:r:0");
    ExpectLines(run, {" Backup drive letter ?", "Get boot error:  1"}, {"Type any key to exit"});
    EXPECT_TRUE(run.Last().Contains("9) Exit")) << run.Transcript();
    EXPECT_TRUE(ReadFileBytes(sys) == zeroedRoot);

    // The file area: one sector of a cluster, whose slot keeps its place and every other
    // sector; a FAT sector the other copy gives.
    run = RunWithFaults({"C=" + source_, "D=" + images_}, "4CDkk", ClusterFault('C', "r"));
    ExpectLines(run,
                {"Cluster load error:  1", " Backed up with 1 unreadable sectors (stored as zeros).",
                 "Type any key to exit"},
                {" All clusters backed up.", " Error reading source data area"});
    std::string zeroedSector = goodClusters_;
    zeroedSector.replace(4 * 512 + 8192 + static_cast<size_t>(slot_ - 1) * 2048 + kSectorBytes, kSectorBytes,
                         std::string(kSectorBytes, '\0'));
    EXPECT_TRUE(ReadFileBytes(dat) == zeroedSector);

    run = RunWithFaults({"C=" + source_, "D=" + images_}, "4CDk", "C:r:" + std::to_string(reserved_));
    ExpectLines(run, {" All clusters backed up."}, {" Error loading FAT", "Cluster load error"});
    EXPECT_TRUE(ReadFileBytes(dat) == goodClusters_);

    EXPECT_TRUE(ReadFileBytes(source_) == before);
}

TEST_F(SectorFaultProgram, UnreadableTargetSectorsInTheCompares) {
    const std::string target = Path("target.img");
    WriteFileBytes(target, ReadFileBytes(source_));
    const std::string before = ReadFileBytes(target);

    ProgramRun run = RunWithFaults({"D=" + images_, "E=" + target}, "2DEk",
                                   "E:r:" + std::to_string(reserved_ + fatSectors_));
    ExpectLines(run, {" Comparing FAT1 image", " Error reading target system area"},
                {" Comparing FAT2 image", " All backed up sector images matched", "different sector images"});

    run = RunWithFaults({"D=" + images_, "E=" + target}, "5DEkkk", ClusterFault('E', "r"));
    ExpectLines(run, {"Cluster load error:  1", "Error reading target data area", "Type any key to exit"},
                {" All backed up cluster images matched the TARGET drive.", "mis-compares"});

    // Unchanged, and without the fault the very same runs match.
    EXPECT_TRUE(ReadFileBytes(target) == before);
    EXPECT_TRUE(ReadFileBytes(images_ + "/VELMORAK.SYS") == goodSystem_);
    EXPECT_TRUE(ReadFileBytes(images_ + "/VELMORAK.DAT") == goodClusters_);
    run = RunWithFaults({"D=" + images_, "E=" + target}, "2DEk5DEk", "");
    ExpectLines(run,
                {" All backed up sector images matched the TARGET drive.",
                 " All backed up cluster images matched the TARGET drive."},
                {});
}

TEST_F(SectorFaultProgram, UnwritableTargetSectorsInTheRestores) {
    const std::string target = Path("target.img");
    MakeFatImage(target, 16384, "-F 16 -s 4 -n OTHER");
    const std::string fresh = ReadFileBytes(target);
    // What each restore writes when nothing fails.
    Run({"D=" + images_, "E=" + target}, "3DEN");
    const std::string systemRestored = ReadFileBytes(target);
    WriteFileBytes(target, fresh);
    Run({"D=" + images_, "E=" + target}, "6DEN");
    const std::string clustersRestored = ReadFileBytes(target);
    const size_t sectors = fresh.size() / kSectorBytes;
    const size_t root = static_cast<size_t>(reserved_ + 2 * fatSectors_);

    // The root directory cannot be written: the boot sector and both FAT copies are new,
    // the root and everything after it as they were.
    WriteFileBytes(target, fresh);
    ProgramRun run = RunWithFaults({"D=" + images_, "E=" + target}, "3DEk", "E:w:" + std::to_string(root + 1));
    ExpectLines(run, {" Error writing target system area"},
                {" All backed up system area sectors restored to the TARGET drive.", "Delete D:"});
    std::string after = ReadFileBytes(target);
    EXPECT_TRUE(after.compare(0, root * kSectorBytes, systemRestored, 0, root * kSectorBytes) == 0);
    EXPECT_TRUE(after.compare(root * kSectorBytes, std::string::npos, fresh, root * kSectorBytes) == 0);

    // The boot sector cannot be written: nothing is.
    WriteFileBytes(target, fresh);
    run = RunWithFaults({"D=" + images_, "E=" + target}, "3DEk", "E:w:0");
    ExpectLines(run, {" Error writing target system area"}, {"Delete D:"});
    EXPECT_TRUE(ReadFileBytes(target) == fresh);

    // One cluster cannot be written: the restore stops there; every sector is as it was or
    // as the whole restore makes it, and the failing cluster is as it was.
    WriteFileBytes(target, fresh);
    run = RunWithFaults({"D=" + images_, "E=" + target}, "6DEkk", ClusterFault('E', "w"));
    ExpectLines(run, {"Cluster save error:  1", " Error writing target data area"},
                {" All backed up cluster images restored to the TARGET drive.", "Delete D:"});
    after = ReadFileBytes(target);
    size_t written = 0;
    for (size_t s = 0; s < sectors; ++s) {
        const std::string now = Sector(after, s);
        const bool old = now == Sector(fresh, s);
        if (!old) ++written;
        ASSERT_TRUE(old || now == Sector(clustersRestored, s)) << "sector " << s;
    }
    for (uint32_t s = ClusterSector(cluster_); s < ClusterSector(cluster_) + 4; ++s) {
        EXPECT_TRUE(Sector(after, s) == Sector(fresh, s)) << "sector " << s;
    }
    EXPECT_GT(written, 0u) << "the runs before the failing one were written";
    EXPECT_TRUE(std::filesystem::exists(images_ + "/VELMORAK.DAT"));
}

// The registry itself: the format of the variable and what a request meets.
TEST(SectorFaultRegistry, ParsesTheVariableFormatAndMatchesOverlappingRequests) {
    ASSERT_TRUE(host::SetSectorFaults("C:r:40-47;e:w:0;B:rw:9"));
    EXPECT_TRUE(host::SectorFaultHit(2, 47, 1, host::kFaultOnRead));
    EXPECT_TRUE(host::SectorFaultHit(2, 30, 11, host::kFaultOnRead));
    EXPECT_FALSE(host::SectorFaultHit(2, 30, 10, host::kFaultOnRead));
    EXPECT_FALSE(host::SectorFaultHit(2, 48, 100, host::kFaultOnRead));
    EXPECT_FALSE(host::SectorFaultHit(2, 40, 8, host::kFaultOnWrite));
    EXPECT_TRUE(host::SectorFaultHit(4, 0, 1, host::kFaultOnWrite));
    EXPECT_FALSE(host::SectorFaultHit(4, 0, 1, host::kFaultOnRead));
    EXPECT_TRUE(host::SectorFaultHit(1, 9, 1, host::kFaultOnRead));
    EXPECT_TRUE(host::SectorFaultHit(1, 0, 0xFFFFFFFFu, host::kFaultOnWrite));
    for (const char* malformed :
         {"C:r", "C:x:1", "CC:r:1", "C:r:5-4", "C:r:1-", "1:r:1", "C:r:-1", "C:r:99999999999"}) {
        EXPECT_FALSE(host::SetSectorFaults(malformed)) << malformed;
        EXPECT_FALSE(host::SectorFaultHit(2, 0, 0xFFFFFFFFu, host::kFaultOnRead)) << malformed;
    }
    host::ClearSectorFaults();
    EXPECT_FALSE(host::SectorFaultHit(4, 0, 1, host::kFaultOnWrite));
}

// Medium faults: their forms, what each step meets, requests let through before a fault
// strikes, and the errno it reports; sector faults and medium faults never meet each
// other's requests.
TEST(SectorFaultRegistry, MediumFaultsStrikeTheirOwnStepsAfterTheirSkipCount) {
    using host::MediumFault;
    using host::MediumStep;
    ASSERT_TRUE(host::SetSectorFaults("D:flush=ENOSPC;d:close;E:dw:19-20+2;E:dr:*=5;C:r:3"));
    EXPECT_EQ(MediumFault(3, MediumStep::Flush), ENOSPC);
    EXPECT_EQ(MediumFault(3, MediumStep::Close), EIO);
    EXPECT_EQ(MediumFault(3, MediumStep::Write, 0, 100), 0);
    EXPECT_EQ(MediumFault(4, MediumStep::Flush), 0);
    // Two writes that meet sectors 19-20 pass, every later one fails; others never count.
    EXPECT_EQ(MediumFault(4, MediumStep::Write, 18, 1), 0);
    EXPECT_EQ(MediumFault(4, MediumStep::Write, 20, 4), 0);
    EXPECT_EQ(MediumFault(4, MediumStep::Write, 0, 20), 0);
    EXPECT_EQ(MediumFault(4, MediumStep::Write, 21, 1), 0);
    EXPECT_EQ(MediumFault(4, MediumStep::Write, 19, 1), EIO);
    EXPECT_EQ(MediumFault(4, MediumStep::Write, 10, 10), EIO);
    EXPECT_EQ(MediumFault(4, MediumStep::Write, 19, 0), 0) << "a request of nothing";
    EXPECT_EQ(MediumFault(4, MediumStep::Read, UINT64_MAX, 1), 5);
    EXPECT_FALSE(host::SectorFaultHit(4, 19, 1, host::kFaultOnWrite));
    EXPECT_FALSE(host::SectorFaultHit(3, 0, 0xFFFFFFFFu, host::kFaultOnWrite));
    EXPECT_EQ(MediumFault(2, MediumStep::Read, 3, 1), 0);
    EXPECT_TRUE(host::SectorFaultHit(2, 3, 1, host::kFaultOnRead));

    // An `again` fault meets only the reads of a second reader, and leaves the kernel's
    // copies and the merged transfers on: no other fault is set for them.
    ASSERT_TRUE(host::SetSectorFaults("C:again:8-9"));
    EXPECT_FALSE(host::AnyFaultSet());
    EXPECT_EQ(MediumFault(2, MediumStep::ReadAgain, 9, 1), EIO);
    EXPECT_EQ(MediumFault(2, MediumStep::ReadAgain, 10, 4), 0);
    EXPECT_EQ(MediumFault(2, MediumStep::Read, 8, 2), 0);
    EXPECT_FALSE(host::SectorFaultHit(2, 8, 2, host::kFaultOnRead));
    ASSERT_TRUE(host::SetSectorFaults("C:again:8;D:flush"));
    EXPECT_TRUE(host::AnyFaultSet());

    // A sector fault too can let requests through first.
    ASSERT_TRUE(host::SetSectorFaults("C:w:7+1"));
    EXPECT_FALSE(host::SectorFaultHit(2, 7, 1, host::kFaultOnWrite));
    EXPECT_TRUE(host::SectorFaultHit(2, 7, 1, host::kFaultOnWrite));

    for (const char* malformed :
         {"D:flush:1", "D:close:*", "D:dw", "D:dw:", "D:dw:1+", "D:dw:1+x", "D:dw:1=", "D:dw:1=EBOGUS", "D:dw:1=0",
          "D:flush=-5", "C:r:1=EIO", "D:dx:1", "D:dw:**", "C:again"}) {
        EXPECT_FALSE(host::SetSectorFaults(malformed)) << malformed;
        EXPECT_EQ(MediumFault(3, MediumStep::Flush), 0) << malformed;
        EXPECT_EQ(MediumFault(3, MediumStep::Write, 0, UINT64_MAX), 0) << malformed;
    }
    host::ClearSectorFaults();
}

}  // namespace
}  // namespace velmorak::testing
