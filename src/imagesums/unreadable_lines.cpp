// SPDX-License-Identifier: GPL-3.0-or-later
#include "imagesums/unreadable_lines.h"

#include "console/number_format.h"

namespace velmorak::imagesums {

std::string SectorSpanText(const drives::SectorSpan& span) {
    const std::string first = std::to_string(span.First);
    if (span.Count <= 1) return first;
    return first + "-" + std::to_string(uint64_t{span.First} + span.Count - 1);
}

std::string ImageByteSpanText(const ImageByteSpan& span) {
    if (span.Length <= 0) return "";
    return std::to_string(span.Offset) + "-" + std::to_string(span.Offset + span.Length - 1);
}

std::vector<std::string> SectorSpanLines(const drives::SectorSpans& spans, size_t width, std::string_view indent) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < spans.size(); ++i) {
        const std::string text = SectorSpanText(spans[i]) + (i + 1 < spans.size() ? "," : "");
        if (!line.empty() && line.size() + 1 + text.size() > width) {
            lines.push_back(std::move(line));
            line.clear();
        }
        line += line.empty() ? std::string(indent) : " ";
        line += text;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

std::string UnreadableHeldLine(std::string_view imageName, uint64_t sectors) {
    return " " + std::string(imageName) + " holds" + console::ListNumber(static_cast<int64_t>(sectors)) +
           "sectors that were unreadable at backup (stored as zeros)";
}

std::vector<std::string> UnreadableNotComparedLines(const drives::SectorSpans& spans, size_t width) {
    if (spans.empty()) return {};
    std::vector<std::string> lines = {console::ListNumber(static_cast<int64_t>(drives::SectorsIn(spans))) +
                                      "sectors were unreadable at backup (stored as zeros), not compared:"};
    for (std::string& line : SectorSpanLines(spans, width, "  ")) lines.push_back(std::move(line));
    return lines;
}

std::string BackedUpUnreadableLine(uint64_t sectors) {
    return " Backed up with" + console::ListNumber(static_cast<int64_t>(sectors)) +
           "unreadable sectors (stored as zeros).";
}

std::string WrittenAsZerosLine(uint64_t sectors) {
    return console::ListNumber(static_cast<int64_t>(sectors)) +
           "sectors were unreadable at backup and are written as zeros";
}

std::vector<std::string> BatchUnreadableLines(std::string_view operation, std::string_view path,
                                              std::string_view imageName, const std::vector<PlacedSpan>& spans) {
    const std::string head = "velmorak: " + std::string(operation) + ": " + std::string(path) + ": ";
    std::vector<std::string> lines;
    uint64_t sectors = 0;
    for (const PlacedSpan& span : spans) {
        sectors += span.Sectors.Count;
        std::string line = head + "sectors " + SectorSpanText(span.Sectors) + " unreadable, stored as zeros";
        if (span.Image && span.Image->Length > 0)
            line += " in " + std::string(imageName) + " bytes " + ImageByteSpanText(*span.Image);
        lines.push_back(std::move(line));
    }
    if (!lines.empty())
        lines.push_back(head + "backed up with " + std::to_string(sectors) + " unreadable sectors (stored as zeros)");
    return lines;
}

}  // namespace velmorak::imagesums
