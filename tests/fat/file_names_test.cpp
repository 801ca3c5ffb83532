// SPDX-License-Identifier: GPL-3.0-or-later
// Names of the file services: one 8.3 name of a drive's root, and nothing outside a
// folder drive's folder is ever touched.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/mapped_drives.h"
#include "fat/dos_name.h"

namespace velmorak::testing {
namespace {

// Checks file names from their text up to their effect on a drive that is a host folder. The first
// tests parse drive paths into a drive number and an 11-byte name, then match such names against
// patterns. The fixture maps a new folder as drive D, and its tests go through the host file calls
// while looking at the folder directly to see what really happened there. The folder has to exist
// before it is mapped, and handles are closed before their files are deleted.
struct NameCase {
    const char* text;
    bool wildcards;
    bool valid;
    int drive;
    const char* name11;
};

TEST(DriveFileName, ParsesOneShortNameOfTheRoot) {
    const NameCase cases[] = {
        {"C:\\VELMORAK.SYS", false, true, 2, "VELMORAKSYS"},
        {"c:\\velmorak.dat", false, true, 2, "VELMORAKDAT"},
        {"A:\\X", false, true, 0, "X          "},
        {"Z:\\A.B", false, true, 25, "A       B  "},
        {"D:\\~$#!.{}", false, true, 3, "~$#!    {} "},
        {"D:\\*.*", true, true, 3, "???????????"},
        {"D:\\VELMORAK.*", true, true, 3, "VELMORAK???"},
        {"D:\\V?LMORAK.S*", true, true, 3, "V?LMORAKS??"},
        {"D:\\*.*", false, false, 0, ""},
        {"D:\\A*B.SYS", true, false, 0, ""},
        {"", false, false, 0, ""},
        {"C:", false, false, 0, ""},
        {"C:\\", false, false, 0, ""},
        {"C:VELMORAK.SYS", false, false, 0, ""},
        {"C:/VELMORAK.SYS", false, false, 0, ""},
        {"1:\\VELMORAK.SYS", false, false, 0, ""},
        {"C:\\SUB\\VELMORAK.SYS", false, false, 0, ""},
        {"C:\\SUB/VELMORAK.SYS", false, false, 0, ""},
        {"C:\\..", false, false, 0, ""},
        {"C:\\.", false, false, 0, ""},
        {"C:\\..\\ETC", false, false, 0, ""},
        {"C:\\.SYS", false, false, 0, ""},
        {"C:\\TOOLONGNAME.SYS", false, false, 0, ""},
        {"C:\\NAME.SYSX", false, false, 0, ""},
        {"C:\\A.B.C", false, false, 0, ""},
        {"C:\\A B.SYS", false, false, 0, ""},
        {"C:\\A+B.SYS", false, false, 0, ""},
        {"C:\\A:B", false, false, 0, ""},
        {"C:\\A\"B", false, false, 0, ""},
        {"C:\\A\tB", false, false, 0, ""},
        {"C:\\VELMORAK.SYS                                                                     ", false, false, 0, ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.text);
        fat::DriveFileName parsed;
        ASSERT_EQ(fat::ParseDriveFileName(c.text, c.wildcards, parsed), c.valid);
        // Nothing is expected of the output of a refused name, so the zero and the empty string in
        // those rows are not compared.
        if (!c.valid) continue;
        EXPECT_EQ(parsed.drive, c.drive);
        // The 11 bytes carry no terminator, so the length is given.
        EXPECT_EQ(std::string(parsed.name.data(), 11), c.name11);
    }
}

TEST(DriveFileName, PatternsMatchByPosition) {
    fat::ShortName name;
    ASSERT_TRUE(fat::ShortNameOf("VELMORAK.SYS", name));
    EXPECT_EQ(fat::ShortNameText(name), "VELMORAK.SYS");
    for (const auto& [text, matches] : std::initializer_list<std::pair<const char*, bool>>{{"X:\\*.*", true},
                                                                                           {"X:\\VELMORAK.*", true},
                                                                                           {"X:\\*.SYS", true},
                                                                                           {"X:\\*.DAT", false},
                                                                                           {"X:\\VELMORA?.SYS", true},
                                                                                           {"X:\\VEL*.SYS", true},
                                                                                           {"X:\\VELMORAK", false},
                                                                                           {"X:\\?.SYS", false}}) {
        fat::DriveFileName parsed;
        ASSERT_TRUE(fat::ParseDriveFileName(text, true, parsed)) << text;
        EXPECT_EQ(fat::ShortNameMatches(name, parsed.name), matches) << text;
    }
}

class FolderDriveTest : public MappedDrives {
protected:
    void SetUp() override {
        folder_ = scratch_ / "drive";
        mkdir(folder_.c_str(), 0777);
        Map({"D=" + folder_});
    }
    std::string folder_;
};

TEST_F(FolderDriveTest, FilesAreHostFilesOfTheFolder) {
    // 98,314 bytes, more than a 16-bit count can hold.
    const std::string bytes = PatternBytes(3 * 32768 + 10, 1);
    ASSERT_EQ(WriteFile("D:\\VELMORAK.DAT", bytes), 0);
    EXPECT_EQ(ReadFileBytes(folder_ + "/VELMORAK.DAT"), bytes);
    // A host file in lower case is found by its 8.3 name; a file without one is not.
    WriteFileBytes(folder_ + "/velmorak.sys", "lower");
    WriteFileBytes(folder_ + "/a long name.txt", "long");
    std::string back;
    ASSERT_EQ(ReadFile("D:\\VELMORAK.SYS", back), 0);
    EXPECT_EQ(back, "lower");
    // Creating over it keeps its host name.
    ASSERT_EQ(WriteFile("D:\\VELMORAK.SYS", "new"), 0);
    EXPECT_EQ(ReadFileBytes(folder_ + "/velmorak.sys"), "new");
    uint16_t h;
    ASSERT_EQ(host::HostOpen("D:\\VELMORAK.DAT", 0, h), 0);
    int64_t position;
    // Origin 2 counts from the end, so the position returned is the file's size; origin 0 below
    // counts from the start.
    ASSERT_EQ(host::HostSeek(h, 0, 2, position), 0);
    EXPECT_EQ(position, static_cast<int64_t>(bytes.size()));
    ASSERT_EQ(host::HostSeek(h, 512, 0, position), 0);
    char byte;
    uint32_t done;
    ASSERT_EQ(host::HostRead(h, &byte, 1, done), 0);
    EXPECT_EQ(byte, bytes[512]);
    EXPECT_EQ(host::HostClose(h), 0);
    // One pattern removes both files, the one with the lower-case host name too. The long name has
    // no 8.3 form and so cannot match.
    EXPECT_EQ(host::HostDelete("D:\\VELMORAK.*"), 0);
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/VELMORAK.DAT"));
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/velmorak.sys"));
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/a long name.txt"));
}

TEST_F(FolderDriveTest, NamesNeverLeaveTheFolder) {
    mkdir((folder_ + "/SUB").c_str(), 0777);
    WriteFileBytes(scratch_ / "OUTSIDE.TXT", "outside");
    WriteFileBytes(folder_ + "/SUB/INSIDE.TXT", "inside");
    // LINK.TXT is a valid 8.3 name, so the parser lets it pass; the refusal has to come from the
    // way the file is opened.
    symlink((scratch_ / "OUTSIDE.TXT").c_str(), (folder_ + "/LINK.TXT").c_str());
    uint16_t h;
    for (const char* name : {"D:\\..\\OUTSIDE.TXT", "D:\\SUB\\INSIDE.TXT", "D:\\SUB/INSIDE.TXT", "D:\\..",
                             "D:\\/etc/passwd", "D:\\../OUTSIDE.TXT"}) {
        SCOPED_TRACE(name);
        // The three calls must refuse the name with the same code, before any of them reads, makes
        // or removes something.
        EXPECT_EQ(host::HostOpen(name, 0, h), 2);
        EXPECT_EQ(host::HostCreate(name, 0, h), 2);
        EXPECT_EQ(host::HostDelete(name), 2);
    }
    // A symbolic link in the folder is not followed, neither to read nor to replace it.
    EXPECT_NE(host::HostOpen("D:\\LINK.TXT", 0, h), 0);
    EXPECT_NE(host::HostCreate("D:\\LINK.TXT", 0, h), 0);
    EXPECT_EQ(host::HostDelete("D:\\LINK.TXT"), 2);
    // The folder now holds only a subfolder and a link. Neither counts as a file to delete, so
    // even the widest pattern finds nothing.
    EXPECT_EQ(host::HostDelete("D:\\*.*"), 2);
    EXPECT_EQ(ReadFileBytes(scratch_ / "OUTSIDE.TXT"), "outside");
    EXPECT_EQ(ReadFileBytes(folder_ + "/SUB/INSIDE.TXT"), "inside");
    EXPECT_TRUE(std::filesystem::is_symlink(folder_ + "/LINK.TXT"));
}

TEST_F(FolderDriveTest, FreeSpaceFromTheHostBoundedToSigned32Bits) {
    const auto space = Free('D');
    EXPECT_EQ(space.bytes_per_sector, 512u);
    EXPECT_GE(space.sectors_per_cluster, 1u);
    // Widened first, as the product of two 32-bit values could wrap and pass by accident. The
    // bound is on free sectors: at 512 bytes each it comes to just under 1 TiB, however much more
    // the host has.
    EXPECT_LE(static_cast<uint64_t>(space.sectors_per_cluster) * space.free_clusters, 0x7FFFFFFFull);
    EXPECT_LE(space.free_clusters, space.total_clusters);
    // Needs some free space on the host file system that holds the scratch folder.
    EXPECT_GT(space.free_clusters, 0u);
}

}  // namespace
}  // namespace velmorak::testing
