// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-program runs of the cluster operations (menu keys 4, 5 and 6) on volumes made by
// mkfs.fat and filled by mcopy with nested folders of files, fragmented by deleting some
// of them and writing more.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak::testing {

class ClusterImageProgramTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return scratch / name; }
    std::string Folder(const std::string& name) const {
        std::filesystem::create_directories(scratch / name);
        return scratch / name;
    }

    // Runs the program past its title screen, then `keys`, then "9" at the menu.
    ProgramRun Run(const std::vector<std::string>& drives, const std::string& keys) const {
        ProgramRun run = RunProgram(drives, " " + keys + "9", {}, 300);
        EXPECT_EQ(run.exit_status, 0) << run.Transcript();
        return run;
    }

    // Fills `image` with `files` files of 1 to `most_kib` KiB in three levels of folders,
    // deletes every third, then writes a second round of `files / 3` into the holes.
    void FillFragmented(const std::string& image, int files, int most_kib) const {
        const std::string tree = Folder("tree1");
        for (int i = 0; i < files; ++i) {
            const std::string dir = tree + "/" + LevelFolder(i);
            std::filesystem::create_directories(dir);
            WriteFileBytes(dir + "/F" + std::to_string(i) + ".BIN", PatternBytes(FileBytes(i, most_kib), i));
        }
        Shell("mcopy -s -i " + Quote(image) + " " + Quote(tree) + "/* ::");
        std::string doomed;
        for (int i = 0; i < files; i += 3)
            doomed += std::string(" ") + Quote("::" + LevelFolder(i) + "/F" + std::to_string(i) + ".BIN");
        Shell("mdel -i " + Quote(image) + doomed);
        const std::string second = Folder("tree2");
        for (int i = 0; i < files / 3; ++i) {
            const std::string dir = second + "/" + LevelFolder(i + 1);
            std::filesystem::create_directories(dir);
            WriteFileBytes(dir + "/G" + std::to_string(i) + ".BIN",
                           PatternBytes(FileBytes(i + 7, most_kib) + 1000, 5000 + i));
        }
        Shell("mcopy -s -i " + Quote(image) + " " + Quote(second) + "/* ::");
        std::filesystem::remove_all(tree);
        std::filesystem::remove_all(second);
    }

    // Every file of `image`, copied out into a folder of the host.
    std::string CopyOut(const std::string& image, const std::string& name) const {
        const std::string folder = Folder(name);
        Shell("mcopy -s -n -i " + Quote(image) + " ::* " + Quote(folder));
        return folder;
    }

    static bool SameTrees(const std::string& a, const std::string& b) {
        return RunCommand("diff -r -q " + Quote(a) + " " + Quote(b) + " >/dev/null 2>&1") == 0;
    }

    // Keys 3 and 6 bring the images of the folder drive `images` back onto `target`, which
    // is then clean and holds the tree of `source`, every file byte for byte.
    void RestoreAndExpectSource(const std::string& images, const std::string& target, const std::string& source) const {
        const ProgramRun restore = Run({"D=" + images, "E=" + target}, "3DEN6DEN");
        EXPECT_NE(restore.FindFrame(" All backed up cluster images restored to the TARGET drive."), nullptr)
            << restore.Transcript();
        std::string report;
        EXPECT_TRUE(FsckClean(target, &report)) << report;
        EXPECT_EQ(MdirTree(target), MdirTree(source));
        EXPECT_TRUE(SameTrees(CopyOut(source, "out-source"), CopyOut(target, "out-target")));
    }

    // The free bytes of a volume, as mdir reports them.
    static uint64_t FreeBytes(const std::string& image) {
        const std::string out = CommandOutput("MTOOLS_SKIP_CHECK=1 mdir -i " + Quote(image) +
                                              " :: | grep \"bytes free\"");
        std::string digits;
        for (char c : out) {
            if (c >= '0' && c <= '9') digits += c;
            if (c == 'b' && !digits.empty()) break;
        }
        return std::stoull(digits);
    }

    static void Shell(const std::string& command) {
        ASSERT_EQ(RunCommand("MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 " + command + " >/dev/null 2>&1"), 0) << command;
    }

    ScratchDir scratch;

private:
    static std::string LevelFolder(int i) {
        switch (i % 4) {
            case 0: return "TOP";
            case 1: return "TOP/MID";
            case 2: return "TOP/MID/LOW";
            default: return "SIDE";
        }
    }
    static size_t FileBytes(int i, int most_kib) { return static_cast<size_t>((i * 7919 % (most_kib * 1024)) + 100); }
};

// A volume a parameterised test makes: mkfs.fat's size and options, then FillFragmented's
// `files` files of up to `most_kib` KiB.
struct VolumeKind {
    const char* what;
    uint64_t kib;
    const char* options;
    int files;
    int most_kib;
};

// The test name of a VolumeKind parameter: the letters and digits of `what`.
inline std::string VolumeKindName(const ::testing::TestParamInfo<VolumeKind>& info) {
    std::string name;
    for (const char c : std::string(info.param.what))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
}

// The slot of cluster `cluster` in an image: how many set bits its bitmap has from 2 to it.
inline int32_t SlotOfCluster(const std::string& image, int32_t cluster) {
    const int sectors = static_cast<uint8_t>(image[0]) | (static_cast<uint8_t>(image[1]) << 8);
    const size_t bitmap = static_cast<size_t>(sectors) * 512;
    int32_t slot = 0;
    for (int32_t n = 2; n <= cluster; ++n) {
        const size_t word = bitmap + 2 * static_cast<size_t>(n / 16);
        const uint16_t value = static_cast<uint8_t>(image[word]) | (static_cast<uint8_t>(image[word + 1]) << 8);
        if (value & (0x8000u >> (n % 16))) ++slot;
    }
    return slot;
}

// The first data sector of a FAT volume image, from its boot sector.
inline int FirstDataSector(const std::string& volume) {
    auto u16 = [&](int at) { return static_cast<uint8_t>(volume[at]) | (static_cast<uint8_t>(volume[at + 1]) << 8); };
    return u16(14) + static_cast<uint8_t>(volume[16]) * u16(22) + (u16(17) * 32 + 511) / 512;
}

inline int SectorsPerCluster(const std::string& volume) { return static_cast<uint8_t>(volume[13]); }

}  // namespace velmorak::testing
