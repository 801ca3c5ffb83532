// SPDX-License-Identifier: GPL-3.0-or-later
// Transfer buffers sized from the free memory, and records fetched out of them.
#include "drives/transfer_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/host_state.h"

namespace velmorak {
namespace {

// Sets the memory budget for one test and puts the default back.
class TransferBufferTest : public ::testing::Test {
protected:
    void SetFree(uint32_t bytes) { host::SetMemoryBudget(bytes); }
    // Buffers local to a test body are gone before the fixture is destroyed, so the reset comes
    // after their release.
    ~TransferBufferTest() override { host::ResetHostState(); }
};

struct SizeCase {
    const char* name;
    uint32_t free;
    // Bytes of the free memory that must be left over and are not given to the buffer.
    uint32_t reserve;
    int32_t record_bytes;
    // Passed in as the count asked for; the call overwrites that variable with the count granted.
    int32_t wanted;
    int32_t count;
    uint32_t bytes;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class SizeTransferBufferTest : public TransferBufferTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeTransferBufferTest, GivesTheRecordsThatFit) {
    const SizeCase& c = GetParam();
    SetFree(c.free);
    drives::TransferBuffer buffer;
    int32_t count = c.wanted;
    // Starts at a value no case expects, so the cases that fit nothing prove that zero is written.
    uint32_t bytes = 1;
    drives::SizeTransferBuffer(c.reserve, buffer, c.record_bytes, count, bytes);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(buffer.records, c.count);
    EXPECT_EQ(buffer.storage.size(), c.bytes);
}

// Sizes round down to whole records: 16 MB less 2048 holds 255 clusters of 64 KB, with the 256th
// just short. The last case has room for far more, but the count stops at 32767.
INSTANTIATE_TEST_SUITE_P(Cases, SizeTransferBufferTest,
                         ::testing::Values(
                             // ((300000 - 2048) \ 2) \ 256 = 581 records of 512 bytes.
                             SizeCase{"WorkedExample", 300000, 2048, 512, 32767, 581, 297472},
                             SizeCase{"BelowTheFitStays", 300000, 2048, 512, 33, 33, 33 * 512},
                             // An odd record size is rounded up to whole 16-bit words.
                             SizeCase{"OddRecordBytes", 300000, 2048, 511, 32767, 581, 297472},
                             SizeCase{"Clusters64K", 16u << 20, 2048, 65536, 32767, 255, 255u * 65536},
                             SizeCase{"NotOneRecordFits", 2048 + 511, 2048, 512, 32767, 0, 0},
                             SizeCase{"LessFreeThanTheReserve", 1000, 2048, 512, 32767, 0, 0},
                             SizeCase{"AtMost32767Records", 16u << 20, 0, 2, 100000, 32767, 65534}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferBufferTest, ASecondBufferSeesTheMemoryTheFirstTook) {
    SetFree(300000);
    drives::TransferBuffer first;
    drives::TransferBuffer second;
    int32_t count = 32767;
    uint32_t bytes = 0;
    drives::SizeTransferBuffer(4096, first, 512, count, bytes);
    // 295904 bytes are left after the reserve, which is 577 records of 512 bytes, or 295424 bytes.
    EXPECT_EQ(count, 577);
    // The 577 granted before is now the count asked for. 4576 bytes are free, and the reserve
    // leaves 480 of them, short of one record.
    drives::SizeTransferBuffer(4096, second, 512, count, bytes);
    // 300000 - 295424 bytes are left, less than the reserve: nothing fits beside the first.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(second.records, 0);
}

TEST_F(TransferBufferTest, ResizingReleasesTheOldStorage) {
    SetFree(300000);
    drives::TransferBuffer buffer;
    int32_t count = 100;
    uint32_t bytes = 0;
    drives::SizeTransferBuffer(2048, buffer, 512, count, bytes);
    EXPECT_EQ(host::LargestFreeBlock(), 300000u - 51200u);
    count = 10;
    drives::SizeTransferBuffer(2048, buffer, 512, count, bytes);
    // Only the new 10 records count against the budget; with the old 100 still held, 56320 bytes
    // would be missing.
    EXPECT_EQ(host::LargestFreeBlock(), 300000u - 5120u);
    buffer.Release();
    EXPECT_EQ(host::LargestFreeBlock(), 300000u);
}

// Also storage taken again: a released block's storage is kept for the next of its size.
TEST_F(TransferBufferTest, NewStorageIsZeroFilled) {
    drives::TransferBuffer buffer;
    for (const char* round : {"first", "again"}) {
        SCOPED_TRACE(round);
        int32_t count = 8;
        uint32_t bytes = 0;
        drives::SizeTransferBuffer(2048, buffer, 4096, count, bytes);
        ASSERT_EQ(bytes, 8u * 4096);
        for (uint32_t i = 0; i < bytes; ++i) ASSERT_EQ(buffer.Start()[i], 0) << i;
        // Dirties the storage before its release, so the second round fails if reused storage is
        // handed out without being cleared.
        std::memset(buffer.Start(), 0xAB, bytes);
        buffer.Release();
        EXPECT_EQ(host::LargestFreeBlock(), host::kDefaultMemoryBudget) << "kept storage counted";
    }
}

TEST_F(TransferBufferTest, FetchBufferRecordReachesEveryRecord) {
    // 40 records of 2048 bytes: the last ones lie beyond 64 KB from the start.
    drives::TransferBuffer buffer;
    int32_t count = 40;
    uint32_t bytes = 0;
    drives::SizeTransferBuffer(2048, buffer, 2048, count, bytes);
    ASSERT_EQ(count, 40);
    // 2048 is no multiple of 251, so the byte sequence starts at a different point in each record
    // and a fetch from the wrong one is noticed.
    for (uint32_t i = 0; i < bytes; ++i) buffer.Start()[i] = static_cast<uint8_t>((i / 2048) * 7 + i % 251);

    // Records count from 1. Record 32 ends at byte 65536 and record 33 starts there, so the pair
    // checks both sides of the 64 KB line.
    for (int32_t index : {1, 2, 32, 33, 40}) {
        // The text's length sets how many bytes are fetched, so it must be sized beforehand; its
        // contents are overwritten.
        std::string text(2048, '?');
        drives::FetchBufferRecord(buffer.Start(), index, text);
        ASSERT_EQ(text.size(), 2048u);
        const uint32_t start = static_cast<uint32_t>(index - 1) * 2048;
        for (uint32_t i = 0; i < 2048; ++i) {
            ASSERT_EQ(static_cast<uint8_t>(text[i]), buffer.Start()[start + i]) << "record " << index << " byte " << i;
        }
    }
}

TEST_F(TransferBufferTest, FetchBufferRecordTakesTheLengthOfTheText) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::string text(3, '\0');
    // With a length of 3, record 3 starts at byte (3 - 1) * 3 = 6, which holds the value 7.
    drives::FetchBufferRecord(bytes, 3, text);
    EXPECT_EQ(text, std::string("\x07\x08\x09", 3));
}

}  // namespace
}  // namespace velmorak
