// SPDX-License-Identifier: GPL-3.0-or-later
// The mkfs.fat line of a volume, run: the blank volume it makes has the source's system
// area layout, so that every cluster lands on the sector it had.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fat/fat_geometry.h"
#include "fat/format_command.h"
#include "fat/little_endian.h"
#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak::testing {
namespace {

using fat::DecodeFatGeometry;
using fat::FatGeometry;
using fat::FormatShellLine;
using fat::MakeFormatCommand;

// Makes volumes with mkfs.fat and mformat, derives a format command from each boot sector alone,
// runs that line and compares the layout of the new volume with the source's. Other tests edit a
// boot sector in memory to see which options appear in the line and when a reason is given instead
// of a line. The shell commands need both tools on the host, and the images live in a scratch
// directory. 4096 bytes are read from an image because that is the largest sector size in use
// here.
std::vector<uint8_t> BootSectorOf(const std::string& image) {
    const std::string bytes = ReadFileHead(image, 4096);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// What decides where each cluster lies.
struct Layout {
    uint32_t bytes_per_sector, reserved, sectors_per_fat, fats, root_entries, first_data_sector, total_sectors,
        cluster_bytes;
    int fat_bits;
    // Compares the fields one by one, so a field added to the struct is part of the check without
    // further work.
    bool operator==(const Layout&) const = default;
};

void PrintTo(const Layout& l, std::ostream* out) {
    *out << l.bytes_per_sector << " B sectors, " << l.reserved << " reserved, " << l.fats << " FATs of "
         << l.sectors_per_fat << " (" << l.fat_bits << " bits), " << l.root_entries << " root entries, data at "
         << l.first_data_sector << ", " << l.total_sectors << " sectors, clusters of " << l.cluster_bytes;
}

Layout LayoutOf(const std::vector<uint8_t>& sector) {
    // Only the head of the image is at hand, so the largest possible value is passed as the volume
    // size.
    const auto decoded = DecodeFatGeometry(sector.data(), sector.size(), UINT64_MAX);
    EXPECT_TRUE(decoded.ok()) << decoded.error().reason;
    // An empty layout lets the caller go on. Two failed decodes would compare equal, but the
    // expectation above has already failed the test.
    if (!decoded.ok()) return {};
    const FatGeometry& g = *decoded;
    // The values are matched to the fields of Layout by position. Most have the same type, so the
    // compiler would not notice two that changed places.
    return {g.bytes_per_sector,  g.reserved_sectors, g.sectors_per_fat, g.number_of_fats, g.root_entries,
            g.first_data_sector, g.total_sectors,    g.cluster_bytes,   g.fat_bits};
}

struct Source {
    const char* name;
    // A shell command that makes the volume in the file IMG.
    const char* make;
};

// mkfs.fat with its own choices (aligned structures), with -a, a floppy, 512 B to 4096 B
// sectors, clusters of 512 B to 64 KB, one FAT, an odd sector count, and volumes made by
// mformat (1 reserved sector, FAT sizes of its own).
const Source kSources[] = {
    {"floppy 1.44 MB", "mkfs.fat -C -F 12 -i 1234ABCD IMG 1440"},
    {"FAT12 720 KB, 1 FAT", "mkfs.fat -C -F 12 -f 1 IMG 720"},
    {"FAT16 16 MiB aligned, clusters of 2 KB", "mkfs.fat -C -F 16 -s 4 -n BOOTME IMG 16384"},
    {"FAT16 64 MiB aligned, clusters of 2 KB", "mkfs.fat -C -F 16 -s 4 IMG 65536"},
    {"FAT16 clusters of 512 B", "mkfs.fat -C -F 16 -s 1 IMG 20000"},
    {"FAT16 clusters of 64 KB", "mkfs.fat -C -F 16 -s 128 IMG 300000"},
    {"FAT16 4096 B sectors", "mkfs.fat -C -F 16 -S 4096 -s 1 IMG 120000"},
    {"FAT12 2048 B sectors, 1 FAT", "mkfs.fat -C -F 12 -S 2048 -s 2 -f 1 IMG 8000"},
    {"FAT12 4096 B sectors, clusters of 64 KB", "mkfs.fat -C -F 12 -S 4096 -s 16 IMG 100000"},
    {"FAT16 1024 B sectors, not aligned", "mkfs.fat -C -a -F 16 -S 1024 -s 2 -R 3 -r 160 IMG 30000"},
    {"FAT16 of an odd sector count", "truncate -s 20971008 IMG && mkfs.fat -a -F 16 -s 2 -R 1 IMG"},
    {"mformat floppy", "mformat -C -i IMG -f 1440 ::"},
    {"mformat FAT16 64 MiB, 1 reserved sector", "truncate -s 64M IMG && mformat -i IMG -t 128 -h 16 -s 64 -c 4 ::"},
    {"mformat FAT12 with 4096 B sectors", "truncate -s 8M IMG && mformat -i IMG -M 4096 -t 64 -h 2 -s 16 -c 2 ::"},
};

std::string WithImage(std::string command, const std::string& image) {
    // A command may name the image twice, as the truncate lines do, so the search goes on after
    // each replacement. It resumes beyond the path just put in; otherwise a path that itself
    // contains IMG would be replaced again and again.
    for (size_t at = command.find("IMG"); at != std::string::npos; at = command.find("IMG", at + image.size()))
        command.replace(at, 3, Quote(image));
    return command;
}

TEST(FormatCommand, TheLineMakesTheSameSystemAreaLayout) {
    ScratchDir scratch;
    for (const Source& source : kSources) {
        SCOPED_TRACE(source.name);
        const std::string original = scratch / "source.img";
        const std::string target = scratch / "new volume's.img";  // a name the shell must have quoted
        // The two names are used again for each source, and mkfs.fat -C creates its file and does
        // not take one that exists.
        RunCommand("rm -f " + Quote(original) + " " + Quote(target));
        ASSERT_EQ(RunCommand(WithImage(source.make, original) + " >/dev/null 2>&1"), 0) << source.make;
        const auto sector = BootSectorOf(original);
        // Made from the boot sector alone, without the image's path or size, so whatever the line
        // needs has to come from those bytes.
        const auto command = MakeFormatCommand(sector.data(), sector.size());
        ASSERT_TRUE(command.ok()) << command.error().reason;
        const std::string line = FormatShellLine(*command, target);
        std::string output;
        // Run from the root directory, so the line cannot depend on the directory the test was
        // started in.
        ASSERT_EQ(RunCommand("cd / && " + line + " >/dev/null 2>&1"), 0) << line;
        EXPECT_EQ(LayoutOf(BootSectorOf(target)), LayoutOf(sector)) << line;
        EXPECT_TRUE(FsckClean(target, &output)) << line << "\n" << output;
        // The layout comes from fields in the boot sector; this checks that the file itself is as
        // long as the command says, also for the source with 40,959 sectors of 512 bytes.
        EXPECT_EQ(std::filesystem::file_size(target), command->volume_bytes) << line;
    }
}

TEST(FormatCommand, OptionsCarryTheVolumesOwnFields) {
    ScratchDir scratch;
    const std::string image = scratch / "v.img";
    ASSERT_EQ(RunCommand("mkfs.fat -C -F 12 -i 0BADF00D -n 'MY DISK' -M 0xf0 -h 63 -g 2/18 " + Quote(image) +
                         " 1440 >/dev/null 2>&1"),
              0);
    const auto sector = BootSectorOf(image);
    const auto command = MakeFormatCommand(sector.data(), sector.size());
    ASSERT_TRUE(command.ok()) << command.error().reason;
    // a.img needs no quoting and appears bare in the line. The 1440 after it counts units of 1024
    // bytes, 1,474,560 bytes in all.
    const std::string line = FormatShellLine(*command, "a.img");
    for (const char* expected : {" -i 0BADF00D", " -n 'MY DISK'", " -M 0xf0", " -h 63", " -g 2/18", " -C a.img 1440"})
        EXPECT_NE(line.find(expected), std::string::npos) << expected << " in " << line;

    // No label where the volume has none or mkfs.fat would refuse it, no volume id without an
    // extended boot record.
    struct Label {
        const char* field;  // the 11 bytes at the label's offset
        bool given;
    };
    // NO NAME and blanks stand for a volume without a label, the dot and the byte 0xE9 are not
    // passed on, and single quotes are kept because the word is quoted for the shell.
    for (const Label& label : {Label{"NO NAME    ", false}, Label{"           ", false}, Label{"A.B        ", false},
                               Label{"caf\xe9       ", false}, Label{"DOS-6 'X'  ", true}}) {
        SCOPED_TRACE(label.field);
        auto edited = sector;
        std::copy(label.field, label.field + 11, edited.begin() + fat::bpb::kVolumeLabel);
        const auto other = MakeFormatCommand(edited.data(), edited.size());
        ASSERT_TRUE(other.ok());
        const std::string text = FormatShellLine(*other, "a.img");
        // The blanks on both sides keep the search from matching the same letters inside another
        // word.
        EXPECT_EQ(text.find(" -n ") != std::string::npos, label.given) << text;
    }
    auto old = sector;
    // Without this signature the volume id bytes have no meaning, yet a command must still come
    // out, only without -i.
    old[fat::bpb::kExtendedSignature] = 0;
    const auto plain = MakeFormatCommand(old.data(), old.size());
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(FormatShellLine(*plain, "a.img").find(" -i "), std::string::npos);
}

TEST(FormatCommand, SaysWhenNoLineKeepsTheClustersInPlace) {
    ScratchDir scratch;
    const std::string image = scratch / "v.img";
    ASSERT_EQ(RunCommand("mkfs.fat -C -a -F 16 -s 4 " + Quote(image) + " 20000 >/dev/null 2>&1"), 0);
    const auto sector = BootSectorOf(image);
    struct Edit {
        size_t offset;
        int width;
        uint32_t value;
    };
    struct Case {
        const char* what;
        std::vector<Edit> edits;
        const char* reason;  // a part of the reason
    };
    using namespace fat::bpb;
    // Three sectors more than mkfs.fat chose for this very volume. With a larger FAT the data area
    // would begin later, so a line that ignored it would move the clusters.
    const uint32_t larger_fat = fat::Load16(sector.data() + kSectorsPerFat) + 3u;
    const Case cases[] = {
        {"a FAT larger than mkfs.fat makes", {{kSectorsPerFat, 2, larger_fat}}, "FAT has"},
        {"256-byte sectors", {{kBytesPerSector, 2, 256}, {kTotalSectors16, 2, 2000}}, "smaller than 512"},
        {"no FAT volume", {{kNumberOfFats, 1, 0}}, "no FAT12/FAT16 volume"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case edits its own copy, so changes do not add up from one case to the next.
        auto edited = sector;
        for (const Edit& e : c.edits) {
            if (e.width == 1) edited[e.offset] = static_cast<uint8_t>(e.value);
            // Two-byte fields are stored low byte first. A width other than 1 or 2 would leave the
            // sector as it is, so a new case needs one of these.
            if (e.width == 2) fat::Store16(edited.data() + e.offset, static_cast<uint16_t>(e.value));
        }
        const auto command = MakeFormatCommand(edited.data(), edited.size());
        ASSERT_FALSE(command.ok());
        EXPECT_NE(command.error().reason.find(c.reason), std::string::npos) << command.error().reason;
    }
    // 100 bytes end long before a full sector, so the length has to be checked before fields are
    // read.
    const auto cut = MakeFormatCommand(sector.data(), 100);
    EXPECT_FALSE(cut.ok()) << "a boot sector cut short";
}

TEST(FormatCommand, WordsAreQuotedForTheShell) {
    struct Case {
        const char* word;
        const char* quoted;
    };
    // A quote cannot be escaped inside single quotes, so it's becomes 'it', an escaped quote and
    // 's'. The empty word needs its pair of quotes, or the shell would drop the argument.
    for (const Case& c :
         {Case{"plain-1.img", "plain-1.img"}, Case{"/a/b=c", "/a/b=c"}, Case{"two words", "'two words'"},
          Case{"it's", "'it'\\''s'"}, Case{"", "''"}, Case{"$HOME;rm", "'$HOME;rm'"}}) {
        EXPECT_EQ(fat::ShellQuote(c.word), c.quoted);
        // The shell itself undoes the quoting, which shows that the dollar sign and the semicolon
        // reach the command as plain text.
        EXPECT_EQ(CommandOutput("printf %s " + fat::ShellQuote(c.word)), c.word);
    }
}

}  // namespace
}  // namespace velmorak::testing
