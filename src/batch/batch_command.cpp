// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/batch_command.h"

#include <signal.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <tuple>

#include "batch/batch_backup.h"
#include "batch/batch_console.h"
#include "batch/batch_dialogue.h"
#include "batch/batch_info.h"
#include "batch/batch_options.h"
#include "batch/batch_report.h"
#include "batch/batch_restore.h"
#include "batch/image_verification.h"
#include "batch/create_restore.h"
#include "batch/unreadable_report.h"
#include "console/scripted_console.h"
#include "console/stop_signals.h"
#include "drives/drive_claims.h"
#include "drives/drive_queries.h"
#include "drives/drive_selection.h"
#include "drives/image_file.h"
#include "drives/restore_marks.h"
#include "drives/volume_session.h"
#include "host/backup_archive.h"
#include "imagesums/staged_pair.h"
#include "host/command_line.h"
#include "host/drive_map.h"
#include "host/transfer_failure.h"
#include "operations/operation_table.h"
#include "sysimage/restore_system_area.h"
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
std::vector<PathDrive> DrivesOf(BatchVerb verb) {
    switch (verb) {
        case BatchVerb::Backup: return {{kSourceLetter, drives::kSourceRole}, {kBackupLetter, drives::kBackupRole}};
        case BatchVerb::Compare: return {{kTargetLetter, drives::kTargetRole}, {kBackupLetter, drives::kBackupRole}};
        case BatchVerb::Restore: return {{kBackupLetter, drives::kBackupRole}, {kTargetLetter, drives::kTargetRole}};
        case BatchVerb::Verify:
        case BatchVerb::Info: break;
    }
    return {{kBackupLetter, drives::kBackupRole}};
}

// The answers of the dialogue, from the command line.
BatchAnswers AnswersOf(const BatchOptions& options) {
    return {.replace = options.replace, .retries = options.retries, .dry_run = options.dry_run};
}

// Writes `line` and its line end to standard error. Where standard error cannot be
// written either, the exit status is all that is left to tell it.
void WriteError(const std::string& line) { (void)console::WriteAll(STDERR_FILENO, line + "\n"); }

// Writes the error line "velmorak: VERB: PATH: what: system error text"; exit status 2.
int Fail(BatchVerb verb, const std::string& path, const std::string& what, int error_number = 0) {
    WriteError(ErrorLine({verb, path, what, std::nullopt, error_number}));
    return base::kExitFailed;
}

// One batch command as it runs: its options, the PATHs of its line and what each drive is
// mapped to (a private folder in place of a tar archive), and where its lines go.
struct BatchRun {
    const BatchOptions& options;
    std::vector<std::string> mapped;  // beside options.paths, what the drives are mapped to
    int line_fd = STDOUT_FILENO;      // standard error when standard output carries a tar stream
    std::optional<host::StagingFolder> staging;
};

// The PATH of the command's drive of `role`; empty when it has none.
std::string PathOfRole(const BatchRun& run, std::string_view role) {
    const std::vector<PathDrive> drives = DrivesOf(run.options.verb);
    for (size_t i = 0; i < drives.size() && i < run.options.paths.size(); ++i) {
        if (drives[i].role == role) return run.options.paths[i];
    }
    return {};
}

// The role of the drive an error line names by its own words, the first named; the volume
// of the command (SOURCE, TARGET, else BACKUP) when it names none.
std::string_view RoleNamedIn(const BatchRun& run, const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    struct Word {
        std::string_view word;
        std::string_view role;
    };
    constexpr Word kWords[] = {{"source", drives::kSourceRole},
                               {"target", drives::kTargetRole},
                               {"backup", drives::kBackupRole},
                               {"velmorak.", drives::kBackupRole},
                               // The screen's "File read error" is of an image file.
                               {"file", drives::kBackupRole}};
    size_t first = std::string::npos;
    std::string_view role;
    for (const Word& word : kWords) {
        const size_t at = lower.find(word.word);
        if (at < first && !PathOfRole(run, word.role).empty()) {
            first = at;
            role = word.role;
        }
    }
    if (!role.empty()) return role;
    for (const std::string_view volume : {drives::kSourceRole, drives::kTargetRole}) {
        if (!PathOfRole(run, volume).empty()) return volume;
    }
    return drives::kBackupRole;
}

// The system's words and the place of the host call behind an error that ended an
// operation: the last failed call of the drive of `role`, else of another drive of the
// command (whose path the error then names).
void AddHostFailure(const BatchRun& run, std::string_view role, ReportedError& error) {
    const std::vector<PathDrive> drives = DrivesOf(run.options.verb);
    std::optional<host::TransferFailure> failure;
    for (const bool named : {true, false}) {
        for (size_t i = 0; i < drives.size() && i < run.options.paths.size() && !failure; ++i) {
            if ((drives[i].role == role) != named) continue;
            failure = host::LastTransferFailure(drives[i].letter - 'A');
            if (failure) error.path = run.options.paths[i];
        }
    }
    if (!failure) return;
    error.error_number = failure->errno_value;
    // The file error number the operation said ("File write error: 29") is the system
    // error's own translation: the system's words stand in its place.
    static const std::regex kFileErrorNumber("(error): [0-9]+\\b");
    error.what = std::regex_replace(error.what, kFileErrorNumber, "$1");
    if (failure->unit == host::TransferFailure::Unit::None) return;
    const bool sectors = failure->unit == host::TransferFailure::Unit::Sectors;
    error.range = ReportedRange{sectors ? ReportedRange::Unit::Sectors : ReportedRange::Unit::Bytes,
                                static_cast<int64_t>(failure->first), static_cast<int64_t>(failure->last)};
}

// The error that ended an operation, from its outcome and the lines it said: its reason;
// else its closing line when that was said as an error (a refusal); else its notes (a
// success line whose checksums could not be stored or checked); and the error lines said
// before it after it, as its causes. `told` gets each line the error holds.
ReportedError ErrorOf(const BatchRun& run, const base::OperationOutcome& outcome, const BatchDialogue& dialogue,
                      std::vector<std::string>& told) {
    const std::vector<std::string>& error_lines = dialogue.ErrorLines();
    const auto said_as_error = [&](const std::string& line) {
        return std::find(error_lines.begin(), error_lines.end(), line) != error_lines.end();
    };
    std::string what = PlainLine(outcome.reason);
    told = {what};
    if (what.empty() && (said_as_error(PlainLine(outcome.closing)) || outcome.notes.empty())) {
        what = PlainLine(outcome.closing);
        told = {what};
    }
    if (what.empty()) {
        told.clear();
        for (const std::string& note : outcome.notes) {
            told.push_back(PlainLine(note));
            what += (what.empty() ? "" : "; ") + told.back();
        }
    }
    if (what.empty() && !error_lines.empty()) {
        what = error_lines.back();
        told = {what};
    }
    if (what.empty()) what = "ended without a closing line";
    std::string causes;
    for (const std::string& line : error_lines) {
        if (line.empty() || std::find(told.begin(), told.end(), line) != told.end()) continue;
        causes += (causes.empty() ? "" : "; ") + line;
        told.push_back(line);
    }
    if (!causes.empty()) what += ": " + causes;
    std::string_view role = dialogue.FailedRole();
    // "Drive D: in use by another process": the drive's path says which.
    for (const PathDrive& drive : DrivesOf(run.options.verb)) {
        const std::string named = std::string("Drive ") + drive.letter + ": ";
        if (what.starts_with(named)) {
            what.erase(0, named.size());
            role = drive.role;
        }
    }
    if (role.empty()) role = RoleNamedIn(run, what);
    ReportedError error{run.options.verb, PathOfRole(run, role), what, std::nullopt, 0};
    if (outcome.ending == base::Ending::Failed || outcome.ending == base::Ending::Refused)
        AddHostFailure(run, role, error);
    return error;
}

// The result lines of an operation on the line output, but for those its error tells.
void WriteResults(BatchConsole& console, const BatchDialogue& dialogue, const std::vector<std::string>& told) {
    for (const std::string& line : dialogue.ResultLines()) {
        if (std::find(told.begin(), told.end(), line) == told.end()) console.WriteResult(line);
    }
}

// The operation's line (or JSON object) on the line output and its error on standard error.
void Report(BatchConsole& console, const BatchRun& run, const ReportedOperation& operation) {
    if (run.options.json) {
        console.WriteLine(OperationJson(operation));
    } else if (run.options.verbosity != BatchVerbosity::Quiet) {
        console.WriteLine(OperationLine(operation));
    }
    if (operation.error) WriteError(ErrorLine(*operation.error));
}

using OperationBody = std::function<base::OperationOutcome(BatchDialogue&)>;

// Runs one operation and reports it; its exit status, and its ending in `ending`.
int RunOperation(BatchConsole& console, const BatchRun& run, const std::string& name, ReportedPart part,
                 const OperationBody& body, base::Ending& ending, bool report_success = true) {
    console.BeginOperation(name);
    host::ClearTransferFailures();
    ending = base::Ending::Failed;
    ReportedOperation reported{run.options.verb, part, run.options.paths, {}, 0, {}, 0, std::nullopt};
    const auto started = std::chrono::steady_clock::now();
    BatchDialogue dialogue(console, AnswersOf(run.options));
    try {
        reported.outcome = body(dialogue);
    } catch (const UnansweredWait& wait) {
        reported.outcome = base::MakeOutcome(base::Ending::Failed, wait.what());
    } catch (const console::InputExhausted&) {
        if (const int signal = console::PendingStopSignal(); signal != 0) return base::ExitStatusOfSignal(signal);
        reported.outcome = base::MakeOutcome(base::Ending::Failed, "ended at a key wait");
    }
    reported.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ending = reported.outcome.ending;
    reported.unreadable_sectors = UnreadableSectorsOf(reported.outcome);
    ReportUnreadable(name, PathOfRole(run, drives::kSourceRole), reported.outcome);
    reported.exit_status = base::ExitStatusOf(reported.outcome.ending, console::PendingStopSignal());
    // Checks that let the command go on are no operation of their own to report.
    if (!report_success && reported.exit_status == base::kExitSucceeded) return reported.exit_status;
    std::vector<std::string> told;
    if (reported.exit_status == base::kExitFailed) reported.error = ErrorOf(run, reported.outcome, dialogue, told);
    WriteResults(console, dialogue, told);
    Report(console, run, reported);
    return reported.exit_status;
}

// The index of BACKUP among the PATHs of the command.
size_t BackupIndex(BatchVerb verb) {
    const std::vector<PathDrive> drives = DrivesOf(verb);
    for (size_t i = 0; i < drives.size(); ++i) {
        if (drives[i].role == drives::kBackupRole) return i;
    }
    return 0;
}

// Makes what BACKUP names ready for the drive map: a backup folder that does not exist yet
// is made (its parent must exist); a tar archive or stream becomes a private folder, empty
// for a backup (or holding the images of an archive that a backup of one half adds to),
// holding the archive's images for the others. The exit status of what failed, or 0.
int PrepareBackup(BatchRun& run) {
    const BatchVerb verb = run.options.verb;
    const size_t index = BackupIndex(verb);
    const std::string& path = run.options.paths[index];
    const host::ArchiveKind kind = host::ArchiveKindOf(path);
    const bool backup = verb == BatchVerb::Backup;
    const bool one_half = !run.options.system_area || !run.options.clusters;
    struct stat st {};
    const bool exists = stat(path.c_str(), &st) == 0;

    const bool missing = !exists && errno == ENOENT && !host::NamesPartitionOfFile(path);
    if (backup && run.options.dry_run && (kind != host::ArchiveKind::None || missing)) {
        // Nothing is made: the checks look at the folder the backup would go into.
        if (kind == host::ArchiveKind::Stream) {
            const char* tmp = std::getenv("TMPDIR");
            run.mapped[index] = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        } else {
            run.mapped[index] = std::filesystem::path(path).parent_path().string();
            if (run.mapped[index].empty()) run.mapped[index] = ".";
        }
        if (kind == host::ArchiveKind::Stream) run.line_fd = STDERR_FILENO;
        return base::kExitSucceeded;
    }
    if (kind == host::ArchiveKind::None) {
        if (!backup || !missing) return base::kExitSucceeded;
        if (mkdir(path.c_str(), 0777) != 0) return Fail(verb, path, "cannot make the backup folder", errno);
        return base::kExitSucceeded;
    }
    if (backup && one_half && (kind == host::ArchiveKind::Stream || !exists)) {
        if (kind == host::ArchiveKind::Stream) run.line_fd = STDERR_FILENO;
        return Fail(verb, path,
                    "an archive holds both halves: --system and --clusters only add to an archive file that exists");
    }
    base::Result<host::StagingFolder, host::ArchiveError> staged = base::Failure(host::ArchiveError{});
    if (backup && kind == host::ArchiveKind::Stream) {
        run.line_fd = STDERR_FILENO;
        if (isatty(STDOUT_FILENO)) return Fail(verb, path, "a tar stream is not written to a terminal");
        staged = host::StagingFolder::Make("");
    } else if (backup && !one_half) {
        staged = host::StagingFolder::Beside(path);
    } else if (kind == host::ArchiveKind::Stream) {
        staged = host::ExtractBackupArchive(STDIN_FILENO, "");
    } else {
        // A backup of one half keeps the other half that the archive holds.
        staged = host::ExtractBackupArchiveFile(path, "");
    }
    if (!staged.ok()) return Fail(verb, path, host::ArchiveErrorText(staged.error()));
    run.staging = std::move(*staged);
    run.mapped[index] = run.staging->path();
    return base::kExitSucceeded;
}

// After a backup into a tar archive: the private folder packed into it (renamed over the
// archive when whole) or onto standard output. The exit status of what failed, or 0.
int FinishBackup(const BatchRun& run) {
    if (!run.staging || run.options.verb != BatchVerb::Backup) return base::kExitSucceeded;
    const std::string& path = run.options.paths[BackupIndex(run.options.verb)];
    const auto packed = host::ArchiveKindOf(path) == host::ArchiveKind::Stream
                            ? host::WriteBackupArchiveStream(run.staging->path(), STDOUT_FILENO)
                            : host::WriteBackupArchive(run.staging->path(), path);
    if (!packed.ok()) return Fail(run.options.verb, path, host::ArchiveErrorText(packed.error()));
    return base::kExitSucceeded;
}

// -n: the checks of the real run, nothing written. Every drive is claimed as the real run
// would claim it and must hold a FAT volume (BACKUP of a backup: a folder it may write);
// a backup then looks for room for its images as the real backup does, a restore of both
// makes the real restore's checks before its first write, a restore of one half verifies
// its image (and the system image's fit on the TARGET).
int DryRun(BatchConsole& console, const BatchRun& run) {
    const BatchVerb verb = run.options.verb;
    const auto started = std::chrono::steady_clock::now();
    host::ClearTransferFailures();
    ReportedOperation reported{verb, ReportedPart::Whole, run.options.paths, {}, 0, {}, 0, std::nullopt};
    const auto refuse_with = [&](const ReportedError& error) {
        reported.outcome = base::MakeOutcome(base::Ending::Refused, error.what);
        reported.exit_status = base::kExitFailed;
        reported.error = error;
        Report(console, run, reported);
        return base::kExitFailed;
    };
    const auto refuse = [&](const std::string& path, const std::string& what, int error_number) {
        return refuse_with(ReportedError{verb, path, what, std::nullopt, error_number});
    };
    const auto go_ahead = [&] {
        reported.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        reported.outcome = base::MakeOutcome(base::Ending::Succeeded, "dry run: the real run would go ahead");
        if (run.options.json) {
            console.WriteLine(OperationJson(reported));
        } else if (run.options.verbosity != BatchVerbosity::Quiet) {
            console.WriteLine(std::string("velmorak: ") + BatchVerbWord(verb) + ": " + run.options.paths[0] + " -> " +
                              run.options.paths[1] + ": dry run: nothing written, the real run would go ahead");
        }
        return base::kExitSucceeded;
    };
    drives::DriveClaims claims;
    const std::vector<PathDrive> drives = DrivesOf(verb);
    for (size_t i = 0; i < drives.size(); ++i) {
        const bool backup_drive = drives[i].role == drives::kBackupRole;
        const bool writes = verb == BatchVerb::Backup ? backup_drive : !backup_drive;
        const drives::Role role = backup_drive                            ? drives::Role::Backup
                                  : drives[i].role == drives::kSourceRole ? drives::Role::Source
                                                                          : drives::Role::Target;
        if (!claims.TryClaim({drives[i].letter, role}, writes ? drives::DriveUse::Write : drives::DriveUse::Read)) {
            return refuse(run.options.paths[i], "in use by another velmorak", 0);
        }
        if (drives::GetDiskInfo(drives[i].letter).SectorsPerCluster == -1) {
            return refuse(run.options.paths[i], "not a formatted FAT12 or FAT16 volume", 0);
        }
        if (writes && backup_drive && access(run.mapped[i].c_str(), W_OK) != 0) {
            return refuse(run.options.paths[i], "cannot write the backup folder", errno);
        }
    }
    // A check of the real run, run as it runs there: its refusal is the dry run's, with the
    // real run's words.
    const auto refused_by = [&](const base::OperationOutcome& outcome, const BatchDialogue& dialogue) {
        std::vector<std::string> told;
        if (outcome.ending == base::Ending::Succeeded) {
            WriteResults(console, dialogue, told);
            return false;
        }
        const ReportedError error = ErrorOf(run, outcome, dialogue, told);
        WriteResults(console, dialogue, told);
        (void)refuse_with(error);
        return true;
    };
    if (verb == BatchVerb::Backup) {
        // The room the real backup looks for: beside the old pair, or in its place with --replace.
        auto source = drives::OpenVolumeSession({kSourceLetter, drives::Role::Source});
        if (!source) return refuse(run.options.paths[0], "not a formatted FAT12 or FAT16 volume", 0);
        BatchDialogue dialogue(console, AnswersOf(run.options));
        imagesums::RoomCheck room = imagesums::CheckBackupRoom(dialogue, kBackupLetter,
                                                               BackupImageBytes(run.options.system_area,
                                                                                run.options.clusters, *source),
                                                               imagesums::NewBackupIdentity(*source));
        if (room.end && refused_by(*room.end, dialogue)) return base::kExitFailed;
    }
    if (verb == BatchVerb::Restore) {
        // A restore of both: the checks the real restore makes before its first write.
        if (run.options.system_area && run.options.clusters) {
            BatchDialogue dialogue(console, AnswersOf(run.options));
            const base::OperationOutcome checked = CheckBothImagesBeforeRestore(dialogue);
            if (const int signal = console::PendingStopSignal(); signal != 0) return base::ExitStatusOfSignal(signal);
            if (refused_by(checked, dialogue)) return base::kExitFailed;
            return go_ahead();
        }
        // A restore of one half: its image verified, and a system image's fit on the TARGET.
        BatchDialogue dialogue(console, AnswersOf(run.options));
        const base::OperationOutcome verified = VerifyImages(dialogue, kBackupLetter);
        if (const int signal = console::PendingStopSignal(); signal != 0) return base::ExitStatusOfSignal(signal);
        if (refused_by(verified, dialogue)) return base::kExitFailed;
        if (!run.options.system_area) return go_ahead();
        BatchDialogue fit(console, AnswersOf(run.options));
        if (refused_by(sysimage::CheckSystemAreaRestore(fit), fit)) return base::kExitFailed;
    }
    return go_ahead();
}

// Maps the drives of the command and installs the batch console around `run_body`, which
// gets the console; the exit status of `run_body`, or of what failed before or after it.
int WithBatchDrives(const BatchOptions& options, const std::function<int(BatchConsole&, const BatchRun&)>& run_body) {
    // Lines go to a pipe as often as not; a reader that goes away must not kill the run.
    // A stop signal ends it at its next step, with the private folder removed.
    signal(SIGPIPE, SIG_IGN);
    console::CatchStopSignals();
    BatchRun run{options, options.paths, STDOUT_FILENO, std::nullopt};
    if (const int status = PrepareBackup(run); status != base::kExitSucceeded) return status;
    const std::vector<PathDrive> drives = DrivesOf(options.verb);
    std::array<std::optional<host::DriveSpec>, host::kDriveCount> specs;
    std::map<std::string, char> letters;
    for (size_t i = 0; i < drives.size(); ++i) {
        // restore --create makes its TARGET itself: NEW-IMAGE is no drive yet.
        if (options.create && drives[i].role == drives::kTargetRole) {
            letters[std::string(drives[i].role)] = drives[i].letter;
            continue;
        }
        const auto spec = host::ResolveDriveArgument({options.paths[i], drives[i].letter - 'A', run.mapped[i]});
        if (!spec.ok()) return Fail(options.verb, "", spec.error());
        specs[static_cast<size_t>(drives[i].letter - 'A')] = *spec;
        letters[std::string(drives[i].role)] = drives[i].letter;
    }
    host::SetDriveMap(specs);

    BatchConsoleScope scope(
        std::make_unique<BatchConsole>(letters, run.line_fd, isatty(STDERR_FILENO) ? STDERR_FILENO : -1));
    BatchConsole& console = scope.Console();
    console.SetVerbosity(options.json ? BatchVerbosity::Quiet : options.verbosity);
    // restore --create makes its own dry run: its TARGET does not exist yet.
    int status = options.dry_run && !options.create ? DryRun(console, run) : run_body(console, run);
    if (!options.dry_run && status != base::kExitFailed && status < 128) {
        if (const int packed = FinishBackup(run); packed != base::kExitSucceeded) status = packed;
    }
    // A command whose lines could not all be written has failed, whatever its operations did.
    if (console.WriteFailed() && status < 128) {
        return Fail(options.verb, run.line_fd == STDOUT_FILENO ? "standard output" : "standard error", "cannot write",
                    console.WriteError());
    }
    return status;
}

// verify BACKUP: the images against their checksums.
int RunVerify(const BatchOptions& options) {
    return WithBatchDrives(options, [](BatchConsole& console, const BatchRun& run) {
        base::Ending ending = base::Ending::Failed;
        return RunOperation(
            console, run, "verify", ReportedPart::Whole,
            [](BatchDialogue& dialogue) { return VerifyImages(dialogue, kBackupLetter); }, ending);
    });
}

// info BACKUP: the description is what the command writes, its lines (unless -q) or its
// JSON object; an error is reported as any other.
int RunInfo(const BatchOptions& options) {
    return WithBatchDrives(options, [](BatchConsole& console, const BatchRun& run) {
        BatchDialogue dialogue(console, AnswersOf(run.options));
        host::ClearTransferFailures();
        BackupInfo info;
        try {
            info = DescribeBackupImages(dialogue, kBackupLetter, run.options.json);
        } catch (const console::InputExhausted&) {
            return base::ExitStatusOfSignal(console::PendingStopSignal());
        }
        const base::OperationOutcome& outcome = info.outcome;
        // The description's own columns, not a result line's words.
        for (const std::string& line : info.lines) {
            if (run.options.json || run.options.verbosity != BatchVerbosity::Quiet) console.WriteLine(line);
        }
        const int status = base::ExitStatusOf(outcome.ending, console::PendingStopSignal());
        if (status == base::kExitFailed) {
            std::vector<std::string> told;
            WriteError(ErrorLine(ErrorOf(run, outcome, dialogue, told)));
        }
        return status;
    });
}

// restore --create BACKUP NEW-IMAGE: one operation, the checks and both restores into the
// new file.
int RunCreate(const BatchOptions& options) {
    return WithBatchDrives(options, [](BatchConsole& console, const BatchRun& run) {
        const CreateRestore restore{kBackupLetter, kTargetLetter, run.options.paths[1], run.options.dry_run};
        base::Ending ending = base::Ending::Failed;
        return RunOperation(
            console, run, "restore", ReportedPart::Whole,
            [&](BatchDialogue& dialogue) { return RestoreIntoNewImage(dialogue, restore); }, ending);
    });
}

// backup, compare, restore: the system-area operation and the cluster one of the verb,
// as the options choose.
int RunMenuOperations(const BatchOptions& options) {
    return WithBatchDrives(options, [](BatchConsole& console, const BatchRun& run) {
        const VerbKeys keys = KeysOf(run.options.verb);
        int status = base::kExitSucceeded;
        for (const auto& [wanted, key, part] :
             {std::tuple{run.options.system_area, keys.system_area, ReportedPart::SystemArea},
              std::tuple{run.options.clusters, keys.clusters, ReportedPart::Clusters}}) {
            if (!wanted) continue;
            const operations::OperationEntry& operation = *operations::FindOperation(key);
            base::Ending ending = base::Ending::Failed;
            const int result = RunOperation(
                console, run, std::string(operation.batchName), part,
                [&](BatchDialogue& dialogue) { return operation.run(dialogue); }, ending);
            status = base::WorseExitStatus(status, result);
            // An error ends the command; a difference lets the other compare run too, and
            // unreadable sectors the other backup.
            if (!base::CommandContinuesAfter(ending)) break;
        }
        // A drive that holds an unfinished restore is no copy of its backup, whatever matched.
        if (run.options.verb == BatchVerb::Compare && status == base::kExitSucceeded &&
            !drives::UnfinishedRestoreLineOf(drives::DriveId{kTargetLetter, drives::Role::Target}).empty())
            status = base::kExitFoundDifference;
        return status;
    });
}

// restore BACKUP TARGET: both images checked before the first write of either
// (batch/batch_restore.h), the checks reported only when they refuse.
int RunRestore(const BatchOptions& options) {
    return WithBatchDrives(options, [](BatchConsole& console, const BatchRun& run) {
        return RunBatchRestore(run.options.system_area, run.options.clusters,
                               [&](const operations::OperationEntry& part, base::Ending& ending) {
                                   const bool checks = part.key == kRestoreChecksKey;
                                   const ReportedPart reported = checks            ? ReportedPart::Whole
                                                                 : part.key == '3' ? ReportedPart::SystemArea
                                                                                   : ReportedPart::Clusters;
                                   return RunOperation(
                                       console, run, std::string(part.batchName), reported,
                                       [&](BatchDialogue& dialogue) { return part.run(dialogue); }, ending, !checks);
                               });
    });
}

// backup: the images the options choose, one pair made the BACKUP's at the end.
int RunBackup(const BatchOptions& options) {
    return WithBatchDrives(options, [](BatchConsole& console, const BatchRun& run) {
        OpenSourceReadOnly(kSourceLetter);
        BatchBackup backup(run.options.system_area, run.options.clusters, kBackupLetter);
        int status = base::kExitSucceeded;
        for (const auto& [wanted, key, part, image] :
             {std::tuple{run.options.system_area, '1', ReportedPart::SystemArea, imagesums::SummedImage::System},
              std::tuple{run.options.clusters, '4', ReportedPart::Clusters, imagesums::SummedImage::Cluster}}) {
            if (!wanted) continue;
            base::Ending ending = base::Ending::Failed;
            const int result = RunOperation(
                console, run, std::string(operations::FindOperation(key)->batchName), part,
                [&, image = image](BatchDialogue& dialogue) { return backup.RunPart(dialogue, image); }, ending);
            status = base::WorseExitStatus(status, result);
            // Unreadable sectors let the other part run; anything else ends the backup.
            if (ending != base::Ending::Succeeded && ending != base::Ending::UnreadableKept) break;
        }
        return status;
    });
}

// Writes `text` whole to standard output; the exit status.
int Print(BatchVerb verb, const std::string& text) {
    errno = 0;
    if (!console::WriteAll(STDOUT_FILENO, text))
        return Fail(verb, "standard output", "cannot write", errno != 0 ? errno : EIO);
    return base::kExitSucceeded;
}

}  // namespace

int RunBatchCommand(const std::vector<std::string>& arguments) {
    const auto parsed = ParseBatchOptions(arguments);
    if (!parsed.ok()) {
        WriteError("velmorak: " + parsed.error().message);
        return base::kExitFailed;
    }
    const BatchOptions& options = *parsed;
    if (options.help) return Print(options.verb, host::UsageText() + "\n" + BatchHelpText());
    if (options.version) return Print(options.verb, host::VersionText());

    // One flow per verb.
    switch (options.verb) {
        case BatchVerb::Backup: return RunBackup(options);
        case BatchVerb::Compare: return RunMenuOperations(options);
        case BatchVerb::Restore:
            if (options.create) return RunCreate(options);
            return RunRestore(options);
        case BatchVerb::Verify: return RunVerify(options);
        case BatchVerb::Info: return RunInfo(options);
    }
    return base::kExitFailed;
}

}  // namespace velmorak::batch
