// SPDX-License-Identifier: GPL-3.0-or-later
#include "clusterimage/operation_lines.h"

#include "console/number_format.h"

namespace velmorak {

namespace {

// The refusal's line and key after the lines that say why; the outcome names the reason.
OperationOutcome Refuse(Dialogue& dialogue, const std::string& reason) {
    dialogue.Stop(kRestoreRefusedLine);
    OperationOutcome outcome = MakeOutcome(Ending::Refused, std::string(OutcomeLine(kRestoreRefusedLine)));
    outcome.notes.push_back(std::string(OutcomeLine(reason)));
    return outcome;
}

}  // namespace

OperationOutcome RefuseClusterSizeMismatch(Dialogue& dialogue, int32_t bytesPerSector, int32_t imageSectorsPerCluster,
                                           int32_t targetSectorsPerCluster) {
    dialogue.Beep();
    const std::string backup = " " + ListNumber(static_cast<int64_t>(bytesPerSector) * imageSectorsPerCluster) +
                               " bytes per backup cluster";
    dialogue.Say(Severity::Error, backup);
    dialogue.Say(Severity::Error, " " + ListNumber(static_cast<int64_t>(bytesPerSector) * targetSectorsPerCluster) +
                                      " bytes per target cluster");
    return Refuse(dialogue, backup);
}

OperationOutcome RefuseIncompleteImage(Dialogue& dialogue, int64_t slots, int32_t used) {
    dialogue.Beep();
    const std::string line = " VELMORAK.DAT is incomplete:" + ListNumber(slots) + "of" + ListNumber(used) +
                             "clusters backed up";
    dialogue.Say(Severity::Error, line);
    return Refuse(dialogue, line);
}

std::string MissingSlotsLine(int32_t slots) {
    return ListNumber(slots) + "backed up cluster images missing: VELMORAK.DAT is cut short.";
}

OperationOutcome RefuseImageOnTarget(Dialogue& dialogue, bool known) {
    dialogue.Beep();
    const std::string line = known ? " VELMORAK.DAT is on the TARGET drive, in clusters the restore would overwrite"
                                   : " Where VELMORAK.DAT lies on the TARGET drive cannot be read";
    dialogue.Say(Severity::Error, line);
    return Refuse(dialogue, line);
}

std::string LeftOverSlotsLine(int32_t slots) {
    return ListNumber(slots) + "backed up cluster images left over: no cluster for them in the FAT bits.";
}

}  // namespace velmorak
