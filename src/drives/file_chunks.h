// SPDX-License-Identifier: GPL-3.0-or-later
// How one file transfer of any length becomes platform reads or writes of at most
// 32768 bytes each.
#pragma once

#include <cstdint>
#include <functional>

#include "drives/image_file.h"

namespace velmorak::drives {

// One platform read or write of `count` bytes at `offset` bytes into the caller's area;
// `moved` receives the bytes moved. Returns 0 or the error number.
using FileChunkMove = std::function<int(uint32_t offset, uint32_t count, uint32_t& moved)>;

// Moves `count` bytes in chunks of at most kFileChunkBytes. A chunk before the last that
// moves fewer bytes than asked is followed by one for the rest; the last chunk, or a chunk
// that moves nothing, ends the transfer with error 0; a failed chunk ends it with its error
// number. `done` counts the bytes moved.
void TransferFileChunks(uint32_t count, const FileChunkMove& move, uint32_t& done, FileError& error);

// The error number a platform call's nonzero answer stands for (31, general failure, for an
// answer that is no error number).
FileError PlatformFileError(int answer);

}  // namespace velmorak::drives
