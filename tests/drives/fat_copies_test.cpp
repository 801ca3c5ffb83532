// SPDX-License-Identifier: GPL-3.0-or-later
// The FAT from its copies: which sectors each copy takes from another, and which stay lost.
#include "drives/fat_copies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/span_printing.h"

namespace velmorak {
namespace {

constexpr uint32_t kSectorBytes = 16;

// A copy of `sectors` sectors whose bytes tell copy and sector apart, its lost sectors
// zeros, as a read around damage leaves them.
std::vector<uint8_t> CopyBytes(uint8_t copy, uint32_t sectors, const drives::SectorSpans& lost, size_t cut = 0) {
    std::vector<uint8_t> bytes(sectors * kSectorBytes - cut);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto sector = static_cast<uint32_t>(i / kSectorBytes);
        bytes[i] = drives::SpansHold(lost, sector) ? 0 : static_cast<uint8_t>(copy * 0x40 + sector);
    }
    return bytes;
}

// The copy (1-based) whose bytes each sector of `bytes` holds; 0 for zeros.
std::string Origins(const std::vector<uint8_t>& bytes) {
    std::string origins;
    for (size_t at = 0; at < bytes.size(); at += kSectorBytes) origins += static_cast<char>('0' + bytes[at] / 0x40);
    return origins;
}

struct CopyCase {
    const char* name;
    std::vector<drives::SectorSpans> lost;  // of each copy
    std::vector<size_t> cut;                // bytes short of 6 whole sectors, of each copy
    std::vector<std::string> origins;
    std::vector<drives::SectorSpans> taken;
    std::vector<drives::SectorSpans> unreadable;
};

TEST(FatCopies, EachLostSectorComesFromACopyThatReadIt) {
    const CopyCase cases[] = {
        {"both whole", {{}, {}}, {0, 0}, {"111111", "222222"}, {{}, {}}, {{}, {}}},
        {"a bad sector in the first copy", {{{2, 1}}, {}}, {0, 0}, {"112111", "222222"}, {{{2, 1}}, {}}, {{}, {}}},
        {"a bad run in the second copy", {{}, {{0, 3}}}, {0, 0}, {"111111", "111222"}, {{}, {{0, 3}}}, {{}, {}}},
        {"each copy mends the other",
         {{{1, 1}, {4, 1}}, {{2, 2}}},
         {0, 0},
         {"121121", "221122"},
         {{{1, 1}, {4, 1}}, {{2, 2}}},
         {{}, {}}},
        {"lost in both",
         {{{2, 2}}, {{3, 2}}},
         {0, 0},
         {"112011", "222012"},
         {{{2, 1}}, {{4, 1}}},
         {{{3, 1}}, {{3, 1}}}},
        {"one copy only", {{{5, 1}}}, {0}, {"111110"}, {{}}, {{{5, 1}}}},
        {"a third copy gives what the second lacks",
         {{{1, 2}}, {{1, 1}}, {}},
         {0, 0, 0},
         {"132111", "232222", "333333"},
         {{{1, 2}}, {{1, 1}}, {}},
         {{}, {}, {}}},
        {"a shorter copy gives no sector it holds only in part",
         {{{5, 1}}, {}},
         {0, 4},
         {"111110", "222222"},
         {{}, {}},
         {{{5, 1}}, {}}},
        {"lost spans past the copy's end are dropped",
         {{{6, 10}}, {}},
         {0, 0},
         {"111111", "222222"},
         {{}, {}},
         {{}, {}}},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint8_t>> bytes;
        for (size_t i = 0; i < c.lost.size(); ++i)
            bytes.push_back(CopyBytes(static_cast<uint8_t>(i + 1), 6, c.lost[i], c.cut[i]));
        std::vector<drives::FatCopyRead> copies;
        for (size_t i = 0; i < c.lost.size(); ++i) copies.push_back({bytes[i], c.lost[i]});
        const std::vector<drives::MendedFatCopy> mended = drives::MendFatCopies(copies, kSectorBytes);
        ASSERT_EQ(mended.size(), copies.size());
        for (size_t i = 0; i < mended.size(); ++i) {
            SCOPED_TRACE("copy " + std::to_string(i + 1));
            EXPECT_EQ(mended[i].Bytes.size(), bytes[i].size());
            EXPECT_EQ(Origins(mended[i].Bytes), c.origins[i]);
            EXPECT_EQ(mended[i].TakenFromOther, c.taken[i]);
            EXPECT_EQ(mended[i].Unreadable, c.unreadable[i]);
        }
    }
}

TEST(FatCopies, TheLastPartialSectorIsTakenWholeFromALongerCopy) {
    // A copy that ends in part of a sector takes that part from a copy that holds it all.
    const std::vector<uint8_t> first = CopyBytes(1, 3, {{2, 1}}, 6);
    const std::vector<uint8_t> second = CopyBytes(2, 3, {});
    const drives::FatCopyRead copies[] = {{first, {{2, 1}}}, {second, {}}};
    const std::vector<drives::MendedFatCopy> mended = drives::MendFatCopies(copies, kSectorBytes);
    ASSERT_EQ(mended[0].Bytes.size(), first.size());
    EXPECT_EQ(Origins(mended[0].Bytes), "112");
    EXPECT_EQ(mended[0].TakenFromOther, (drives::SectorSpans{{2, 1}}));

    const std::vector<drives::MendedFatCopy> unsized = drives::MendFatCopies(copies, 0);
    EXPECT_EQ(unsized[0].Bytes, first) << "no sector size: nothing taken";
    EXPECT_EQ(unsized[0].Unreadable, (drives::SectorSpans{{2, 1}}));
}

}  // namespace
}  // namespace velmorak
