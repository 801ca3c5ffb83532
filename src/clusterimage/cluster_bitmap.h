// SPDX-License-Identifier: GPL-3.0-or-later
// The cluster bitmap: one bit per FAT entry 0 to 65535 telling whether that cluster is in
// use, the highest entry in use, and the cursor of the forward walk over the used
// clusters. Filled from a drive's first FAT copy (LoadFat) or from the header block of
// VELMORAK.DAT (ReadClusterBitmap), which WriteClusterBitmap writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "drives/drive_letter.h"
#include "drives/image_file.h"
#include "imagesums/image_digest.h"

namespace velmorak {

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

// Process-wide, shared by the three cluster operations; LoadFat and ReadClusterBitmap
// replace all three.
extern ClusterBitmap gClusterBitmap;
extern int32_t gLastUsedCluster;
// 1 stands before the first data cluster.
extern int32_t gClusterCursor;

// --- FAT decoding (pure) ---------------------------------------------------------------

// The entry width in bits; platform::FatEntryBits gives it for a number of clusters.
enum class FatEntryWidth { Twelve = 12, Sixteen = 16 };

// Clears the bitmap and marks every entry in use (platform::FatEntryInUse: all but free and
// bad entries) up to entry 65535; entries beyond the bitmap are ignored. Gives back the
// highest entry in use, 0 when there is none.
int32_t DecodeFat(const uint8_t* fat, size_t bytes, FatEntryWidth width, ClusterBitmap& bitmap);

// --- The stored form (pure) ------------------------------------------------------------

void EncodeStoredBitmap(const ClusterBitmap& bitmap, uint8_t* stored);
void DecodeStoredBitmap(const uint8_t* stored, ClusterBitmap& bitmap);

// --- The walk --------------------------------------------------------------------------

// The smallest entry above `cursor` whose bit is set and that is not above `lastUsed` (nor
// above 65535); moves `cursor` onto it. 0 when none is left: `cursor` then stands past the
// end of the walk, so that every later call gives 0 too.
int32_t NextUsedCluster(const ClusterBitmap& bitmap, int32_t lastUsed, int32_t& cursor);
// The same over the process-wide bitmap, LastUsedCluster and ClusterCursor.
int32_t NextUsedCluster();
// The next run of the walk: the next used cluster, as NextUsedCluster gives it, and the used
// clusters right after it on the volume, `most` at the most (at least one). Gives back the
// run's first cluster (0 when the walk has ended) and its length in `count`, and moves
// `cursor` onto the run's last cluster, so that the walk goes on after it.
int32_t NextUsedRun(const ClusterBitmap& bitmap, int32_t lastUsed, int32_t& cursor, int32_t most, int32_t& count);
// The same over the process-wide bitmap, LastUsedCluster and ClusterCursor.
int32_t NextUsedRun(int32_t most, int32_t& count);
// How many clusters a whole walk from cluster 2 visits.
int32_t CountUsedClusters(const ClusterBitmap& bitmap, int32_t lastUsed);

// The first logical sector of cluster c with the current layout.
uint32_t ClusterFirstSector(int32_t cluster);

// --- Drive and image access ------------------------------------------------------------

// Builds the bitmap from the first FAT copy of `drive`, whose boot parameters have just
// been read. error: 0, or the failed ReadSectors result after " Error loading FAT" and a
// key (the bitmap then stays empty).
void LoadFat(DriveLetter drive, int16_t& error);

// Writes the header block from the start of the file; the position is left where the
// first cluster slot begins. On failure " Error writing backup FAT bits" and a key. The
// bytes written are fed to `digest` when there is one.
void WriteClusterBitmap(FileHandle file, FileError& error, ImageDigest* digest = nullptr);
// Reads the header block: the stored sectors per cluster become SectorsPerCluster of the
// layout, LastUsedCluster and the bitmap are replaced, the cursor goes back to 1 (also on
// failure) and the position is left after the bitmap. A stored sectors-per-cluster value
// that no boot sector can hold, or a file shorter than the header block, is a failure:
// " Error reading backup FAT bits" and a key.
void ReadClusterBitmap(FileHandle file, FileError& error);

// Reads the next used cluster of the walk into `destination` (one cluster slot).
// cluster: the cluster read, 0 when the walk has ended (nothing read). error: 0, or the
// failed ReadSectors result after "Cluster load error: " and a key.
void LoadNextCluster(DriveLetter drive, uint8_t* destination, int32_t& cluster, int16_t& error);
// Reads cluster `cluster` into `destination`, as LoadNextCluster does for the cluster the
// walk gives it, with the same line and key on failure; the walk does not move.
void LoadCluster(DriveLetter drive, uint8_t* destination, int32_t cluster, int16_t& error);

}  // namespace velmorak
