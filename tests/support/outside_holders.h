// SPDX-License-Identifier: GPL-3.0-or-later
// What holds a file from outside the code under test: a flock lock on a descriptor of its
// own (the position of another velmorak process; flock locks of two open file
// descriptions conflict even within one process), and a loop device bound to an image.
#pragma once

#include <string>

namespace velmorak::testing {

class OutsideLock {
public:
    // `operation` is LOCK_SH or LOCK_EX; the test fails when the lock cannot be had.
    OutsideLock(const std::string& path, int operation);
    ~OutsideLock();
    OutsideLock(const OutsideLock&) = delete;
    OutsideLock& operator=(const OutsideLock&) = delete;

    // Whether a lock of `operation` could be had now on a further open file description.
    static bool Available(const std::string& path, int operation);

private:
    int fd_ = -1;
};

class LoopDevice {
public:
    // Binds a free loop device to `image` (with losetup's `options`, such as "-o 4096" or
    // "-P"); Bound() is false when this machine cannot.
    explicit LoopDevice(const std::string& image, const std::string& options = "");
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool Bound() const { return !device_.empty(); }
    // The device's path, /dev/loopN.
    const std::string& path() const { return device_; }

private:
    std::string device_;
};

}  // namespace velmorak::testing
