// SPDX-License-Identifier: GPL-3.0-or-later
// A new image file that appears under its name only when whole: it is made under a
// temporary name in the same folder, as a sparse file of the volume's size, written through
// its descriptor, and linked into place without replacing anything once it has been flushed
// (then the folder is flushed too). A file that is never published leaves nothing behind.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "host/host_error.h"

namespace velmorak::host {

class NewImageFile {
public:
    // Refuses a path that exists in any form (a file, a folder, a link, even a dangling one):
    // EEXIST. Other errors are those of the calls that failed (ENOENT for a missing folder).
    [[nodiscard]] static base::Result<NewImageFile, HostError> Create(const std::string& path, uint64_t bytes);

    NewImageFile(NewImageFile&& other) noexcept;
    NewImageFile& operator=(NewImageFile&&) = delete;
    NewImageFile(const NewImageFile&) = delete;
    NewImageFile& operator=(const NewImageFile&) = delete;
    // Unless published: closes the file and removes its temporary name.
    ~NewImageFile();

    // Open for reading and writing; the restore writes the volume through it.
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    const std::string& temporary_path() const { return temporary_; }

    // Flushes the file, gives it its name (EEXIST when something took the name meanwhile:
    // that is left alone), drops the temporary name and flushes the folder. The file stays
    // open for reading until the object goes.
    [[nodiscard]] base::Result<base::Done, HostError> Publish();

private:
    NewImageFile(std::string path, std::string temporary, int fd)
        : path_(std::move(path)), temporary_(std::move(temporary)), fd_(fd) {}

    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    bool published_ = false;
};

}  // namespace velmorak::host
