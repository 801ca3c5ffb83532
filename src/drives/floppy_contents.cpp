// SPDX-License-Identifier: GPL-3.0-or-later
#include <array>
#include <string>

#include "drives/drive_selection.h"

namespace velmorak::drives {

namespace {
// Keeps one program-wide role word for each floppy drive; start and reset share this constant so
// they agree.
constexpr const char* kEmptySlot = "Empty";
}  // namespace

std::array<std::string, 2> gFloppyContents{kEmptySlot, kEmptySlot};

void ResetFloppyContents() { gFloppyContents = {kEmptySlot, kEmptySlot}; }

}  // namespace velmorak::drives
