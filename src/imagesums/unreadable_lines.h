// SPDX-License-Identifier: GPL-3.0-or-later
// The lines that tell of the source sectors a backup could not read (stored as zeros in
// its images): what verify, compare and restore show, and what a batch backup writes on
// standard error. Pure: each gives the text, the caller prints it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drives/sector_spans.h"

namespace velmorak::imagesums {

// Bytes [Offset, Offset + Length) of an image.
struct ImageByteSpan {
    int64_t Offset = 0;
    int64_t Length = 0;
    bool operator==(const ImageByteSpan&) const = default;
};

// "40" for one sector, "40-47" for more: first and last sector in decimal.
[[nodiscard]] std::string SectorSpanText(const drives::SectorSpan& span);
// "270336-274431": first and last byte in decimal; "" for no bytes.
[[nodiscard]] std::string ImageByteSpanText(const ImageByteSpan& span);

// The spans as text, ", " between them, cut into lines of at most `width` characters
// (each line but the last ending in ","); a span longer than a line has a line of its
// own. No lines for no spans.
[[nodiscard]] std::vector<std::string> SectorSpanLines(const drives::SectorSpans& spans, size_t width,
                                                       std::string_view indent);

// verify: " VELMORAK.DAT holds N sectors that were unreadable at backup (stored as zeros)",
// with the image's name.
[[nodiscard]] std::string UnreadableHeldLine(std::string_view imageName, uint64_t sectors);

// compare: one line " N sectors were unreadable at backup (stored as zeros), not compared:"
// and the spans after it, indented by two blanks, within `width` characters. No lines when
// there are no spans.
[[nodiscard]] std::vector<std::string> UnreadableNotComparedLines(const drives::SectorSpans& spans, size_t width);

// A backup's closing line in the menu: " Backed up with N unreadable sectors (stored as zeros)."
[[nodiscard]] std::string BackedUpUnreadableLine(uint64_t sectors);

// restore: " N sectors were unreadable at backup and are written as zeros".
[[nodiscard]] std::string WrittenAsZerosLine(uint64_t sectors);

// A batch backup, on standard error, one line for each span:
//   "velmorak: OPERATION: PATH: sectors 40-47 unreadable, stored as zeros in VELMORAK.DAT bytes 270336-274431"
// (the bytes left out when the span has no place in the image) and one closing line
//   "velmorak: OPERATION: PATH: backed up with N unreadable sectors (stored as zeros)".
struct PlacedSpan {
    drives::SectorSpan Sectors;          // of the source volume
    std::optional<ImageByteSpan> Image;  // where the image holds them, if it does
    bool operator==(const PlacedSpan&) const = default;
};
[[nodiscard]] std::vector<std::string> BatchUnreadableLines(std::string_view operation, std::string_view path,
                                                            std::string_view imageName,
                                                            const std::vector<PlacedSpan>& spans);

}  // namespace velmorak::imagesums
