// SPDX-License-Identifier: GPL-3.0-or-later
// Backup archives through libarchive: packing the three files of a folder, listing,
// extracting and re-reading the members of an archive, and the private folders between.
#include "host/backup_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace velmorak::host {
namespace {

// One size serves libarchive's read blocks and the copy buffers, so memory use does not grow with
// a member: one of 150,000 bytes passes through in pieces of at most 65,536.
constexpr size_t kBlockBytes = 64 * 1024;

using Reader = std::unique_ptr<archive, ArchiveMemberStream::Closer>;

// Freeing a writer that is still open also closes it, but nobody sees whether that close failed.
// WriteArchive therefore closes by itself on success and leaves this to its failure paths.
struct WriterCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};
using Writer = std::unique_ptr<archive, WriterCloser>;

// For entries made with archive_entry_new. The entry that archive_read_next_header hands out
// belongs to the reader and must not be freed this way.
struct EntryFreer {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// A descriptor closed on every way out.
struct Descriptor {
    // -1 stands for no descriptor. 0 is a valid one, so the tests ask for >= 0.
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // The result of this close is lost. Code that wrote through the descriptor calls Close()
    // first, because a delayed write error may show up there.
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    // Closes now, so that the close's own failure is seen: 0 or its errno.
    [[nodiscard]] int Close() {
        // The member is cleared before the close, even one that fails, so that the destructor
        // cannot close the same number again after another open has been given it.
        const int f = std::exchange(fd, -1);
        return f >= 0 && ::close(f) != 0 ? errno : 0;
    }
};

// `action` becomes the details, and ArchiveErrorText puts the errno's text after it: EACCES with
// "could not create x" reads "could not create x: Permission denied".
ArchiveError SystemError(int errno_value, std::string action, std::string member = {}) {
    return ArchiveError{ArchiveFault::System, HostError{errno_value}, std::move(member), std::move(action)};
}

// For faults found by the checks here and not by a system call, so the errno value stays at its
// default.
ArchiveError MemberError(ArchiveFault fault, std::string member, std::string details = {}) {
    return ArchiveError{fault, HostError{}, std::move(member), std::move(details)};
}

// libarchive's last error on `a`: a failure of the system where it carries a real errno
// value, damage of the archive where it gives none (-1) or its numbers for a format it
// cannot read (EILSEQ on Linux) and for a call it refused (EINVAL).
ArchiveError LibraryError(archive* a, const char* action, std::string member = {}) {
    // Both values belong to the last failed call on `a`, so they are fetched before anything else
    // is done with it.
    const int number = archive_errno(a);
    const char* text = archive_error_string(a);
    std::string details = text != nullptr ? text : action;
    // ENOSPC while writing thus becomes a System fault that keeps both texts, "action
    // (libarchive's text)", while EILSEQ falls through to Damaged.
    if (number > 0 && number != EILSEQ && number != EINVAL) {
        return SystemError(number, std::string(action) + " (" + details + ")", std::move(member));
    }
    // A negative number is stored as 0, since it is no errno value. The action is dropped here
    // when libarchive has a text of its own.
    return ArchiveError{ArchiveFault::Damaged, HostError{number > 0 ? number : 0}, std::move(member),
                        std::move(details)};
}

// A name as the archive gives it, with control characters shown as '?' so that the
// archive cannot write to a terminal through a message.
std::string PrintableName(const char* name) {
    // libarchive can give a null name, for one it cannot convert. It becomes an empty name, which
    // matches no member and is refused.
    std::string shown = name != nullptr ? name : "";
    for (char& c : shown) {
        // Where char is signed, a byte such as 0xC3 would be negative without this cast and count
        // as below 0x20, so every UTF-8 letter would turn into '?'.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) c = '?';
    }
    return shown;
}

// The match is exact, case included: "VELMORAK.DAT" gives 1, "velmorak.dat" gives nothing. The
// index is also the member's place in MemberWalk::seen.
std::optional<size_t> MemberIndex(std::string_view name) {
    for (size_t i = 0; i < kArchiveMembers.size(); ++i) {
        if (kArchiveMembers[i] == name) return i;
    }
    return std::nullopt;
}

// The length is compared first because the subtraction would wrap around for a text shorter than
// the ending.
bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// "/mnt/a.tar" gives "/mnt" and "a.tar" gives ".". Without the "." a name built as folder + "/" +
// file would land in the root folder.
std::string FolderOf(const std::string& path) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

// ---- reading ----

base::Result<Reader, ArchiveError> OpenReader(int fd, const std::string& path) {
    // An empty `path` selects the descriptor, otherwise `fd` is ignored and callers pass -1. The
    // descriptor stays the caller's: freeing the reader does not close it.
    Reader a(archive_read_new());
    if (!a) return base::Failure(SystemError(ENOMEM, "could not start reading the archive"));
    // The tar formats (ustar, pax, GNU) and the compressions a backup is written with.
    if (archive_read_support_format_tar(a.get()) != ARCHIVE_OK ||
        archive_read_support_filter_gzip(a.get()) < ARCHIVE_WARN ||
        archive_read_support_filter_xz(a.get()) < ARCHIVE_WARN ||
        archive_read_support_filter_zstd(a.get()) < ARCHIVE_WARN) {
        // ARCHIVE_WARN from a filter is let through, since libarchive gives it when an external
        // program does the decompression. Lower values mean the filter cannot be used at all.
        return base::Failure(LibraryError(a.get(), "could not set up the archive reader"));
    }
    const int status = path.empty() ? archive_read_open_fd(a.get(), fd, kBlockBytes)
                                    : archive_read_open_filename(a.get(), path.c_str(), kBlockBytes);
    if (status != ARCHIVE_OK) return base::Failure(LibraryError(a.get(), "could not open the archive"));
    return a;
}

// The members seen so far in one pass over an archive.
struct MemberWalk {
    // Indexed like kArchiveMembers. Each pass needs a fresh MemberWalk, or its members would count
    // as duplicates of the pass before.
    std::array<bool, kArchiveMembers.size()> seen{};
    bool seen_top_folder = false;
};

// A member's name as tar gives it from a folder taken whole (`tar -C folder -cf x.tar .`):
// "./" before a file's name, and "./" (or ".") for the folder itself.
std::string_view WithoutLeadingDot(std::string_view name) { return name.starts_with("./") ? name.substr(2) : name; }

// The folder member "./" as the first member of an archive: a real folder, not a link.
bool IsTopFolder(archive_entry* entry, const MemberWalk& walk) {
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr || (std::string_view(name) != "." && std::string_view(name) != "./")) return false;
    // A top folder that comes second, or after a file, is not passed over. NextMember then refuses
    // it like any other strange name.
    const bool first = !walk.seen_top_folder && std::none_of(walk.seen.begin(), walk.seen.end(), std::identity{});
    return first && archive_entry_filetype(entry) == AE_IFDIR && archive_entry_hardlink(entry) == nullptr &&
           archive_entry_symlink(entry) == nullptr;
}

// The next member's header, checked; nullopt at the archive's end, once all three were seen.
// The archive's own top folder, once and without data, is passed over.
base::Result<std::optional<ArchiveMember>, ArchiveError> NextMember(archive* a, MemberWalk& walk) {
    // The entry belongs to the archive and is reused by the next header call, so what is needed
    // later is copied into an ArchiveMember.
    archive_entry* entry = nullptr;
    // libarchive would silently skip data left unread in the previous member. Callers therefore
    // run CopyMember to its end before they ask for the next header.
    int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_OK && IsTopFolder(entry, walk)) {
        walk.seen_top_folder = true;
        // The new status goes through the same checks as a first header, so an archive that holds
        // nothing but "./" ends up as one with missing members.
        status = archive_read_next_header(a, &entry);
    }
    if (status == ARCHIVE_EOF) {
        // The first gap in the fixed order is reported: an archive with just VELMORAK.DAT is said
        // to lack VELMORAK.SYS.
        for (size_t i = 0; i < kArchiveMembers.size(); ++i) {
            if (!walk.seen[i])
                return base::Failure(MemberError(ArchiveFault::MissingMember, std::string(kArchiveMembers[i])));
        }
        // An empty optional inside a success means a complete archive, which callers must tell
        // apart from a failure.
        return std::optional<ArchiveMember>{};
    }
    // A warning of the tar reader means a header it had to guess at: not a backup's.
    if (status != ARCHIVE_OK) return base::Failure(LibraryError(a, "could not read the archive"));
    // Matching on the cleaned name is sound because no member name contains '?': a replaced byte
    // cannot turn a strange name into a known one.
    const std::string shown = PrintableName(archive_entry_pathname(entry));
    // One "./" is taken off and no more, so "././VELMORAK.SYS" and "x/VELMORAK.SYS" both fail the
    // lookup below.
    const std::string name(WithoutLeadingDot(shown));
    const std::optional<size_t> index = MemberIndex(name);
    if (!index) return base::Failure(MemberError(ArchiveFault::StrangeMember, shown, "not a file of a backup"));
    // A hard link in a tar archive can carry the type of a regular file, so the type alone does
    // not settle it and both link fields are checked too.
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr ||
        archive_entry_symlink(entry) != nullptr) {
        return base::Failure(MemberError(ArchiveFault::StrangeMember, name, "not a plain file"));
    }
    if (walk.seen[*index]) return base::Failure(MemberError(ArchiveFault::DuplicateMember, name));
    walk.seen[*index] = true;
    const int64_t size = archive_entry_size(entry);
    // The limit depends on the name, so this follows the lookup. A sums file of 65,536 bytes
    // passes and one of 65,537 is refused; an image may have up to 4,296,015,872. Later code
    // relies on the size not being negative.
    if (!archive_entry_size_is_set(entry) || size < 0 || size > MaxArchiveMemberBytes(name)) {
        return base::Failure(MemberError(ArchiveFault::MemberTooLarge, name, std::to_string(size) + " bytes"));
    }
    return std::optional<ArchiveMember>{ArchiveMember{name, size, archive_entry_mtime(entry)}};
}

// The next piece of a member's data into `buffer`, `done` bytes of it read before: how
// many bytes (0 at its end, where it must have given exactly the size of its header).
base::Result<size_t, ArchiveError> ReadMemberData(archive* a, const ArchiveMember& member, int64_t done,
                                                  std::span<uint8_t> buffer) {
    // Without this, a read of nothing in mid-member would look like the end of the data and be
    // reported as cut short. The 0 returned here says nothing about the member's end.
    if (buffer.empty()) return size_t{0};
    const la_ssize_t got = archive_read_data(a, buffer.data(), buffer.size());
    if (got < 0) return base::Failure(LibraryError(a, "could not read the archive", member.name));
    // Checked before the bytes are handed on: with a size of 100, 64 bytes done and 40 more read,
    // 104 is refused and none of the 40 reach the caller.
    if (done + got > member.size) {
        return base::Failure(MemberError(ArchiveFault::MemberTooLarge, member.name, "more data than its header gives"));
    }
    // A short piece in mid-member is fine, and the total is judged when no more data comes. For
    // 100,000 bytes the pieces may be 65,536, 34,464 and 0, and the last call finds `done` equal
    // to the size.
    if (got == 0 && done != member.size) {
        return base::Failure(MemberError(ArchiveFault::Damaged, member.name, "cut short"));
    }
    return static_cast<size_t>(got);
}

using DataSink = std::function<base::Result<base::Done, ArchiveError>(std::span<const uint8_t>)>;

// Passes all of a member's data to `sink` (nothing when it has none).
base::Result<base::Done, ArchiveError> CopyMember(archive* a, const ArchiveMember& member, const DataSink& sink) {
    std::vector<uint8_t> buffer(kBlockBytes);
    int64_t done = 0;
    for (;;) {
        base::Result<size_t, ArchiveError> got = ReadMemberData(a, member, done, buffer);
        if (!got) return base::Failure(got.error());
        if (*got == 0) return base::Done{};
        done += static_cast<int64_t>(*got);
        // With an empty sink the data is still decompressed and counted, which is how members are
        // checked without being kept.
        if (sink) {
            // The span points into the buffer that the next round overwrites, so a sink must use
            // the bytes before it returns.
            base::Result<base::Done, ArchiveError> taken = sink(std::span<const uint8_t>(buffer.data(), *got));
            if (!taken) return taken;
        }
    }
}

// write may take fewer bytes than offered: if it takes 600 of 1,000, the next round offers the
// remaining 400.
base::Result<base::Done, ArchiveError> WriteAll(int fd, std::span<const uint8_t> bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so EIO stands in for it. Treating it as progress could
        // loop for ever.
        if (put <= 0) return base::Failure(SystemError(put < 0 ? errno : EIO, "could not write " + path));
        bytes = bytes.subspan(static_cast<size_t>(put));
    }
    return base::Done{};
}

// What a writer still sends after the archive's end (the rest of its last record, a
// compressor's last bytes), read and dropped up to a bound, so that a pipeline whose
// restore succeeded does not end with a writer stopped by a broken pipe.
void DrainPipe(int fd) {
    // The bound keeps a writer that goes on sending from holding up a finished restore. It is
    // tested between reads, so the last one may overshoot it by less than one buffer.
    constexpr int64_t kMaxTrailingBytes = int64_t{1} << 20;
    std::vector<uint8_t> buffer(kBlockBytes);
    for (int64_t dropped = 0; dropped < kMaxTrailingBytes;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        // End of input and a read error both end this quietly, because the archive has already
        // been read and checked to its end.
        if (got <= 0) return;
        dropped += got;
    }
}

base::Result<StagingFolder, ArchiveError> Extract(int fd, const std::string& path, const std::string& parent,
                                                  const FreeSpaceProbe& free_space) {
    // The folder comes first and is owned by this result, so each later failure return destroys it
    // and removes the members already written.
    base::Result<StagingFolder, ArchiveError> folder = StagingFolder::Make(parent);
    if (!folder) return folder;
    base::Result<Reader, ArchiveError> reader = OpenReader(fd, path);
    if (!reader) return base::Failure(reader.error());
    MemberWalk walk;
    for (;;) {
        base::Result<std::optional<ArchiveMember>, ArchiveError> member = NextMember(reader->get(), walk);
        if (!member) return base::Failure(member.error());
        if (!*member) {
            if (path.empty()) {
                // The reader goes first, so that nothing else uses the descriptor while the rest
                // is read from it. A file has no writer waiting, so this is done for a descriptor
                // only.
                reader->reset();
                DrainPipe(fd);
            }
            return folder;
        }
        const ArchiveMember& m = **member;
        // Asked again for each member, because those before it have used up part of the room.
        base::Result<uint64_t, HostError> room = free_space(folder->path());
        if (!room)
            return base::Failure(
                SystemError(room.error().errno_value, "could not measure the room in " + folder->path()));
        // The cast is sound because NextMember refused negative sizes. A member that fits exactly
        // passes.
        if (*room < static_cast<uint64_t>(m.size)) {
            return base::Failure(MemberError(ArchiveFault::NoRoom, m.name,
                                             std::to_string(m.size) + " bytes needed in " + folder->path() + ", " +
                                                 std::to_string(*room) + " free"));
        }
        // NextMember lets through the three fixed names alone, so this path cannot lead out of the
        // folder.
        const std::string target = folder->File(m.name);
        // O_EXCL demands a new file: if the name exists, even as a link, the open fails and
        // nothing is overwritten.
        Descriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.fd < 0) return base::Failure(SystemError(errno, "could not create " + target, m.name));
        base::Result<base::Done, ArchiveError> copied = CopyMember(reader->get(), m,
                                                                   [&](std::span<const uint8_t> bytes) {
                                                                       return WriteAll(out.fd, bytes, target);
                                                                   });
        if (!copied) return base::Failure(copied.error());
        // Some file systems report a failed write no earlier than the close, so a member counts as
        // extracted after this check.
        if (const int closed = out.Close(); closed != 0) {
            return base::Failure(SystemError(closed, "could not write " + target, m.name));
        }
    }
}

// ---- writing ----

// A new file beside an archive, removed unless it was renamed over the archive.
struct PendingFile {
    Descriptor file;
    // Stays empty until the file exists, so the destructor does not unlink a name this object did
    // not create.
    std::string path;
    bool kept = false;
    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile() {
        (void)file.Close();  // a kept file was closed and checked before; an unkept one is removed
        if (!kept && !path.empty()) ::unlink(path.c_str());
    }
};

// The tar header goes out before the data and fixes the size, so the file must give exactly what
// fstat reported; the copy loop checks this in both directions.
base::Result<base::Done, ArchiveError> AddMember(archive* a, const std::string& folder, std::string_view name) {
    const std::string path = folder + "/" + std::string(name);
    // O_NOFOLLOW makes the open fail when the name is a symbolic link, so what it points to is not
    // packed.
    Descriptor in(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0) return base::Failure(SystemError(errno, "could not open " + path, std::string(name)));
    struct stat st {};
    // Asked of the open descriptor and not of the path, so that type, size and time belong to the
    // very file being read.
    if (::fstat(in.fd, &st) != 0) return base::Failure(SystemError(errno, "could not read " + path, std::string(name)));
    if (!S_ISREG(st.st_mode))
        return base::Failure(SystemError(EINVAL, path + " is not a plain file", std::string(name)));
    std::unique_ptr<archive_entry, EntryFreer> entry(archive_entry_new());
    if (!entry) return base::Failure(SystemError(ENOMEM, "could not describe " + path, std::string(name)));
    // The bare name without the folder, which is the form NextMember accepts when the archive is
    // read back.
    archive_entry_set_pathname(entry.get(), std::string(name).c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), st.st_size);
    // Whole seconds, as ArchiveMember::mtime holds them: a time of 1700000000.75 is stored as
    // 1700000000.
    archive_entry_set_mtime(entry.get(), st.st_mtim.tv_sec, 0);
    archive_entry_set_uid(entry.get(), 0);
    archive_entry_set_gid(entry.get(), 0);
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK) {
        return base::Failure(LibraryError(a, "could not write the archive", std::string(name)));
    }
    std::vector<uint8_t> buffer(kBlockBytes);
    int64_t done = 0;
    for (;;) {
        const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return base::Failure(SystemError(errno, "could not read " + path, std::string(name)));
        if (got == 0) break;
        // The header gave the size: a file that grew since cannot be packed whole.
        if (done + got > st.st_size) return base::Failure(SystemError(EIO, path + " changed while it was packed"));
        const la_ssize_t put = archive_write_data(a, buffer.data(), static_cast<size_t>(got));
        // Covers a negative result as well as a short count, either of which would leave the
        // member incomplete.
        if (put != got) return base::Failure(LibraryError(a, "could not write the archive", std::string(name)));
        done += got;
    }
    // A file that shrank ends here: with 100,000 bytes in the header and 90,000 read, libarchive
    // would fill the gap with zeros and the archive would look whole.
    if (done != st.st_size) return base::Failure(SystemError(EIO, path + " changed while it was packed"));
    if (archive_write_finish_entry(a) != ARCHIVE_OK) {
        return base::Failure(LibraryError(a, "could not write the archive", std::string(name)));
    }
    return base::Done{};
}

// Filter and format have to be set before the open. The descriptor is neither flushed nor closed
// here; that is left to the caller, who may have passed standard output.
base::Result<base::Done, ArchiveError> WriteArchive(const std::string& folder, int fd, ArchiveKind kind) {
    Writer a(archive_write_new());
    if (!a) return base::Failure(SystemError(ENOMEM, "could not start writing the archive"));
    int filter = ARCHIVE_OK;
    switch (kind) {
        case ArchiveKind::TarGzip: filter = archive_write_add_filter_gzip(a.get()); break;
        case ArchiveKind::TarXz: filter = archive_write_add_filter_xz(a.get()); break;
        case ArchiveKind::TarZstd: filter = archive_write_add_filter_zstd(a.get()); break;
        // Tar and Stream get no filter and come out as plain tar.
        default: break;
    }
    // Stricter than the reader: a filter that answers with a warning, as libarchive does when it
    // would run an external program, counts as a failure.
    if (filter != ARCHIVE_OK || archive_write_set_format_pax_restricted(a.get()) != ARCHIVE_OK) {
        return base::Failure(LibraryError(a.get(), "could not set up the archive writer"));
    }
    if (archive_write_open_fd(a.get(), fd) != ARCHIVE_OK) {
        return base::Failure(LibraryError(a.get(), "could not start writing the archive"));
    }
    // The sums file goes last, so a reader that wants it has to pass through both images first.
    for (std::string_view name : kArchiveMembers) {
        base::Result<base::Done, ArchiveError> added = AddMember(a.get(), folder, name);
        if (!added) return added;
    }
    // The close writes the end of the archive and what the compressor still holds.
    if (archive_write_close(a.get()) != ARCHIVE_OK) {
        return base::Failure(LibraryError(a.get(), "could not finish the archive"));
    }
    return base::Done{};
}

}  // namespace

// The order of the tests does not matter, since no name has two of these endings: "a.tar.gz" does
// not end in ".tar". Case counts, so "A.TAR" is None, and "./-" is a folder, not a stream.
ArchiveKind ArchiveKindOf(std::string_view path) {
    if (path == "-") return ArchiveKind::Stream;
    if (EndsWith(path, ".tar")) return ArchiveKind::Tar;
    if (EndsWith(path, ".tar.gz")) return ArchiveKind::TarGzip;
    if (EndsWith(path, ".tar.xz")) return ArchiveKind::TarXz;
    if (EndsWith(path, ".tar.zst")) return ArchiveKind::TarZstd;
    return ArchiveKind::None;
}

// Any name but the sums file gets the image limit, also an unknown one, so the name has to be
// checked before.
int64_t MaxArchiveMemberBytes(std::string_view member) {
    return member == kArchiveMembers[2] ? kMaxArchivedSumsBytes : kMaxArchivedImageBytes;
}

std::string ArchiveErrorText(const ArchiveError& error) {
    const std::string member = "archive member " + error.member;
    switch (error.fault) {
        case ArchiveFault::None: return {};
        case ArchiveFault::System: return error.details + ": " + std::strerror(error.host.errno_value);
        case ArchiveFault::Damaged:
            // The member is empty when the damage showed up while opening the archive or reading a
            // header. Otherwise the text reads like "archive member VELMORAK.DAT damaged or not a
            // tar archive: cut short".
            return (error.member.empty() ? std::string("archive") : member) +
                   " damaged or not a tar archive: " + error.details;
        case ArchiveFault::StrangeMember: return member + " refused: " + error.details;
        case ArchiveFault::DuplicateMember: return member + " given twice";
        case ArchiveFault::MissingMember: return "archive lacks " + error.member;
        case ArchiveFault::MemberTooLarge: return member + " larger than a backup holds: " + error.details;
        case ArchiveFault::NoRoom: return "no room for " + member + ": " + error.details;
    }
    // Reached just for a value outside the enumeration. The switch has no default, so that a
    // compiler can warn about a new fault without a text.
    return {};
}

// ---- StagingFolder ----

base::Result<StagingFolder, ArchiveError> StagingFolder::Make(const std::string& parent) {
    std::string where = parent;
    if (where.empty()) {
        const char* tmpdir = std::getenv("TMPDIR");
        where = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    }
    // mkdtemp replaces the six X in place, which is why the name is a writable string and is taken
    // over afterwards.
    std::string name = where + "/.velmorak-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr)
        return base::Failure(SystemError(errno, "could not make a folder in " + where));
    // The object gets its path after the folder was made, so a failed attempt leaves nothing for a
    // destructor to remove.
    StagingFolder folder;
    folder.path_ = std::move(name);
    return folder;
}

// FolderOf does not return an empty string, so Make does not fall back to TMPDIR here.
base::Result<StagingFolder, ArchiveError> StagingFolder::Beside(const std::string& archive_path) {
    return Make(FolderOf(archive_path));
}

// The exchange leaves `other` surely empty, which a plain string move does not promise. Otherwise
// its destructor could remove the folder that now belongs to this object.
StagingFolder::StagingFolder(StagingFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

StagingFolder& StagingFolder::operator=(StagingFolder&& other) noexcept {
    // Without this test, assigning an object to itself would delete its own folder.
    if (this != &other) {
        Remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

StagingFolder::~StagingFolder() { Remove(); }

void StagingFolder::Remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    // Runs from the destructor, so errors go into a code that is dropped instead of being thrown.
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
}

// ---- writing ----

base::Result<base::Done, ArchiveError> WriteBackupArchive(const std::string& folder, const std::string& target) {
    // Taken from the target, because the temporary name ends in random letters and would give
    // None.
    const ArchiveKind kind = ArchiveKindOf(target);
    if (kind == ArchiveKind::None || kind == ArchiveKind::Stream) {
        return base::Failure(SystemError(EINVAL, target + " is not an archive name"));
    }
    const std::string where = FolderOf(target);
    PendingFile pending;
    // The same folder as the target, because rename cannot cross file systems. "/mnt/b.tar.gz"
    // gives "/mnt/.b.tar.gz.XXXXXX", whose X mkostemp replaces.
    std::string name = where + "/." + std::filesystem::path(target).filename().string() + ".XXXXXX";
    pending.file.fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (pending.file.fd < 0) return base::Failure(SystemError(errno, "could not create a file in " + where));
    pending.path = name;
    // mkstemp makes the file 0600; an archive gets what a file made by open would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The mask can be read only by setting it, hence the two calls above. With a mask of 022 the
    // mode becomes 0644.
    if (::fchmod(pending.file.fd, 0666 & ~mask) != 0)
        return base::Failure(SystemError(errno, "could not set up " + name));
    base::Result<base::Done, ArchiveError> written = WriteArchive(folder, pending.file.fd, kind);
    if (!written) return written;
    // The data must reach the disk before the rename. After a crash the target's name could
    // otherwise lead to an incomplete file, with the old archive gone.
    if (::fsync(pending.file.fd) != 0) return base::Failure(SystemError(errno, "could not write " + name));
    if (const int closed = pending.file.Close(); closed != 0) {
        return base::Failure(SystemError(closed, "could not write " + name));
    }
    // rename replaces an existing target in one step, so another process that opens the name gets
    // the old archive or the new one, not a part.
    if (::rename(name.c_str(), target.c_str()) != 0) {
        return base::Failure(SystemError(errno, "could not rename " + name + " to " + target));
    }
    // From here on the temporary name is gone, and the destructor has nothing to unlink.
    pending.kept = true;
    // The rename is a change to the folder, so the folder itself must be flushed for the new name
    // to survive a crash.
    Descriptor dir(::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0 || ::fsync(dir.fd) != 0)
        return base::Failure(SystemError(errno, "could not flush the folder " + where));
    return base::Done{};
}

base::Result<base::Done, ArchiveError> WriteBackupArchiveStream(const std::string& folder, int fd) {
    return WriteArchive(folder, fd, ArchiveKind::Stream);
}

// ---- reading ----

base::Result<std::vector<ArchiveMember>, ArchiveError> ListBackupArchive(const std::string& path) {
    base::Result<Reader, ArchiveError> reader = OpenReader(-1, path);
    if (!reader) return base::Failure(reader.error());
    std::vector<ArchiveMember> members;
    MemberWalk walk;
    for (;;) {
        base::Result<std::optional<ArchiveMember>, ArchiveError> member = NextMember(reader->get(), walk);
        if (!member) return base::Failure(member.error());
        // NextMember ends a walk without error only when every member was seen, so the list has
        // exactly three entries.
        if (!*member) return members;
        // Read through, not skipped: each member is seen to hold the bytes its header gives.
        base::Result<base::Done, ArchiveError> read = CopyMember(reader->get(), **member, nullptr);
        if (!read) return base::Failure(read.error());
        members.push_back(**member);
    }
}

base::Result<uint64_t, HostError> FreeSpaceOf(const std::string& folder) {
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) != 0) return base::Failure(HostError{errno});
    // f_bavail counts blocks of f_frsize bytes, with f_bsize used where that is 0: 1,000 blocks of
    // 4,096 give 4,096,000. The cast comes before the product so that it is computed in 64 bits.
    return static_cast<uint64_t>(vfs.f_bavail) * (vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize);
}

base::Result<StagingFolder, ArchiveError> ExtractBackupArchive(int fd, const std::string& parent,
                                                               const FreeSpaceProbe& free_space) {
    // The empty path tells Extract and OpenReader to use the descriptor.
    return Extract(fd, {}, parent, free_space);
}

base::Result<StagingFolder, ArchiveError> ExtractBackupArchiveFile(const std::string& path, const std::string& parent,
                                                                   const FreeSpaceProbe& free_space) {
    // An empty path would make Extract read from descriptor -1, so it is turned away before a
    // folder is made.
    if (path.empty()) return base::Failure(SystemError(ENOENT, "could not open the archive"));
    return Extract(-1, path, parent, free_space);
}

// Defined here and not in the header, which merely declares `struct archive` and so spares its
// users libarchive's own headers.
void ArchiveMemberStream::Closer::operator()(archive* a) const { archive_read_free(a); }

base::Result<ArchiveMemberStream, ArchiveError> ArchiveMemberStream::Open(const std::string& path,
                                                                          std::string_view member) {
    if (!MemberIndex(member)) return base::Failure(MemberError(ArchiveFault::MissingMember, std::string(member)));
    base::Result<Reader, ArchiveError> reader = OpenReader(-1, path);
    if (!reader) return base::Failure(reader.error());
    MemberWalk walk;
    for (;;) {
        base::Result<std::optional<ArchiveMember>, ArchiveError> next = NextMember(reader->get(), walk);
        if (!next) return base::Failure(next.error());
        if (!*next) return base::Failure(MemberError(ArchiveFault::MissingMember, std::string(member)));
        // The walk stops at this header, so members after it are not looked at. ListBackupArchive
        // is the pass that checks the whole archive.
        if ((*next)->name == member) {
            ArchiveMemberStream stream;
            // The reader moves over as it stands, just behind the member's header, so the first
            // Read gives the first byte of its data.
            stream.reader_ = std::move(*reader);
            stream.member_ = **next;
            return stream;
        }
        // Earlier members are decompressed in full and checked for length, so opening the last one
        // costs a pass through those before it.
        base::Result<base::Done, ArchiveError> passed = CopyMember(reader->get(), **next, nullptr);
        if (!passed) return base::Failure(passed.error());
    }
}

base::Result<size_t, ArchiveError> ArchiveMemberStream::Read(std::span<uint8_t> buffer) {
    base::Result<size_t, ArchiveError> got = ReadMemberData(reader_.get(), member_, read_, buffer);
    // The count advances on success and is what ReadMemberData compares with the header's size. A
    // caller that waits for 0 as the end must pass a buffer that is not empty.
    if (got) read_ += static_cast<int64_t>(*got);
    return got;
}

}  // namespace velmorak::host
