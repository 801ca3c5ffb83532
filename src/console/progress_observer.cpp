// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/progress_observer.h"

namespace velmorak::console {

namespace {
// Holds the one process-wide observer pointer without owning it; setting another replaces it, and
// nullptr removes it.
ProgressObserver* gObserver = nullptr;
}  // namespace

ProgressObserver* CurrentProgressObserver() { return gObserver; }
void SetProgressObserver(ProgressObserver* observer) { gObserver = observer; }

}  // namespace velmorak::console
