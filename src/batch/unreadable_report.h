// SPDX-License-Identifier: GPL-3.0-or-later
// The source sectors a batch backup could not read, on standard error: a line for each
// span with the bytes of the image that hold it as zeros, and a closing line with the
// count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/outcome.h"

namespace velmorak::batch {

// The lines for `outcome`'s unreadable sectors (none when it has none), each without its
// line end: "velmorak: OPERATION: SOURCE: sectors 40-47 unreadable, stored as zeros in
// VELMORAK.DAT bytes 270336-274431" ... "velmorak: OPERATION: SOURCE: backed up with N
// unreadable sectors (stored as zeros)".
[[nodiscard]] std::vector<std::string> UnreadableReportLines(std::string_view operation, std::string_view source,
                                                             const base::OperationOutcome& outcome);

// Every source sector of the outcome's unreadable runs, in order, for the report.
[[nodiscard]] std::vector<int64_t> UnreadableSectorsOf(const base::OperationOutcome& outcome);

// Writes those lines on standard error.
void ReportUnreadable(std::string_view operation, std::string_view source, const base::OperationOutcome& outcome);

}  // namespace velmorak::batch
