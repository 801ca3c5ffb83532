// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/scratch_dir.h"

namespace velmorak::testing {

std::string Frame::Text() const {
    std::string text;
    for (const auto& row : rows) text += row + "\n";
    return text;
}

bool Frame::Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }

const Frame* ProgramRun::FindFrame(const std::string& text) const {
    for (const auto& frame : frames) {
        if (frame.Contains(text)) return &frame;
    }
    return nullptr;
}

std::string ProgramRun::Transcript() const {
    std::string text;
    for (size_t i = 0; i < frames.size(); ++i) {
        text += "---- frame " + std::to_string(i + 1) + "\n" + frames[i].Text();
    }
    if (!standard_error.empty()) text += "---- stderr\n" + standard_error;
    return text;
}

std::vector<Frame> ParseFrames(const std::string& output) {
    std::vector<Frame> frames;
    Frame current;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        if (line == "\f") {
            current.rows.resize(25);
            frames.push_back(std::move(current));
            current = Frame{};
        } else {
            current.rows.push_back(std::move(line));
        }
    }
    return frames;
}

namespace {

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& keys,
                      const std::map<std::string, std::string>& environment, int time_limit_seconds) {
    return RunProgramFile(VELMORAK_BINARY, arguments, keys, environment, time_limit_seconds);
}

ProgramRun RunProgramFile(const std::string& binary_path, const std::vector<std::string>& arguments,
                          const std::string& keys, const std::map<std::string, std::string>& environment,
                          int time_limit_seconds) {
    static ScratchDir data_home;   // demo drives of the test programs, never the user's
    static ScratchDir state_home;  // their records of restores under way, never the user's
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        setenv("XDG_DATA_HOME", data_home.path().c_str(), 1);
        setenv("XDG_STATE_HOME", state_home.path().c_str(), 1);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        std::string binary = binary_path;
        argv.push_back(binary.data());
        std::vector<std::string> copies = arguments;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    signal(SIGPIPE, SIG_IGN);
    SetNonBlocking(in_pipe[1]);
    SetNonBlocking(out_pipe[0]);
    SetNonBlocking(err_pipe[0]);

    ProgramRun run;
    std::string output;
    size_t written = 0;
    int in_fd = in_pipe[1];
    if (keys.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    bool out_open = true, err_open = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(time_limit_seconds);
    char chunk[65536];
    while (out_open || err_open) {
        if (std::chrono::steady_clock::now() > deadline) {
            run.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int n = 0;
        if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
        if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        poll(fds, n, 200);
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == in_fd) {
                const ssize_t w = write(in_fd, keys.data() + written, keys.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                if (w < 0 || written == keys.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            const ssize_t r = read(fds[i].fd, chunk, sizeof chunk);
            if (r > 0) {
                (fds[i].fd == out_pipe[0] ? output : run.standard_error).append(chunk, static_cast<size_t>(r));
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                (fds[i].fd == out_pipe[0] ? out_open : err_open) = false;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.frames = ParseFrames(output);
    run.standard_output = std::move(output);
    return run;
}

}  // namespace velmorak::testing
