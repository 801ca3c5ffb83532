// SPDX-License-Identifier: GPL-3.0-or-later
// A batch run started with standard input, output or error closed: the volume it opens
// first must not take the free descriptor, or the lines meant for the terminal land in the
// volume's boot sector. The volumes a backup or compare reads stay byte for byte as they
// were, a restore's target ends with the source's boot sector, and the run still succeeds.
#include <string>

#include "clusterimage_fixture.h"

namespace velmorak::testing {
namespace {

struct ClosedCase {
    const char* what;
    const char* redirections;  // shell redirections that close descriptors
};

class ClosedDescriptorsTest : public ClusterImageProgramTest, public ::testing::WithParamInterface<ClosedCase> {
protected:
    // Runs velmorak with the case's descriptors closed; the exit status.
    int RunClosed(const std::string& arguments) const {
        return RunCommand("timeout 120 " + Quote(VELMORAK_BINARY) + " " + arguments + " " + GetParam().redirections);
    }
};

TEST_P(ClosedDescriptorsTest, BackupCompareAndRestoreLeaveTheVolumesAlone) {
    const std::string source = Path("source.img");
    MakeFatImage(source, 8192, "-F 16 -s 2");
    FillFragmented(source, 12, 8);
    const std::string before = ReadFileBytes(source);
    const std::string images = Folder("images");

    ASSERT_EQ(RunClosed("backup " + Quote(source) + " " + Quote(images)), 0);
    EXPECT_TRUE(ReadFileBytes(source) == before) << "the backup wrote into its source";

    ASSERT_EQ(RunClosed("compare " + Quote(source) + " " + Quote(images)), 0);
    EXPECT_TRUE(ReadFileBytes(source) == before) << "the compare wrote into the compared drive";

    const std::string target = Path("target.img");
    MakeFatImage(target, 8192, "-F 16 -s 2");
    ASSERT_EQ(RunClosed("restore " + Quote(images) + " " + Quote(target)), 0);
    EXPECT_EQ(ReadFileHead(target, 512), before.substr(0, 512));
    std::string report;
    EXPECT_TRUE(FsckClean(target, &report)) << report;
    EXPECT_EQ(MdirTree(target), MdirTree(source));
}

const ClosedCase kClosedCases[] = {
    {"Output", ">&-"},
    {"OutputAndError", ">&- 2>&-"},
    {"All", "<&- >&- 2>&-"},
};

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedDescriptorsTest, ::testing::ValuesIn(kClosedCases),
                         [](const ::testing::TestParamInfo<ClosedCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace velmorak::testing
