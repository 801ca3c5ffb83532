// SPDX-License-Identifier: GPL-3.0-or-later
// One run of a batch command of the program: its exit status and both outputs.
#pragma once

#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak::testing {

struct BatchRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs velmorak with `arguments`, standard input empty, both outputs into files of the
// folder `scratch`; `faults`, when given, as VELMORAK_FAULTS; `out`, when given, where
// standard output goes instead (its text is then not kept). The records of restores under
// way go to the folder's "state".
inline BatchRun RunBatch(const std::string& scratch, const std::vector<std::string>& arguments,
                         const std::string& faults = "", const std::string& out_path = "") {
    std::string command = "timeout 120 env XDG_STATE_HOME=" + Quote(scratch + "/state") + " ";
    if (!faults.empty()) command += "VELMORAK_FAULTS=" + Quote(faults) + " ";
    command += Quote(VELMORAK_BINARY);
    for (const auto& argument : arguments) command += " " + Quote(argument);
    const std::string out = scratch + "/batch.out";
    const std::string err = scratch + "/batch.err";
    BatchRun run;
    run.status = RunCommand(command + " </dev/null >" + (out_path.empty() ? Quote(out) : out_path) + " 2>" +
                            Quote(err));
    run.out = out_path.empty() ? ReadFileBytes(out) : "";
    run.err = ReadFileBytes(err);
    return run;
}

inline std::string Transcript(const BatchRun& run) {
    return "status " + std::to_string(run.status) + "\n--- stdout\n" + run.out + "--- stderr\n" + run.err;
}

}  // namespace velmorak::testing
