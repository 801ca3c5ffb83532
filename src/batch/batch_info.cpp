// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/batch_info.h"

#include <string>
#include <vector>

#include "batch/backup_heads.h"
#include "clusterimage/backup_description.h"
#include "drives/drive_claims.h"
#include "imagesums/sums_store.h"

namespace velmorak::batch {

namespace {

// Describes a backup from the heads of its images and tells whether the images still match their
// checksums. DescribeBackupImages claims the drive for reading, reads the heads, builds the
// description, adds the verdict of CheckAgainstLines for each of the two images, and turns the
// result into an outcome and lines. A failed claim, read or description returns early with no
// lines.
clusterimage::ChecksumCheck CheckAgainstLines(drives::DriveLetter backup, imagesums::SummedImage image,
                                              clusterimage::ChecksumState state) {
    // Only an image whose checksums are present is checked. OtherLength therefore gives NotMade
    // here, which is why the damage test below looks at the state as well as at the check.
    if (state != clusterimage::ChecksumState::Present) return clusterimage::ChecksumCheck::NotMade;
    switch (imagesums::CheckImageFile(backup, image).Verdict) {
        case imagesums::SumsVerdict::Good: return clusterimage::ChecksumCheck::Hold;
        case imagesums::SumsVerdict::Damaged: return clusterimage::ChecksumCheck::DoNotHold;
        case imagesums::SumsVerdict::Unsummed: return clusterimage::ChecksumCheck::NotMade;
        // Unverified leaves the switch and becomes CouldNotCheck, which is not counted as damage.
        case imagesums::SumsVerdict::Unverified: break;
    }
    return clusterimage::ChecksumCheck::CouldNotCheck;
}

}  // namespace

BackupInfo DescribeBackupImages(drives::Dialogue& dialogue, drives::DriveLetter backup, bool json) {
    drives::DriveClaims claims;
    if (!claims.TryClaim(drives::DriveId{backup, drives::Role::Backup}, drives::DriveUse::Read))
        return {drives::StopWith(dialogue, base::Ending::Failed, drives::InUseLine(backup)), {}};
    // Failures after the claim are not said through the dialogue; the caller finds them in the
    // outcome's reason.
    auto failed = [&](const std::string& reason) {
        BackupInfo info{base::MakeOutcome(base::Ending::Failed, reason), {}};
        info.outcome.reason = reason;
        return info;
    };
    const auto heads = ReadBackupHeads(backup);
    if (!heads) return failed(heads.error());
    auto described = clusterimage::DescribeBackup(heads->Bytes());
    if (!described) return failed(described.error().reason);
    // A reference, so that the checks are set in the very description the lines are made from.
    clusterimage::BackupDescription& d = *described;
    clusterimage::SetChecksumChecks(d, CheckAgainstLines(backup, imagesums::SummedImage::System, d.system_checksums),
                                    CheckAgainstLines(backup, imagesums::SummedImage::Cluster, d.cluster_checksums));

    const bool damaged = d.system_checksums == clusterimage::ChecksumState::OtherLength ||
                         d.cluster_checksums == clusterimage::ChecksumState::OtherLength ||
                         d.system_check == clusterimage::ChecksumCheck::DoNotHold ||
                         d.cluster_check == clusterimage::ChecksumCheck::DoNotHold;
    // A damaged backup is still described in full; only the ending differs. The JSON text is
    // wrapped as a single line so that both forms fill the same vector.
    return {base::MakeOutcome(damaged ? base::Ending::ImageDamaged : base::Ending::Succeeded, ""),
            json ? std::vector<std::string>{clusterimage::DescriptionJson(d)} : clusterimage::DescriptionLines(d)};
}

}  // namespace velmorak::batch
