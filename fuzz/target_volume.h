// SPDX-License-Identifier: GPL-3.0-or-later
// The volume the restore targets write to: a small FAT12 volume with one file, made once
// per process, put back byte for byte before every input, and the check that a restore
// changed no sector outside the ones it may write. Beside it the volume that holds the
// input as an image file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fat/fat_formatter.h"
#include "fat/fat_geometry.h"
#include "fat/fat_table.h"
#include "fat/fat_volume.h"
#include "fat/little_endian.h"
#include "fat/memory_device.h"
#include "fuzz_support.h"

namespace velmorak::fuzz {

// A volume in memory that notes the sectors written to it, so that a run puts back and
// looks at those alone: a run goes through the sectors it wrote, not through the volume.
class NotedDevice final : public fat::VolumeDevice {
public:
    NotedDevice(std::vector<uint8_t> bytes, uint32_t sector_bytes)
        : memory_(std::move(bytes)), sector_bytes_(sector_bytes), noted_(memory_.size() / sector_bytes, 0) {}

    bool read_only() const override { return false; }
    uint64_t size() const override { return memory_.size(); }
    fat::DeviceStatus ReadAt(uint64_t offset, void* buffer, size_t bytes) const override {
        return memory_.ReadAt(offset, buffer, bytes);
    }
    fat::DeviceStatus WriteAt(uint64_t offset, const void* buffer, size_t bytes) override {
        if (fat::InsideDevice(size(), offset, bytes) && bytes > 0)
            for (uint64_t s = offset / sector_bytes_; s <= (offset + bytes - 1) / sector_bytes_; ++s) {
                if (noted_[s]) continue;
                noted_[s] = 1;
                written_.push_back(static_cast<uint32_t>(s));
            }
        return memory_.WriteAt(offset, buffer, bytes);
    }
    fat::DeviceStatus Flush() override { return memory_.Flush(); }
    std::optional<uint64_t> ChangeCount() const override { return memory_.ChangeCount(); }

    const std::vector<uint8_t>& bytes() const { return memory_.bytes(); }
    // The sectors written since the last PutBack, each once.
    const std::vector<uint32_t>& Written() const { return written_; }
    // The sectors written since the last call as `pristine` has them, and none noted.
    void PutBack(const std::vector<uint8_t>& pristine) {
        for (const uint32_t s : written_) {
            (void)memory_.WriteAt(static_cast<uint64_t>(s) * sector_bytes_,
                                  pristine.data() + static_cast<size_t>(s) * sector_bytes_, sector_bytes_);
            noted_[s] = 0;
        }
        written_.clear();
    }

private:
    fat::MemoryDevice memory_;
    uint32_t sector_bytes_;
    std::vector<uint8_t> noted_;     // per sector: in written_
    std::vector<uint32_t> written_;  // in the order first written
};

// The same volume as fuzz/make_seeds.sh makes, so that the seed images pair with it. Both
// volumes live in memory.
struct TargetVolume {
    std::vector<uint8_t> pristine;
    std::shared_ptr<NotedDevice> device;
    fat::FatGeometry geometry;
    // The backup drive: a FAT12 volume with room for the largest input as a file.
    std::shared_ptr<fat::MemoryDevice> images;
    fat::FatGeometry images_geometry;
    // The image file as the driver last wrote it: its name, its size, and the system area
    // (boot sector, FATs, root) of the backup drive just after, when the driver placed the
    // file's bytes in one run from the first cluster on. An input of the same name and size
    // then goes straight into that run while the system area stays as kept.
    std::string placed_name;
    size_t placed_size = 0;
    uint32_t placed_entry = 0;
    std::vector<uint8_t> placed_system;

    void Make() {
        const std::string path = ScratchPath("target.img");
        const std::string data = ScratchPath("data.bin");
        Shell("rm -f '" + path + "' && mkfs.fat -C -F 12 -s 1 -i 1234ABCD '" + path +
              "' 128 >/dev/null && head -c 40000 /dev/zero | tr '\\0' 'v' > '" + data +
              "' && MTOOLS_SKIP_CHECK=1 mcopy -i '" + path + "' '" + data + "' ::DATA.BIN && rm '" + data + "'");
        const std::string made = ReadBytes(path);
        Shell("rm '" + path + "'");
        pristine.assign(made.begin(), made.end());
        const auto decoded = fat::DecodeFatGeometry(pristine.data(), pristine.size(), pristine.size());
        if (!decoded) {
            std::fprintf(stderr, "the target volume is no FAT volume\n");
            std::abort();
        }
        geometry = *decoded;
        device = std::make_shared<NotedDevice>(pristine, geometry.bytes_per_sector);
        fat::FatFormat format = fat::HardDiskFormat(0, 4096);
        format.total_sectors = 1200;
        format.root_entries = 16;
        images = std::make_shared<fat::MemoryDevice>(std::vector<uint8_t>(format.total_sectors * 512));
        if (!fat::FormatFatVolume(*images, format)) {
            std::fprintf(stderr, "the image volume could not be made\n");
            std::abort();
        }
        const auto imagesDecoded = fat::DecodeFatGeometry(images->bytes().data(), images->bytes().size(),
                                                          images->bytes().size());
        if (!imagesDecoded) {
            std::fprintf(stderr, "the image volume is no FAT volume\n");
            std::abort();
        }
        images_geometry = *imagesDecoded;
    }

    // The target as made, as drive E:, and the input as the image file `name` on drive D:.
    void Reset(const char* name, const uint8_t* data, size_t size) {
        device->PutBack(pristine);
        PutImage(name, data, size);
        MapDrives({});
        host::MapMemoryVolume(3, images, "images");
        host::MapMemoryVolume(4, device, "target");
    }

    void PutImage(const char* name, const uint8_t* data, size_t size) {
        const std::vector<uint8_t>& now = images->bytes();
        const uint64_t run = images_geometry.ClusterOffset(2);
        if (!placed_system.empty() && placed_name == name &&
            std::memcmp(now.data(), placed_system.data(), placed_system.size()) == 0) {
            if (placed_size != size) {
                // Another size: the chain from the first cluster and the entry's size as
                // the driver writes them for a file alone on the volume, when it fits.
                std::vector<uint8_t> system = placed_system;
                if (Resize(system, placed_entry, placed_size, size)) {
                    if (!images->WriteAt(0, system.data(), system.size()).ok()) std::abort();
                    placed_system = std::move(system);
                    placed_size = size;
                }
            }
            if (placed_size == size) {
                if (size == 0 || images->WriteAt(run, data, size).ok()) return;
                std::fprintf(stderr, "an input of %zu bytes could not be put in its place\n", size);
                std::abort();
            }
        }
        WriteImage(name, data, size);
        placed_system.clear();
        const auto entry = EntryOf(name);
        if (entry && run + size <= now.size() && (size == 0 || std::memcmp(now.data() + run, data, size) == 0)) {
            placed_name = name;
            placed_size = size;
            placed_entry = *entry;
            placed_system.assign(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(run));
        }
    }

    // The root entry of the file `name` on the backup drive.
    std::optional<uint32_t> EntryOf(const char* name) const {
        fat::ShortName shortName{};
        if (!fat::ShortNameOf(name, shortName)) return std::nullopt;
        const uint8_t* root = images->bytes().data() + images_geometry.RootOffset();
        for (uint32_t entry = 0; entry < images_geometry.root_entries; ++entry)
            if (std::memcmp(root + entry * fat::dirent::kBytes, shortName.data(), shortName.size()) == 0) return entry;
        return std::nullopt;
    }

    // The system area `system` of the backup drive, with the file of root entry `entry` laid
    // in one run from the first cluster, made `to` bytes long from `from`; false when it
    // would not fit.
    bool Resize(std::vector<uint8_t>& system, uint32_t entry, size_t from, size_t to) const {
        const fat::FatGeometry& g = images_geometry;
        const auto clusters = [&](size_t bytes) { return (bytes + g.cluster_bytes - 1) / g.cluster_bytes; };
        if (clusters(to) > g.cluster_count) return false;
        std::vector<uint8_t> fat(system.begin() + static_cast<std::ptrdiff_t>(g.FatOffset(0)),
                                 system.begin() + static_cast<std::ptrdiff_t>(g.FatOffset(0) + g.FatBytes()));
        for (uint32_t c = 0; c < clusters(from); ++c) fat::SetFatEntry(fat, g.fat_bits, 2 + c, 0);
        const auto n = static_cast<uint32_t>(clusters(to));
        for (uint32_t c = 0; c < n; ++c)
            fat::SetFatEntry(fat, g.fat_bits, 2 + c, c + 1 == n ? fat::EndOfChainMark(g.fat_bits) : 3 + c);
        for (uint32_t copy = 0; copy < g.number_of_fats; ++copy)
            std::memcpy(system.data() + g.FatOffset(copy), fat.data(), fat.size());
        uint8_t* e = system.data() + g.RootOffset() + static_cast<size_t>(entry) * fat::dirent::kBytes;
        fat::Store16(e + fat::dirent::kFirstCluster, static_cast<uint16_t>(n == 0 ? 0 : 2));
        fat::Store32(e + fat::dirent::kSize, static_cast<uint32_t>(to));
        return true;
    }

    // Aborts when the system area that Resize makes differs from the one the driver writes
    // (but for the entry's times and dates), for the sizes that show every case.
    void CheckResize(const char* name) {
        const fat::FatGeometry& g = images_geometry;
        const size_t sizes[] = {3 * g.cluster_bytes + 1, 0, 1, g.cluster_bytes, 2 * g.cluster_bytes + 7, 40000};
        std::vector<uint8_t> previous;
        std::vector<uint8_t> bytes(sizes[0] + 40000, 'i');
        size_t last = 0;
        for (const size_t size : sizes) {
            WriteImage(name, bytes.data(), size);
            const auto entry = EntryOf(name);
            const std::vector<uint8_t> made(images->bytes().begin(),
                                            images->bytes().begin() + static_cast<std::ptrdiff_t>(g.ClusterOffset(2)));
            if (!entry) std::abort();
            if (!previous.empty()) {
                std::vector<uint8_t> resized = previous;
                if (!Resize(resized, *entry, last, size)) std::abort();
                for (const uint32_t field :
                     {fat::dirent::kCreateTenths, fat::dirent::kCreateTime, fat::dirent::kCreateDate,
                      fat::dirent::kAccessDate, fat::dirent::kWriteTime, fat::dirent::kWriteDate}) {
                    const size_t at = g.RootOffset() + *entry * fat::dirent::kBytes + field;
                    const size_t width = field == fat::dirent::kCreateTenths ? 1 : 2;
                    std::memcpy(resized.data() + at, made.data() + at, width);
                }
                if (resized != made) {
                    std::fprintf(stderr, "the image placed at %zu bytes differs from the driver's\n", size);
                    std::abort();
                }
            }
            previous = made;
            last = size;
        }
    }

    void WriteImage(const char* name, const uint8_t* data, size_t size) const {
        fat::ShortName shortName{};
        fat::FatVolume volume(images);
        if (!fat::ShortNameOf(name, shortName)) std::abort();
        (void)volume.Delete(shortName);
        auto file = volume.Create(shortName, 0);
        uint32_t done = 0;
        for (size_t at = 0; file && at < size; at += done) {
            const auto piece = static_cast<uint32_t>(std::min<size_t>(size - at, 65535));
            if (volume.Write(**file, data + at, piece, done) != fat::kNoError || done != piece) break;
        }
        if (!file || volume.Close(**file) != fat::kNoError) {
            std::fprintf(stderr, "an input of %zu bytes did not fit the image volume\n", size);
            std::abort();
        }
    }

    // Aborts (a finding) when a sector outside `may_write(sector)` differs from the pristine
    // volume; only a sector written to can.
    template <typename MayWrite>
    void CheckWritesWithin(const MayWrite& may_write, const char* what) const {
        const std::vector<uint8_t>& now = device->bytes();
        const size_t sector_bytes = geometry.bytes_per_sector;
        for (const uint32_t sector : device->Written()) {
            const size_t at = static_cast<size_t>(sector) * sector_bytes;
            if (std::memcmp(now.data() + at, pristine.data() + at, sector_bytes) == 0) continue;
            if (may_write(sector)) continue;
            std::fprintf(stderr, "%s wrote sector %u, which it may not\n", what, sector);
            std::abort();
        }
    }
};

}  // namespace velmorak::fuzz
