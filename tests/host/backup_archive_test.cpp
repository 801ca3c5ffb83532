// SPDX-License-Identifier: GPL-3.0-or-later
// Backup archives: the round trip through each compression, files and pipes, GNU tar and
// zstd on the other side, hostile and damaged archives refused without a byte written
// outside the private folder, the room check, and writes that fail leaving the old
// archive as it was.
#include "host/backup_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/small_mount.h"
#include "support/volume_tools.h"

namespace velmorak::testing {
namespace {

namespace fs = std::filesystem;
using host::ArchiveError;
using host::ArchiveFault;
using host::ArchiveKind;
using host::ArchiveKindOf;
using host::ArchiveMember;
using host::ArchiveMemberStream;
using host::ExtractBackupArchive;
using host::ExtractBackupArchiveFile;
using host::HostError;
using host::ListBackupArchive;
using host::StagingFolder;
using host::WriteBackupArchive;
using host::WriteBackupArchiveStream;

// Checks that the three files of a backup come through an archive unchanged, and that bad archives
// are refused without leaving traces. The fixture makes a folder with files of known content and
// time; tests write an archive from it, or build or damage one by hand, then compare the result
// with files_. Refusals of hand-made archives go through ExpectRefused, which tries the listing
// and the extraction and then looks for leftovers in the scratch folder. Other tests put GNU tar
// and zstd on the far side, limit the free room, or make the writing fail and look at the archive
// that was there before.
constexpr int64_t kFilesTime = 1700000000;

using Files = std::map<std::string, std::string>;

// Every entry of a folder with its bytes (a folder inside shows as "<dir>").
Files FilesIn(const std::string& folder) {
    // The map is sorted by name, so two folders compare equal whatever order the directory gives
    // its entries in.
    Files files;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        files[e.path().filename().string()] = e.is_regular_file() ? ReadFileBytes(e.path().string()) : "<dir>";
    }
    return files;
}

std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// The bytes of one member read through a stream in pieces of an odd size.
std::string StreamedMember(const std::string& archive, std::string_view name) {
    auto stream = ArchiveMemberStream::Open(archive, name);
    EXPECT_TRUE(stream.ok()) << host::ArchiveErrorText(stream.error());
    // EXPECT lets the function go on, so a stream that did not open has to be caught here.
    if (!stream) return {};
    std::string bytes;
    // 777 is no multiple of tar's 512-byte block, so the pieces start and end in the middle of
    // blocks.
    std::vector<uint8_t> piece(777);
    for (;;) {
        auto got = stream->Read(piece);
        EXPECT_TRUE(got.ok()) << host::ArchiveErrorText(got.error());
        // Zero bytes mean the end of the member; an error ends the loop as well, after it was
        // reported.
        if (!got || *got == 0) break;
        bytes.append(reinterpret_cast<const char*>(piece.data()), *got);
    }
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), stream->size());
    return bytes;
}

// An archive written member by member as a hostile or careless writer might, through
// libarchive (plain tar).
enum class Kind { File, Symlink, Hardlink, Folder };
// The bytes count for a File alone; links and folders are written without data.
struct TestMember {
    std::string name;
    Kind kind = Kind::File;
    std::string bytes;
};

// An ASSERT that fails here returns from this function but not from the test that called it.
void WriteTestArchive(const std::string& path, const std::vector<TestMember>& members) {
    archive* a = archive_write_new();
    // This format writes a plain ustar header and adds pax records where a value needs them. Short
    // names and small sizes thus give one 512-byte header a member, which HeaderOffset counts on.
    ASSERT_EQ(archive_write_set_format_pax_restricted(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const TestMember& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_perm(e, 0644);
        switch (m.kind) {
            case Kind::File:
                archive_entry_set_filetype(e, AE_IFREG);
                // The size stands in the header, ahead of the data, so it must be known before the
                // header is written.
                archive_entry_set_size(e, static_cast<int64_t>(m.bytes.size()));
                break;
            case Kind::Symlink:
                archive_entry_set_filetype(e, AE_IFLNK);
                // The target lies outside the scratch folder, as a hostile archive's would.
                archive_entry_set_symlink(e, "/etc/passwd");
                break;
            case Kind::Hardlink:
                archive_entry_set_filetype(e, AE_IFREG);
                // The type stays regular: it is the link name that makes the entry a hard link,
                // here to a member that the test puts first.
                archive_entry_set_hardlink(e, "VELMORAK.SYS");
                break;
            case Kind::Folder: archive_entry_set_filetype(e, AE_IFDIR); break;
        }
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
        if (m.kind == Kind::File && !m.bytes.empty()) {
            ASSERT_EQ(archive_write_data(a, m.bytes.data(), m.bytes.size()), static_cast<la_ssize_t>(m.bytes.size()));
        }
        archive_entry_free(e);
    }
    // Closing writes the blocks of zeros that end a tar and whatever is still buffered, so its
    // result is checked too.
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
}

// Gives the ustar header at `offset` of a plain tar a size in the base-256 form, which
// reaches sizes an octal field cannot, and its checksum again.
void ClaimSize(std::string& tar, size_t offset, uint64_t size) {
    char* header = tar.data() + offset;
    // The size field is 12 bytes from offset 124. The high bit of its first byte marks the
    // base-256 form.
    header[124] = static_cast<char>(0x80);
    // The number goes in from the last byte backwards, lowest byte first. For 1 << 40 the bytes at
    // 135 down to 131 become 0 and the one at 130 becomes 1.
    for (int i = 11; i >= 1; --i, size >>= 8) header[124 + i] = static_cast<char>(size & 0xff);
    // A tar checksum is taken with its own eight bytes as blanks, so they are filled before the
    // sum.
    std::fill(header + 148, header + 156, ' ');
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i) sum += static_cast<unsigned char>(header[i]);
    // 512 bytes of 255 add up to 130560, which is 377000 in octal, so six digits are enough.
    // snprintf puts the NUL at 154 and the blank follows.
    std::snprintf(header + 148, 8, "%06o", sum);
    header[155] = ' ';
}

// The offset of the header of `name` in a plain tar written by WriteTestArchive.
size_t HeaderOffset(const std::string& tar, const std::string& name) {
    size_t offset = 0;
    while (offset + 512 <= tar.size()) {
        // The comparison takes in the NUL after the name, so a longer name with the same beginning
        // does not match.
        if (tar.compare(offset, name.size() + 1, name.c_str(), name.size() + 1) == 0) return offset;
        // Eleven octal digits; a header already changed by ClaimSize could not be read here, so
        // the offset is looked up first.
        const uint64_t size = std::stoull(tar.substr(offset + 124, 11), nullptr, 8);
        // A header and the data rounded up to whole blocks: 5000 bytes take 10 blocks, so the next
        // header is at 512 + 5120 = 5632.
        offset += 512 + (size + 511) / 512 * 512;
    }
    ADD_FAILURE() << name << " not found";
    return 0;
}

class BackupArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(folder_);
        fs::create_directory(tmp_);
        // Other tests depend on these sizes: the offsets at which the tar is cut, and the free
        // space one byte short of a member.
        files_ = {{"VELMORAK.SYS", PatternBytes(5000, 1)},
                  {"VELMORAK.DAT", PatternBytes(300000, 2)},
                  {"VELMORAK.SUM", "velmorak sums 1\nVELMORAK.SYS 0 5000 0123456789abcdef\n"}};
        for (const auto& [name, bytes] : files_) {
            const std::string path = folder_ + "/" + name;
            WriteFileBytes(path, bytes);
            // Access and modification time alike are set to a whole second, so that the times
            // compare equal after the trip through a tar header.
            const timespec times[2] = {{kFilesTime, 0}, {kFilesTime, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
    }

    // The archive refused with `fault` by the listing and by the extraction, which leaves
    // nothing behind in its parent folder and nothing outside it.
    void ExpectRefused(const std::string& archive, ArchiveFault fault) {
        auto listed = ListBackupArchive(archive);
        ASSERT_FALSE(listed.ok());
        EXPECT_EQ(listed.error().fault, fault) << host::ArchiveErrorText(listed.error());
        auto extracted = ExtractBackupArchiveFile(archive, tmp_);
        ASSERT_FALSE(extracted.ok());
        EXPECT_EQ(extracted.error().fault, fault) << host::ArchiveErrorText(extracted.error());
        EXPECT_FALSE(host::ArchiveErrorText(extracted.error()).empty());
        // The staging folder was made in tmp_, so an empty tmp_ shows that it was removed with all
        // it held.
        EXPECT_EQ(NamesIn(tmp_), std::set<std::string>{});
        // The exact list is compared, so the caller has to name its archive in.tar and keep
        // nothing else in the scratch folder.
        EXPECT_EQ(NamesIn(scratch_.path().string()), (std::set<std::string>{"backup", "tmp", "in.tar"}));
    }

    // The two paths are built from this, so it comes first.
    ScratchDir scratch_;
    const std::string folder_ = scratch_ / "backup";
    const std::string tmp_ = scratch_ / "tmp";
    Files files_;
};

TEST(ArchiveKindOf, TellsArchivesByTheirNames) {
    // The single name - means a stream, and ./- is then an ordinary path. Other names go by their
    // full ending: disk.tgz and disk.tar.gz.old have none of the four and are no archives.
    const std::pair<const char*, ArchiveKind> cases[] = {
        {"-", ArchiveKind::Stream},
        {"/srv/bk/disk.tar", ArchiveKind::Tar},
        {"disk.tar.gz", ArchiveKind::TarGzip},
        {"disk.tar.xz", ArchiveKind::TarXz},
        {"disk.tar.zst", ArchiveKind::TarZstd},
        {"/srv/bk", ArchiveKind::None},
        {"./-", ArchiveKind::None},
        {"--", ArchiveKind::None},
        {"disk.tgz", ArchiveKind::None},
        {"disk.tar.bz2", ArchiveKind::None},
        {"disk.zst", ArchiveKind::None},
        {"disk.tar/", ArchiveKind::None},
        {"disk.tar.gz.old", ArchiveKind::None},
    };
    for (const auto& [path, kind] : cases) EXPECT_EQ(ArchiveKindOf(path), kind) << path;
}

TEST_F(BackupArchiveTest, RoundTripThroughEachCompressionKeepsTheMembersByteForByte) {
    for (const char* name : {"b.tar", "b.tar.gz", "b.tar.xz", "b.tar.zst"}) {
        SCOPED_TRACE(name);
        // A new folder for each archive lets the check below expect a single name in it.
        ScratchDir out;
        const std::string archive = out / name;
        auto written = WriteBackupArchive(folder_, archive);
        ASSERT_TRUE(written.ok()) << host::ArchiveErrorText(written.error());
        // Only the archive: the file it was written to became it.
        EXPECT_EQ(NamesIn(out.path().string()), std::set<std::string>{name});
        EXPECT_EQ(fs::status(archive).permissions() & fs::perms::others_write, fs::perms::none);

        auto listed = ListBackupArchive(archive);
        ASSERT_TRUE(listed.ok()) << host::ArchiveErrorText(listed.error());
        ASSERT_EQ(listed->size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            const ArchiveMember& m = (*listed)[i];
            // The listing keeps the order of the archive, which the writer takes from
            // kArchiveMembers and not from the folder.
            EXPECT_EQ(m.name, host::kArchiveMembers[i]);
            EXPECT_EQ(m.size, static_cast<int64_t>(files_[m.name].size()));
            EXPECT_EQ(m.mtime, kFilesTime);
        }
        // Read twice, as a restore from a file does: each member again from its start.
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& [member, bytes] : files_) EXPECT_EQ(StreamedMember(archive, member), bytes) << member;
        }
        auto extracted = ExtractBackupArchiveFile(archive, tmp_);
        ASSERT_TRUE(extracted.ok()) << host::ArchiveErrorText(extracted.error());
        EXPECT_EQ(FilesIn(extracted->path()), files_);
        EXPECT_EQ(fs::status(extracted->path()).permissions(), fs::perms::owner_all);
        // The path is copied because the next line moves the folder out of extracted, into an
        // object that ends at once.
        const std::string staging = extracted->path();
        { StagingFolder gone = std::move(*extracted); }
        EXPECT_FALSE(fs::exists(staging));
    }
}

TEST_F(BackupArchiveTest, StreamThroughPipesBothWays) {
    // Written onto a pipe that GNU tar reads...
    const std::string unpacked = scratch_ / "unpacked";
    fs::create_directory(unpacked);
    FILE* to_tar = popen(("tar -x -C " + Quote(unpacked)).c_str(), "w");
    ASSERT_NE(to_tar, nullptr);
    auto written = WriteBackupArchiveStream(folder_, fileno(to_tar));
    // tar may still be unpacking when the write returns. pclose waits for its end, so the folder
    // is looked at afterwards.
    ASSERT_EQ(pclose(to_tar), 0);
    ASSERT_TRUE(written.ok()) << host::ArchiveErrorText(written.error());
    EXPECT_EQ(FilesIn(unpacked), files_);

    // ... and read from a pipe GNU tar writes, with the members in another order and
    // through zstd on the way.
    FILE* from_tar =
        popen(("tar -C " + Quote(folder_) + " -c VELMORAK.SUM VELMORAK.DAT VELMORAK.SYS | zstd -q -c").c_str(), "r");
    ASSERT_NE(from_tar, nullptr);
    // A pipe has no name to tell the compression by, so the extraction has to find zstd from the
    // bytes.
    auto extracted = ExtractBackupArchive(fileno(from_tar), tmp_);
    EXPECT_EQ(pclose(from_tar), 0);
    ASSERT_TRUE(extracted.ok()) << host::ArchiveErrorText(extracted.error());
    EXPECT_EQ(FilesIn(extracted->path()), files_);

    // A writer that sends more after the archive's end (more than a pipe holds) is read to
    // its end rather than stopped by a broken pipe.
    FILE* padded = popen(("{ tar -C " + Quote(folder_) +
                          " -c VELMORAK.SYS VELMORAK.DAT VELMORAK.SUM && head -c 300000 /dev/zero; }")
                             .c_str(),
                         "r");
    ASSERT_NE(padded, nullptr);
    auto drained = ExtractBackupArchive(fileno(padded), tmp_);
    // head is the last command in the group, so its status is the shell's: killed by a broken
    // pipe, it would make this nonzero.
    EXPECT_EQ(pclose(padded), 0);
    ASSERT_TRUE(drained.ok()) << host::ArchiveErrorText(drained.error());
    EXPECT_EQ(FilesIn(drained->path()), files_);
}

TEST_F(BackupArchiveTest, GnuTarAndZstdUnpackWhatIsWritten) {
    struct Case {
        const char* name;
        const char* unpack;  // shell command reading the archive ARCHIVE into the current folder
    };
    const Case cases[] = {
        {"b.tar", "tar -xf ARCHIVE"},
        {"b.tar.gz", "tar -xzf ARCHIVE"},
        {"b.tar.xz", "tar -xJf ARCHIVE"},
        {"b.tar.zst", "zstd -q -d -c ARCHIVE | tar -x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir out;
        const std::string archive = out / c.name;
        auto written = WriteBackupArchive(folder_, archive);
        ASSERT_TRUE(written.ok()) << host::ArchiveErrorText(written.error());
        const std::string unpacked = out / "unpacked";
        fs::create_directory(unpacked);
        std::string command = c.unpack;
        // ARCHIVE has seven letters. The path is quoted for the shell, as it goes into a command
        // line.
        command.replace(command.find("ARCHIVE"), 7, Quote(archive));
        // The commands unpack into the current folder, so the shell changes into the empty one
        // first.
        ASSERT_EQ(RunCommand("cd " + Quote(unpacked) + " && " + command), 0);
        EXPECT_EQ(FilesIn(unpacked), files_);
        for (const auto& [member, bytes] : files_) {
            EXPECT_EQ(fs::last_write_time(unpacked + "/" + member), fs::last_write_time(folder_ + "/" + member));
        }
        // Members in their fixed order, mode 0644, owned by 0/0 with no names.
        const std::string listing = CommandOutput("tar -tv --numeric-owner -f " + Quote(archive));
        std::vector<std::string> lines;
        // Cuts the listing at each newline; text after the last newline would be dropped, and tar
        // ends its lines with one.
        for (size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1) {
            lines.push_back(listing.substr(at, end - at));
        }
        ASSERT_EQ(lines.size(), 3u) << listing;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(lines[i].rfind("-rw-r--r-- 0/0 ", 0), 0u) << lines[i];
            // The blank before the name rules out a path in front of it, such as ./VELMORAK.SYS.
            EXPECT_TRUE(lines[i].ends_with(" " + std::string(host::kArchiveMembers[i]))) << lines[i];
        }
    }
}

TEST_F(BackupArchiveTest, ReadsWhatGnuTarWrites) {
    const std::pair<const char*, const char*> cases[] = {
        {"g.tar", ""},
        {"g.tar.gz", "-z"},
        {"g.tar.xz", "-J"},
        {"g.tar.zst", "--zstd"},
        {"g-posix.tar", "--format=posix"},
        {"g-ustar.tar", "--format=ustar"},
    };
    // The files named one by one, and the folder taken whole ("./", "./VELMORAK.SYS", ...).
    for (const char* members : {"VELMORAK.DAT VELMORAK.SYS VELMORAK.SUM", "."}) {
        for (const auto& [name, option] : cases) {
            SCOPED_TRACE(std::string(name) + " of " + members);
            const std::string archive = scratch_ / name;
            ASSERT_EQ(RunCommand("tar -C " + Quote(folder_) + " " + option + " -cf " + Quote(archive) + " " + members),
                      0);
            auto listed = ListBackupArchive(archive);
            ASSERT_TRUE(listed.ok()) << host::ArchiveErrorText(listed.error());
            // Names go into a set because GNU tar takes a folder's files in directory order, and
            // the list of single names has an order of its own as well.
            std::set<std::string> listed_names;
            for (const host::ArchiveMember& m : *listed) listed_names.insert(m.name);
            // No entry for ./ itself appears, and the prefix is gone from the names.
            EXPECT_EQ(listed_names, NamesIn(folder_));
            for (const auto& [member, bytes] : files_) EXPECT_EQ(StreamedMember(archive, member), bytes) << member;
            auto extracted = ExtractBackupArchiveFile(archive, tmp_);
            ASSERT_TRUE(extracted.ok()) << host::ArchiveErrorText(extracted.error());
            EXPECT_EQ(FilesIn(extracted->path()), files_);
        }
    }
}

TEST_F(BackupArchiveTest, StrangeExtraAndMissingMembersAreRefused) {
    const std::string sys = files_["VELMORAK.SYS"], dat = files_["VELMORAK.DAT"], sum = files_["VELMORAK.SUM"];
    const TestMember good_sys{"VELMORAK.SYS", Kind::File, sys};
    const TestMember good_dat{"VELMORAK.DAT", Kind::File, dat};
    const TestMember good_sum{"VELMORAK.SUM", Kind::File, sum};
    struct Case {
        const char* name;
        std::vector<TestMember> members;
        ArchiveFault fault;
    };
    // Three members, once each, as plain files under their exact names: that is what passes. The
    // one extra entry allowed is a folder ./ at the start, and a leading ./ does not make a name
    // different, so VELMORAK.SYS beside ./VELMORAK.SYS is a duplicate. Links and folders under a
    // good name are refused as strange, and 70000 bytes of sums are over the limit.
    const Case cases[] = {
        {"a path out", {good_sys, {"../x", Kind::File, "escaped"}, good_dat, good_sum}, ArchiveFault::StrangeMember},
        {"an absolute path", {{"/tmp/VELMORAK.SYS", Kind::File, sys}, good_dat, good_sum}, ArchiveFault::StrangeMember},
        {"a folder path", {{"sub/VELMORAK.SYS", Kind::File, sys}, good_dat, good_sum}, ArchiveFault::StrangeMember},
        {"a path out after ./",
         {{"./", Kind::Folder, ""}, {"./../VELMORAK.SYS", Kind::File, sys}, good_dat, good_sum},
         ArchiveFault::StrangeMember},
        {"a folder below ./",
         {{"./", Kind::Folder, ""}, {"./sub/", Kind::Folder, ""}, good_sys, good_dat, good_sum},
         ArchiveFault::StrangeMember},
        {". as a file", {{".", Kind::File, "x"}, good_sys, good_dat, good_sum}, ArchiveFault::StrangeMember},
        {"./ as a link", {{"./", Kind::Symlink, ""}, good_sys, good_dat, good_sum}, ArchiveFault::StrangeMember},
        {"./ twice",
         {{"./", Kind::Folder, ""}, {"./", Kind::Folder, ""}, good_sys, good_dat, good_sum},
         ArchiveFault::StrangeMember},
        {"./ after a file", {good_sys, {"./", Kind::Folder, ""}, good_dat, good_sum}, ArchiveFault::StrangeMember},
        {"a member twice, once with ./",
         {good_sys, {"./VELMORAK.SYS", Kind::File, sys}, good_dat, good_sum},
         ArchiveFault::DuplicateMember},
        {"a link after ./",
         {{"./", Kind::Folder, ""}, good_sys, {"./VELMORAK.DAT", Kind::Symlink, ""}, good_sum},
         ArchiveFault::StrangeMember},
        {"sums too large after ./",
         {{"./", Kind::Folder, ""}, good_sys, good_dat, {"./VELMORAK.SUM", Kind::File, std::string(70000, 's')}},
         ArchiveFault::MemberTooLarge},
        {"a lower-case name", {{"velmorak.sys", Kind::File, sys}, good_dat, good_sum}, ArchiveFault::StrangeMember},
        {"an extra file at the end",
         {good_sys, good_dat, good_sum, {"README", Kind::File, "hi"}},
         ArchiveFault::StrangeMember},
        {"a symbolic link", {good_sys, {"VELMORAK.DAT", Kind::Symlink, ""}, good_sum}, ArchiveFault::StrangeMember},
        {"a hard link", {good_sys, {"VELMORAK.DAT", Kind::Hardlink, ""}, good_sum}, ArchiveFault::StrangeMember},
        {"a folder", {{"VELMORAK.SYS", Kind::Folder, ""}, good_dat, good_sum}, ArchiveFault::StrangeMember},
        {"a member twice", {good_sys, good_dat, good_dat, good_sum}, ArchiveFault::DuplicateMember},
        {"no sums", {good_sys, good_dat}, ArchiveFault::MissingMember},
        {"nothing", {}, ArchiveFault::MissingMember},
        {"sums too large",
         {good_sys, good_dat, {"VELMORAK.SUM", Kind::File, std::string(70000, 's')}},
         ArchiveFault::MemberTooLarge},
    };
    const std::string archive = scratch_ / "in.tar";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTestArchive(archive, c.members);
        ExpectRefused(archive, c.fault);
        // Unpacked against tmp_, ../x would land here; against the staging folder it would land in
        // tmp_, which ExpectRefused has found empty.
        EXPECT_FALSE(fs::exists(scratch_ / "x"));
    }
}

TEST_F(BackupArchiveTest, MemberClaimingATerabyteIsRefusedBeforeAnythingIsWritten) {
    const std::string archive = scratch_ / "in.tar";
    WriteTestArchive(archive, {{"VELMORAK.SYS", Kind::File, files_["VELMORAK.SYS"]},
                               {"VELMORAK.DAT", Kind::File, files_["VELMORAK.DAT"]},
                               {"VELMORAK.SUM", Kind::File, files_["VELMORAK.SUM"]}});
    const std::string good = ReadFileBytes(archive);
    for (const char* member : {"VELMORAK.SYS", "VELMORAK.DAT"}) {
        SCOPED_TRACE(member);
        // Each round starts from the good bytes, so one false size is present at a time.
        std::string tar = good;
        // The header alone is changed: the file stays as small as before, so the refusal must come
        // from the claimed size and not from the data.
        ClaimSize(tar, HeaderOffset(tar, member), uint64_t{1} << 40);
        WriteFileBytes(archive, tar);
        ExpectRefused(archive, ArchiveFault::MemberTooLarge);
        // VELMORAK.SUM itself is good, but the search for it passes the member with the false
        // size.
        auto stream = ArchiveMemberStream::Open(archive, "VELMORAK.SUM");
        ASSERT_FALSE(stream.ok());
        EXPECT_EQ(stream.error().fault, ArchiveFault::MemberTooLarge);
    }
}

TEST_F(BackupArchiveTest, DamagedAndCutArchivesAreRefused) {
    struct Case {
        const char* archive;
        const char* damage;
        std::function<void(std::string&)> apply;
    };
    // A byte changed within the data is found by xz's check; libarchive checks no sum of a
    // gzip or zstd stream, and the image sums beside the images find such a change.
    // Plain tar: 512 bytes of header before each member's data, which the data fills to
    // a multiple of 512 (SYS at 512, DAT's header at 5632, its data at 6144, SUM's at 306688).
    const Case cases[] = {
        {"b.tar", "cut in the first member", [](std::string& b) { b.resize(512 + 100); }},
        {"b.tar", "cut in the second header", [](std::string& b) { b.resize(5632 + 200); }},
        {"b.tar", "cut in the second member", [](std::string& b) { b.resize(6144 + 150000); }},
        {"b.tar", "cut in the last member", [](std::string& b) { b.resize(306688 + 20); }},
        {"b.tar", "a header's checksum wrong", [](std::string& b) { b[5632 + 10] ^= 0x20; }},
        {"b.tar", "not an archive", [](std::string& b) { b = PatternBytes(20000, 9); }},
        {"b.tar", "empty", [](std::string& b) { b.clear(); }},
        {"b.tar.gz", "cut in half", [](std::string& b) { b.resize(b.size() / 2); }},
        {"b.tar.gz", "its header changed", [](std::string& b) { b[1] ^= 0x55; }},
        {"b.tar.xz", "cut in half", [](std::string& b) { b.resize(b.size() / 2); }},
        {"b.tar.xz", "a byte changed", [](std::string& b) { b[b.size() / 2] ^= 0x55; }},
        {"b.tar.zst", "cut in half", [](std::string& b) { b.resize(b.size() / 2); }},
        {"b.tar.zst", "its header changed", [](std::string& b) { b[2] ^= 0x55; }},
    };
    // The damaged archives go under this one name, whatever their compression, as ExpectRefused
    // looks for it.
    const std::string archive = scratch_ / "in.tar";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + ": " + c.damage);
        ScratchDir out;
        auto written = WriteBackupArchive(folder_, out / c.archive);
        ASSERT_TRUE(written.ok()) << host::ArchiveErrorText(written.error());
        std::string bytes = ReadFileBytes(out / c.archive);
        c.apply(bytes);
        WriteFileBytes(archive, bytes);
        ExpectRefused(archive, ArchiveFault::Damaged);
    }
}

TEST_F(BackupArchiveTest, ArchiveThatCannotBeOpenedGivesTheSystemError) {
    auto listed = ListBackupArchive(scratch_ / "none.tar");
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().fault, ArchiveFault::System);
    EXPECT_EQ(listed.error().host, HostError{ENOENT});
    // The system's own wording has to appear in the text, not the number alone.
    EXPECT_NE(host::ArchiveErrorText(listed.error()).find("No such file or directory"), std::string::npos)
        << host::ArchiveErrorText(listed.error());
}

TEST_F(BackupArchiveTest, NoRoomIsFoundBeforeTheMemberIsWritten) {
    const std::string archive = scratch_ / "in.tar";
    auto written = WriteBackupArchive(folder_, archive);
    ASSERT_TRUE(written.ok()) << host::ArchiveErrorText(written.error());
    struct Case {
        const char* name;
        // What the probe reports at each call, not lessened by what was written. 299999 lets the
        // 5000 bytes of VELMORAK.SYS pass and is one short for VELMORAK.DAT.
        uint64_t free;
        const char* refused;
    };
    const Case cases[] = {
        {"not even for the first", 4999, "VELMORAK.SYS"},
        {"the first fits, the second does not", 299999, "VELMORAK.DAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> probed;
        auto probe = [&](const std::string& folder) -> base::Result<uint64_t, host::HostError> {
            // Whatever was written so far is all that the folder holds.
            probed.push_back(folder);
            return c.free;
        };
        auto extracted = ExtractBackupArchiveFile(archive, tmp_, probe);
        ASSERT_FALSE(extracted.ok());
        EXPECT_EQ(extracted.error().fault, ArchiveFault::NoRoom);
        EXPECT_EQ(extracted.error().member, c.refused);
        ASSERT_FALSE(probed.empty());
        // The probe is asked about the staging folder, one level below tmp_, where the members
        // will be written.
        EXPECT_EQ(fs::path(probed.front()).parent_path(), fs::path(tmp_));
        EXPECT_EQ(NamesIn(tmp_), std::set<std::string>{});
    }
    // A file system that cannot be measured.
    auto extracted = ExtractBackupArchiveFile(archive, tmp_,
                                              [](const std::string&) -> base::Result<uint64_t, host::HostError> {
                                                  return base::Failure(HostError{EIO});
                                              });
    ASSERT_FALSE(extracted.ok());
    // A probe that fails is no proof of a full disk, so its own error comes through and not
    // NoRoom.
    EXPECT_EQ(extracted.error().fault, ArchiveFault::System);
    EXPECT_EQ(extracted.error().host, HostError{EIO});
}

TEST_F(BackupArchiveTest, NoRoomOnARealFileSystem) {
    const std::string archive = scratch_ / "in.tar";
    auto written = WriteBackupArchive(folder_, archive);
    ASSERT_TRUE(written.ok()) << host::ArchiveErrorText(written.error());
    // 128k is 131072 bytes: VELMORAK.SYS with 5000 fits, VELMORAK.DAT with 300000 does not.
    SmallMount small(scratch_ / "small", "size=128k");
    // Mounting needs rights that a test run may lack.
    if (!small.mounted) GTEST_SKIP() << "no tmpfs can be mounted here";
    auto extracted = ExtractBackupArchiveFile(archive, small.path);
    ASSERT_FALSE(extracted.ok());
    EXPECT_EQ(extracted.error().fault, ArchiveFault::NoRoom);
    EXPECT_EQ(extracted.error().member, "VELMORAK.DAT");
    EXPECT_EQ(NamesIn(small.path), std::set<std::string>{});
}

TEST_F(BackupArchiveTest, FailedWriteLeavesTheOldArchiveAndNoStrayFile) {
    const std::string archive = scratch_ / "old.tar.zst";
    // The old content need not be a real archive; it is there to be found unchanged.
    WriteFileBytes(archive, "the archive of last night");
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> spoil;
        int errno_value;
    };
    const Case cases[] = {
        {"a member missing", [](const std::string& f) { fs::remove(f + "/VELMORAK.SUM"); }, ENOENT},
        {"a member is a folder",
         [](const std::string& f) {
             // Opening a folder for reading succeeds on Linux, so refusing it takes a check of the
             // file's kind.
             fs::remove(f + "/VELMORAK.DAT");
             fs::create_directory(f + "/VELMORAK.DAT");
         },
         EINVAL},
        {"a member is a link",
         [](const std::string& f) {
             fs::remove(f + "/VELMORAK.SYS");
             // The link leads to a good file, so ELOOP shows that the link itself is refused and
             // not what it points to. That is the errno of an open with O_NOFOLLOW.
             fs::create_symlink(f + "/VELMORAK.SUM", f + "/VELMORAK.SYS");
         },
         ELOOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir spoilt;
        // A copy is spoilt, so folder_ stays whole for the next case.
        fs::copy(folder_, spoilt.path());
        c.spoil(spoilt.path().string());
        auto written = WriteBackupArchive(spoilt.path().string(), archive);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().fault, ArchiveFault::System);
        EXPECT_EQ(written.error().host, HostError{c.errno_value}) << host::ArchiveErrorText(written.error());
        EXPECT_EQ(ReadFileBytes(archive), "the archive of last night");
        // No half-written file may stay beside the old archive either.
        EXPECT_EQ(NamesIn(scratch_.path().string()), (std::set<std::string>{"backup", "tmp", "old.tar.zst"}));
    }
    // A folder that does not exist, and a name that is no archive's.
    auto no_folder = WriteBackupArchive(folder_, scratch_ / "missing/b.tar");
    ASSERT_FALSE(no_folder.ok());
    EXPECT_EQ(no_folder.error().host, HostError{ENOENT});
    auto no_archive = WriteBackupArchive(folder_, scratch_ / "b.zip");
    ASSERT_FALSE(no_archive.ok());
    // The ending is none of the known ones, so the name is refused and no file is made.
    EXPECT_EQ(no_archive.error().host, HostError{EINVAL});
    EXPECT_FALSE(fs::exists(scratch_ / "b.zip"));
}

TEST_F(BackupArchiveTest, StreamOntoAFullDeviceFails) {
    // /dev/full opens like another device and answers each write with ENOSPC.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    auto written = WriteBackupArchiveStream(folder_, full);
    // The descriptor belongs to the caller, who closes it after the failure as well.
    close(full);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().fault, ArchiveFault::System);
    EXPECT_EQ(written.error().host, HostError{ENOSPC}) << host::ArchiveErrorText(written.error());
}

TEST_F(BackupArchiveTest, StagingFolderIsPrivateAndGoesOnEveryWayOut) {
    std::string kept;
    {
        // The folder is made in the parent of the path given; b.tar itself does not exist.
        auto folder = StagingFolder::Beside(scratch_ / "tmp/b.tar");
        ASSERT_TRUE(folder.ok());
        kept = folder->path();
        EXPECT_EQ(fs::path(kept).parent_path(), fs::path(tmp_));
        EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_all);
        // With a file inside, the folder can go only if its contents are removed first.
        WriteFileBytes(folder->File("VELMORAK.DAT"), "partial");
        // After the move one object is left to remove the folder, and the path stays the same.
        StagingFolder moved = std::move(*folder);
        EXPECT_EQ(moved.path(), kept);
    }
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(NamesIn(tmp_), std::set<std::string>{});
    // With an empty parent the folder goes where TMPDIR points. The variable is set for this one
    // call so that other tests do not see it.
    setenv("TMPDIR", tmp_.c_str(), 1);
    auto in_tmpdir = StagingFolder::Make("");
    unsetenv("TMPDIR");
    ASSERT_TRUE(in_tmpdir.ok());
    EXPECT_EQ(fs::path(in_tmpdir->path()).parent_path(), fs::path(tmp_));
    auto nowhere = StagingFolder::Make(scratch_ / "missing");
    // A missing parent is an error and is not created.
    ASSERT_FALSE(nowhere.ok());
    EXPECT_EQ(nowhere.error().host, HostError{ENOENT});
}

}  // namespace
}  // namespace velmorak::testing
