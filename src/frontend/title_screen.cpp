// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/title_screen.h"

#include <optional>
#include <vector>

#include "ui/clock_event.h"
#include "frontend/date_clock_line.h"
#include "ui/interrupt_keys.h"
#include "frontend/main_menu.h"
#include "ui/screen/attribute.h"
#include "ui/screen/big_text.h"
#include "console/console.h"
#include "host/drive_map.h"

namespace velmorak::frontend {

namespace {

// Draws the title page and squeezes the drive map into its two contact lines. DriveMapLines goes
// from the fullest form to the tightest: whole paths, names inside a shared folder, last parts,
// and finally last parts cut short. Pack answers nullopt when a form does not fit, which sends it
// on to the next. After the key, TitleScreen sets up the clock event and the interrupt keys before
// MainMenu, which switches both on and off.
constexpr std::string_view kGap = "  ";
constexpr std::string_view kCut = "...";

// Packs the entries into two lines of `width`, in order; nothing when they do not fit.
[[nodiscard]] std::optional<std::array<std::string, 2>> Pack(const std::vector<std::string>& entries, size_t width) {
    std::array<std::string, 2> lines;
    size_t line = 0;
    for (const std::string& entry : entries) {
        if (!lines[line].empty() && lines[line].size() + kGap.size() + entry.size() > width) ++line;
        // The first test catches the step past the second line, the second an entry too wide for a
        // line of its own. No entries at all count as a fit and give two empty lines.
        if (line == lines.size() || entry.size() > width) return std::nullopt;
        if (!lines[line].empty()) lines[line] += kGap;
        lines[line] += entry;
    }
    return lines;
}

// The end of `text` in at most `width` characters, "..." in front when cut.
std::string TailOf(const std::string& text, size_t width) {
    if (text.size() <= width) return text;
    // Keeps the subtraction below from wrapping around. For a width of 10, "backups/disk.img"
    // becomes "...isk.img": three dots and the last seven characters.
    if (width <= kCut.size()) return std::string(kCut.substr(0, width));
    return std::string(kCut) + text.substr(text.size() - (width - kCut.size()));
}

// The path without the folders it lies in ("disk.img@1", "backups/").
std::string LastPart(const std::string& path) {
    // A closing "/" belongs to the name, so the search starts before it: "a/backups/" gives
    // "backups/". The root "/" comes back whole.
    const size_t end = path.size() > 1 && path.back() == '/' ? path.size() - 1 : path.size();
    const size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
    return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

// The folder all paths lie in, with its "/", or "" when they share none but the root.
std::string CommonFolder(const std::vector<std::string>& paths) {
    std::string common;
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        const std::string folder = path.substr(0, path.size() - LastPart(path).size());
        if (i == 0) {
            common = folder;
            continue;
        }
        size_t same = 0;
        while (same < common.size() && same < folder.size() && common[same] == folder[same]) ++same;
        // Cuts back to a whole folder name: "/data/disks/" and "/data/dumps/" agree on "/data/d",
        // which leaves "/data/". With nothing in common, same - 1 would wrap and search the entire
        // string.
        const size_t slash = same == 0 ? std::string::npos : common.rfind('/', same - 1);
        common.resize(slash == std::string::npos ? 0 : slash + 1);
    }
    return common.size() > 1 ? common : "";
}

}  // namespace

std::array<std::string, 2> DriveMapLines(size_t width) {
    std::vector<char> letters;
    std::vector<std::string> paths;
    for (int drive = 0; drive < host::kDriveCount; ++drive) {
        // As the screen shows it: one character a cell, '?' for what the display lacks.
        const std::string path = console::ShowableText(host::DriveMapPath(drive));
        if (path.empty()) continue;
        letters.push_back(static_cast<char>('A' + drive));
        paths.push_back(path);
    }
    const auto entries = [&](auto name) {
        std::vector<std::string> list;
        for (size_t i = 0; i < paths.size(); ++i) list.push_back(std::string(1, letters[i]) + ": " + name(paths[i]));
        return list;
    };
    if (auto lines = Pack(entries([](const std::string& path) { return path; }), width)) return *lines;
    const std::string folder = CommonFolder(paths);
    if (!folder.empty()) {
        const auto inside = entries([&](const std::string& path) { return path.substr(folder.size()); });
        // The names must fit on the first line alone, because the second is needed for the folder.
        if (auto lines = Pack(inside, width); lines && lines->at(1).empty()) {
            (*lines)[1] = TailOf("all in " + folder, width);
            return *lines;
        }
    }
    const auto last_parts = entries(LastPart);
    if (auto lines = Pack(last_parts, width)) return *lines;
    // Too many to show: as many entries as fit, each cut to leave room for "...", then "...".
    std::array<std::string, 2> lines;
    // Needs a width of at least 5, the subtraction being unsigned. A width of 72 leaves 67.
    const size_t room = width - kGap.size() - kCut.size();
    size_t line = 0, shown = 0;
    for (; shown < last_parts.size(); ++shown) {
        const std::string entry = TailOf(last_parts[shown], room);
        // The first line may fill the whole width; the second stops at `room`, so that the gap and
        // "..." still fit behind it.
        if (!lines[line].empty() && lines[line].size() + kGap.size() + entry.size() > (line == 0 ? width : room)) {
            if (line == 1) break;
            line = 1;
        }
        if (!lines[line].empty()) lines[line] += kGap;
        lines[line] += entry;
    }
    // Not reached when cutting the entries was enough to show them all.
    if (shown < last_parts.size()) lines[1] += std::string(kGap) + std::string(kCut);
    return lines;
}

void TitleScreen() {
    console::TextScreen& screen = console::Screen();
    screen.SetWindow(1, console::kScreenRows);
    screen.SetColour(0, 0);
    screen.ClearWindow();
    ui::DrawBigText("VELMORAK", " ", 5, 9, ui::MakeAttribute(7, 1));

    screen.SetColour(15, 0);
    screen.GotoRowColumn(13, 9);
    screen.PrintLine("     velmorak: a physical backup of FAT12 and FAT16 volumes");
    screen.SetColour(14, 0);
    screen.GotoRowColumn(14, 9);
    screen.PrintLine("                      Beta Version 1.10");
    screen.SetColour(7, 0);
    // The contact lines: which file, partition, device or folder each letter is.
    const auto map = DriveMapLines(console::kScreenColumns - 8);
    // Starting at column 9, a line of the full kScreenColumns - 8 characters ends on the last
    // column.
    for (int line = 0; line < 2; ++line) {
        screen.GotoRowColumn(15 + line, 9);
        screen.Print(map[line]);
    }

    screen.SetColour(15, 0);
    screen.GotoRowColumn(19, 16);
    screen.PrintLine(" The principal purpose of VELMORAK is to quickly");
    screen.GotoRowColumn(20, 16);
    screen.PrintLine("install or restore custom configurations of OS/2.");
    screen.GotoRowColumn(22, 27);
    screen.Print("Press any key to continue ...");
    console::WaitKey();

    // This names the handler; DrawMenu switches the event on once the date line is printed.
    ui::SetUpClockEvent(ClockTick);
    ui::SetUpInterruptKeys();
    MainMenu();
}

}  // namespace velmorak::frontend
