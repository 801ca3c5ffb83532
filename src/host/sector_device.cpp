// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/sector_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/volume_identity.h"

namespace velmorak::host {

namespace {
// Gives byte access to one window of a regular file or block device, length_ bytes from offset_,
// through a single descriptor. Open settles the window and whether it may be written; each
// transfer then checks its range against length_ before adding offset_, and moves bytes through a
// buffer with pread and pwrite or inside the kernel with copy_file_range. The writing paths set
// dirty_, which tells Flush and the destructor whether fdatasync is needed. Transfers pass
// explicit offsets, so the file position that OpenReader's duplicate shares with its source does
// not matter.
bool CannotWrite(int error) { return error == EACCES || error == EPERM || error == EROFS || error == EBUSY; }
}  // namespace

base::Result<std::shared_ptr<SectorDevice>, HostError> SectorDevice::Open(const std::string& path, uint64_t offset,
                                                                          uint64_t length, bool only_read) {
    const auto failed = [](int error) { return base::Failure(HostError{error}); };
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return failed(errno);
    const bool block = S_ISBLK(st.st_mode);
    if (!block && !S_ISREG(st.st_mode)) return failed(S_ISDIR(st.st_mode) ? EISDIR : ENODEV);

    // A block device is opened exclusively for writing: Linux refuses that while the
    // device is mounted, and the device is then only read.
    int fd = only_read ? -1 : open(path.c_str(), O_RDWR | O_CLOEXEC | (block ? O_EXCL : 0));
    bool read_only = false;
    // No open was tried, so errno gets a value CannotWrite accepts, and a read-only request takes
    // the same fallback as a refused write.
    if (fd < 0 && only_read) errno = EACCES;
    if (fd < 0) {
        if (!CannotWrite(errno)) return failed(errno);
        // Opened without O_EXCL, so a mounted device that answered EBUSY above can still be read.
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return failed(errno);
        read_only = true;
    }
    uint64_t bytes = 0;
    if (block) {
        if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
            // Saved first, because close may overwrite errno.
            const int error = errno;
            close(fd);
            return failed(error);
        }
        int ro = 0;
        if (ioctl(fd, BLKROGET, &ro) == 0 && ro) read_only = true;
    } else {
        // The size comes from the open descriptor, not the earlier stat, as the path may name
        // another file by now.
        struct stat opened {};
        if (fstat(fd, &opened) != 0) {
            const int error = errno;
            close(fd);
            return failed(error);
        }
        bytes = static_cast<uint64_t>(opened.st_size);
    }
    // Keeps the unsigned subtraction below from wrapping; an offset equal to the size passes and
    // gives an empty device.
    if (offset > bytes) {
        close(fd);
        return failed(EINVAL);
    }
    const uint64_t available = bytes - offset;
    std::shared_ptr<SectorDevice> device(new SectorDevice());
    device->fd_ = fd;
    device->read_only_ = read_only;
    device->offset_ = offset;
    // With 1000000 bytes and offset 32256, a length of 0 or of 2000000 both give 967744, the rest
    // of the file.
    device->length_ = (length == 0 || length > available) ? available : length;
    posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(device->length_), POSIX_FADV_SEQUENTIAL);
    return device;
}

// A failed sync is dropped here, so a caller that must know its bytes are stored calls Flush
// first.
SectorDevice::~SectorDevice() {
    if (fd_ >= 0) {
        if (dirty_) fdatasync(fd_);
        close(fd_);
    }
}

namespace {
// Moves `bytes` bytes at `offset` of `fd` whole with pread or pwrite (`call`), going on
// after a short transfer: 0, or an errno (EIO when the file behind the device ended early).
template <typename Byte, typename Call>
[[nodiscard]] int MoveWhole(Call call, int fd, uint64_t offset, Byte* p, size_t bytes) {
    while (bytes > 0) {
        const ssize_t n = call(fd, p, bytes, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Without this a transfer that makes no progress would loop forever.
        if (n == 0) return EIO;
        p += n;
        offset += static_cast<uint64_t>(n);
        bytes -= static_cast<size_t>(n);
    }
    return 0;
}

[[nodiscard]] int ReadWhole(int fd, uint64_t offset, void* buffer, size_t bytes) {
    return MoveWhole(pread, fd, offset, static_cast<uint8_t*>(buffer), bytes);
}
}  // namespace

fat::DeviceStatus SectorDevice::ReadAt(uint64_t offset, void* buffer, size_t bytes) const {
    if (!fat::InsideDevice(length_, offset, bytes)) return {EIO};
    return {ReadWhole(fd_, offset_ + offset, buffer, bytes)};
}

fat::DeviceStatus SectorDevice::WriteAt(uint64_t offset, const void* buffer, size_t bytes) {
    if (read_only_) return {EROFS};
    if (!fat::InsideDevice(length_, offset, bytes)) return {EIO};
    // Set before the write, since a failed one may already have stored part of the bytes.
    dirty_ = true;
    return {MoveWhole(pwrite, fd_, offset_ + offset, static_cast<const uint8_t*>(buffer), bytes)};
}

namespace {
// copy_file_range advances both offsets itself, so only the remaining count is updated here.
[[nodiscard]] int KernelCopy(int in, uint64_t in_offset, int out, uint64_t out_offset, size_t bytes) {
    auto from = static_cast<off_t>(in_offset);
    auto to = static_cast<off_t>(out_offset);
    while (bytes > 0) {
        const ssize_t n = copy_file_range(in, &from, out, &to, bytes, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;  // the source ended early
        bytes -= static_cast<size_t>(n);
    }
    return 0;
}
}  // namespace

fat::DeviceStatus SectorDevice::CopyToHostFile(uint64_t offset, int fd, uint64_t fd_offset, size_t bytes) const {
    if (!fat::InsideDevice(length_, offset, bytes)) return {EIO};
    return {KernelCopy(fd_, offset_ + offset, fd, fd_offset, bytes)};
}

fat::DeviceStatus SectorDevice::CopyFromHostFile(int fd, uint64_t fd_offset, uint64_t offset, size_t bytes) {
    if (read_only_) return {EROFS};
    if (!fat::InsideDevice(length_, offset, bytes)) return {EIO};
    dirty_ = true;
    return {KernelCopy(fd, fd_offset, fd_, offset_ + offset, bytes)};
}

// The source does the copying because it knows its own descriptor; it receives this device's
// descriptor and absolute position, so write permission and the target range must be checked here
// first.
fat::DeviceStatus SectorDevice::CopyFrom(const fat::VolumeDevice& source, uint64_t source_offset, uint64_t offset,
                                         size_t bytes) {
    if (read_only_) return {EROFS};
    if (!fat::InsideDevice(length_, offset, bytes)) return {EIO};
    const fat::DeviceStatus copied = source.CopyToHostFile(source_offset, fd_, offset_ + offset, bytes);
    if (!copied.NotCopyable()) dirty_ = true;
    return copied;
}

// The duplicate descriptor lets the reader outlive this device. It may still be writable, so
// read_only_ is what refuses writes.
std::unique_ptr<fat::VolumeDevice> SectorDevice::OpenReader() const {
    const int fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    std::unique_ptr<SectorDevice> reader(new SectorDevice());
    reader->fd_ = fd;
    reader->read_only_ = true;
    reader->offset_ = offset_;
    reader->length_ = length_;
    return reader;
}

fat::DeviceStatus SectorDevice::Flush() {
    if (!dirty_) return fat::kDeviceDone;
    if (fdatasync(fd_) != 0) return {errno};
    // Cleared only after success, so a later Flush tries again after a failure.
    dirty_ = false;
    return fat::kDeviceDone;
}

std::optional<fat::BytesIdentity> SectorDevice::Identity() const {
    // Through a loop device, a partition's device or FILE@N alike: the file or whole disk
    // underneath and the place there.
    const auto volume = IdentifyOpenVolume(fd_, offset_, length_);
    if (!volume) return std::nullopt;
    return fat::BytesIdentity{volume->device, volume->inode, volume->offset};
}

}  // namespace velmorak::host
