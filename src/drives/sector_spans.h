// SPDX-License-Identifier: GPL-3.0-or-later
// Spans of sectors: the sectors of a volume that could not be read, or that were taken
// from the other FAT copy, kept as sorted ranges that neither overlap nor touch.
#pragma once

#include <cstdint>
#include <vector>

namespace velmorak::drives {

// Sectors [First, First + Count).
struct SectorSpan {
    uint32_t First = 0;
    uint32_t Count = 0;
    bool operator==(const SectorSpan&) const = default;
};

using SectorSpans = std::vector<SectorSpan>;

// The same sectors as sorted spans, overlapping and touching spans joined and empty ones
// left out. A span reaching past sector 0xFFFFFFFF is cut at it.
[[nodiscard]] SectorSpans MergeSectorSpans(SectorSpans spans);

// Adds `span` to `spans` (already merged), keeping them merged.
void AddSectorSpan(SectorSpans& spans, SectorSpan span);

// The number of sectors the spans cover (each counted once when they are merged).
[[nodiscard]] uint64_t SectorsIn(const SectorSpans& spans);

// Whether sector `sector` lies in one of the merged `spans`.
[[nodiscard]] bool SpansHold(const SectorSpans& spans, uint32_t sector);

// The spans moved by `offset` sectors (from sectors of a FAT copy to sectors of the
// volume, say); a span that would pass sector 0xFFFFFFFF is cut at it, one wholly past it
// is left out.
[[nodiscard]] SectorSpans ShiftSectorSpans(const SectorSpans& spans, uint32_t offset);

// The parts of the merged `spans` inside [first, first + count), as they are, in sectors
// of the volume.
[[nodiscard]] SectorSpans ClipSectorSpans(const SectorSpans& spans, uint32_t first, uint32_t count);

}  // namespace velmorak::drives
