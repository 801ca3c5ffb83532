// SPDX-License-Identifier: GPL-3.0-or-later
// Standard input, output and error kept from being a volume: a program started with one
// of them closed would otherwise hand that number to the first file it opens, and every
// line meant for the terminal would land in that file (a volume's boot sector).
#pragma once

namespace velmorak::host {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (input read-only, the
// outputs write-only), before anything else is opened. False when /dev/null could not be
// opened for one of them; the program then stops before it opens a drive.
[[nodiscard]] bool OpenClosedStandardDescriptors();

}  // namespace velmorak::host
