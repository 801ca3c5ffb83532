// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/dos_name.h"

#include <cstring>

#include "base/upper_case.h"

namespace velmorak::fat {

namespace {

// Characters a FAT short name can hold besides letters and digits; bytes from 128 up are
// allowed as code page characters.
bool IsNameCharacter(unsigned char c) {
    if (c >= 128) return true;
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// Fills `field` (width bytes) from `part`; false when the part does not fit or holds a
// character no name can hold.
bool FillField(std::string_view part, bool wildcards, char* field, size_t width) {
    std::memset(field, ' ', width);
    size_t used = 0;
    for (size_t i = 0; i < part.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(base::FoldToUpperCase(part[i]));
        if (wildcards && c == '*') {
            if (i + 1 != part.size()) return false;
            while (used < width) field[used++] = '?';
            return true;
        }
        if (used == width) return false;
        if (!(IsNameCharacter(c) || (wildcards && c == '?'))) return false;
        field[used++] = static_cast<char>(c);
    }
    return true;
}

bool ParseShortName(std::string_view text, bool wildcards, ShortName& out) {
    if (text.empty() || text == "." || text == "..") return false;
    const size_t dot = text.find('.');
    std::string_view base = text.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (base.empty()) return false;
    if (extension.find('.') != std::string_view::npos) return false;
    if (!FillField(base, wildcards, out.data(), 8)) return false;
    if (!FillField(extension, wildcards, out.data() + 8, 3)) return false;
    // A name starting with a blank is no name; 0xE5 in the first byte marks a free entry.
    if (out[0] == ' ' || static_cast<unsigned char>(out[0]) == 0xE5) return false;
    return true;
}

}  // namespace

bool ParseDriveFileName(std::string_view text, bool wildcards, DriveFileName& out) {
    if (text.size() < 4 || text[1] != ':' || text[2] != '\\') return false;
    const char letter = base::FoldToUpperCase(text[0]);
    if (letter < 'A' || letter > 'Z') return false;
    out.drive = letter - 'A';
    return ParseShortName(text.substr(3), wildcards, out.name);
}

bool ShortNameMatches(const ShortName& name, const ShortName& pattern) {
    for (size_t i = 0; i < name.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

bool HasWildcards(const ShortName& name) {
    for (char c : name)
        if (c == '?') return true;
    return false;
}

std::string ShortNameText(const ShortName& name) {
    std::string base(name.data(), 8);
    std::string extension(name.data() + 8, 3);
    base.erase(base.find_last_not_of(' ') + 1);
    extension.erase(extension.find_last_not_of(' ') + 1);
    return extension.empty() ? base : base + "." + extension;
}

bool ShortNameOf(std::string_view host_name, ShortName& out) {
    if (host_name.find('/') != std::string_view::npos || host_name.find('\\') != std::string_view::npos) return false;
    return ParseShortName(host_name, false, out);
}

}  // namespace velmorak::fat
