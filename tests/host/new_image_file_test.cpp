// SPDX-License-Identifier: GPL-3.0-or-later
// A new image file: sparse at the volume's size, invisible under its name until it is
// published, never put in place of anything, and gone without a trace when not published.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "host/new_image_file.h"
#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak::testing {
namespace {

using host::NewImageFile;

size_t EntriesIn(const std::string& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

TEST(NewImageFile, AppearsWholeAndSparseOnlyWhenPublished) {
    ScratchDir scratch;
    const std::string path = scratch / "new.img";
    const uint64_t bytes = 8ull << 20;
    auto file = NewImageFile::Create(path, bytes);
    ASSERT_TRUE(file.ok()) << file.error().errno_value;
    EXPECT_FALSE(std::filesystem::exists(path)) << "the name is taken before the file is whole";
    EXPECT_EQ(std::filesystem::path(file->temporary_path()).parent_path(), scratch.path());

    const std::string boot = PatternBytes(512, 3);
    ASSERT_EQ(pwrite(file->fd(), boot.data(), boot.size(), 0), 512);
    ASSERT_EQ(pwrite(file->fd(), boot.data(), boot.size(), bytes - 512), 512);
    ASSERT_TRUE(file->Publish().ok());

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), bytes);
    // The permissions of any new file under the umask, not those of the private temporary
    // name.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, bytes / 16) << "the file is not sparse";
    const std::string contents = ReadFileBytes(path);
    EXPECT_EQ(contents.substr(0, 512), boot);
    EXPECT_EQ(contents.substr(bytes - 512), boot);
    EXPECT_EQ(contents.substr(512, 4096), std::string(4096, '\0'));
    EXPECT_FALSE(std::filesystem::exists(file->temporary_path()));
    EXPECT_EQ(EntriesIn(scratch.path().string()), 1u);
    EXPECT_FALSE(file->Publish().ok()) << "published twice";
}

TEST(NewImageFile, NeverTakesTheNameOfSomethingThatExists) {
    ScratchDir scratch;
    struct Case {
        const char* what;
        const char* make;  // a shell command run in the folder that puts something at new.img
    };
    for (const Case& c : {Case{"a file", "echo keep > new.img"}, Case{"a folder", "mkdir new.img"},
                          Case{"a link to a file", "echo keep > other && ln -s other new.img"},
                          Case{"a dangling link", "ln -s nowhere new.img"}}) {
        SCOPED_TRACE(c.what);
        RunCommand("rm -rf " + Quote(scratch / "") + "* && cd " + Quote(scratch.path().string()) + " && " + c.make);
        const size_t before = EntriesIn(scratch.path().string());
        auto file = NewImageFile::Create(scratch / "new.img", 1 << 20);
        ASSERT_FALSE(file.ok());
        EXPECT_EQ(file.error().errno_value, EEXIST);
        EXPECT_EQ(EntriesIn(scratch.path().string()), before);
    }
    // Something that takes the name while the file is being written stays as it is.
    RunCommand("rm -rf " + Quote(scratch / "") + "*");
    auto file = NewImageFile::Create(scratch / "new.img", 1 << 20);
    ASSERT_TRUE(file.ok());
    WriteFileBytes(scratch / "new.img", "theirs");
    const auto published = file->Publish();
    ASSERT_FALSE(published.ok());
    EXPECT_EQ(published.error().errno_value, EEXIST);
    EXPECT_EQ(ReadFileBytes(scratch / "new.img"), "theirs");
}

TEST(NewImageFile, LeavesNothingWhenNotPublished) {
    ScratchDir scratch;
    {
        auto file = NewImageFile::Create(scratch / "new.img", 1 << 20);
        ASSERT_TRUE(file.ok());
        EXPECT_EQ(EntriesIn(scratch.path().string()), 1u);
        NewImageFile moved = std::move(*file);  // the owner may change hands
        EXPECT_GE(moved.fd(), 0);
    }
    EXPECT_EQ(EntriesIn(scratch.path().string()), 0u);

    auto missing = NewImageFile::Create(scratch / "no/such/folder/new.img", 1 << 20);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().errno_value, ENOENT);
}

}  // namespace
}  // namespace velmorak::testing
