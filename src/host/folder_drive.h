// SPDX-License-Identifier: GPL-3.0-or-later
// A folder drive: its files are the host files in one folder, named by their 8.3 names.
// Names never leave the folder: a name is one component, symbolic links are not followed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"
#include "fat/dos_name.h"
#include "fat/fat_geometry.h"
#include "fat/file_errors.h"

namespace velmorak::host {

// Each fails with a file error number.
// The descriptor of the new file. A file of that name is replaced by a new one: the old
// name is removed and the file created afresh, so that another name of the old file (a
// hard link) is never written.
[[nodiscard]] base::Result<int, fat::FileErrorNumber> FolderCreate(const std::string& folder,
                                                                   const fat::ShortName& name);
// The descriptor of the existing file; access 0 read, 1 write, 2 read and write.
[[nodiscard]] base::Result<int, fat::FileErrorNumber> FolderOpen(const std::string& folder, const fat::ShortName& name,
                                                                 int access);
// Deletes every regular file of the folder whose name is an 8.3 name matching the pattern.
[[nodiscard]] fat::FileErrorNumber FolderDelete(const std::string& folder, const fat::ShortName& pattern);
// Gives the file `from` the name `to`, replacing a regular file of that name, and flushes
// the folder: afterwards `to` names the new file, whole, even after a power loss. Only
// regular files in either role (kAccessDenied otherwise); kFileNotFound without `from`.
[[nodiscard]] fat::FileErrorNumber FolderRename(const std::string& folder, const fat::ShortName& from,
                                                const fat::ShortName& to);
// The free-space figures from the host file system, in 512-byte sectors, bounded so that
// sectors per cluster times free clusters fits a signed 32-bit value.
[[nodiscard]] base::Result<fat::AllocationFigures, fat::FileErrorNumber> FolderQueryFree(const std::string& folder);

// Transfers on a descriptor of a folder file of drive `drive` (A = 0: the drive whose
// medium faults they meet). A full disk is a short write with error 0.
[[nodiscard]] fat::FileErrorNumber FolderRead(int drive, int fd, void* buffer, uint32_t count, uint32_t& done);
[[nodiscard]] fat::FileErrorNumber FolderWrite(int drive, int fd, const void* buffer, uint32_t count, uint32_t& done);
// Closes; a file that was written is put on stable storage first (and its folder entry
// too when `created`). A failure of any of these is the answer.
[[nodiscard]] fat::FileErrorNumber FolderClose(int drive, int fd, bool written, bool created,
                                               const std::string& folder);

// What a folder drive asks of the host's file system, in order, for the tests of what a
// power loss leaves: a file made afresh (its old file of that name removed), bytes written
// into a file at an offset, a file put on stable storage, a rename, a delete, the folder's
// entries put on stable storage. Names are the folder's host names.
struct FolderCall {
    enum class Kind { Create, Write, FlushFile, Rename, Delete, FlushFolder };
    Kind kind = Kind::Write;
    std::string name{};  // the file; the old name of a rename
    std::string to{};    // the new name of a rename
    uint64_t offset = 0;
    std::string bytes{};  // what a write wrote
};
// Every call of every folder drive goes to `recorder` (none when it is empty).
void RecordFolderCalls(std::function<void(const FolderCall&)> recorder);

}  // namespace velmorak::host
