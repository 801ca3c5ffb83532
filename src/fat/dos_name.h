// SPDX-License-Identifier: GPL-3.0-or-later
// File names of the file services: "X:\NAME.EXT", one 8.3 name of a drive's root.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace velmorak::fat {

// The 11 bytes of a directory entry's name: 8 of name and 3 of extension, blank-padded,
// upper case. In a pattern, '?' matches any byte.
using ShortName = std::array<char, 11>;

struct DriveFileName {
    int drive = 0;  // A = 0 ... Z = 25
    ShortName name{};
};

// Splits "X:\NAME.EXT" into its drive and short name. False for any other form: no drive,
// a further separator, "." or "..", a part too long, or a character no FAT name holds.
// Lower-case letters are folded to upper case. With `wildcards`, '*' (the rest of the
// part) and '?' are allowed and '*' is expanded into '?'.
[[nodiscard]] bool ParseDriveFileName(std::string_view text, bool wildcards, DriveFileName& out);

// True when the short name matches the pattern ('?' matches any byte).
bool ShortNameMatches(const ShortName& name, const ShortName& pattern);
bool HasWildcards(const ShortName& name);

// "NAME.EXT" ("NAME" when the extension is blank), as a host file name.
std::string ShortNameText(const ShortName& name);

// The short name of a host file name such as "velmorak.sys": true when it is a valid 8.3
// name (case folded).
[[nodiscard]] bool ShortNameOf(std::string_view host_name, ShortName& out);

}  // namespace velmorak::fat
