// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/image_file.h"

#include <string>

#include "drives/file_chunks.h"
#include "host/disk_services.h"
#include "console/number_format.h"

namespace velmorak::drives {

namespace {

// Puts the host's file calls behind functions that cut names to the platform's length and turn
// answers into a FileError. String and block transfers are one host call each, and
// FinishSingleTransfer reports a short move as -1. Huge transfers try the host's merged call first
// and fall back to chunks, and there a short move leaves the error 0. Positions are 1-based for
// callers and 0-based at the host, so FileSeek and FilePosition shift by one in opposite
// directions.
constexpr FileError kFileNotFound = 2;

// The platform's seek origins.
constexpr int kFromStart = 0;
constexpr int kFromCurrent = 1;
constexpr int kFromEnd = 2;

void FinishSingleTransfer(int answer, uint32_t asked, uint32_t moved, uint32_t& done, FileError& error) {
    if (answer != 0) {
        // Nothing is known to have been moved by a call that failed.
        done = 0;
        error = PlatformFileError(answer);
        return;
    }
    // Of 512 bytes asked, 200 moved give done 200 and error -1; a claim of 600 is cut to 512 with
    // error 0.
    done = moved > asked ? asked : moved;
    error = done == asked ? 0 : -1;
}

}  // namespace

std::string PlatformFileName(std::string_view name) { return std::string(name.substr(0, kMaxFileNameChars)); }

bool FileExists(std::string_view name) {
    const std::string platformName = PlatformFileName(name);
    if (platformName.empty()) return false;
    FileHandle handle = 0;
    // Existing means that the host can open it: a file that is there but refuses to open also
    // counts as absent.
    if (host::HostOpen(platformName, 0, handle) != 0) return false;
    (void)host::HostClose(handle);  // opened to be looked at only: nothing was written
    return true;
}

void FileCreate(std::string_view name, uint16_t attribute, FileHandle& handle, FileError& error) {
    const std::string platformName = PlatformFileName(name);
    if (platformName.empty()) {
        error = kFileNotFound;
        return;
    }
    // The host gets the caller's handle directly, so its value counts only when `error` is 0.
    const int answer = host::HostCreate(platformName, attribute, handle);
    error = answer == 0 ? 0 : PlatformFileError(answer);
}

void FileOpen(std::string_view name, int access, int sharing, FileHandle& handle, FileError& error) {
    // Sharing modes mean nothing to a single program on its own drives.
    (void)sharing;
    const std::string platformName = PlatformFileName(name);
    if (platformName.empty()) {
        error = kFileNotFound;
        return;
    }
    // Opened into a local so that the caller's handle keeps its old value when the open fails.
    FileHandle opened = 0;
    const int answer = host::HostOpen(platformName, access, opened);
    if (answer != 0) {
        error = PlatformFileError(answer);
        return;
    }
    handle = opened;
    error = 0;
}

void FileClose(FileHandle handle) {
    // The error is dropped here; a caller that has written should use the checked form, since a
    // close can fail while storing data.
    FileError ignored = 0;
    FileClose(handle, ignored);
}

void FileClose(FileHandle handle, FileError& error) {
    const int answer = host::HostClose(handle);
    error = answer == 0 ? 0 : PlatformFileError(answer);
}

void FileSeek(FileHandle handle, int64_t position) {
    int64_t reached = 0;
    // A seek that fails leaves the position where it was; the read or write after it
    // meets the wrong bytes or none and reports that.
    (void)host::HostSeek(handle, position - 1, kFromStart, reached);
}

int64_t FilePosition(FileHandle handle) {
    int64_t position = 0;
    // 0 can stand for failure because the first byte is already position 1.
    if (host::HostSeek(handle, 0, kFromCurrent, position) != 0) return 0;
    return position + 1;
}

void FileSize(FileHandle handle, int64_t& size) {
    int64_t saved = 0;
    int64_t end = 0;
    int64_t back = 0;
    // The order matters: note the position, go to the end for the size, then go back. The first
    // failing seek stops the chain, and the size is given only once the way back has worked.
    if (host::HostSeek(handle, 0, kFromCurrent, saved) != 0 || host::HostSeek(handle, 0, kFromEnd, end) != 0 ||
        host::HostSeek(handle, saved, kFromStart, back) != 0) {
        size = -1;
        return;
    }
    size = end;
}

FileError FileDelete(std::string_view name) {
    const std::string platformName = PlatformFileName(name);
    if (platformName.empty()) return kFileNotFound;
    const int answer = host::HostDelete(platformName);
    return answer == 0 ? 0 : PlatformFileError(answer);
}

FileError FileRename(std::string_view from, std::string_view to) {
    const std::string platformFrom = PlatformFileName(from);
    const std::string platformTo = PlatformFileName(to);
    // Both names are checked before the host is called, so an empty one changes nothing on the
    // drive.
    if (platformFrom.empty() || platformTo.empty()) return kFileNotFound;
    const int answer = host::HostRename(platformFrom, platformTo);
    return answer == 0 ? 0 : PlatformFileError(answer);
}

void FileReadString(FileHandle handle, std::string& text, uint32_t& done, FileError& error) {
    // The string's present length is the number of bytes asked for, so the caller must size it
    // beforehand. It is not shortened after a short read; only the first `done` characters count.
    const auto asked = static_cast<uint32_t>(text.size());
    uint32_t moved = 0;
    const int answer = host::HostRead(handle, text.data(), asked, moved);
    FinishSingleTransfer(answer, asked, moved, done, error);
}

void FileWriteString(FileHandle handle, std::string_view text, uint32_t& done, FileError& error) {
    const auto asked = static_cast<uint32_t>(text.size());
    uint32_t moved = 0;
    const int answer = host::HostWrite(handle, text.data(), asked, moved);
    FinishSingleTransfer(answer, asked, moved, done, error);
}

void FileReadBlock(FileHandle handle, void* area, uint16_t count, uint16_t& done, FileError& error) {
    uint32_t moved = 0;
    uint32_t finished = 0;
    const int answer = host::HostRead(handle, area, count, moved);
    FinishSingleTransfer(answer, count, moved, finished, error);
    // The narrowing loses nothing: FinishSingleTransfer keeps `finished` within `count`, which is
    // 16 bits itself.
    done = static_cast<uint16_t>(finished);
}

void FileWriteBlock(FileHandle handle, const void* area, uint16_t count, uint16_t& done, FileError& error) {
    uint32_t moved = 0;
    uint32_t finished = 0;
    const int answer = host::HostWrite(handle, area, count, moved);
    FinishSingleTransfer(answer, count, moved, finished, error);
    done = static_cast<uint16_t>(finished);
}

namespace {
// The platform moves the pieces in one call where it can (see host::HostReadMerged).
bool MergedTransfer(int answer, uint32_t count, uint32_t moved, uint32_t& done, FileError& error) {
    // False leaves `done` and `error` untouched and tells the caller to move the data in chunks
    // instead.
    if (answer == host::kNotMerged) return false;
    // Unlike FinishSingleTransfer, this keeps the byte count even when the call failed, and a
    // short move alone is no error.
    done = moved > count ? count : moved;
    error = answer == 0 ? 0 : PlatformFileError(answer);
    return true;
}
}  // namespace

void FileReadHuge(FileHandle handle, void* area, uint32_t count, uint32_t& done, FileError& error) {
    auto* bytes = static_cast<uint8_t*>(area);
    uint32_t merged = 0;
    const int answer = host::HostReadMerged(handle, area, count, merged);
    if (MergedTransfer(answer, count, merged, done, error)) return;
    // The fallback starts again at offset 0 with the full count. The lambda may hold references to
    // locals because TransferFileChunks makes its calls before it returns.
    TransferFileChunks(
        count,
        [&](uint32_t offset, uint32_t n, uint32_t& moved) { return host::HostRead(handle, bytes + offset, n, moved); },
        done, error);
}

void FileWriteHuge(FileHandle handle, const void* area, uint32_t count, uint32_t& done, FileError& error) {
    const auto* bytes = static_cast<const uint8_t*>(area);
    uint32_t merged = 0;
    const int answer = host::HostWriteMerged(handle, area, count, merged);
    // Once the host has taken the merged call, its result is final, even a failure; the chunks are
    // not tried after it.
    if (MergedTransfer(answer, count, merged, done, error)) return;
    TransferFileChunks(
        count,
        [&](uint32_t offset, uint32_t n, uint32_t& moved) { return host::HostWrite(handle, bytes + offset, n, moved); },
        done, error);
}

BlockTransfer ReadFileBlock(FileHandle handle, void* area, uint32_t count) {
    BlockTransfer transfer;
    FileReadHuge(handle, area, count, transfer.done, transfer.error);
    // Only positive error numbers pass, so a caller finds a short transfer by comparing `done`
    // with the count it asked for.
    if (transfer.error < 0) transfer.error = 0;
    return transfer;
}

BlockTransfer WriteFileBlock(FileHandle handle, const void* area, uint32_t count) {
    BlockTransfer transfer;
    FileWriteHuge(handle, area, count, transfer.done, transfer.error);
    // As for reading: error 0 alone does not prove that the whole block was written.
    if (transfer.error < 0) transfer.error = 0;
    return transfer;
}

std::string FileErrorLine(bool writing, FileError error) {
    return (writing ? "File write error: " : "File read error: ") + console::ListNumber(error);
}

}  // namespace velmorak::drives
