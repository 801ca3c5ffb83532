// SPDX-License-Identifier: GPL-3.0-or-later
// Runs part of a test in a child process, for conditions that must not touch the test
// process itself: another user id, a file size limit.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <vector>

namespace velmorak::testing {

struct ChildSetup {
    bool as_nobody = false;     // when run as root: become user and group 65534
    long file_size_limit = -1;  // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
};

// The numbers the function returns, or {-1} when the child failed to report.
inline std::vector<int> InChild(const ChildSetup& setup, const std::function<std::vector<int>()>& body) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {-1};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_ends[0]);
        if (setup.as_nobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        if (setup.file_size_limit >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(setup.file_size_limit), static_cast<rlim_t>(setup.file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        }
        const std::vector<int> results = body();
        for (int r : results)
            if (write(pipe_ends[1], &r, sizeof r) != sizeof r) _exit(3);
        _exit(0);
    }
    close(pipe_ends[1]);
    std::vector<int> results;
    int r;
    while (read(pipe_ends[0], &r, sizeof r) == sizeof r) results.push_back(r);
    close(pipe_ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1};
    return results;
}

}  // namespace velmorak::testing
