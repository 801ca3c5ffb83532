// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/transfer_failure.h"

#include <array>
#include <mutex>

namespace velmorak::host {

namespace {

// Keeps the latest failed host call of each drive in one table behind a mutex, so that threads can
// note and read failures at the same time; a new failure replaces the drive's older one.
constexpr int kDrives = 26;

struct Failures {
    std::mutex lock;
    std::array<std::optional<TransferFailure>, kDrives> last;
};

Failures& Kept() {
    static Failures failures;
    return failures;
}

}  // namespace

void NoteTransferFailure(int drive, const TransferFailure& failure) {
    // A failure without an errno is dropped too, so it cannot overwrite the last real one.
    if (drive < 0 || drive >= kDrives || failure.errno_value == 0) return;
    Failures& kept = Kept();
    const std::lock_guard<std::mutex> hold(kept.lock);
    kept.last[static_cast<size_t>(drive)] = failure;
}

void NoteFailedBytes(int drive, int error, uint64_t offset, uint64_t bytes) {
    TransferFailure failure{error};
    // The end is inclusive: 512 bytes at offset 1024 give 1024 to 1535. With 0 bytes only the
    // errno is kept.
    if (bytes > 0) failure = {error, TransferFailure::Unit::Bytes, offset, offset + bytes - 1};
    NoteTransferFailure(drive, failure);
}

std::optional<TransferFailure> LastTransferFailure(int drive) {
    if (drive < 0 || drive >= kDrives) return std::nullopt;
    Failures& kept = Kept();
    const std::lock_guard<std::mutex> hold(kept.lock);
    return kept.last[static_cast<size_t>(drive)];
}

void ClearTransferFailures() {
    Failures& kept = Kept();
    const std::lock_guard<std::mutex> hold(kept.lock);
    kept.last = {};
}

}  // namespace velmorak::host
