#include "clusterimage/compare_windows.h"

#include "platform/console.h"

namespace velmorak {

namespace {

void MakeLowerCurrent() {
    TextScreen& screen = platform::Screen();
    screen.SetWindow(CompareWindows::kLowerTop, CompareWindows::kLowerBottom);
    screen.SetColour(7, 1);
}

void MakeUpperCurrent() {
    TextScreen& screen = platform::Screen();
    screen.SetWindow(CompareWindows::kUpperTop, CompareWindows::kUpperBottom);
    screen.SetColour(15, 0);
}

}  // namespace

void CompareWindows::SetUp() {
    MakeLowerCurrent();
    platform::Screen().ClearWindow();
    lower_row_ = kLowerTop;
    MakeUpperCurrent();
    platform::Screen().ClearWindow();
}

void CompareWindows::EnterLower() {
    TextScreen& screen = platform::Screen();
    upper_row_ = screen.CursorRow();
    MakeLowerCurrent();
    screen.GotoRowColumn(lower_row_, 1);
}

void CompareWindows::LeaveLower() {
    TextScreen& screen = platform::Screen();
    lower_row_ = screen.CursorRow();
    MakeUpperCurrent();
    screen.GotoRowColumn(upper_row_, 1);
}

}  // namespace velmorak
