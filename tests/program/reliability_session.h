// SPDX-License-Identifier: GPL-3.0-or-later
// The program in scripted mode, driven one key wait at a time: the test reads the frame the
// program waits on, changes the world (removes a floppy image, sends a signal) and only
// then gives the next key.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/scratch_dir.h"

namespace velmorak::testing {

class ProgramSession {
public:
    explicit ProgramSession(const std::vector<std::string>& arguments) {
        int in_pipe[2], out_pipe[2];
        if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in_pipe[0], 0);
            dup2(out_pipe[1], 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], null}) close(fd);
            setenv("XDG_DATA_HOME", data_home_.path().c_str(), 1);
            setenv("XDG_STATE_HOME", data_home_.path().c_str(), 1);
            std::vector<std::string> copies = arguments;
            std::string binary = VELMORAK_BINARY;
            std::vector<char*> argv{binary.data()};
            for (auto& a : copies) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
        close(in_pipe[0]);
        close(out_pipe[1]);
        keys_ = in_pipe[1];
        frames_ = out_pipe[0];
        fcntl(frames_, F_SETFL, fcntl(frames_, F_GETFL) | O_NONBLOCK);
        signal(SIGPIPE, SIG_IGN);
    }
    ~ProgramSession() {
        if (keys_ >= 0) close(keys_);
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (frames_ >= 0) close(frames_);
    }
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    // Reads frames until a new one holds `text`; nullptr when the program ends or no such
    // frame comes within `seconds`.
    const Frame* AwaitFrame(const std::string& text, int seconds = 60) {
        return AwaitFrameWhere([&](const Frame& frame) { return frame.Contains(text); }, seconds);
    }
    // The same for the first new frame whose last row of text is `row`: the program waits
    // on that line.
    const Frame* AwaitPrompt(const std::string& row, int seconds = 60) {
        return AwaitFrameWhere([&](const Frame& frame) { return LastTextRow(frame) == row; }, seconds);
    }
    const Frame* AwaitFrameWhere(const std::function<bool(const Frame&)>& wanted, int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            while (seen_ < frames.size()) {
                if (wanted(frames[seen_++])) return &frames[seen_ - 1];
            }
            if (std::chrono::steady_clock::now() > deadline || !ReadMore(200)) {
                if (std::chrono::steady_clock::now() > deadline) return nullptr;
                if (closed_) return nullptr;
            }
        }
    }

    void Send(const std::string& keys) {
        if (keys_ >= 0 && write(keys_, keys.data(), keys.size()) < 0) {
            close(keys_);
            keys_ = -1;
        }
    }
    void Signal(int number) const { kill(pid_, number); }

    // Waits for the program to end: its wait status, or -1 after `seconds`.
    int AwaitEnd(int seconds = 60) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            ReadMore(50);
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                while (ReadMore(0)) {
                }
                return status;
            }
        }
        return -1;
    }

    std::string Transcript() const {
        std::string text;
        for (size_t i = 0; i < frames.size(); ++i)
            text += "---- frame " + std::to_string(i + 1) + "\n" + frames[i].Text();
        return text;
    }

    static std::string LastTextRow(const Frame& frame) {
        for (int row = 25; row >= 1; --row) {
            if (!frame.Row(row).empty()) return frame.Row(row);
        }
        return {};
    }

    std::vector<Frame> frames;

private:
    // Reads what the program wrote; false when nothing came (closed or timed out).
    bool ReadMore(int timeout_ms) {
        if (closed_) return false;
        pollfd fd{frames_, POLLIN, 0};
        if (poll(&fd, 1, timeout_ms) <= 0) return false;
        char chunk[65536];
        const ssize_t n = read(frames_, chunk, sizeof chunk);
        if (n <= 0) {
            if (n == 0) closed_ = true;
            return false;
        }
        output_.append(chunk, static_cast<size_t>(n));
        const size_t end = output_.rfind("\f\n");
        if (end != std::string::npos) {
            for (Frame& frame : ParseFrames(output_.substr(0, end + 2))) frames.push_back(std::move(frame));
            output_.erase(0, end + 2);
        }
        return true;
    }

    ScratchDir data_home_;
    pid_t pid_ = -1;
    int keys_ = -1;
    int frames_ = -1;
    bool closed_ = false;
    bool ended_ = false;
    size_t seen_ = 0;
    std::string output_;
};

}  // namespace velmorak::testing
