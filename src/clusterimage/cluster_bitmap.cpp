// SPDX-License-Identifier: GPL-3.0-or-later
#include "clusterimage/cluster_bitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "clusterimage/cluster_image.h"
#include "drives/session_read_around.h"
#include "drives/volume_checks.h"
#include "fat/fat_table.h"
#include "fat/little_endian.h"
#include "console/number_format.h"

namespace velmorak::clusterimage {

namespace {

// Bytes of FAT that hold the entries the bitmap can record.
size_t FatBytesForBitmap(FatEntryWidth width) {
    // Clusters are numbered from 2, so the 65536 entries of the bitmap stand for 65534 clusters
    // plus the reserved entries 0 and 1.
    return fat::FatBytesNeeded(static_cast<int>(width), kClusterBitmapEntries - 2);
}

// The pointer looks into the string's own storage, so it holds only while that string lives and is
// not resized.
const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

}  // namespace

int32_t DecodeFat(const uint8_t* fat, size_t bytes, FatEntryWidth width, ClusterBitmap& bitmap) {
    bitmap.Clear();
    const int bits = static_cast<int>(width);
    // Both bounds matter: the buffer may be shorter than the bitmap, and a FAT with more entries
    // than the bitmap must not make Set write past its words.
    const size_t entries = std::min(fat::FatEntryCount(bytes, bits), static_cast<size_t>(kClusterBitmapEntries));
    // Stays 0 as well when entry 0 is the only one marked; a walk starts after entry 1, so it
    // finds nothing in either case.
    int32_t lastUsed = 0;
    for (size_t entry = 0; entry < entries; ++entry) {
        const uint32_t value = fat::FatEntryValue(fat, bits, entry);
        const bool inUse = entry == 0 ? fat::EndsChain(bits, value) : fat::FatEntryInUse(bits, value);
        if (!inUse) continue;
        bitmap.Set(static_cast<int32_t>(entry));
        lastUsed = static_cast<int32_t>(entry);
    }
    return lastUsed;
}

void EncodeStoredBitmap(const ClusterBitmap& bitmap, uint8_t* stored) {
    for (int w = 0; w < kClusterBitmapWords; ++w) fat::Store16(stored + 2 * w, bitmap.words[w]);
}

void DecodeStoredBitmap(const uint8_t* stored, ClusterBitmap& bitmap) {
    // The stored words are little-endian: on such a host they are the bitmap's words as
    // they stand.
    if constexpr (std::endian::native == std::endian::little) {
        // The copy below is only right while the in-memory words take exactly the stored 8192
        // bytes.
        static_assert(sizeof(bitmap.words) == kStoredBitmapBytes);
        std::memcpy(bitmap.words.data(), stored, kStoredBitmapBytes);
    } else {
        for (int w = 0; w < kClusterBitmapWords; ++w) bitmap.words[w] = fat::Load16(stored + 2 * w);
    }
}

// Looks at one 16-bit word at a time instead of one entry, so long free stretches cost one step
// per 16 entries. With the cursor at 1 the first candidate is entry 2, which keeps the reserved
// entries out of the walk.
int32_t NextUsedCluster(const ClusterBitmap& bitmap, int32_t lastUsed, int32_t& cursor) {
    const int32_t limit = std::min(lastUsed, kLastBitmapEntry);
    if (cursor >= limit) {
        // Nothing is left; a cursor below a negative limit already stands past it.
        if (cursor < limit + 1) cursor = limit + 1;
        return 0;
    }
    int32_t entry = cursor + 1;
    while (entry <= limit) {
        const uint16_t word = bitmap.words[entry >> 4];
        // Drops the entries of this word that lie before `entry`. For entry 19 the mask is 0xFFFF
        // >> 3 = 0x1FFF; if word 1 is 0x8040, entry 16 falls away and 0x0040 is left, whose 9
        // leading zeros give entry 16 + 9 = 25.
        const uint16_t ahead = static_cast<uint16_t>(word & (0xFFFFu >> (entry & 15)));
        if (ahead == 0) {
            // Goes on at the first entry of the next word, from 19 to 32 for example.
            entry = ((entry >> 4) + 1) << 4;
            continue;
        }
        entry = (entry & ~15) + std::countl_zero(ahead);
        // The word that holds the limit can have bits set beyond it, and those do not belong to
        // the walk.
        if (entry > limit) break;
        cursor = entry;
        return entry;
    }
    cursor = limit + 1;
    return 0;
}

// With entries 5, 6, 7 and 9 in use and `most` 2, successive calls give 5 (count 2), 7 (count 1)
// and 9 (count 1). A `most` below 1 still gives a run of one cluster.
int32_t NextUsedRun(const ClusterBitmap& bitmap, int32_t lastUsed, int32_t& cursor, int32_t most, int32_t& count) {
    count = 0;
    const int32_t first = NextUsedCluster(bitmap, lastUsed, cursor);
    if (first == 0) return 0;
    const int32_t limit = std::min(lastUsed, kLastBitmapEntry);
    count = 1;
    // The limit is tested before the bit, so that cursor + 1 never goes beyond entry 65535, the
    // last one the words hold.
    while (count < most && cursor < limit && bitmap.Test(cursor + 1)) {
        ++cursor;
        ++count;
    }
    return first;
}

int32_t CountUsedClusters(const ClusterBitmap& bitmap, int32_t lastUsed) {
    // The set bits of entries 2 to the walk's limit, a word at a time: entry n is bit
    // 0x8000 >> (n % 16) of word n / 16, so the first word drops its two top bits (entries 0
    // and 1) and the last keeps only the bits down to the limit.
    const int32_t limit = std::min(lastUsed, kLastBitmapEntry);
    if (limit < 2) return 0;
    const int32_t lastWord = limit >> 4;
    int32_t count = 0;
    for (int32_t w = 0; w <= lastWord; ++w) {
        uint32_t word = bitmap.words[w];
        if (w == 0) word &= 0x3FFFu;
        // For a limit of 20 the shift is 15 - 4 = 11, which leaves 0xF800 in the low 16 bits: the
        // five entries 16 to 20. When the limit is below 16, both masks apply to the same word.
        if (w == lastWord) word &= 0xFFFFu << (15 - (limit & 15));
        count += std::popcount(word & 0xFFFFu);
    }
    return count;
}

ClusterPlacement PlacementOf(const drives::VolumeLayout& layout) {
    return {layout.SectorsPerCluster, layout.BytesPerSector, layout.FirstDataSector};
}

std::string ClusterLoadErrorLine(int16_t status) { return "Cluster load error: " + console::ListNumber(status); }

namespace {

FatEntryWidth WidthOf(const drives::VolumeLayout& layout) {
    // A negative cluster count is raised to 0 first, since the unsigned cast would turn it into a
    // huge one. The enum's values are the widths in bits, so the result casts straight to it.
    return static_cast<FatEntryWidth>(fat::FatEntryBits(static_cast<uint64_t>(std::max(layout.TotalClusters, 0))));
}

// The sectors of the first FAT copy that hold entries the bitmap can record: a damaged
// SectorsPerFAT can never size more than that.
int32_t BitmapFatSectors(const drives::VolumeSession& volume) {
    const int32_t bytesPerSector = volume.layout.BytesPerSector;
    int32_t sectors = volume.parameters.SectorsPerFAT;
    // Keeps the division below from running on zero; both loaders skip their read when they get 0
    // sectors.
    if (bytesPerSector <= 0) return 0;
    if (sectors > 0) {
        const size_t needed = FatBytesForBitmap(WidthOf(volume.layout));
        // Rounded up to whole sectors. A 16-bit FAT needs 65536 x 2 = 131072 bytes, which is 256
        // sectors of 512 bytes, so a SectorsPerFAT of 300 is cut to 256.
        const int32_t most = static_cast<int32_t>((needed + bytesPerSector - 1) / bytesPerSector);
        sectors = std::min(sectors, most);
    }
    return std::max(sectors, 0);
}

// Runs before any read, so that a loader that fails leaves an empty bitmap with the drive's
// placement already set.
void StartWalk(const drives::VolumeSession& volume, ClusterWalk& walk) {
    walk.bitmap.Clear();
    walk.lastUsed = 0;
    walk.placement = PlacementOf(volume.layout);
    walk.cursor = 1;
}

}  // namespace

// Reads the first copy, and only if it has gaps and there are further copies reads those, mends
// the first in memory and decodes it. The drive itself is only read.
FatLoad LoadFatAround(const drives::VolumeSession& volume, ClusterWalk& walk, const drives::RetryPolicy& policy) {
    StartWalk(volume, walk);
    FatLoad load;
    const drives::VolumeLayout& layout = volume.layout;
    const auto sectors = static_cast<uint32_t>(BitmapFatSectors(volume));
    const auto bytesPerSector = static_cast<size_t>(std::max(layout.BytesPerSector, 0));
    const uint32_t copies = std::max<uint32_t>(volume.parameters.NumberOfFATs, 1);
    const auto stride = static_cast<uint32_t>(volume.parameters.SectorsPerFAT);
    const auto first = static_cast<uint32_t>(layout.ReservedSectors);
    const size_t copyBytes = size_t{sectors} * bytesPerSector;
    std::vector<uint8_t> fat(copyBytes);
    if (sectors > 0) {
        drives::SessionReadAround read = drives::ReadAroundOnDrive(volume, first, sectors, 1, fat, policy);
        drives::SectorSpans unreadable = read.read.Unreadable;
        if (!unreadable.empty() && copies > 1) {
            // The other copies, each as far as the first.
            fat.resize(copyBytes * copies);
            for (uint32_t k = 1; k < copies; ++k) {
                // Copies lie a full SectorsPerFAT apart on the volume, even when `sectors` was cut
                // to what the bitmap needs; in the buffer they follow each other without a gap.
                const uint64_t at = uint64_t{first} + uint64_t{k} * stride;
                if (at + sectors > UINT32_MAX) break;
                const drives::SessionReadAround other =
                    drives::ReadAroundOnDrive(volume, static_cast<uint32_t>(at), sectors, 1,
                                              std::span<uint8_t>(fat).subspan(k * copyBytes, copyBytes), policy);
                for (const drives::SectorSpan& span : other.read.Unreadable) drives::AddSectorSpan(unreadable, span);
            }
            const drives::MendedFat mended = drives::MendFatCopiesInPlace(
                fat, {first, stride, sectors, copies, static_cast<uint32_t>(bytesPerSector)}, unreadable);
            // The lists cover sectors of all the copies, but only the first is decoded, so only
            // its sectors are reported.
            load.takenFromOther = drives::ClipSectorSpans(mended.TakenFromOther, first, sectors);
            load.unreadable = drives::ClipSectorSpans(mended.Unreadable, first, sectors);
            // Cut back to the first copy, or DecodeFat would take the next copy's bytes for
            // further entries.
            fat.resize(copyBytes);
        } else {
            load.unreadable = unreadable;
        }
        if (drives::SectorsIn(load.unreadable) == sectors) {
            // A status of 0 would read as success, so 1 stands in when the read names no failure.
            load.status = read.lastFailure != 0 ? read.lastFailure : 1;
            return load;
        }
    }
    // Also reached when some sectors are still missing: the status stays 0, and a caller learns of
    // the gaps only from `unreadable`.
    walk.lastUsed = DecodeFat(fat.data(), fat.size(), WidthOf(layout), walk.bitmap);
    return load;
}

int16_t LoadFat(const drives::VolumeSession& volume, ClusterWalk& walk) {
    const drives::VolumeLayout& layout = volume.layout;
    StartWalk(volume, walk);
    const auto width = WidthOf(layout);

    // The first FAT copy in one request, as far as it holds entries the bitmap can record.
    const int32_t bytesPerSector = layout.BytesPerSector;
    const int32_t sectors = BitmapFatSectors(volume);
    std::vector<uint8_t> fat(static_cast<size_t>(std::max(sectors, 0)) * std::max(bytesPerSector, 0));
    if (sectors > 0) {
        const int16_t status = drives::ReadSectors(volume, fat.data(), static_cast<uint32_t>(layout.ReservedSectors),
                                                   sectors);
        // The walk is still as StartWalk left it, so the caller gets no partly filled bitmap.
        if (status != 0) return status;
    }
    walk.lastUsed = DecodeFat(fat.data(), fat.size(), width, walk.bitmap);
    walk.cursor = 1;
    return 0;
}

drives::FileError WriteClusterBitmap(drives::FileHandle file, const ClusterWalk& walk, imagesums::ImageDigest* digest) {
    const int32_t sectorsPerCluster = walk.placement.sectorsPerCluster;
    // File positions count from 1, so this is the first byte of the file.
    drives::FileSeek(file, 1);
    uint32_t done = 0;
    drives::FileError error = 0;
    // Called only after a write has succeeded, so the digest takes the bytes in file order and
    // none from a failed write.
    auto written = [digest](const void* bytes, size_t size) {
        if (digest != nullptr) digest->Feed(bytes, size);
    };

    uint8_t sectorsField[2];
    uint8_t lastUsedField[4];
    fat::Store16(sectorsField, static_cast<uint16_t>(sectorsPerCluster));
    fat::Store32(lastUsedField, static_cast<uint32_t>(walk.lastUsed));
    drives::FileWriteString(file, std::string(sectorsField, sectorsField + 2), done, error);
    if (error == 0) written(sectorsField, 2);
    if (error == 0) drives::FileWriteString(file, std::string(lastUsedField, lastUsedField + 4), done, error);
    if (error == 0) written(lastUsedField, 4);
    if (error == 0) {
        // The gap between the two fields and the bitmap grows with the cluster size, because the
        // bitmap's offset depends on it. ReadClusterBitmap finds the bitmap through the same
        // function, so both must agree.
        const int64_t filler = ImageBitmapOffset(sectorsPerCluster) - kImageFillerOffset;
        if (filler > 0) {
            const std::string blanks(static_cast<size_t>(filler), static_cast<char>(kImageFillerByte));
            drives::FileWriteString(file, blanks, done, error);
            if (error == 0) written(blanks.data(), blanks.size());
        }
    }
    if (error == 0) {
        uint8_t stored[kStoredBitmapBytes];
        EncodeStoredBitmap(walk.bitmap, stored);
        uint16_t storedDone = 0;
        drives::FileWriteBlock(file, stored, static_cast<uint16_t>(kStoredBitmapBytes), storedDone, error);
        if (error == 0) written(stored, kStoredBitmapBytes);
    }
    return error;
}

// The sectors-per-cluster field has to be read and checked first, as it decides where the bitmap
// lies. The walk's bitmap and last used entry are replaced only once all reads are done.
StoredHeader ReadClusterBitmap(drives::FileHandle file, ClusterWalk& walk) {
    drives::FileSeek(file, 1);
    uint32_t done = 0;
    drives::FileError error = 0;
    std::string sectorsText(2, '\0');
    std::string lastUsedText(4, '\0');
    drives::FileReadString(file, sectorsText, done, error);
    if (error == 0) drives::FileReadString(file, lastUsedText, done, error);

    int32_t sectorsPerCluster = 0;
    if (error == 0) {
        // A value no boot sector holds (zero, negative, huge) would place the bitmap
        // anywhere; the header is damaged.
        sectorsPerCluster = static_cast<int16_t>(fat::Load16(Bytes(sectorsText)));
        if (!fat::IsUsableClusterSectors(sectorsPerCluster)) error = -1;
    }
    uint8_t stored[kStoredBitmapBytes];
    if (error == 0) {
        // The offset counts from 0 and file positions from 1, hence the + 1.
        drives::FileSeek(file, ImageBitmapOffset(sectorsPerCluster) + 1);
        uint16_t read = 0;
        drives::FileReadBlock(file, stored, static_cast<uint16_t>(kStoredBitmapBytes), read, error);
    }

    walk.cursor = 1;
    if (error != 0) {
        walk.bitmap.Clear();
        walk.lastUsed = 0;
        return {error, 0};
    }
    // Not checked here: the walk caps a value above 65535, and one from 0x80000000 up turns
    // negative, which ends the walk at once.
    walk.lastUsed = static_cast<int32_t>(fat::Load32(Bytes(lastUsedText)));
    DecodeStoredBitmap(stored, walk.bitmap);
    // The stored cluster size is only handed back and not put into `walk.placement`, so comparing
    // it with the drive's is up to the caller.
    return {0, sectorsPerCluster};
}

int16_t LoadCluster(const drives::VolumeSession& volume, const ClusterPlacement& placement, uint8_t* destination,
                    int32_t cluster) {
    // With 4 sectors per cluster and the data starting at sector 100, cluster 5 starts at (5 - 2)
    // x 4 + 100 = 112. `destination` must have room for a whole cluster.
    return drives::ReadSectors(volume, destination, placement.FirstSector(cluster), placement.sectorsPerCluster);
}

}  // namespace velmorak::clusterimage
