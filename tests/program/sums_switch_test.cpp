// SPDX-License-Identifier: GPL-3.0-or-later
// The program's checksums cannot be switched off from outside: with VELMORAK_NO_SUMS=1,
// once a switch of the benchmark, a batch restore of a damaged image still refuses and
// leaves the target as it was.
#include <string>

#include "clusterimage_fixture.h"

namespace velmorak::testing {
namespace {

class SumsSwitchTest : public ClusterImageProgramTest {};

TEST_F(SumsSwitchTest, ARestoreOfADamagedImageRefusesWhateverTheEnvironmentSays) {
    const std::string source = Path("source.img");
    const std::string target = Path("target.img");
    const std::string images = Folder("images");
    MakeFatImage(source, 8192, "-F 16 -s 2");
    FillFragmented(source, 12, 8);
    MakeFatImage(target, 8192, "-F 16 -s 2");
    ASSERT_EQ(RunCommand(Quote(VELMORAK_BINARY) + " backup " + Quote(source) + " " + Quote(images) +
                         " </dev/null >/dev/null 2>&1"),
              0);
    const std::string before = ReadFileBytes(target);

    struct Case {
        const char* file;
        const char* part;  // the restore of that image alone
    };
    const Case cases[] = {{"VELMORAK.SYS", "--system"}, {"VELMORAK.DAT", "--clusters"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = images + "/" + c.file;
        const std::string good = ReadFileBytes(path);
        std::string bad = good;
        bad[bad.size() / 2] ^= 0x01;
        WriteFileBytes(path, bad);
        const std::string output = Path("restore.out");
        const int status = RunCommand("VELMORAK_NO_SUMS=1 " + Quote(VELMORAK_BINARY) + " restore " + c.part + " " +
                                      Quote(images) + " " + Quote(target) + " </dev/null >" + Quote(output) + " 2>&1");
        const std::string said = ReadFileBytes(output);
        EXPECT_EQ(status, 2) << said;
        EXPECT_NE(said.find(std::string(c.file) + " is damaged"), std::string::npos) << said;
        EXPECT_TRUE(ReadFileBytes(target) == before) << "the restore wrote the target";
        WriteFileBytes(path, good);
    }
}

}  // namespace
}  // namespace velmorak::testing
