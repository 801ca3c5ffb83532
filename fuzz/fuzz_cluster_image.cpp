// SPDX-License-Identifier: GPL-3.0-or-later
// A cluster image from outside (VELMORAK.DAT on a backup volume): ReadClusterBitmap and the
// walk through a compare and a restore onto a small volume. The restore may write only
// the data sectors of clusters whose bit the image's bitmap sets.
#include <cstdint>
#include <string>

#include "clusterimage/compare_clusters.h"
#include "clusterimage/restore_clusters.h"
#include "fuzz_support.h"
#include "host/memory_budget.h"
#include "target_volume.h"

using namespace velmorak;

namespace {

fuzz::TargetVolume gTarget;

uint32_t Load(const uint8_t* data, size_t size, size_t at, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | (at + i < size ? data[at + i] : 0);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gTarget.Reset("VELMORAK.DAT", data, size);
    fuzz::RunOperation(velmorak::clusterimage::CompareClusters, "DE");
    gTarget.CheckWritesWithin([](uint32_t) { return false; }, "the compare");
    fuzz::RunOperation(velmorak::clusterimage::RestoreClusters, "DE");
    fuzz::MapDrives({});

    // The clusters the image may place: sectors per cluster as the target's, the bitmap
    // after the header, bits from cluster 2 to the image's last used cluster.
    const fat::FatGeometry& g = gTarget.geometry;
    const auto stored = static_cast<int16_t>(Load(data, size, 0, 2));
    const auto lastUsed = static_cast<int32_t>(Load(data, size, 2, 4));
    const size_t bitmap = static_cast<size_t>(g.sectors_per_cluster) * 512;
    const bool placed = stored == static_cast<int16_t>(g.sectors_per_cluster) && size >= bitmap + 8192;
    gTarget.CheckWritesWithin(
        [&](uint32_t sector) {
            if (!placed || sector < g.first_data_sector) return false;
            const int64_t cluster = (sector - g.first_data_sector) / g.sectors_per_cluster + 2;
            if (cluster > lastUsed || cluster > 65535) return false;
            const size_t word = bitmap + 2 * static_cast<size_t>(cluster / 16);
            const uint32_t bits = Load(data, size, word, 2);
            return (bits & (0x8000u >> (cluster % 16))) != 0;
        },
        "the restore");
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    velmorak::ui::SetUpInterruptKeys();
    // Blocks of a few clusters, so that an image runs through many of them.
    host::SetMemoryBudget(64 * 1024);
    gTarget.Make();
    gTarget.CheckResize("VELMORAK.DAT");
    return 0;
}
