// SPDX-License-Identifier: GPL-3.0-or-later
// A watcher of the transfers' counter line: the screen rewrites that line in place, the
// batch commands show it as a progress line of their own. None is installed by default.
#pragma once

#include <cstdint>

namespace velmorak::console {

class ProgressObserver {
public:
    virtual ~ProgressObserver() = default;
    // The counter line is drawn on the cursor's row; `total_bytes` are to be moved.
    virtual void Begin(int64_t total_bytes) = 0;
    virtual void Advance(int64_t done_bytes) = 0;
    // The counter line has been completed (its final LineEnd is behind).
    virtual void End() = 0;
};

// The observer in place, or nullptr; the caller keeps it alive while it is installed.
ProgressObserver* CurrentProgressObserver();
void SetProgressObserver(ProgressObserver* observer);

}  // namespace velmorak::console
