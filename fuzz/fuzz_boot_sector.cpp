// SPDX-License-Identifier: GPL-3.0-or-later
// A boot sector from outside: the parameter block, the volume layout the platform derives
// from it, the drive-information figures and the boot parameters of the operations, and
// the FAT read that follows them. The input is the start of a volume image.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "clusterimage/cluster_bitmap.h"
#include "drives/boot_parameters.h"
#include "drives/drive_queries.h"
#include "drives/volume_checks.h"
#include "fuzz_support.h"
#include "fat/fat_geometry.h"

using namespace velmorak;

namespace {

using fuzz::Expect;

void ReadBoot() {
    const auto volume = velmorak::drives::OpenVolumeSession(
        velmorak::drives::DriveId{'C', velmorak::drives::Role::Source});
    if (!volume) return;
    const velmorak::drives::VolumeLayout& layout = volume->layout;
    Expect(velmorak::fat::IsUsableSectorSize(layout.BytesPerSector),
           "a sector size outside the data model was accepted");
    Expect(layout.BytesPerCluster > 0 && layout.BytesPerCluster <= 65536, "a cluster size outside the data model");
    Expect(layout.FirstDataSector >= 1, "no system area");
    velmorak::clusterimage::ClusterWalk walk;
    if (velmorak::clusterimage::LoadFat(*volume, walk) != 0) return;
    Expect(walk.lastUsed >= 0 && walk.lastUsed <= velmorak::clusterimage::kLastBitmapEntry,
           "LastUsedCluster outside the bitmap");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image(data, data + size);
    if (image.size() < 512) image.resize(512, 0);

    velmorak::drives::BootSector sector;
    std::copy_n(image.begin(), std::min(image.size(), sector.bytes.size()), sector.bytes.begin());
    const velmorak::fat::BootParameters parameters = velmorak::drives::DecodeBootParameters(sector);
    velmorak::drives::BootParametersUsable(parameters, parameters.BytesPerSector);
    velmorak::drives::RootDirSectors(parameters.RootDirEntries, parameters.BytesPerSector);
    if (const auto decoded = fat::DecodeFatGeometry(image.data(), image.size(), image.size())) {
        const fat::FatGeometry& geometry = *decoded;
        Expect(geometry.first_data_sector <= geometry.total_sectors, "data area before the system area's end");
        Expect(geometry.FatOffset(geometry.number_of_fats) <= image.size(), "a FAT beyond the device");
    }

    // A sector the start-up refuses (a FAT32 volume, a partition table) never reaches the
    // operations.
    if (!fuzz::TryMapMemoryVolume({}, 'C', std::make_shared<fat::MemoryDevice>(std::move(image)))) return 0;
    const velmorak::drives::DiskInfo info = velmorak::drives::GetDiskInfo('C');
    if (info.SectorsPerCluster != -1) {
        Expect(info.FreeClusters <= info.TotalClusters, "more free clusters than clusters");
        Expect(info.BytesPerSector > 0, "no sector size");
    }
    const int16_t readiness = velmorak::drives::ProbeDriveReady('C');
    Expect(readiness >= 0 && readiness <= 3, "a readiness class outside 0 to 3");
    fuzz::RunOperation(ReadBoot, "");
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    velmorak::ui::SetUpInterruptKeys();
    return 0;
}
