// SPDX-License-Identifier: GPL-3.0-or-later
// The one rule from how an operation ended to the exit status of a batch command.
#include <gtest/gtest.h>

#include "base/outcome.h"

namespace velmorak {
namespace {

TEST(Outcome, EachEndingHasItsExitStatus) {
    struct Case {
        Ending ending;
        int status;
        bool goesOn;  // the command runs its next operation
    };
    const Case cases[] = {
        {Ending::Succeeded, 0, true}, {Ending::DifferencesFound, 1, true}, {Ending::ImageDamaged, 1, true},
        {Ending::Refused, 2, false},  {Ending::Failed, 2, false},          {Ending::Abandoned, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ending));
        EXPECT_EQ(ExitStatusOf(c.ending), c.status);
        EXPECT_EQ(ExitStatusOf(c.ending, 0), c.status);
        EXPECT_EQ(CommandContinuesAfter(c.ending), c.goesOn);
    }
}

TEST(Outcome, AStopSignalDecidesTheStatusWhateverTheEnding) {
    for (const Ending ending : {Ending::Succeeded, Ending::DifferencesFound, Ending::Failed}) {
        EXPECT_EQ(ExitStatusOf(ending, 2), 130);
        EXPECT_EQ(ExitStatusOf(ending, 15), 143);
    }
}

}  // namespace
}  // namespace velmorak
