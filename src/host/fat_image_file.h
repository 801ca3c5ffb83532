// SPDX-License-Identifier: GPL-3.0-or-later
// A new image file holding a freshly formatted FAT volume.
#pragma once

#include <string>

#include "base/result.h"
#include "fat/fat_formatter.h"
#include "host/host_error.h"

namespace velmorak::host {

// Creates (or replaces) the image file `path` holding a freshly formatted volume; the
// errno of the failure (EINVAL for figures that make no FAT12/FAT16 volume).
[[nodiscard]] base::Result<base::Done, HostError> CreateFatImage(const std::string& path, const fat::FatFormat& format);

}  // namespace velmorak::host
