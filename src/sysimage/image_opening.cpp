// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysimage/image_opening.h"

#include "console/console.h"
#include "drives/image_names.h"
#include "ui/closing_lines.h"
#include "ui/interrupt_keys.h"

namespace velmorak {

bool OpenPairedSystemImage(DriveLetter backup, ImageFile& image, AreaPairing& pairing) {
    TextScreen& screen = platform::Screen();
    FileHandle handle = 0;
    FileError error = 0;
    FileOpen(SystemImageName(backup), 0, 0, handle, error);
    if (error != 0) {
        screen.PrintLine(" Could not open backup file");
        WaitOneKey();
        return false;
    }
    image.Adopt(handle);
    ServicePendingEvents();

    const int16_t status = PairSystemImage(image.Handle(), pairing);
    if (status == kClusterSizesDiffer || status == kTargetNotPairable) return false;
    if (status != 0) {
        screen.PrintLine(" Could not read backup file");
        WaitOneKey();
        return false;
    }
    ServicePendingEvents();
    return true;
}

}  // namespace velmorak
