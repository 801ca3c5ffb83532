// SPDX-License-Identifier: GPL-3.0-or-later
// FormatDuration, the remaining-time and rate arithmetic, and the lines of the progress
// display as they stand on the screen.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <initializer_list>
#include <string>
#include <utility>

#include "clusterimage/transfer_progress.h"
#include "console/console.h"
#include "support/test_console.h"
#include "ui/screen_dialogue.h"

namespace velmorak {
namespace {

TEST(FormatDuration, Cases) {
    const struct {
        int32_t seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},     {59, "00:00:59"},     {60, "00:01:00"},     {3661, "01:01:01"},
        {86399, "23:59:59"}, {360000, "00:00:00"}, {363599, "00:59:59"}, {-5, "00:00:-5"},
        {-65, "00:-1:-5"},   {-3600, "-1:00:00"},  {-36000, "10:00:00"}, {INT32_MAX, "99:14:07"},
    };
    for (const auto& c : cases) EXPECT_EQ(clusterimage::FormatDuration(c.seconds), c.text) << c.seconds;
}

TEST(FormatDuration, HoursWrapAsSigned16Bits) {
    // 32768 hours read as -32768, of which the last two characters remain.
    EXPECT_EQ(clusterimage::FormatDuration(32768 * 3600), "68:00:00");
    EXPECT_EQ(clusterimage::FormatDuration(32767 * 3600), "67:00:00");
}

TEST(RemainingSeconds, ScalesElapsedByWhatIsLeftRoundingHalfToEven) {
    EXPECT_EQ(clusterimage::RemainingSeconds(30.1f, 4000, 1000), 90);
    EXPECT_EQ(clusterimage::RemainingSeconds(2.5f, 2, 1), 2);
    EXPECT_EQ(clusterimage::RemainingSeconds(3.5f, 2, 1), 4);
    EXPECT_EQ(clusterimage::RemainingSeconds(10.0f, 100, 100), 0);
    EXPECT_EQ(clusterimage::RemainingSeconds(10.0f, 100, 200), -5);  // more done than the total predicted
}

TEST(TransferRate, BytesPerMinute) {
    EXPECT_EQ(clusterimage::TransferRate(4000, 512, 60), 2048000);
    EXPECT_EQ(clusterimage::TransferRate(3000, 512, 60), 1536000);
    // 4 million sectors of 4096 bytes overflow 32 bits as a product; the rate does not.
    EXPECT_EQ(clusterimage::TransferRate(4000000, 4096, 1), int64_t{4000000} * 4096 * 60);
}

// A clock whose steady readings are the seconds it was given, one per reading (the last
// one repeated), and whose time of day runs from `timeOfDay` on, one second a reading.
class ScriptedClock final : public console::Clock {
public:
    ScriptedClock(std::deque<double> steady, int timeOfDay) : steady_(std::move(steady)), time_of_day_(timeOfDay) {}
    console::ClockReading Now() override {
        const int at = time_of_day_++ % 86400;
        console::ClockReading reading;
        reading.hour = at / 3600;
        reading.minute = at / 60 % 60;
        reading.second = at % 60;
        return reading;
    }
    double MonotonicSeconds() override {
        const double at = steady_.front();
        if (steady_.size() > 1) steady_.pop_front();
        return at;
    }
    void SleepMicroseconds(int64_t) override {}

private:
    std::deque<double> steady_;
    int time_of_day_;
};

// A screen row built from texts at their columns.
std::string RowOf(std::initializer_list<std::pair<int, std::string>> pieces) {
    std::string row;
    for (const auto& [column, text] : pieces) {
        row.resize(static_cast<size_t>(column - 1), ' ');
        row += text;
    }
    return row;
}

class ProgressDisplay : public ::testing::Test {
protected:
    void UseClock(std::deque<double> seconds, int timeOfDay = 43200) {
        previous_ = console::InstallClock(std::make_unique<ScriptedClock>(std::move(seconds), timeOfDay));
    }
    void TearDown() override {
        if (previous_) console::InstallClock(std::move(previous_));
    }
    std::string Row(int row) { return testing::RowText(console::Screen(), row); }

    testing::ScopedTestConsole console_;
    ui::ScreenDialogue dialogue_;
    std::unique_ptr<console::Clock> previous_;
};

TEST_F(ProgressDisplay, BackupLinesCounterAndFinish) {
    UseClock({100.0, 130.0, 160.0});
    console::Screen().GotoRowColumn(1, 1);
    clusterimage::TransferProgress progress(dialogue_, clusterimage::kBackupProgress);
    progress.Start(4000, 512);
    EXPECT_EQ(Row(2), " Sectors to backup:  4000");
    EXPECT_EQ(Row(3), RowOf({{1, " Sectors backed up:"}, {40, " Time remaining:"}}));
    progress.Update(1000);
    // 30.1 s (with the head start) x 3000 / 1000 = 90.3 s.
    EXPECT_EQ(Row(3), RowOf({{1, " Sectors backed up:"}, {20, "  1000"}, {40, " Time remaining:"}, {57, "00:01:30"}}));
    progress.Finish(clusterimage::kTransferRateLabel);
    EXPECT_EQ(Row(4), "");
    EXPECT_EQ(Row(5), " Transfer rate =  2048000 bytes per min");
    EXPECT_EQ(Row(6), "");
    EXPECT_EQ(Row(7), " Elapsed time: 00:01:00");
    EXPECT_EQ(console::Screen().CursorRow(), 8);
    EXPECT_EQ(console::Screen().CursorColumn(), 1);
}

TEST_F(ProgressDisplay, CompareAndRestoreColumns) {
    UseClock({0.0, 1.0, 2.0, 3.0});
    console::Screen().GotoRowColumn(1, 1);
    clusterimage::TransferProgress compare(dialogue_, clusterimage::kCompareProgress);
    compare.Start(64, 512);
    compare.Update(64);
    EXPECT_EQ(Row(2), " Sectors to compare:    64");
    EXPECT_EQ(Row(3), RowOf({{1, " Sectors compared  :"}, {21, "    64"}, {40, " Time remaining:"}, {59, "00:00:00"}}));
    console::Screen().GotoRowColumn(10, 1);
    clusterimage::TransferProgress restore(dialogue_, clusterimage::kRestoreProgress);
    restore.Start(64, 512);
    restore.Update(32);
    EXPECT_EQ(Row(11), " Sectors to restore:    64");
    EXPECT_EQ(Row(12),
              RowOf({{1, " Sectors restored  :"}, {21, "    32"}, {40, " Time remaining:"}, {59, "00:00:01"}}));
}

TEST_F(ProgressDisplay, NumbersTooWideForTheirFieldGetAPercentSign) {
    UseClock({0.0, 10.0});
    console::Screen().GotoRowColumn(1, 1);
    clusterimage::TransferProgress progress(dialogue_, clusterimage::kBackupProgress);
    progress.Start(1234567, 512);
    EXPECT_EQ(Row(2), " Sectors to backup:%1234567");
    progress.Update(1000000);
    EXPECT_EQ(Row(3).substr(0, 27), " Sectors backed up:%1000000");
}

TEST_F(ProgressDisplay, NothingDoneYetAndAnInstantTransfer) {
    // Start at 50.0; an update with nothing done; the finish 0.3 s later: 0.4 s with the
    // head start, which rounds to 0 whole seconds.
    UseClock({50.0, 50.2, 50.3});
    console::Screen().GotoRowColumn(1, 1);
    clusterimage::TransferProgress progress(dialogue_, clusterimage::kRestoreProgress);
    progress.Start(0, 512);
    progress.Update(0);
    EXPECT_EQ(Row(3), RowOf({{1, " Sectors restored  :"}, {21, "     0"}, {40, " Time remaining:"}, {59, "--:--:--"}}));
    progress.Finish(clusterimage::kTransferRateLabel);
    // Nothing to move: no rate at all, and no division by zero.
    EXPECT_EQ(Row(5), " Transfer rate =  0 bytes per min");
    EXPECT_EQ(Row(7), " Elapsed time: 00:00:00");
}

TEST_F(ProgressDisplay, InstantTransferRateComesFromTheMeasuredTime) {
    UseClock({50.0, 50.3});
    console::Screen().GotoRowColumn(1, 1);
    clusterimage::TransferProgress progress(dialogue_, clusterimage::kBackupProgress);
    progress.Start(1000, 512);
    progress.Finish(clusterimage::kTransferRateLabel);
    // 512000 bytes in about 0.4 s: about 76.8 million bytes per minute.
    const std::string rate = Row(5);
    ASSERT_EQ(rate.rfind(" Transfer rate =  ", 0), 0u) << rate;
    const long long value = std::stoll(rate.substr(18));
    EXPECT_NEAR(static_cast<double>(value), 76800000.0, 200000.0);
    EXPECT_EQ(Row(7), " Elapsed time: 00:00:00");
}

TEST_F(ProgressDisplay, AcrossMidnightTheTimesComeFromTheSteadyClock) {
    // The time of day passes midnight between the readings; the steady clock runs on.
    UseClock({7000.0, 7005.0, 7010.0}, 86399);
    console::Screen().GotoRowColumn(1, 1);
    clusterimage::TransferProgress progress(dialogue_, clusterimage::kBackupProgress);
    progress.Start(100, 512);
    progress.Update(50);
    // 5.1 s for 50 sectors: 5 s for the other 50.
    EXPECT_EQ(Row(3).substr(56), "00:00:05");
    progress.Finish(clusterimage::kTransferRateLabel);
    // 51200 bytes in 10 whole seconds.
    EXPECT_EQ(Row(5), " Transfer rate =  307200 bytes per min");
    EXPECT_EQ(Row(7), " Elapsed time: 00:00:10");
}

}  // namespace
}  // namespace velmorak
