// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/batch_command.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "batch/batch_console.h"
#include "batch/batch_dialogue.h"
#include "batch/image_verification.h"
#include "batch/unreadable_report.h"
#include "console/stop_signals.h"
#include "drives/drive_selection.h"
#include "host/command_line.h"
#include "host/drive_map.h"
#include "operations/operation_table.h"
#include "ui/operation_log.h"

namespace velmorak::batch {

namespace {

// The fixed drives of a batch command: never A or B, so that nothing asks for a floppy.
constexpr char kSourceLetter = 'C';
constexpr char kBackupLetter = 'D';
constexpr char kTargetLetter = 'E';

struct VerbForm {
    std::string_view word;
    BatchCommand::Verb verb;
    size_t paths;
};
constexpr VerbForm kVerbs[] = {
    {"backup", BatchCommand::Verb::Backup, 2},
    {"compare", BatchCommand::Verb::Compare, 2},
    {"restore", BatchCommand::Verb::Restore, 2},
    {"verify", BatchCommand::Verb::Verify, 1},
};

// The menu keys of the system-area operation and the cluster operation of each verb.
struct VerbKeys {
    char system_area;
    char clusters;
};

VerbKeys KeysOf(BatchCommand::Verb verb) {
    switch (verb) {
        case BatchCommand::Verb::Compare: return {'2', '5'};
        case BatchCommand::Verb::Restore: return {'3', '6'};
        default: return {'1', '4'};
    }
}

// The drives of each verb, in the order of its PATHs, with the roles their prompts name.
struct PathDrive {
    char letter;
    std::string_view role;
};
std::vector<PathDrive> DrivesOf(BatchCommand::Verb verb) {
    switch (verb) {
        case BatchCommand::Verb::Backup:
            return {{kSourceLetter, drives::kSourceRole}, {kBackupLetter, drives::kBackupRole}};
        case BatchCommand::Verb::Compare:
            return {{kTargetLetter, drives::kTargetRole}, {kBackupLetter, drives::kBackupRole}};
        case BatchCommand::Verb::Restore:
            return {{kBackupLetter, drives::kBackupRole}, {kTargetLetter, drives::kTargetRole}};
        case BatchCommand::Verb::Verify: break;
    }
    return {{kBackupLetter, drives::kBackupRole}};
}

int Fail(const std::string& line) {
    std::fprintf(stderr, "velmorak: %s\n", line.c_str());
    return base::kExitFailed;
}

// A command whose lines could not all be written has failed, whatever its operations did.
int WithLinesWritten(const BatchConsole& console, int status) {
    if (!console.WriteFailed() || status >= 128) return status;
    return Fail("could not write standard output");
}

// Runs one operation; its exit status, and its ending in `ending`. `source` is the PATH of
// the SOURCE drive, which the lines of unreadable sectors name.
int RunOperation(BatchConsole& console, const operations::OperationEntry& operation, const std::string& source,
                 base::Ending& ending) {
    const std::string name(operation.batchName);
    console.BeginOperation(name);
    ending = base::Ending::Failed;
    base::OperationOutcome outcome;
    try {
        BatchDialogue dialogue(console);
        outcome = operation.run(dialogue);
    } catch (const UnansweredWait& wait) {
        return Fail(name + ": " + wait.what());
    } catch (const console::InputExhausted&) {
        if (const int signal = console::PendingStopSignal(); signal != 0) return base::ExitStatusOfSignal(signal);
        return Fail(name + ": ended at a key wait");
    }
    ending = outcome.ending;
    ReportUnreadable(name, source, outcome);
    const int status = base::ExitStatusOf(outcome.ending, console::PendingStopSignal());
    if (status == base::kExitFailed) {
        return Fail(name + ": " +
                    (base::ReasonLine(outcome).empty() ? std::string("ended without a closing line")
                                                       : base::ReasonLine(outcome)));
    }
    return status;
}

}  // namespace

bool IsBatchVerb(const std::string& word) {
    for (const VerbForm& form : kVerbs) {
        if (word == form.word) return true;
    }
    return false;
}

BatchCommand ParseBatchCommand(const std::vector<std::string>& arguments) {
    BatchCommand command;
    const VerbForm* form = nullptr;
    for (const VerbForm& candidate : kVerbs) {
        if (!arguments.empty() && arguments.front() == candidate.word) form = &candidate;
    }
    if (form == nullptr) {
        command.error = "no batch command";
        return command;
    }
    command.verb = form->verb;
    bool chosen = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--system" || argument == "--clusters") {
            if (command.verb == BatchCommand::Verb::Verify) {
                command.error = "verify takes no " + argument;
                return command;
            }
            if (chosen) {
                command.error = "--system and --clusters: one of them at most";
                return command;
            }
            chosen = true;
            command.system_area = argument == "--system";
            command.clusters = argument == "--clusters";
        } else if (argument.size() >= 2 && argument[0] == '-') {
            command.error = "unknown option " + argument;
            return command;
        } else if (argument.empty()) {
            command.error = "an empty PATH";
            return command;
        } else {
            command.paths.push_back(argument);
        }
    }
    if (command.paths.size() != form->paths) {
        command.error = std::string(form->word) + " takes " + (form->paths == 1 ? "one PATH" : "two PATHs") + ", not " +
                        std::to_string(command.paths.size());
    }
    return command;
}

int RunBatchCommand(const std::vector<std::string>& arguments) {
    const BatchCommand command = ParseBatchCommand(arguments);
    if (!command.error.empty()) return Fail(command.error + " (try --help)");

    const std::vector<PathDrive> drives = DrivesOf(command.verb);
    std::array<std::optional<host::DriveSpec>, host::kDriveCount> specs;
    std::map<std::string, char> letters;
    for (size_t i = 0; i < drives.size(); ++i) {
        const auto spec = host::ResolveDriveArgument({command.paths[i], drives[i].letter - 'A', command.paths[i]});
        if (!spec.ok()) return Fail(spec.error());
        specs[static_cast<size_t>(drives[i].letter - 'A')] = *spec;
        letters[std::string(drives[i].role)] = drives[i].letter;
    }
    host::SetDriveMap(specs);

    // Lines go to a pipe as often as not; a reader that goes away must not kill the run.
    signal(SIGPIPE, SIG_IGN);
    console::CatchStopSignals();
    BatchConsoleScope scope(
        std::make_unique<BatchConsole>(letters, STDOUT_FILENO, isatty(STDERR_FILENO) ? STDERR_FILENO : -1));

    if (command.verb == BatchCommand::Verb::Verify) {
        try {
            BatchDialogue dialogue(scope.Console());
            const base::OperationOutcome outcome = VerifyImages(dialogue, kBackupLetter);
            const int status = base::ExitStatusOf(outcome.ending, console::PendingStopSignal());
            if (status == base::kExitFailed && !outcome.closing.empty()) Fail("verify: " + outcome.closing);
            return WithLinesWritten(scope.Console(), status);
        } catch (const UnansweredWait& wait) {
            return Fail(std::string("verify: ") + wait.what());
        } catch (const console::InputExhausted&) {
            return 128 + console::PendingStopSignal();
        }
    }

    const VerbKeys keys = KeysOf(command.verb);
    int status = base::kExitSucceeded;
    for (const auto& [wanted, key] :
         {std::pair{command.system_area, keys.system_area}, std::pair{command.clusters, keys.clusters}}) {
        if (!wanted) continue;
        base::Ending ending = base::Ending::Failed;
        const int result = RunOperation(scope.Console(), *operations::FindOperation(key), command.paths.front(),
                                        ending);
        if (result > status) status = result;
        // An error ends the command; a difference lets the other compare run too, and a
        // backup with unreadable sectors the other backup.
        if ((result > base::kExitFoundDifference && result != base::kExitUnreadable) ||
            !base::CommandContinuesAfter(ending))
            break;
    }
    return WithLinesWritten(scope.Console(), status);
}

std::string BatchUsageText() {
    return "Batch commands (no screen; the operation's lines on standard output):\n"
           "  velmorak backup  [--system | --clusters] SOURCE BACKUP    keys 1 and 4\n"
           "  velmorak compare [--system | --clusters] DRIVE BACKUP     keys 2 and 5\n"
           "  velmorak restore [--system | --clusters] BACKUP TARGET    keys 3 and 6\n"
           "  velmorak verify  BACKUP\n"
           "SOURCE, DRIVE and TARGET are PATHs as in the drive map (an image file, FILE@N or\n"
           "a block device); BACKUP is a folder or such a PATH. --system runs only the\n"
           "system-area operation, --clusters only the cluster one. A restore keeps the\n"
           "images. Progress goes to standard error when it is a terminal.\n"
           "Example: velmorak backup /dev/sdb1 /srv/backup/cf-card\n"
           "         velmorak compare disk.img /srv/backup/cf-card\n"
           "         velmorak restore /srv/backup/cf-card blank.img\n"
           "         velmorak verify /srv/backup/cf-card\n"
           "Exit status of a batch command: 0 when every operation ended with its success\n"
           "line, 1 when a compare or verify found a difference or damage, 2 for a bad\n"
           "command line, a refusal or an error (the reason on standard error), 128 + N\n"
           "after signal N.\n";
}

}  // namespace velmorak::batch
