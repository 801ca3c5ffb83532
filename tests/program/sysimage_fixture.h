// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-program runs of the system-area operations (menu keys 1, 2 and 3) on volumes made
// by mkfs.fat in a scratch folder, and the pieces of volume images the checks look at.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "drives/boot_parameters.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak::testing {

inline constexpr int64_t kSector = 512;

class SystemAreaProgramTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return scratch / name; }
    std::string Folder(const std::string& name) const {
        std::filesystem::create_directories(scratch / name);
        return scratch / name;
    }

    // Runs the program past its title screen, then `keys`, then "9" at the menu.
    ProgramRun Run(const std::vector<std::string>& drives, const std::string& keys) const {
        ProgramRun run = RunProgram(drives, " " + keys + "9");
        EXPECT_EQ(run.exit_status, 0) << run.Transcript();
        return run;
    }

    ScratchDir scratch;
};

// `count` sectors of `bytes` from sector `first` on.
inline std::string Sectors(const std::string& bytes, int64_t first, int64_t count) {
    return bytes.substr(static_cast<size_t>(first * kSector), static_cast<size_t>(count * kSector));
}

// The bytes resized to `length`: cut, or followed by zero bytes.
inline std::string Resized(std::string bytes, int64_t length) {
    bytes.resize(static_cast<size_t>(length), '\0');
    return bytes;
}

inline fat::BootParameters ParametersOf(const std::string& bytes) {
    drives::BootSector sector;
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), sector.bytes.size()), sector.bytes.begin());
    return drives::DecodeBootParameters(sector);
}

inline void PutLittleEndian(std::string& bytes, size_t offset, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Rows `first` to `last` of a frame that hold any text.
inline std::vector<std::string> TextRows(const Frame& frame, int first, int last) {
    std::vector<std::string> rows;
    for (int row = first; row <= last; ++row) {
        if (!frame.Row(row).empty()) rows.push_back(frame.Row(row));
    }
    return rows;
}

// The first frame holding every one of `texts`, or nullptr.
inline const Frame* FrameWith(const ProgramRun& run, const std::vector<std::string>& texts) {
    for (const Frame& frame : run.frames) {
        if (std::all_of(texts.begin(), texts.end(), [&](const std::string& t) { return frame.Contains(t); })) {
            return &frame;
        }
    }
    return nullptr;
}

// The insert-disk prompts in the order they were waited on: for every frame whose last
// line of text down to row `bottom` is the prompt's second line, the line before it.
inline std::vector<std::string> InsertPrompts(const ProgramRun& run, int bottom = 25) {
    std::vector<std::string> prompts;
    for (const Frame& frame : run.frames) {
        int last = bottom;
        while (last > 1 && frame.Row(last).empty()) --last;
        if (last > 1 && frame.Row(last) == "    and type any key when ready ...")
            prompts.push_back(frame.Row(last - 1));
    }
    return prompts;
}

}  // namespace velmorak::testing
