// SPDX-License-Identifier: GPL-3.0-or-later
#include "clusterimage/compare_clusters.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clusterimage/cluster_bitmap.h"
#include "clusterimage/cluster_image.h"
#include "clusterimage/cluster_runs.h"
#include "clusterimage/image_places.h"
#include "clusterimage/image_reading.h"
#include "clusterimage/operation_lines.h"
#include "clusterimage/transfer_progress.h"
#include "console/number_format.h"
#include "drives/image_file.h"
#include "drives/step_runner.h"
#include "drives/transfer_buffer.h"
#include "imagesums/image_verifier.h"
#include "imagesums/sums_screen.h"
#include "imagesums/sums_store.h"
#include "imagesums/unreadable_lines.h"
#include "imagesums/unreadable_origin.h"
#include "ui/screen_dialogue.h"

namespace velmorak::clusterimage {

namespace {

constexpr std::string_view kHeading = " Compare VELMORAK.DAT on BACKUP drive with clusters on TARGET drive.";
constexpr std::string_view kMatchLine = " All backed up cluster images matched the TARGET drive.";
constexpr std::string_view kTargetErrorLine = "Error reading target data area ";
constexpr uint32_t kCompareReserve = 4096;
constexpr int kClusterNumberWidth = 5;
// Both buffers together: the bytes read into them are compared while they still sit in
// the processor's second-level cache (measured fastest here; 2 MB was a tenth slower).
constexpr uint32_t kCompareBufferBytes = 512u * 1024;
// The width of the lines that list the sectors unreadable at backup.
constexpr size_t kListWidth = 78;

// The line in `line`, whose storage serves every mismatch of the run: a compare against a
// stranger's image says this for every cluster.
std::string_view MismatchLine(std::string& line, int32_t imageSlot, int32_t cluster) {
    constexpr std::string_view kSlotText = " Backed up cluster image: ";
    constexpr std::string_view kClusterText = "  does not match absolute cluster: ";
    line.assign(kSlotText)
        .append(console::FieldNumber(imageSlot, kClusterNumberWidth))
        .append(kClusterText)
        .append(console::FieldNumber(cluster, kClusterNumberWidth));
    return line;
}

// One run of the compare: the image being read, its checksums, and what the blocks found.
struct CompareRun {
    drives::Dialogue& dialogue;
    drives::ImageFile& image;
    drives::TransferBuffer& imageBuffer;
    drives::TransferBuffer& targetBuffer;
    ImageReading reading{};
    imagesums::ImageSumsCheck sums{};
    std::optional<imagesums::ImageVerifier> verifier{};
    int32_t slots = 0;
    bool damageSeen = false;
    bool readToEnd = false;
    bool counterLineOpen = true;
    int32_t mismatches = 0;
    int32_t leftOver = 0;
    drives::SectorSpans unreadable{};  // source sectors the backup stored as zeros, in the data area
    ClusterImageShape shape{};
    std::string mismatchLine{};  // storage of the mismatch lines
};

// The sectors of the data area the image holds as zeros because the backup could not read
// them: they are not compared.
void FindUnreadable(CompareRun& run) {
    imagesums::SumsFile file;
    std::string error;
    if (imagesums::LoadSums(run.reading.Backup().letter, file, error) != imagesums::SumsLoad::Loaded) return;
    const ClusterPlacement& placement = run.reading.walk.placement;
    const auto firstData = static_cast<uint32_t>(std::max(placement.firstDataSector, 0));
    run.unreadable = drives::ClipSectorSpans(imagesums::UnreadableOf(file, imagesums::SummedImage::Cluster), firstData,
                                             UINT32_MAX - firstData);
    run.shape = {firstData, placement.sectorsPerCluster, placement.bytesPerSector, 0};
}

// The image's lines, with the header block fed to a verifier when there are any: the
// slots follow as the compare reads them. The image is left positioned at slot 1.
drives::StepEnd StartVerifier(CompareRun& run) {
    imagesums::TellImagesOfTwoBackups(run.dialogue, run.reading.Backup().letter);
    FindUnreadable(run);
    imagesums::ImageSums sums;
    run.sums = imagesums::FindImageSums(run.reading.Backup().letter, imagesums::SummedImage::Cluster, sums);
    if (run.sums.Verdict != imagesums::SumsVerdict::Good) return drives::kGoOn;
    const int64_t headerBytes = run.reading.read;
    std::vector<uint8_t> header(static_cast<size_t>(headerBytes));
    drives::FileSeek(run.image.Handle(), 1);
    const drives::BlockTransfer transfer = drives::ReadFileBlock(run.image.Handle(), header.data(),
                                                                 static_cast<uint32_t>(headerBytes));
    drives::FileSeek(run.image.Handle(), headerBytes + 1);
    if (transfer.error != 0 || transfer.done != headerBytes) {
        run.sums = {imagesums::SumsVerdict::Unverified,
                    imagesums::UnverifiedLine(imagesums::SummedImage::Cluster,
                                              "its header block could not be read again")};
        return drives::kGoOn;
    }
    run.verifier.emplace(std::move(sums));
    run.verifier->Feed(header.data(), header.size());
    return drives::kGoOn;
}

// Half of what fits goes to each buffer; the probe's storage is given back first so that
// both halves are measured against the same free memory.
drives::StepEnd SizeBuffers(CompareRun& run) {
    const int32_t bytesPerCluster = run.reading.bytesPerCluster;
    int32_t slots = drives::kMostTransferRecords;
    uint32_t bufferBytes = 0;
    // Room for a slot in each, however large the clusters.
    const uint32_t mostBytes = std::max(kCompareBufferBytes, 2u * static_cast<uint32_t>(std::max(bytesPerCluster, 0)));
    drives::SizeClusterBuffer(kCompareReserve, run.imageBuffer, bytesPerCluster, slots, bufferBytes, mostBytes);
    run.imageBuffer.Release();
    slots /= 2;
    if (slots >= 1) {
        drives::SizeClusterBuffer(kCompareReserve, run.imageBuffer, bytesPerCluster, slots, bufferBytes);
        drives::SizeClusterBuffer(kCompareReserve, run.targetBuffer, bytesPerCluster, slots, bufferBytes);
    }
    if (slots < 1) return drives::StopWith(run.dialogue, base::Ending::Failed, kNoRoomForClustersLine);
    run.slots = slots;
    return drives::kGoOn;
}

// The image block by block against the TARGET's clusters that the bitmap gives its slots.
drives::StepEnd CompareBlocks(CompareRun& run, TransferProgress& progress) {
    drives::Dialogue& dialogue = run.dialogue;
    ImageReading& reading = run.reading;
    const int32_t bytesPerCluster = reading.bytesPerCluster;
    std::vector<int32_t> slotClusters(static_cast<size_t>(run.slots));
    const uint32_t blockBytes = static_cast<uint32_t>(run.slots) * static_cast<uint32_t>(bytesPerCluster);
    progress.Start(reading.total, reading.bytesPerSector);
    int32_t base = 0;
    int32_t sectorsDone = 0;
    for (;;) {
        uint32_t got = 0;
        if (!ReadImageBlockForTarget(dialogue, reading, run.image, run.imageBuffer.Start(), blockBytes, got)) break;
        if (run.verifier && !run.verifier->Feed(run.imageBuffer.Start(), got)) run.damageSeen = true;

        const int32_t clusters = static_cast<int32_t>(got / static_cast<uint32_t>(bytesPerCluster));
        bool loaded = true;
        bool ended = false;
        const int32_t filled = LoadClusterSlots(
            reading.TargetVolume(), reading.walk, run.targetBuffer.Start(), clusters, slotClusters.data(),
            [&](int32_t, int16_t status) {
                dialogue.Stop(ClusterLoadErrorLine(status));
                dialogue.Stop(kTargetErrorLine);
                reading.failure = std::string(drives::OutcomeLine(kTargetErrorLine));
                run.counterLineOpen = false;
                loaded = false;
                return false;
            },
            ended);
        // Slots past the end of the walk have no cluster in the bitmap.
        for (int32_t j = filled; j < clusters; ++j) slotClusters[j] = 0;
        if (!loaded) break;

        // The slots are compared where they lie in the two buffers.
        for (int32_t j = 0; j < clusters; ++j) {
            if (slotClusters[j] == 0) {
                ++run.leftOver;  // the bitmap has no cluster for this slot
                continue;
            }
            const int64_t offset = static_cast<int64_t>(j) * bytesPerCluster;
            const bool same = run.unreadable.empty()
                                  ? std::memcmp(run.imageBuffer.Start() + offset, run.targetBuffer.Start() + offset,
                                                static_cast<size_t>(bytesPerCluster)) == 0
                                  : SlotsMatchApartFrom(run.imageBuffer.Start() + offset,
                                                        run.targetBuffer.Start() + offset, bytesPerCluster,
                                                        LostBytesOfCluster(run.shape, slotClusters[j], run.unreadable));
            if (!same) {
                ++run.mismatches;
                dialogue.Say(drives::Severity::Detail, MismatchLine(run.mismatchLine, base + j + 1, slotClusters[j]));
            }
        }

        base += clusters;
        sectorsDone += static_cast<int32_t>(got / static_cast<uint32_t>(reading.bytesPerSector));
        progress.Update(sectorsDone);
        if (!AnotherBlockFollows(reading, got, blockBytes, run.readToEnd)) break;
    }
    return drives::kGoOn;
}

// The closing lines and how the compare ended: an error first, then the checksums' word
// on the image, then what the clusters showed.
base::OperationOutcome Close(CompareRun& run, TransferProgress& progress) {
    drives::Dialogue& dialogue = run.dialogue;
    const ImageReading& reading = run.reading;
    progress.Finish(kCompareRateLabel, run.counterLineOpen);
    const int32_t missing = MissingSlots(reading);
    run.imageBuffer.Release();
    run.targetBuffer.Release();
    (void)run.image.Close();  // read only: nothing of the image depends on its close
    // The image's checksums are known once it was read to its end, or once damage was found.
    std::string sumsLine = run.sums.Line;
    const bool unverified = run.sums.Verdict == imagesums::SumsVerdict::Unverified;
    if (run.sums.Verdict == imagesums::SumsVerdict::Unsummed)
        sumsLine = imagesums::UnsummedLine(imagesums::SummedImage::Cluster);
    bool damaged = false;
    if (run.verifier && (run.readToEnd || run.damageSeen)) {
        const imagesums::ImageCheck check = run.verifier->Finish();
        sumsLine = imagesums::DescribeImageCheck(imagesums::SummedImage::Cluster, check);
        damaged = !sumsLine.empty();
    }
    const bool matched = run.readToEnd && run.leftOver == 0 && missing == 0 && !damaged;

    dialogue.Beep();
    dialogue.EndLine();
    base::OperationOutcome outcome = base::MakeOutcome(base::Ending::Succeeded, "");
    std::vector<std::string> lines;
    if (run.mismatches != 0) {
        lines.push_back(console::ListNumber(run.mismatches) + "mis-compares occured.");
        outcome.ending = base::Ending::DifferencesFound;
    } else if (matched) {
        lines.emplace_back(kMatchLine);
    }
    for (std::string& line : imagesums::UnreadableNotComparedLines(run.unreadable, kListWidth))
        lines.push_back(std::move(line));
    if (run.leftOver != 0) lines.push_back(LeftOverSlotsLine(run.leftOver));
    if (missing != 0) lines.push_back(MissingSlotsLine(missing));
    if (!sumsLine.empty()) lines.push_back(" " + sumsLine);
    for (const std::string& line : lines) dialogue.Say(drives::Severity::Result, line);
    dialogue.EndLine();
    dialogue.BetweenSteps();
    dialogue.AwaitClose();

    if (!lines.empty()) outcome.closing = std::string(drives::OutcomeLine(lines.front()));
    for (size_t i = 1; i < lines.size(); ++i) outcome.notes.push_back(std::string(drives::OutcomeLine(lines[i])));
    if (outcome.ending == base::Ending::Succeeded && !matched) outcome.ending = base::Ending::ImageDamaged;
    if (damaged || missing != 0) outcome.ending = base::Ending::ImageDamaged;
    // An image or a cluster that could not be read, or checksums that could not be
    // checked, is an error whatever was compared before.
    if (!reading.failure.empty() || unverified || !run.readToEnd) {
        outcome.ending = base::Ending::Failed;
        if (!reading.failure.empty()) outcome.closing = reading.failure;
    }
    outcome.figures.sectors = reading.total;
    outcome.figures.differing = run.mismatches;
    return outcome;
}

}  // namespace

base::OperationOutcome CompareClusters(drives::Dialogue& dialogue) {
    drives::DriveClaims claims;
    drives::TransferBuffer imageBuffer;
    drives::TransferBuffer targetBuffer;
    drives::ImageFile image;
    dialogue.Begin(kHeading, true);
    return drives::RunOperation(
        dialogue, claims, ImageReadingPlan(drives::DriveUse::Read), [&](drives::StartedOperation& started) {
            // The run holds the image's bitmap: 8 KB, not for the stack.
            const std::unique_ptr<CompareRun> run(new CompareRun{dialogue, image, imageBuffer, targetBuffer});
            run->reading.start = std::move(started);
            TransferProgress progress(dialogue, kCompareProgress);
            return drives::RunSteps(dialogue, {
                                                  [&] { return OpenImageForTarget(dialogue, run->reading, image); },
                                                  [&] { return StartVerifier(*run); },
                                                  [&] { return SizeBuffers(*run); },
                                                  [&] { return CompareBlocks(*run, progress); },
                                                  [&] { return drives::StepEnd(Close(*run, progress)); },
                                              });
        });
}

void CompareClusters() {
    ui::ScreenDialogue dialogue;
    (void)CompareClusters(dialogue);
}

}  // namespace velmorak::clusterimage
