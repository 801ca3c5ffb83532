// SPDX-License-Identifier: GPL-3.0-or-later
// The bash completion of completion/velmorak, sourced in bash and asked as bash asks it
// (COMP_WORDS and COMP_CWORD) in a folder of a few files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/volume_tools.h"

namespace velmorak::testing {
namespace {

class ShellCompletion : public ::testing::Test {
protected:
    void SetUp() override {
        if (RunCommand("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
        for (const char* name : {"disk.img", "disk.img.bak", "notes.txt"}) std::ofstream(folder_ / name) << "x";
        ASSERT_EQ(RunCommand("mkdir " + Quote(folder_ / "backups")), 0);
    }

    // The replies, sorted, to completing the last of `words` (bash's COMP_WORDS: the
    // program's name first, the word under the cursor last).
    std::vector<std::string> Complete(const std::vector<std::string>& words) {
        std::string array;
        for (const std::string& word : words) array += " " + Quote(word);
        const std::string script = "cd " + Quote(folder_.path().string()) + " && source " +
                                   Quote(std::string(VELMORAK_SOURCE_DIR) + "/completion/velmorak") +
                                   " && COMP_WORDS=(" + array + ") && COMP_CWORD=" + std::to_string(words.size() - 1) +
                                   " && _velmorak && printf '%s\\n' \"${COMPREPLY[@]}\"";
        std::istringstream output(CommandOutput("bash --norc --noprofile -c " + Quote(script)));
        std::vector<std::string> replies;
        for (std::string line; std::getline(output, line);) {
            if (!line.empty()) replies.push_back(line);
        }
        std::sort(replies.begin(), replies.end());
        return replies;
    }

    ScratchDir folder_;
};

using Replies = std::vector<std::string>;

TEST_F(ShellCompletion, OperationsOptionsAndPaths) {
    struct Case {
        std::vector<std::string> words;
        Replies replies;
    };
    const Case cases[] = {
        {{"velmorak", ""}, {"backup", "compare", "info", "restore", "verify"}},
        {{"velmorak", "re"}, {"restore"}},
        {{"velmorak", "--"}, {"--help", "--version"}},
        // The options of each operation, wherever they stand among the operands.
        {{"velmorak", "backup", "--r"}, {"--replace", "--retries"}},
        {{"velmorak", "backup", "disk.img", "-"},
         {"--", "--clusters", "--dry-run", "--help", "--json", "--replace", "--retries", "--system", "-h", "-n", "-q",
          "-v"}},
        {{"velmorak", "restore", "--c"}, {"--clusters", "--create"}},
        {{"velmorak", "compare", "--d"}, {}},
        {{"velmorak", "verify", "--"}, {"--", "--help", "--json"}},
        {{"velmorak", "-q", "info", "--j"}, {"--json"}},
        // Paths: files and folders.
        {{"velmorak", "backup", "dis"}, {"disk.img", "disk.img.bak"}},
        {{"velmorak", "backup", "disk.img", "b"}, {"backups"}},
        {{"velmorak", "verify", "--json", "n"}, {"notes.txt"}},
        // After "--" a word starting with "-" is a path; after --retries comes a count.
        {{"velmorak", "restore", "--", "--c"}, {}},
        {{"velmorak", "backup", "--retries", ""}, {}},
        // The interactive form's LETTER=PATH, split at "=" as bash does by default, or not.
        {{"velmorak", "C", "=", "disk.i"}, {"disk.img", "disk.img.bak"}},
        {{"velmorak", "C", "="}, {"backups", "disk.img", "disk.img.bak", "notes.txt"}},
        {{"velmorak", "d=no"}, {"d=notes.txt"}},
        {{"velmorak", "C=disk.img", "b"}, {}},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& word : c.words) line += "[" + word + "]";
        SCOPED_TRACE(line);
        EXPECT_EQ(Complete(c.words), c.replies);
    }
}

}  // namespace
}  // namespace velmorak::testing
