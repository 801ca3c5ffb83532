// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/screen/transitions.h"

#include <array>

#include "console/console.h"

namespace velmorak::ui {

namespace {

constexpr uint8_t kBlank = 32;

// Holds a transition to its pace on a terminal: the display is brought up to date at
// every checkpoint, and the checkpoint waits until its moment has come. Without pacing
// (scripted mode, tests) it does nothing.
class TransitionPace {
public:
    TransitionPace() : paced_(console::Console().Paced()) {
        if (paced_) start_ = console::SystemClock().MonotonicSeconds();
    }
    // `due` seconds after the start of the transition.
    void Checkpoint(double due) {
        if (!paced_) return;
        auto& clock = console::SystemClock();
        const double wait = start_ + due - clock.MonotonicSeconds();
        if (wait > 0) clock.SleepMicroseconds(static_cast<int64_t>(wait * 1e6));
        console::Console().Refresh(console::Screen());
    }
    bool Paced() const { return paced_; }

private:
    bool paced_;
    double start_ = 0;
};

}  // namespace

void DissolveScreen(uint8_t attribute) {
    // A short rest between passes keeps the effect visible; the longest dissolve (a cell
    // of 255, 224 passes) still ends in well under a second.
    constexpr double kPassSeconds = 0.0025;
    constexpr int kPassesPerRefresh = 4;
    TransitionPace pace;
    auto& screen = console::Screen();
    auto& cells = screen.Cells();
    if (!pace.Paced()) {
        // Nobody sees the passes: only where they end, every cell blank in `attribute`.
        for (console::Cell& cell : cells) cell = console::Cell{kBlank, attribute};
        screen.Touch();
        return;
    }
    for (int pass = 1;; ++pass) {
        int not_blank = 0;
        for (console::Cell& cell : cells) {
            if (cell.character == kBlank) {
                cell = console::Cell{kBlank, attribute};
                continue;
            }
            ++not_blank;
            if (cell.character > kBlank) {
                --cell.character;
            } else {
                ++cell.character;
            }
        }
        screen.Touch();
        if (not_blank == 0) break;
        if (pass % kPassesPerRefresh == 0) pace.Checkpoint(pass * kPassSeconds);
    }
    if (pace.Paced()) console::Console().Refresh(screen);
}

void WipeScreen(uint8_t attribute) {
    // One cell every four scan lines of a 21 kHz display, shown in batches of 32 cells.
    constexpr double kCellSeconds = 0.00019;
    constexpr int kCellsPerRefresh = 32;
    constexpr std::array<int, 8> kPhaseOffsets = {0, 7, 1, 6, 2, 5, 3, 4};
    constexpr int kGroups = console::kScreenCells / 8;
    TransitionPace pace;
    auto& screen = console::Screen();
    auto& cells = screen.Cells();
    int written = 0;
    for (const int offset : kPhaseOffsets) {
        for (int group = 0; group < kGroups; ++group) {
            cells[static_cast<size_t>(group * 8 + offset)] = console::Cell{kBlank, attribute};
            if (++written % kCellsPerRefresh == 0) {
                screen.Touch();
                pace.Checkpoint(written * kCellSeconds);
            }
        }
    }
    screen.Touch();
    if (pace.Paced()) console::Console().Refresh(screen);
}

}  // namespace velmorak::ui
