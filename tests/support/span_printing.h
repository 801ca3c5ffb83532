// SPDX-License-Identifier: GPL-3.0-or-later
// How a test's failure message shows spans of sectors and their places in an image.
#pragma once

#include <ostream>

#include "drives/sector_spans.h"
#include "imagesums/unreadable_lines.h"

namespace velmorak {

inline std::ostream& operator<<(std::ostream& out, const drives::SectorSpan& span) {
    return out << "{" << span.First << "+" << span.Count << "}";
}

inline std::ostream& operator<<(std::ostream& out, const imagesums::PlacedSpan& span) {
    out << span.Sectors;
    if (span.Image) out << " @" << span.Image->Offset << "+" << span.Image->Length;
    return out;
}

}  // namespace velmorak
