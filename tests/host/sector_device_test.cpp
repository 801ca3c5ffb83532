// SPDX-License-Identifier: GPL-3.0-or-later
// The sector device: what it refuses to open (with the errno the drive map reports), and
// the extent an offset and a length give it over the file.
#include "host/sector_device.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak::testing {
namespace {

using host::SectorDevice;

// Opens host::SectorDevice over a small patterned file and over paths that are no volume, checking
// the errno of each refusal and the size and contents of each extent. SetUp writes the file afresh
// for every test, and the extent test makes the same pattern again to compare with what it reads.
// The scratch folder is declared before the path built from it, because members are initialised in
// that order.
class SectorDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { WriteFileBytes(file_, PatternBytes(kBytes, 7)); }
    static constexpr size_t kBytes = 8192;
    ScratchDir scratch_;
    const std::string file_ = scratch_ / "volume.img";
};

TEST_F(SectorDeviceTest, WhatIsNoVolumeIsRefusedWithItsErrno) {
    const std::string folder = scratch_ / "folder";
    std::filesystem::create_directory(folder);
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
    // instead of failing.
    const std::string fifo = scratch_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string path;
        uint64_t offset;
        int errno_value;
    };
    // 8193 is refused, while an offset of exactly 8192 is accepted by the next test as an empty
    // extent.
    const Case cases[] = {
        {"an absent path", scratch_ / "absent.img", 0, ENOENT},
        {"a folder", folder, 0, EISDIR},
        {"a FIFO", fifo, 0, ENODEV},
        {"an offset past the end", file_, kBytes + 1, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto opened = SectorDevice::Open(c.path, c.offset, 0);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().errno_value, c.errno_value);
    }
}

TEST_F(SectorDeviceTest, AnExtentIsCutAtTheEndOfTheFileAndReadFromItsOffset) {
    const std::string bytes = PatternBytes(kBytes, 7);
    struct Case {
        uint64_t offset;
        uint64_t length;
        uint64_t size;
    };
    // A length of 0 means up to the end; otherwise the size is the smaller of the length and what
    // remains. From 4096 only 4096 bytes remain, so a length of 8192 is cut to that.
    const Case cases[] = {
        {0, 0, kBytes},            // the whole file
        {1024, 0, kBytes - 1024},  // to the end
        {1024, 2048, 2048},        // inside
        {4096, 8192, 4096},        // cut at the end
        {kBytes, 0, 0},            // an empty extent at the very end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + " length " + std::to_string(c.length));
        const auto opened = SectorDevice::Open(file_, c.offset, c.length);
        ASSERT_TRUE(opened.ok()) << opened.error().errno_value;
        SectorDevice& device = **opened;
        EXPECT_EQ(device.size(), c.size);
        if (c.size == 0) continue;
        std::string read(static_cast<size_t>(c.size), '\0');
        ASSERT_EQ(device.ReadAt(0, read.data(), read.size()).error, 0);
        EXPECT_EQ(read, bytes.substr(static_cast<size_t>(c.offset), static_cast<size_t>(c.size)));
        char past = 0;
        // Offsets count from the start of the extent. For offset 1024 and length 2048 this asks
        // for byte 3072 of the file, which exists, so the error comes from the extent's limit.
        EXPECT_EQ(device.ReadAt(c.size, &past, 1).error, EIO) << "a read past the extent";
    }
}

}  // namespace
}  // namespace velmorak::testing
