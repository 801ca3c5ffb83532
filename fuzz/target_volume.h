// SPDX-License-Identifier: GPL-3.0-or-later
// The volume the restore targets write to: a small FAT12 volume with one file, made once
// per process, put back byte for byte before every input, and the check that a restore
// changed no sector outside the ones it may write.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "fat/fat_geometry.h"

namespace velmorak::fuzz {

// The same volume as fuzz/make_seeds.sh makes, so that the seed images pair with it.
struct TargetVolume {
    std::string path = ScratchPath("target.img");
    std::string folder = ScratchPath("images");
    std::string pristine;
    platform::FatGeometry geometry;

    void Make() {
        const std::string data = ScratchPath("data.bin");
        Shell("rm -rf '" + path + "' '" + folder + "' && mkdir '" + folder +
              "' && mkfs.fat -C -F 12 -s 1 -i 1234ABCD '" + path +
              "' 128 >/dev/null && head -c 40000 /dev/zero | tr '\\0' 'v' > '" + data +
              "' && MTOOLS_SKIP_CHECK=1 mcopy -i '" + path + "' '" + data + "' ::DATA.BIN && rm '" + data + "'");
        pristine = ReadBytes(path);
        const auto decoded = platform::DecodeFatGeometry(reinterpret_cast<const uint8_t*>(pristine.data()),
                                                         pristine.size(), pristine.size());
        if (!decoded) {
            std::fprintf(stderr, "the target volume is no FAT volume\n");
            std::abort();
        }
        geometry = *decoded;
    }
    void Reset() const { WriteBytes(path, pristine); }
    void Remove() const { Shell("rm -rf '" + path + "' '" + folder + "'"); }

    // Aborts (a finding) when a sector outside `may_write(sector)` differs from the pristine
    // volume, or the volume changed its length.
    template <typename MayWrite>
    void CheckWritesWithin(const MayWrite& may_write, const char* what) const {
        const std::string now = ReadBytes(path);
        if (now.size() != pristine.size()) {
            std::fprintf(stderr, "%s: the target changed its length\n", what);
            std::abort();
        }
        const size_t sector_bytes = geometry.bytes_per_sector;
        for (size_t s = 0; s * sector_bytes < now.size(); ++s) {
            if (now.compare(s * sector_bytes, sector_bytes, pristine, s * sector_bytes, sector_bytes) == 0) continue;
            if (may_write(static_cast<uint32_t>(s))) continue;
            std::fprintf(stderr, "%s wrote sector %zu, which it may not\n", what, s);
            std::abort();
        }
    }
};

}  // namespace velmorak::fuzz
