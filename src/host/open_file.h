// SPDX-License-Identifier: GPL-3.0-or-later
// One file open through the disk services: a file of a volume drive (through the FAT
// driver) or of a folder drive (a host file), and the table of them by handle number.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "fat/fat_volume.h"

namespace velmorak::host {

struct OpenFile {
    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    // A file still open when the program ends (or the host state is reset) is closed, and
    // flushed, all the same.
    ~OpenFile() { (void)Close(); }  // nobody is left to hear a failure
    // 0 or the file error number of the close.
    [[nodiscard]] int Close();

    // A volume file...
    std::shared_ptr<fat::FatVolume> volume;
    std::unique_ptr<fat::FatFile> fat;
    // ... or a folder file.
    int fd = -1;
    int drive = 0;  // A = 0
    std::string folder;
    bool created = false;
    bool written = false;
};

using OpenFileTable = std::map<uint16_t, std::unique_ptr<OpenFile>>;

}  // namespace velmorak::host
