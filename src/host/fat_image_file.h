// SPDX-License-Identifier: GPL-3.0-or-later
// A new image file holding a freshly formatted FAT volume.
#pragma once

#include <string>

#include "fat/fat_formatter.h"

namespace velmorak::platform {

// Creates (or replaces) the image file `path` holding a freshly formatted volume.
int CreateFatImage(const std::string& path, const FatFormat& format);

}  // namespace velmorak::platform
