// SPDX-License-Identifier: GPL-3.0-or-later
// The one rule from how an operation ended to the exit status of a batch command.
#include <gtest/gtest.h>

#include "base/outcome.h"

namespace velmorak {
namespace {

// Pins three functions with tables: ending to exit status, the worse of two statuses, and whether
// a command goes on. The tables show that going on is not the same as status 0, since endings with
// status 1 or 3 continue too. Only status 2 stops the command here.
TEST(Outcome, EachEndingHasItsExitStatus) {
    struct Case {
        base::Ending ending;
        int status;
        bool goesOn;  // the command runs its next operation
    };
    const Case cases[] = {
        {base::Ending::Succeeded, 0, true},      {base::Ending::DifferencesFound, 1, true},
        {base::Ending::ImageDamaged, 1, true},   {base::Ending::Refused, 2, false},
        {base::Ending::Failed, 2, false},        {base::Ending::Abandoned, 2, false},
        {base::Ending::UnreadableKept, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ending));
        EXPECT_EQ(base::ExitStatusOf(c.ending), c.status);
        // Signal 0 stands for no stop signal, so it must give the one-argument result.
        EXPECT_EQ(base::ExitStatusOf(c.ending, 0), c.status);
        EXPECT_EQ(base::CommandContinuesAfter(c.ending), c.goesOn);
    }
}

TEST(Outcome, TheWorseOfTwoStatusesIsTheCommands) {
    struct Case {
        int a, b, worse;
    };
    // The order is not numeric: 0, 1, 3, 2, then the signal statuses, so 2 beats 3.
    const Case cases[] = {
        {0, 1, 1}, {1, 3, 3}, {3, 2, 2}, {2, 3, 2}, {0, 3, 3}, {2, 130, 130}, {130, 143, 143}, {3, 0, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base::WorseExitStatus(c.a, c.b), c.worse) << c.a << " " << c.b;
        EXPECT_EQ(base::WorseExitStatus(c.b, c.a), c.worse) << c.b << " " << c.a;
    }
}

TEST(Outcome, AStopSignalDecidesTheStatusWhateverTheEnding) {
    for (const base::Ending ending : {base::Ending::Succeeded, base::Ending::DifferencesFound, base::Ending::Failed}) {
        // 128 plus the signal number: 128 + 2 = 130, 128 + 15 = 143.
        EXPECT_EQ(base::ExitStatusOf(ending, 2), 130);
        EXPECT_EQ(base::ExitStatusOf(ending, 15), 143);
    }
}

}  // namespace
}  // namespace velmorak
