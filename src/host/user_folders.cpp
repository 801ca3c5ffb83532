// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/user_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace velmorak::host {

// Works out the program's own folder from the environment, passing over a variable that holds a
// relative path, and creates a path together with its missing parents.
std::string UserFolder(const char* variable, const std::string& below_home) {
    const char* set = std::getenv(variable);
    if (set && *set == '/') return std::string(set) + "/velmorak";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/" + below_home + "/velmorak";
}

int MakeFolders(const std::string& path, mode_t mode) {
    std::string partial;
    size_t from = 0;
    while (from <= path.size()) {
        const size_t slash = path.find('/', from);
        partial = path.substr(0, slash == std::string::npos ? path.size() : slash);
        // Prefixes are made from the top down: "/a/b" tries "/a", then "/a/b", and skips the empty
        // one before the first slash.
        if (!partial.empty() && mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return errno;
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    return 0;
}

}  // namespace velmorak::host
