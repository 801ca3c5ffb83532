// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/fat_copies.h"

#include <algorithm>
#include <cstring>

namespace velmorak::drives {

namespace {

// The sectors [0, sectors) of a copy of `bytes` bytes that has any byte in them.
uint32_t SectorsOf(size_t bytes, uint32_t bytesPerSector) {
    // Rounds up so that a partial last sector counts: 1000 bytes in 512-byte sectors give 1511 /
    // 512 = 2. The sector size must not be 0 here.
    const uint64_t sectors = (uint64_t{bytes} + bytesPerSector - 1) / bytesPerSector;
    return static_cast<uint32_t>(std::min<uint64_t>(sectors, UINT32_MAX));
}

}  // namespace

std::vector<MendedFatCopy> MendFatCopies(std::span<const FatCopyRead> copies, uint32_t bytesPerSector) {
    std::vector<SectorSpans> lostOf;
    for (const FatCopyRead& copy : copies) lostOf.push_back(MergeSectorSpans(copy.Unreadable));
    // Whether copy `other` read sector `sector` and holds all `bytes` bytes of it from `at`.
    auto gives = [&](size_t other, uint32_t sector, size_t at, size_t bytes) {
        // The size test comes first because copies may differ in length; a shorter one must not be
        // read past its end.
        return at + bytes <= copies[other].Bytes.size() && !SpansHold(lostOf[other], sector);
    };
    std::vector<MendedFatCopy> mended;
    mended.reserve(copies.size());
    for (size_t index = 0; index < copies.size(); ++index) {
        const FatCopyRead& copy = copies[index];
        MendedFatCopy result;
        // Mending works on a duplicate, so a sector is given from what a copy really read, never
        // from a mended result.
        result.Bytes.assign(copy.Bytes.begin(), copy.Bytes.end());
        const SectorSpans& lost = lostOf[index];
        // SectorsOf would divide by zero, so the lost sectors are passed on as they are.
        if (bytesPerSector == 0) {
            result.Unreadable = lost;
            mended.push_back(std::move(result));
            continue;
        }
        // Clipping keeps `at` below the copy's size, so the subtraction below cannot wrap.
        const SectorSpans inCopy = ClipSectorSpans(lost, 0, SectorsOf(copy.Bytes.size(), bytesPerSector));
        for (const SectorSpan& span : inCopy) {
            // Counted in 64 bits, as First + Count may pass the 32-bit limit.
            for (uint64_t sector = span.First; sector < uint64_t{span.First} + span.Count; ++sector) {
                const auto s = static_cast<uint32_t>(sector);
                const size_t at = size_t{s} * bytesPerSector;
                // The last sector may be cut short: in a 1000-byte copy sector 1 starts at 512 and
                // has 488 bytes.
                const size_t bytes = std::min<size_t>(bytesPerSector, copy.Bytes.size() - at);
                const FatCopyRead* giver = nullptr;
                for (size_t other = 0; other < copies.size() && giver == nullptr; ++other) {
                    if (other != index && gives(other, s, at, bytes)) giver = &copies[other];
                }
                if (giver == nullptr) {
                    AddSectorSpan(result.Unreadable, SectorSpan{s, 1});
                    continue;
                }
                std::memcpy(result.Bytes.data() + at, giver->Bytes.data() + at, bytes);
                AddSectorSpan(result.TakenFromOther, SectorSpan{s, 1});
            }
        }
        mended.push_back(std::move(result));
    }
    return mended;
}

}  // namespace velmorak::drives
