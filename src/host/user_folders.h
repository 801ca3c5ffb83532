// SPDX-License-Identifier: GPL-3.0-or-later
// The user's own folders of the program: where its demo drives and its state are kept, by
// the XDG base directory variables.
#pragma once

#include <sys/types.h>

#include <string>

namespace velmorak::host {

// `$variable/velmorak` when the variable holds an absolute path, else
// `$HOME/below_home/velmorak` (the current folder in place of an empty HOME).
std::string UserFolder(const char* variable, const std::string& below_home);

// Makes `path` and the folders above it that are missing (mode before the umask); 0 or the
// errno of the mkdir that failed.
[[nodiscard]] int MakeFolders(const std::string& path, mode_t mode);

}  // namespace velmorak::host
