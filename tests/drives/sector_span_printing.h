// SPDX-License-Identifier: GPL-3.0-or-later
// How a test's failure message shows a span of sectors.
#pragma once

#include <ostream>

#include "drives/sector_spans.h"

namespace velmorak {

inline std::ostream& operator<<(std::ostream& out, const SectorSpan& span) {
    return out << "{" << span.First << "+" << span.Count << "}";
}

}  // namespace velmorak
