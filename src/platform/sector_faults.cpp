/*
 * Keeps a process-wide list of sector ranges that are to fail and tells whether a request touches
 * one. The list comes from the functions that set it or, if none of them ran first, from the
 * environment on the first SectorFaultHit; the settled flag makes that choice once. Text passes
 * from Parse to ParseFault to ParseNumber, and one bad item empties the list.
 */
#include "platform/sector_faults.h"

#include <charconv>
#include <cstdlib>
#include <vector>

namespace velmorak::platform {

namespace {

struct SectorFault {
    int drive = 0;
    uint32_t first = 0;
    uint32_t last = 0;
    unsigned directions = 0;
};

struct FaultRegistry {
    bool settled = false;  // set by a test, or the environment has been read
    std::vector<SectorFault> faults;
};

FaultRegistry& Registry() {
    static FaultRegistry registry;
    return registry;
}

// Takes decimal digits only and needs the whole text used up: "40x", "-1" and a number beyond 32
// bits are refused.
bool ParseNumber(std::string_view text, uint32_t& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// LETTER:MODE:FIRST[-LAST]
bool ParseFault(std::string_view text, SectorFault& fault) {
    const size_t colon1 = text.find(':');
    if (colon1 != 1) return false;
    const size_t colon2 = text.find(':', colon1 + 1);
    if (colon2 == std::string_view::npos) return false;
    // Clearing bit 0x20 folds lower case to upper: 'c' (0x63) becomes 'C' (0x43), which is drive
    // 2.
    const char letter = static_cast<char>(text[0] & 0xDF);
    if (letter < 'A' || letter > 'Z') return false;
    fault.drive = letter - 'A';
    const std::string_view mode = text.substr(colon1 + 1, colon2 - colon1 - 1);
    if (mode == "r") {
        fault.directions = kFaultOnRead;
    } else if (mode == "w") {
        fault.directions = kFaultOnWrite;
    } else if (mode == "rw" || mode == "wr") {
        fault.directions = kFaultOnRead | kFaultOnWrite;
    } else {
        return false;
    }
    const std::string_view range = text.substr(colon2 + 1);
    const size_t dash = range.find('-');
    // Without a dash, substr takes the whole range, because a count of npos means up to the end.
    if (!ParseNumber(range.substr(0, dash), fault.first)) return false;
    fault.last = fault.first;
    if (dash != std::string_view::npos && !ParseNumber(range.substr(dash + 1), fault.last)) return false;
    return fault.last >= fault.first;
}

bool Parse(std::string_view text, std::vector<SectorFault>& faults) {
    faults.clear();
    while (!text.empty()) {
        const size_t end = text.find(';');
        const std::string_view item = text.substr(0, end);
        // Empty items are skipped, so a trailing or doubled ';' is accepted.
        if (!item.empty()) {
            SectorFault fault;
            if (!ParseFault(item, fault)) {
                faults.clear();
                return false;
            }
            faults.push_back(fault);
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return true;
}

}  // namespace

void AddSectorFault(int drive, uint32_t first, uint32_t last, unsigned directions) {
    FaultRegistry& registry = Registry();
    registry.settled = true;
    registry.faults.push_back({drive, first, last, directions});
}

void ClearSectorFaults() {
    FaultRegistry& registry = Registry();
    registry.settled = true;
    registry.faults.clear();
}

bool SetSectorFaults(std::string_view text) {
    FaultRegistry& registry = Registry();
    registry.settled = true;
    return Parse(text, registry.faults);
}

bool SectorFaultHit(int drive, uint32_t first, uint32_t count, unsigned direction) {
    FaultRegistry& registry = Registry();
    if (!registry.settled) {
        registry.settled = true;
        if (const char* text = std::getenv("VELMORAK_FAULTS")) Parse(text, registry.faults);
    }
    if (registry.faults.empty() || count == 0) return false;
    // Computed in 64 bits so that the end cannot wrap: first 0xFFFFFFFF with count 2 ends at
    // 0x100000000, not at 0.
    const uint64_t last = static_cast<uint64_t>(first) + count - 1;
    for (const SectorFault& fault : registry.faults) {
        if (fault.drive != drive || (fault.directions & direction) == 0) continue;
        // Two inclusive ranges overlap when each starts no later than the other ends: sectors 38
        // to 41 meet a fault on 40 to 47, while 36 to 39 do not.
        if (first <= fault.last && last >= fault.first) return true;
    }
    return false;
}

}  // namespace velmorak::platform
