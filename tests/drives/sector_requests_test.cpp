// SPDX-License-Identifier: GPL-3.0-or-later
// Splitting one sector transfer into requests of at most 64 KB.
#include "drives/sector_requests.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace velmorak {
namespace {

// Checks how drives::SplitSectorRequests cuts a transfer into requests, by handing it a callback
// that logs each request and can fail chosen ones. One parameterized suite compares the log with
// the expected requests, another makes requests fail and expects the rest to be issued all the
// same, and a last test covers a chunk size of zero. Equality and printing are defined here so
// that whole logs can be compared and shown on a mismatch.
struct Request {
    uint32_t sector;
    uint32_t count;
    uint32_t offset;
    bool operator==(const Request&) const = default;
};

// Lets a failed comparison print the fields instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Request& r) {
    return out << "{sector " << r.sector << ", count " << r.count << ", offset " << r.offset << "}";
}

// Records every request and fails those whose index (0-based) is in `failing`.
struct RecordingDrive {
    std::set<size_t> failing;
    std::vector<Request> requests;

    drives::SectorRequest Issuer() {
        return [this](uint32_t sector, uint32_t count, uint32_t offset) {
            // The index is the log's size before this request is added, so the first request is
            // number 0.
            const bool fail = failing.count(requests.size()) != 0;
            requests.push_back({sector, count, offset});
            return fail ? 1 : 0;
        };
    }
};

struct SplitCase {
    const char* name;
    int32_t chunk;
    uint32_t first;
    // Signed, so that a negative count can be passed; like zero it issues nothing and still
    // returns 0.
    int32_t count;
    std::vector<Request> expected;
};

// GoogleTest finds this by argument type and prints the case's name instead of its bytes.
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class SplitSectorRequestsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitSectorRequestsTest, IssuesTheExpectedRequests) {
    const SplitCase& c = GetParam();
    RecordingDrive drive;
    EXPECT_EQ(drives::SplitSectorRequests(c.chunk, c.first, c.count, drive.Issuer()), 0);
    EXPECT_EQ(drive.requests, c.expected);
}

// The callback's offset is in bytes, and each full chunk moves it on by 65536 whether that is 128
// small sectors or 16 large ones. The case names become test names, so they must be unique and
// hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitSectorRequestsTest,
    ::testing::Values(
        // 300 sectors of 512 bytes: 128, 128 and 44, each request 64 KB further on.
        SplitCase{"ThreeHundredSectors", 128, 5000, 300, {{5000, 128, 0}, {5128, 128, 65536}, {5256, 44, 131072}}},
        SplitCase{"ExactlyOneChunk", 128, 0, 128, {{0, 128, 0}}},
        SplitCase{"OneSectorMoreThanAChunk", 128, 7, 129, {{7, 128, 0}, {135, 1, 65536}}},
        SplitCase{"OneSector", 128, 33, 1, {{33, 1, 0}}},
        // 4096-byte sectors: 16 sectors a request.
        SplitCase{"LargeSectors", 16, 100, 40, {{100, 16, 0}, {116, 16, 65536}, {132, 8, 131072}}},
        SplitCase{"ZeroCount", 128, 10, 0, {}}, SplitCase{"NegativeCount", 128, 10, -3, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    std::set<size_t> failing;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class SplitSectorFailuresTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SplitSectorFailuresTest, AFailedRequestGivesOneAndTheRestAreStillIssued) {
    RecordingDrive drive;
    drive.failing = GetParam().failing;
    // The result is a flag and not a tally: two failed requests also give 1.
    EXPECT_EQ(drives::SplitSectorRequests(128, 0, 300, drive.Issuer()), 1);
    const std::vector<Request> all{{0, 128, 0}, {128, 128, 65536}, {256, 44, 131072}};
    EXPECT_EQ(drive.requests, all);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitSectorFailuresTest,
                         ::testing::Values(FailureCase{"First", {0}}, FailureCase{"Middle", {1}},
                                           FailureCase{"Last", {2}}, FailureCase{"FirstAndLast", {0, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike a count of zero, which succeeds with nothing to do, a zero chunk with sectors to move is
// an error.
TEST(SplitSectorRequests, WithoutAChunkSizeNothingIsIssuedAndTheCallFails) {
    RecordingDrive drive;
    EXPECT_EQ(drives::SplitSectorRequests(0, 0, 10, drive.Issuer()), 1);
    EXPECT_TRUE(drive.requests.empty());
}

}  // namespace
}  // namespace velmorak
