// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/main_menu.h"

#include <cmath>
#include <string_view>

#include "base/upper_case.h"
#include "clusterimage/backup_clusters.h"
#include "clusterimage/compare_clusters.h"
#include "clusterimage/restore_clusters.h"
#include "drives/drive_selection.h"
#include "ui/clock_event.h"
#include "frontend/date_clock_line.h"
#include "frontend/help_narrative.h"
#include "ui/interrupt_keys.h"
#include "ui/operation_log.h"
#include "ui/screen/transitions.h"
#include "sysimage/backup_system_area.h"
#include "sysimage/compare_system_area.h"
#include "sysimage/restore_system_area.h"

namespace velmorak {

namespace {

// Dissolve on an odd second of the day, wipe on an even one.
void RunScreenTransition() {
    const auto second = static_cast<long>(std::nearbyint(platform::TimeOfDaySeconds()));
    if (second % 2 != 0) {
        DissolveScreen(0);
    } else {
        WipeScreen(0);
    }
}

void PrintMenuLine(std::string_view label, std::string_view file_name = {}) {
    TextScreen& screen = platform::Screen();
    screen.Print(label);
    screen.PrintLine(file_name);
}

// The six operations as the menu lists them.
struct Operation {
    char key;
    std::string_view label;
    std::string_view file_name;
    void (*run)();
};
constexpr Operation kOperations[] = {
    {'1', "    1) Backup  system area to   ", "VELMORAK.SYS", BackupSystemArea},
    {'2', "    2) Compare system area with ", "VELMORAK.SYS", CompareSystemArea},
    {'3', "    3) Restore system area from ", "VELMORAK.SYS", RestoreSystemArea},
    {'4', "    4) Backup  file   area to   ", "VELMORAK.DAT", BackupClusters},
    {'5', "    5) Compare file   area with ", "VELMORAK.DAT", CompareClusters},
    {'6', "    6) Restore file   area from ", "VELMORAK.DAT", RestoreClusters},
};

void PrintOperationLines(int first, int count) {
    for (int i = first; i < first + count; ++i) PrintMenuLine(kOperations[i].label, kOperations[i].file_name);
}

// The operation's name for the summary: its menu line without the key and the blanks
// that align it ("Backup system area to VELMORAK.SYS").
std::string OperationName(const Operation& operation) {
    std::string name;
    for (const char c : operation.label.substr(operation.label.find(')') + 1)) {
        if (c != ' ' || (!name.empty() && name.back() != ' ')) name += c;
    }
    return name + std::string(operation.file_name);
}

// Runs the operation of `key` and records it; false when the key names none.
bool RunOperation(const std::string& key) {
    for (const Operation& operation : kOperations) {
        if (key != std::string(1, operation.key)) continue;
        const OperationRecord record(OperationName(operation));
        operation.run();
        return true;
    }
    return false;
}

void DrawMenu() {
    TextScreen& screen = platform::Screen();
    screen.SetWindow(1, kScreenRows);
    screen.SetColour(15, 0);
    screen.ClearWindow();
    ShowDateLine();
    screen.GotoRowColumn(6, 5);
    screen.SetColour(14, 0);
    screen.PrintLine("Press 'H' or a numeral to select from the menu below.");
    SwitchClockEventOn();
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
    TextScreen& screen = platform::Screen();
    screen.SetWindow(1, kScreenRows);
    screen.SetColour(7, 0);
    screen.ClearWindow();
    platform::Console().Close();
}

}  // namespace

std::string MenuKey(const platform::KeyPress& key) {
    if (key.character == 0) return std::string{'\0', static_cast<char>(key.scan)};
    return std::string(1, FoldToUpperCase(static_cast<char>(key.character)));
}

void MainMenu() {
    // The clock runs only while the menu waits, also when the wait ends with the input.
    struct ClockStopsOnTheWayOut {
        ~ClockStopsOnTheWayOut() { SwitchClockEventOff(); }
    } clock_stops;
    for (;;) {
        DisarmInterruptKeys();
        ResetFloppyContents();
        RunScreenTransition();
        DrawMenu();
        const std::string key = MenuKey(platform::WaitKey(ServicePendingEvents));
        SwitchClockEventOff();
        ArmInterruptKeys();
        try {
            if (key == "H") ShowHelp();
            else if (key == "9") break;
            else if (!RunOperation(key)) platform::Beep();
        } catch (const ResumeJump&) {
            // "Y" at the exit popup while no operation ran (the help): back to the menu.
        }
    }
    DisarmInterruptKeys();
    ExitProgram();
}

}  // namespace velmorak
