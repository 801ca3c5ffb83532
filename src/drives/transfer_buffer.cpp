// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/transfer_buffer.h"

#include <algorithm>
#include <cstring>

namespace velmorak::drives {

namespace {

// Sizes a block of equal records to the memory available. The wanted count is lowered to the
// record limit and to what fits beside `reserve`, then handed back with the byte size. Both public
// sizers end here; the cluster one first limits the count by bytes and leaves the storage
// unfilled.
void SizeBuffer(uint32_t reserve, TransferBuffer& buffer, int32_t recordBytes, int32_t& count, uint32_t& bufferBytes,
                host::BlockFill fill) {
    // Measured while the buffer still holds its previous storage.
    const int64_t free = host::LargestFreeBlock();
    buffer.Release();
    if (recordBytes < 1) {
        count = 0;
        bufferBytes = 0;
        return;
    }
    const int32_t words = (recordBytes - 1) / 2 + 1;
    // For 33-byte records, 17 words each, 100000 bytes free and 20000 reserved leave 40000 words,
    // so 2352 records fit. A reserve larger than the free block can make this negative.
    const int64_t fit = ((free - int64_t{reserve}) / 2) / words;
    int64_t records = count;
    if (records > kMostTransferRecords) records = kMostTransferRecords;
    if (records > fit) records = fit;
    // Not even one record fits: the buffer stays empty and the caller sees a count of 0.
    if (records < 0) records = 0;

    const uint64_t bytes = uint64_t{2} * static_cast<uint64_t>(words) * static_cast<uint64_t>(records);
    if (bytes > 0) buffer.storage = host::MemoryBlock(static_cast<size_t>(bytes), fill);
    buffer.words_per_record = words;
    buffer.records = static_cast<int32_t>(records);
    count = static_cast<int32_t>(records);
    bufferBytes = static_cast<uint32_t>(bytes);
}

}  // namespace

void SizeTransferBuffer(uint32_t reserve, TransferBuffer& buffer, int32_t recordBytes, int32_t& count,
                        uint32_t& bufferBytes) {
    SizeBuffer(reserve, buffer, recordBytes, count, bufferBytes, host::BlockFill::Zeroed);
}

void SizeClusterBuffer(uint32_t reserve, TransferBuffer& buffer, int32_t recordBytes, int32_t& count,
                       uint32_t& bufferBytes, uint32_t mostBytes) {
    if (recordBytes >= 1) {
        // With 2 MB allowed, 32768-byte slots give 64. A slot larger than the allowance gives 0,
        // raised to 1, though SizeBuffer may still lower the count to 0.
        const int32_t most = std::max<int32_t>(1, static_cast<int32_t>(mostBytes / static_cast<uint32_t>(recordBytes)));
        count = std::min(count, most);
    }
    SizeBuffer(reserve, buffer, recordBytes, count, bufferBytes, host::BlockFill::Unfilled);
}

void FetchBufferRecord(const uint8_t* bufferStart, int32_t index, std::string& text) {
    if (bufferStart == nullptr || index < 1 || text.empty()) return;
    // The text's size is also the distance between records: index 3 with a 32-byte text reads from
    // offset 64. The caller sizes the text beforehand and keeps the index within the buffer.
    const int64_t offset = int64_t{index - 1} * static_cast<int64_t>(text.size());
    std::memcpy(text.data(), bufferStart + offset, text.size());
}

}  // namespace velmorak::drives
