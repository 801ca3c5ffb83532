// SPDX-License-Identifier: GPL-3.0-or-later
// The one upper-case fold of the program: keys, drive letters and 8.3 names fold a to z
// to A to Z and leave every other byte as it is (no locale, no code page).
#pragma once

namespace velmorak::base {

constexpr char FoldToUpperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace velmorak::base
