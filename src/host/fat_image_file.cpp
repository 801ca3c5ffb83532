// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/fat_image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "host/sector_device.h"

namespace velmorak::host {

// Gives the file its full length first, then opens it as a sector device and formats the volume
// through that. The length is multiplied in 64 bits: 2880 sectors of 512 bytes make 1474560. A
// failure after the open leaves the file behind, emptied of its old content.
base::Result<base::Done, HostError> CreateFatImage(const std::string& path, const fat::FatFormat& format) {
    const uint64_t bytes = static_cast<uint64_t>(format.total_sectors) * format.bytes_per_sector;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return base::Failure(HostError{errno});
    const bool sized = ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    // The errno is saved before close, which may overwrite it.
    const int error = sized ? 0 : errno;
    close(fd);
    if (!sized) return base::Failure(HostError{error});
    auto device = SectorDevice::Open(path, 0, 0);
    if (!device) return base::Failure(device.error());
    const auto formatted = fat::FormatFatVolume(**device, format);
    if (formatted) return base::Done{};
    return base::Failure(HostError{formatted.error().unusable_figures ? EINVAL : formatted.error().device_errno});
}

}  // namespace velmorak::host
