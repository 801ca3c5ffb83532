// SPDX-License-Identifier: GPL-3.0-or-later
// The host side's error: the errno value of the Linux call that failed. It stays an errno
// value until the file layer's error numbers are wanted (`FileErrorFromErrno`).
#pragma once

namespace velmorak::host {

struct HostError {
    int errno_value = 0;  // 0: no error (what Result<T, HostError>::error() gives on success)

    bool operator==(const HostError&) const = default;
};

}  // namespace velmorak::host
