// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/operation_log.h"

#include <exception>
#include <vector>

#include "console/stop_signals.h"
#include "drives/dialogue.h"

namespace velmorak::ui {

namespace {

// Keeps one entry per operation in a shared list, and the Record functions write to its last entry
// while `running` is set. OperationRecord's constructor appends that entry and sets the flag; its
// destructor clears the flag and settles the closing text. An abandon overrides everything, then
// comes a finished outcome, then what the dialogue last recorded, unless an exception cut the
// operation short before its closing prompt.
struct Entry {
    std::string name;
    std::string drives;
    std::string closing;
    bool abandoned = false;
    bool finished = false;  // the closing line and drives came from the outcome
    bool at_closing_prompt = false;
};

std::vector<Entry> entries;
bool running = false;

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool EndsWithKeyToExit(std::string_view line) {
    return EndsWith(line, "press any key to exit") || EndsWith(line, "type any key to exit");
}

}  // namespace

void RecordClosingLine(std::string_view line) {
    if (!running) return;
    Entry& entry = entries.back();
    entry.closing = std::string(drives::OutcomeLine(line));
    // A new result means the dialogue went on, so an earlier prompt no longer vouches for the
    // closing line.
    entry.at_closing_prompt = false;
}

void RecordClosingPrompt() {
    if (running) entries.back().at_closing_prompt = true;
}

void RecordLineAcknowledged() {
    if (running && EndsWithKeyToExit(entries.back().closing)) entries.back().at_closing_prompt = true;
}

// The exception count taken here lets the destructor tell an unwinding that began during the
// operation from one already under way before it.
OperationRecord::OperationRecord(std::string_view name) : exceptions_(std::uncaught_exceptions()) {
    entries.push_back(Entry{std::string(name), "", "", false, false, false});
    running = true;
}

void OperationRecord::Finish(const base::OperationOutcome& outcome) {
    Entry& entry = entries.back();
    entry.finished = true;
    // The closing line with the notes that qualify a result ("... has no checksums: not
    // verified"), and the reason when the closing line does not tell it.
    entry.closing = outcome.closing;
    // Joins with one blank, and with none while the closing line is still empty.
    const auto add = [&entry](const std::string& line) { entry.closing += (entry.closing.empty() ? "" : " ") + line; };
    if (base::ExitStatusOf(outcome.ending) != base::kExitFailed) {
        for (const std::string& note : outcome.notes) add(note);
    }
    if (!outcome.reason.empty() && outcome.reason != outcome.closing) add(outcome.reason);
    // Drives in the outcome replace those recorded at selection; an outcome without drives keeps
    // the recorded ones.
    if (!outcome.drives.empty()) entry.drives.clear();
    for (const base::OutcomeDrive& drive : outcome.drives) {
        if (!entry.drives.empty()) entry.drives += ", ";
        entry.drives += drive.role + " " + drive.letter + ":";
    }
}

OperationRecord::~OperationRecord() {
    running = false;
    Entry& entry = entries.back();
    if (entry.abandoned) {
        entry.closing = "Abandoned";
        return;
    }
    if (entry.finished) return;
    // Cut short by the end of the run before its closing prompt: what it last said is no
    // result.
    if (std::uncaught_exceptions() > exceptions_ && !entry.at_closing_prompt) {
        const int signal = console::PendingStopSignal();
        entry.closing = signal != 0 ? "Not finished (stopped by signal " + std::to_string(signal) + ")"
                                    : std::string("Not finished (the keys ran out)");
    }
}

void RecordOperationDrives(const drives::DrivePair& drives) {
    if (!running) return;
    Entry& entry = entries.back();
    // Cleared first, so a second choice replaces the earlier pair instead of adding to it.
    entry.drives.clear();
    for (const drives::DriveId& drive : {drives.first, drives.second}) {
        if (!entry.drives.empty()) entry.drives += ", ";
        entry.drives += std::string(drive.RoleWord()) + " " + drive.letter + ":";
    }
}

void RecordOperationAbandoned() {
    if (running) entries.back().abandoned = true;
}

std::string OperationSummary() {
    std::string summary;
    for (const Entry& entry : entries) {
        // An entry X with neither drives nor closing line reads "X (no drives chosen): no closing
        // line".
        summary += entry.name + " (" + (entry.drives.empty() ? std::string("no drives chosen") : entry.drives) +
                   "): " + (entry.closing.empty() ? std::string("no closing line") : entry.closing) + "\n";
    }
    return summary;
}

void ClearOperationLog() {
    entries.clear();
    // Must go with the clearing: the Record functions call entries.back() while this is set, which
    // is undefined on an empty list.
    running = false;
}

}  // namespace velmorak::ui
