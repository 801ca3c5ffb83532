#include "sysimage/system_image.h"

namespace velmorak {

std::string SystemImageName(DriveLetter letter) { return std::string(1, letter) + std::string(kSystemImageFile); }

std::string ClusterImageName(DriveLetter letter) { return std::string(1, letter) + std::string(kClusterImageFile); }

SystemImageLayout ImageLayout(int64_t reservedSectors, int64_t sectorsPerFat, int64_t rootDirEntries,
                              int64_t bytesPerSector) {
    SystemImageLayout layout;
    layout.FatBytes = sectorsPerFat * bytesPerSector;
    layout.RootBytes = rootDirEntries * 32;
    layout.Fat1Offset = reservedSectors * bytesPerSector;
    layout.Fat2Offset = layout.Fat1Offset + layout.FatBytes;
    layout.RootOffset = layout.Fat2Offset + layout.FatBytes;
    layout.EndOffset = layout.RootOffset + layout.RootBytes;
    return layout;
}


}  // namespace velmorak
