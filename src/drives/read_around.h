// SPDX-License-Identifier: GPL-3.0-or-later
// Reading around damage: a run of sectors read whole when it can be; when that fails,
// cluster by cluster; a cluster that fails, sector by sector, each sector that fails tried
// again a few times after a pause. What stays unreadable is zeros in the buffer and is
// named as spans of sectors, so that every readable sector of a damaged cluster is kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

#include "base/result.h"
#include "drives/sector_spans.h"

namespace velmorak::drives {

// Reads `count` sectors from `first` into `into`; 0 when they were read.
using SectorReadFunction = std::function<int(uint32_t first, uint32_t count, void* into)>;

// Waits between two tries of one sector.
using RetrySleep = std::function<void(std::chrono::milliseconds)>;

// Three tries again, a fifth of a second apart. A floppy drive's first read after a seek
// often fails while the head settles or the motor comes to speed, and a weak sector that
// fails once often reads on a later turn of the disk: the BIOS convention for diskettes is
// three tries. A 300 rpm diskette turns once in 200 ms, so each try meets the sector on a
// turn of its own. A sector that is really bad then costs about a second, which keeps a
// diskette with a damaged track (18 sectors) within half a minute.
inline constexpr int kDefaultReadRetries = 3;
inline constexpr std::chrono::milliseconds kDefaultRetryPause{200};

struct RetryPolicy {
    int Retries = kDefaultReadRetries;  // tries again of a failing sector; 0: none
    std::chrono::milliseconds Pause = kDefaultRetryPause;
    RetrySleep Sleep;  // empty: the thread sleeps
};

// The run to read: `Count` sectors from `First`, its clusters `SectorsPerCluster` sectors
// each from `First` on (the last one may be shorter), no request longer than
// `MaxRequestSectors`.
struct SectorRun {
    uint32_t First = 0;
    uint32_t Count = 0;
    uint32_t SectorsPerCluster = 1;
    uint32_t BytesPerSector = 512;
    uint32_t MaxRequestSectors = 128;
};

// How far a read has come, for a progress line.
struct ReadAroundCounts {
    uint64_t SectorsRead = 0;        // sectors of the run read, on the first try or a later one
    uint64_t SectorsUnreadable = 0;  // sectors given up as lost
    uint64_t Retries = 0;            // tries again of single sectors
    bool operator==(const ReadAroundCounts&) const = default;
};

// Called whenever the counts change, on the reading thread.
using ReadAroundProgress = std::function<void(const ReadAroundCounts&)>;

struct ReadAroundResult {
    SectorSpans Unreadable;  // in sectors of the volume, merged
    ReadAroundCounts Counts;
};

enum class ReadAroundRefusal {
    BadRun,          // no sector size, cluster size or request limit
    BufferTooSmall,  // `into` holds fewer than Count x BytesPerSector bytes
};

// Reads `run` into `into` through `read`, as above. Every sector of the run ends up either
// read or zeroed and named in Unreadable.
[[nodiscard]] base::Result<ReadAroundResult, ReadAroundRefusal> ReadAroundDamage(
    const SectorReadFunction& read, const SectorRun& run, std::span<uint8_t> into, const RetryPolicy& policy,
    const ReadAroundProgress& progress = {});

}  // namespace velmorak::drives
