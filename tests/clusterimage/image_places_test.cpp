// SPDX-License-Identifier: GPL-3.0-or-later
// Where the source's sectors lie in VELMORAK.DAT, and a slot compared apart from its lost
// sectors.
#include "clusterimage/image_places.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/span_printing.h"

#include "clusterimage/cluster_image.h"

namespace velmorak {

namespace {

// Clusters 2, 3, 5, 6 and 9 in use (12 set beyond the last used cluster); data from
// sector 100, 4 sectors of 512 bytes a cluster, so slots start at byte 10240.
struct Volume {
    clusterimage::ClusterSlotOrder used;
    clusterimage::ClusterImageShape shape{100, 4, 512, clusterimage::ImageHeaderBytes(4)};

    Volume() {
        clusterimage::ClusterBitmap bitmap;
        for (int32_t c : {2, 3, 5, 6, 9, 12}) bitmap.Set(c);
        used = clusterimage::ListClusterSlotOrder(bitmap, 9);
    }
};

TEST(ImagePlaces, SectorsOfUsedClustersSitInTheirSlots) {
    const Volume volume;
    EXPECT_EQ(volume.used.InOrder, (std::vector<int32_t>{2, 3, 5, 6, 9}));
    const struct {
        uint32_t sector;
        std::optional<int64_t> offset;
    } cases[] = {
        {100, 10240},                   // the first sector of the first slot
        {103, 10240 + 3 * 512},         // the last sector of it
        {106, 10240 + 2048 + 1024},     // the second slot
        {113, 10240 + 2 * 2048 + 512},  // cluster 5 follows cluster 3 in the image
        {129, 10240 + 4 * 2048 + 512},
        {99, std::nullopt},  // the system area
        {0, std::nullopt},
        {108, std::nullopt},              // cluster 4 is free
        {144, std::nullopt},              // cluster 12 lies past the last used cluster
        {100 + 65534 * 4, std::nullopt},  // past the bitmap
    };
    for (const auto& c : cases)
        EXPECT_EQ(clusterimage::ImageOffsetOfSector(volume.used, volume.shape, c.sector), c.offset) << c.sector;
    EXPECT_EQ(clusterimage::ImageOffsetOfSector(volume.used, {100, 0, 512, 0}, 100), std::nullopt) << "no cluster size";
}

TEST(ImagePlaces, SpansAreCutWhereTheImageIsNotConsecutive) {
    const Volume volume;
    const std::vector<imagesums::PlacedSpan> placed = clusterimage::PlaceInClusterImage(volume.used, volume.shape,
                                                                                        {{98, 4}, {102, 12}, {119, 1}});
    const std::vector<imagesums::PlacedSpan> expected = {
        {{98, 2}, std::nullopt},
        {{100, 2}, imagesums::ImageByteSpan{10240, 1024}},
        // clusters 2 and 3 are neighbours in the image too
        {{102, 6}, imagesums::ImageByteSpan{11264, 3072}},
        {{108, 4}, std::nullopt},
        {{112, 2}, imagesums::ImageByteSpan{14336, 1024}},
        {{119, 1}, imagesums::ImageByteSpan{17920, 512}},
    };
    EXPECT_EQ(placed, expected);
}

TEST(ImagePlaces, ASlotComparesApartFromItsLostSectors) {
    const Volume volume;
    const std::vector<imagesums::ImageByteSpan> lost = clusterimage::LostBytesOfCluster(volume.shape, 3,
                                                                                        {{102, 3}, {107, 1}, {200, 5}});
    EXPECT_EQ(lost, (std::vector<imagesums::ImageByteSpan>{{0, 512}, {1536, 512}}));
    EXPECT_TRUE(clusterimage::LostBytesOfCluster(volume.shape, 5, {{102, 3}}).empty());

    const std::vector<uint8_t> image(2048, 0);
    const struct {
        const char* name;
        size_t differs;  // the byte of the drive's slot that differs
        bool matches;
    } cases[] = {
        {"inside the first lost sector", 0, true},
        {"at the end of the first lost sector", 511, true},
        {"right after it", 512, false},
        {"between the lost sectors", 1535, false},
        {"inside the last lost sector", 2047, true},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> drive = image;
        drive[c.differs] = 0x55;
        EXPECT_EQ(clusterimage::SlotsMatchApartFrom(image.data(), drive.data(), 2048, lost), c.matches) << c.name;
    }
    std::vector<uint8_t> drive = image;
    drive[1000] = 1;
    EXPECT_FALSE(clusterimage::SlotsMatchApartFrom(image.data(), drive.data(), 2048, {})) << "nothing lost";
}

}  // namespace
}  // namespace velmorak
