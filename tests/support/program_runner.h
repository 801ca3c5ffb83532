// SPDX-License-Identifier: GPL-3.0-or-later
// Runs build/velmorak in scripted mode: keys on standard input, frames from standard
// output, with a time limit so that a hang fails the test instead of blocking it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace velmorak::testing {

// One screen as the program wrote it: 25 rows of UTF-8 text, trailing blanks removed.
struct Frame {
    std::vector<std::string> rows;  // rows[0] is screen row 1
    const std::string& Row(int row) const { return rows.at(row - 1); }
    // The whole frame, rows joined with line ends (for failure messages).
    std::string Text() const;
    bool Contains(const std::string& text) const;
};

struct ProgramRun {
    int exit_status = -1;  // -1 when killed by a signal or the time limit
    bool timed_out = false;
    std::vector<Frame> frames;
    std::string standard_output;  // as written: the frames and whatever follows the last one
    std::string standard_error;

    const Frame& Last() const { return frames.at(frames.size() - 1); }
    // The first frame that contains `text`, or nullptr.
    const Frame* FindFrame(const std::string& text) const;
    // Every frame's text, for failure messages.
    std::string Transcript() const;
};

// `keys` is written to the program's standard input and then closed. `environment` is
// added to the program's environment; XDG_DATA_HOME defaults to a folder of the test's
// own so that the user's demo drives are never touched.
ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& keys,
                      const std::map<std::string, std::string>& environment = {}, int time_limit_seconds = 120);
// The same with another build of the program than this tree's build/velmorak.
ProgramRun RunProgramFile(const std::string& binary, const std::vector<std::string>& arguments, const std::string& keys,
                          const std::map<std::string, std::string>& environment = {}, int time_limit_seconds = 120);

// Splits the program's standard output into frames.
std::vector<Frame> ParseFrames(const std::string& output);

}  // namespace velmorak::testing
