// SPDX-License-Identifier: GPL-3.0-or-later
// A backup held in a tar archive instead of a folder: `VELMORAK.SYS`, `VELMORAK.DAT` and
// `VELMORAK.SUM`, byte for byte as a folder holds them, in a file named `*.tar`,
// `*.tar.gz`, `*.tar.xz` or `*.tar.zst`, or as a plain tar stream on a pipe (`-`).
// libarchive writes and reads the tar format and its compressors.
//
// This piece knows files and streams, not images. A backup is written into a private
// folder first (`StagingFolder`) and `WriteBackupArchive` then packs the three files. A
// restore reads an archive file twice (`ListBackupArchive` and `ArchiveMemberStream`
// once to verify, once to restore), or extracts a stream into a private folder
// (`ExtractBackupArchive`) after checking that there is room for it.
//
// Nothing read from an archive is trusted: a member other than the three names, a name
// with a path, a link, a folder, a member given twice or missing, a size beyond what a
// FAT16 volume can give, data longer or shorter than its header: each is refused.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/host_error.h"

struct archive;

namespace velmorak::host {

enum class ArchiveKind { None, Tar, TarGzip, TarXz, TarZstd, Stream };

// What a backup path names, by its name alone: `-` a stream, a name ending in `.tar`,
// `.tar.gz`, `.tar.xz` or `.tar.zst` an archive file, anything else a folder (None).
ArchiveKind ArchiveKindOf(std::string_view path);

// The members of a backup archive, in the order they are written.
inline constexpr std::array<std::string_view, 3> kArchiveMembers = {"VELMORAK.SYS", "VELMORAK.DAT", "VELMORAK.SUM"};

// The largest member accepted: the images of a FAT16 volume of 65,524 clusters of 64 KiB
// with their headers and bitmap stay below 4 GiB and 1 MiB, its sums file below 64 KiB.
inline constexpr int64_t kMaxArchivedImageBytes = (int64_t{4} << 30) + (int64_t{1} << 20);
inline constexpr int64_t kMaxArchivedSumsBytes = int64_t{64} << 10;
int64_t MaxArchiveMemberBytes(std::string_view member);

enum class ArchiveFault {
    None,
    System,           // a call to the system failed (host.errno_value)
    Damaged,          // not a tar archive of a known compression, or cut short or damaged
    StrangeMember,    // a member other than the three: another name, a path, a link, a folder
    DuplicateMember,  // one of the three given twice
    MissingMember,    // one of the three not there
    MemberTooLarge,   // a size beyond what a backup can hold
    NoRoom,           // the folder the members go to has no room for them
};

struct ArchiveError {
    ArchiveFault fault = ArchiveFault::None;
    HostError host;       // the errno value, where the system gave one
    std::string member;   // the member concerned, as the archive names it
    std::string details;  // the system's or libarchive's own text
};

// "what failed: its cause", as a message after "velmorak: OPERATION: PATH: " shows it.
std::string ArchiveErrorText(const ArchiveError& error);

// A private folder (mode 0700, made with mkdtemp) that is removed with the files in it
// on every way out.
class StagingFolder {
public:
    // Made in `parent`, or in $TMPDIR (/tmp when unset) when `parent` is empty.
    [[nodiscard]] static base::Result<StagingFolder, ArchiveError> Make(const std::string& parent);
    // The folder beside the archive file `archive_path` (in its folder).
    [[nodiscard]] static base::Result<StagingFolder, ArchiveError> Beside(const std::string& archive_path);

    StagingFolder() = default;
    StagingFolder(StagingFolder&& other) noexcept;
    StagingFolder& operator=(StagingFolder&& other) noexcept;
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    ~StagingFolder();

    const std::string& path() const { return path_; }
    // The path of `name` in the folder.
    std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    void Remove();
    std::string path_;
};

// Packs the three files of `folder` into the archive `target`, whose kind its name gives
// (`ArchiveKindOf` must not give None or Stream): written to a new file in the target's
// folder, flushed to disk, renamed over `target` when whole and the folder flushed; a
// failure leaves `target` as it was. Members in the fixed order, mode 0644, the files'
// modification times, no owner.
[[nodiscard]] base::Result<base::Done, ArchiveError> WriteBackupArchive(const std::string& folder,
                                                                        const std::string& target);
// The same as a plain tar stream onto `fd` (standard output: 1), which stays open.
[[nodiscard]] base::Result<base::Done, ArchiveError> WriteBackupArchiveStream(const std::string& folder, int fd);

struct ArchiveMember {
    std::string name;  // one of kArchiveMembers
    int64_t size = 0;
    int64_t mtime = 0;  // seconds since 1970
};

// The members of the archive file `path` in archive order, each checked, all three there.
// Every byte of it passes through the decompressor: a cut archive is found, and so is a
// changed byte where the compression carries a check (xz; libarchive checks the sums of
// neither gzip nor zstd, so the image sums must catch a change in those).
[[nodiscard]] base::Result<std::vector<ArchiveMember>, ArchiveError> ListBackupArchive(const std::string& path);

// Free bytes for an unprivileged writer in the file system of `folder` (statvfs).
using FreeSpaceProbe = std::function<base::Result<uint64_t, HostError>(const std::string& folder)>;
[[nodiscard]] base::Result<uint64_t, HostError> FreeSpaceOf(const std::string& folder);

// Extracts the archive on `fd` (standard input: 0) or in the file `path` into a new
// StagingFolder made in `parent` (see StagingFolder::Make). Before each member is written
// its size from the header must fit in what `free_space` gives; a member whose data is
// longer than its header or the limit stops the extraction. On any failure the folder
// and what was written into it are removed. From `fd`, what follows the archive's end
// (up to 1 MiB) is read and dropped, so that the writer of a pipe ends normally; the
// descriptor stays open.
[[nodiscard]] base::Result<StagingFolder, ArchiveError> ExtractBackupArchive(
    int fd, const std::string& parent, const FreeSpaceProbe& free_space = FreeSpaceOf);
[[nodiscard]] base::Result<StagingFolder, ArchiveError> ExtractBackupArchiveFile(
    const std::string& path, const std::string& parent, const FreeSpaceProbe& free_space = FreeSpaceOf);

// One member of an archive file read from its start, each time it is opened: the
// members before it are checked and passed over, its data is read in sequence.
class ArchiveMemberStream {
public:
    [[nodiscard]] static base::Result<ArchiveMemberStream, ArchiveError> Open(const std::string& path,
                                                                              std::string_view member);

    // The next bytes into `buffer`: how many (0 at the member's end, which is checked to
    // be where its header put it).
    [[nodiscard]] base::Result<size_t, ArchiveError> Read(std::span<uint8_t> buffer);
    int64_t size() const { return member_.size; }
    const ArchiveMember& member() const { return member_; }

    struct Closer {
        void operator()(archive* a) const;
    };

private:
    ArchiveMemberStream() = default;
    std::unique_ptr<archive, Closer> reader_;
    ArchiveMember member_;
    int64_t read_ = 0;
};

}  // namespace velmorak::host
