// SPDX-License-Identifier: GPL-3.0-or-later
// The check that a VELMORAK.DAT's bitmap belongs with the FAT in a VELMORAK.SYS, on system
// images cut from volumes made by mkfs.fat and filled by mcopy (which takes clusters in
// order from 2 on a fresh volume), against header blocks built byte by byte.
#include "clusterimage/pair_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "cluster_test_drives.h"
#include "clusterimage/cluster_bitmap.h"
#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak::testing {
namespace {

struct Volume {
    std::string system;        // the system area, as VELMORAK.SYS holds it
    std::set<int32_t> in_use;  // the FAT entries in use: the media entries as the bitmap keeps them, and the files'
    int32_t last_used = 0;
};

// A fresh volume with files of `cluster_counts` clusters each, written in order.
Volume MakeVolume(const ScratchDir& scratch, const std::string& options, uint64_t kib, int cluster_bytes,
                  const std::vector<int>& cluster_counts) {
    const std::string image = scratch / "volume.img";
    MakeFatImage(image, kib, options);
    Volume volume;
    int32_t next = 2;
    for (size_t i = 0; i < cluster_counts.size(); ++i) {
        const std::string host = scratch / "host.bin";
        WriteFileBytes(host, PatternBytes(static_cast<size_t>(cluster_counts[i]) * cluster_bytes - 7, 1 + i));
        McopyInto(image, host, "FILE" + std::to_string(i) + ".BIN");
        for (int k = 0; k < cluster_counts[i]; ++k) volume.in_use.insert(next++);
    }
    volume.last_used = next - 1;
    volume.system = ReadFileHead(image, static_cast<size_t>(FirstDataSectorOf(image)) * 512);
    // Entry 1 is always taken; entry 0 holds the media byte, and counts as in use only
    // where it reads as the end of a chain (media F8 and above, not a floppy's F0).
    volume.in_use.insert(1);
    if (static_cast<uint8_t>(volume.system[21]) >= 0xF8) volume.in_use.insert(0);
    return volume;
}

std::string Header(int16_t sectors_per_cluster, int32_t last_used, const std::set<int32_t>& clusters) {
    return ClusterImageBytes(sectors_per_cluster, last_used, clusters, 0, 0);
}

clusterimage::PairCheck Check(const std::string& system, const std::string& header) {
    const auto bytes = [](const std::string& text) {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    };
    return clusterimage::CheckPairBitmap(bytes(system), bytes(header));
}

struct PairCase {
    const char* what;
    // Changes the system image or the header of a matching pair.
    std::function<void(std::string& system, std::string& header, const Volume& volume)> change;
    clusterimage::PairMatch match;
    int32_t first_difference = 0;
    int32_t differing = 0;
};

struct LayoutCase {
    const char* what;
    const char* options;
    uint64_t kib;
    int16_t sectors_per_cluster;
};

class PairCheckTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PairCheckTest, TheBitmapMustBeTheClustersTheFatUses) {
    const LayoutCase& layout = GetParam();
    ScratchDir scratch;
    const int cluster_bytes = layout.sectors_per_cluster * 512;
    const Volume volume = MakeVolume(scratch, layout.options, layout.kib, cluster_bytes, {3, 1, 5});
    const Volume other = MakeVolume(scratch, layout.options, layout.kib, cluster_bytes, {3, 2, 5});
    const int16_t s = layout.sectors_per_cluster;
    const auto with = [](std::set<int32_t> clusters, int32_t add, int32_t drop) {
        if (add) clusters.insert(add);
        if (drop) clusters.erase(drop);
        return clusters;
    };

    const PairCase cases[] = {
        {"one backup", [](std::string&, std::string&, const Volume&) {}, clusterimage::PairMatch::Matches},
        {"a cluster more in the bitmap",
         [&](std::string&, std::string& header, const Volume& v) {
             header = Header(s, v.last_used, with(v.in_use, 40, 0));
         },
         clusterimage::PairMatch::BitmapDiffers, 40, 1},
        {"a cluster less in the bitmap",
         [&](std::string&, std::string& header, const Volume& v) {
             header = Header(s, v.last_used, with(v.in_use, 0, 5));
         },
         clusterimage::PairMatch::BitmapDiffers, 5, 1},
        {"the last entry of the bitmap",
         [&](std::string&, std::string& header, const Volume& v) {
             header = Header(s, v.last_used, with(v.in_use, clusterimage::kLastBitmapEntry, 0));
         },
         clusterimage::PairMatch::BitmapDiffers, clusterimage::kLastBitmapEntry, 1},
        {"another backup's system image",
         [&](std::string& system, std::string&, const Volume&) { system = other.system; },
         clusterimage::PairMatch::BitmapDiffers, 11, 1},
        {"the last used cluster",
         [&](std::string&, std::string& header, const Volume& v) { header = Header(s, v.last_used + 1, v.in_use); },
         clusterimage::PairMatch::LastUsedDiffers},
        {"clusters of another size",
         [&](std::string&, std::string& header, const Volume& v) {
             header = Header(static_cast<int16_t>(s * 2), v.last_used, v.in_use);
         },
         clusterimage::PairMatch::ClusterSizeDiffers},
        {"a system image cut inside its FAT",
         [](std::string& system, std::string&, const Volume&) { system.resize(512 + 100); },
         clusterimage::PairMatch::SystemImageUnusable},
        {"no boot sector", [](std::string& system, std::string&, const Volume&) { system.assign(system.size(), '\0'); },
         clusterimage::PairMatch::SystemImageUnusable},
        {"a header cut inside its bitmap",
         [](std::string&, std::string& header, const Volume&) { header.resize(header.size() - 1); },
         clusterimage::PairMatch::ClusterHeaderUnusable},
        {"a header of six bytes", [](std::string&, std::string& header, const Volume&) { header.resize(6); },
         clusterimage::PairMatch::ClusterHeaderUnusable},
        {"no header", [](std::string&, std::string& header, const Volume&) { header.clear(); },
         clusterimage::PairMatch::ClusterHeaderUnusable},
        {"sectors per cluster 0",
         [&](std::string&, std::string& header, const Volume& v) { header = Header(0, v.last_used, v.in_use); },
         clusterimage::PairMatch::ClusterHeaderUnusable},
        {"sectors per cluster 3",
         [&](std::string&, std::string& header, const Volume& v) { header = Header(3, v.last_used, v.in_use); },
         clusterimage::PairMatch::ClusterHeaderUnusable},
        {"negative sectors per cluster",
         [&](std::string&, std::string& header, const Volume&) {
             header[0] = '\x00';
             header[1] = '\x80';
         },
         clusterimage::PairMatch::ClusterHeaderUnusable},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string system = volume.system;
        std::string header = Header(s, volume.last_used, volume.in_use);
        c.change(system, header, volume);
        const clusterimage::PairCheck check = Check(system, header);
        EXPECT_EQ(check.match, c.match);
        if (c.match == clusterimage::PairMatch::BitmapDiffers) {
            EXPECT_EQ(check.first_difference, c.first_difference);
            EXPECT_EQ(check.differing_entries, c.differing);
        }
    }
}

TEST_P(PairCheckTest, ABadClusterIsNoClusterInUse) {
    const LayoutCase& layout = GetParam();
    ScratchDir scratch;
    Volume volume = MakeVolume(scratch, layout.options, layout.kib, layout.sectors_per_cluster * 512, {2});
    // Cluster 30 marked bad in the first FAT copy (at sector 1 on these volumes).
    const bool twelve = std::string(layout.options).find("-F 12") != std::string::npos;
    if (twelve) {
        // Entry 30 is even: its low byte and the low nibble of the next.
        volume.system[512 + 45] = '\xF7';
        volume.system[512 + 46] = static_cast<char>((volume.system[512 + 46] & 0xF0) | 0x0F);
    } else {
        volume.system[512 + 60] = '\xF7';
        volume.system[512 + 61] = '\xFF';
    }
    EXPECT_EQ(Check(volume.system, Header(layout.sectors_per_cluster, volume.last_used, volume.in_use)).match,
              clusterimage::PairMatch::Matches);
}

const LayoutCase kLayouts[] = {
    {"floppy", "-f 2 -F 12", 1440, 1},
    {"fat16", "-F 16 -s 4", 20000, 4},
};

INSTANTIATE_TEST_SUITE_P(Layouts, PairCheckTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace velmorak::testing
