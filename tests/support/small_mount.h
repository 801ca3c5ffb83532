// SPDX-License-Identifier: GPL-3.0-or-later
// A small tmpfs at a path, where one can be mounted (as root), for what a full file system
// does; unmounted when it goes.
#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace velmorak::testing {

struct SmallMount {
    std::string path;
    bool mounted = false;
    // `options`: tmpfs's, e.g. "size=128k" or "nr_inodes=3".
    SmallMount(const std::string& where, const char* options) : path(where) {
        std::filesystem::create_directory(path);
        mounted = mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
    }
    ~SmallMount() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
    SmallMount(const SmallMount&) = delete;
    SmallMount& operator=(const SmallMount&) = delete;
};

}  // namespace velmorak::testing
