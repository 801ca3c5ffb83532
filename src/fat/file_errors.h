// SPDX-License-Identifier: GPL-3.0-or-later
// The error numbers of the file layer for the host's errno values.
#pragma once

namespace velmorak::platform {

enum FileErrorNumber : int {
    kFileNotFound = 2,
    kPathNotFound = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kInvalidHandle = 6,
    kInvalidFunction = 1,
    kWriteProtected = 19,
    kDriveNotReady = 21,
    kDataError = 23,
    kWriteFault = 29,
    kGeneralFailure = 31,
};

enum class Transfer { None, Read, Write };

// The error number for a failed host call; `transfer` tells a failed read (23 data error)
// from a failed write (29 write fault) for I/O errors.
int FileErrorFromErrno(int error, Transfer transfer);

}  // namespace velmorak::platform
