/*
 * Gives byte-addressed access to a regular file or block device, or to a window of it set by
 * offset_ and length_. WriteBehind gathers adjoining small writes in one pending run; ReadAt,
 * WriteAt and Flush first call Drain, which sends that run through WriteThrough, so reads see
 * earlier writes and order is kept. The int results are 0 or an errno value, and dirty_ records
 * that an fdatasync is still owed.
 */
#include "platform/sector_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmorak::platform {

namespace {
constexpr size_t kWriteBehindBytes = 1024u << 10;
bool CannotWrite(int error) { return error == EACCES || error == EPERM || error == EROFS || error == EBUSY; }
}  // namespace

// Returns 0 with `out` set, or an errno value with `out` untouched. Each error return after a
// successful open closes the descriptor, since no SectorDevice owns it yet.
int SectorDevice::Open(const std::string& path, uint64_t offset, uint64_t length,
                       std::shared_ptr<SectorDevice>& out) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return errno;
    const bool block = S_ISBLK(st.st_mode);
    if (!block && !S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : ENODEV;

    // A block device is opened exclusively for writing: Linux refuses that while the
    // device is mounted, and the device is then only read.
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | (block ? O_EXCL : 0));
    bool read_only = false;
    if (fd < 0) {
        if (!CannotWrite(errno)) return errno;
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return errno;
        read_only = true;
    }
    uint64_t bytes = 0;
    if (block) {
        if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
            const int error = errno;
            close(fd);
            return error;
        }
        int ro = 0;
        if (ioctl(fd, BLKROGET, &ro) == 0 && ro) read_only = true;
    } else {
        struct stat opened {};
        if (fstat(fd, &opened) != 0) {
            const int error = errno;
            close(fd);
            return error;
        }
        bytes = static_cast<uint64_t>(opened.st_size);
    }
    // Tested first so that the subtraction below cannot wrap. An offset equal to the size passes
    // and gives a device of length 0.
    if (offset > bytes) {
        close(fd);
        return EINVAL;
    }
    const uint64_t available = bytes - offset;
    std::shared_ptr<SectorDevice> device(new SectorDevice());
    device->fd_ = fd;
    device->read_only_ = read_only;
    device->offset_ = offset;
    // A length of 0 means up to the end, and one that is too long is cut: offset 512 in a
    // 2048-byte file leaves at most 1536.
    device->length_ = (length == 0 || length > available) ? available : length;
    posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(device->length_), POSIX_FADV_SEQUENTIAL);
    out = std::move(device);
    return 0;
}

SectorDevice::~SectorDevice() {
    if (fd_ >= 0) {
        Drain();
        if (dirty_) fdatasync(fd_);
        close(fd_);
    }
}

int SectorDevice::ReadAt(uint64_t offset, void* buffer, size_t bytes) {
    if (const int error = Drain(); error != 0) return error;
    if (offset > length_ || bytes > length_ - offset) return EIO;
    auto* p = static_cast<uint8_t*>(buffer);
    while (bytes > 0) {
        const ssize_t n = pread(fd_, p, bytes, static_cast<off_t>(offset_ + offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;  // the file behind the device ended early
        p += n;
        offset += static_cast<uint64_t>(n);
        bytes -= static_cast<size_t>(n);
    }
    return 0;
}

int SectorDevice::WriteAt(uint64_t offset, const void* buffer, size_t bytes) {
    if (const int error = Drain(); error != 0) return error;
    return WriteThrough(offset, buffer, bytes);
}

int SectorDevice::WriteBehind(uint64_t offset, const void* buffer, size_t bytes) {
    if (read_only_) return EROFS;
    if (offset > length_ || bytes > length_ - offset) return EIO;
    const bool joins = pending_bytes_ > 0 && offset == pending_offset_ + pending_bytes_;
    // The pending run is one contiguous stretch: with 4096 bytes held from offset 0, a write at
    // 4096 is appended, while one at 8192, or one that would overfill the buffer, sends the run
    // out first.
    if (!joins || pending_bytes_ + bytes > kWriteBehindBytes) {
        if (const int error = Drain(); error != 0) return error;
    }
    // Too large to hold back. The run is empty by now, because any held bytes plus these exceed
    // the limit tested above.
    if (bytes >= kWriteBehindBytes) return WriteThrough(offset, buffer, bytes);
    if (!pending_) pending_ = std::make_unique<uint8_t[]>(kWriteBehindBytes);
    if (pending_bytes_ == 0) pending_offset_ = offset;
    std::memcpy(pending_.get() + pending_bytes_, buffer, bytes);
    pending_bytes_ += bytes;
    dirty_ = true;
    return 0;
}

int SectorDevice::Drain() {
    if (pending_bytes_ == 0) return 0;
    const size_t bytes = pending_bytes_;
    // Emptied before the write, so a failed run is reported by this call and not sent again by the
    // next.
    pending_bytes_ = 0;
    return WriteThrough(pending_offset_, pending_.get(), bytes);
}

int SectorDevice::WriteThrough(uint64_t offset, const void* buffer, size_t bytes) {
    if (read_only_) return EROFS;
    if (offset > length_ || bytes > length_ - offset) return EIO;
    const auto* p = static_cast<const uint8_t*>(buffer);
    // Set before the first pwrite, since a write that fails halfway may already have changed the
    // file.
    dirty_ = true;
    while (bytes > 0) {
        const ssize_t n = pwrite(fd_, p, bytes, static_cast<off_t>(offset_ + offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        p += n;
        offset += static_cast<uint64_t>(n);
        bytes -= static_cast<size_t>(n);
    }
    return 0;
}

int SectorDevice::Flush() {
    if (const int error = Drain(); error != 0) return error;
    if (!dirty_) return 0;
    if (fdatasync(fd_) != 0) return errno;
    dirty_ = false;
    return 0;
}

}  // namespace velmorak::platform
