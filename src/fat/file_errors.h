// SPDX-License-Identifier: GPL-3.0-or-later
// The error numbers of the file layer, and the one for each of the host's errno values.
// The numbers are the file layer's contract; the FAT driver and the folder drives answer
// with them, and kNoError (0) is success.
#pragma once

namespace velmorak::fat {

// clang-format 14 takes the attribute for the start of a brace initialiser.
// clang-format off
enum [[nodiscard]] FileErrorNumber : int {
    kNoError = 0,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kInvalidHandle = 6,
    kInvalidAccessCode = 12,
    kInvalidFunction = 1,
    kWriteProtected = 19,
    kDriveNotReady = 21,
    kDataError = 23,
    kWriteFault = 29,
    kGeneralFailure = 31,
};
// clang-format on

enum class Transfer { None, Read, Write };

// The error number for a failed host call; `transfer` tells a failed read (23 data error)
// from a failed write (29 write fault) for I/O errors.
FileErrorNumber FileErrorFromErrno(int error, Transfer transfer);

}  // namespace velmorak::fat
