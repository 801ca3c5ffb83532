// SPDX-License-Identifier: GPL-3.0-or-later
// Batch commands run as a user runs them: velmorak with its arguments, standard input
// empty, both outputs caught, and the volumes of the cluster image tests.
#pragma once

#include <string>
#include <vector>

#include "clusterimage_fixture.h"

namespace velmorak::testing {

struct BatchRun {
    int status = -1;
    std::string out;
    std::string err;
};

class BatchProgramTest : public ClusterImageProgramTest {
protected:
    // Runs velmorak with `arguments`, standard input empty, both outputs into files, with
    // `environment` ("NAME=VALUE ...") before it; `out` names where standard output goes
    // instead of the file.
    BatchRun Batch(const std::vector<std::string>& arguments, const std::string& environment = "",
                   const std::string& out = "") const {
        std::string command = "timeout 120 env " + environment + " " + Quote(VELMORAK_BINARY);
        for (const auto& argument : arguments) command += " " + Quote(argument);
        const std::string outFile = Path("batch.out");
        const std::string errFile = Path("batch.err");
        BatchRun run;
        run.status = RunCommand(command + " </dev/null >" + (out.empty() ? Quote(outFile) : out) + " 2>" +
                                Quote(errFile));
        run.out = out.empty() ? ReadFileBytes(outFile) : "";
        run.err = ReadFileBytes(errFile);
        return run;
    }

    // A FAT16 source with fragmented folders of files, and a blank volume like it.
    void MakeVolumes() {
        MakeFatImage(source, 8192, "-F 16 -s 2");
        FillFragmented(source, 30, 12);
        ASSERT_TRUE(FsckClean(source));
        MakeFatImage(blank, 8192, "-F 16 -s 2");
    }

    static std::string Transcript(const BatchRun& run) {
        return "status " + std::to_string(run.status) + "\n--- stdout\n" + run.out + "--- stderr\n" + run.err;
    }

    const std::string source = Path("source.img");
    const std::string blank = Path("blank.img");
};

}  // namespace velmorak::testing
