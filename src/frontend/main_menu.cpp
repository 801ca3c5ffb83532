// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/main_menu.h"

#include <cmath>
#include <string_view>

#include "base/upper_case.h"
#include "drives/drive_selection.h"
#include "ui/clock_event.h"
#include "frontend/date_clock_line.h"
#include "frontend/help_narrative.h"
#include "ui/interrupt_keys.h"
#include "ui/operation_log.h"
#include "ui/screen/transitions.h"
#include "ui/screen_dialogue.h"
#include "operations/operation_table.h"

namespace velmorak::frontend {

namespace {

// Dissolve on an odd second of the day, wipe on an even one.
void RunScreenTransition() {
    const auto second = static_cast<long>(std::nearbyint(console::TimeOfDaySeconds()));
    if (second % 2 != 0) {
        ui::DissolveScreen(0);
    } else {
        ui::WipeScreen(0);
    }
}

void PrintMenuLine(std::string_view label, std::string_view file_name = {}) {
    console::TextScreen& screen = console::Screen();
    screen.Print(label);
    screen.PrintLine(file_name);
}

void PrintOperationLines(int first, int count) {
    const auto operations = operations::Operations();
    for (int i = first; i < first + count; ++i) {
        PrintMenuLine(operations[static_cast<size_t>(i)].menuLabel, operations[static_cast<size_t>(i)].fileName);
    }
}

// Runs the operation of `key` on the screen and records it; false when the key names none.
[[nodiscard]] bool RunOperation(const std::string& key) {
    const operations::OperationEntry* operation = key.size() == 1 ? operations::FindOperation(key[0]) : nullptr;
    if (operation == nullptr) return false;
    ui::OperationRecord record(operations::OperationName(*operation));
    ui::ScreenDialogue dialogue;
    record.Finish(operation->run(dialogue));
    return true;
}

void DrawMenu() {
    console::TextScreen& screen = console::Screen();
    screen.SetWindow(1, console::kScreenRows);
    screen.SetColour(15, 0);
    screen.ClearWindow();
    ShowDateLine();
    screen.GotoRowColumn(6, 5);
    screen.SetColour(14, 0);
    screen.PrintLine("Press 'H' or a numeral to select from the menu below.");
    ui::SwitchClockEventOn();
    screen.SetColour(15, 0);
    screen.LineEnd();
    screen.SetColour(14, 0);
    screen.Print("    ");
    screen.SetColour(15, 0);
    screen.PrintLine("H) Display help narrative");
    screen.LineEnd();
    PrintOperationLines(0, 3);
    screen.LineEnd();
    PrintOperationLines(3, 3);
    screen.LineEnd();
    PrintMenuLine("    9) Exit");
}

// "CLS": a cleared screen, and the terminal handed back.
void ExitProgram() {
    console::TextScreen& screen = console::Screen();
    screen.SetWindow(1, console::kScreenRows);
    screen.SetColour(7, 0);
    screen.ClearWindow();
    console::Console().Close();
}

}  // namespace

std::string MenuKey(const console::KeyPress& key) {
    if (key.character == 0) return std::string{'\0', static_cast<char>(key.scan)};
    return std::string(1, base::FoldToUpperCase(static_cast<char>(key.character)));
}

void MainMenu() {
    // The clock runs only while the menu waits, also when the wait ends with the input.
    struct ClockStopsOnTheWayOut {
        ~ClockStopsOnTheWayOut() { ui::SwitchClockEventOff(); }
    } clock_stops;
    for (;;) {
        ui::DisarmInterruptKeys();
        drives::ResetFloppyContents();
        RunScreenTransition();
        DrawMenu();
        const std::string key = MenuKey(console::WaitKey(ui::ServicePendingEvents));
        ui::SwitchClockEventOff();
        ui::ArmInterruptKeys();
        try {
            if (key == "H") ShowHelp();
            else if (key == "9") break;
            else if (!RunOperation(key)) console::Beep();
        } catch (const ui::ResumeJump&) {
            // "Y" at the exit popup while no operation ran (the help): back to the menu.
        }
    }
    ui::DisarmInterruptKeys();
    ExitProgram();
}

}  // namespace velmorak::frontend
