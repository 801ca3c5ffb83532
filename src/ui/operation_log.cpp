// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/operation_log.h"

#include <exception>
#include <vector>

#include "console/console.h"
#include "console/stop_signals.h"

namespace velmorak {

namespace {

struct Entry {
    std::string name;
    std::string drives;
    std::string closing;
    bool abandoned = false;
    bool finished = false;  // the closing line and drives came from the outcome
};

std::vector<Entry> entries;
bool running = false;

std::string Trimmed(std::string text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string RowText(const TextScreen& screen, int row) {
    std::string text;
    for (int column = 1; column <= kScreenColumns; ++column) {
        const uint8_t c = screen.At(row, column).character;
        text += c == 0 || c == 255 ? ' ' : static_cast<char>(c);
    }
    return Trimmed(text);
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

bool IsClosingPrompt(std::string_view row) {
    return row == "Type any key to exit" || (row.substr(0, 7) == "Delete " && EndsWith(row, "(Y/N) ?"));
}

bool EndsWithKeyToExit(std::string_view row) {
    return EndsWith(row, "press any key to exit") || EndsWith(row, "type any key to exit");
}

std::string ClosingLine(const TextScreen& screen, bool& at_closing_prompt) {
    at_closing_prompt = false;
    for (int row = screen.CursorRow(); row >= 1; --row) {
        const std::string text = RowText(screen, row);
        if (text.empty()) continue;
        if (IsClosingPrompt(text)) {
            at_closing_prompt = true;
            continue;
        }
        if (EndsWithKeyToExit(text)) at_closing_prompt = true;
        return text;
    }
    return "";
}

OperationRecord::OperationRecord(std::string_view name) : exceptions_(std::uncaught_exceptions()) {
    entries.push_back(Entry{std::string(name), "", "", false, false});
    running = true;
}

void OperationRecord::Finish(const OperationOutcome& outcome) {
    Entry& entry = entries.back();
    entry.finished = true;
    // The closing line with the notes that qualify a result ("... has no checksums: not
    // verified"), and the reason when the closing line does not tell it.
    entry.closing = outcome.closing;
    const auto add = [&entry](const std::string& line) { entry.closing += (entry.closing.empty() ? "" : " ") + line; };
    if (ExitStatusOf(outcome.ending) != kExitFailed) {
        for (const std::string& note : outcome.notes) add(note);
    }
    if (!outcome.reason.empty() && outcome.reason != outcome.closing) add(outcome.reason);
    if (!outcome.drives.empty()) entry.drives.clear();
    for (const OutcomeDrive& drive : outcome.drives) {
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
    bool finished = false;
    entry.closing = ClosingLine(platform::Screen(), finished);
    // Cut short by the end of the run before its closing prompt: what it last showed is
    // no result.
    if (std::uncaught_exceptions() > exceptions_ && !finished) {
        const int signal = platform::PendingStopSignal();
        entry.closing = signal != 0 ? "Not finished (stopped by signal " + std::to_string(signal) + ")"
                                    : std::string("Not finished (the keys ran out)");
    }
}

void RecordOperationDrives(const DrivePair& drives) {
    if (!running) return;
    Entry& entry = entries.back();
    entry.drives.clear();
    for (const DriveId& drive : {drives.first, drives.second}) {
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
        summary += entry.name + " (" + (entry.drives.empty() ? std::string("no drives chosen") : entry.drives) +
                   "): " + (entry.closing.empty() ? std::string("no closing line") : entry.closing) + "\n";
    }
    return summary;
}

void ClearOperationLog() {
    entries.clear();
    running = false;
}

}  // namespace velmorak
