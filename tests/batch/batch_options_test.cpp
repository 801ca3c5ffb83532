// SPDX-License-Identifier: GPL-3.0-or-later
// The batch command line: lines that parse, with what they give, and lines that are
// refused, with what the message must say; and the help text against the options the
// parser takes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "drives/read_around.h"

namespace velmorak {
namespace {

// Runs whole command lines through the batch option parser and checks either the options it gives
// or the message it refuses with. Each line is written as one string and split at blanks into the
// argument list the parser takes. Two parameterised suites hold the tables, one row to a test, so
// a failing line does not hide the others. The last tests hold the help text to the parser and the
// verb lookup to its exact words.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    // Extraction with >> skips blanks and can never give an empty word, so a lone '' stands for an
    // empty argument: "backup '' b" becomes three words, the middle one empty. Quotes are not read
    // otherwise, so no argument in these tables can hold a blank.
    for (std::string word; in >> word;) words.push_back(word == "''" ? "" : word);
    return words;
}

// The rows fill this aggregate by position, and what a row leaves out keeps the default given
// here. A field added in the middle would shift the values of the longer rows, and among
// neighbouring bools that still compiles; add new ones at the end.
struct Accepted {
    const char* line;
    batch::BatchVerb verb;
    std::vector<std::string> paths;
    // What differs from a plain run of the verb.
    batch::BatchVerbosity verbosity = batch::BatchVerbosity::Normal;
    // In row order: after the verbosity, "false, true" means no JSON but a dry run.
    bool json = false, dry_run = false, replace = false, create = false;
    // Taken from the drives constant, so rows without --retries follow a change of the default.
    int retries = drives::kDefaultReadRetries;
    // Both operations run unless one is named: --system leaves clusters false, and --clusters
    // leaves system_area false.
    bool system_area = true, clusters = true;
    bool help = false, version = false;
};

class AcceptedLines : public ::testing::TestWithParam<Accepted> {};

// The verb and the two early-exit flags are compared for every row, the other fields only for rows
// that ask for neither help nor version.
TEST_P(AcceptedLines, GiveTheirOptions) {
    const Accepted& want = GetParam();
    const auto parsed = batch::ParseBatchOptions(Words(want.line));
    // Must be an ASSERT: the result is dereferenced next, which needs a parsed value. The streamed
    // text is evaluated only on failure, so error() is not called on a good parse.
    ASSERT_TRUE(parsed.ok()) << want.line << ": " << parsed.error().message;
    const batch::BatchOptions& got = *parsed;
    EXPECT_EQ(got.verb, want.verb);
    EXPECT_EQ(got.help, want.help);
    EXPECT_EQ(got.version, want.version);
    // For such rows the paths and verbosity in the table are mere fillers: "verify -qh --bogus x y
    // z" lists Normal and no paths, and neither is compared.
    if (want.help || want.version) return;  // the rest of the line is not looked at
    EXPECT_EQ(got.paths, want.paths);
    EXPECT_EQ(got.verbosity, want.verbosity);
    EXPECT_EQ(got.json, want.json);
    EXPECT_EQ(got.dry_run, want.dry_run);
    EXPECT_EQ(got.replace, want.replace);
    EXPECT_EQ(got.create, want.create);
    EXPECT_EQ(got.retries, want.retries);
    EXPECT_EQ(got.system_area, want.system_area);
    EXPECT_EQ(got.clusters, want.clusters);
}

using V = batch::BatchVerb;
using Q = batch::BatchVerbosity;

// A row that sets a late field must spell out the ones before it: for "--retries 0" the four false
// values are json, dry_run, replace and create, and the 0 after them is retries. In -vvn the
// second v changes nothing and n still sets dry_run. A prefix counts once it fits a single option,
// so --ret is enough for --retries.
INSTANTIATE_TEST_SUITE_P(
    Lines, AcceptedLines,
    ::testing::Values(
        Accepted{"backup disk.img /srv/bk", V::Backup, {"disk.img", "/srv/bk"}},
        Accepted{"compare disk.img /srv/bk", V::Compare, {"disk.img", "/srv/bk"}},
        Accepted{"restore /srv/bk blank.img", V::Restore, {"/srv/bk", "blank.img"}},
        Accepted{"verify /srv/bk", V::Verify, {"/srv/bk"}}, Accepted{"info bk.tar.zst", V::Info, {"bk.tar.zst"}},
        // Options before, between and after the operands.
        Accepted{"backup -q disk.img /srv/bk", V::Backup, {"disk.img", "/srv/bk"}, Q::Quiet},
        Accepted{"backup disk.img -v /srv/bk", V::Backup, {"disk.img", "/srv/bk"}, Q::Verbose},
        Accepted{"backup disk.img /srv/bk --json", V::Backup, {"disk.img", "/srv/bk"}, Q::Normal, true},
        // Bundled short options, repeated ones.
        Accepted{"backup -qn disk.img bk", V::Backup, {"disk.img", "bk"}, Q::Quiet, false, true},
        Accepted{"restore -vvn bk t.img", V::Restore, {"bk", "t.img"}, Q::Verbose, false, true},
        Accepted{"restore --dry-run bk t.img", V::Restore, {"bk", "t.img"}, Q::Normal, false, true},
        // --retries as two words, with =, at either end of its range; a unique prefix.
        Accepted{"backup --retries 0 a b", V::Backup, {"a", "b"}, Q::Normal, false, false, false, false, 0},
        Accepted{"backup a b --retries=100", V::Backup, {"a", "b"}, Q::Normal, false, false, false, false, 100},
        Accepted{"backup --ret=7 a b", V::Backup, {"a", "b"}, Q::Normal, false, false, false, false, 7},
        Accepted{"backup --dry a b", V::Backup, {"a", "b"}, Q::Normal, false, true},
        Accepted{"backup --replace a b", V::Backup, {"a", "b"}, Q::Normal, false, false, true},
        // One of the two operations; the same one twice is still that one.
        Accepted{"backup --system a b",
                 V::Backup,
                 {"a", "b"},
                 Q::Normal,
                 false,
                 false,
                 false,
                 false,
                 drives::kDefaultReadRetries,
                 true,
                 false},
        Accepted{"compare a b --clusters --clusters",
                 V::Compare,
                 {"a", "b"},
                 Q::Normal,
                 false,
                 false,
                 false,
                 false,
                 drives::kDefaultReadRetries,
                 false,
                 true},
        Accepted{"restore --create -n bk new.img", V::Restore, {"bk", "new.img"}, Q::Normal, false, true, false, true},
        // - alone is a path (a tar stream); after -- everything is one, -- included.
        Accepted{"backup disk.img -", V::Backup, {"disk.img", "-"}},
        Accepted{"restore - t.img", V::Restore, {"-", "t.img"}},
        Accepted{"backup -q -- -odd.img --", V::Backup, {"-odd.img", "--"}, Q::Quiet},
        Accepted{"verify -- -v", V::Verify, {"-v"}},
        // Help and version win over what follows them, however malformed.
        Accepted{"backup --help",
                 V::Backup,
                 {},
                 Q::Normal,
                 false,
                 false,
                 false,
                 false,
                 drives::kDefaultReadRetries,
                 true,
                 true,
                 true},
        Accepted{"verify -qh --bogus x y z",
                 V::Verify,
                 {},
                 Q::Normal,
                 false,
                 false,
                 false,
                 false,
                 drives::kDefaultReadRetries,
                 true,
                 true,
                 true},
        Accepted{"info -V",
                 V::Info,
                 {},
                 Q::Normal,
                 false,
                 false,
                 false,
                 false,
                 drives::kDefaultReadRetries,
                 true,
                 true,
                 false,
                 true},
        Accepted{"compare --vers",
                 V::Compare,
                 {},
                 Q::Normal,
                 false,
                 false,
                 false,
                 false,
                 drives::kDefaultReadRetries,
                 true,
                 true,
                 false,
                 true}));

// The parts are looked for separately and in any order, so the wording between them may change
// without touching the table.
struct Refused {
    const char* line;
    std::vector<std::string> says;  // what the message must hold, besides "(try --help)"
};

class RefusedLines : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedLines, SayWhatIsWrong) {
    const Refused& want = GetParam();
    const auto parsed = batch::ParseBatchOptions(Words(want.line));
    // Stops here on a line that parsed after all, since error() below needs a failed result.
    ASSERT_FALSE(parsed.ok()) << want.line;
    const std::string message = parsed.error().message;
    EXPECT_TRUE(message.ends_with(" (try --help)")) << message;
    // The message has to stay on a single line, whatever argument it quotes.
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    for (const std::string& part : want.says) EXPECT_NE(message.find(part), std::string::npos) << message;
}

// Several rows sit just past an accepted one: 101 against 100, and --re, which fits both --retries
// and --replace, against --ret. The twenty-digit number is beyond 64 bits, so it must be refused
// as out of range and not wrap round to a small count. The -1 after --retries is read as its
// value, not as an option. In -qx only the unknown letter is named, as '-x'. The conflict of -q
// and -v is tried in both orders, so the later one does not simply win.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedLines,
    ::testing::Values(Refused{"", {"no batch command"}}, Refused{"backups a b", {"'backups'"}},
                      Refused{"--help", {"'--help'", "not a batch command"}},
                      // Operands: too few, too many, empty.
                      Refused{"backup disk.img", {"backup needs SOURCE and BACKUP"}},
                      Refused{"restore a b c", {"BACKUP and TARGET", "'c' is one too many"}},
                      Refused{"verify", {"verify needs BACKUP"}}, Refused{"info a b", {"'b' is one too many"}},
                      Refused{"restore --create bk", {"--create needs BACKUP and NEW-IMAGE"}},
                      Refused{"backup '' b", {"an empty PATH"}},
                      // Unknown and malformed options.
                      Refused{"backup --bogus a b", {"unknown option '--bogus'"}},
                      Refused{"backup -qx a b", {"unknown option '-x'"}},
                      Refused{"backup --re a b", {"'--re' is ambiguous", "--retries", "--replace"}},
                      Refused{"backup --json=yes a b", {"--json takes no value"}},
                      Refused{"backup a b --retries", {"--retries needs a number"}},
                      Refused{"backup --retries=101 a b", {"from 0 to 100", "'101'"}},
                      Refused{"backup --retries -1 a b", {"'-1'"}}, Refused{"backup --retries= a b", {"''"}},
                      Refused{"backup --retries 3x a b", {"'3x'"}},
                      Refused{"backup --retries 99999999999999999999 a b", {"from 0 to 100"}},
                      // Options that do not go together, or not with that verb.
                      Refused{"backup -q -v a b", {"-q and -v"}}, Refused{"backup -vq a b", {"-q and -v"}},
                      Refused{"backup --system --clusters a b", {"--system and --clusters"}},
                      Refused{"compare -n a b", {"compare takes no -n"}},
                      Refused{"verify --dry-run a", {"verify takes no --dry-run"}},
                      Refused{"restore --retries 2 a b", {"restore takes no --retries"}},
                      Refused{"compare --replace a b", {"compare takes no --replace"}},
                      Refused{"backup --create a b", {"backup takes no --create"}},
                      Refused{"verify --system a", {"verify takes no --system"}},
                      Refused{"info --clusters a", {"info takes no --clusters"}},
                      Refused{"restore --create --system a b", {"--create takes no --system"}}));

// Every option the parser takes is in the help, and the help fits an 80-column terminal.
TEST(BatchHelp, NamesEveryOptionAndFitsTheTerminal) {
    const std::string help = batch::BatchHelpText();
    // Each row pairs a line that uses the option with the option's text as the help prints it. The
    // list is kept by hand, so a new option needs a row here to be checked.
    const std::vector<std::pair<std::string, std::string>> options = {
        {"backup --system a b", "--system"},
        {"backup --clusters a b", "--clusters"},
        {"restore --create a b", "--create"},
        {"backup -n a b", "-n, --dry-run"},
        {"backup --retries 1 a b", "--retries N"},
        {"backup --replace a b", "--replace"},
        {"backup -q a b", "-q"},
        {"backup -v a b", "-v"},
        {"backup --json a b", "--json"},
        {"backup -h", "-h, --help"},
        {"backup -V", "-V, --version"},
    };
    for (const auto& [line, shown] : options) {
        // Ties the row to the parser: an option dropped there fails here even if the help still
        // names it.
        EXPECT_TRUE(batch::ParseBatchOptions(Words(line)).ok()) << line;
        // The two blanks before and the one after match an entry of the option list, not a mention
        // in running text or the start of a longer word. An option with a short form is therefore
        // listed with both, as in "-n, --dry-run".
        EXPECT_NE(help.find("  " + shown + " "), std::string::npos) << shown;
    }
    for (const char* verb : {"backup", "compare", "restore", "verify", "info"}) {
        EXPECT_NE(help.find(std::string("velmorak ") + verb + " "), std::string::npos) << verb;
    }
    // The blanks keep a single digit from being found inside a longer number, such as the 1 of
    // 128.
    for (const char* status : {" 0 ", " 1 ", " 2 ", " 3 ", "128 + N"}) {
        EXPECT_NE(help.find(status), std::string::npos) << status;
    }
    std::istringstream lines(help);
    // At most 79, one less than the 80 columns. The line end is not counted, as getline drops it;
    // size() counts bytes, so a character of several bytes would count more than once.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

// Verbs get none of the leeway long options have: "back" is refused although only "backup" starts
// with it.
TEST(IsBatchVerbWord, KnowsTheVerbsExactly) {
    for (const char* word : {"backup", "compare", "restore", "verify", "info"}) {
        EXPECT_TRUE(batch::IsBatchVerbWord(word)) << word;
    }
    // Near misses: the empty word, another case, a prefix, a trailing blank and an option.
    for (const char* word : {"", "BACKUP", "back", "verify ", "--help"}) {
        EXPECT_FALSE(batch::IsBatchVerbWord(word)) << word;
    }
}

}  // namespace
}  // namespace velmorak
