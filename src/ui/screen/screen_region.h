// SPDX-License-Identifier: GPL-3.0-or-later
// Saving and restoring a rectangle of screen cells, characters and attributes.
#pragma once

#include <span>

#include "console/text_screen.h"

namespace velmorak::ui {

// The rectangle is inclusive, rows 1-25 and columns 1-80, copied row by row, left to
// right, into (or from) the buffer. A buffer shorter than the rectangle takes its first
// cells only; positions outside the screen are left out.
void SaveScreenRegion(std::span<console::Cell> buffer, int top, int left, int bottom, int right);
void RestoreScreenRegion(std::span<const console::Cell> buffer, int top, int left, int bottom, int right);

}  // namespace velmorak::ui
