// SPDX-License-Identifier: GPL-3.0-or-later
// Where the source's sectors lie in VELMORAK.SYS.
#include "sysimage/system_image_places.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/span_printing.h"

namespace velmorak {

namespace {

// Runs PlaceInSystemImage over a table of spans with sector 33 as the first data sector. Sectors
// below 33 must be placed at their number times the sector size, and those from 33 on must come
// back without a place.
TEST(SystemImagePlaces, SectorsOfTheSystemAreaSitAtTheirOwnOffset) {
    const struct {
        const char* name;
        drives::SectorSpans spans;
        // Zero leaves no offset to work out, so even a system sector gets no place.
        int32_t bytesPerSector;
        // A span that crosses the border is split: {31, 3} gives two placed sectors at byte 15872
        // and sector 33 alone.
        std::vector<imagesums::PlacedSpan> placed;
    } cases[] = {
        {"the boot sector", {{0, 1}}, 512, {{{0, 1}, imagesums::ImageByteSpan{0, 512}}}},
        {"FAT and root sectors",
         {{2, 1}, {20, 3}},
         1024,
         {{{2, 1}, imagesums::ImageByteSpan{2048, 1024}}, {{20, 3}, imagesums::ImageByteSpan{20480, 3072}}}},
        {"a span across the first data sector",
         {{31, 3}},
         512,
         {{{31, 2}, imagesums::ImageByteSpan{31 * 512, 1024}}, {{33, 1}, std::nullopt}}},
        {"data sectors only", {{33, 4}}, 512, {{{33, 4}, std::nullopt}}},
        {"no sector size", {{1, 1}}, 0, {{{1, 1}, std::nullopt}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sysimage::PlaceInSystemImage(c.spans, 33, c.bytesPerSector), c.placed) << c.name;
}

}  // namespace
}  // namespace velmorak
