// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes behind a volume drive: an image file, a block device, or a partition of either
// (an offset and a length), read and written with pread/pwrite and copied between with
// copy_file_range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "fat/volume_device.h"
#include "host/host_error.h"

namespace velmorak::host {

class SectorDevice final : public fat::VolumeDevice {
public:
    // Opens `path` for reading and writing, or for reading only when it cannot be written
    // (no permission, a read-only medium, or a block device in use: block devices are
    // opened exclusively for writing, which a mounted device refuses). `length` 0 means to
    // the end; with `read_only` it is never opened for writing. The device, or the errno of
    // the failure.
    [[nodiscard]] static base::Result<std::shared_ptr<SectorDevice>, HostError> Open(const std::string& path,
                                                                                     uint64_t offset, uint64_t length,
                                                                                     bool read_only = false);
    ~SectorDevice() override;
    SectorDevice(const SectorDevice&) = delete;
    SectorDevice& operator=(const SectorDevice&) = delete;

    bool read_only() const override { return read_only_; }
    uint64_t size() const override { return length_; }

    [[nodiscard]] fat::DeviceStatus ReadAt(uint64_t offset, void* buffer, size_t bytes) const override;
    [[nodiscard]] fat::DeviceStatus WriteAt(uint64_t offset, const void* buffer, size_t bytes) override;
    [[nodiscard]] fat::DeviceStatus Flush() override;
    // From any device that can copy into a host file (a volume into a file on a volume
    // drive).
    [[nodiscard]] fat::DeviceStatus CopyFrom(const fat::VolumeDevice& source, uint64_t source_offset, uint64_t offset,
                                             size_t bytes) override;
    [[nodiscard]] fat::DeviceStatus CopyToHostFile(uint64_t offset, int fd, uint64_t fd_offset,
                                                   size_t bytes) const override;
    [[nodiscard]] fat::DeviceStatus CopyFromHostFile(int fd, uint64_t fd_offset, uint64_t offset,
                                                     size_t bytes) override;
    // A read-only device on a descriptor of its own.
    std::unique_ptr<fat::VolumeDevice> OpenReader() const override;
    // The same inode of the same file system, or the same block device under any node.
    std::optional<fat::BytesIdentity> Identity() const override;

private:
    SectorDevice() = default;

    int fd_ = -1;
    bool read_only_ = false;
    bool dirty_ = false;
    uint64_t offset_ = 0;
    uint64_t length_ = 0;
};

}  // namespace velmorak::host
