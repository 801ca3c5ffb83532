// SPDX-License-Identifier: GPL-3.0-or-later
// The pairing of an image's areas with a target's, from the two parameter blocks alone.
#include "sysimage/area_pairing.h"

#include <gtest/gtest.h>

#include "sysimage/system_image.h"

namespace velmorak {
namespace {

// Checks the places and lengths PairAreas derives from an image's and a target's parameter blocks,
// with no disk or file involved. Layout builds the blocks, and the tests vary one side or both
// before comparing with numbers worked out by hand. Image positions are bytes counted from 1,
// while target places are sectors counted from 0, so the same first FAT is at 513 in one and at 1
// in the other. The last test turns to the image file names and to ImageLayout, whose byte offsets
// count from 0.
fat::BootParameters Layout(uint16_t reserved, uint16_t sectorsPerFat, uint16_t rootEntries) {
    fat::BootParameters parameters;
    parameters.BytesPerSector = 512;
    parameters.SectorsPerCluster = 4;
    parameters.ReservedSectors = reserved;
    parameters.NumberOfFATs = 2;
    parameters.RootDirEntries = rootEntries;
    parameters.SectorsPerFAT = sectorsPerFat;
    // A data area of 2000 clusters behind two FAT copies and the root.
    parameters.HugeSectorsPerVol = uint32_t{reserved} + 2u * sectorsPerFat + (uint32_t{rootEntries} * 32 + 511) / 512 +
                                   2000u * parameters.SectorsPerCluster;
    return parameters;
}

TEST(AreaPairing, FloppyImageOnFloppyTarget) {
    const fat::BootParameters floppy = Layout(1, 9, 224);
    const sysimage::AreaPairing pairing = sysimage::PairAreas(floppy, floppy, 512);
    // One reserved sector ends at byte 512, so the FAT starts at 513 counted from 1; the second
    // copy follows at 10 * 512 + 1 and the root at 19 * 512 + 1.
    EXPECT_EQ(pairing.ImageFat1Position, 513);
    EXPECT_EQ(pairing.ImageFat2Position, 5121);
    EXPECT_EQ(pairing.ImageRootPosition, 9729);
    EXPECT_EQ(pairing.TargetFat1Sector, 1u);
    EXPECT_EQ(pairing.TargetFat2Sector, 10u);
    EXPECT_EQ(pairing.TargetRootSector, 19u);
    EXPECT_EQ(pairing.FatLoadSectors, 9);
    EXPECT_EQ(pairing.TargetFatSectors, 9);
    // 224 entries of 32 bytes are 7168 bytes, exactly 14 sectors.
    EXPECT_EQ(pairing.RootLoadSectors, 14);
    EXPECT_EQ(pairing.TargetRootSectors, 14);
    EXPECT_EQ(pairing.ImageFatBytes, 4608u);
    EXPECT_EQ(pairing.ImageRootBytes, 7168u);
}

// Each load covers the longer version of its area; the target counts are the target's.
struct SizeCase {
    const char* name;
    fat::BootParameters image;
    fat::BootParameters target;
    // The longer of the two FATs, in sectors; the next field is the same for the root.
    int32_t fatLoad;
    int32_t rootLoad;
    int32_t targetFatSectors;
    int32_t targetRootSectors;
};

TEST(AreaPairing, LoadsHoldTheLongerVersionOfEachArea) {
    // In the first case both loads take the target's lengths, 200 and 32. In the second they take
    // the image's 150 and 32, while the target counts stay at its own 100 and 14.
    const SizeCase cases[] = {
        {"larger target", Layout(4, 150, 224), Layout(4, 200, 512), 200, 32, 200, 32},
        {"smaller target", Layout(4, 150, 512), Layout(4, 100, 224), 150, 32, 100, 14},
        // 230 entries are 7360 bytes, 14.375 sectors: the image's root needs 15.
        {"image root not whole sectors", Layout(1, 9, 230), Layout(1, 9, 224), 9, 15, 9, 14},
        // The target's partial last root sector belongs to its root.
        {"target root not whole sectors", Layout(1, 9, 224), Layout(1, 9, 230), 9, 15, 9, 15},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const sysimage::AreaPairing pairing = sysimage::PairAreas(c.image, c.target, 512);
        EXPECT_EQ(pairing.FatLoadSectors, c.fatLoad);
        EXPECT_EQ(pairing.RootLoadSectors, c.rootLoad);
        EXPECT_EQ(pairing.TargetFatSectors, c.targetFatSectors);
        EXPECT_EQ(pairing.TargetRootSectors, c.targetRootSectors);
        // A load shorter than the image's area would cut off its end. With 230 entries, 15 sectors
        // give 7680 bytes for the 7360 needed.
        EXPECT_GE(int64_t{pairing.RootLoadSectors} * 512, int64_t{pairing.ImageRootBytes});
        EXPECT_GE(int64_t{pairing.FatLoadSectors} * 512, int64_t{pairing.ImageFatBytes});
        // The target's areas end exactly where its data area begins.
        const uint32_t firstData = c.target.ReservedSectors + 2u * c.target.SectorsPerFAT +
                                   static_cast<uint32_t>(drives::RootDirSectors(c.target.RootDirEntries, 512));
        // For the larger target the root starts at 4 + 2 * 200 = 404, and its 32 sectors end at
        // 436, the first data sector.
        EXPECT_EQ(pairing.TargetRootSector + static_cast<uint32_t>(pairing.TargetRootSectors), firstData);
    }
}

TEST(AreaPairing, PositionsKeepTheirFullWidth) {
    // 65535 reserved sectors of 4096 bytes lie 268 MB into the image.
    fat::BootParameters image = Layout(65535, 65535, 65535);
    image.BytesPerSector = 4096;
    const sysimage::AreaPairing pairing = sysimage::PairAreas(image, image, 4096);
    // The reserved area and a FAT copy are equally long here, so the three areas start at one, two
    // and three times 268,431,360 bytes, plus 1.
    EXPECT_EQ(pairing.ImageFat1Position, int64_t{65535} * 4096 + 1);
    EXPECT_EQ(pairing.ImageFat2Position, int64_t{65535} * 4096 * 2 + 1);
    EXPECT_EQ(pairing.ImageRootPosition, int64_t{65535} * 4096 * 3 + 1);
    EXPECT_EQ(pairing.ImageFatBytes, 65535u * 4096u);
    // 131070 and 196605 do not fit the 16-bit fields they are summed from, so a sum kept in 16
    // bits would wrap.
    EXPECT_EQ(pairing.TargetFat2Sector, 65535u * 2);
    EXPECT_EQ(pairing.TargetRootSector, 65535u * 3);
}

TEST(AreaPairing, OneFatCopyOnEitherSide) {
    fat::BootParameters one = Layout(1, 9, 224);
    one.NumberOfFATs = 1;
    const fat::BootParameters two = Layout(1, 9, 224);

    // The image's only copy stands for both; its root follows that copy.
    const sysimage::AreaPairing fromOne = sysimage::PairAreas(one, two, 512);
    EXPECT_EQ(fromOne.ImageFat1Position, 513);
    EXPECT_EQ(fromOne.ImageFat2Position, 513);
    // Behind one copy the root starts at (1 + 9) * 512 + 1; behind two it would be 9729.
    EXPECT_EQ(fromOne.ImageRootPosition, 5121);
    // The copy count is the target's, so the single image FAT serves two target copies and the
    // target root stays at 1 + 2 * 9 = 19.
    EXPECT_EQ(fromOne.TargetFatCopies, 2);
    EXPECT_EQ(fromOne.TargetRootSector, 19u);

    // A target with one copy has its root right after it.
    const sysimage::AreaPairing ontoOne = sysimage::PairAreas(two, one, 512);
    // The image's own second copy still counts here, although the target has no place for it.
    EXPECT_EQ(ontoOne.ImageRootPosition, 9729);
    EXPECT_EQ(ontoOne.TargetFatCopies, 1);
    EXPECT_EQ(ontoOne.TargetRootSector, 10u);
}

TEST(AreaPairing, PairableLayoutsHaveEveryAreaAndOneOrTwoFats) {
    fat::BootParameters parameters = Layout(1, 9, 224);
    for (const uint8_t copies : {1, 2}) {
        parameters.NumberOfFATs = copies;
        // Widened to int, since a uint8_t would be streamed as a character.
        EXPECT_TRUE(sysimage::PairableLayout(parameters)) << int{copies};
    }
    for (const uint8_t copies : {0, 3}) {
        parameters.NumberOfFATs = copies;
        EXPECT_FALSE(sysimage::PairableLayout(parameters)) << int{copies};
    }
    // One area is left empty in each of these: the reserved sectors, the FAT, then the root.
    EXPECT_FALSE(sysimage::PairableLayout(Layout(0, 9, 224)));
    EXPECT_FALSE(sysimage::PairableLayout(Layout(1, 0, 224)));
    EXPECT_FALSE(sysimage::PairableLayout(Layout(1, 9, 0)));
}

TEST(SystemImage, NamesAndLayout) {
    EXPECT_EQ(drives::SystemImageName('D'), "D:\\VELMORAK.SYS");
    EXPECT_EQ(drives::ClusterImageName('D'), "D:\\VELMORAK.DAT");
    const sysimage::SystemImageLayout floppy = sysimage::ImageLayout(1, 2, 9, 224, 512);
    EXPECT_EQ(floppy.Fat1Offset, 512);
    EXPECT_EQ(floppy.Fat2Offset, 5120);
    EXPECT_EQ(floppy.RootOffset, 9728);
    // The end is that of the root: 33 sectors of 512 bytes.
    EXPECT_EQ(floppy.EndOffset, 16896);
    const sysimage::SystemImageLayout oneFat = sysimage::ImageLayout(1, 1, 9, 224, 512);
    // With a single copy both FAT offsets name it, the root moves up to 10 * 512 and the end to 24
    // * 512.
    EXPECT_EQ(oneFat.Fat2Offset, 512);
    EXPECT_EQ(oneFat.RootOffset, 5120);
    EXPECT_EQ(oneFat.EndOffset, 12288);
}

}  // namespace
}  // namespace velmorak
