// SPDX-License-Identifier: GPL-3.0-or-later
// The help narrative of menu key H: three pages about the two image files, the rules for
// making and restoring them, and restoring onto a drive of another size.
#pragma once

namespace velmorak::frontend {

void ShowHelp();

}  // namespace velmorak::frontend
