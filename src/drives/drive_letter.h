// SPDX-License-Identifier: GPL-3.0-or-later
// The letter that names a drive, for the headers that only pass one along.
#pragma once

namespace velmorak::drives {

using DriveLetter = char;  // "A" to "Z"

}  // namespace velmorak::drives
