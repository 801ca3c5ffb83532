// SPDX-License-Identifier: GPL-3.0-or-later
// The error line of a batch command whose operation a failed host call ended: once, on
// standard error, naming the path of the drive that failed, the sectors of a failed sector
// request, and the system's words for the call's error.
#include <filesystem>
#include <string>
#include <vector>

#include "batch_fixture.h"
#include "support/small_mount.h"

namespace velmorak::testing {
namespace {

class BatchSystemErrorsTest : public BatchProgramTest {};

TEST_F(BatchSystemErrorsTest, AFailedHostCallGivesItsPlaceAndItsSystemError) {
    MakeVolumes();
    const std::string images = Folder("images");
    ASSERT_EQ(Batch({"backup", source, images}).status, 0);
    struct Case {
        const char* what;
        std::vector<std::string> line;
        const char* faults;
        std::string error;  // the whole of standard error
    };
    const std::vector<Case> cases = {
        {"a read error of the SOURCE",
         {"backup", source, Folder("night")},
         "C:r:0",
         "velmorak: backup: " + source + ": Get boot error (sector 0): Input/output error\n"},
        {"a read error of the TARGET",
         {"compare", source, images},
         "E:r:1-3",  // the request that met the sectors: 2 to 33
         "velmorak: compare: " + source + ": Error reading target system area (sectors 2-33): Input/output error\n"},
        {"a write error on the TARGET",
         {"restore", images, blank},
         "E:w:0",
         "velmorak: restore: " + blank + ": Error writing target system area (sector 0): Input/output error\n"},
        {"a backup folder out of room",
         {"backup", source, Folder("full")},
         "D:dw:*=ENOSPC",
         "velmorak: backup: " + Path("full") + ": Error writing backup system file: No space left on device\n"},
        {"a backup folder that fails its writes",
         {"backup", source, Folder("failing")},
         "D:dw:*=EIO",
         "velmorak: backup: " + Path("failing") +
             ": Error writing backup system file: File write error: Input/output error\n"},
        // A file that is not there is no failed call: its look leaves nothing to add.
        {"a restore from an empty folder",
         {"restore", Folder("empty"), blank},
         "",
         "velmorak: restore: " + Path("empty") + ": VELMORAK.SYS cannot be opened\n"},
        {"a compare with an empty folder",
         {"compare", source, Path("empty")},
         "",
         "velmorak: compare: " + Path("empty") + ": Could not open backup file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BatchRun run = Batch(c.line, c.faults);
        EXPECT_EQ(run.status, 2) << Transcript(run);
        EXPECT_EQ(run.err, c.error) << Transcript(run);
        EXPECT_EQ(run.out.find("error"), std::string::npos) << Transcript(run);
    }
}

// A real file system that takes no more files: the create of an image fails with ENOSPC.
TEST_F(BatchSystemErrorsTest, AFullFileSystemGivesItsSystemError) {
    MakeVolumes();
    SmallMount full(Path("full"), "size=8m,nr_inodes=3");
    if (!full.mounted) GTEST_SKIP() << "no tmpfs can be mounted here";
    const BatchRun run = Batch({"backup", source, full.path});
    EXPECT_EQ(run.status, 2) << Transcript(run);
    EXPECT_EQ(run.err.rfind("velmorak: backup: " + full.path + ": ", 0), 0u) << Transcript(run);
    EXPECT_TRUE(run.err.ends_with(": No space left on device\n")) << Transcript(run);
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
}

}  // namespace
}  // namespace velmorak::testing
