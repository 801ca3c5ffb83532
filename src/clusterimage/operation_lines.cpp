// SPDX-License-Identifier: GPL-3.0-or-later
#include "clusterimage/operation_lines.h"

#include "console/number_format.h"

namespace velmorak::clusterimage {

namespace {

// The refusal's line and key after the lines that say why; the outcome names the reason.
base::OperationOutcome Refuse(drives::Dialogue& dialogue, const std::string& reason) {
    dialogue.Stop(ui::kRestoreRefusedLine);
    base::OperationOutcome outcome = base::MakeOutcome(base::Ending::Refused,
                                                       std::string(drives::OutcomeLine(ui::kRestoreRefusedLine)));
    outcome.notes.push_back(std::string(drives::OutcomeLine(reason)));
    return outcome;
}

}  // namespace

base::OperationOutcome RefuseClusterBytesMismatch(drives::Dialogue& dialogue, int64_t imageBytes, int64_t targetBytes) {
    dialogue.Beep();
    const std::string backup = " " + console::ListNumber(imageBytes) + " bytes per backup cluster";
    dialogue.Say(drives::Severity::Error, backup);
    dialogue.Say(drives::Severity::Error, " " + console::ListNumber(targetBytes) + " bytes per target cluster");
    return Refuse(dialogue, backup);
}

base::OperationOutcome RefuseClusterSizeMismatch(drives::Dialogue& dialogue, int32_t bytesPerSector,
                                                 int32_t imageSectorsPerCluster, int32_t targetSectorsPerCluster) {
    return RefuseClusterBytesMismatch(dialogue, static_cast<int64_t>(bytesPerSector) * imageSectorsPerCluster,
                                      static_cast<int64_t>(bytesPerSector) * targetSectorsPerCluster);
}

base::OperationOutcome RefuseIncompleteImage(drives::Dialogue& dialogue, int64_t slots, int32_t used) {
    dialogue.Beep();
    const std::string line = " VELMORAK.DAT is incomplete:" + console::ListNumber(slots) + "of" +
                             console::ListNumber(used) + "clusters backed up";
    dialogue.Say(drives::Severity::Error, line);
    return Refuse(dialogue, line);
}

std::string MissingSlotsLine(int32_t slots) {
    return console::ListNumber(slots) + "backed up cluster images missing: VELMORAK.DAT is cut short.";
}

base::OperationOutcome RefuseImageOnTarget(drives::Dialogue& dialogue, bool known) {
    dialogue.Beep();
    const std::string line = known ? " VELMORAK.DAT is on the TARGET drive, in clusters the restore would overwrite"
                                   : " Where VELMORAK.DAT lies on the TARGET drive cannot be read";
    dialogue.Say(drives::Severity::Error, line);
    return Refuse(dialogue, line);
}

std::string LeftOverSlotsLine(int32_t slots) {
    return console::ListNumber(slots) + "backed up cluster images left over: no cluster for them in the FAT bits.";
}

}  // namespace velmorak::clusterimage
