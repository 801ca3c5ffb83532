// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/read_around.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace velmorak::drives {

namespace {

class AroundReader {
public:
    AroundReader(const SectorReadFunction& read, const SectorRun& run, std::span<uint8_t> into,
                 const RetryPolicy& policy, const ReadAroundProgress& progress)
        : read_(read), run_(run), into_(into), policy_(policy), progress_(progress) {}

    ReadAroundResult Run() {
        // Pieces of whole clusters as long as a request may be; a cluster longer than that
        // is read in parts that stay within it.
        const uint32_t limit = run_.MaxRequestSectors;
        const uint32_t spc = run_.SectorsPerCluster;
        const uint32_t piece = limit >= spc ? limit / spc * spc : limit;
        const uint32_t clusterPart = std::min(spc, limit);
        ForEachPart(0, run_.Count, piece, [&](uint32_t at, uint32_t count) {
            if (Attempt(at, count)) return Read(count);
            ForEachPart(at, count, clusterPart, [&](uint32_t clusterAt, uint32_t clusterCount) {
                if (Attempt(clusterAt, clusterCount)) return Read(clusterCount);
                for (uint32_t sector = clusterAt; sector < clusterAt + clusterCount; ++sector) ReadSector(sector);
            });
        });
        return ReadAroundResult{std::move(unreadable_), counts_};
    }

private:
    // Calls `each` for the parts of [at, at + count) (offsets in the run) of at most `size`
    // sectors; a part shorter than a cluster never reaches across a cluster's end.
    template <typename Each>
    void ForEachPart(uint32_t at, uint32_t count, uint32_t size, const Each& each) const {
        const uint32_t end = at + count;
        while (at < end) {
            uint32_t partEnd = at + std::min(size, end - at);
            if (size < run_.SectorsPerCluster) {
                const uint32_t clusterEnd = (at / run_.SectorsPerCluster + 1) * run_.SectorsPerCluster;
                partEnd = std::min(partEnd, clusterEnd);
            }
            each(at, partEnd - at);
            at = partEnd;
        }
    }

    uint8_t* Place(uint32_t at) const { return into_.data() + size_t{at} * run_.BytesPerSector; }

    bool Request(uint32_t at, uint32_t count) { return read_(run_.First + at, count, Place(at)) == 0; }

    // One request, unless it is the very request that has just failed: a smaller step that
    // comes to the same sectors goes on to the next step at once.
    bool Attempt(uint32_t at, uint32_t count) {
        if (failedAt_ == at && failedCount_ == count) return false;
        if (Request(at, count)) return true;
        failedAt_ = at;
        failedCount_ = count;
        return false;
    }

    void Read(uint32_t count) {
        counts_.SectorsRead += count;
        Report();
    }

    void ReadSector(uint32_t at) {
        bool read = Attempt(at, 1);
        for (int retry = 0; !read && retry < policy_.Retries; ++retry) {
            Pause();
            ++counts_.Retries;
            read = Request(at, 1);
        }
        if (read) return Read(1);
        std::memset(Place(at), 0, run_.BytesPerSector);
        AddSectorSpan(unreadable_, SectorSpan{run_.First + at, 1});
        ++counts_.SectorsUnreadable;
        Report();
    }

    void Pause() const {
        if (policy_.Pause.count() <= 0) return;
        if (policy_.Sleep) policy_.Sleep(policy_.Pause);
        else std::this_thread::sleep_for(policy_.Pause);
    }

    void Report() const {
        if (progress_) progress_(counts_);
    }

    const SectorReadFunction& read_;
    const SectorRun& run_;
    std::span<uint8_t> into_;
    const RetryPolicy& policy_;
    const ReadAroundProgress& progress_;
    ReadAroundCounts counts_;
    SectorSpans unreadable_;
    uint32_t failedAt_ = UINT32_MAX;
    uint32_t failedCount_ = 0;
};

}  // namespace

base::Result<ReadAroundResult, ReadAroundRefusal> ReadAroundDamage(const SectorReadFunction& read, const SectorRun& run,
                                                                   std::span<uint8_t> into, const RetryPolicy& policy,
                                                                   const ReadAroundProgress& progress) {
    if (run.BytesPerSector == 0 || run.SectorsPerCluster == 0 || run.MaxRequestSectors == 0)
        return base::Failure(ReadAroundRefusal::BadRun);
    if (uint64_t{run.Count} * run.BytesPerSector > into.size()) return base::Failure(ReadAroundRefusal::BufferTooSmall);
    // The run's sectors must have numbers.
    if (uint64_t{run.First} + run.Count > (uint64_t{1} << 32)) return base::Failure(ReadAroundRefusal::BadRun);
    return AroundReader(read, run, into, policy, progress).Run();
}

}  // namespace velmorak::drives
