// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes behind a volume drive: an image file, a block device, or a partition of either
// (an offset and a length), read and written with pread/pwrite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "fat/volume_device.h"
#include "host/host_error.h"

namespace velmorak::platform {

// A second, read-only way to a device's bytes for a thread of its own: a descriptor of its
// own, so that its reads meet neither the drive map nor the fault layer, but for the
// `again` faults of `fault_drive` (-1: none).
class SectorReader {
public:
    SectorReader(int fd, uint64_t offset, uint64_t length, int fault_drive = -1)
        : fd_(fd), offset_(offset), length_(length), fault_drive_(fault_drive) {}
    ~SectorReader();
    SectorReader(const SectorReader&) = delete;
    SectorReader& operator=(const SectorReader&) = delete;

    // Whole reads inside the device: 0, or an errno (EIO for a range outside it or a file
    // that ended early).
    int ReadAt(uint64_t offset, void* buffer, size_t bytes) const;

private:
    int fd_;
    uint64_t offset_;
    uint64_t length_;
    int fault_drive_;
};

class SectorDevice final : public VolumeDevice {
public:
    // Opens `path` for reading and writing, or for reading only when it cannot be written
    // (no permission, a read-only medium, or a block device in use: block devices are
    // opened exclusively for writing, which a mounted device refuses). `length` 0 means to
    // the end. The device, or the errno of the failure.
    static Result<std::shared_ptr<SectorDevice>, HostError> Open(const std::string& path, uint64_t offset,
                                                                 uint64_t length);
    ~SectorDevice() override;
    SectorDevice(const SectorDevice&) = delete;
    SectorDevice& operator=(const SectorDevice&) = delete;

    bool read_only() const override { return read_only_; }
    // The drive whose medium faults (for tests) this device meets; -1 for none.
    void set_fault_drive(int drive) { fault_drive_ = drive; }
    uint64_t size() const override { return length_; }

    int ReadAt(uint64_t offset, void* buffer, size_t bytes) override;
    int WriteAt(uint64_t offset, const void* buffer, size_t bytes) override;
    int Flush() override;
    // The kernel's copy of `bytes` bytes between the device, at `offset`, and the file
    // `fd`, at `fd_offset` (copy_file_range: the bytes never pass through the program).
    // 0, or the errno of the failure; EXDEV, EINVAL, EOPNOTSUPP and ENOSYS when the
    // kernel cannot copy between the two, in which case nothing was moved. No medium fault
    // is looked at: the callers copy only while no fault is set.
    int CopyToFile(uint64_t offset, int fd, uint64_t fd_offset, size_t bytes);
    int CopyFromFile(int fd, uint64_t fd_offset, uint64_t offset, size_t bytes);
    // From another sector device (a volume into a file on a volume drive).
    int CopyFrom(const VolumeDevice& source, uint64_t source_offset, uint64_t offset, size_t bytes) override;
    // True when both reach the same bytes from the same start: one file or whole disk (the
    // same inode, the same block device under another node, a loop device's backing file,
    // a partition device's disk) from the same offset there.
    bool SameBytesAs(const SectorDevice& other) const;
    // A reader of the same bytes on a descriptor of its own; null when none can be had.
    std::unique_ptr<SectorReader> OpenReader() const;

private:
    SectorDevice() = default;

    int fd_ = -1;
    int fault_drive_ = -1;
    bool read_only_ = false;
    bool dirty_ = false;
    uint64_t offset_ = 0;
    uint64_t length_ = 0;
};

}  // namespace velmorak::platform
