// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/unreadable_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "imagesums/unreadable_lines.h"

namespace velmorak::batch {

std::vector<std::string> UnreadableReportLines(std::string_view operation, std::string_view source,
                                               const base::OperationOutcome& outcome) {
    std::vector<imagesums::PlacedSpan> spans;
    for (const base::UnreadableRun& run : outcome.unreadable) {
        if (run.first < 0 || run.count <= 0 || run.first + run.count > (int64_t{1} << 32)) continue;
        imagesums::PlacedSpan span{{static_cast<uint32_t>(run.first), static_cast<uint32_t>(run.count)}, {}};
        if (run.image_bytes > 0) span.Image = imagesums::ImageByteSpan{run.image_offset, run.image_bytes};
        spans.push_back(span);
    }
    if (spans.empty()) return {};
    return imagesums::BatchUnreadableLines(operation, source, outcome.image, spans);
}

std::vector<int64_t> UnreadableSectorsOf(const base::OperationOutcome& outcome) {
    std::vector<int64_t> sectors;
    for (const base::UnreadableRun& run : outcome.unreadable) {
        // A run is at most the 2^32 sectors a volume can number.
        for (int64_t sector = run.first; sector < run.first + std::min<int64_t>(run.count, int64_t{1} << 32); ++sector)
            sectors.push_back(sector);
    }
    return sectors;
}

void ReportUnreadable(std::string_view operation, std::string_view source, const base::OperationOutcome& outcome) {
    for (const std::string& line : UnreadableReportLines(operation, source, outcome))
        std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace velmorak::batch
