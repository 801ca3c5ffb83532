// Drives mapped for one test: real volume images and folders in a scratch folder, the
// drive map and the floppy memory put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drives/drive_selection.h"
#include "platform/command_line.h"
#include "support/scratch_dir.h"
#include "support/test_console.h"
#include "support/volume_tools.h"

namespace velmorak::testing {

class DriveFixture : public ::testing::Test {
protected:
    DriveFixture() { ResetFloppyContents(); }
    ~DriveFixture() override {
        ResetFloppyContents();
        // Leaves one harmless folder drive mapped, so that no later test meets this test's
        // volumes (the scratch folder is about to go).
        platform::ApplyCommandLine({"Z=" + std::string(::testing::TempDir())});
    }

    // Maps the drives as the command line would; the test fails when the mapping does.
    void Map(const std::vector<std::string>& arguments) {
        const platform::CommandLine line = platform::ApplyCommandLine(arguments);
        ASSERT_EQ(line.action, platform::CommandLine::Action::Run) << line.message;
    }

    // Rows `first` to `first + rows.size() - 1` of the screen, trailing blanks removed.
    static std::vector<std::string> Rows(int first, size_t count) {
        std::vector<std::string> rows;
        for (size_t i = 0; i < count; ++i) rows.push_back(RowText(platform::Screen(), first + static_cast<int>(i)));
        return rows;
    }

    ScratchDir scratch;
};

}  // namespace velmorak::testing
