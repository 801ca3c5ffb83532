// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/new_image_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <vector>

namespace velmorak::host {

namespace {

base::Failure<HostError> Errno(int value) { return base::Failure(HostError{value}); }

std::string FolderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

int FlushFolder(const std::string& folder) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    const int result = fsync(dir) == 0 ? 0 : errno;
    close(dir);
    return result;
}

}  // namespace

base::Result<NewImageFile, HostError> NewImageFile::Create(const std::string& path, uint64_t bytes) {
    if (path.empty()) return Errno(ENOENT);
    struct stat existing;
    if (lstat(path.c_str(), &existing) == 0) return Errno(EEXIST);
    if (errno != ENOENT) return Errno(errno);
    if (bytes > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return Errno(EFBIG);

    const std::filesystem::path target(path);
    std::string pattern =
        (std::filesystem::path(FolderOf(path)) / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return Errno(errno);
    NewImageFile file(path, std::string(name.data()), fd);
    // The temporary name is made for the owner alone; the image gets the permissions any
    // new file of the user gets.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) return Errno(errno);
    // The volume's size with no blocks behind it: what the restore does not write reads as
    // zeros.
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) return Errno(errno);
    return file;
}

NewImageFile::NewImageFile(NewImageFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      fd_(other.fd_),
      published_(other.published_) {
    other.fd_ = -1;
    other.published_ = true;  // nothing of its own is left to remove
}

NewImageFile::~NewImageFile() {
    if (!published_ && !temporary_.empty()) unlink(temporary_.c_str());
    if (fd_ >= 0) close(fd_);
}

base::Result<base::Done, HostError> NewImageFile::Publish() {
    if (published_ || fd_ < 0) return Errno(EINVAL);
    if (fsync(fd_) != 0) return Errno(errno);
    // A hard link never replaces; where the file system has none, a rename that must not
    // replace either.
    if (link(temporary_.c_str(), path_.c_str()) == 0) {
        if (unlink(temporary_.c_str()) != 0) return Errno(errno);
    } else if (errno == EEXIST) {
        return Errno(EEXIST);
    } else if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0) {
        return Errno(errno);
    }
    published_ = true;
    if (const int error = FlushFolder(FolderOf(path_)); error != 0) return Errno(error);
    return base::Done{};
}

}  // namespace velmorak::host
