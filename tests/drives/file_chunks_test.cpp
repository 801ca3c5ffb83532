// SPDX-License-Identifier: GPL-3.0-or-later
// File transfers split into platform calls of at most 32768 bytes.
#include "drives/file_chunks.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmorak {
namespace {

// Checks how TransferFileChunks splits a transfer, without touching a file. FakeFile stands in for
// the platform: its Mover is the callback that the transfer calls for each chunk, and it logs the
// offset and count asked for and replies from a script. The tests then compare the logged calls,
// the total moved and the final error. The last test covers the cut that PlatformFileName makes in
// long names.
struct Call {
    uint32_t offset;
    uint32_t count;
    bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Call& c) {
    return out << "{offset " << c.offset << ", count " << c.count << "}";
}

// A platform that records each call and moves what `answers` says, in call order: the
// bytes moved (-1 for all that was asked) and the error number.
struct FakeFile {
    struct Answer {
        int64_t moved;
        int error;
    };
    std::vector<Answer> answers;
    std::vector<Call> calls;

    // The callback holds a pointer to this object, so the FakeFile must outlive the transfer that
    // uses it.
    drives::FileChunkMove Mover() {
        return [this](uint32_t offset, uint32_t count, uint32_t& moved) {
            // Taken before the call is logged, so the first call gets answers[0]. Calls past the
            // end of the script move everything and succeed.
            const size_t i = calls.size();
            calls.push_back({offset, count});
            const Answer a = i < answers.size() ? answers[i] : Answer{-1, 0};
            moved = a.moved < 0 ? count : static_cast<uint32_t>(a.moved);
            return a.error;
        };
    }
};

struct ChunkCase {
    const char* name;
    uint32_t count;
    std::vector<Call> calls;
};

void PrintTo(const ChunkCase& c, std::ostream* out) { *out << c.name; }

class TransferFileChunksTest : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(TransferFileChunksTest, MovesWholeChunksAndTheRestLast) {
    const ChunkCase& c = GetParam();
    FakeFile file;
    // Both results start at 1, so the zero error and the count must come from the transfer itself.
    uint32_t done = 1;
    drives::FileError error = 1;
    drives::TransferFileChunks(c.count, file.Mover(), done, error);
    EXPECT_EQ(file.calls, c.calls);
    EXPECT_EQ(done, c.count);
    EXPECT_EQ(error, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TransferFileChunksTest,
                         ::testing::Values(ChunkCase{"OneByte", 1, {{0, 1}}},
                                           ChunkCase{"ExactlyOneChunk", 32768, {{0, 32768}}},
                                           ChunkCase{"OneByteMore", 32769, {{0, 32768}, {32768, 1}}},
                                           ChunkCase{"ThreeChunksAndTen",
                                                     3 * 32768 + 10,
                                                     {{0, 32768}, {32768, 32768}, {65536, 32768}, {98304, 10}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TransferFileChunks, AShortChunkIsFollowedByOneForTheRest) {
    FakeFile file;
    file.answers = {{1000, 0}};
    uint32_t done = 0;
    drives::FileError error = 0;
    drives::TransferFileChunks(40000, file.Mover(), done, error);
    // After 1000 bytes 39000 are left, so the second call again asks for a full 32768, at offset
    // 1000. That leaves 40000 - 33768 = 6232 for the third.
    const std::vector<Call> expected{{0, 32768}, {1000, 32768}, {33768, 6232}};
    EXPECT_EQ(file.calls, expected);
    EXPECT_EQ(done, 40000u);
    EXPECT_EQ(error, 0);
}

TEST(TransferFileChunks, TheEndOfTheFileStopsWithoutAnError) {
    // 32768 bytes, then 100 of the next chunk, then nothing more.
    FakeFile file;
    file.answers = {{-1, 0}, {100, 0}, {0, 0}};
    uint32_t done = 0;
    drives::FileError error = 1;
    drives::TransferFileChunks(3 * 32768, file.Mover(), done, error);
    // The short second chunk does not end the transfer; the third call, which moves nothing, does.
    EXPECT_EQ(file.calls.size(), 3u);
    EXPECT_EQ(done, 32768u + 100u);
    EXPECT_EQ(error, 0);
}

TEST(TransferFileChunks, AShortLastChunkEndsTheTransfer) {
    FakeFile file;
    file.answers = {{-1, 0}, {5, 0}};
    uint32_t done = 0;
    drives::FileError error = 1;
    drives::TransferFileChunks(32769 + 9, file.Mover(), done, error);
    // 32778 bytes make one full chunk and one of 10. Only 5 of those 10 arrive, and the missing 5
    // are not asked for again.
    EXPECT_EQ(file.calls.size(), 2u);
    EXPECT_EQ(done, 32768u + 5u);
    EXPECT_EQ(error, 0);
}

TEST(TransferFileChunks, AFailedCallStopsWithItsErrorNumber) {
    FakeFile file;
    file.answers = {{-1, 0}, {0, 23}};
    uint32_t done = 0;
    drives::FileError error = 0;
    drives::TransferFileChunks(3 * 32768, file.Mover(), done, error);
    // The third chunk is never asked for, and the count keeps the 32768 bytes moved before the
    // failure.
    EXPECT_EQ(file.calls.size(), 2u);
    EXPECT_EQ(done, 32768u);
    EXPECT_EQ(error, 23);
}

TEST(TransferFileChunks, AnAnswerThatIsNoErrorNumberIsAGeneralFailure) {
    // Both a negative answer and 40000 become 31, while the 23 of the test before passes through
    // unchanged.
    for (int answer : {-1, 40000}) {
        FakeFile file;
        file.answers = {{0, answer}};
        uint32_t done = 0;
        drives::FileError error = 0;
        drives::TransferFileChunks(10, file.Mover(), done, error);
        EXPECT_EQ(error, 31) << answer;
    }
}

TEST(PlatformFileName, IsCutToItsFirst79Characters) {
    // The escaped prefix is three characters, so 77 more make 80, one over the limit.
    const std::string eighty = "D:\\" + std::string(77, 'X');
    ASSERT_EQ(eighty.size(), 80u);
    EXPECT_EQ(drives::PlatformFileName(eighty), eighty.substr(0, 79));
    EXPECT_EQ(drives::PlatformFileName("D:\\VELMORAK.SYS"), "D:\\VELMORAK.SYS");
    EXPECT_EQ(drives::PlatformFileName(""), "");
}

}  // namespace
}  // namespace velmorak
