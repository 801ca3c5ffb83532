// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/sector_faults.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "host/host_state.h"

namespace velmorak::host {

namespace {

// What a fault strikes: bits of the directions of sector faults, or of the medium steps.
constexpr unsigned kMediumRead = 4;
// The medium bits start above kFaultOnRead (1) and kFaultOnWrite (2), so both kinds of fault share
// one strikes mask and a single AND in Strike tells them apart.
constexpr unsigned kMediumWrite = 8;
constexpr unsigned kMediumFlush = 16;
constexpr unsigned kMediumClose = 32;
constexpr unsigned kMediumReadAgain = 64;

FaultRegistry& Registry() { return Host().faults; }

// Takes the text only when std::from_chars uses up all of it: "40x" stops at the x and is refused,
// as are a leading + or space and a number too big for the type.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool ParseError(std::string_view text, int& error) {
    static const struct {
        const char* name;
        int value;
    } kNames[] = {{"EIO", EIO},     {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},
                  {"EROFS", EROFS}, {"EACCES", EACCES}, {"EPERM", EPERM}};
    for (const auto& known : kNames) {
        if (text == known.name) {
            error = known.value;
            return true;
        }
    }
    // An int also parses with a minus sign, hence the test. 0 is refused too, since MediumFault
    // returns 0 for a request that goes ahead.
    return ParseNumber(text, error) && error > 0;
}

// The strikes of a mode, and whether it takes a range.
bool ParseMode(std::string_view mode, unsigned& strikes, bool& ranged) {
    static const struct {
        const char* name;
        unsigned strikes;
        bool ranged;
    } kModes[] = {
        {"r", kFaultOnRead, true},
        {"w", kFaultOnWrite, true},
        {"rw", kFaultOnRead | kFaultOnWrite, true},
        {"wr", kFaultOnRead | kFaultOnWrite, true},
        {"dr", kMediumRead, true},
        {"dw", kMediumWrite, true},
        {"drw", kMediumRead | kMediumWrite, true},
        {"dwr", kMediumRead | kMediumWrite, true},
        {"flush", kMediumFlush, false},
        {"close", kMediumClose, false},
        {"again", kMediumReadAgain, true},
    };
    for (const auto& known : kModes) {
        if (mode == known.name) {
            strikes = known.strikes;
            ranged = known.ranged;
            return true;
        }
    }
    return false;
}

bool ParseRange(std::string_view range, Fault& fault) {
    if (range == "*") {
        fault.first = 0;
        fault.last = UINT64_MAX;
        return true;
    }
    const size_t dash = range.find('-');
    uint32_t first = 0;
    // The ends are read as 32-bit numbers, so only * reaches past 4294967295. Without a dash, find
    // gives npos and substr takes the whole text, so "40" becomes 40 to 40.
    if (!ParseNumber(range.substr(0, dash), first)) return false;
    uint32_t last = first;
    if (dash != std::string_view::npos && !ParseNumber(range.substr(dash + 1), last)) return false;
    fault.first = first;
    fault.last = last;
    return last >= first;
}

// RANGE[~TIMES]: a range whose units fail TIMES requests each, then go through.
bool ParseWeakRange(std::string_view text, Fault& fault) {
    const size_t tilde = text.find('~');
    // A count of 0 is refused because weakFailures 0 is how WeakStrikes knows a fault that does
    // not wear off.
    if (tilde != std::string_view::npos &&
        (!ParseNumber(text.substr(tilde + 1), fault.weakFailures) || fault.weakFailures == 0))
        return false;
    return ParseRange(text.substr(0, tilde), fault);
}

// LETTER:MODE[:RANGE[~TIMES]][+SKIP][=ERROR]
bool ParseFault(std::string_view text, Fault& fault) {
    // The optional parts are cut off from the right: "E:dw:19+1=ENOSPC" gives up ENOSPC, then the
    // skip of 1, which leaves "E:dw:19" for the colons.
    const size_t equals = text.find('=');
    const bool errorGiven = equals != std::string_view::npos;
    if (errorGiven && !ParseError(text.substr(equals + 1), fault.error)) return false;
    text = text.substr(0, equals);
    const size_t plus = text.find('+');
    if (plus != std::string_view::npos && !ParseNumber(text.substr(plus + 1), fault.skip)) return false;
    text = text.substr(0, plus);

    const size_t colon1 = text.find(':');
    // Exactly one character must stand before the first colon. This also keeps text[0] below from
    // being read on an empty text.
    if (colon1 != 1) return false;
    const char letter = static_cast<char>(text[0] & 0xDF);
    if (letter < 'A' || letter > 'Z') return false;
    fault.drive = letter - 'A';
    const size_t colon2 = text.find(':', colon1 + 1);
    bool ranged = false;
    if (!ParseMode(text.substr(colon1 + 1, colon2 == std::string_view::npos ? colon2 : colon2 - colon1 - 1),
                   fault.strikes, ranged))
        return false;
    // Sector faults make a sector request fail, which knows no errno.
    if (errorGiven && (fault.strikes & (kFaultOnRead | kFaultOnWrite)) != 0) return false;
    if (!ranged) return colon2 == std::string_view::npos;
    return colon2 != std::string_view::npos && ParseWeakRange(text.substr(colon2 + 1), fault);
}

// All or nothing: one bad item drops the faults already parsed. Empty items are passed over, so a
// trailing ';' is accepted and an empty text succeeds with no faults.
bool Parse(std::string_view text, std::vector<Fault>& faults) {
    faults.clear();
    while (!text.empty()) {
        const size_t end = text.find(';');
        const std::string_view item = text.substr(0, end);
        if (!item.empty()) {
            Fault fault;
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

// Looks at the environment only while nothing has settled the registry. The flag is set even when
// the variable is absent or malformed, so a later change of it goes unseen.
void Settle(FaultRegistry& registry) {
    if (registry.settled) return;
    registry.settled = true;
    if (const char* text = std::getenv("VELMORAK_FAULTS")) Parse(text, registry.faults);
}

// Starts a piece of a weak fault's range at unit `at` (inside the range).
void SplitWeakPiece(std::map<uint64_t, uint64_t>& pieces, uint64_t at) {
    // Each key is the first unit of a piece that runs up to the next key; its value is the
    // failures used up there. The piece holding `at` is the last that starts at or before it, and
    // prev is valid because a piece starts at fault.first. The new piece inherits the count.
    auto piece = std::prev(pieces.upper_bound(at));
    if (piece->first != at) pieces.emplace(at, piece->second);
}

// Whether `fault` strikes a request that meets it over units [first, last]: always for a
// fault that is not weak; for a weak one, when a unit of the request within the range has
// failures left, and then each such unit uses one up.
bool WeakStrikes(Fault& fault, uint64_t first, uint64_t last) {
    if (fault.weakFailures == 0) return true;
    // Counts are kept per run of units, not per unit, so even a fault over * starts as one entry.
    // With 40-47~2, a request for 42 to 44 turns {40:0} into {40:0, 42:1, 45:0}; one for 44 to 50
    // then makes {40:0, 42:1, 44:2, 45:1}.
    std::map<uint64_t, uint64_t>& pieces = fault.weakPieces;
    if (pieces.empty()) pieces.emplace(fault.first, 0);
    const uint64_t from = first > fault.first ? first : fault.first;
    const uint64_t to = last < fault.last ? last : fault.last;
    SplitWeakPiece(pieces, from);
    // Nothing of the range is left to cut off when `to` is its end, and with a last of UINT64_MAX,
    // to + 1 would wrap to 0.
    if (to < fault.last) SplitWeakPiece(pieces, to + 1);
    bool strikes = false;
    // No early exit: each unit with failures left must use one up, even once the request is known
    // to fail.
    for (auto piece = pieces.find(from); piece != pieces.end() && piece->first <= to; ++piece) {
        if (piece->second < fault.weakFailures) {
            ++piece->second;
            strikes = true;
        }
    }
    return strikes;
}

// The first fault of `drive` that strikes `what` over units [first, first + count) and has
// no requests left to let through; nullptr when the request goes ahead.
const Fault* Strike(int drive, unsigned what, uint64_t first, uint64_t count) {
    FaultRegistry& registry = Registry();
    Settle(registry);
    if (registry.faults.empty() || count == 0) return nullptr;
    // This is first + count - 1, held at UINT64_MAX so that it cannot wrap. A count of 0 has
    // already returned, so count - 1 cannot wrap either.
    const uint64_t last = first + (count - 1 > UINT64_MAX - first ? UINT64_MAX - first : count - 1);
    for (Fault& fault : registry.faults) {
        if (fault.drive != drive || (fault.strikes & what) == 0) continue;
        if (first > fault.last || last < fault.first) continue;
        // Counted only for requests that overlap the range, and before WeakStrikes, so a skipped
        // request uses up no weak failure of this fault. Later faults may still strike it.
        if (fault.skip > 0) {
            --fault.skip;
            continue;
        }
        if (!WeakStrikes(fault, first, last)) continue;
        return &fault;
    }
    return nullptr;
}

}  // namespace

// When this comes before the first request, VELMORAK_FAULTS is no longer read; faults already in
// the registry stay, and meet a request before the new one.
void AddSectorFault(int drive, uint32_t first, uint32_t last, unsigned directions) {
    FaultRegistry& registry = Registry();
    registry.settled = true;
    Fault fault;
    fault.drive = drive;
    fault.strikes = directions & (kFaultOnRead | kFaultOnWrite);
    fault.first = first;
    fault.last = last;
    registry.faults.push_back(fault);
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

// Goes by what is set, not by what is left: a weak fault that has used up its failures still
// counts.
bool AnyFaultSet() {
    FaultRegistry& registry = Registry();
    Settle(registry);
    for (const Fault& fault : registry.faults)
        if (fault.strikes != kMediumReadAgain) return true;
    return false;
}

// Asking is itself a request that can use up a SKIP or a TIMES, so ask once per transfer.
bool SectorFaultHit(int drive, uint32_t first, uint32_t count, unsigned direction) {
    return Strike(drive, direction & (kFaultOnRead | kFaultOnWrite), first, count) != nullptr;
}

int MediumFault(int drive, MediumStep step, uint64_t first, uint64_t count) {
    unsigned what = 0;
    switch (step) {
        case MediumStep::Read: what = kMediumRead; break;
        case MediumStep::Write: what = kMediumWrite; break;
        case MediumStep::Flush: what = kMediumFlush; break;
        case MediumStep::Close: what = kMediumClose; break;
        case MediumStep::ReadAgain: what = kMediumReadAgain; break;
    }
    // Flushes and closes have no place: any fault of theirs covers them.
    if (what & (kMediumFlush | kMediumClose)) {
        first = 0;
        count = 1;
    }
    const Fault* fault = Strike(drive, what, first, count);
    return fault ? fault->error : 0;
}

}  // namespace velmorak::host
