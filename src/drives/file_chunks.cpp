// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/file_chunks.h"

#include <limits>

namespace velmorak::drives {

namespace {
// Splits a long transfer into calls of `move`, advancing by what each call really moved, and fits
// platform answers into the FileError range.
constexpr FileError kGeneralFailure = 31;
}  // namespace

FileError PlatformFileError(int answer) {
    // Unchecked, an answer such as 65536 would narrow to 0 and pass for success.
    if (answer <= 0 || answer > std::numeric_limits<FileError>::max()) return kGeneralFailure;
    return static_cast<FileError>(answer);
}

void TransferFileChunks(uint32_t count, const FileChunkMove& move, uint32_t& done, FileError& error) {
    done = 0;
    error = 0;
    uint32_t remaining = count;
    uint32_t offset = 0;
    for (;;) {
        // 70000 bytes go as 32768, 32768 and 4464; a count of 0 still makes one call.
        const bool last = remaining <= kFileChunkBytes;
        const uint32_t chunk = last ? remaining : kFileChunkBytes;
        uint32_t moved = 0;
        const int answer = move(offset, chunk, moved);
        if (answer != 0) {
            error = PlatformFileError(answer);
            return;
        }
        // Without this a transfer that stalls would loop forever.
        if (moved == 0) return;
        // A platform that claims more than it was asked for moved the chunk, no more.
        if (moved > chunk) moved = chunk;
        done += moved;
        if (last) return;
        offset += moved;
        remaining -= moved;
    }
}

}  // namespace velmorak::drives
