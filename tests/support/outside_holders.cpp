// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/outside_holders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak::testing {

OutsideLock::OutsideLock(const std::string& path, int operation) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd_, 0) << path;
    if (fd_ >= 0) {
        EXPECT_EQ(flock(fd_, operation | LOCK_NB), 0) << path;
    }
}

OutsideLock::~OutsideLock() {
    if (fd_ >= 0) close(fd_);
}

bool OutsideLock::Available(const std::string& path, int operation) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool available = flock(fd, operation | LOCK_NB) == 0;
    close(fd);
    return available;
}

LoopDevice::LoopDevice(const std::string& image, const std::string& options) {
    if (access("/dev/loop-control", W_OK) != 0) return;
    std::string out = CommandOutput("losetup -f --show " + options + " " + Quote(image) + " 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    device_ = out;
}

LoopDevice::~LoopDevice() {
    if (Bound()) RunCommand("losetup -d " + Quote(device_));
}

}  // namespace velmorak::testing
