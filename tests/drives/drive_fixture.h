// SPDX-License-Identifier: GPL-3.0-or-later
// Drives mapped for one test: real volume images and folders in a scratch folder, the
// drive map and the floppy memory put back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "drives/drive_selection.h"
#include "host/command_line.h"
#include "host/host_state.h"
#include "support/scratch_dir.h"
#include "support/test_console.h"
#include "support/volume_tools.h"

namespace velmorak::testing {

// Makes a file read-only for the guard's lifetime: without write permission, and, where the
// tests run as root (whom permissions do not stop), immutable as well.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(std::string path) : path_(std::move(path)) {
        RunCommand("chmod a-w " + Quote(path_));
        if (access(path_.c_str(), W_OK) == 0 && RunCommand("chattr +i " + Quote(path_) + " 2>/dev/null") == 0) {
            immutable_ = true;
        }
    }
    ~ReadOnlyFile() {
        if (immutable_) RunCommand("chattr -i " + Quote(path_));
        RunCommand("chmod u+w " + Quote(path_));
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // False when nothing here could stop a write.
    bool Protected() const {
        if (immutable_) return true;
        return access(path_.c_str(), W_OK) != 0;
    }

private:
    std::string path_;
    bool immutable_ = false;
};

class DriveFixture : public ::testing::Test {
protected:
    DriveFixture() { drives::ResetFloppyContents(); }
    ~DriveFixture() override {
        drives::ResetFloppyContents();
        // No later test meets this test's drives (the scratch folder is about to go).
        host::ResetHostState();
    }

    // Maps the drives as the command line would; the test fails when the mapping does.
    void Map(const std::vector<std::string>& arguments) {
        const host::CommandLine line = host::ApplyCommandLine(arguments);
        ASSERT_EQ(line.action, host::CommandLine::Action::Run) << line.message;
    }

    // Rows `first` to `first + rows.size() - 1` of the screen, trailing blanks removed.
    static std::vector<std::string> Rows(int first, size_t count) {
        std::vector<std::string> rows;
        for (size_t i = 0; i < count; ++i) rows.push_back(RowText(console::Screen(), first + static_cast<int>(i)));
        return rows;
    }

    ScratchDir scratch;
};

// C: a FAT16 volume image, D: a folder; floppy images (or none) behind A: and B:.
class DriveDialogueTest : public DriveFixture {
protected:
    void SetUp() override {
        MakeFatImage(scratch / "c.img", 16384, "-F 16");
        MakeFloppyImage(scratch / "floppy.img");
        WriteFileBytes(scratch / "blank.img", std::string(1474560, '\0'));
        std::filesystem::create_directory(scratch / "d");
    }

    // A: the floppy image, B: a path with no disk behind it (both unless told otherwise).
    void MapDrives(const std::string& a = "floppy.img", const std::string& b = "absent.img") {
        std::vector<std::string> arguments{"C=" + scratch / "c.img", "D=" + scratch / "d"};
        if (!a.empty()) arguments.push_back("A=" + scratch / a);
        if (!b.empty()) arguments.push_back("B=" + scratch / b);
        Map(arguments);
    }
};

// C: a FAT16 volume image, D: a folder, A: a floppy image.
class ClaimsFixture : public DriveFixture {
protected:
    void SetUp() override {
        MakeFatImage(volume_, 16384, "-F 16");
        std::filesystem::create_directory(folder_);
        MakeFloppyImage(floppy_);
        Map({"C=" + volume_, "D=" + folder_, "A=" + floppy_});
    }
    const std::string volume_ = scratch / "c.img";
    const std::string folder_ = scratch / "d";
    const std::string floppy_ = scratch / "a.img";
};

}  // namespace velmorak::testing
