// SPDX-License-Identifier: GPL-3.0-or-later
// The batch command line as ParseBatchCommand reads it: the verb, which of the two
// operations run, the PATHs in their order, and the lines it refuses before anything runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch_command.h"

namespace velmorak {
namespace {

using Verb = batch::BatchCommand::Verb;

struct Accepted {
    std::vector<std::string> arguments;
    Verb verb;
    bool system_area;
    bool clusters;
    std::vector<std::string> paths;
};

TEST(ParseBatchCommand, ReadsTheVerbTheOperationsAndThePathsInOrder) {
    const std::vector<Accepted> cases = {
        {{"backup", "disk.img", "/srv/bk"}, Verb::Backup, true, true, {"disk.img", "/srv/bk"}},
        {{"compare", "--system", "disk.img", "bk"}, Verb::Compare, true, false, {"disk.img", "bk"}},
        // An option after the operands counts as well as one before them.
        {{"restore", "bk", "disk.img@1", "--clusters"}, Verb::Restore, false, true, {"bk", "disk.img@1"}},
        {{"verify", "bk"}, Verb::Verify, true, true, {"bk"}},
        // A lone dash is a PATH, not an option.
        {{"backup", "disk.img", "-"}, Verb::Backup, true, true, {"disk.img", "-"}},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const batch::BatchCommand command = batch::ParseBatchCommand(c.arguments);
        EXPECT_EQ(command.error, "");
        EXPECT_EQ(command.verb, c.verb);
        EXPECT_EQ(command.system_area, c.system_area);
        EXPECT_EQ(command.clusters, c.clusters);
        EXPECT_EQ(command.paths, c.paths);
    }
}

TEST(ParseBatchCommand, RefusesMalformedLinesWithAReason) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"copy", "a", "b"},
        {"Backup", "a", "b"},
        {"backup", "a"},
        {"backup", "a", "b", "c"},
        {"verify"},
        {"verify", "a", "b"},
        {"backup", "--system", "--clusters", "a", "b"},
        {"restore", "--system", "a", "b", "--system"},
        {"verify", "--clusters", "a"},
        {"restore", "--all", "a", "b"},
        {"compare", "", "b"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        EXPECT_NE(batch::ParseBatchCommand(arguments).error, "");
    }
}

TEST(IsBatchVerb, KnowsTheFourVerbsExactly) {
    for (const char* word : {"backup", "compare", "restore", "verify"}) EXPECT_TRUE(batch::IsBatchVerb(word)) << word;
    for (const char* word : {"", "BACKUP", "back", "verify ", "--help"}) EXPECT_FALSE(batch::IsBatchVerb(word)) << word;
}

}  // namespace
}  // namespace velmorak
