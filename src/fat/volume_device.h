// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of one volume as the FAT driver and the formatter see them: whole transfers at
// byte offsets, and a flush. The host gives image files, block devices and partitions
// behind it; tests may give memory.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace velmorak::platform {

class VolumeDevice {
public:
    virtual ~VolumeDevice() = default;

    virtual bool read_only() const = 0;
    virtual uint64_t size() const = 0;
    // Whole transfers inside the device: 0, or an errno (EIO for a short transfer or a
    // range outside the device, EROFS for a write to a read-only device).
    virtual int ReadAt(uint64_t offset, void* buffer, size_t bytes) = 0;
    virtual int WriteAt(uint64_t offset, const void* buffer, size_t bytes) = 0;
    // Puts what was written on stable storage. 0 or an errno.
    virtual int Flush() = 0;
    // Copies `bytes` from byte `source_offset` of `source` to byte `offset` of this device
    // inside the kernel, where both reach host files or devices that allow it: 0, or an
    // errno. EXDEV, EINVAL, EOPNOTSUPP and ENOSYS say that these two cannot be copied
    // between so; the caller then moves the bytes itself.
    virtual int CopyFrom(const VolumeDevice& source, uint64_t source_offset, uint64_t offset, size_t bytes) {
        (void)source, (void)source_offset, (void)offset, (void)bytes;
        return EOPNOTSUPP;
    }
};

}  // namespace velmorak::platform
