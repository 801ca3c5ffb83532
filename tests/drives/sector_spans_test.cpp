// SPDX-License-Identifier: GPL-3.0-or-later
// Spans of sectors: merging, adding, moving and cutting them.
#include "drives/sector_spans.h"

#include <gtest/gtest.h>

#include "support/span_printing.h"

namespace velmorak {

namespace {

// Checks the span helpers on small hand-worked lists, where a span is a first sector and a count.
// Merging a list at once and adding its spans one by one must give the same sorted, joined result,
// so one table serves both.
struct MergeCase {
    const char* name;
    drives::SectorSpans given;
    drives::SectorSpans merged;
};

TEST(SectorSpans, MergeSortsJoinsAndDropsEmptySpans) {
    // The last case ends at 0xFFFFFFFF, the highest end that still fits in 32 bits.
    const MergeCase cases[] = {
        {"nothing", {}, {}},
        {"empty spans", {{5, 0}, {9, 0}}, {}},
        {"unsorted and apart", {{20, 2}, {3, 1}, {10, 4}}, {{3, 1}, {10, 4}, {20, 2}}},
        {"touching", {{10, 2}, {12, 3}}, {{10, 5}}},
        {"overlapping", {{10, 5}, {12, 1}, {14, 4}}, {{10, 8}}},
        {"one inside another", {{10, 10}, {12, 2}}, {{10, 10}}},
        {"repeated", {{7, 1}, {7, 1}, {7, 1}}, {{7, 1}}},
        {"a gap of one sector stays", {{10, 1}, {12, 1}}, {{10, 1}, {12, 1}}},
        {"at the top of the numbers", {{0xFFFFFFF0u, 0x0Fu}, {0xFFFFFFFEu, 1}}, {{0xFFFFFFF0u, 0x0Fu}}},
    };
    for (const MergeCase& c : cases) {
        EXPECT_EQ(drives::MergeSectorSpans(c.given), c.merged) << c.name;
        drives::SectorSpans added;
        for (const drives::SectorSpan& span : c.given) drives::AddSectorSpan(added, span);
        EXPECT_EQ(added, c.merged) << c.name << ", added one by one";
    }
}

TEST(SectorSpans, HoldCountShiftAndClip) {
    const drives::SectorSpans spans = {{10, 2}, {20, 5}};
    EXPECT_EQ(drives::SectorsIn(spans), 7u);
    for (uint32_t sector : {10u, 11u, 20u, 24u}) EXPECT_TRUE(drives::SpansHold(spans, sector)) << sector;
    // 12 and 25 are the sectors just past each span, so the end is not included.
    for (uint32_t sector : {0u, 9u, 12u, 19u, 25u}) EXPECT_FALSE(drives::SpansHold(spans, sector)) << sector;
    EXPECT_FALSE(drives::SpansHold({}, 0));

    EXPECT_EQ(drives::ShiftSectorSpans(spans, 100), (drives::SectorSpans{{110, 2}, {120, 5}}));
    // 10 moves to 0xFFFFFFFA, but 20 would pass 32 bits, so that span is dropped and not wrapped
    // to 4.
    EXPECT_EQ(drives::ShiftSectorSpans(spans, 0xFFFFFFF0u), (drives::SectorSpans{{0xFFFFFFFAu, 2}}))
        << "past the last number";

    // The window covers sectors 11 to 21 and cuts the first span at its front and the second at
    // its end.
    EXPECT_EQ(drives::ClipSectorSpans(spans, 11, 11), (drives::SectorSpans{{11, 1}, {20, 2}}));
    // Sectors 12 to 19 are exactly the gap, so neither neighbour may leave an empty span.
    EXPECT_EQ(drives::ClipSectorSpans(spans, 12, 8), drives::SectorSpans{});
    EXPECT_EQ(drives::ClipSectorSpans(spans, 0, 100), spans);
}

}  // namespace
}  // namespace velmorak
