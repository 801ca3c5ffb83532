// SPDX-License-Identifier: GPL-3.0-or-later
// Reading around damage over a drive of bad and weak sectors: what is kept, what is lost,
// the requests it makes and the retries.
#include "drives/read_around.h"

#include <gtest/gtest.h>

#include "support/span_printing.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace velmorak {

namespace {

// Runs drives::ReadAroundDamage against an in-memory drive that logs its requests and fails on
// chosen sectors. Good sectors are filled by formula, so a test can work out what the buffer must
// hold and compare it byte by byte. A table of damage layouts checks contents, lost spans, counts
// and pauses; the later tests pin the order of requests, the progress reports and the runs refused
// before any read. A drive changes as it is read, because its log grows and its weak sectors use
// up failures, so each layout gets a fresh one.
constexpr uint32_t kSectorBytes = 32;

// Neighbouring sectors differ by 7 in every byte, so data put one sector off is noticed. The sum
// wraps at 256: sector 100, byte 0 gives 701, stored as 189.
uint8_t Pattern(uint32_t sector, uint32_t byte) { return static_cast<uint8_t>(sector * 7 + byte + 1); }

// A drive whose sectors hold Pattern: a request that touches a bad sector fails, and one
// that touches a weak sector fails while that sector has failures left (each request that
// meets it uses one up). A failed request leaves rubbish where it was to read.
struct FakeDrive {
    std::set<uint32_t> bad;
    std::map<uint32_t, int> weak;  // sector -> failures left
    struct Request {
        uint32_t first;
        uint32_t count;
    };
    std::vector<Request> requests;

    drives::SectorReadFunction Reader() {
        // The lambda holds a pointer to this drive, so the drive must stay in place and outlive
        // the reader.
        return [this](uint32_t first, uint32_t count, void* into) {
            requests.push_back({first, count});
            bool fails = false;
            // The loop goes on after a failure so that each weak sector in the request loses one
            // of its failures, not just the first one met.
            for (uint32_t s = first; s < first + count; ++s) {
                if (bad.count(s) != 0) fails = true;
                auto w = weak.find(s);
                if (w != weak.end() && w->second > 0) {
                    --w->second;
                    fails = true;
                }
            }
            auto* bytes = static_cast<uint8_t*>(into);
            // One bad sector spoils the whole request, its good neighbours included, so bytes from
            // a failed read can't be kept: each sector must be read again or zeroed.
            for (uint32_t s = 0; s < count; ++s)
                for (uint32_t b = 0; b < kSectorBytes; ++b)
                    bytes[s * kSectorBytes + b] = fails ? 0xEE : Pattern(first + s, b);
            return fails ? 1 : 0;
        };
    }
};

struct AroundCase {
    const char* name;
    uint32_t first;
    uint32_t count;
    uint32_t sectorsPerCluster;
    // Most sectors a single request may ask for; it may be smaller than a cluster or no multiple
    // of it.
    uint32_t limit;
    std::set<uint32_t> bad;
    std::map<uint32_t, int> weak;
    // Tries of a single sector after its first one, so 0 still leaves one try per sector.
    int retries;
    drives::SectorSpans lost;
};

TEST(ReadAround, KeepsEveryReadableSectorAndNamesTheRest) {
    // The weak cases count failures along the way down. With 106 weak, the request for the run
    // uses one, the re-read of cluster 104 to 107 a second, and the sector's first try a third.
    // Five failures with 3 retries therefore read on the third retry, while six lose the sector.
    const AroundCase cases[] = {
        {"a run that reads", 100, 32, 4, 128, {}, {}, 3, {}},
        {"a bad sector in the middle of a cluster", 100, 16, 4, 128, {106}, {}, 3, {{106, 1}}},
        {"bad sectors on both sides of a cluster's end", 100, 16, 4, 128, {107, 108}, {}, 3, {{107, 2}}},
        {"a whole bad cluster", 100, 16, 4, 128, {104, 105, 106, 107}, {}, 3, {{104, 4}}},
        {"the run's first and last sectors", 100, 16, 4, 128, {100, 115}, {}, 3, {{100, 1}, {115, 1}}},
        {"a shorter last cluster", 100, 10, 4, 128, {109}, {}, 3, {{109, 1}}},
        {"one-sector clusters", 100, 8, 1, 128, {103, 105}, {}, 3, {{103, 1}, {105, 1}}},
        {"a run longer than a request", 0, 64, 4, 16, {40, 41, 63}, {}, 3, {{40, 2}, {63, 1}}},
        {"a request limit that is no multiple of the cluster", 0, 40, 4, 10, {17}, {}, 3, {{17, 1}}},
        {"clusters longer than a request", 0, 64, 16, 6, {20, 47, 48}, {}, 3, {{20, 1}, {47, 2}}},
        {"a weak sector that reads on the sector's first try", 100, 16, 4, 128, {}, {{106, 2}}, 0, {}},
        {"a weak sector that reads on the last retry", 100, 16, 4, 128, {}, {{106, 5}}, 3, {}},
        {"a weak sector that outlasts the retries", 100, 16, 4, 128, {}, {{106, 6}}, 3, {{106, 1}}},
        {"a weak sector without retries", 100, 16, 4, 128, {}, {{106, 3}}, 0, {{106, 1}}},
        {"weak beside bad", 100, 16, 4, 128, {105}, {{106, 4}}, 2, {{105, 1}}},
    };
    for (const AroundCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The sets are copied from the case because reading uses up the weak sectors' failures.
        FakeDrive drive{c.bad, c.weak, {}};
        std::vector<std::chrono::milliseconds> pauses;
        // The pause is recorded instead of slept, which keeps the test fast and lets it count the
        // pauses.
        const drives::RetryPolicy policy{c.retries, std::chrono::milliseconds(40),
                                         [&](std::chrono::milliseconds pause) { pauses.push_back(pause); }};
        // Filled with a value that is neither zero nor a sector's pattern, so a sector the call
        // never wrote is noticed whether it counts as lost or read.
        std::vector<uint8_t> buffer(c.count * kSectorBytes, 0xAA);
        const drives::SectorRun run{c.first, c.count, c.sectorsPerCluster, kSectorBytes, c.limit};
        auto result = drives::ReadAroundDamage(drive.Reader(), run, buffer, policy);
        // Lost sectors are part of a successful result; an error is kept for runs that are
        // refused.
        ASSERT_TRUE(result.ok());
        // The spans must come out sorted and joined even across clusters: 107 and 108 lie in
        // different clusters but give the single span {107, 2}.
        EXPECT_EQ(result.value().Unreadable, c.lost);
        EXPECT_EQ(result.value().Counts.SectorsUnreadable, drives::SectorsIn(c.lost));
        EXPECT_EQ(result.value().Counts.SectorsRead, c.count - drives::SectorsIn(c.lost));
        for (uint32_t s = 0; s < c.count; ++s) {
            const bool lost = drives::SpansHold(c.lost, c.first + s);
            for (uint32_t b = 0; b < kSectorBytes; ++b) {
                // A lost sector must be zeroed, not left with the drive's 0xEE rubbish or the 0xAA
                // the buffer began with.
                ASSERT_EQ(buffer[s * kSectorBytes + b], lost ? 0 : Pattern(c.first + s, b))
                    << "sector " << c.first + s << " byte " << b;
            }
        }
        // Holds for re-reads and single-sector tries too: no request is empty, over the limit or
        // outside the run.
        for (const FakeDrive::Request& request : drive.requests) {
            EXPECT_GE(request.count, 1u);
            EXPECT_LE(request.count, c.limit);
            EXPECT_GE(request.first, c.first);
            EXPECT_LE(request.first + request.count, c.first + c.count);
        }
        // One pause goes with each counted retry, so a sector's first try is made without waiting.
        EXPECT_EQ(pauses.size(), result.value().Counts.Retries);
        for (auto pause : pauses) EXPECT_EQ(pause, std::chrono::milliseconds(40));
    }
}

// A run that reads takes one request per piece of whole clusters; a bad sector costs its
// cluster's re-read and one request per sector of that cluster, never the same failed
// request twice in a row, and each lost sector is tried 1 + retries times.
TEST(ReadAround, RequestsOfEachStep) {
    FakeDrive good;
    std::vector<uint8_t> buffer(64 * kSectorBytes);
    // A limit of 30 sectors is cut down to 7 whole clusters of 4, so 64 sectors go as 28, 28 and
    // 8.
    ASSERT_TRUE(drives::ReadAroundDamage(good.Reader(), {0, 64, 4, kSectorBytes, 30}, buffer, {0, {}, {}}).ok());
    ASSERT_EQ(good.requests.size(), 3u);
    EXPECT_EQ(good.requests[0].count, 28u) << "whole clusters as long as a request may be";
    EXPECT_EQ(good.requests[2].count, 8u);

    // Sector 5 is bad but lies past the run of sectors 0 to 3, so it must cost nothing.
    FakeDrive damaged{{5}, {}, {}};
    ASSERT_TRUE(drives::ReadAroundDamage(damaged.Reader(), {0, 4, 4, kSectorBytes, 128}, buffer,
                                         {2, std::chrono::milliseconds(0), {}})
                    .ok());
    std::vector<std::pair<uint32_t, uint32_t>> requests;
    for (const auto& r : damaged.requests) requests.emplace_back(r.first, r.count);
    EXPECT_EQ(requests, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 4}}))
        << "the one-cluster run is good and read once";

    FakeDrive bad{{2}, {}, {}};
    ASSERT_TRUE(
        drives::ReadAroundDamage(bad.Reader(), {0, 8, 4, kSectorBytes, 128}, buffer, {2, {}, [](auto) {}}).ok());
    requests.clear();
    for (const auto& r : bad.requests) requests.emplace_back(r.first, r.count);
    // The run fails, then its first cluster, then sectors 0 to 3 go singly, with sector 2 tried 1
    // + 2 times. The second cluster is good and is read whole.
    EXPECT_EQ(requests, (std::vector<std::pair<uint32_t, uint32_t>>{
                            {0, 8}, {0, 4}, {0, 1}, {1, 1}, {2, 1}, {2, 1}, {2, 1}, {3, 1}, {4, 4}}));
}

TEST(ReadAround, ProgressFollowsTheCounts) {
    FakeDrive drive{{3, 9}, {}, {}};
    std::vector<drives::ReadAroundCounts> seen;
    std::vector<uint8_t> buffer(16 * kSectorBytes);
    auto result = drives::ReadAroundDamage(drive.Reader(), {0, 16, 4, kSectorBytes, 128}, buffer, {1, {}, [](auto) {}},
                                           [&](const drives::ReadAroundCounts& counts) { seen.push_back(counts); });
    ASSERT_TRUE(result.ok());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), result.value().Counts);
    // Read and lost sectors together must grow by at least one between reports, so a retry that
    // settles no sector may not send one.
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].SectorsRead + seen[i].SectorsUnreadable,
                  seen[i - 1].SectorsRead + seen[i - 1].SectorsUnreadable + 1)
            << "each report follows progress";
    }
    // The first loss is told before the second cluster is read.
    const auto firstLoss = std::find_if(seen.begin(), seen.end(),
                                        [](const drives::ReadAroundCounts& c) { return c.SectorsUnreadable == 1; });
    ASSERT_NE(firstLoss, seen.end());
    // Only sectors 0 to 2 can have been read when sector 3 is lost; a report held back until after
    // the next cluster would show 7.
    EXPECT_LE(firstLoss->SectorsRead, 3u);
}

TEST(ReadAround, RefusesARunItCannotPlace) {
    FakeDrive drive;
    // Room for exactly 8 sectors, so the 9-sector run is one too long while the other cases fit
    // and are refused for their own reason.
    std::vector<uint8_t> buffer(8 * kSectorBytes);
    const drives::RetryPolicy policy{0, {}, {}};
    struct Refused {
        const char* name;
        drives::SectorRun run;
        drives::ReadAroundRefusal why;
    };
    // In the last case 0xFFFFFFFC + 8 passes 32 bits and would wrap to 4; only four sector numbers
    // are left from that start.
    const Refused cases[] = {
        {"a buffer too small", {0, 9, 1, kSectorBytes, 8}, drives::ReadAroundRefusal::BufferTooSmall},
        {"no sector size", {0, 8, 1, 0, 8}, drives::ReadAroundRefusal::BadRun},
        {"no cluster size", {0, 8, 0, kSectorBytes, 8}, drives::ReadAroundRefusal::BadRun},
        {"no request limit", {0, 8, 1, kSectorBytes, 0}, drives::ReadAroundRefusal::BadRun},
        {"sectors past the last number", {0xFFFFFFFCu, 8, 1, kSectorBytes, 8}, drives::ReadAroundRefusal::BadRun},
    };
    for (const Refused& c : cases) {
        auto result = drives::ReadAroundDamage(drive.Reader(), c.run, buffer, policy);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(), c.why) << c.name;
    }
    // The drive is shared by all the cases, so an empty log shows that each refusal came before
    // any read.
    EXPECT_TRUE(drive.requests.empty());
}

}  // namespace
}  // namespace velmorak
