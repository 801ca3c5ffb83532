// SPDX-License-Identifier: GPL-3.0-or-later
#include "clusterimage/operation_lines.h"

#include "console/console.h"
#include "console/number_format.h"
#include "ui/closing_lines.h"

namespace velmorak {

void ShowClusterSizeMismatch(int32_t bytesPerSector, int32_t imageSectorsPerCluster, int32_t targetSectorsPerCluster) {
    TextScreen& screen = platform::Screen();
    platform::Beep();
    screen.Print(" ");
    screen.Print(ListNumber(static_cast<int64_t>(bytesPerSector) * imageSectorsPerCluster));
    screen.PrintLine(" bytes per backup cluster");
    screen.Print(" ");
    screen.Print(ListNumber(static_cast<int64_t>(bytesPerSector) * targetSectorsPerCluster));
    screen.PrintLine(" bytes per target cluster");
    RefuseRestore();
}

void ShowIncompleteImage(int64_t slots, int32_t used) {
    platform::Beep();
    platform::Screen().PrintLine(" VELMORAK.DAT is incomplete:" + ListNumber(slots) + "of" + ListNumber(used) +
                                 "clusters backed up");
    RefuseRestore();
}

void ShowMissingSlots(int32_t slots) {
    platform::Screen().PrintLine(ListNumber(slots) + "backed up cluster images missing: VELMORAK.DAT is cut short.");
}

void ShowImageOnTarget(bool known) {
    platform::Beep();
    platform::Screen().PrintLine(known ? " VELMORAK.DAT is on the TARGET drive, in clusters the restore would overwrite"
                                       : " Where VELMORAK.DAT lies on the TARGET drive cannot be read");
    RefuseRestore();
}

void ShowLeftOverSlots(int32_t slots) {
    platform::Screen().PrintLine(ListNumber(slots) +
                                 "backed up cluster images left over: no cluster for them in the FAT bits.");
}

void ShowNoRoomForClusters() {
    platform::Screen().PrintLine(" Not enough memory for the cluster buffers ... type any key to exit");
    WaitOneKey();
}

}  // namespace velmorak
