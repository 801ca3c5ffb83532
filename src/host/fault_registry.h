// SPDX-License-Identifier: GPL-3.0-or-later
// The faults set for tests (see sector_faults.h), as the host state holds them.
#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <vector>

namespace velmorak::host {

struct Fault {
    int drive = 0;
    unsigned strikes = 0;  // bits of the directions of sector faults, or of the medium steps
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t skip = 0;  // requests meeting the fault that still succeed
    int error = EIO;    // what a medium fault reports
    // A weak fault: each unit of the range fails the first `weakFailures` requests that
    // meet it, then goes through (0: a fault that always strikes). `weakPieces` holds how
    // often each unit has failed, as pieces of the range from the unit each key names.
    uint64_t weakFailures = 0;
    std::map<uint64_t, uint64_t> weakPieces;
};

struct FaultRegistry {
    bool settled = false;  // set by a test, or VELMORAK_FAULTS has been read
    std::vector<Fault> faults;
};

}  // namespace velmorak::host
