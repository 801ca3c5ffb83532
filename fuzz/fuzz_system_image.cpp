// SPDX-License-Identifier: GPL-3.0-or-later
// A system image from outside (VELMORAK.SYS on a backup volume): PairSystemImage through a
// compare and a restore onto a small volume. The restore may write only the boot sector
// (keeping the target's own parameter block), the two FAT copies and the root directory.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "host/memory_budget.h"
#include "sysimage/compare_system_area.h"
#include "sysimage/restore_system_area.h"
#include "target_volume.h"

using namespace velmorak;

namespace {

fuzz::TargetVolume gTarget;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gTarget.Reset("VELMORAK.SYS", data, size);
    fuzz::RunOperation(velmorak::sysimage::CompareSystemArea, "DE");
    gTarget.CheckWritesWithin([](uint32_t) { return false; }, "the compare");
    fuzz::RunOperation(velmorak::sysimage::RestoreSystemArea, "DE");
    fuzz::MapDrives({});

    const fat::FatGeometry& g = gTarget.geometry;
    gTarget.CheckWritesWithin(
        [&](uint32_t sector) { return sector == 0 || (sector >= g.reserved_sectors && sector < g.first_data_sector); },
        "the restore");
    if (std::memcmp(gTarget.device->bytes().data() + 11, gTarget.pristine.data() + 11, 25) != 0) {
        std::fprintf(stderr, "the restore replaced the target's parameter block\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    velmorak::ui::SetUpInterruptKeys();
    // Buffers no larger than the areas need, allocated quickly.
    host::SetMemoryBudget(256 * 1024);
    gTarget.Make();
    gTarget.CheckResize("VELMORAK.SYS");
    return 0;
}
