// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/batch_options.h"

#include <cstddef>
#include <optional>

#include "drives/read_around.h"

namespace velmorak::batch {
namespace {

// Turns the words of a batch command line into a BatchOptions, or into one message that says why
// it cannot be run, and builds the help text. ParseBatchOptions finds the verb in a table, then
// walks the remaining words, collecting PATHs and applying options as they come. Rules that depend
// on the verb or on a second option wait until the walk is over, and use the spellings noted in
// Seen. The verb's operand names give both the number of PATHs it needs and the wording of the
// messages about them.
struct VerbForm {
    BatchVerb verb;
    const char* word;
    std::vector<const char*> operands;  // the names of the PATHs, as the help has them
};

// The table is built at the first call and lives until the program ends, so the pointer to a form
// that ParseBatchOptions holds stays valid.
const std::vector<VerbForm>& VerbForms() {
    static const std::vector<VerbForm> forms = {
        {BatchVerb::Backup, "backup", {"SOURCE", "BACKUP"}},
        {BatchVerb::Compare, "compare", {"DRIVE", "BACKUP"}},
        {BatchVerb::Restore, "restore", {"BACKUP", "TARGET"}},
        {BatchVerb::Verify, "verify", {"BACKUP"}},
        {BatchVerb::Info, "info", {"BACKUP"}},
    };
    return forms;
}

// Takes the place of restore's own operands when --create is given: the count is the same, but
// messages then name NEW-IMAGE instead of TARGET.
const std::vector<const char*> kCreateOperands = {"BACKUP", "NEW-IMAGE"};

enum class Option { Help, Version, Quiet, Verbose, Json, DryRun, Retries, Replace, System, Clusters, Create };

struct LongOption {
    const char* name;
    Option option;
    bool takes_value;
};

// Names stand without their dashes. A new name can make a prefix ambiguous that was unique before:
// "--re" already fits both retries and replace, while "--ret" fits one. Quiet and Verbose have no
// long name and are reached by their letters alone.
constexpr LongOption kLongOptions[] = {
    {"help", Option::Help, false},      {"version", Option::Version, false},   {"json", Option::Json, false},
    {"dry-run", Option::DryRun, false}, {"retries", Option::Retries, true},    {"replace", Option::Replace, false},
    {"system", Option::System, false},  {"clusters", Option::Clusters, false}, {"create", Option::Create, false},
};

// Case matters: V is the version, v is verbose. None of these letters takes a value, which is what
// lets the parser read a bundle letter by letter.
std::optional<Option> ShortOption(char letter) {
    switch (letter) {
        case 'h': return Option::Help;
        case 'V': return Option::Version;
        case 'q': return Option::Quiet;
        case 'v': return Option::Verbose;
        case 'n': return Option::DryRun;
        default: return std::nullopt;
    }
}

// Adds the hint at the end of the message, so the texts passed in must not carry it themselves.
base::Failure<BatchOptionsError> Refuse(const std::string& what) {
    return base::Failure(BatchOptionsError{what + " (try --help)"});
}

std::string Quoted(const std::string& word) { return "'" + word + "'"; }

// "SOURCE and BACKUP", "BACKUP".
std::string OperandList(const std::vector<const char*>& operands) {
    std::string list;
    for (size_t i = 0; i < operands.size(); ++i) {
        // The last operand is joined by "and", those before it by commas: three names would read
        // "A, B and C".
        if (i > 0) list += i + 1 == operands.size() ? " and " : ", ";
        list += operands[i];
    }
    return list;
}

// The --retries count: decimal digits only, 0 to kMaxBatchRetries.
std::optional<int> RetryCount(const std::string& text) {
    // Six digits at most keep the sum below at 999999 or less, so it cannot overflow an int before
    // it is compared with the limit. Leading zeros count: "000005" is 5, but "0000005" is refused.
    if (text.empty() || text.size() > 6) return std::nullopt;
    int count = 0;
    for (char c : text) {
        // This also refuses signs and blanks, so "-1" and "+5" are not numbers here.
        if (c < '0' || c > '9') return std::nullopt;
        count = count * 10 + (c - '0');
    }
    if (count > kMaxBatchRetries) return std::nullopt;
    return count;
}

// The options seen, each with the spelling the line used, for the checks that need the
// whole line.
struct Seen {
    // An empty string means that the option was not given. A repeated option leaves its last
    // spelling: after "-n --dry-run" the messages say "--dry-run".
    std::string dry_run, retries, replace, create, system, clusters, quiet, verbose;
};

}  // namespace

const char* BatchVerbWord(BatchVerb verb) {
    for (const VerbForm& form : VerbForms()) {
        if (form.verb == verb) return form.word;
    }
    return "";
}

bool IsBatchVerbWord(const std::string& word) {
    for (const VerbForm& form : VerbForms()) {
        if (word == form.word) return true;
    }
    return false;
}

// The first error found ends the parse, so a bad option is reported before a missing PATH. The
// result holds complete options only when the walk reached the end; help and version return from
// the middle of it.
base::Result<BatchOptions, BatchOptionsError> ParseBatchOptions(const std::vector<std::string>& arguments) {
    const VerbForm* form = nullptr;
    for (const VerbForm& candidate : VerbForms()) {
        if (!arguments.empty() && arguments.front() == candidate.word) form = &candidate;
    }
    if (form == nullptr) {
        // Tested before the message below, which reads the first argument and needs one to be
        // there.
        if (arguments.empty()) return Refuse("no batch command");
        return Refuse(Quoted(arguments.front()) + " is not a batch command");
    }
    const std::string verb = form->word;
    BatchOptions options;
    options.verb = form->verb;
    Seen seen;

    // Applies one option; an error, or nothing.
    auto apply = [&](Option option, const std::string& spelling,
                     const std::optional<std::string>& value) -> std::optional<std::string> {
        // Help, version and JSON are final as soon as they are met. The others leave their
        // spelling for the checks after the walk, where the verbosity and the choice of system
        // area or clusters are worked out.
        switch (option) {
            case Option::Help: options.help = true; break;
            case Option::Version: options.version = true; break;
            case Option::Quiet: seen.quiet = spelling; break;
            case Option::Verbose: seen.verbose = spelling; break;
            case Option::Json: options.json = true; break;
            case Option::DryRun:
                options.dry_run = true;
                seen.dry_run = spelling;
                break;
            case Option::Retries: {
                // "--retries=" arrives as an empty value and is refused here like any other text
                // that is not a number.
                const std::optional<int> count = RetryCount(value.value_or(""));
                if (!count) {
                    return spelling + " takes a number from 0 to " + std::to_string(kMaxBatchRetries) + ", not " +
                           Quoted(value.value_or(""));
                }
                // When --retries is repeated, the last count holds.
                options.retries = *count;
                seen.retries = spelling;
                break;
            }
            case Option::Replace:
                options.replace = true;
                seen.replace = spelling;
                break;
            case Option::System: seen.system = spelling; break;
            case Option::Clusters: seen.clusters = spelling; break;
            case Option::Create:
                options.create = true;
                seen.create = spelling;
                break;
        }
        return std::nullopt;
    };

    bool options_ended = false;
    // Starts at 1, since the verb is word 0.
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The order of the tests matters: once options have ended, even "-n" is a PATH, and so is
        // a second "--". A lone "-" is an operand at any place. An empty word comes in here only
        // to be refused.
        if (options_ended || argument == "-" || argument.empty() || argument[0] != '-') {
            if (argument.empty()) return Refuse(verb + ": an empty PATH");
            options.paths.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        // There is a second character to read, since a lone "-" was taken as an operand above.
        if (argument[1] == '-') {
            const size_t equals = argument.find('=');
            // In "--retries=5" the equals sign is at index 9, so the name is the 7 characters from
            // index 2, "retries", and the value is "5".
            const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            std::optional<std::string> value;
            // An absent value and an empty one stay distinct: after "--retries=" the next word is
            // not taken as the count.
            if (equals != std::string::npos) value = argument.substr(equals + 1);
            // The option of that name, else the one option whose name begins so.
            const LongOption* match = nullptr;
            std::string candidates;
            for (const LongOption& option : kLongOptions) {
                // An exact name wins at once and clears the prefixes gathered so far, so it can
                // never be called ambiguous.
                if (name == option.name) {
                    match = &option;
                    candidates.clear();
                    break;
                }
                // Without the test for an empty name, a word such as "--=5" would fit every option
                // as a prefix; with it, the option is unknown.
                if (!name.empty() && std::string(option.name).starts_with(name)) {
                    candidates += std::string(candidates.empty() ? "" : " ") + "--" + option.name;
                    // Keeps the first option that fits. With two or more the line is refused
                    // below, so the match is used only when it is the single one.
                    match = match == nullptr ? &option : match;
                }
            }
            // The candidates are joined by blanks and no name contains one, so a blank means at
            // least two: "--re" gives "--retries --replace".
            if (candidates.find(' ') != std::string::npos) {
                return Refuse(verb + ": option " + Quoted("--" + name) + " is ambiguous (" + candidates + ")");
            }
            if (match == nullptr) return Refuse(verb + ": unknown option " + Quoted("--" + name));
            // From here on the full name is used, so a later message about "--dry" speaks of
            // "--dry-run".
            const std::string spelling = std::string("--") + match->name;
            if (match->takes_value && !value) {
                if (i + 1 >= arguments.size()) return Refuse(verb + ": " + spelling + " needs a number");
                // The next word is taken whatever it looks like and the walk skips it: in
                // "--retries -n" the count is "-n", which RetryCount refuses.
                value = arguments[++i];
            } else if (!match->takes_value && value) {
                return Refuse(verb + ": " + spelling + " takes no value");
            }
            if (auto error = apply(match->option, spelling, value)) return Refuse(verb + ": " + *error);
            // The rest of the line is not looked at, so neither missing PATHs nor later mistakes
            // stop the help. An error earlier in the line has already been returned.
            if (options.help || options.version) return options;
            continue;
        }
        // "-qn" is applied as -q, then -n. A letter that is not known is named alone: "-qx" is
        // refused for "-x".
        for (size_t k = 1; k < argument.size(); ++k) {
            const std::string spelling = std::string("-") + argument[k];
            const std::optional<Option> option = ShortOption(argument[k]);
            if (!option) return Refuse(verb + ": unknown option " + Quoted(spelling));
            if (auto error = apply(*option, spelling, std::nullopt)) return Refuse(verb + ": " + *error);
            if (options.help || options.version) return options;
        }
    }

    // Checked after the walk so that the order does not matter; the same option given twice is
    // accepted.
    if (!seen.quiet.empty() && !seen.verbose.empty()) {
        return Refuse(verb + ": " + seen.quiet + " and " + seen.verbose + ": one of them at most");
    }
    options.verbosity = !seen.quiet.empty()     ? BatchVerbosity::Quiet
                        : !seen.verbose.empty() ? BatchVerbosity::Verbose
                                                : BatchVerbosity::Normal;
    if (!seen.system.empty() && !seen.clusters.empty()) {
        return Refuse(verb + ": --system and --clusters: one of them at most");
    }
    const bool backup = options.verb == BatchVerb::Backup;
    const bool restore = options.verb == BatchVerb::Restore;
    // At most one of the two is set by now, so this is the spelling of the one given, or empty
    // when neither was.
    const std::string& part = seen.system.empty() ? seen.clusters : seen.system;
    // Each pair holds the spelling of an option and whether this verb takes it. The first one that
    // does not fit is reported, for example "verify takes no --dry-run".
    for (const auto& [given, allowed] :
         {std::pair{seen.dry_run, backup || restore}, std::pair{seen.retries, backup}, std::pair{seen.replace, backup},
          std::pair{seen.create, restore}, std::pair{part, backup || restore || options.verb == BatchVerb::Compare}}) {
        if (!given.empty() && !allowed) return Refuse(verb + " takes no " + given);
    }
    // The new image is made for the whole volume, so a restore of one part does not go with it.
    if (options.create && !part.empty()) return Refuse(verb + ": " + seen.create + " takes no " + part);
    // Without either option both flags keep their default of true, and both operations run. With
    // --system alone, system_area stays true and clusters becomes false.
    if (!part.empty()) {
        options.system_area = !seen.system.empty();
        options.clusters = !seen.clusters.empty();
    }
    // Options returned at the end thus hold a count of 0 or more; those returned early for help or
    // version may still hold -1.
    if (options.retries < 0) options.retries = drives::kDefaultReadRetries;

    const std::vector<const char*>& operands = options.create ? kCreateOperands : form->operands;
    const std::string usage = verb + (options.create ? " " + seen.create : "");
    if (options.paths.size() < operands.size()) return Refuse(usage + " needs " + OperandList(operands));
    // Names the first PATH beyond the need: "verify a b" needs one, so paths[1], 'b', is the one
    // too many.
    if (options.paths.size() > operands.size()) {
        return Refuse(usage + " takes " + OperandList(operands) + "; " + Quoted(options.paths[operands.size()]) +
                      " is one too many");
    }
    return options;
}

// The retry limit and default come from the constants the parser uses, so those two numbers follow
// a change by themselves. The rest is fixed text: a change to the verbs, their operands or the
// options must be made here as well.
std::string BatchHelpText() {
    return "Batch commands (no screen):\n"
           "  velmorak backup  [OPTIONS] [--system | --clusters] SOURCE BACKUP\n"
           "  velmorak compare [OPTIONS] [--system | --clusters] DRIVE BACKUP\n"
           "  velmorak restore [OPTIONS] [--system | --clusters] BACKUP TARGET\n"
           "  velmorak restore [OPTIONS] --create BACKUP NEW-IMAGE\n"
           "  velmorak verify  [OPTIONS] BACKUP\n"
           "  velmorak info    [OPTIONS] BACKUP\n"
           "backup runs the system-area backup, then the cluster backup (keys 1 and 4);\n"
           "compare runs keys 2 and 5; restore runs keys 3 and 6 and keeps the images;\n"
           "verify checks the images in BACKUP against their checksums; info describes a\n"
           "backup and prints the mkfs.fat line of a blank volume it restores onto with\n"
           "every cluster on its sector (--json: as one JSON object). A restore onto a\n"
           "target whose data area starts elsewhere says so on standard error first.\n"
           "SOURCE, DRIVE and TARGET are PATHs as in the drive map (an image file, FILE@N\n"
           "or a block device). BACKUP is a folder (made when it does not exist yet; its\n"
           "parent must), such a PATH, a tar archive (.tar, .tar.gz, .tar.xz, .tar.zst),\n"
           "or - for a tar stream on standard output (backup) or standard input (the\n"
           "others). Progress goes to standard error when it is a terminal.\n"
           "Options, before or after the PATHs (-- ends them, so that a PATH may begin\n"
           "with -):\n"
           "  --system        only the system-area operation\n"
           "  --clusters      only the cluster operation\n"
           "  --create        restore: make NEW-IMAGE (it must not exist), the backed-up\n"
           "                  volume at its own size, as a sparse file\n"
           "  -n, --dry-run   backup, restore: every check of the real run, nothing\n"
           "                  written; exit 0 when the real run would go ahead\n"
           "  --retries N     backup: read a sector that fails N times again (0 to " +
           std::to_string(kMaxBatchRetries) + ",\n                  default " +
           std::to_string(drives::kDefaultReadRetries) +
           ")\n"
           "  --replace       backup: where BACKUP has room for one pair of images only,\n"
           "                  delete the old pair first\n"
           "  -q              errors only\n"
           "  -v              a line per step as well\n"
           "  --json          one JSON object per operation on standard output instead\n"
           "  -h, --help      this help\n"
           "  -V, --version   the version\n"
           "Example: velmorak backup /dev/sdb1 /srv/backup/cf-card\n"
           "         velmorak backup disk.img - | zstd > cf-card.tar.zst\n"
           "         zstd -dc cf-card.tar.zst | velmorak restore - blank.img\n"
           "         velmorak verify /srv/backup/cf-card\n"
           "         velmorak info /srv/backup/cf-card\n"
           "         velmorak restore --create /srv/backup/cf-card dos622.img\n"
           "Exit status of a batch command: 0 when every operation ended as it should\n"
           "(compare: everything matched); 1 when compare or verify found a difference,\n"
           "damage or an unfinished restore; 2 for a bad command line, a refusal or any\n"
           "error, a failed write to standard output included (the reason on standard\n"
           "error); 3 when a backup finished with unreadable sectors (named on standard\n"
           "error and in VELMORAK.SUM); 128 + N after stop signal N.\n";
}

}  // namespace velmorak::batch
