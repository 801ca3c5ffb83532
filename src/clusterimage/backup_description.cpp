// SPDX-License-Identifier: GPL-3.0-or-later
#include "clusterimage/backup_description.h"

#include <algorithm>
#include <cstdio>

#include "clusterimage/cluster_bitmap.h"
#include "clusterimage/cluster_image.h"
#include "console/code_page_437.h"
#include "fat/fat_geometry.h"
#include "fat/fat_volume.h"
#include "fat/format_command.h"
#include "fat/little_endian.h"

namespace velmorak::clusterimage {

namespace {

constexpr size_t kBootSectorBytes = 512;

base::Failure<DescriptionError> Refuse(std::string reason) {
    return base::Failure(DescriptionError{std::move(reason)});
}

// Eleven bytes of a name in code page 437 as UTF-8, trailing blanks removed.
std::optional<std::string> NameText(const uint8_t* name) {
    size_t length = fat::bpb::kVolumeLabelBytes;
    while (length > 0 && (name[length - 1] == ' ' || name[length - 1] == 0)) --length;
    if (length == 0) return std::nullopt;
    std::string text;
    for (size_t i = 0; i < length; ++i) text += console::ScreenGlyphUtf8(name[i]);
    return text;
}

// The label of the root directory's volume entry where the image holds one, otherwise the
// boot sector's (none for "NO NAME").
std::optional<std::string> VolumeLabel(const BackupBytes& bytes, const fat::FatGeometry& g) {
    const uint64_t root = g.RootOffset();
    for (uint64_t i = 0; i < g.root_entries; ++i) {
        const uint64_t at = root + i * fat::dirent::kBytes;
        if (at + fat::dirent::kBytes > bytes.system_bytes) break;
        const uint8_t* entry = bytes.system_image + at;
        if (entry[fat::dirent::kName] == fat::dirent::kEndMark) break;
        const uint8_t attributes = entry[fat::dirent::kAttribute];
        if (entry[fat::dirent::kName] == fat::dirent::kFreeMark || attributes == fat::dirent::kLongName) continue;
        if ((attributes & fat::dirent::kVolumeLabel) != 0) return NameText(entry + fat::dirent::kName);
    }
    if (bytes.system_image[fat::bpb::kExtendedSignature] != fat::bpb::kExtendedBlock) return std::nullopt;
    auto label = NameText(bytes.system_image + fat::bpb::kVolumeLabel);
    if (label == "NO NAME") return std::nullopt;
    return label;
}

ChecksumState StateOf(const imagesums::SumsFile* sums, imagesums::SummedImage image, int64_t length) {
    if (sums == nullptr || imagesums::SumsOf(*sums, image).empty()) return ChecksumState::None;
    return imagesums::SummedLength(imagesums::SumsOf(*sums, image)) == length ? ChecksumState::Present
                                                                              : ChecksumState::OtherLength;
}

const char* StateText(ChecksumState state) {
    switch (state) {
        case ChecksumState::None: return "none";
        case ChecksumState::Present: return "present";
        case ChecksumState::OtherLength: return "for another length (damaged)";
    }
    return "none";
}

// "present" as the checks of the images against their lines made it more precise.
std::string CheckedStateText(ChecksumState state, ChecksumCheck check) {
    if (state != ChecksumState::Present) return StateText(state);
    switch (check) {
        case ChecksumCheck::NotMade: break;
        case ChecksumCheck::Hold: return "present, they hold";
        case ChecksumCheck::DoNotHold: return "present, they do not hold (damaged)";
        case ChecksumCheck::CouldNotCheck: return "present, could not be checked";
    }
    return StateText(state);
}

const char* CheckWord(ChecksumCheck check) {
    switch (check) {
        case ChecksumCheck::NotMade: return "not-made";
        case ChecksumCheck::Hold: return "hold";
        case ChecksumCheck::DoNotHold: return "do-not-hold";
        case ChecksumCheck::CouldNotCheck: return "could-not-check";
    }
    return "not-made";
}

// The backup both images name, or that they name none or two.
void TakeOrigins(const imagesums::SumsFile* sums, BackupDescription& d) {
    if (sums == nullptr) return;
    const auto& system = imagesums::OriginOf(*sums, imagesums::SummedImage::System);
    const auto& cluster = imagesums::OriginOf(*sums, imagesums::SummedImage::Cluster);
    if (system && cluster && system->Backup.Id == cluster->Backup.Id) {
        d.backup_time = imagesums::IsoUtcTime(system->Backup.Started);
        d.backup_id = imagesums::DigestHex(system->Backup.Id);
    } else if (system || cluster) {
        d.other_backups = true;
    }
    for (const auto* origin : {&system, &cluster}) {
        if (!*origin) continue;
        for (const imagesums::SectorRange& range : (*origin)->Unreadable) {
            d.unreadable.push_back(range);
            d.unreadable_sectors += range.Count;
        }
    }
    std::sort(d.unreadable.begin(), d.unreadable.end(), [](const auto& a, const auto& b) { return a.First < b.First; });
}

std::string RangesText(const std::vector<imagesums::SectorRange>& ranges) {
    std::string text;
    for (const imagesums::SectorRange& range : ranges) {
        if (!text.empty()) text += ", ";
        text += std::to_string(range.First);
        if (range.Count > 1) text += "-" + std::to_string(uint64_t{range.First} + range.Count - 1);
    }
    return text;
}

const char* StateWord(ChecksumState state) {
    switch (state) {
        case ChecksumState::None: return "none";
        case ChecksumState::Present: return "present";
        case ChecksumState::OtherLength: return "other-length";
    }
    return "none";
}

}  // namespace

base::Result<BackupDescription, DescriptionError> DescribeBackup(const BackupBytes& bytes) {
    if (bytes.system_image == nullptr || bytes.system_bytes < kBootSectorBytes)
        return Refuse("VELMORAK.SYS is shorter than a boot sector");
    auto decoded = fat::DecodeFatGeometry(bytes.system_image, bytes.system_bytes,
                                          static_cast<uint64_t>(std::max<int64_t>(bytes.system_image_length, 0)));
    if (!decoded) return Refuse("VELMORAK.SYS holds no FAT12/FAT16 system area: " + decoded.error().reason);
    const fat::FatGeometry& g = *decoded;
    const uint64_t system_area = uint64_t{g.first_data_sector} * g.bytes_per_sector;
    if (static_cast<uint64_t>(bytes.system_image_length) != system_area)
        return Refuse("VELMORAK.SYS holds " + std::to_string(bytes.system_image_length) +
                      " bytes where its boot sector describes a system area of " + std::to_string(system_area));

    if (bytes.cluster_header == nullptr || bytes.cluster_header_bytes < 6)
        return Refuse("VELMORAK.DAT is shorter than its header");
    const auto stored_spc = static_cast<int16_t>(fat::Load16(bytes.cluster_header + kImageSectorsPerClusterOffset));
    if (stored_spc <= 0 || static_cast<uint32_t>(stored_spc) != g.sectors_per_cluster)
        return Refuse("VELMORAK.DAT has " + std::to_string(stored_spc) +
                      " sectors per cluster where VELMORAK.SYS has " + std::to_string(g.sectors_per_cluster) +
                      ": the images do not belong together");
    const int64_t header = ImageHeaderBytes(stored_spc);
    if (static_cast<int64_t>(bytes.cluster_header_bytes) < header || bytes.cluster_image_length < header)
        return Refuse("VELMORAK.DAT is shorter than its header of " + std::to_string(header) + " bytes");
    const auto last_used = static_cast<int32_t>(fat::Load32(bytes.cluster_header + kImageLastUsedClusterOffset));
    if (last_used < 0 || last_used > kLastBitmapEntry)
        return Refuse("VELMORAK.DAT names cluster " + std::to_string(last_used) + " as its last");
    ClusterBitmap bitmap;
    DecodeStoredBitmap(bytes.cluster_header + ImageBitmapOffset(stored_spc), bitmap);
    // Only the volume's own clusters count; the walk is capped at its last one.
    const int32_t last_cluster = std::min<int32_t>(last_used, static_cast<int32_t>(g.cluster_count + 1));
    const int32_t used = CountUsedClusters(bitmap, last_cluster);
    const int64_t slots = ImageWholeSlots(bytes.cluster_image_length, stored_spc,
                                          static_cast<int32_t>(g.cluster_bytes));
    if (slots < used)
        return Refuse("VELMORAK.DAT is cut: " + std::to_string(slots) + " clusters stored of the " +
                      std::to_string(used) + " in use");

    BackupDescription d;
    d.label = VolumeLabel(bytes, g);
    const uint8_t signature = bytes.system_image[fat::bpb::kExtendedSignature];
    if (signature == fat::bpb::kExtendedBlock || signature == fat::bpb::kVolumeIdOnly) {
        const uint32_t id = fat::Load32(bytes.system_image + fat::bpb::kVolumeId);
        char text[16];
        std::snprintf(text, sizeof text, "%04X-%04X", id >> 16, id & 0xffff);
        d.serial_number = text;
    }
    d.fat_bits = g.fat_bits;
    d.bytes_per_sector = g.bytes_per_sector;
    d.sectors_per_cluster = g.sectors_per_cluster;
    d.reserved_sectors = g.reserved_sectors;
    d.fat_count = g.number_of_fats;
    d.sectors_per_fat = g.sectors_per_fat;
    d.root_entries = g.root_entries;
    d.total_sectors = g.total_sectors;
    d.first_data_sector = g.first_data_sector;
    d.clusters_used = static_cast<uint32_t>(used);
    d.bytes_used = uint64_t{d.clusters_used} * g.cluster_bytes;
    d.system_checksums = StateOf(bytes.sums, imagesums::SummedImage::System, bytes.system_image_length);
    d.cluster_checksums = StateOf(bytes.sums, imagesums::SummedImage::Cluster, bytes.cluster_image_length);
    TakeOrigins(bytes.sums, d);
    const auto command = fat::MakeFormatCommand(bytes.system_image, bytes.system_bytes);
    if (command.ok()) {
        d.mkfs_line = fat::FormatShellLine(*command, "NEW.img");
    } else {
        d.mkfs_refusal = command.error().reason;
    }
    return d;
}

void SetChecksumChecks(BackupDescription& description, ChecksumCheck system, ChecksumCheck cluster) {
    description.system_check = system;
    description.cluster_check = cluster;
}

std::vector<std::string> DescriptionLines(const BackupDescription& d) {
    std::string backup = "(not recorded)";
    if (d.backup_time) backup = *d.backup_time + ", id " + d.backup_id.value_or("");
    if (d.other_backups) backup = "the two images are of different backups";
    std::string unreadable = "none";
    if (d.unreadable_sectors != 0)
        unreadable = std::to_string(d.unreadable_sectors) + " (" + RangesText(d.unreadable) + ")";
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"Label", d.label.value_or("(none)")},
        {"Serial number", d.serial_number.value_or("(none)")},
        {"FAT type", "FAT" + std::to_string(d.fat_bits)},
        {"Bytes per sector", std::to_string(d.bytes_per_sector)},
        {"Sectors per cluster", std::to_string(d.sectors_per_cluster)},
        {"Reserved sectors", std::to_string(d.reserved_sectors)},
        {"FATs", std::to_string(d.fat_count) + " of " + std::to_string(d.sectors_per_fat) + " sectors"},
        {"Root entries", std::to_string(d.root_entries)},
        {"Total sectors", std::to_string(d.total_sectors)},
        {"First data sector", std::to_string(d.first_data_sector)},
        {"Clusters used", std::to_string(d.clusters_used) + " (" + std::to_string(d.bytes_used) + " bytes)"},
        {"Backup", backup},
        {"VELMORAK.SYS checksums", CheckedStateText(d.system_checksums, d.system_check)},
        {"VELMORAK.DAT checksums", CheckedStateText(d.cluster_checksums, d.cluster_check)},
        {"Unreadable sectors", unreadable},
        {"mkfs.fat", d.mkfs_line.value_or(d.mkfs_refusal)},
    };
    size_t width = 0;
    for (const auto& [name, value] : fields) width = std::max(width, name.size());
    std::vector<std::string> lines;
    for (const auto& [name, value] : fields)
        lines.push_back(name + ":" + std::string(width - name.size() + 1, ' ') + value);
    return lines;
}

namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0 when the bytes there are none;
// `prefix` gets how many bytes of it were well formed before it broke off (at least 1), the
// stretch one replacement character stands for.
size_t Utf8SequenceAt(const std::string& text, size_t at, size_t& prefix) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    size_t length = 0;
    unsigned low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) length = 2;
    else if (lead >= 0xe0 && lead <= 0xef) length = 3;
    else if (lead >= 0xf0 && lead <= 0xf4) length = 4;
    if (lead == 0xe0) low = 0xa0;        // no overlong forms
    else if (lead == 0xed) high = 0x9f;  // no surrogates
    else if (lead == 0xf0) low = 0x90;
    else if (lead == 0xf4) high = 0x8f;  // nothing above U+10FFFF
    prefix = 1;
    if (length == 0) return 0;
    for (size_t i = 1; i < length; ++i) {
        if (at + i >= text.size()) return 0;
        const unsigned next = byte(at + i);
        if (i == 1 ? next < low || next > high : next < 0x80 || next > 0xbf) return 0;
        prefix = i + 1;
    }
    return length;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            size_t prefix = 0;
            if (const size_t length = Utf8SequenceAt(text, at, prefix); length != 0) {
                out.append(text, at, length);
                at += length;
            } else {
                out += "\\ufffd";  // bytes that are no UTF-8: one replacement character each stretch
                at += prefix;
            }
            continue;
        }
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
        ++at;
    }
    return out + "\"";
}

std::string DescriptionJson(const BackupDescription& d) {
    auto optional = [](const std::optional<std::string>& text) { return text ? JsonString(*text) : "null"; };
    auto number = [](uint64_t n) { return std::to_string(n); };
    std::string json = "{";
    json += "\"label\":" + optional(d.label);
    json += ",\"serial_number\":" + optional(d.serial_number);
    json += ",\"fat_type\":" + JsonString("FAT" + std::to_string(d.fat_bits));
    json += ",\"bytes_per_sector\":" + number(d.bytes_per_sector);
    json += ",\"sectors_per_cluster\":" + number(d.sectors_per_cluster);
    json += ",\"reserved_sectors\":" + number(d.reserved_sectors);
    json += ",\"fat_count\":" + number(d.fat_count);
    json += ",\"sectors_per_fat\":" + number(d.sectors_per_fat);
    json += ",\"root_entries\":" + number(d.root_entries);
    json += ",\"total_sectors\":" + number(d.total_sectors);
    json += ",\"first_data_sector\":" + number(d.first_data_sector);
    json += ",\"clusters_used\":" + number(d.clusters_used);
    json += ",\"bytes_used\":" + number(d.bytes_used);
    json += ",\"system_image_checksums\":" + JsonString(StateWord(d.system_checksums));
    json += ",\"cluster_image_checksums\":" + JsonString(StateWord(d.cluster_checksums));
    json += ",\"system_image_check\":" + JsonString(CheckWord(d.system_check));
    json += ",\"cluster_image_check\":" + JsonString(CheckWord(d.cluster_check));
    json += ",\"backup_time\":" + optional(d.backup_time);
    json += ",\"backup_id\":" + optional(d.backup_id);
    json += std::string(",\"images_of_different_backups\":") + (d.other_backups ? "true" : "false");
    json += ",\"unreadable_sectors\":" + number(d.unreadable_sectors);
    json += ",\"unreadable_ranges\":[";
    for (size_t i = 0; i < d.unreadable.size(); ++i) {
        if (i != 0) json += ",";
        json += "[" + number(d.unreadable[i].First) + "," + number(d.unreadable[i].Count) + "]";
    }
    json += "]";
    json += ",\"mkfs_fat\":" + optional(d.mkfs_line);
    json += ",\"mkfs_fat_refusal\":" + (d.mkfs_line ? std::string("null") : JsonString(d.mkfs_refusal));
    return json + "}";
}

}  // namespace velmorak::clusterimage
