// SPDX-License-Identifier: GPL-3.0-or-later
// Weak ranges of the fault layer: the ~TIMES form of VELMORAK_FAULTS, and each sector of
// the range failing its own number of requests before it reads.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/sector_faults.h"

namespace velmorak::testing {
namespace {

// Drives are counted from A as 0, so C is 2, and the E of the last test is 4.
constexpr int kC = 2;

class WeakFaults : public ::testing::Test {
protected:
    // The faults outlive a test, so each one clears them, also after a failed assertion.
    void TearDown() override { host::ClearSectorFaults(); }
};

TEST_F(WeakFaults, FormsThatParseAndFormsThatDoNot) {
    // The drive letter may be lower case. The failure count follows the range, then come the
    // requests to skip, then the errno.
    for (const char* good :
         {"C:r:40~3", "c:rw:40-47~1", "C:r:40~2+1", "C:r:*~1", "E:dr:19-20~2=ENOSPC", "C:r:1;C:r:40~3;D:w:0"}) {
        EXPECT_TRUE(host::SetSectorFaults(good)) << good;
    }
    // The count must be a whole number above 0 and needs a range before it, so a flush cannot have
    // one. The last value begins with a good fault, but the reversed range 5-4 spoils all of it.
    for (const char* bad : {"C:r:40~", "C:r:40~0", "C:r:40~x", "C:r:40~-1", "C:r~3", "C:flush~2", "C:r:~3",
                            "C:r:40~3~4", "C:r:40~3;C:r:5-4"}) {
        EXPECT_FALSE(host::SetSectorFaults(bad)) << bad;
        // The last good value is still set when this loop starts, so a malformed one must also
        // drop the faults set before it.
        EXPECT_FALSE(host::AnyFaultSet()) << bad << ": a malformed value sets no fault";
    }
}

// Covers the sectors from first to first + count - 1.
struct Request {
    uint32_t first;
    uint32_t count;
    bool fails;
};

struct WeakCase {
    const char* name;
    const char* faults;
    std::vector<Request> requests;  // in order, on drive C: for reads
};

TEST_F(WeakFaults, EachSectorFailsItsTimesThenReads) {
    // With 40-41~2, sector 40 fails twice and then reads, yet a request for both still fails
    // because 41 has two failures left. The request of 0xFFFFFFFF sectors stops one short of the
    // last sector, which keeps its own failure; for that one, first + count no longer fits in 32
    // bits.
    const WeakCase cases[] = {
        {"one sector, three times",
         "C:r:40~3",
         {{40, 1, true}, {39, 2, true}, {32, 16, true}, {40, 1, false}, {32, 16, false}}},
        {"requests that miss the range use nothing up",
         "C:r:40~1",
         {{30, 10, false}, {41, 5, false}, {40, 1, true}, {40, 1, false}}},
        {"each sector counts its own failures",
         "C:r:40-41~2",
         {{40, 1, true}, {40, 1, true}, {40, 1, false}, {40, 2, true}, {41, 1, true}, {40, 2, false}}},
        {"one request uses up a try of every sector it meets",
         "C:r:40-43~1",
         {{38, 8, true}, {40, 1, false}, {43, 1, false}}},
        {"skipped requests come first", "C:r:5~1+1", {{5, 1, false}, {5, 1, true}, {5, 1, false}}},
        // The faults meet a request in their order and the first that strikes fails it:
        // a weak range after it has not seen the request.
        {"a weak range after one that always fails",
         "C:r:10;C:r:11~1",
         {{10, 2, true}, {11, 1, true}, {11, 1, false}, {10, 2, true}}},
        {"a weak range before one that always fails",
         "C:r:11~1;C:r:10",
         {{10, 2, true}, {11, 1, false}, {10, 1, true}}},
        {"every sector weak, and a request of nearly all of them",
         "C:r:*~1",
         {{0, 0xFFFFFFFFu, true}, {0, 0xFFFFFFFFu, false}, {0xFFFFFFFFu, 1, true}, {7, 1, false}}},
        {"writes are no reads", "C:w:40~1", {{40, 1, false}}},
    };
    for (const WeakCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the faults replaces those of the case before and starts their counts afresh.
        ASSERT_TRUE(host::SetSectorFaults(c.faults));
        // The order matters, as each request that is failed uses up tries the later ones depend
        // on.
        for (size_t i = 0; i < c.requests.size(); ++i) {
            const Request& r = c.requests[i];
            EXPECT_EQ(host::SectorFaultHit(kC, r.first, r.count, host::kFaultOnRead), r.fails)
                << "request " << i << ": " << r.count << " from " << r.first;
        }
    }
}

TEST_F(WeakFaults, WeakMediumFaultsReportTheirErrorWhileTheyStrike) {
    ASSERT_TRUE(host::SetSectorFaults("E:dw:19~2=ENOSPC"));
    // Sectors 18 and 19 are asked for, and meeting 19 uses the first of its two failures. The next
    // write uses the second, and the third gets 0, which means no fault.
    EXPECT_EQ(host::MediumFault(4, host::MediumStep::Write, 18, 2), ENOSPC);
    EXPECT_EQ(host::MediumFault(4, host::MediumStep::Write, 19, 1), ENOSPC);
    EXPECT_EQ(host::MediumFault(4, host::MediumStep::Write, 19, 1), 0);
    EXPECT_EQ(host::MediumFault(4, host::MediumStep::Read, 19, 1), 0);
}

}  // namespace
}  // namespace velmorak::testing
