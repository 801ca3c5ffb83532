// SPDX-License-Identifier: GPL-3.0-or-later
// The host side's mutable state in one object: the drive map, the open files of the disk
// services, the memory budget and the faults set for tests. One state is installed at a
// time (a fresh one at first use); tests put a fresh one back with ResetHostState.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "host/drive_map.h"
#include "host/fault_registry.h"
#include "host/memory_budget.h"
#include "host/open_file.h"

namespace velmorak::host {

struct HostState {
    HostState() = default;
    // Closes the open files, then lets go of the drives, while the faults still stand:
    // closing a file flushes it through its drive's medium.
    ~HostState();
    HostState(const HostState&) = delete;
    HostState& operator=(const HostState&) = delete;

    FaultRegistry faults;
    uint32_t memory_budget = kDefaultMemoryBudget;
    std::array<std::unique_ptr<Drive>, kDriveCount> drives;
    OpenFileTable open_files;
};

// The state installed now.
HostState& Host();

// Installs `state` (a fresh one for nullptr) and gives back the one it replaces. A state
// destroyed after it was replaced closes its files under the faults of the installed one.
std::unique_ptr<HostState> InstallHostState(std::unique_ptr<HostState> state);

// Puts a fresh state in place of the installed one, which is emptied first (its files
// closed, its drives dropped) under its own faults: no drive mapped, no file open, the
// default memory budget, VELMORAK_FAULTS read afresh at the next request. Memory blocks
// still allocated stay counted against the budget.
void ResetHostState();

}  // namespace velmorak::host
