// SPDX-License-Identifier: GPL-3.0-or-later
// A source with sectors that cannot be read (VELMORAK_FAULTS), backed up in batch mode on
// FAT12 and FAT16, into a folder drive and into a FAT volume drive: every readable sector
// is kept, VELMORAK.SUM names exactly what was lost or taken from the other FAT copy, the
// status tells it, and verify, compare and restore know it afterwards.
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "batch_fixture.h"

namespace velmorak::testing {
namespace {

constexpr size_t kSector = 512;

uint32_t Load16(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

// Where the areas of a source volume lie, and a used cluster in the middle of its walk.
struct Places {
    uint32_t reserved = 0;
    uint32_t fatSectors = 0;
    uint32_t root = 0;  // the first root directory sector
    uint32_t firstData = 0;
    uint32_t perCluster = 0;
    uint32_t midSector = 0;  // the second sector of a used cluster in the middle of the walk
    size_t midSlot = 0;      // that cluster's slot, from 0
};

Places PlacesOf(const std::string& volume, const std::string& goodClusters) {
    Places p;
    p.reserved = Load16(volume, 14);
    p.fatSectors = Load16(volume, 22);
    p.root = p.reserved + static_cast<uint8_t>(volume[16]) * p.fatSectors;
    p.firstData = static_cast<uint32_t>(FirstDataSector(volume));
    p.perCluster = static_cast<uint32_t>(SectorsPerCluster(volume));
    const int32_t last = static_cast<int32_t>(Load16(goodClusters, 2) | (Load16(goodClusters, 4) << 16));
    int32_t cluster = last / 2;
    while (cluster > 2 && SlotOfCluster(goodClusters, cluster) == SlotOfCluster(goodClusters, cluster - 1)) --cluster;
    p.midSector = p.firstData + static_cast<uint32_t>(cluster - 2) * p.perCluster + 1;
    p.midSlot = static_cast<size_t>(SlotOfCluster(goodClusters, cluster) - 1);
    return p;
}

// The lines of VELMORAK.SUM that map sectors (UNREADABLE and OTHERCOPY), in order.
std::vector<std::string> MapLines(const std::string& sums) {
    std::vector<std::string> lines;
    std::istringstream in(sums);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("UNREADABLE ", 0) == 0 || line.rfind("OTHERCOPY ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

std::string Zeroed(std::string bytes, size_t at, size_t count) {
    bytes.replace(at, count, std::string(count, '\0'));
    return bytes;
}

struct Volume {
    const char* name;
    uint64_t kib;
    const char* mkfs;
};

struct Backup {
    const char* name;
    bool folder;  // a folder drive, else a FAT volume image
};

struct Fault {
    const char* name;
    std::vector<std::string> options;  // of the backup
    std::function<std::string(const Places&)> faults;
    int status;
    std::function<std::vector<std::string>(const Places&)> map;
    // The source sectors stored as zeros: in the system image, in the cluster image.
    std::function<std::vector<uint32_t>(const Places&)> systemZeros;
    std::function<std::vector<uint32_t>(const Places&)> clusterZeros;
};

class UnreadableSectors : public BatchProgramTest {
protected:
    // The image `name` of the backup at `path`.
    std::string Image(const Backup& kind, const std::string& path, const std::string& name) const {
        return kind.folder ? ReadFileBytes(path + "/" + name) : MtypeBytes(path, name);
    }

    std::string NewBackup(const Backup& kind, const std::string& name) const {
        if (kind.folder) return Folder(name);
        const std::string path = Path(name + ".img");
        MakeFatImage(path, 8192, "-F 16 -s 2");
        return path;
    }
};

TEST_F(UnreadableSectors, EveryReadableSectorIsKeptAndTheMapNamesTheRest) {
    const Volume volumes[] = {{"FAT12", 1440, "-F 12 -s 2"}, {"FAT16", 16384, "-F 16 -s 4"}};
    const Backup kinds[] = {{"folder drive", true}, {"FAT volume drive", false}};
    auto one = [](uint32_t sector) { return std::vector<uint32_t>{sector}; };
    auto none = [](const Places&) { return std::vector<uint32_t>{}; };
    const Fault faults[] = {
        {"a bad sector in the middle of a cluster",
         {},
         [](const Places& p) { return "C:r:" + std::to_string(p.midSector); },
         3,
         [](const Places& p) {
             return std::vector<std::string>{"UNREADABLE VELMORAK.DAT " + std::to_string(p.midSector) + " 1"};
         },
         none,
         [&](const Places& p) { return one(p.midSector); }},
        {"a weak sector that reads when it is tried again",
         {},
         [](const Places& p) { return "C:r:" + std::to_string(p.midSector) + "~4"; },
         0,
         [](const Places&) { return std::vector<std::string>{}; },
         none,
         none},
        {"the same weak sector with retries turned off",
         {"--retries", "0"},
         [](const Places& p) { return "C:r:" + std::to_string(p.midSector) + "~4"; },
         3,
         [](const Places& p) {
             return std::vector<std::string>{"UNREADABLE VELMORAK.DAT " + std::to_string(p.midSector) + " 1"};
         },
         none,
         [&](const Places& p) { return one(p.midSector); }},
        {"a bad sector of FAT1 that FAT2 gives",
         {},
         [](const Places& p) { return "C:r:" + std::to_string(p.reserved); },
         0,
         [](const Places& p) {
             const std::string sector = std::to_string(p.reserved);
             return std::vector<std::string>{"OTHERCOPY VELMORAK.SYS " + sector + " 1",
                                             "OTHERCOPY VELMORAK.DAT " + sector + " 1"};
         },
         none,
         none},
        {"a bad root directory sector",
         {},
         [](const Places& p) { return "C:r:" + std::to_string(p.root); },
         3,
         [](const Places& p) {
             return std::vector<std::string>{"UNREADABLE VELMORAK.SYS " + std::to_string(p.root) + " 1"};
         },
         [&](const Places& p) { return one(p.root); },
         none},
    };

    for (const Volume& v : volumes) {
        const std::string source = Path(std::string(v.name) + ".img");
        MakeFatImage(source, v.kib, v.mkfs);
        FillFragmented(source, 24, 20);
        const std::string volume = ReadFileBytes(source);
        for (const Backup& kind : kinds) {
            const std::string good = NewBackup(kind, std::string("good-") + v.name + (kind.folder ? "-f" : "-v"));
            ASSERT_EQ(Batch({"backup", source, good}).status, 0);
            const std::string goodSystem = Image(kind, good, "VELMORAK.SYS");
            const std::string goodClusters = Image(kind, good, "VELMORAK.DAT");
            const Places p = PlacesOf(volume, goodClusters);
            const size_t header = p.perCluster * kSector + 8192;
            const size_t clusterBytes = p.perCluster * kSector;

            for (const Fault& f : faults) {
                SCOPED_TRACE(std::string(v.name) + ", " + kind.name + ": " + f.name);
                const std::string backup = NewBackup(kind,
                                                     std::string("faulty-") + v.name + (kind.folder ? "-f" : "-v"));
                std::vector<std::string> arguments{"backup"};
                arguments.insert(arguments.end(), f.options.begin(), f.options.end());
                arguments.insert(arguments.end(), {source, backup});
                const BatchRun run = Batch(arguments, f.faults(p));
                ASSERT_EQ(run.status, f.status) << Transcript(run);
                EXPECT_EQ(MapLines(Image(kind, backup, "VELMORAK.SUM")), f.map(p)) << Transcript(run);

                std::string system = goodSystem;
                for (const uint32_t s : f.systemZeros(p)) system = Zeroed(system, s * kSector, kSector);
                EXPECT_TRUE(Image(kind, backup, "VELMORAK.SYS") == system);
                std::string clusters = goodClusters;
                std::string restored = volume;
                for (const uint32_t s : f.systemZeros(p)) restored = Zeroed(restored, s * kSector, kSector);
                for (const uint32_t s : f.clusterZeros(p)) {
                    const size_t within = (s - p.firstData) % p.perCluster * kSector;
                    clusters = Zeroed(clusters, header + p.midSlot * clusterBytes + within, kSector);
                    restored = Zeroed(restored, s * kSector, kSector);
                    const size_t at = header + p.midSlot * clusterBytes + within;
                    EXPECT_NE(run.err.find("sectors " + std::to_string(s) +
                                           " unreadable, stored as zeros in VELMORAK.DAT bytes " + std::to_string(at) +
                                           "-" + std::to_string(at + kSector - 1)),
                              std::string::npos)
                        << Transcript(run);
                }
                EXPECT_TRUE(Image(kind, backup, "VELMORAK.DAT") == clusters);
                const size_t lost = f.systemZeros(p).size() + f.clusterZeros(p).size();
                if (lost == 0) {
                    EXPECT_EQ(run.err.find("unreadable"), std::string::npos) << Transcript(run);
                    continue;
                }
                EXPECT_NE(run.err.find("backed up with 1 unreadable sectors (stored as zeros)"), std::string::npos)
                    << Transcript(run);

                const std::string imageName = f.systemZeros(p).empty() ? "VELMORAK.DAT" : "VELMORAK.SYS";
                const BatchRun verify = Batch({"verify", backup});
                EXPECT_EQ(verify.status, 0) << Transcript(verify);
                EXPECT_NE(verify.out.find(imageName +
                                          " holds 1 sectors that were unreadable at backup (stored as zeros)"),
                          std::string::npos)
                    << Transcript(verify);

                // The source as it is holds data where the image holds zeros: no difference.
                const uint32_t sector = f.systemZeros(p).empty() ? f.clusterZeros(p)[0] : f.systemZeros(p)[0];
                const BatchRun compare = Batch({"compare", source, backup});
                EXPECT_EQ(compare.status, 0) << Transcript(compare);
                EXPECT_NE(compare.out.find("1 sectors were unreadable at backup (stored as zeros), not compared:\n" +
                                           std::to_string(sector) + "\n"),
                          std::string::npos)
                    << Transcript(compare);

                const std::string target = Path("target.img");
                WriteFileBytes(target, volume);
                const BatchRun restore = Batch({"restore", backup, target});
                EXPECT_EQ(restore.status, 0) << Transcript(restore);
                EXPECT_NE(restore.out.find("1 sectors were unreadable at backup and are written as zeros"),
                          std::string::npos)
                    << Transcript(restore);
                EXPECT_TRUE(ReadFileBytes(target) == restored);
            }
        }
    }
}

}  // namespace
}  // namespace velmorak::testing
