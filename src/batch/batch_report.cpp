// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/batch_report.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "clusterimage/backup_description.h"

namespace velmorak::batch {
namespace {

// A path or a message on one line of a log: control characters (a newline in a file
// name) as '?', so that one line stays one line.
std::string OneLine(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        // The cast matters where char is signed: the bytes of a UTF-8 name from 0x80 up would be
        // negative, fall below 0x20 and turn into '?'.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) c = '?';
    }
    return out;
}

// The number with `decimals` digits after the point, whatever the locale says.
std::string Fixed(double value, int decimals) {
    char text[64];
    // to_chars writes no terminating zero, so the string is built from the range up to end.ptr. A
    // value too long for the 64 bytes reports an error and gives "0" instead of half a number.
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return end.ec == std::errc() ? std::string(text, end.ptr) : "0";
}

// Only a count of exactly 1 takes the singular: 0 gives "0 sectors", 1 "1 sector", 1234 "1,234
// sectors".
std::string Counted(int64_t count, const char* one, const char* many) {
    return GroupedNumber(count) + " " + (count == 1 ? one : many);
}

// "disk.img -> /srv/bk", "disk.img with /srv/bk", "/srv/bk".
std::string PathsOf(const ReportedOperation& operation) {
    // Every verb but compare gets the arrow. The joint goes in before each path after the first,
    // so a single path shows none.
    const char* between = operation.verb == BatchVerb::Compare ? " with " : " -> ";
    std::string joined;
    for (size_t i = 0; i < operation.paths.size(); ++i) {
        if (i > 0) joined += between;
        joined += OneLine(operation.paths[i]);
    }
    return joined;
}

// "23,456 clusters, 91.6 MiB"; empty when the operation counted nothing.
std::string AmountOf(const ReportedOperation& operation) {
    const base::OutcomeFigures& figures = operation.outcome.figures;
    std::string amount;
    switch (operation.part) {
        // This part always has a text, so an operation that counted nothing still reads "system
        // area in 0.4 s" and not "done in 0.4 s".
        case ReportedPart::SystemArea:
            amount = "system area";
            if (figures.sectors != 0) amount += ", " + Counted(figures.sectors, "sector", "sectors");
            break;
        // Clusters win when both figures are set. With neither set the text is "0 clusters", so
        // this part is never empty either.
        case ReportedPart::Clusters:
            // A compare or a restore of the clusters counts the sectors it moved.
            if (figures.clusters != 0 || figures.sectors == 0) {
                amount = Counted(figures.clusters, "cluster", "clusters");
            } else {
                amount = Counted(figures.sectors, "sector", "sectors");
            }
            break;
        // The one part that can leave the amount empty; OperationLine then falls back to "done" or
        // to the time alone.
        case ReportedPart::Whole:
            if (figures.clusters != 0) amount = Counted(figures.clusters, "cluster", "clusters");
            else if (figures.sectors != 0) amount = Counted(figures.sectors, "sector", "sectors");
            break;
    }
    // The comma goes in only after a count: with bytes as the sole figure the amount is just "91.6
    // MiB".
    if (figures.bytes != 0) amount += (amount.empty() ? "" : ", ") + ByteSize(figures.bytes);
    return amount;
}

// These words are the values of "outcome" in the JSON object, so a changed word breaks whoever
// parses it. The return after the switch answers for a value that is none of the enumerators.
const char* OutcomeWord(base::Ending ending) {
    switch (ending) {
        case base::Ending::Succeeded: return "succeeded";
        case base::Ending::UnreadableKept: return "unreadable_sectors";
        case base::Ending::DifferencesFound: return "differences_found";
        case base::Ending::ImageDamaged: return "image_damaged";
        case base::Ending::Refused: return "refused";
        case base::Ending::Failed: return "failed";
        case base::Ending::Abandoned: return "abandoned";
    }
    return "failed";
}

// Whole leaves the switch for the last return, which also catches a value outside the enumerators.
const char* PartWord(ReportedPart part) {
    switch (part) {
        case ReportedPart::SystemArea: return "system_area";
        case ReportedPart::Clusters: return "clusters";
        case ReportedPart::Whole: break;
    }
    return "whole";
}

// "what failed (sectors 12-15)": the message and its range, as the line has them.
std::string WhatAndWhere(const ReportedError& error) {
    std::string text = OneLine(error.what);
    // Both ends are included, so equal ends mean one unit: 12 to 12 gives " (sector 12)", 12 to 15
    // gives " (sectors 12-15)". An error without a range keeps the bare message.
    if (error.range) {
        const bool sectors = error.range->unit == ReportedRange::Unit::Sectors;
        const bool one = error.range->first == error.range->last;
        text += std::string(" (") + (sectors ? (one ? "sector " : "sectors ") : (one ? "byte " : "bytes ")) +
                std::to_string(error.range->first);
        if (!one) text += "-" + std::to_string(error.range->last);
        text += ")";
    }
    return text;
}

// Zero means there is no errno behind the error. Asking the category for its message anyway would
// put a text about success at the end of an error line.
std::string SystemErrorText(int error_number) {
    return error_number == 0 ? std::string() : std::error_code(error_number, std::generic_category()).message();
}

// `each` must return a std::string that is valid JSON already, since it goes in unquoted and
// unescaped. An empty list gives "[]".
template <typename T, typename Each>
std::string JsonArray(const std::vector<T>& items, Each each) {
    std::string json = "[";
    for (size_t i = 0; i < items.size(); ++i) json += (i > 0 ? "," : "") + each(items[i]);
    return json + "]";
}

}  // namespace

std::string GroupedNumber(int64_t number) {
    const bool negative = number < 0;
    // Magnitude as unsigned, so that the smallest int64_t has one too.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
    std::string digits;
    int in_group = 0;
    // The digits come out lowest first and are turned round at the end: 23456 is collected as
    // "654,32" and returned as "23,456". The loop tests at its end so that 0 still yields one
    // digit.
    do {
        // The comma is written only when a fourth digit of a group is due, not after the third, so
        // 123 does not become ",123".
        if (in_group == 3) {
            digits += ',';
            in_group = 0;
        }
        digits += static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
        ++in_group;
    } while (magnitude != 0);
    // The sign goes in last because the reversal puts it first: -1234 is "432,1-" before it.
    if (negative) digits += '-';
    return std::string(digits.rbegin(), digits.rend());
}

std::string ByteSize(int64_t bytes) {
    // A negative count reads "0 bytes". From 1024 on, the value is at least "1.0 KiB".
    if (bytes < 1024) return std::to_string(bytes < 0 ? 0 : bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    // 96,075,776 bytes are 93,824 KiB, then 91.625 MiB, shown as "91.6 MiB". 1,048,575 bytes are
    // 1023.999 KiB, which would round to 1024.0, so they move up and read "1.0 MiB".
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    // Up a unit while the value, rounded to one decimal, would read 1024.0 or more.
    while (unit + 1 < std::size(kUnits) && std::round(value * 10) >= 10240) {
        value /= 1024;
        ++unit;
    }
    // Rounding once, to whole tenths, keeps both sides of the point in step: 916 splits into "91"
    // and "6", and a carry such as 9.96 to 100 tenths gives "10.0".
    const auto tenths = static_cast<int64_t>(std::round(value * 10));
    return GroupedNumber(tenths / 10) + "." + std::to_string(tenths % 10) + " " + kUnits[unit];
}

std::string Duration(double seconds) {
    if (!(seconds > 0)) seconds = 0;  // a clock that went back, or NaN
    // The form is chosen by the rounded value, so that "60.0 s" never appears: 59.94 is 599 tenths
    // and reads "59.9 s", 59.96 is 600 and goes on to "1 min 0 s".
    const double tenths = std::round(seconds * 10);
    if (tenths < 600) return Fixed(tenths / 10, 1) + " s";
    const auto whole = static_cast<int64_t>(std::round(seconds));
    if (whole < 3600) return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    // Rounded to the nearest minute before hours are split off, so the minutes never read 60: 3725
    // s are 62 minutes, "1 h 02 min", and 7199 s are 120, "2 h 00 min".
    const int64_t minutes = (whole + 30) / 60;
    const int64_t minute = minutes % 60;
    return GroupedNumber(minutes / 60) + " h " + (minute < 10 ? "0" : "") + std::to_string(minute) + " min";
}

std::string OperationLine(const ReportedOperation& operation) {
    const base::OperationOutcome& outcome = operation.outcome;
    const std::string amount = AmountOf(operation);
    const std::string time = Duration(operation.seconds);
    std::string what;
    // The ending picks the wording: finished operations say "in", failed and abandoned ones
    // "after" with whatever amount they reached, and a refusal leaves the amount out.
    switch (outcome.ending) {
        case base::Ending::Succeeded:
        case base::Ending::UnreadableKept:
        case base::Ending::DifferencesFound:
        case base::Ending::ImageDamaged: what = (amount.empty() ? "done" : amount) + " in " + time; break;
        case base::Ending::Refused: what = "refused in " + time; break;
        case base::Ending::Failed: what = "failed after " + (amount.empty() ? time : amount + " in " + time); break;
        case base::Ending::Abandoned:
            what = "abandoned after " + (amount.empty() ? time : amount + " in " + time);
            break;
    }
    if (outcome.ending == base::Ending::DifferencesFound) {
        const int64_t differing = outcome.figures.differing;
        // A count of 0 is left out, as the ending alone says that something differs: 0 gives ";
        // differ", 1 "; 1 differs", 1200 "; 1,200 differ".
        what += "; " + (differing != 0 ? GroupedNumber(differing) + " " : "") + (differing == 1 ? "differs" : "differ");
    }
    if (outcome.ending == base::Ending::ImageDamaged) what += "; image damaged";
    // Depends on the list and not on the ending, so a backup that failed later still tells how
    // many sectors it could not read.
    if (!operation.unreadable_sectors.empty()) {
        const auto count = static_cast<int64_t>(operation.unreadable_sectors.size());
        what += "; " + Counted(count, "sector", "sectors") + " unreadable";
    }
    std::string line = std::string("velmorak: ") + BatchVerbWord(operation.verb) + ": ";
    if (!operation.paths.empty()) line += PathsOf(operation) + ": ";
    return line + what;
}

std::string ErrorLine(const ReportedError& error) {
    std::string line = std::string("velmorak: ") + BatchVerbWord(error.verb) + ": ";
    // The path, the range and the system's text each bring their own separator, so a missing one
    // leaves no stray colon.
    if (!error.path.empty()) line += OneLine(error.path) + ": ";
    line += WhatAndWhere(error);
    if (const std::string system = SystemErrorText(error.error_number); !system.empty()) line += ": " + system;
    return line;
}

std::string OperationJson(const ReportedOperation& operation) {
    const base::OperationOutcome& outcome = operation.outcome;
    const base::OutcomeFigures& figures = outcome.figures;
    std::string json = "{\"operation\":" + clusterimage::JsonString(BatchVerbWord(operation.verb));
    json += ",\"part\":" + clusterimage::JsonString(PartWord(operation.part));
    json += ",\"outcome\":" + clusterimage::JsonString(OutcomeWord(outcome.ending));
    json += ",\"exit_status\":" + std::to_string(operation.exit_status);
    // Paths go in as they were given, not through OneLine, so a reader of the JSON is not handed a
    // name with '?' in it.
    json += ",\"paths\":" + JsonArray(operation.paths, clusterimage::JsonString);
    // NaN and negative times become 0, as JSON has no NaN. Fixed keeps the point a point in
    // locales that write a comma.
    json += ",\"seconds\":" + Fixed(operation.seconds > 0 ? operation.seconds : 0, 3);
    // Plain digits here: the commas of GroupedNumber would split a JSON number in two.
    json += ",\"figures\":{\"sectors\":" + std::to_string(figures.sectors) +
            ",\"clusters\":" + std::to_string(figures.clusters) + ",\"bytes\":" + std::to_string(figures.bytes) +
            ",\"differing\":" + std::to_string(figures.differing) + "}";
    json += ",\"unreadable_sectors\":" +
            JsonArray(operation.unreadable_sectors, [](int64_t sector) { return std::to_string(sector); });
    json += ",\"closing\":" + clusterimage::JsonString(outcome.closing);
    json += ",\"reason\":" + clusterimage::JsonString(outcome.reason);
    json += ",\"notes\":" + JsonArray(outcome.notes, clusterimage::JsonString);
    json += ",\"error\":";
    // "error" and its "range" are written as null and not left out, so every object has the same
    // keys.
    if (!operation.error) {
        json += "null";
    } else {
        const ReportedError& error = *operation.error;
        json += "{\"path\":" + clusterimage::JsonString(error.path) +
                ",\"what\":" + clusterimage::JsonString(error.what) + ",\"range\":";
        if (error.range) {
            json += std::string("{\"unit\":") +
                    (error.range->unit == ReportedRange::Unit::Sectors ? "\"sectors\"" : "\"bytes\"") +
                    ",\"first\":" + std::to_string(error.range->first) +
                    ",\"last\":" + std::to_string(error.range->last) + "}";
        } else {
            json += "null";
        }
        // "line" repeats the text ErrorLine builds for people, with control characters replaced,
        // beside the raw "path" and "what".
        json += ",\"system_error\":" + clusterimage::JsonString(SystemErrorText(error.error_number)) +
                ",\"line\":" + clusterimage::JsonString(ErrorLine(error)) + "}";
    }
    return json + "}";
}

}  // namespace velmorak::batch
