// SPDX-License-Identifier: GPL-3.0-or-later
#include "clusterimage/compare_clusters.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "clusterimage/cluster_bitmap.h"
#include "clusterimage/cluster_image.h"
#include "clusterimage/cluster_runs.h"
#include "clusterimage/image_reading.h"
#include "clusterimage/operation_lines.h"
#include "clusterimage/transfer_progress.h"
#include "drives/boot_parameters.h"
#include "drives/drive_selection.h"
#include "drives/image_file.h"
#include "drives/transfer_buffer.h"
#include "ui/closing_lines.h"
#include "ui/interrupt_keys.h"
#include "console/console.h"
#include "drives/image_names.h"
#include "imagesums/image_verifier.h"
#include "imagesums/sums_screen.h"
#include "imagesums/sums_store.h"
#include "console/number_format.h"
#include "ui/split_window.h"

namespace velmorak {

namespace {

constexpr uint32_t kCompareReserve = 4096;
constexpr int kClusterNumberWidth = 5;
// Both buffers together: the bytes read into them are compared while they still sit in
// the processor's second-level cache (measured fastest here; 2 MB was a tenth slower).
constexpr uint32_t kCompareBufferBytes = 512u * 1024;

std::string MismatchLine(int32_t imageSlot, int32_t cluster) {
    return " Backed up cluster image: " + FieldNumber(imageSlot, kClusterNumberWidth) + "  " +
           "does not match absolute cluster: " + FieldNumber(cluster, kClusterNumberWidth);
}

// The image's lines, with the header block fed to a verifier when there are any: the
// slots follow as the compare reads them. The image is left positioned at slot 1.
ImageSumsCheck StartVerifier(const ImageReading& reading, ImageFile& image, std::optional<ImageVerifier>& verifier) {
    ImageSums sums;
    ImageSumsCheck found = FindImageSums(reading.backup, SummedImage::Cluster, sums);
    if (found.Verdict != SumsVerdict::Good) return found;
    const int64_t headerBytes = reading.read;
    std::vector<uint8_t> header(static_cast<size_t>(headerBytes));
    FileSeek(image.Handle(), 1);
    uint32_t done = 0;
    FileError error = 0;
    FileReadHuge(image.Handle(), header.data(), static_cast<uint32_t>(headerBytes), done, error);
    FileSeek(image.Handle(), headerBytes + 1);
    if (error != 0) {
        return {SumsVerdict::Unverified,
                UnverifiedLine(SummedImage::Cluster, "its header block could not be read again")};
    }
    verifier.emplace(std::move(sums));
    verifier->Feed(header.data(), header.size());
    return found;
}

void RunCompare(DriveClaims& claims, TransferBuffer& imageBuffer, TransferBuffer& targetBuffer, ImageFile& image) {
    TextScreen& screen = platform::Screen();
    SplitWindow windows;
    OpenSplitWindow(windows);
    screen.PrintLine(" Compare VELMORAK.DAT on BACKUP drive with clusters on TARGET drive.");
    ServicePendingEvents();

    ImageReading reading;
    if (!OpenImageForTarget(reading, image, claims, DriveUse::Read)) return;
    std::optional<ImageVerifier> verifier;
    const ImageSumsCheck sums = StartVerifier(reading, image, verifier);
    bool damageSeen = false;
    ServicePendingEvents();
    const DriveLetter target = reading.target;
    const int32_t bytesPerCluster = reading.bytesPerCluster;
    const int32_t bytesPerSector = reading.bytesPerSector;

    // Half of what fits goes to each buffer; the probe's storage is given back first so
    // that both halves are measured against the same free memory.
    int32_t slots = kMostTransferRecords;
    uint32_t bufferBytes = 0;
    // Room for a slot in each, however large the clusters.
    const uint32_t mostBytes = std::max(kCompareBufferBytes, 2u * static_cast<uint32_t>(std::max(bytesPerCluster, 0)));
    SizeClusterBuffer(kCompareReserve, imageBuffer, bytesPerCluster, slots, bufferBytes, mostBytes);
    imageBuffer.Release();
    slots /= 2;
    if (slots >= 1) {
        SizeClusterBuffer(kCompareReserve, imageBuffer, bytesPerCluster, slots, bufferBytes);
        SizeClusterBuffer(kCompareReserve, targetBuffer, bytesPerCluster, slots, bufferBytes);
    }
    if (slots < 1) {
        ShowNoRoomForClusters();
        return;
    }
    std::vector<int32_t> slotClusters(static_cast<size_t>(slots));
    const uint32_t blockBytes = static_cast<uint32_t>(slots) * static_cast<uint32_t>(bytesPerCluster);
    ServicePendingEvents();

    TransferProgress progress(kCompareProgress);
    progress.Start(reading.total, bytesPerSector);
    int32_t base = 0;
    int32_t sectorsDone = 0;
    int32_t mismatches = 0;
    int32_t leftOver = 0;
    bool readToEnd = false;
    for (;;) {
        uint32_t got = 0;
        if (!ReadImageBlockForTarget(reading, image, imageBuffer.Start(), blockBytes, got)) break;
        if (verifier && !verifier->Feed(imageBuffer.Start(), got)) damageSeen = true;

        const int32_t clusters = static_cast<int32_t>(got / static_cast<uint32_t>(bytesPerCluster));
        bool loaded = true;
        bool ended = false;
        const int32_t filled = LoadClusterSlots(
            target, reading.walk, targetBuffer.Start(), clusters, slotClusters.data(),
            [&](int32_t) {
                screen.Print("Error reading target data area ");
                WaitOneKey();
                loaded = false;
                return false;
            },
            ended);
        // Slots past the end of the walk have no cluster in the bitmap.
        for (int32_t j = filled; j < clusters; ++j) slotClusters[j] = 0;
        if (!loaded) break;

        // The slots are compared where they lie in the two buffers.
        SwitchToLowerWindow(windows);
        for (int32_t j = 0; j < clusters; ++j) {
            if (slotClusters[j] == 0) {
                ++leftOver;  // the bitmap has no cluster for this slot
                continue;
            }
            const int64_t offset = static_cast<int64_t>(j) * bytesPerCluster;
            if (std::memcmp(imageBuffer.Start() + offset, targetBuffer.Start() + offset,
                            static_cast<size_t>(bytesPerCluster)) != 0) {
                ++mismatches;
                screen.PrintLine(MismatchLine(base + j + 1, slotClusters[j]));
            }
        }
        SwitchToUpperWindow(windows);

        base += clusters;
        sectorsDone += static_cast<int32_t>(got / static_cast<uint32_t>(bytesPerSector));
        progress.Update(sectorsDone);
        if (!AnotherBlockFollows(reading, got, blockBytes, readToEnd)) break;
    }

    progress.Finish(kCompareRateLabel);
    const int32_t missing = MissingSlots(reading);
    imageBuffer.Release();
    targetBuffer.Release();
    image.Close();
    // The image's checksums are known once it was read to its end, or once damage was found.
    std::string sumsLine = sums.Line;
    if (sums.Verdict == SumsVerdict::Unsummed) sumsLine = UnsummedLine(SummedImage::Cluster);
    if (verifier && (readToEnd || damageSeen)) sumsLine = DescribeImageCheck(SummedImage::Cluster, verifier->Finish());
    const bool damaged = !sumsLine.empty() && verifier;
    platform::Beep();
    screen.LineEnd();
    if (mismatches != 0) {
        screen.PrintLine(ListNumber(mismatches) + "mis-compares occured.");
    } else if (readToEnd && leftOver == 0 && missing == 0 && !damaged) {
        screen.PrintLine(" All backed up cluster images matched the TARGET drive.");
    }
    if (leftOver != 0) ShowLeftOverSlots(leftOver);
    if (missing != 0) ShowMissingSlots(missing);
    if (!sumsLine.empty()) PrintSumsLine(sumsLine);
    screen.LineEnd();
    ServicePendingEvents();
    TypeAnyKeyToExit();
}

}  // namespace

void CompareClusters() {
    DriveClaims claims;
    TransferBuffer imageBuffer;
    TransferBuffer targetBuffer;
    ImageFile image;
    SetResumePoint([&] { RunCompare(claims, imageBuffer, targetBuffer, image); });
}

}  // namespace velmorak
