// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of one volume as the FAT driver and the formatter see them: whole transfers at
// byte offsets, and a flush. The host gives image files, block devices and partitions
// behind it; tests may give memory.
#pragma once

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
};

}  // namespace velmorak::platform
