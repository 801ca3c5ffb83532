// SPDX-License-Identifier: GPL-3.0-or-later
// The drive map on the title's two contact lines: what each letter is, shortened step by
// step until it fits.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "frontend/title_screen.h"
#include "host/drive_map.h"

namespace velmorak {
namespace {

// Checks how DriveMapLines fits the drive map into two lines of at most 72 characters. Each case
// fills the map, asks for the lines, empties the map and compares. The cases run from paths that
// fit whole, through leaving out a common folder and showing last parts alone, to a list cut with
// dots.
struct MapCase {
    const char* what;
    std::vector<std::pair<char, host::DriveSpec>> drives;
    std::array<std::string, 2> lines;
};

// The folder is 45 characters long, so one drive with a 12-character name takes 60. A second such
// drive no longer fits on the same line.
std::string Long(const std::string& name) { return "/srv/disks/of/the/laboratory/velmorak/images/" + name; }

TEST(TitleDriveMap, FullPathsThenTheCommonFolderThenTheNamesThenCut) {
    std::vector<std::pair<char, host::DriveSpec>> many;
    // Each shows as 18 characters, such as A: volume-of-A.img; three with their gaps take 58, and
    // a fourth would need 78.
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        many.push_back({letter, {"/m/" + std::string(1, letter) + "/volume-of-" + std::string(1, letter) + ".img", 0}});
    std::string accents, accents_shown;
    // The letter is two bytes in UTF-8 and one byte, 0x82, on the screen. 66 of them after the six
    // characters of C: /m/ fill 72 exactly.
    for (int i = 0; i < 66; ++i) accents += "\u00e9", accents_shown += "\x82";
    const MapCase cases[] = {
        {"short paths as given, in letter order, partitions with @N",
         {{'D', {"backups", 0}}, {'C', {"disk.img", 2}}, {'A', {"/dev/fd0", 0}}},
         {"A: /dev/fd0  C: disk.img@2  D: backups", ""}},
        {"a second line when the first is full",
         {{'C', {Long("system-c.img"), 0}}, {'E', {"/tmp/e.img", 0}}},
         {"C: " + Long("system-c.img"), "E: /tmp/e.img"}},
        {"inside their common folder, named on the second line",
         {{'C', {Long("c-volume.img"), 0}}, {'D', {Long("d-volume.img"), 0}}, {'E', {Long("e-volume.img"), 1}}},
         {"C: c-volume.img  D: d-volume.img  E: e-volume.img@1", "all in " + Long("")}},
        {"the last part of each path when they share no folder",
         {{'C', {Long("c-volume.img"), 0}},
          {'D', {"/var/tmp/another/folder/of/backups/d.img", 0}},
          {'E', {"/home/someone/with/a/long/name/e.img", 0}}},
         {"C: c-volume.img  D: d.img  E: e.img", ""}},
        {"letters as the screen's characters, ? for those it lacks",
         {{'C', {"/tmp/caf\u00e9-\u0142\xff.img", 1}}},
         {"C: /tmp/caf\x82-??.img@1", ""}},
        {"widths counted in characters, not in bytes", {{'C', {"/m/" + accents, 0}}}, {"C: /m/" + accents_shown, ""}},
        {"cut with ... when even the names do not fit",
         many,
         {"A: volume-of-A.img  B: volume-of-B.img  C: volume-of-C.img",
          "D: volume-of-D.img  E: volume-of-E.img  F: volume-of-F.img  ..."}},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<std::optional<host::DriveSpec>, host::kDriveCount> specs;
        // Letters not listed stay empty, and the index puts the drives in letter order whatever
        // order the case gives.
        for (const auto& [letter, spec] : c.drives) specs[letter - 'A'] = spec;
        host::SetDriveMap(specs);
        const auto lines = frontend::DriveMapLines(72);
        host::ClearDriveMap();
        EXPECT_EQ(lines, c.lines);
        for (const auto& line : lines) EXPECT_LE(line.size(), 72u);
    }
}

}  // namespace
}  // namespace velmorak
