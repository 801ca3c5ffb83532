// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysimage/target_fit.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fat/fat_geometry.h"
#include "fat/fat_table.h"

namespace velmorak::sysimage {

namespace {

// Decides whether the FAT copies and root read from an image fit the target, and prepares the boot
// sector and media byte to be written with them. CheckImageFitsTarget compares the FAT entry
// widths first, because one width must serve both volumes in the cluster scan, then looks for
// clusters and root entries in use beyond the target's limits. An empty string means that it fits.
constexpr uint32_t kDirectoryEntryBytes = 32;
constexpr uint8_t kEndOfDirectory = 0x00;
constexpr uint8_t kDeletedEntry = 0xE5;

std::string Refusal(const std::string& line) { return line + " ... type any key to exit"; }

// True when a FAT copy marks a cluster past `lastCluster` as in use: anything but free or
// bad, up to the last cluster of the image's own volume that the copy holds an entry for.
bool UsesClustersPast(const ImageArea& fat, int bits, int64_t lastCluster, int64_t imageLastCluster) {
    const std::vector<uint8_t> entries(fat.bytes, fat.bytes + fat.length);
    // Does not run at all when the target has at least as many clusters as the image's volume.
    for (int64_t cluster = lastCluster + 1; cluster <= imageLastCluster; ++cluster) {
        const auto c = static_cast<uint32_t>(cluster);
        // Testing the entry's last byte also stops at a 12-bit entry that is cut by the end of the
        // copy.
        if (fat::FatEntryLastByte(bits, c) >= entries.size()) break;
        const uint32_t value = fat::FatEntry(entries, bits, c);
        if (fat::FatEntryInUse(bits, value)) return true;
    }
    return false;
}

// True when the root holds an entry in use at or past entry `entries`, before its end.
bool UsesEntriesPast(const ImageArea& root, int64_t entries) {
    const int64_t held = root.length / kDirectoryEntryBytes;
    for (int64_t i = 0; i < held; ++i) {
        const uint8_t first = root.bytes[i * kDirectoryEntryBytes];
        // Entries after the end mark are not in use, whatever bytes they hold.
        if (first == kEndOfDirectory) return false;
        // With room for 112 entries, index 112 is the first without a place; a deleted entry there
        // loses nothing.
        if (i >= entries && first != kDeletedEntry) return true;
    }
    return false;
}

}  // namespace

drives::BootSector RestoredBootSector(const drives::BootSector& image, const drives::BootSector& target) {
    drives::BootSector restored = image;
    // The target keeps its own parameter block, so its boot sector still describes its real
    // geometry; all other bytes come from the image.
    std::memcpy(restored.bytes.data() + drives::kBootParametersOffset,
                target.bytes.data() + drives::kBootParametersOffset, drives::kBootParametersLength);
    return restored;
}

int64_t DataClusters(const fat::BootParameters& p) {
    // Both values are divisors below; zero clusters is the answer for such parameters.
    if (p.BytesPerSector == 0 || p.SectorsPerCluster == 0) return 0;
    const int64_t total = p.SectorsPerVolume != 0 ? p.SectorsPerVolume : p.HugeSectorsPerVol;
    // The root is rounded up to whole sectors. For 2880 sectors, 1 reserved, two FATs of 9 and 224
    // entries of 32 bytes, data starts at 1 + 18 + 14 = 33, leaving 2847 clusters of one sector.
    const int64_t firstData = int64_t{p.ReservedSectors} + int64_t{p.NumberOfFATs} * p.SectorsPerFAT +
                              (int64_t{p.RootDirEntries} * kDirectoryEntryBytes + p.BytesPerSector - 1) /
                                  p.BytesPerSector;
    return total > firstData ? (total - firstData) / p.SectorsPerCluster : 0;
}

int FatEntryBits(const fat::BootParameters& parameters) {
    return fat::FatEntryBits(static_cast<uint64_t>(DataClusters(parameters)));
}

void TakeTargetMediaByte(uint8_t* fat, uint32_t bytes, const fat::BootParameters& image,
                         const fat::BootParameters& target) {
    // The media descriptor is also the first byte of a FAT, so it must follow the target's boot
    // sector.
    if (bytes == 0 || image.MediaDescriptor == target.MediaDescriptor) return;
    fat[0] = target.MediaDescriptor;
}

std::string CheckImageFitsTarget(const fat::BootParameters& image, const fat::BootParameters& target,
                                 const ImageArea* fats, int fatCount, const ImageArea& root) {
    const int bits = FatEntryBits(image);
    const int targetBits = FatEntryBits(target);
    if (bits != targetBits) {
        return Refusal(" FAT" + std::to_string(bits) + " backup does not fit a FAT" + std::to_string(targetBits) +
                       " TARGET drive");
    }
    // Cluster numbers run from 2 to the count + 1.
    const int64_t lastCluster = DataClusters(target) + 1;
    const int64_t imageLastCluster = DataClusters(image) + 1;
    for (int i = 0; i < fatCount; ++i) {
        if (UsesClustersPast(fats[i], bits, lastCluster, imageLastCluster)) {
            return Refusal(" Backup uses clusters past the end of TARGET drive");
        }
    }
    if (UsesEntriesPast(root, target.RootDirEntries))
        return Refusal(" Backup root directory does not fit TARGET drive");
    return {};
}

}  // namespace velmorak::sysimage
