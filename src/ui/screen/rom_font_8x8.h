// SPDX-License-Identifier: GPL-3.0-or-later
// The 8 x 8 character patterns of the PC for characters 0 to 127: eight bytes a glyph,
// top row first, the most significant bit the leftmost pixel.
#pragma once

#include <array>
#include <cstdint>

namespace velmorak::ui {

extern const std::array<std::array<uint8_t, 8>, 128> RomFont8x8;

}  // namespace velmorak::ui
