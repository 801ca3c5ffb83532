// SPDX-License-Identifier: GPL-3.0-or-later
// Batch commands on the volumes of the cluster image tests: a FAT16 source with
// fragmented folders and a blank volume like it.
#pragma once

#include <string>
#include <vector>

#include "batch_run.h"
#include "clusterimage_fixture.h"

namespace velmorak::testing {

class BatchProgramTest : public ClusterImageProgramTest {
protected:
    BatchRun Batch(const std::vector<std::string>& arguments, const std::string& faults = "",
                   const std::string& out_path = "") const {
        return RunBatch(scratch.path().string(), arguments, faults, out_path);
    }

    // A FAT16 source with fragmented folders of files, and a blank volume like it.
    void MakeVolumes() {
        MakeFatImage(source, 8192, "-F 16 -s 2");
        FillFragmented(source, 30, 12);
        ASSERT_TRUE(FsckClean(source));
        MakeFatImage(blank, 8192, "-F 16 -s 2");
    }

    const std::string source = Path("source.img");
    const std::string blank = Path("blank.img");
};

}  // namespace velmorak::testing
