// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velmorak::host {

bool OpenClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is taken, which is `fd`: those below it are open by now.
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened < 0) return false;
        if (opened != fd) {
            // Only when another thread opened a file meanwhile; move it to its place.
            const int moved = dup2(opened, fd);
            close(opened);
            if (moved != fd) return false;
        }
    }
    return true;
}

}  // namespace velmorak::host
