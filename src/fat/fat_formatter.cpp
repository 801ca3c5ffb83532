// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/fat_formatter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fat/fat_geometry.h"
#include "fat/fat_table.h"
#include "fat/fat_volume.h"
#include "fat/little_endian.h"

namespace velmorak::fat {

namespace {

// Builds the system area of a FAT12 or FAT16 volume in memory and writes it to the device in one
// call. FloppyFormat1440 and HardDiskFormat only fill in a FatFormat; FormatFatVolume checks the
// figures, rounds the root directory up to whole sectors and has SizeFat settle the FAT size and
// the entry width, which depend on each other. The device is not written until these checks have
// passed, so refused figures leave it unchanged.
bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Sectors per FAT: the smallest FAT that covers the clusters left beside it.
[[nodiscard]] bool SizeFat(const FatFormat& f, uint32_t root_sectors, int& bits, uint32_t& sectors_per_fat) {
    uint32_t fat = 1;
    // A longer FAT leaves fewer clusters, so the need never grows between rounds. For the 1.44 MB
    // floppy, a FAT of 1 sector leaves 2863 clusters, which need 9 sectors; with 9 the count is
    // 2847, which still needs 9, and the loop ends.
    for (int round = 0; round < 64; ++round) {
        const uint64_t system = static_cast<uint64_t>(f.reserved_sectors) +
                                static_cast<uint64_t>(f.number_of_fats) * fat + root_sectors;
        // Also keeps the unsigned subtraction below from wrapping.
        if (system >= f.total_sectors) return false;
        const uint32_t clusters = static_cast<uint32_t>((f.total_sectors - system) / f.sectors_per_cluster);
        bits = FatEntryBits(clusters);
        if (clusters == 0 || clusters > kMaxFat16Clusters) return false;
        const uint32_t needed = (FatBytesNeeded(bits, clusters) + f.bytes_per_sector - 1) / f.bytes_per_sector;
        if (needed <= fat) {
            sectors_per_fat = fat;
            return fat <= 0xFFFF;
        }
        fat = needed;
    }
    return false;
}

}  // namespace

FatFormat FloppyFormat1440() {
    FatFormat f;
    f.total_sectors = 2880;
    f.sectors_per_cluster = 1;
    f.root_entries = 224;
    f.media = 0xF0;
    f.sectors_per_track = 18;
    f.heads = 2;
    return f;
}

FatFormat HardDiskFormat(uint64_t bytes, uint32_t cluster_bytes) {
    FatFormat f;
    f.total_sectors = static_cast<uint32_t>(bytes / 512);
    // Clusters smaller than a sector become one sector. The quotient is not made a power of two:
    // 2048 bytes give 4, but 1536 give 3, which FormatFatVolume refuses.
    f.sectors_per_cluster = std::max<uint32_t>(1, cluster_bytes / 512);
    return f;
}

base::Result<base::Done, FormatError> FormatFatVolume(VolumeDevice& device, const FatFormat& f) {
    const auto unusable = base::Failure(FormatError{true, 0});
    // The decoder takes sectors from 128 bytes up, but the signature stored at bytes 510 and 511
    // needs a buffer of at least 512.
    if (!PowerOfTwo(f.bytes_per_sector) || f.bytes_per_sector < 512 || f.bytes_per_sector > 4096) return unusable;
    if (!PowerOfTwo(f.sectors_per_cluster) || f.sectors_per_cluster > 128) return unusable;
    if (f.bytes_per_sector * f.sectors_per_cluster > kMaxClusterBytes) return unusable;
    if (f.reserved_sectors == 0 || f.number_of_fats == 0 || f.number_of_fats > 255) return unusable;
    if (f.root_entries == 0 || f.label.size() > 11) return unusable;
    const uint32_t per_sector = f.bytes_per_sector / 32;
    // With 16 entries to a 512-byte sector, 500 entries become 512. The rounded count goes into
    // the boot sector, so it has to fit 16 bits.
    const uint32_t root_entries = (f.root_entries + per_sector - 1) / per_sector * per_sector;
    if (root_entries > 0xFFFF) return unusable;
    const uint32_t root_sectors = root_entries / per_sector;
    int bits = 0;
    uint32_t sectors_per_fat = 0;
    if (!SizeFat(f, root_sectors, bits, sectors_per_fat)) return unusable;
    if (static_cast<uint64_t>(f.total_sectors) * f.bytes_per_sector > device.size()) return unusable;

    std::vector<uint8_t> boot(f.bytes_per_sector, 0);
    uint8_t* b = boot.data();
    // A short jump: its distance 0x3C counts from byte 2 and so lands on byte 62, just past the
    // extended block.
    b[0] = 0xEB;
    b[1] = 0x3C;
    b[2] = 0x90;
    std::memcpy(b + 3, "VELMORAK", 8);
    Store16(b + bpb::kBytesPerSector, static_cast<uint16_t>(f.bytes_per_sector));
    b[bpb::kSectorsPerCluster] = static_cast<uint8_t>(f.sectors_per_cluster);
    Store16(b + bpb::kReservedSectors, static_cast<uint16_t>(f.reserved_sectors));
    b[bpb::kNumberOfFats] = static_cast<uint8_t>(f.number_of_fats);
    Store16(b + bpb::kRootEntries, static_cast<uint16_t>(root_entries));
    // Only one of the two total fields is set and the other stays 0. DecodeFatGeometry reads the
    // 32-bit field only when the 16-bit one is 0.
    if (f.total_sectors <= 0xFFFF) {
        Store16(b + bpb::kTotalSectors16, static_cast<uint16_t>(f.total_sectors));
    } else {
        Store32(b + bpb::kTotalSectors32, f.total_sectors);
    }
    b[bpb::kMediaDescriptor] = f.media;
    Store16(b + bpb::kSectorsPerFat, static_cast<uint16_t>(sectors_per_fat));
    Store16(b + bpb::kSectorsPerTrack, f.sectors_per_track);
    Store16(b + bpb::kNumberOfHeads, f.heads);
    Store32(b + bpb::kHiddenSectors, f.hidden_sectors);
    b[bpb::kDriveNumber] = f.media == 0xF8 ? 0x80 : 0x00;
    b[bpb::kExtendedSignature] = bpb::kExtendedBlock;
    Store32(b + bpb::kVolumeId, f.volume_id);
    std::string label = f.label;
    label.resize(11, ' ');
    std::memcpy(b + bpb::kVolumeLabel, label.data(), 11);
    // Informative text only: DecodeFatGeometry takes the width from the cluster count.
    std::memcpy(b + bpb::kFileSystemType, bits == 12 ? "FAT12   " : "FAT16   ", 8);
    // No boot code: a halt loop where the jump lands.
    b[62] = 0xF4;
    // Jumps back 3 bytes from byte 65 to the halt at 62.
    b[63] = 0xEB;
    b[64] = 0xFD;
    b[bpb::kSignature] = 0x55;
    b[bpb::kSignature + 1] = 0xAA;

    // The reserved sectors, every FAT copy and the root directory, written whole.
    const uint64_t system_sectors = static_cast<uint64_t>(f.reserved_sectors) +
                                    static_cast<uint64_t>(f.number_of_fats) * sectors_per_fat + root_sectors;
    std::vector<uint8_t> area(static_cast<size_t>(system_sectors) * f.bytes_per_sector, 0);
    std::memcpy(area.data(), boot.data(), boot.size());
    std::vector<uint8_t> fat(static_cast<size_t>(sectors_per_fat) * f.bytes_per_sector, 0);
    // Entries 0 and 1 belong to no cluster, as data clusters start at 2. Entry 0 carries the media
    // byte under set high bits, 0xFF8 for media F8h on FAT12.
    SetFatEntry(fat, bits, 0, (bits == 12 ? 0xF00u : 0xFF00u) | f.media);
    SetFatEntry(fat, bits, 1, EndOfChainMark(bits));
    for (uint32_t copy = 0; copy < f.number_of_fats; ++copy)
        std::memcpy(area.data() +
                        (static_cast<size_t>(f.reserved_sectors) + copy * sectors_per_fat) * f.bytes_per_sector,
                    fat.data(), fat.size());
    // A real label also takes the first root entry; the default name and an empty one leave the
    // root all zeros.
    if (f.label != "NO NAME" && !f.label.empty()) {
        uint8_t* e = area.data() + (static_cast<size_t>(f.reserved_sectors) + f.number_of_fats * sectors_per_fat) *
                                       f.bytes_per_sector;
        uint16_t time, date;
        uint8_t tenths;
        DosTimeNow(time, date, tenths);
        std::memcpy(e + dirent::kName, label.data(), 11);
        e[dirent::kAttribute] = dirent::kVolumeLabel;
        Store16(e + dirent::kWriteTime, time);
        Store16(e + dirent::kWriteDate, date);
    }
    // The flush runs only after a successful write, so the errno reported belongs to the first
    // step that failed.
    DeviceStatus written = device.WriteAt(0, area.data(), area.size());
    if (written) written = device.Flush();
    if (!written) return base::Failure(FormatError{false, written.error});
    return base::Done{};
}

}  // namespace velmorak::fat
