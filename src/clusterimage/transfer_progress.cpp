// SPDX-License-Identifier: GPL-3.0-or-later
#include "clusterimage/transfer_progress.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "console/console.h"
#include "console/number_format.h"

namespace velmorak::clusterimage {

namespace {

// The transfer is reckoned from a tenth of a second before it starts.
constexpr double kHeadStartSeconds = 0.1;
constexpr int kTotalFieldWidth = 6;

// Prefixing "00" guarantees at least two characters, and the last two are kept: 7 becomes "007"
// and gives "07", 123 gives "23", -5 gives "-5".
std::string TwoCharacters(int32_t value) {
    const std::string text = "00" + std::to_string(value);
    return text.substr(text.size() - 2);
}

// The range is checked before the cast because converting a double that does not fit an int32_t is
// undefined behaviour; values outside it end at the nearest limit.
int32_t RoundToInt32(double value) {
    const double rounded = std::nearbyint(value);
    // Written as a negated comparison so that NaN, which fails every ordered comparison, also
    // returns here and never reaches the cast.
    if (!(rounded >= std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (rounded > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(rounded);
}

// Intervals come from the steady clock: the time of day jumps at midnight and whenever the
// host's clock is set.
double Now() { return console::SystemClock().MonotonicSeconds(); }

}  // namespace

// 3725 seconds leave s = 5 and q = 62, hence m = 2 and h = 1: "01:02:05".
std::string FormatDuration(int32_t seconds) {
    const int32_t s = seconds % 60;
    const int32_t q = seconds / 60;
    const int32_t m = q % 60;
    const auto h = static_cast<int16_t>(q / 60);
    return TwoCharacters(h) + ":" + TwoCharacters(m) + ":" + TwoCharacters(s);
}

// With 10 seconds gone and 250 of 1000 sectors done, 10 x 750 / 250 gives 30 seconds. The product
// is formed in double, so a large sector count cannot overflow it.
int32_t RemainingSeconds(float elapsed, int32_t total, int32_t done) {
    const int32_t remaining = total - done;
    return RoundToInt32(static_cast<double>(elapsed) * remaining / done);
}

// The byte count is widened to 64 bits before multiplying, as sectors times sector size can exceed
// an int32_t. 2048 sectors of 512 bytes in 2 seconds give 31457280. `seconds` must not be zero.
int64_t TransferRate(int32_t total, int32_t bytesPerSector, double seconds) {
    const int64_t bytes = static_cast<int64_t>(total) * bytesPerSector;
    return static_cast<int64_t>(std::nearbyint(static_cast<double>(bytes) / seconds * 60.0));
}

void TransferProgress::Start(int32_t total, int32_t bytesPerSector) {
    total_ = total;
    bytesPerSector_ = bytesPerSector;
    dialogue_.EndLine();
    dialogue_.Say(drives::Severity::Result,
                  std::string(labels_.total_label) + console::FieldNumber(total, kTotalFieldWidth));
    dialogue_.BeginCounter({labels_.counter_label, labels_.counter_column, kTimeRemainingColumn, kTimeRemainingLabel,
                            labels_.time_column});
    // Moving the start back keeps the elapsed time above zero even when Finish follows at once, so
    // the rate has a usable divisor.
    start_ = Now() - kHeadStartSeconds;
    dialogue_.BeginProgress(int64_t{total} * bytesPerSector_);
}

// `done` is the running total since Start, not the sectors added since the last call; the progress
// receives a running byte total too.
void TransferProgress::Update(int32_t done) {
    const auto elapsed = static_cast<float>(Now() - start_);
    const std::string time = done == 0 ? std::string(kUnknownDuration)
                                       : FormatDuration(RemainingSeconds(elapsed, total_, done));
    dialogue_.UpdateCounter(console::FieldNumber(done, kTotalFieldWidth), time);
    dialogue_.AdvanceProgress(int64_t{done} * bytesPerSector_);
}

void TransferProgress::Finish(std::string_view rateLabel, bool counterLineOpen) {
    if (counterLineOpen) dialogue_.EndCounter();
    dialogue_.EndProgress();
    const double measured = Now() - start_;
    // A measured 0.4 s rounds to 0: the rate is then reckoned from 0.4, while the elapsed line
    // still shows 00:00:00. A measured 2.6 s counts as 3 in both.
    const int32_t elapsed = RoundToInt32(measured);
    // Under half a second the whole seconds say nothing; the measured time does.
    const double seconds = elapsed != 0 ? elapsed : std::max(measured, kHeadStartSeconds);
    const int64_t rate = TransferRate(total_, bytesPerSector_, seconds);
    dialogue_.EndLine();
    dialogue_.Say(drives::Severity::Result, std::string(rateLabel) + console::ListNumber(rate) + "bytes per min");
    dialogue_.EndLine();
    dialogue_.Say(drives::Severity::Result, " Elapsed time: " + FormatDuration(elapsed));
}

}  // namespace velmorak::clusterimage
