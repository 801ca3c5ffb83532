// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/volume_identity.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace velmorak::host {

namespace {

// A loop device may be backed by another block device, which may be a loop device again:
// a few levels are followed, no more (the kernel refuses loops in the chain).
constexpr int kMostLevels = 8;
constexpr uint64_t kSysfsSectorBytes = 512;  // the unit of sysfs' start and size files

std::optional<std::string> ReadSysLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) return std::nullopt;
    return line;
}

// Refuses a line that is not a number to its very end. errno is cleared first because strtoull
// reports overflow through it.
std::optional<uint64_t> ReadSysNumber(const std::string& path) {
    const auto line = ReadSysLine(path);
    if (!line || line->empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(line->c_str(), &end, 10);
    if (errno != 0 || end == line->c_str() || *end != '\0') return std::nullopt;
    return value;
}

// The sysfs folder of the block device `rdev`, with links resolved.
std::optional<std::string> SysfsFolder(dev_t rdev) {
    // The entry, such as 8:1, is a link. Resolving it gives a partition's folder inside that of
    // its disk, which IdentifyBlock relies on to find the disk.
    const std::string link = "/sys/dev/block/" + std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev));
    char resolved[PATH_MAX];
    if (!realpath(link.c_str(), resolved)) return std::nullopt;
    return std::string(resolved);
}

// "MAJOR:MINOR" as a device number.
std::optional<dev_t> ParseDeviceNumber(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    char* end = nullptr;
    const unsigned long major_number = std::strtoul(text.c_str(), &end, 10);
    if (end != text.c_str() + colon) return std::nullopt;
    const char* minor_text = text.c_str() + colon + 1;
    const unsigned long minor_number = std::strtoul(minor_text, &end, 10);
    if (end == minor_text || *end != '\0') return std::nullopt;
    return makedev(major_number, minor_number);
}

// The device node of /dev that the kernel named for `folder`'s device, when it is there
// with that device number.
std::string DeviceNode(const std::string& folder, dev_t rdev) {
    std::ifstream uevent(folder + "/uevent");
    std::string line;
    while (uevent && std::getline(uevent, line)) {
        if (line.rfind("DEVNAME=", 0) != 0) continue;
        const std::string node = "/dev/" + line.substr(8);
        struct stat st {};
        if (stat(node.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == rdev) return node;
    }
    return "";
}

// Narrows `identity` to `length` bytes from `offset` inside it (0: to its end).
void Narrow(VolumeIdentity& identity, uint64_t offset, uint64_t length) {
    // Offsets add up and the length never grows. From offset 1000 and length 5000, narrowing by
    // offset 2000 and length 10000 gives offset 3000 and the 3000 bytes left; narrowing by offset
    // 6000 leaves length 0.
    constexpr uint64_t kToTheEnd = VolumeIdentity::kToTheEnd;
    const uint64_t left = identity.length == kToTheEnd ? kToTheEnd
                          : offset < identity.length   ? identity.length - offset
                                                       : 0;
    // Held at kToTheEnd, since a sum that wrapped round to a low offset could match another
    // volume's.
    identity.offset = offset > kToTheEnd - identity.offset ? kToTheEnd : identity.offset + offset;
    identity.length = (length == 0 || length > left) ? left : length;
}

// Declared ahead because Identify, IdentifyBlock and LoopBacking call one another in a circle;
// `level` counts the loop devices followed so far.
base::Result<VolumeIdentity, HostError> Identify(const struct stat& st, const std::string& path, uint64_t offset,
                                                 uint64_t length, int level);

// A whole disk that is a loop device: its backing file (or device) from the loop's offset,
// or nullopt when `folder` is no bound loop device.
[[nodiscard]] std::optional<base::Result<VolumeIdentity, HostError>> LoopBacking(const std::string& folder,
                                                                                 const std::string& node, int level) {
    const auto backing = ReadSysLine(folder + "/loop/backing_file");
    if (!backing || backing->empty()) return std::nullopt;
    // An unreadable offset or limit counts as 0. A size limit of 0 means no limit, which is also
    // how Narrow takes a length of 0.
    uint64_t loop_offset = ReadSysNumber(folder + "/loop/offset").value_or(0);
    uint64_t loop_limit = ReadSysNumber(folder + "/loop/sizelimit").value_or(0);
    struct stat st {};
    if (stat(backing->c_str(), &st) == 0) {
        // The backing is identified whole and only then cut to the loop's window, so an image and
        // a loop device over it come out as the same file and can be compared.
        auto under = Identify(st, *backing, 0, 0, level + 1);
        if (!under) return under;
        Narrow(*under, loop_offset, loop_limit);
        return under;
    }
    // The backing file's name no longer reaches it (deleted or renamed): the kernel still
    // knows its inode.
    if (node.empty()) return base::Result<VolumeIdentity, HostError>(base::Failure(HostError{ENOENT}));
    const int fd = open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return base::Result<VolumeIdentity, HostError>(base::Failure(HostError{errno}));
    loop_info64 info{};
    const int status = ioctl(fd, LOOP_GET_STATUS64, &info);
    // Saved before close, which may change errno.
    const int error = errno;
    close(fd);
    if (status != 0) return base::Result<VolumeIdentity, HostError>(base::Failure(HostError{error}));
    VolumeIdentity identity;
    identity.kind = VolumeIdentity::Kind::File;
    identity.device = info.lo_device;
    identity.inode = info.lo_inode;
    Narrow(identity, info.lo_offset, info.lo_sizelimit);
    return identity;
}

// Follows the device down to what lies beneath it, then applies the offsets on the way back. A
// partition at sector 2048 starts at byte 1048576 of its disk; if that disk is a loop device with
// offset 4096, it starts at 1052672 in the image, and a caller's offset of 512 makes that 1053184.
base::Result<VolumeIdentity, HostError> IdentifyBlock(dev_t rdev, const std::string& path, uint64_t offset,
                                                      uint64_t length, int level) {
    VolumeIdentity identity;
    identity.kind = VolumeIdentity::Kind::BlockDevice;
    identity.device = rdev;
    identity.path = path;
    auto folder = SysfsFolder(rdev);
    // Without its sysfs folder the device can only stand for itself: neither a disk around it nor
    // a loop backing can be found.
    if (!folder) {
        Narrow(identity, offset, length);
        return identity;
    }
    // A partition: its whole disk, from the partition's start.
    uint64_t start = 0;
    uint64_t size = 0;
    if (access((*folder + "/partition").c_str(), F_OK) == 0) {
        const auto first = ReadSysNumber(*folder + "/start");
        const auto count = ReadSysNumber(*folder + "/size");
        const std::string disk = folder->substr(0, folder->rfind('/'));
        const auto disk_number = ReadSysLine(disk + "/dev");
        const auto disk_rdev = disk_number ? ParseDeviceNumber(*disk_number) : std::nullopt;
        // Nothing is changed until all the numbers are in hand; otherwise the partition stays a
        // device of its own, with start and size 0. The bounds keep the multiplications below from
        // overflowing.
        if (first && count && disk_rdev && *first <= UINT64_MAX / kSysfsSectorBytes &&
            *count <= UINT64_MAX / kSysfsSectorBytes) {
            start = *first * kSysfsSectorBytes;
            size = *count * kSysfsSectorBytes;
            // From here on rdev and folder mean the whole disk, so that LoopBacking below looks at
            // the disk and not at the partition.
            rdev = *disk_rdev;
            folder = disk;
            identity.device = rdev;
            identity.path = DeviceNode(disk, rdev);
        }
    } else if (identity.path.empty()) {
        identity.path = DeviceNode(*folder, rdev);
    }
    // Levels 0 to 7 are followed; at level 8 a loop device is reported as itself.
    if (level < kMostLevels) {
        if (auto backing = LoopBacking(*folder, DeviceNode(*folder, rdev), level)) {
            if (!*backing) return std::move(*backing);
            identity = std::move(**backing);
        }
    }
    // The partition is cut out of the disk or its backing first, then the caller's range out of
    // the partition. Swapped, the offsets would still add up, but the lengths would be clipped
    // against the wrong bounds.
    if (size != 0) Narrow(identity, start, size);
    Narrow(identity, offset, length);
    return identity;
}

base::Result<VolumeIdentity, HostError> Identify(const struct stat& st, const std::string& path, uint64_t offset,
                                                 uint64_t length, int level) {
    if (S_ISBLK(st.st_mode)) return IdentifyBlock(st.st_rdev, path, offset, length, level);
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return base::Failure(HostError{ENODEV});
    VolumeIdentity identity;
    identity.kind = S_ISDIR(st.st_mode) ? VolumeIdentity::Kind::Folder : VolumeIdentity::Kind::File;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.path = path;
    // A folder is taken whole, so an offset and length given with it have no effect.
    if (identity.kind == VolumeIdentity::Kind::File) Narrow(identity, offset, length);
    return identity;
}

// The path is left out, since different names can lead to the same file or device.
bool SameUnderlying(const VolumeIdentity& a, const VolumeIdentity& b) {
    return a.kind == b.kind && a.device == b.device && a.inode == b.inode;
}

}  // namespace

base::Result<VolumeIdentity, HostError> IdentifyVolume(const std::string& path, uint64_t offset, uint64_t length) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return base::Failure(HostError{errno});
    return Identify(st, path, offset, length, 0);
}

base::Result<VolumeIdentity, HostError> IdentifyOpenVolume(int fd, uint64_t offset, uint64_t length) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return base::Failure(HostError{errno});
    // A descriptor brings no name. IdentifyBlock looks one up for a block device, while a file or
    // folder keeps the empty path.
    auto identity = Identify(st, "", offset, length, 0);
    return identity;
}

base::Result<VolumeIdentity, HostError> IdentifyHoldingVolume(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return base::Failure(HostError{errno});
    // st_dev is the device of the file system that holds `path`, not of `path` itself. A file
    // system with no block device behind it, such as tmpfs, has no folder here and gives ENODEV.
    const auto folder = SysfsFolder(st.st_dev);
    if (!folder) return base::Failure(HostError{ENODEV});
    return IdentifyBlock(st.st_dev, DeviceNode(*folder, st.st_dev), 0, 0, 0);
}

// Lengths are not compared: two ranges with the same start count as one volume even when one is
// shorter.
bool SameVolume(const VolumeIdentity& a, const VolumeIdentity& b) {
    return SameUnderlying(a, b) && a.offset == b.offset;
}

bool VolumesOverlap(const VolumeIdentity& a, const VolumeIdentity& b) {
    if (!SameUnderlying(a, b)) return false;
    if (a.kind == VolumeIdentity::Kind::Folder) return true;
    // [offset, offset + length), a length of 0 reaching to the end.
    if (a.length == 0 || b.length == 0) return false;
    // The first range ends before the second starts ([offset, offset + length)).
    const auto before = [](const VolumeIdentity& first, const VolumeIdentity& second) {
        // Written as a subtraction because offset + length could overflow. The range with the
        // lower offset must come first, or the difference would wrap. [0, 1000) ends before a
        // range at offset 1000, as 1000 <= 1000, so ranges that only touch do not overlap.
        return first.length != VolumeIdentity::kToTheEnd && first.length <= second.offset - first.offset;
    };
    return a.offset <= b.offset ? !before(a, b) : !before(b, a);
}

}  // namespace velmorak::host
