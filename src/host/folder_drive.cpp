// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/folder_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "fat/file_errors.h"
#include "host/sector_faults.h"
#include "host/transfer_failure.h"

namespace velmorak::host {

namespace {

std::function<void(const FolderCall&)>& Recorder() {
    static std::function<void(const FolderCall&)> recorder;
    return recorder;
}

// The host name of an open descriptor's file, for the recorder.
std::string NameOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return {};
    const std::string path(target, static_cast<size_t>(n));
    return path.substr(path.rfind('/') + 1);
}

void Record(FolderCall call) {
    if (Recorder()) Recorder()(call);
}

// Opens the folder itself; a missing folder is "path not found".
fat::FileErrorNumber OpenFolder(const std::string& folder, int& dir) {
    dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) return fat::kNoError;
    return errno == ENOENT || errno == ENOTDIR ? fat::kPathNotFound
                                               : fat::FileErrorFromErrno(errno, fat::Transfer::None);
}

struct FolderHandle {
    int fd = -1;
    ~FolderHandle() {
        if (fd >= 0) close(fd);
    }
};

// The host name of an existing entry with this 8.3 name in any case (the exact upper-case
// spelling first), or the upper-case spelling when there is none.
std::string HostName(int dir, const fat::ShortName& name) {
    const std::string upper = fat::ShortNameText(name);
    struct stat st {};
    if (fstatat(dir, upper.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return upper;
    const int copy = dup(dir);
    if (copy < 0) return upper;
    DIR* listing = fdopendir(copy);
    if (!listing) {
        close(copy);
        return upper;
    }
    std::string found = upper;
    while (const dirent* entry = readdir(listing)) {
        fat::ShortName other;
        if (fat::ShortNameOf(entry->d_name, other) && other == name) {
            found = entry->d_name;
            break;
        }
    }
    closedir(listing);
    return found;
}

// A folder entry that is a regular file and not a link.
fat::FileErrorNumber CheckRegular(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return fat::FileErrorFromErrno(errno, fat::Transfer::None);
    return S_ISREG(st.st_mode) ? fat::kNoError : fat::kAccessDenied;
}

// Takes a descriptor just opened: a regular file, in blocking mode.
base::Result<int, fat::FileErrorNumber> Adopt(int opened) {
    if (const fat::FileErrorNumber error = CheckRegular(opened); error != fat::kNoError) {
        close(opened);
        return base::Failure(error);
    }
    // Non-blocking was only for the opening (a FIFO must not hang it).
    fcntl(opened, F_SETFL, fcntl(opened, F_GETFL) & ~O_NONBLOCK);
    return opened;
}

base::Result<int, fat::FileErrorNumber> OpenIn(const std::string& folder, const fat::ShortName& name, int flags) {
    FolderHandle dir;
    if (const fat::FileErrorNumber error = OpenFolder(folder, dir.fd); error != fat::kNoError)
        return base::Failure(error);
    const std::string host = HostName(dir.fd, name);
    const int opened = openat(dir.fd, host.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (opened < 0) return base::Failure(fat::FileErrorFromErrno(errno, fat::Transfer::None));
    return Adopt(opened);
}

// Removes the folder's old file of a name that is to be created afresh. Only a regular
// file that could have been opened for writing goes: a read-only file refuses the create
// as it always did, and a link, folder or device of that name is never replaced.
fat::FileErrorNumber RemoveOldFile(int dir, const std::string& host) {
    struct stat st {};
    if (fstatat(dir, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? fat::kNoError : fat::FileErrorFromErrno(errno, fat::Transfer::None);
    if (!S_ISREG(st.st_mode)) return fat::kAccessDenied;
    if (faccessat(dir, host.c_str(), W_OK, AT_EACCESS) != 0) return fat::FileErrorFromErrno(errno, fat::Transfer::None);
    if (unlinkat(dir, host.c_str(), 0) != 0) return fat::FileErrorFromErrno(errno, fat::Transfer::None);
    return fat::kNoError;
}

// The medium fault (for tests) that a transfer of `count` bytes at the file position meets.
[[nodiscard]] int TransferFault(int drive, int fd, MediumStep step, uint32_t count) {
    // Where the transfer starts matters only to a fault (and costs a call to find out).
    if (!AnyFaultSet()) return 0;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    uint64_t first = 0;
    uint64_t units = 0;
    MediumUnits(at < 0 ? 0 : static_cast<uint64_t>(at), count, first, units);
    return MediumFault(drive, step, first, units);
}

// `error`, kept as the last failure of drive `drive`.
int Noted(int drive, int error) {
    NoteTransferFailure(drive, {error});
    return error;
}

// What a failed write answers: a full disk (or a file grown to the host's limit) is a
// short write, anything else an error.
fat::FileErrorNumber WriteFailure(int error) {
    if (error == ENOSPC || error == EDQUOT || error == EFBIG) return fat::kNoError;
    return fat::FileErrorFromErrno(error, fat::Transfer::Write);
}

}  // namespace

base::Result<int, fat::FileErrorNumber> FolderCreate(const std::string& folder, const fat::ShortName& name) {
    FolderHandle dir;
    if (const fat::FileErrorNumber error = OpenFolder(folder, dir.fd); error != fat::kNoError)
        return base::Failure(error);
    const std::string host = HostName(dir.fd, name);
    if (const fat::FileErrorNumber error = RemoveOldFile(dir.fd, host); error != fat::kNoError)
        return base::Failure(error);
    // Exclusively: should anything have taken the name since, it is left alone.
    const int created = openat(dir.fd, host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (created < 0)
        return base::Failure(errno == EEXIST ? fat::kAccessDenied
                                             : fat::FileErrorFromErrno(errno, fat::Transfer::None));
    if (Recorder()) Record({.kind = FolderCall::Kind::Create, .name = host});
    return Adopt(created);
}

base::Result<int, fat::FileErrorNumber> FolderOpen(const std::string& folder, const fat::ShortName& name, int access) {
    static const int kModes[] = {O_RDONLY, O_WRONLY, O_RDWR};
    if (access < 0 || access > 2) return base::Failure(fat::kInvalidAccessCode);
    return OpenIn(folder, name, kModes[access]);
}

fat::FileErrorNumber FolderDelete(const std::string& folder, const fat::ShortName& pattern) {
    FolderHandle dir;
    if (const fat::FileErrorNumber error = OpenFolder(folder, dir.fd); error != fat::kNoError) return error;
    const int copy = dup(dir.fd);
    if (copy < 0) return fat::FileErrorFromErrno(errno, fat::Transfer::None);
    DIR* listing = fdopendir(copy);
    if (!listing) {
        close(copy);
        return fat::FileErrorFromErrno(errno, fat::Transfer::None);
    }
    fat::FileErrorNumber result = fat::kFileNotFound;
    bool deleted = false;
    while (const dirent* entry = readdir(listing)) {
        fat::ShortName name;
        if (!fat::ShortNameOf(entry->d_name, name) || !fat::ShortNameMatches(name, pattern)) continue;
        struct stat st {};
        if (fstatat(dir.fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (unlinkat(dir.fd, entry->d_name, 0) == 0) {
            deleted = true;
            if (Recorder()) Record({.kind = FolderCall::Kind::Delete, .name = entry->d_name});
        } else {
            result = fat::FileErrorFromErrno(errno, fat::Transfer::None);
        }
    }
    closedir(listing);
    if (deleted) {
        fsync(dir.fd);
        Record({.kind = FolderCall::Kind::FlushFolder});
    }
    return deleted ? fat::kNoError : result;
}

fat::FileErrorNumber FolderRename(const std::string& folder, const fat::ShortName& from, const fat::ShortName& to) {
    FolderHandle dir;
    if (const fat::FileErrorNumber error = OpenFolder(folder, dir.fd); error != fat::kNoError) return error;
    const std::string old_name = HostName(dir.fd, from);
    const std::string new_name = HostName(dir.fd, to);
    struct stat st {};
    if (fstatat(dir.fd, old_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? fat::kFileNotFound : fat::FileErrorFromErrno(errno, fat::Transfer::None);
    if (!S_ISREG(st.st_mode)) return fat::kAccessDenied;
    if (from == to) return fat::kNoError;
    if (fstatat(dir.fd, new_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
        return fat::kAccessDenied;
    if (renameat(dir.fd, old_name.c_str(), dir.fd, new_name.c_str()) != 0)
        return fat::FileErrorFromErrno(errno, fat::Transfer::None);
    if (Recorder()) Record({.kind = FolderCall::Kind::Rename, .name = old_name, .to = new_name});
    // A folder whose file system cannot sync directories (EINVAL) keeps the rename its own way.
    if (fsync(dir.fd) != 0 && errno != EINVAL) return fat::FileErrorFromErrno(errno, fat::Transfer::Write);
    Record({.kind = FolderCall::Kind::FlushFolder});
    return fat::kNoError;
}

void RecordFolderCalls(std::function<void(const FolderCall&)> recorder) { Recorder() = std::move(recorder); }

base::Result<fat::AllocationFigures, fat::FileErrorNumber> FolderQueryFree(const std::string& folder) {
    struct statvfs vfs {};
    if (statvfs(folder.c_str(), &vfs) != 0)
        return base::Failure(errno == ENOENT || errno == ENOTDIR ? fat::kPathNotFound
                                                                 : fat::FileErrorFromErrno(errno, fat::Transfer::None));
    fat::AllocationFigures figures;
    const uint32_t bytes_per_sector = figures.bytes_per_sector = 512;
    // A cluster is the file system's fragment, in whole sectors (1 to 128 of them).
    uint64_t fragment = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    uint64_t per_cluster = fragment / bytes_per_sector;
    if (per_cluster < 1) per_cluster = 1;
    if (per_cluster > 128) per_cluster = 128;
    const uint64_t cluster_bytes = per_cluster * bytes_per_sector;
    uint64_t free_count = static_cast<uint64_t>(vfs.f_bavail) * fragment / cluster_bytes;
    uint64_t total_count = static_cast<uint64_t>(vfs.f_blocks) * fragment / cluster_bytes;
    const uint64_t limit = static_cast<uint64_t>(INT32_MAX) / per_cluster;
    if (free_count > limit) free_count = limit;
    if (total_count > limit) total_count = limit;
    if (total_count < free_count) total_count = free_count;
    figures.sectors_per_cluster = static_cast<uint32_t>(per_cluster);
    figures.free_clusters = static_cast<uint32_t>(free_count);
    figures.total_clusters = static_cast<uint32_t>(total_count);
    return figures;
}

fat::FileErrorNumber FolderRead(int drive, int fd, void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    if (const int fault = TransferFault(drive, fd, MediumStep::Read, count); fault != 0)
        return fat::FileErrorFromErrno(Noted(drive, fault), fat::Transfer::Read);
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = read(fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fat::FileErrorFromErrno(Noted(drive, errno), fat::Transfer::Read);
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return fat::kNoError;
}

fat::FileErrorNumber FolderWrite(int drive, int fd, const void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    if (const int fault = TransferFault(drive, fd, MediumStep::Write, count); fault != 0)
        return WriteFailure(Noted(drive, fault));
    const auto* p = static_cast<const uint8_t*>(buffer);
    if (Recorder()) {
        const off_t at = lseek(fd, 0, SEEK_CUR);
        Record({.kind = FolderCall::Kind::Write,
                .name = NameOf(fd),
                .offset = static_cast<uint64_t>(at < 0 ? 0 : at),
                .bytes = std::string(reinterpret_cast<const char*>(p), count)});
    }
    while (done < count) {
        const ssize_t n = write(fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return WriteFailure(Noted(drive, errno));
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return fat::kNoError;
}

fat::FileErrorNumber FolderClose(int drive, int fd, bool written, bool created, const std::string& folder) {
    int failure = 0;  // the first errno on the way
    if (written) {
        failure = MediumFault(drive, MediumStep::Flush);
        if (failure == 0 && fsync(fd) != 0) failure = errno;
        if (failure == 0 && Recorder()) Record({.kind = FolderCall::Kind::FlushFile, .name = NameOf(fd)});
    }
    int closing = MediumFault(drive, MediumStep::Close);
    // Linux has let the descriptor go even when close is interrupted.
    if (close(fd) != 0 && closing == 0 && errno != EINTR) closing = errno;
    if (failure == 0) failure = closing;
    if (created) {
        // The new entry, and the removal of an old file of the name, are kept as well. A
        // folder whose file system cannot sync directories (EINVAL) keeps them its own way.
        const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int synced = dir < 0 ? errno : 0;
        if (dir >= 0) {
            if (fsync(dir) != 0 && errno != EINVAL) synced = errno;
            close(dir);
            if (synced == 0) Record({.kind = FolderCall::Kind::FlushFolder});
        }
        if (failure == 0) failure = synced;
    }
    return failure == 0 ? fat::kNoError : fat::FileErrorFromErrno(Noted(drive, failure), fat::Transfer::Write);
}

}  // namespace velmorak::host
