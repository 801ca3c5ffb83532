// SPDX-License-Identifier: GPL-3.0-or-later
// The cluster bitmap: one bit per FAT entry 0 to 65535 telling whether that cluster is in
// use; and the walk of one operation over the used clusters (the bitmap, the highest entry
// in use, the cursor, and where the walked drive's clusters lie). Filled from a drive's
// first FAT copy (LoadFat) or from the header block of VELMORAK.DAT (ReadClusterBitmap),
// which WriteClusterBitmap writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "drives/boot_parameters.h"
#include "drives/drive_letter.h"
#include "drives/image_file.h"
#include "drives/read_around.h"
#include "drives/volume_session.h"
#include "imagesums/image_digest.h"

namespace velmorak::clusterimage {

inline constexpr int kClusterBitmapWords = 4096;
inline constexpr int32_t kClusterBitmapEntries = 65536;
inline constexpr int32_t kLastBitmapEntry = kClusterBitmapEntries - 1;
// The bitmap as it is stored in an image: the 4096 words, each little-endian.
inline constexpr uint32_t kStoredBitmapBytes = 8192;

// Entry n is word n / 16, bit 0x8000 >> (n % 16).
struct ClusterBitmap {
    std::array<uint16_t, kClusterBitmapWords> words{};

    void Clear() { words.fill(0); }
    void Set(int32_t entry) { words[entry >> 4] |= static_cast<uint16_t>(0x8000u >> (entry & 15)); }
    bool Test(int32_t entry) const { return (words[entry >> 4] & (0x8000u >> (entry & 15))) != 0; }
};

// --- FAT decoding (pure) ---------------------------------------------------------------

// The entry width in bits; fat::FatEntryBits gives it for a number of clusters.
enum class FatEntryWidth { Twelve = 12, Sixteen = 16 };

// Clears the bitmap and marks every entry in use (fat::FatEntryInUse: all but free and
// bad entries) up to entry 65535; entries beyond the bitmap are ignored. Entry 0 holds the
// media descriptor, never a link: it is marked only when it reads as an end of chain (media
// F8 to FF), not for media F0 (0xFF0, 0xFFF0). Gives back the highest entry in use, 0 when
// there is none.
int32_t DecodeFat(const uint8_t* fat, size_t bytes, FatEntryWidth width, ClusterBitmap& bitmap);

// --- The stored form (pure) ------------------------------------------------------------

void EncodeStoredBitmap(const ClusterBitmap& bitmap, uint8_t* stored);
void DecodeStoredBitmap(const uint8_t* stored, ClusterBitmap& bitmap);

// --- The walk --------------------------------------------------------------------------

// The smallest entry above `cursor` whose bit is set and that is not above `lastUsed` (nor
// above 65535); moves `cursor` onto it. 0 when none is left: `cursor` then stands past the
// end of the walk, so that every later call gives 0 too.
int32_t NextUsedCluster(const ClusterBitmap& bitmap, int32_t lastUsed, int32_t& cursor);
// The next run of the walk: the next used cluster, as NextUsedCluster gives it, and the used
// clusters right after it on the volume, `most` at the most (at least one). Gives back the
// run's first cluster (0 when the walk has ended) and its length in `count`, and moves
// `cursor` onto the run's last cluster, so that the walk goes on after it.
int32_t NextUsedRun(const ClusterBitmap& bitmap, int32_t lastUsed, int32_t& cursor, int32_t most, int32_t& count);
// How many clusters a whole walk from cluster 2 visits.
int32_t CountUsedClusters(const ClusterBitmap& bitmap, int32_t lastUsed);

// Where the clusters of a drive lie: what the walk's reads and writes take of its layout.
struct ClusterPlacement {
    int32_t sectorsPerCluster = 0;
    int32_t bytesPerSector = 0;
    int32_t firstDataSector = 0;

    int32_t BytesPerCluster() const { return sectorsPerCluster * bytesPerSector; }
    // The first logical sector of cluster c.
    uint32_t FirstSector(int32_t cluster) const {
        const int64_t sector = static_cast<int64_t>(cluster - 2) * sectorsPerCluster + firstDataSector;
        return static_cast<uint32_t>(sector);
    }
};

// The placement of the drive whose boot parameters were read last.
ClusterPlacement PlacementOf(const drives::VolumeLayout& layout);

// One operation's walk over the used clusters. 1 stands before the first data cluster.
struct ClusterWalk {
    ClusterBitmap bitmap;
    int32_t lastUsed = 0;
    int32_t cursor = 1;
    ClusterPlacement placement;

    int32_t Next() { return NextUsedCluster(bitmap, lastUsed, cursor); }
    int32_t NextRun(int32_t most, int32_t& count) { return NextUsedRun(bitmap, lastUsed, cursor, most, count); }
    int32_t CountUsed() const { return CountUsedClusters(bitmap, lastUsed); }
};

// --- Drive and image access ------------------------------------------------------------
// None of these prints: the operation says the line that goes with a failure.

inline constexpr std::string_view kLoadFatErrorLine = " Error loading FAT";
inline constexpr std::string_view kWriteBitmapErrorLine = " Error writing backup FAT bits";
inline constexpr std::string_view kReadBitmapErrorLine = " Error reading backup FAT bits";
// "Cluster load error: " and the failed ReadSectors result.
std::string ClusterLoadErrorLine(int16_t status);

// Builds the walk from the first FAT copy of the session's drive: its bitmap, last used
// entry and placement; the cursor goes back to 1. 0, or the failed ReadSectors result
// (the bitmap then stays empty).
[[nodiscard]] int16_t LoadFat(const drives::VolumeSession& volume, ClusterWalk& walk);

// What LoadFatAround read of the FAT.
struct FatLoad {
    int16_t status = 0;                  // 0, or the last failed read when no sector of the FAT could be read
    drives::SectorSpans takenFromOther;  // sectors of the first copy that another copy gave
    drives::SectorSpans unreadable;      // sectors of the first copy no copy could give (read as free)
};

// As LoadFat for a backup: the first copy read around its damage with the retries of
// `policy`, and each of its sectors that stays unreadable taken from the other copies,
// which are read only then. Fails (the bitmap empty) only when no sector of the FAT could
// be read in any copy.
[[nodiscard]] FatLoad LoadFatAround(const drives::VolumeSession& volume, ClusterWalk& walk,
                                    const drives::RetryPolicy& policy);

// Writes the header block of `walk` (its sectors per cluster, last used entry and bitmap)
// from the start of the file; the position is left where the first cluster slot begins.
// The bytes written are fed to `digest` when there is one. 0, or the failed write's error.
[[nodiscard]] drives::FileError WriteClusterBitmap(drives::FileHandle file, const ClusterWalk& walk,
                                                   imagesums::ImageDigest* digest = nullptr);

struct StoredHeader {
    drives::FileError error = 0;
    int32_t sectorsPerCluster = 0;  // as the image stores it
};
// Reads the header block: the last used entry and the bitmap of `walk` are replaced, its
// cursor goes back to 1 (also on failure) and the position is left after the bitmap; its
// placement stays the drive's. A stored sectors-per-cluster value that no boot sector can
// hold, or a file shorter than the header block, is a failure.
[[nodiscard]] StoredHeader ReadClusterBitmap(drives::FileHandle file, ClusterWalk& walk);

// Reads cluster `cluster` of the session's drive into `destination` (one cluster slot): 0,
// or the failed ReadSectors result. The walk does not move.
[[nodiscard]] int16_t LoadCluster(const drives::VolumeSession& volume, const ClusterPlacement& placement,
                                  uint8_t* destination, int32_t cluster);

}  // namespace velmorak::clusterimage
