// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/session_read_around.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace velmorak::drives {

// Connects damaged-area reading to a volume session and repairs FAT copies held in one buffer.
// Reading goes through ReadAroundDamage, with a callback that notes failing statuses. Mending
// turns volume sectors into sectors of each copy, lets MendFatCopies choose replacements, then
// writes changed copies back and turns their sectors into volume numbers again.
SessionReadAround ReadAroundOnDrive(const VolumeSession& volume, uint32_t first, uint32_t count,
                                    uint32_t sectorsPerCluster, std::span<uint8_t> into, const RetryPolicy& policy,
                                    const ReadAroundProgress& progress) {
    SessionReadAround result;
    const SectorReadFunction read = [&](uint32_t from, uint32_t sectors, void* bytes) {
        const int16_t status = ReadSectors(volume, bytes, from, static_cast<int32_t>(sectors));
        // A later success does not reset this, so it can be nonzero even when a retry read every
        // sector.
        if (status != 0) result.lastFailure = status;
        return static_cast<int>(status);
    };
    // Cluster and request sizes are raised to at least 1, but a sector size of zero or less
    // becomes 0, which ReadAroundDamage refuses.
    const SectorRun run{.First = first,
                        .Count = count,
                        .SectorsPerCluster = std::max<uint32_t>(sectorsPerCluster, 1),
                        .BytesPerSector = static_cast<uint32_t>(std::max(volume.layout.BytesPerSector, 0)),
                        .MaxRequestSectors = static_cast<uint32_t>(std::max(volume.layout.ChunkSectors, 1))};
    auto around = ReadAroundDamage(read, run, into, policy, progress);
    if (around) {
        result.read = std::move(*around);
    } else {
        // A refusal comes before any request, so the buffer is unchanged and the whole run is
        // reported lost. Merging drops an empty run.
        result.read.Unreadable = MergeSectorSpans({SectorSpan{first, count}});
        result.read.Counts.SectorsUnreadable = SectorsIn(result.read.Unreadable);
        result.lastFailure = 1;
    }
    return result;
}

namespace {

// The spans of [first, first + count) counted from `first`.
SectorSpans SpansWithin(const SectorSpans& spans, uint32_t first, uint32_t count) {
    SectorSpans within = ClipSectorSpans(spans, first, count);
    // Clipping leaves no span starting below `first`, so the subtraction cannot wrap.
    for (SectorSpan& span : within) span.First -= first;
    return within;
}

}  // namespace

MendedFat MendFatCopiesInPlace(std::span<uint8_t> bytes, const FatCopiesPlace& place, const SectorSpans& unreadable) {
    // Starting with everything unreadable makes each early return report that nothing was mended.
    MendedFat result{{}, unreadable};
    const uint64_t copyBytes = uint64_t{place.Length} * place.BytesPerSector;
    if (unreadable.empty() || place.Copies < 2 || copyBytes == 0 || copyBytes * place.Copies > bytes.size())
        return result;
    std::vector<FatCopyRead> copies;
    for (uint32_t k = 0; k < place.Copies; ++k) {
        const uint64_t first = uint64_t{place.FirstSector} + uint64_t{k} * place.Stride;
        // Checked for every copy before any bytes are written back; it also keeps the 32-bit start
        // computed again below from wrapping.
        if (first + place.Length > UINT32_MAX) return result;
        copies.push_back({bytes.subspan(static_cast<size_t>(k * copyBytes), static_cast<size_t>(copyBytes)),
                          SpansWithin(unreadable, static_cast<uint32_t>(first), place.Length)});
    }
    const std::vector<MendedFatCopy> mended = MendFatCopies(copies, place.BytesPerSector);
    for (uint32_t k = 0; k < place.Copies; ++k) {
        const uint32_t first = place.FirstSector + k * place.Stride;
        const MendedFatCopy& copy = mended[k];
        if (copy.TakenFromOther.empty()) continue;
        std::memcpy(bytes.data() + k * copyBytes, copy.Bytes.data(), static_cast<size_t>(copyBytes));
        // With FirstSector 1 and Stride 9, copy 1 begins at sector 10, so its sector 2 is volume
        // sector 12.
        for (const SectorSpan& span : ShiftSectorSpans(copy.TakenFromOther, first)) {
            AddSectorSpan(result.TakenFromOther, span);
        }
    }
    SectorSpans left;
    for (const SectorSpan& span : unreadable) {
        // Going sector by sector lets a span be mended in part: {10, 4} with 11 taken leaves {10,
        // 1} and {12, 2}. The 64-bit counter can reach an end of 2^32, where a 32-bit one would
        // wrap and never stop.
        for (uint64_t sector = span.First; sector < uint64_t{span.First} + span.Count; ++sector) {
            if (!SpansHold(result.TakenFromOther, static_cast<uint32_t>(sector)))
                AddSectorSpan(left, SectorSpan{static_cast<uint32_t>(sector), 1});
        }
    }
    result.Unreadable = std::move(left);
    return result;
}

}  // namespace velmorak::drives
