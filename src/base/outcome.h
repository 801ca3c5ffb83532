// SPDX-License-Identifier: GPL-3.0-or-later
// How an operation ended, as its caller reads it: the ending, the closing line the
// operation showed, its notes, its figures and its drives; and the one rule that turns an
// ending into the exit status of a batch command.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmorak::base {

enum class Ending {
    Succeeded,         // the operation did all it set out to do
    UnreadableKept,    // a backup finished its image, but some source sectors could not be
                       // read: they are stored as zeros and named in the outcome
    DifferencesFound,  // a compare came to its end and found differences
    ImageDamaged,      // an image did not match its checksum lines
    Refused,           // the operation declined before it changed anything
    Failed,            // an error ended the operation
    Abandoned,         // the exit popup's "Y", or the user left a question
};

// What the operation counted. Zero for what it did not count.
struct OutcomeFigures {
    int64_t sectors = 0;
    int64_t clusters = 0;
    int64_t bytes = 0;
    int64_t differing = 0;  // sectors or clusters found different
};

// One drive of the operation: its role ("Source"), its letter, and the path behind it when
// the caller knows it.
// Source sectors [first, first + count) that a backup could not read, and the bytes of its
// image that hold them as zeros (image_bytes 0: the image has no place for them, as a FAT
// sector no copy could give has none in VELMORAK.DAT).
struct UnreadableRun {
    int64_t first = 0;
    int64_t count = 0;
    int64_t image_offset = 0;
    int64_t image_bytes = 0;
    bool operator==(const UnreadableRun&) const = default;
};

struct OutcomeDrive {
    std::string role;
    char letter = 0;
    std::string path;
};

struct [[nodiscard]] OperationOutcome {
    Ending ending = Ending::Failed;
    // The line that ends the operation as it was shown, without outer blanks ("All sectors
    // backed up."); empty when the operation ended without one.
    std::string closing;
    // Lines shown after the closing line that qualify it ("VELMORAK.SYS has no checksums:
    // not verified"), without outer blanks.
    std::vector<std::string> notes;
    // Why an ending other than Succeeded came about when the closing line does not say it
    // (a success line shown over an image left without checksums); empty otherwise.
    std::string reason;
    OutcomeFigures figures;
    std::vector<OutcomeDrive> drives;
    // The image a backup wrote ("VELMORAK.DAT") and the source sectors it could not read,
    // ascending; empty when every sector was read.
    std::string image;
    std::vector<UnreadableRun> unreadable;
};

inline OperationOutcome MakeOutcome(Ending ending, std::string closing) {
    OperationOutcome outcome;
    outcome.ending = ending;
    outcome.closing = std::move(closing);
    return outcome;
}

// The line that tells why the operation ended as it did: its reason, else its closing line.
inline const std::string& ReasonLine(const OperationOutcome& outcome) {
    return outcome.reason.empty() ? outcome.closing : outcome.reason;
}

// Exit statuses of a batch command.
inline constexpr int kExitSucceeded = 0;
inline constexpr int kExitFoundDifference = 1;
inline constexpr int kExitFailed = 2;
inline constexpr int kExitUnreadable = 3;

// The exit status of one ending: 0 succeeded; 1 differences found or an image damaged;
// 2 refused, failed or abandoned; 3 backed up with unreadable sectors.
constexpr int ExitStatusOf(Ending ending) {
    switch (ending) {
        case Ending::Succeeded: return kExitSucceeded;
        case Ending::UnreadableKept: return kExitUnreadable;
        case Ending::DifferencesFound:
        case Ending::ImageDamaged: return kExitFoundDifference;
        case Ending::Refused:
        case Ending::Failed:
        case Ending::Abandoned: break;
    }
    return kExitFailed;
}

// The exit status of a run that a stop signal `signal` ended: 128 + N.
constexpr int ExitStatusOfSignal(int signal) { return 128 + signal; }

// The exit status of an operation: its ending's, unless stop signal `stop_signal` (0:
// none) came first.
constexpr int ExitStatusOf(Ending ending, int stop_signal) {
    return stop_signal != 0 ? ExitStatusOfSignal(stop_signal) : ExitStatusOf(ending);
}

// The exit status of a command whose operations ended with `a` and `b`: a stop signal's
// before an error's, an error's before unreadable sectors', those before a difference's.
constexpr int WorseExitStatus(int a, int b) {
    auto rank = [](int status) {
        switch (status) {
            case kExitSucceeded: return 0;
            case kExitFoundDifference: return 1;
            case kExitUnreadable: return 2;
            case kExitFailed: return 3;
        }
        return 4 + status;  // 128 + N
    };
    return rank(a) >= rank(b) ? a : b;
}

// Whether a batch command goes on to its next operation after one that ended so: after a
// success, a difference or a backup with unreadable sectors it does, after anything else
// it stops.
constexpr bool CommandContinuesAfter(Ending ending) {
    return ExitStatusOf(ending) <= kExitFoundDifference || ending == Ending::UnreadableKept;
}

}  // namespace velmorak::base
