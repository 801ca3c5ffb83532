// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/advisory_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "host/drive_map.h"
#include "host/volume_identity.h"

namespace velmorak::host {

// One locked file of the process: its descriptor, how many locks of each mode it carries,
// and the flock operation in force on it (0 when none is).
struct AdvisoryLock::Node {
    dev_t device = 0;
    ino_t inode = 0;
    int fd = -1;
    int shared = 0;
    int exclusive = 0;
    int applied = 0;
};

namespace {

using Node = AdvisoryLock::Node;

std::vector<std::unique_ptr<Node>>& Nodes() {
    static std::vector<std::unique_ptr<Node>> nodes;
    return nodes;
}

Node* FindNode(dev_t device, ino_t inode) {
    for (const auto& node : Nodes()) {
        if (node->device == device && node->inode == inode) return node.get();
    }
    return nullptr;
}

void DropNode(Node* node) {
    auto& nodes = Nodes();
    for (auto it = nodes.begin(); it != nodes.end(); ++it) {
        if (it->get() != node) continue;
        close(node->fd);  // lets go of the flock lock as well
        nodes.erase(it);
        return;
    }
}

int& CountOf(Node& node, LockMode mode) { return mode == LockMode::Exclusive ? node.exclusive : node.shared; }

// Brings the flock lock of the node to what its counts ask for (never none: a node
// without locks is dropped).
base::Result<base::Done, LockError> Apply(Node& node) {
    const int wanted = node.exclusive > 0 ? LOCK_EX : LOCK_SH;
    if (wanted == node.applied) return base::Done{};
    if (flock(node.fd, wanted | LOCK_NB) == 0) {
        node.applied = wanted;
        return base::Done{};
    }
    // A conversion that fails has lost the old lock on Linux: flock removes it before it
    // tries the new one.
    const int error = errno;
    node.applied = 0;
    return base::Failure(error == EWOULDBLOCK ? kLockInUse : LockError{false, HostError{error}});
}

// Gives one lock of `mode` back to the node, and the node back to the system with its
// last; otherwise the node is held as the locks left ask (shared again after a writer,
// or after an upgrade that failed).
void Unlock(Node* node, LockMode mode) {
    --CountOf(*node, mode);
    if (node->shared == 0 && node->exclusive == 0) {
        DropNode(node);
        return;
    }
    static_cast<void>(Apply(*node));  // a release has nobody to tell of a failure
}

bool IsLoopName(std::string_view name) {
    if (name.size() <= 4 || name.substr(0, 4) != "loop") return false;
    for (const char c : name.substr(4)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

bool BacksLoopDevice(unsigned long long device, unsigned long long inode) {
    DIR* block = opendir("/sys/block");
    if (!block) return false;
    bool backs = false;
    while (const struct dirent* entry = readdir(block)) {
        if (!IsLoopName(entry->d_name)) continue;
        // Present only while the device is bound to a file.
        std::ifstream file(std::string("/sys/block/") + entry->d_name + "/loop/backing_file");
        std::string path;
        if (!file || !std::getline(file, path) || path.empty()) continue;
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode) {
            backs = true;
            break;
        }
    }
    closedir(block);
    return backs;
}

AdvisoryLock::AdvisoryLock(AdvisoryLock&& other) noexcept
    : node_(std::exchange(other.node_, nullptr)), under_(std::exchange(other.under_, nullptr)), mode_(other.mode_) {}

AdvisoryLock& AdvisoryLock::operator=(AdvisoryLock&& other) noexcept {
    if (this != &other) {
        Release();
        node_ = std::exchange(other.node_, nullptr);
        under_ = std::exchange(other.under_, nullptr);
        mode_ = other.mode_;
    }
    return *this;
}

namespace {

// Opens `path` and counts one lock of `mode` on its node (the process' one node of that
// file), the flock lock brought to what the node's counts ask. `loop_backing_refused`:
// an exclusive lock of a regular file that backs a loop device is refused (the kernel
// writes it behind the program's back); not so for the file under a loop device the
// program itself locks.
base::Result<Node*, LockError> Acquire(const std::string& path, LockMode mode, bool loop_backing_refused,
                                       struct stat& st) {
    const auto unreachable = [](int error) { return base::Failure(LockError{false, HostError{error}}); };
    // Non-blocking, so that opening a FIFO or a device cannot hang; reading access is
    // enough for flock on any kind of file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return unreachable(errno);
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        return unreachable(error);
    }
    if (loop_backing_refused && mode == LockMode::Exclusive && S_ISREG(st.st_mode) &&
        BacksLoopDevice(st.st_dev, st.st_ino)) {
        close(fd);
        return base::Failure(kLockInUse);
    }
    Node* node = FindNode(st.st_dev, st.st_ino);
    if (node) {
        close(fd);
    } else {
        Nodes().push_back(std::make_unique<Node>());
        node = Nodes().back().get();
        node->device = st.st_dev;
        node->inode = st.st_ino;
        node->fd = fd;
    }
    ++CountOf(*node, mode);
    if (auto applied = Apply(*node); !applied) {
        Unlock(node, mode);
        return base::Failure(applied.error());
    }
    return node;
}

}  // namespace

base::Result<base::Done, LockError> AdvisoryLock::Take(const std::string& path, LockMode mode) {
    struct stat st {};
    auto node = Acquire(path, mode, true, st);
    if (!node) return base::Failure(node.error());
    // Another name of the bytes of a block device is the file or whole disk under it (a
    // loop device's backing file, a partition's disk): that is locked as well, so that
    // every name of one volume meets the same lock.
    Node* under = nullptr;
    if (S_ISBLK(st.st_mode)) {
        const auto identity = IdentifyVolume(path, 0, 0);
        struct stat under_st {};
        if (identity && !identity->path.empty() && stat(identity->path.c_str(), &under_st) == 0 &&
            (under_st.st_dev != st.st_dev || under_st.st_ino != st.st_ino)) {
            auto taken = Acquire(identity->path, mode, false, under_st);
            if (!taken) {
                Unlock(*node, mode);
                return base::Failure(taken.error());
            }
            under = *taken;
        }
    }
    Release();
    node_ = *node;
    under_ = under;
    mode_ = mode;
    return base::Done{};
}

void AdvisoryLock::Release() {
    if (Node* under = std::exchange(under_, nullptr)) Unlock(under, mode_);
    if (!node_) return;
    Unlock(std::exchange(node_, nullptr), mode_);
}

bool AdvisoryLock::Holds(const std::string& path) const {
    if (!node_) return false;
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && st.st_dev == node_->device && st.st_ino == node_->inode;
}

base::Result<base::Done, LockError> LockDrive(int drive, LockMode mode, AdvisoryLock& lock) {
    const Drive* mapped = MappedDrive(drive);
    if (!mapped) return base::Failure(LockError{false, HostError{ENXIO}});
    // A volume in memory is this process's own: there is no path to lock, and nobody to
    // share it with.
    if (mapped->memory) return base::Done{};
    return lock.Take(mapped->spec.path, mode);
}

bool LockHoldsDrive(int drive, const AdvisoryLock& lock) {
    const Drive* mapped = MappedDrive(drive);
    return mapped && (mapped->memory || lock.Holds(mapped->spec.path));
}

}  // namespace velmorak::host
