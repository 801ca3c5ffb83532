// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/partition_table.h"

#include "fat/little_endian.h"

namespace velmorak::host {

namespace {
constexpr uint32_t kTableOffset = 446;
constexpr uint32_t kEntryBytes = 16;
constexpr uint32_t kEntryStatus = 0;
constexpr uint32_t kEntryType = 4;
constexpr uint32_t kEntryFirstSector = 8;
constexpr uint32_t kEntrySectorCount = 12;
constexpr uint32_t kSignatureOffset = 510;
}  // namespace

bool DecodePartitionEntry(const uint8_t* sector, int number, uint64_t disk_bytes, PartitionExtent& out) {
    if (number < 1 || number > 4) return false;
    if (sector[kSignatureOffset] != 0x55 || sector[kSignatureOffset + 1] != 0xAA) return false;
    const uint8_t* entry = sector + kTableOffset + kEntryBytes * static_cast<uint32_t>(number - 1);
    // The status byte is 00h or 80h (active) in every real table; anything else is boot
    // code or a FAT boot sector, no table.
    if (entry[kEntryStatus] != 0x00 && entry[kEntryStatus] != 0x80) return false;
    const uint8_t type = entry[kEntryType];
    // 0 is an unused entry; 05h, 0Fh and 85h are extended partitions (containers, no volume).
    if (type == 0x00 || type == 0x05 || type == 0x0F || type == 0x85) return false;
    const uint64_t first = fat::Load32(entry + kEntryFirstSector);
    const uint64_t count = fat::Load32(entry + kEntrySectorCount);
    if (first == 0 || count == 0) return false;
    const uint64_t offset = first * kMbrSectorBytes;
    const uint64_t length = count * kMbrSectorBytes;
    if (offset > disk_bytes || length > disk_bytes - offset) return false;
    out.offset = offset;
    out.length = length;
    return true;
}

}  // namespace velmorak::host
