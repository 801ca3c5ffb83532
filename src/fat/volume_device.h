// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of one volume, as every reader and writer of a volume sees them: the FAT
// driver, the formatter, absolute sector access, the kernel copies and the digest's second
// reader. Whole transfers at byte offsets, a flush, and the kernel's copy where the bytes
// lie in a host file. The host gives image files, block devices and partitions behind it
// and a fault layer that wraps any of them; memory gives a volume without a file.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace velmorak::fat {

// How a device call ended: 0, or the errno of the failure.
struct [[nodiscard]] DeviceStatus {
    int error = 0;

    bool ok() const { return error == 0; }
    explicit operator bool() const { return ok(); }
    // EXDEV, EINVAL, EOPNOTSUPP and ENOSYS from a copy: the two devices cannot be copied
    // between so, and nothing was moved; the caller then moves the bytes itself.
    bool NotCopyable() const { return error == EXDEV || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS; }
};

inline constexpr DeviceStatus kDeviceDone{};

// Who the bytes behind a device are, for the question whether two devices reach the same
// bytes: the file system and inode of a file, or the device number of a block device
// (inode 0), and the offset of the device's first byte there.
struct BytesIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t offset = 0;
    bool operator==(const BytesIdentity&) const = default;
};

class VolumeDevice {
public:
    virtual ~VolumeDevice() = default;

    virtual bool read_only() const = 0;
    virtual uint64_t size() const = 0;
    // Whole transfers inside the device (EIO for a short transfer or a range outside the
    // device, EROFS for a write to a read-only device). A transfer that fails may have
    // moved part of its bytes.
    virtual DeviceStatus ReadAt(uint64_t offset, void* buffer, size_t bytes) const = 0;
    virtual DeviceStatus WriteAt(uint64_t offset, const void* buffer, size_t bytes) = 0;
    // Puts what was written on stable storage.
    virtual DeviceStatus Flush() = 0;

    // The kernel's copies (copy_file_range: the bytes never pass through the program),
    // where both ends reach host files or devices that allow it. Otherwise one of the
    // errors DeviceStatus::NotCopyable names, with nothing moved.
    // `bytes` from byte `source_offset` of `source` to byte `offset` of this device:
    virtual DeviceStatus CopyFrom(const VolumeDevice& source, uint64_t source_offset, uint64_t offset, size_t bytes) {
        (void)source, (void)source_offset, (void)offset, (void)bytes;
        return {EOPNOTSUPP};
    }
    // `bytes` from byte `offset` of this device to the host file `fd` at `fd_offset`, and
    // back:
    virtual DeviceStatus CopyToHostFile(uint64_t offset, int fd, uint64_t fd_offset, size_t bytes) const {
        (void)offset, (void)fd, (void)fd_offset, (void)bytes;
        return {EOPNOTSUPP};
    }
    virtual DeviceStatus CopyFromHostFile(int fd, uint64_t fd_offset, uint64_t offset, size_t bytes) {
        (void)fd, (void)fd_offset, (void)offset, (void)bytes;
        return {EOPNOTSUPP};
    }

    // A second, read-only device over the same bytes for a thread of its own (the digest's
    // read beside the copy): its reads share no state with this device's. Null when there
    // can be none.
    virtual std::unique_ptr<VolumeDevice> OpenReader() const { return nullptr; }
    // Who the bytes are; none for bytes that only this object reaches.
    virtual std::optional<BytesIdentity> Identity() const { return std::nullopt; }
    // A number that moves with every write to the device (a refused one too) and with
    // anything else that may change its bytes: the same number twice says that the bytes
    // read in between are still the bytes, so that what was read from them may be kept.
    // None, the default, for a device whose bytes can change unseen (a host file or block
    // device that another process or a medium change may alter): read it again each time.
    virtual std::optional<uint64_t> ChangeCount() const { return std::nullopt; }
};

// True when both devices reach the same bytes: one object, or one host file or device
// from the same offset.
inline bool SameBytes(const VolumeDevice& a, const VolumeDevice& b) {
    if (&a == &b) return true;
    const auto mine = a.Identity();
    return mine && mine == b.Identity();
}

// Whether `bytes` from `offset` lie inside a device of `size` bytes.
inline bool InsideDevice(uint64_t size, uint64_t offset, uint64_t bytes) {
    return offset <= size && bytes <= size - offset;
}

}  // namespace velmorak::fat
