// SPDX-License-Identifier: GPL-3.0-or-later
// The lines that tell of sectors unreadable at backup.
#include "imagesums/unreadable_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmorak {
namespace {

using Lines = std::vector<std::string>;

// A span is a first sector and a count, shown with its last sector included: 40 with 8 sectors
// ends at 40 + 8 - 1 = 47.
TEST(UnreadableLines, SpansAndBytesAsText) {
    EXPECT_EQ(imagesums::SectorSpanText({40, 1}), "40");
    EXPECT_EQ(imagesums::SectorSpanText({40, 8}), "40-47");
    // Near the top of 32 bits the last sector, 4294967280 + 15 - 1, must neither wrap nor print as
    // negative.
    EXPECT_EQ(imagesums::SectorSpanText({0xFFFFFFF0u, 0x0Fu}), "4294967280-4294967294");
    EXPECT_EQ(imagesums::ImageByteSpanText({270336, 4096}), "270336-274431");
    // A span of no bytes has no last byte, so it gives empty text.
    EXPECT_EQ(imagesums::ImageByteSpanText({270336, 0}), "");
}

// The width counts the indent and the trailing comma. At 19, the first three spans fill exactly 19
// characters, but the comma after them makes 20, so 300-301 moves to the next line. A line takes
// at least one span even if that overruns the width.
TEST(UnreadableLines, SpansWrapWithinTheWidth) {
    const drives::SectorSpans spans = {{1, 1}, {10, 10}, {300, 2}, {4000, 1}};
    const struct {
        size_t width;
        Lines lines;
    } cases[] = {
        {80, {"  1, 10-19, 300-301, 4000"}},
        {19, {"  1, 10-19,", "  300-301, 4000"}},
        {12, {"  1, 10-19,", "  300-301,", "  4000"}},
        {3, {"  1,", "  10-19,", "  300-301,", "  4000"}},  // a span wider than a line
    };
    for (const auto& c : cases) EXPECT_EQ(imagesums::SectorSpanLines(spans, c.width, "  "), c.lines) << c.width;
    EXPECT_TRUE(imagesums::SectorSpanLines({}, 80, "  ").empty());
}

TEST(UnreadableLines, WhatVerifyCompareAndRestoreSay) {
    EXPECT_EQ(imagesums::UnreadableHeldLine("VELMORAK.DAT", 12),
              " VELMORAK.DAT holds 12 sectors that were unreadable at backup (stored as zeros)");
    EXPECT_EQ(imagesums::UnreadableHeldLine("VELMORAK.SYS", 1),
              " VELMORAK.SYS holds 1 sectors that were unreadable at backup (stored as zeros)");
    // The number counts sectors, not spans: 8 + 1 = 9.
    EXPECT_EQ(imagesums::UnreadableNotComparedLines({{40, 8}, {100, 1}}, 80),
              (Lines{" 9 sectors were unreadable at backup (stored as zeros), not compared:", "  40-47, 100"}));
    EXPECT_TRUE(imagesums::UnreadableNotComparedLines({}, 80).empty()) << "a backup that read everything says nothing";
    EXPECT_EQ(imagesums::WrittenAsZerosLine(9), " 9 sectors were unreadable at backup and are written as zeros");
}

TEST(UnreadableLines, BatchBackupNamesEachSpanAndTheirSum) {
    // The second span has no place in the image, so its line leaves out the byte range. Lines keep
    // the order given, 40 before 19, and the closing line adds up the sectors.
    const std::vector<imagesums::PlacedSpan> spans = {
        {{40, 8}, imagesums::ImageByteSpan{270336, 4096}},
        {{19, 1}, std::nullopt},
    };
    EXPECT_EQ(
        imagesums::BatchUnreadableLines("backup clusters", "/tmp/old.img", "VELMORAK.DAT", spans),
        (Lines{"velmorak: backup clusters: /tmp/old.img: sectors 40-47 unreadable, stored as zeros in "
               "VELMORAK.DAT bytes 270336-274431",
               "velmorak: backup clusters: /tmp/old.img: sectors 19 unreadable, stored as zeros",
               "velmorak: backup clusters: /tmp/old.img: backed up with 9 unreadable sectors (stored as zeros)"}));
    // Without spans even the closing total is left out.
    EXPECT_TRUE(imagesums::BatchUnreadableLines("backup clusters", "x", "VELMORAK.DAT", {}).empty());
}

}  // namespace
}  // namespace velmorak
