// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/restore_record.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

#include "host/user_folders.h"

namespace velmorak::host {

namespace {

constexpr std::string_view kFormatLine = "VELMORAK-RESTORE 1";
// A record is a few lines; anything longer is no record of this program.
constexpr off_t kMostRecordBytes = 8192;

// A descriptor closed when it goes out of scope.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

char KindLetter(VolumeIdentity::Kind kind) {
    switch (kind) {
        case VolumeIdentity::Kind::File: return 'f';
        case VolumeIdentity::Kind::BlockDevice: return 'b';
        case VolumeIdentity::Kind::Folder: return 'd';
    }
    return '?';
}

std::string Hex(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%" PRIx64, value);
    return text;
}

std::string TargetLine(const VolumeIdentity& target) {
    return std::string("target ") + KindLetter(target.kind) + " " + Hex(target.device) + " " + Hex(target.inode) + " " +
           Hex(target.offset);
}

bool Escaped(unsigned char c) { return c <= 0x20 || c == 0x7F || c == '%'; }

std::string Escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!Escaped(byte)) {
            out += c;
            continue;
        }
        char code[4];
        std::snprintf(code, sizeof code, "%%%02X", byte);
        out += code;
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte != '%') {
            if (Escaped(byte)) return std::nullopt;
            out += text[i];
            continue;
        }
        if (text.size() - i < 3) return std::nullopt;
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const auto decoded = static_cast<unsigned char>(high * 16 + low);
        if (!Escaped(decoded)) return std::nullopt;  // one spelling for every path
        out += static_cast<char>(decoded);
        i += 2;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// The decimal seconds of the started line: digits only, no leading zero, within int64.
std::optional<int64_t> ParseSeconds(std::string_view text) {
    if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The lines of `text`, each ended by a line feed; nullopt when the last is not ended.
std::optional<std::vector<std::string_view>> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Opens the state folder without following a link at its last step; the errno.
base::Result<int, HostError> OpenStateFolder(bool create) {
    const std::string folder = RestoreStateFolder();
    if (create) {
        if (const int error = MakeFolders(folder, 0700); error != 0) return base::Failure(HostError{error});
    }
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return base::Failure(HostError{errno});
    return fd;
}

[[nodiscard]] int WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

// A name for the record while it is written, not yet the record's own.
std::string TemporaryName(const std::string& name) {
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        random = static_cast<uint64_t>(getpid()) << 32 ^ static_cast<uint64_t>(time(nullptr));
    return "." + name + "." + Hex(random);
}

}  // namespace

std::string RestoreStateFolder() { return UserFolder("XDG_STATE_HOME", ".local/state"); }

std::string RestoreRecordName(const VolumeIdentity& target) {
    return std::string("restore-") + KindLetter(target.kind) + "-" + Hex(target.device) + "-" + Hex(target.inode) +
           "-" + Hex(target.offset);
}

std::string FormatRestoreRecord(const VolumeIdentity& target, const RestoreRecord& record) {
    return std::string(kFormatLine) + "\n" + TargetLine(target) + "\nbackup " + Escape(record.backup) + "\nstarted " +
           std::to_string(record.started) + "\n";
}

std::optional<RestoreRecord> ParseRestoreRecord(const std::string& text, const VolumeIdentity& target) {
    const auto lines = Lines(text);
    if (!lines || lines->size() != 4) return std::nullopt;
    const std::vector<std::string_view>& line = *lines;
    if (line[0] != kFormatLine || line[1] != TargetLine(target)) return std::nullopt;
    constexpr std::string_view kBackup = "backup ";
    constexpr std::string_view kStarted = "started ";
    if (line[2].substr(0, kBackup.size()) != kBackup || line[3].substr(0, kStarted.size()) != kStarted)
        return std::nullopt;
    auto backup = Unescape(line[2].substr(kBackup.size()));
    const auto started = ParseSeconds(line[3].substr(kStarted.size()));
    if (!backup || !started) return std::nullopt;
    return RestoreRecord{std::move(*backup), *started};
}

base::Result<base::Done, HostError> WriteRestoreRecord(const VolumeIdentity& target, const RestoreRecord& record) {
    const auto failed = [](int error) { return base::Failure(HostError{error}); };
    auto opened = OpenStateFolder(true);
    if (!opened) return base::Failure(opened.error());
    const Descriptor folder(*opened);
    const std::string name = RestoreRecordName(target);
    const std::string temporary = TemporaryName(name);
    // Made afresh (never through a link planted under its name), written whole and
    // flushed, and only then given the record's name: a record is whole or absent.
    const Descriptor file(
        openat(folder.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.fd < 0) return failed(errno);
    int error = WriteAll(file.fd, FormatRestoreRecord(target, record));
    if (error == 0 && fsync(file.fd) != 0) error = errno;
    if (error == 0 && renameat(folder.fd, temporary.c_str(), folder.fd, name.c_str()) != 0) error = errno;
    if (error != 0) {
        unlinkat(folder.fd, temporary.c_str(), 0);
        return failed(error);
    }
    if (fsync(folder.fd) != 0) return failed(errno);
    return base::Done{};
}

base::Result<base::Done, HostError> ClearRestoreRecord(const VolumeIdentity& target) {
    auto opened = OpenStateFolder(false);
    if (!opened) {
        if (opened.error().errno_value == ENOENT) return base::Done{};
        return base::Failure(opened.error());
    }
    const Descriptor folder(*opened);
    if (unlinkat(folder.fd, RestoreRecordName(target).c_str(), 0) != 0) {
        if (errno == ENOENT) return base::Done{};
        return base::Failure(HostError{errno});
    }
    if (fsync(folder.fd) != 0) return base::Failure(HostError{errno});
    return base::Done{};
}

namespace {

// True when the file `target` names was made after `started` (seconds since the epoch), where
// its file system keeps the time a file was made; false where it does not say.
bool FileMadeAfter(const VolumeIdentity& target, int64_t started) {
    if (target.kind != VolumeIdentity::Kind::File || target.path.empty()) return false;
    struct statx made {};
    if (statx(AT_FDCWD, target.path.c_str(), 0, STATX_BTIME | STATX_INO, &made) != 0) return false;
    if ((made.stx_mask & STATX_BTIME) == 0 || made.stx_ino != target.inode) return false;
    return made.stx_btime.tv_sec > started;
}

}  // namespace

base::Result<RestoreRecordLookup, HostError> ReadRestoreRecord(const VolumeIdentity& target) {
    RestoreRecordLookup lookup;
    auto opened = OpenStateFolder(false);
    if (!opened) {
        if (opened.error().errno_value == ENOENT) return lookup;
        return base::Failure(opened.error());
    }
    const Descriptor folder(*opened);
    const Descriptor file(
        openat(folder.fd, RestoreRecordName(target).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0) {
        if (errno == ENOENT) return lookup;
        // A link in the record's place (ELOOP), or what cannot be opened: something stands
        // there, and it is not to be believed.
        lookup.state = RestoreRecordLookup::State::Damaged;
        return lookup;
    }
    lookup.state = RestoreRecordLookup::State::Damaged;
    struct stat st {};
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_size > kMostRecordBytes)
        return lookup;
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = read(file.fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return lookup;
        done += static_cast<size_t>(n);
    }
    if (auto record = ParseRestoreRecord(text, target)) {
        // An inode is given again once its file is deleted: a file made after the restore
        // started is another file than the one it wrote, whatever its inode.
        if (FileMadeAfter(target, record->started)) return RestoreRecordLookup{};
        lookup.state = RestoreRecordLookup::State::Unfinished;
        lookup.record = std::move(*record);
    }
    return lookup;
}

std::string UnfinishedRestoreLine(char letter, const RestoreRecordLookup& lookup) {
    const std::string head = std::string(" TARGET drive ") + letter + ": holds an unfinished restore from ";
    if (lookup.state != RestoreRecordLookup::State::Unfinished)
        return head + "an unknown backup (its record is damaged)";
    const time_t started = static_cast<time_t>(lookup.record.started);
    struct tm local {};
    char when[32] = "an unknown time";
    if (localtime_r(&started, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    return head + lookup.record.backup + " (started " + when + ")";
}

}  // namespace velmorak::host
