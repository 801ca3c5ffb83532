// SPDX-License-Identifier: GPL-3.0-or-later
// The volume the restore targets write to: a small FAT12 volume with one file, made once
// per process, put back byte for byte before every input, and the check that a restore
// changed no sector outside the ones it may write.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fat/fat_geometry.h"
#include "fat/memory_device.h"
#include "fuzz_support.h"

namespace velmorak::fuzz {

// The same volume as fuzz/make_seeds.sh makes, so that the seed images pair with it. It
// lives in memory; the image files the operations read lie in a folder in /dev/shm.
struct TargetVolume {
    std::string folder = ScratchPath("images");
    std::vector<uint8_t> pristine;
    std::shared_ptr<platform::MemoryDevice> device;
    platform::FatGeometry geometry;

    void Make() {
        const std::string path = ScratchPath("target.img");
        const std::string data = ScratchPath("data.bin");
        Shell("rm -rf '" + path + "' '" + folder + "' && mkdir '" + folder +
              "' && mkfs.fat -C -F 12 -s 1 -i 1234ABCD '" + path +
              "' 128 >/dev/null && head -c 40000 /dev/zero | tr '\\0' 'v' > '" + data +
              "' && MTOOLS_SKIP_CHECK=1 mcopy -i '" + path + "' '" + data + "' ::DATA.BIN && rm '" + data + "'");
        const std::string made = ReadBytes(path);
        Shell("rm '" + path + "'");
        pristine.assign(made.begin(), made.end());
        device = std::make_shared<platform::MemoryDevice>(pristine);
        const auto decoded = platform::DecodeFatGeometry(pristine.data(), pristine.size(), pristine.size());
        if (!decoded) {
            std::fprintf(stderr, "the target volume is no FAT volume\n");
            std::abort();
        }
        geometry = *decoded;
    }
    // The volume as made, as drive E: beside the image folder as drive D:.
    void Reset() const {
        device->Replace(pristine);
        MapMemoryVolume({"D=" + folder}, 'E', device);
    }
    void Remove() const { Shell("rm -rf '" + folder + "'"); }

    // Aborts (a finding) when a sector outside `may_write(sector)` differs from the pristine
    // volume.
    template <typename MayWrite>
    void CheckWritesWithin(const MayWrite& may_write, const char* what) const {
        const std::vector<uint8_t>& now = device->bytes();
        const size_t sector_bytes = geometry.bytes_per_sector;
        for (size_t at = 0; at < now.size(); at += sector_bytes) {
            if (std::memcmp(now.data() + at, pristine.data() + at, sector_bytes) == 0) continue;
            if (may_write(static_cast<uint32_t>(at / sector_bytes))) continue;
            std::fprintf(stderr, "%s wrote sector %zu, which it may not\n", what, at / sector_bytes);
            std::abort();
        }
    }
};

}  // namespace velmorak::fuzz
