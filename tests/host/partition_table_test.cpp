// SPDX-License-Identifier: GPL-3.0-or-later
// The MBR reader decides where a FILE@N volume lies; a table from outside must never give
// an extent past the end of the disk.
#include "host/partition_table.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "fat/little_endian.h"

namespace velmorak::testing {
namespace {

// Builds 512-byte partition sectors in memory, each with at most one entry filled in, and checks
// which of them host::DecodePartitionEntry accepts for a 64 MB disk. Table turns an Entry into a
// sector; the first test runs a list of entries through it and compares the verdict and, on
// acceptance, the byte extent. The second test keeps a sound entry and varies the number asked
// for.
constexpr uint64_t kDiskBytes = 64ull * 1024 * 1024;  // 131072 sectors
constexpr uint32_t kDiskSectors = kDiskBytes / 512;

struct Entry {
    uint8_t status = 0x00;
    uint8_t type = 0x06;
    uint32_t first = 2048;
    uint32_t count = 20480;
};

std::array<uint8_t, 512> Table(const Entry& entry, bool signature = true) {
    std::array<uint8_t, 512> sector{};
    // The first of the four 16-byte entries starts at byte 446. The other three stay zero.
    uint8_t* e = sector.data() + 446;
    e[0] = entry.status;
    e[4] = entry.type;
    fat::Store32(e + 8, entry.first);
    fat::Store32(e + 12, entry.count);
    if (signature) {
        sector[510] = 0x55;
        sector[511] = 0xAA;
    }
    return sector;
}

struct Case {
    std::string what;
    Entry entry;
    bool signature;
    bool accepted;
};

TEST(PartitionTable, EntriesGiveAnExtentOnlyInsideTheDisk) {
    // On 131072 sectors, 2048 + 129024 ends exactly at the end and passes; one sector more gives
    // 131073 and fails. In the wrapping case 0xFFFFFF00 + 0x200 is 0x100 in 32 bits, which would
    // look well inside the disk, so a 32-bit sum cannot catch it.
    const Case cases[] = {
        {"plain FAT16 entry", {}, true, true},
        {"active entry", {0x80, 0x06, 2048, 20480}, true, true},
        {"ends exactly at the disk's end", {0x00, 0x0E, 2048, kDiskSectors - 2048}, true, true},
        {"one sector past the end", {0x00, 0x0E, 2048, kDiskSectors - 2047}, true, false},
        {"starts past the end", {0x00, 0x06, kDiskSectors + 1, 1}, true, false},
        {"count that wraps 32 bits with the start", {0x00, 0x06, 0xFFFFFF00u, 0x200}, true, false},
        {"empty entry", {0x00, 0x00, 2048, 20480}, true, false},
        {"extended partition", {0x00, 0x05, 2048, 20480}, true, false},
        {"zero sectors", {0x00, 0x06, 2048, 0}, true, false},
        {"starts at the table itself", {0x00, 0x06, 0, 20480}, true, false},
        {"status byte of boot code", {0x4F, 0x06, 2048, 20480}, true, false},
        {"no signature", {}, false, false},
    };
    for (const Case& c : cases) {
        const auto sector = Table(c.entry, c.signature);
        host::PartitionExtent extent;
        const bool accepted = host::DecodePartitionEntry(sector.data(), 1, kDiskBytes, extent);
        EXPECT_EQ(accepted, c.accepted) << c.what;
        if (accepted) {
            EXPECT_EQ(extent.offset, uint64_t{c.entry.first} * 512) << c.what;
            EXPECT_LE(extent.offset + extent.length, kDiskBytes) << c.what;
        }
    }
}

TEST(PartitionTable, OnlyPrimaryEntriesOneToFour) {
    const auto sector = Table({});
    host::PartitionExtent extent;
    // Entries count from 1. A fifth would start at 446 + 4 * 16 = 510, on top of the signature
    // bytes.
    for (int number : {0, 5, -1})
        EXPECT_FALSE(host::DecodePartitionEntry(sector.data(), number, kDiskBytes, extent)) << number;
    EXPECT_FALSE(host::DecodePartitionEntry(sector.data(), 2, kDiskBytes, extent)) << "entry 2 is empty";
}

}  // namespace
}  // namespace velmorak::testing
