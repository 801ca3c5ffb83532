// SPDX-License-Identifier: GPL-3.0-or-later
#include "clusterimage/cluster_test_drives.h"

#include "clusterimage/cluster_bitmap.h"
#include "host/command_line.h"
#include "host/host_state.h"
#include "support/volume_tools.h"

namespace velmorak::testing {

// Builds the pieces cluster tests compare against: drive mappings that last until the fixture is
// destroyed, an image file's bytes, and a cluster's place in a raw volume. Tests recompute a slot
// with SlotBytes and find it at ClusterOffset, which needs the sector number from
// FirstDataSectorOf.
ClusterDrives::ClusterDrives() = default;

ClusterDrives::~ClusterDrives() { host::ResetHostState(); }

void ClusterDrives::Map(const std::vector<std::string>& arguments) {
    const host::CommandLine command = host::ApplyCommandLine(arguments);
    // A failed ASSERT_EQ returns from Map only; the calling test carries on.
    ASSERT_EQ(command.action, host::CommandLine::Action::Run) << command.message;
}

std::string SlotBytes(int slot, int clusterBytes) {
    return PatternBytes(static_cast<size_t>(clusterBytes), 7000u + slot);
}

// Slots are numbered from 1 and may outnumber the clusters, which gives an image with left-over
// slots.
std::string ClusterImageBytes(int16_t sectorsPerCluster, int32_t lastUsed, const std::set<int32_t>& clusters, int slots,
                              int clusterBytes) {
    std::string bytes;
    bytes.push_back(static_cast<char>(sectorsPerCluster & 0xFF));
    bytes.push_back(static_cast<char>((sectorsPerCluster >> 8) & 0xFF));
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((static_cast<uint32_t>(lastUsed) >> (8 * i)) & 0xFF));
    const int64_t region = static_cast<int64_t>(sectorsPerCluster) * 512;
    // The six header bytes count towards the region: 4 sectors give 2048 bytes, so 2042 spaces
    // follow.
    if (region > 6) bytes.append(static_cast<size_t>(region - 6), ' ');
    clusterimage::ClusterBitmap bitmap;
    for (int32_t c : clusters) bitmap.Set(c);
    std::string stored(clusterimage::kStoredBitmapBytes, '\0');
    clusterimage::EncodeStoredBitmap(bitmap, reinterpret_cast<uint8_t*>(stored.data()));
    bytes += stored;
    for (int k = 1; k <= slots; ++k) bytes += SlotBytes(k, clusterBytes);
    return bytes;
}

uint64_t ClusterOffset(int32_t cluster, int sectorsPerCluster, int firstDataSector, int bytesPerSector) {
    // Data clusters start at 2: cluster 5 with 4 sectors each and first data sector 100 gives (12
    // + 100) * 512 = 57344.
    return (static_cast<uint64_t>(cluster - 2) * sectorsPerCluster + firstDataSector) * bytesPerSector;
}

int FirstDataSectorOf(const std::string& image) {
    const std::string boot = ReadFileHead(image, 512);
    // Without the casts, a signed char of 0x80 or more would sign-extend and spoil the sum.
    auto u16 = [&](int at) { return static_cast<uint8_t>(boot[at]) | (static_cast<uint8_t>(boot[at + 1]) << 8); };
    const int bytesPerSector = u16(11);
    const int reserved = u16(14);
    const int fats = static_cast<uint8_t>(boot[16]);
    const int rootEntries = u16(17);
    const int sectorsPerFat = u16(22);
    // The root directory rounds up to whole sectors: 512 entries of 32 bytes fill 32 sectors of
    // 512.
    return reserved + fats * sectorsPerFat + (rootEntries * 32 + bytesPerSector - 1) / bytesPerSector;
}

}  // namespace velmorak::testing
