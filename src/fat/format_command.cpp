// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/format_command.h"

#include <cstdio>
#include <limits>
#include <optional>

#include "fat/fat_geometry.h"
#include "fat/little_endian.h"

namespace velmorak::fat {

namespace {

// Turns a boot sector into the mkfs.fat options that reproduce its layout, then into an argument
// list or a shell line. MakeFormatCommand decodes the sector, predicts the FAT size with and
// without alignment, and fails unless one of the two fits the volume. FormatArguments adds the
// program name, the target and, where possible, the size; FormatShellLine quotes those words and
// puts truncate in front when the size is no whole number of KiB. Nothing here runs a program or
// touches a device.
constexpr uint32_t kMkfsMinSectorBytes = 512;
// Above this many sectors mkfs.fat aligns its structures unless told -a.
constexpr uint64_t kMkfsAlignAbove = 8192;
// mkfs.fat refuses FAT16 below this many clusters, where FAT12 ends at 4084.
constexpr uint32_t kMkfsMinFat16Clusters = 4087;

// `b` must not be 0 and a + b - 1 must fit in 64 bits. CeilDiv(4275, 512) is 9.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }
uint64_t RoundUp(uint64_t v, uint64_t unit) { return CeilDiv(v, unit) * unit; }

// The FAT size mkfs.fat picks for a data area (FATs included) of `data` sectors.
uint64_t MkfsFatSectors(int fat_bits, uint64_t data, uint64_t sector, uint64_t cluster, uint64_t fats, bool aligned) {
    uint64_t sectors = 0;
    if (fat_bits == 12) {
        // A cluster costs its own bytes plus one and a half per FAT copy, so both sides are
        // doubled to stay in integers. 2865 sectors of 512 bytes, one per cluster, with 2 FATs
        // give 2848 clusters, 4275 bytes of FAT and so 9 sectors.
        const uint64_t clusters = 2 * (data * sector + 3 * fats) / (2 * cluster * sector + 3 * fats);
        sectors = CeilDiv(((clusters + 2) * 3 + 1) >> 1, sector);
    } else {
        // Here an entry takes two bytes per FAT copy. 20860 sectors of 512 bytes, 4 per cluster,
        // with 2 FATs give 5204 clusters and 10412 bytes of FAT: 21 sectors, or 24 when aligned to
        // the cluster.
        const uint64_t clusters = (data * sector + 4 * fats) / (cluster * sector + 2 * fats);
        sectors = CeilDiv((clusters + 2) * 2, sector);
    }
    return aligned ? RoundUp(sectors, cluster) : sectors;
}

bool LabelCharacterAccepted(char c) {
    // Bytes from 0x80 up are refused whether char is signed (negative, so below 0x20) or unsigned
    // (above 0x7e).
    if (c < 0x20 || c > 0x7e) return false;
    for (char refused : std::string_view("*?.,;:/\\|+=<>[]\"")) {
        if (c == refused) return false;
    }
    return true;
}

// The label as mkfs.fat takes it, none when the volume has none or one mkfs.fat refuses
// (the restore brings the label back with the boot sector and the root in any case).
std::optional<std::string> LabelOption(const uint8_t* sector) {
    // The field has a fixed width and no terminator, so its length is passed and the padding
    // spaces are cut off. An all-blank field ends up empty and counts as no label.
    std::string label(reinterpret_cast<const char*>(sector + bpb::kVolumeLabel), bpb::kVolumeLabelBytes);
    while (!label.empty() && label.back() == ' ') label.pop_back();
    if (label.empty() || label == "NO NAME") return std::nullopt;
    for (char c : label) {
        if (!LabelCharacterAccepted(c)) return std::nullopt;
    }
    return label;
}

std::string Hex(const char* format, uint32_t value) {
    // Room for the longest result of the two formats used below, 10 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

base::Failure<FormatCommandError> Cannot(const std::string& why) {
    return base::Failure(FormatCommandError{"no mkfs.fat line keeps every cluster in place: " + why});
}

}  // namespace

base::Result<FormatCommand, FormatCommandError> MakeFormatCommand(const uint8_t* boot_sector, size_t length) {
    auto decoded = DecodeFatGeometry(boot_sector, length, std::numeric_limits<uint64_t>::max());
    if (!decoded) return base::Failure(FormatCommandError{"no FAT12/FAT16 volume: " + decoded.error().reason});
    const FatGeometry& g = *decoded;
    const BootParameters block = ReadBootParameterBlock(boot_sector);

    if (g.bytes_per_sector < kMkfsMinSectorBytes)
        return Cannot("mkfs.fat makes no sectors smaller than 512 bytes, the volume has " +
                      std::to_string(g.bytes_per_sector));
    if (g.fat_bits == 16 && g.cluster_count < kMkfsMinFat16Clusters)
        return Cannot("mkfs.fat makes no FAT16 volume of fewer than 4087 clusters, the volume has " +
                      std::to_string(g.cluster_count));

    // The FATs stay in this figure, since MkfsFatSectors works out their size from it. A floppy of
    // 2880 sectors with 1 reserved and 14 for the root leaves 2865.
    const uint64_t data = uint64_t{g.total_sectors} - g.reserved_sectors - g.root_sectors;
    // Besides deciding on -g, this is tested first in survives_alignment, so the remainder by
    // SectorsPerTrack is not taken when that field is 0.
    const bool geometry_given = block.NumberOfHeads >= 1 && block.NumberOfHeads <= 255 && block.SectorsPerTrack >= 1 &&
                                block.SectorsPerTrack <= 63;
    const uint64_t exact_fat = MkfsFatSectors(g.fat_bits, data, g.bytes_per_sector, g.sectors_per_cluster,
                                              g.number_of_fats, false);
    const uint64_t aligned_fat = MkfsFatSectors(g.fat_bits, data, g.bytes_per_sector, g.sectors_per_cluster,
                                                g.number_of_fats, true);
    // Without -a the layout survives mkfs.fat's cut to whole tracks and its alignment only
    // when it is already aligned: whole tracks, reserved sectors, a root that fills whole
    // clusters exactly, and the FAT it would round up to.
    const bool survives_alignment = geometry_given && g.total_sectors % block.SectorsPerTrack == 0 &&
                                    g.total_sectors > kMkfsAlignAbove &&
                                    g.reserved_sectors % g.sectors_per_cluster == 0 &&
                                    g.root_sectors % g.sectors_per_cluster == 0 &&
                                    uint64_t{g.root_sectors} * g.bytes_per_sector == uint64_t{g.root_entries} * 32 &&
                                    aligned_fat == g.sectors_per_fat;
    bool keep_as_given = true;
    // The exact size is tried first, so -a is used where both sizes fit. With 21 exact and 24
    // aligned, a FAT of 21 sectors takes -a, one of 24 goes without it if the rest is aligned, and
    // one of 22 fails.
    if (exact_fat == g.sectors_per_fat) {
        keep_as_given = true;
    } else if (survives_alignment) {
        keep_as_given = false;
    } else {
        std::string why = "its FAT has " + std::to_string(g.sectors_per_fat) + " sectors, mkfs.fat makes one of " +
                          std::to_string(exact_fat);
        if (aligned_fat != exact_fat) why += " (" + std::to_string(aligned_fat) + " aligned)";
        return Cannot(why + " for this size");
    }

    FormatCommand command;
    command.volume_bytes = g.VolumeBytes();
    // 2880 sectors of 512 bytes are 1440 KiB; 2881 leave 512 bytes over, which -C cannot express.
    command.whole_kib = command.volume_bytes % 1024 == 0;
    // Option and value go in as separate words, so a label with a space inside stays one argument.
    auto add = [&](std::string option, std::string value) {
        command.options.push_back(std::move(option));
        command.options.push_back(std::move(value));
    };
    if (keep_as_given) command.options.push_back("-a");
    add("-F", std::to_string(g.fat_bits));
    add("-S", std::to_string(g.bytes_per_sector));
    add("-s", std::to_string(g.sectors_per_cluster));
    add("-R", std::to_string(g.reserved_sectors));
    add("-f", std::to_string(g.number_of_fats));
    add("-r", std::to_string(g.root_entries));
    // mkfs.fat takes media bytes F0 and F8 to FF only; the restored boot sector holds the
    // volume's own in any case.
    if (block.MediaDescriptor == 0xf0 || block.MediaDescriptor >= 0xf8) add("-M", Hex("0x%02x", block.MediaDescriptor));
    add("-h", std::to_string(block.HiddenSectors));
    if (geometry_given) add("-g", std::to_string(block.NumberOfHeads) + "/" + std::to_string(block.SectorsPerTrack));
    // The volume ID is present under both signatures, the label only under kExtendedBlock. With
    // any other value those bytes are not taken for fields and neither option is added.
    const uint8_t signature = boot_sector[bpb::kExtendedSignature];
    if (signature == bpb::kExtendedBlock || signature == bpb::kVolumeIdOnly)
        add("-i", Hex("%08X", Load32(boot_sector + bpb::kVolumeId)));
    if (signature == bpb::kExtendedBlock) {
        if (auto label = LabelOption(boot_sector)) add("-n", *label);
    }
    return command;
}

std::vector<std::string> FormatArguments(const FormatCommand& command, std::string_view target) {
    std::vector<std::string> words{"mkfs.fat"};
    words.insert(words.end(), command.options.begin(), command.options.end());
    if (command.whole_kib) {
        // -C takes no value of its own; the target and the KiB count are positional and must
        // follow in this order.
        words.push_back("-C");
        words.emplace_back(target);
        words.push_back(std::to_string(command.volume_bytes / 1024));
    } else {
        words.emplace_back(target);
    }
    return words;
}

std::string FormatShellLine(const FormatCommand& command, std::string_view target) {
    std::string line;
    // The && keeps mkfs.fat from running on a target that truncate could not size.
    if (!command.whole_kib)
        line = "truncate -s " + std::to_string(command.volume_bytes) + " " + ShellQuote(target) + " && ";
    bool first = true;
    for (const std::string& word : FormatArguments(command, target)) {
        if (!first) line += ' ';
        line += ShellQuote(word);
        first = false;
    }
    return line;
}

std::string ShellQuote(std::string_view word) {
    // An empty word counts as not plain and comes out as a pair of quotes; unquoted, it would
    // vanish from the line.
    bool plain = !word.empty();
    for (char c : word) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::string_view("-_./=:,+@%").find(c) != std::string_view::npos;
        if (!safe) plain = false;
    }
    if (plain) return std::string(word);
    std::string quoted = "'";
    for (char c : word) {
        // Nothing can be escaped inside single quotes, so the quoted part is closed, an escaped
        // quote added and a new part opened: it's becomes 'it'\''s'.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

}  // namespace velmorak::fat
