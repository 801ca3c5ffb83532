// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace velmorak {

// Menu entry: runs the whole operation and returns to the menu.
void RestoreSystemArea();

}  // namespace velmorak
