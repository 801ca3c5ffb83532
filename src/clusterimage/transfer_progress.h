// SPDX-License-Identifier: GPL-3.0-or-later
// The progress display of the three cluster operations: the total line, a counter line
// with the time remaining, and at the end the rate and the elapsed time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "drives/dialogue.h"

namespace velmorak::clusterimage {

// What differs between the backup, the compare and the restore.
struct TransferProgressLabels {
    std::string_view total_label;    // the text before the six-position total field
    std::string_view counter_label;  // printed at column 1 of the counter line
    int counter_column;              // where the sectors done go
    int time_column;                 // where the time remaining goes
};

inline constexpr TransferProgressLabels kBackupProgress{" Sectors to backup:", " Sectors backed up:", 20, 57};
inline constexpr TransferProgressLabels kCompareProgress{" Sectors to compare:", " Sectors compared  :", 21, 59};
inline constexpr TransferProgressLabels kRestoreProgress{" Sectors to restore:", " Sectors restored  :", 21, 59};

inline constexpr std::string_view kTransferRateLabel = " Transfer rate = ";
inline constexpr std::string_view kCompareRateLabel = " Compare rate = ";

inline constexpr int kTimeRemainingColumn = 40;
inline constexpr std::string_view kTimeRemainingLabel = " Time remaining:";
// Shown for the time remaining while no sector has been done yet: nothing to scale from.
inline constexpr std::string_view kUnknownDuration = "--:--:--";

// hh:mm:ss of a signed number of seconds, each field its last two characters ("-5" for
// minus five seconds, hours wrapping at 100 and as a signed 16-bit value).
std::string FormatDuration(int32_t seconds);

// The remaining-time estimate: elapsed x (total - done) / done, rounded half to even.
// Only meaningful for done != 0.
int32_t RemainingSeconds(float elapsed, int32_t total, int32_t done);
// Bytes per minute: total x bytesPerSector / seconds x 60, rounded half to even.
int64_t TransferRate(int32_t total, int32_t bytesPerSector, double seconds);

// Everything goes to the dialogue: the total, rate and elapsed-time lines as lines, the
// transfer's bytes as its progress, the counter line as its counter.
class TransferProgress {
public:
    TransferProgress(drives::Dialogue& dialogue, const TransferProgressLabels& labels)
        : dialogue_(dialogue), labels_(labels) {}

    // A blank line, the total line, the counter line's labels; takes the start time from
    // the steady clock of console::SystemClock(). The sectors are of `bytesPerSector` bytes.
    void Start(int32_t total, int32_t bytesPerSector);
    // The counter and the time remaining, on the row where the cursor stands.
    void Update(int32_t done);
    // Ends the counter line (unless a line said after it has ended it already), then the
    // rate line and the elapsed-time line. The rate is reckoned from the total sectors and
    // the elapsed whole seconds; under half a second from the elapsed time as measured
    // (never below the head start of 0.1 s).
    void Finish(std::string_view rateLabel, bool counterLineOpen = true);

    int32_t Total() const { return total_; }

private:
    drives::Dialogue& dialogue_;
    TransferProgressLabels labels_;
    int32_t total_ = 0;
    int32_t bytesPerSector_ = 0;
    double start_ = 0;  // steady-clock seconds, less the head start
};

}  // namespace velmorak::clusterimage
