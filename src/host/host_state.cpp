// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/host_state.h"

#include <utility>

namespace velmorak::host {

namespace {

// The installed state, readable while its owner below destroys it at exit (files still
// open then are flushed through the fault layer of the same state).
HostState* gInstalled = nullptr;

// Made at first use, so destroyed at exit before the program's namespace-scope objects.
std::unique_ptr<HostState>& Owner() {
    static std::unique_ptr<HostState> owner = [] {
        auto state = std::make_unique<HostState>();
        gInstalled = state.get();
        return state;
    }();
    return owner;
}

}  // namespace

HostState::~HostState() {
    open_files.clear();
    for (auto& drive : drives) drive.reset();
}

HostState& Host() {
    if (!gInstalled) Owner();
    return *gInstalled;
}

std::unique_ptr<HostState> InstallHostState(std::unique_ptr<HostState> state) {
    if (!state) state = std::make_unique<HostState>();
    auto& owner = Owner();
    gInstalled = state.get();
    return std::exchange(owner, std::move(state));
}

void ResetHostState() {
    HostState& current = Host();
    current.open_files.clear();
    for (auto& drive : current.drives) drive.reset();
    InstallHostState(nullptr);
}

}  // namespace velmorak::host
