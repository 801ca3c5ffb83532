// SPDX-License-Identifier: GPL-3.0-or-later
// Advisory locks (flock) that keep two velmorak processes from writing one drive at once:
// shared while an operation reads a drive, exclusive while it writes one.
//
// A lock is taken on a descriptor of its own, opened on the path: flock locks belong to
// the open file description, so the descriptors the program reads and writes through
// (closed and opened again at every probe of a floppy drive) neither take nor drop it.
// Within the process, every lock on one file shares one descriptor, so that two drives
// of one operation that reach the same file (a drive that backs itself up, an image on
// the drive it is restored to) never stand in each other's way: the file is held
// exclusively while any of them writes, and shared otherwise.
#pragma once

#include <string>

#include "base/result.h"
#include "host/host_error.h"

namespace velmorak::host {

enum class LockMode { Shared, Exclusive };

// Why a lock was not taken: the file is in use (another process holds it, or an exclusive
// lock was asked for a regular file that backs a loop device, which the kernel writes
// behind the program's back), or the path could not be reached (its errno).
struct LockError {
    bool in_use = false;
    HostError host;

    bool operator==(const LockError&) const = default;
};
inline constexpr LockError kLockInUse{true, {}};

class AdvisoryLock {
public:
    AdvisoryLock() = default;
    ~AdvisoryLock() { Release(); }
    AdvisoryLock(AdvisoryLock&& other) noexcept;
    AdvisoryLock& operator=(AdvisoryLock&& other) noexcept;
    AdvisoryLock(const AdvisoryLock&) = delete;
    AdvisoryLock& operator=(const AdvisoryLock&) = delete;

    // Locks the file, block device or folder that `path` names now, without waiting; for a
    // loop device or a partition's device also the backing file or whole disk under it, so
    // that each name of a volume keeps out every other. On success what this object held
    // before is let go; on failure it is kept.
    [[nodiscard]] base::Result<base::Done, LockError> Take(const std::string& path, LockMode mode);
    void Release();

    bool Held() const { return node_ != nullptr; }
    // True when `path` names the very file held (the same device and inode).
    bool Holds(const std::string& path) const;

    struct Node;

private:
    Node* node_ = nullptr;
    Node* under_ = nullptr;  // the file or whole disk under a block device's path, if other
    LockMode mode_ = LockMode::Shared;
};

// True when a loop device of this machine reads and writes the file with this device
// and inode number (/sys/block/loop*/loop/backing_file).
bool BacksLoopDevice(unsigned long long device, unsigned long long inode);

// The lock of a mapped drive (A = 0) is taken on its path: the image file or block device
// of a volume drive (the whole file for FILE@N), the folder itself of a folder drive. A
// folder's image files are replaced by removing and creating them afresh, and deleted,
// so a lock on one of them would guard an inode, not the name; the folder guards every
// name in it, also before the first image is made. ENXIO for a letter that is not mapped.
// A volume held in memory is taken without a lock.
[[nodiscard]] base::Result<base::Done, LockError> LockDrive(int drive, LockMode mode, AdvisoryLock& lock);
// True when `lock` holds what the drive's path names now (false after a floppy drive's
// medium changed behind its path).
bool LockHoldsDrive(int drive, const AdvisoryLock& lock);

}  // namespace velmorak::host
