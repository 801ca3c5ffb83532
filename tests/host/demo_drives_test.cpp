// SPDX-License-Identifier: GPL-3.0-or-later
// The demo drives that cannot be made: the refusal names the path that failed and why.
#include "host/demo_drives.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak::testing {
namespace {

TEST(DemoDrives, AFailureNamesThePathAndItsErrno) {
    struct Case {
        const char* what;
        std::function<void(const std::string& demo)> block;
        std::string failed;  // below the demo folder; "" for the folder itself
        int errno_value;
    };
    const Case cases[] = {
        {"a file where the demo folder's parent goes",
         [](const std::string& demo) { WriteFileBytes(std::filesystem::path(demo).parent_path(), "x"); }, "", ENOTDIR},
        {"a folder where C:'s image is made",
         [](const std::string& demo) { std::filesystem::create_directories(demo + "/c-volume.img.making"); },
         "/c-volume.img", EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        const std::string demo = scratch / "velmorak/demo";
        c.block(demo);
        const auto made = host::PrepareDemoDrives(demo);
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().path, demo + c.failed);
        EXPECT_EQ(made.error().host.errno_value, c.errno_value);
    }
}

}  // namespace
}  // namespace velmorak::testing
