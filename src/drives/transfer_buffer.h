// SPDX-License-Identifier: GPL-3.0-or-later
// Memory for a run of whole sectors or clusters, sized from free memory.
#pragma once

#include <cstdint>
#include <string>

#include "host/memory_budget.h"

namespace velmorak::drives {

// Records of W 16-bit words each (W = record bytes rounded up to words), N records back
// to back in one block. Released when the operation that owns it ends, however it ends.
struct TransferBuffer {
    host::MemoryBlock storage;
    int32_t words_per_record = 0;  // W
    int32_t records = 0;           // N

    uint8_t* Start() { return storage.data(); }
    const uint8_t* Start() const { return storage.data(); }
    void Release() {
        storage.reset();
        words_per_record = 0;
        records = 0;
    }
};

// The most records one transfer buffer holds, whatever memory is free.
inline constexpr int32_t kMostTransferRecords = 32767;

// count: in, the most records wanted (at most kMostTransferRecords); out, the records the buffer now
// holds (possibly 0). The new storage is zero-filled.
void SizeTransferBuffer(uint32_t reserve, TransferBuffer& buffer, int32_t recordBytes, int32_t& count,
                        uint32_t& bufferBytes);

// The most bytes a buffer of cluster slots takes: requests of a megabyte or two move the
// bytes at the platform's full speed while the buffer still sits in the processor's
// caches, where a larger one would not.
inline constexpr uint32_t kClusterBufferBytes = 2u << 20;

// As SizeTransferBuffer, for cluster slots: at most as many records as fill `mostBytes`
// (but at least one), in storage that is page-aligned and not zero-filled, since every
// slot is written before it is read.
void SizeClusterBuffer(uint32_t reserve, TransferBuffer& buffer, int32_t recordBytes, int32_t& count,
                       uint32_t& bufferBytes, uint32_t mostBytes = kClusterBufferBytes);

// Copies the text's length of bytes from record `index` (1-based) into the text.
void FetchBufferRecord(const uint8_t* bufferStart, int32_t index, std::string& text);

}  // namespace velmorak::drives
