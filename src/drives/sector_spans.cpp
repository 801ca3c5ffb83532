// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/sector_spans.h"

#include <algorithm>

namespace velmorak::drives {

namespace {

// Does set arithmetic on sector ranges: bounds are widened to 64 bits, where an end may equal
// 2^32, and FromBounds narrows them again. MergeSectorSpans establishes the sorted, disjoint form;
// AddSectorSpan keeps it, while the binary search in SpansHold and the early stop in
// ShiftSectorSpans depend on it.
constexpr uint64_t kSectorLimit = uint64_t{1} << 32;

// One past the last sector of `span`, in full width.
uint64_t End(const SectorSpan& span) { return uint64_t{span.First} + span.Count; }

// [first, end) as a span; `first` is below 2^32, and a count that a 32-bit field cannot
// hold is cut to the largest one.
SectorSpan FromBounds(uint64_t first, uint64_t end) {
    const uint64_t count = std::min<uint64_t>(std::min(end, kSectorLimit) - first, UINT32_MAX);
    return SectorSpan{static_cast<uint32_t>(first), static_cast<uint32_t>(count)};
}

}  // namespace

SectorSpans MergeSectorSpans(SectorSpans spans) {
    // An isolated empty span would otherwise come out as a range of no sectors.
    std::erase_if(spans, [](const SectorSpan& span) { return span.Count == 0; });
    std::sort(spans.begin(), spans.end(), [](const SectorSpan& a, const SectorSpan& b) { return a.First < b.First; });
    SectorSpans merged;
    if (spans.empty()) return merged;
    uint64_t first = spans.front().First;
    uint64_t end = End(spans.front());
    for (const SectorSpan& span : spans) {
        // Equality joins touching spans: {10, 5} ends at 15, so {15, 3} makes it {10, 8}. The
        // maximum keeps a contained span from shortening the range.
        if (span.First <= end) {
            end = std::max(end, End(span));
            continue;
        }
        merged.push_back(FromBounds(first, end));
        first = span.First;
        end = End(span);
    }
    // The loop closes a range only on meeting a gap, so the last one is still open here.
    merged.push_back(FromBounds(first, end));
    return merged;
}

void AddSectorSpan(SectorSpans& spans, SectorSpan span) {
    if (span.Count == 0) return;
    // The common case while a run is read: the span follows the last one.
    if (spans.empty() || span.First > End(spans.back())) {
        spans.push_back(span);
        return;
    }
    // A span that touches, overlaps or comes before the last one needs the full merge: {10, 1}
    // then {11, 1} becomes {10, 2}.
    spans.push_back(span);
    spans = MergeSectorSpans(std::move(spans));
}

uint64_t SectorsIn(const SectorSpans& spans) {
    uint64_t total = 0;
    for (const SectorSpan& span : spans) total += span.Count;
    return total;
}

bool SpansHold(const SectorSpans& spans, uint32_t sector) {
    // Only the span before the first one starting past `sector` can hold it. With {10, 5} and {20,
    // 5}, sector 17 is checked against the end 15 and is not held.
    const auto after = std::upper_bound(spans.begin(), spans.end(), sector,
                                        [](uint32_t s, const SectorSpan& span) { return s < span.First; });
    return after != spans.begin() && sector < End(*(after - 1));
}

SectorSpans ShiftSectorSpans(const SectorSpans& spans, uint32_t offset) {
    SectorSpans shifted;
    for (const SectorSpan& span : spans) {
        const uint64_t first = uint64_t{span.First} + offset;
        // The spans are sorted, so the later ones start past the limit too.
        if (first >= kSectorLimit) break;
        shifted.push_back(FromBounds(first, std::min(first + span.Count, kSectorLimit)));
    }
    return shifted;
}

SectorSpans ClipSectorSpans(const SectorSpans& spans, uint32_t first, uint32_t count) {
    const uint64_t end = uint64_t{first} + count;
    SectorSpans clipped;
    for (const SectorSpan& span : spans) {
        const uint64_t from = std::max<uint64_t>(span.First, first);
        const uint64_t to = std::min(End(span), end);
        // A span outside the window gives from >= to, and FromBounds needs its end above its
        // start.
        if (from < to) clipped.push_back(FromBounds(from, to));
    }
    return clipped;
}

}  // namespace velmorak::drives
