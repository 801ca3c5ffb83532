// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/file_errors.h"

#include <cerrno>

namespace velmorak::fat {

// Folds errno values into the file layer's smaller set of numbers. Only the I/O group looks at
// `transfer`: EIO gives 23 for a read, 29 for a write and 31 with None. Unlisted values, 0
// included, also give 31, so it is to be called only after a failure.
FileErrorNumber FileErrorFromErrno(int error, Transfer transfer) {
    switch (error) {
        case ENOENT: return kFileNotFound;
        case ENOTDIR: return kPathNotFound;
        case EMFILE:
        case ENFILE: return kTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ELOOP:
        case ETXTBSY:
        case EBUSY: return kAccessDenied;
        case EBADF: return kInvalidHandle;
        case EROFS: return kWriteProtected;
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM: return kDriveNotReady;
        case EIO:
        case ENOSPC:
        case EFBIG:
        case EDQUOT:
            if (transfer == Transfer::Read) return kDataError;
            if (transfer == Transfer::Write) return kWriteFault;
            return kGeneralFailure;
        default: return kGeneralFailure;
    }
}

}  // namespace velmorak::fat
