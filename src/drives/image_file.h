// SPDX-License-Identifier: GPL-3.0-or-later
// The file layer the operations use on VELMORAK.SYS and VELMORAK.DAT: handle-based calls
// that never prompt and report a FileError, the block transfers and the lines for their
// errors. Nothing here prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmorak::drives {

using FileHandle = uint16_t;
// 0 success; -1 fewer bytes moved than asked; positive: the failure's error number.
using FileError = int16_t;

inline constexpr uint32_t kFileChunkBytes = 32768;
inline constexpr size_t kMaxFileNameChars = 79;

// The name as the platform receives it: its first 79 characters.
std::string PlatformFileName(std::string_view name);

bool FileExists(std::string_view name);
void FileCreate(std::string_view name, uint16_t attribute, FileHandle& handle, FileError& error);
void FileOpen(std::string_view name, int access, int sharing, FileHandle& handle, FileError& error);
// Closing writes what the file still holds (on a volume drive its FAT chain and directory
// entry) and puts a written file on stable storage; the checked form reports whether that
// worked. The handle is closed either way.
void FileClose(FileHandle handle);
void FileClose(FileHandle handle, FileError& error);
// Positions are 1-based: position 1 is the first byte. Widened to 64 bits.
void FileSeek(FileHandle handle, int64_t position);
// The position FileSeek would move to (1-based); 0 when the platform cannot tell it.
int64_t FilePosition(FileHandle handle);
// -1 when the size cannot be had; the position is unchanged.
void FileSize(FileHandle handle, int64_t& size);
// 0 deleted; otherwise the failure's error number (2 for a name the platform cannot take;
// on a volume drive also when its FAT or directory could not be written: the file may then
// be gone in part).
[[nodiscard]] FileError FileDelete(std::string_view name);
// Gives the file `from` the name `to` on its drive, replacing a file of that name; on
// stable storage when it answers 0, otherwise the failure's error number.
[[nodiscard]] FileError FileRename(std::string_view from, std::string_view to);

void FileReadString(FileHandle handle, std::string& text, uint32_t& done, FileError& error);
void FileWriteString(FileHandle handle, std::string_view text, uint32_t& done, FileError& error);
void FileReadBlock(FileHandle handle, void* area, uint16_t count, uint16_t& done, FileError& error);
void FileWriteBlock(FileHandle handle, const void* area, uint16_t count, uint16_t& done, FileError& error);
// In chunks of at most 32768 bytes, which the platform may merge.
void FileReadHuge(FileHandle handle, void* area, uint32_t count, uint32_t& done, FileError& error);
void FileWriteHuge(FileHandle handle, const void* area, uint32_t count, uint32_t& done, FileError& error);

// A huge transfer that prints nothing: the bytes moved and the platform's error number (0
// when none was reported; a short transfer without one leaves it 0).
struct BlockTransfer {
    uint32_t done = 0;
    FileError error = 0;
};
[[nodiscard]] BlockTransfer ReadFileBlock(FileHandle handle, void* area, uint32_t count);
[[nodiscard]] BlockTransfer WriteFileBlock(FileHandle handle, const void* area, uint32_t count);
// "File read error: 5 " / "File write error: 28 ": the line for a transfer's error number.
std::string FileErrorLine(bool writing, FileError error);

// An operation's image file: closed on every way out, the abandon path included.
class ImageFile {
public:
    ImageFile() = default;
    // A close on the way out is of a file whose result the operation no longer reports.
    ~ImageFile() { (void)Close(); }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Marks `handle` as open (after a successful create or open).
    void Adopt(FileHandle handle) {
        (void)Close();
        handle_ = handle;
        open_ = true;
    }
    // 0, or the error of a close that failed (a written image that may not be whole).
    [[nodiscard]] FileError Close() {
        FileError error = 0;
        if (open_) FileClose(handle_, error);
        open_ = false;
        return error;
    }
    bool IsOpen() const { return open_; }
    FileHandle Handle() const { return handle_; }

private:
    FileHandle handle_ = 0;
    bool open_ = false;
};

}  // namespace velmorak::drives
