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
#include "batch/batch_info.h"
#include "batch/create_restore.h"
#include "batch/batch_dialogue.h"
#include "batch/batch_options.h"
#include "batch/image_verification.h"
#include "console/scripted_console.h"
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

// The menu keys of the system-area operation and the cluster operation of each verb.
struct VerbKeys {
    char system_area;
    char clusters;
};

VerbKeys KeysOf(BatchVerb verb) {
    switch (verb) {
        case BatchVerb::Compare: return {'2', '5'};
        case BatchVerb::Restore: return {'3', '6'};
        default: return {'1', '4'};
    }
}

// The drives of each verb, in the order of its PATHs, with the roles their prompts name.
struct PathDrive {
    char letter;
    std::string_view role;
};
std::vector<PathDrive> DrivesOf(const BatchOptions& options) {
    // restore --create makes its TARGET itself: the second PATH is no drive yet.
    if (options.create) return {{kBackupLetter, drives::kBackupRole}};
    switch (options.verb) {
        case BatchVerb::Backup: return {{kSourceLetter, drives::kSourceRole}, {kBackupLetter, drives::kBackupRole}};
        case BatchVerb::Compare: return {{kTargetLetter, drives::kTargetRole}, {kBackupLetter, drives::kBackupRole}};
        case BatchVerb::Restore: return {{kBackupLetter, drives::kBackupRole}, {kTargetLetter, drives::kTargetRole}};
        case BatchVerb::Verify:
        case BatchVerb::Info: break;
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

// Runs one operation; its exit status, and its ending in `ending`.
int RunOperation(BatchConsole& console, const BatchAnswers& answers, const operations::OperationEntry& operation,
                 base::Ending& ending) {
    const std::string name(operation.batchName);
    console.BeginOperation(name);
    ending = base::Ending::Failed;
    base::OperationOutcome outcome;
    try {
        BatchDialogue dialogue(console, answers);
        outcome = operation.run(dialogue);
    } catch (const UnansweredWait& wait) {
        return Fail(name + ": " + wait.what());
    } catch (const console::InputExhausted&) {
        if (const int signal = console::PendingStopSignal(); signal != 0) return base::ExitStatusOfSignal(signal);
        return Fail(name + ": ended at a key wait");
    }
    ending = outcome.ending;
    const int status = base::ExitStatusOf(outcome.ending, console::PendingStopSignal());
    if (status == base::kExitFailed) {
        return Fail(name + ": " +
                    (base::ReasonLine(outcome).empty() ? std::string("ended without a closing line")
                                                       : base::ReasonLine(outcome)));
    }
    return status;
}

// The answers of the dialogue, from the command line.
BatchAnswers AnswersOf(const BatchOptions& options) {
    return {.replace = options.replace, .retries = options.retries, .dry_run = options.dry_run};
}

// Maps the PATHs of `options` to the batch drives and installs the batch console around
// `run`, which gets the console; the exit status of `run`, or of the mapping that failed.
template <typename Run>
int WithBatchDrives(const BatchOptions& options, Run run) {
    const std::vector<PathDrive> drives = DrivesOf(options);
    std::array<std::optional<host::DriveSpec>, host::kDriveCount> specs;
    std::map<std::string, char> letters;
    for (size_t i = 0; i < drives.size(); ++i) {
        const auto spec = host::ResolveDriveArgument({options.paths[i], drives[i].letter - 'A', options.paths[i]});
        if (!spec.ok()) return Fail(spec.error());
        specs[static_cast<size_t>(drives[i].letter - 'A')] = *spec;
        letters[std::string(drives[i].role)] = drives[i].letter;
    }
    if (options.create) letters[std::string(drives::kTargetRole)] = kTargetLetter;
    host::SetDriveMap(specs);

    // Lines go to a pipe as often as not; a reader that goes away must not kill the run.
    signal(SIGPIPE, SIG_IGN);
    console::CatchStopSignals();
    BatchConsoleScope scope(
        std::make_unique<BatchConsole>(letters, STDOUT_FILENO, isatty(STDERR_FILENO) ? STDERR_FILENO : -1));
    return WithLinesWritten(scope.Console(), run(scope.Console()));
}

// verify BACKUP: the images against their checksums.
int RunVerify(const BatchOptions& options) {
    return WithBatchDrives(options, [&](BatchConsole& console) {
        try {
            BatchDialogue dialogue(console, AnswersOf(options));
            const base::OperationOutcome outcome = VerifyImages(dialogue, kBackupLetter);
            const int status = base::ExitStatusOf(outcome.ending, console::PendingStopSignal());
            if (status == base::kExitFailed && !outcome.closing.empty()) Fail("verify: " + outcome.closing);
            return status;
        } catch (const UnansweredWait& wait) {
            return Fail(std::string("verify: ") + wait.what());
        } catch (const console::InputExhausted&) {
            return 128 + console::PendingStopSignal();
        }
    });
}

// info BACKUP: what the backup holds.
int RunInfo(const BatchOptions& options) {
    return WithBatchDrives(options, [&](BatchConsole& console) {
        try {
            BatchDialogue dialogue(console, AnswersOf(options));
            const base::OperationOutcome outcome = DescribeBackupImages(dialogue, kBackupLetter, options.json);
            const int status = base::ExitStatusOf(outcome.ending, console::PendingStopSignal());
            if (status == base::kExitFailed) Fail("info: " + base::ReasonLine(outcome));
            return status;
        } catch (const console::InputExhausted&) {
            return 128 + console::PendingStopSignal();
        }
    });
}

// restore --create BACKUP NEW-IMAGE: the checks, then both restores into the new file.
int RunCreate(const BatchOptions& options) {
    return WithBatchDrives(options, [&](BatchConsole& console) {
        const BatchAnswers answers = AnswersOf(options);
        try {
            BatchDialogue dialogue(console, answers);
            const CreateRestore restore{kBackupLetter, kTargetLetter, options.paths[1], options.dry_run, [&](char key) {
                                            base::Ending ending = base::Ending::Failed;
                                            return RunOperation(console, answers, *operations::FindOperation(key),
                                                                ending);
                                        }};
            const CreateRestoreEnd end = RunCreateRestore(dialogue, restore);
            if (!end.error.empty()) Fail("restore: " + end.error);
            return end.status;
        } catch (const UnansweredWait& wait) {
            return Fail(std::string("restore: ") + wait.what());
        } catch (const console::InputExhausted&) {
            return 128 + console::PendingStopSignal();
        }
    });
}

// backup, compare, restore: the system-area operation and the cluster one of the verb,
// as the options choose.
int RunMenuOperations(const BatchOptions& options) {
    return WithBatchDrives(options, [&](BatchConsole& console) {
        const VerbKeys keys = KeysOf(options.verb);
        const BatchAnswers answers = AnswersOf(options);
        int status = base::kExitSucceeded;
        for (const auto& [wanted, key] :
             {std::pair{options.system_area, keys.system_area}, std::pair{options.clusters, keys.clusters}}) {
            if (!wanted) continue;
            base::Ending ending = base::Ending::Failed;
            const int result = RunOperation(console, answers, *operations::FindOperation(key), ending);
            if (result > status) status = result;
            // An error ends the command; a difference lets the other compare run too.
            if (result > base::kExitFoundDifference || !base::CommandContinuesAfter(ending)) break;
        }
        return status;
    });
}

// Writes `text` whole to standard output; the exit status.
int Print(const std::string& text) {
    if (!console::WriteAll(STDOUT_FILENO, text)) return Fail("could not write standard output");
    return base::kExitSucceeded;
}

}  // namespace

int RunBatchCommand(const std::vector<std::string>& arguments) {
    const auto parsed = ParseBatchOptions(arguments);
    if (!parsed.ok()) return Fail(parsed.error().message);
    const BatchOptions& options = *parsed;
    if (options.help) return Print(host::UsageText() + "\n" + BatchHelpText());
    if (options.version) return Print(host::VersionText());

    // One flow per verb.
    switch (options.verb) {
        case BatchVerb::Backup: return RunMenuOperations(options);
        case BatchVerb::Compare: return RunMenuOperations(options);
        case BatchVerb::Restore:
            if (options.create) return RunCreate(options);
            return RunMenuOperations(options);
        case BatchVerb::Verify: return RunVerify(options);
        case BatchVerb::Info: return RunInfo(options);
    }
    return Fail("no batch command");
}

}  // namespace velmorak::batch
