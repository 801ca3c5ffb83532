// SPDX-License-Identifier: GPL-3.0-or-later
// The record of an unfinished restore: written, found by the target's identity and
// cleared, in a state folder of the test's own; where the folder is; a link or a damaged
// file in the record's place is reported, never believed; the line the program shows.
#include "host/restore_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "support/scratch_dir.h"
#include "support/volume_tools.h"
#include "host/volume_identity.h"

namespace velmorak::testing {
namespace {

using host::RestoreRecord;
using host::RestoreRecordLookup;
using host::VolumeIdentity;
using State = RestoreRecordLookup::State;

// Sets an environment variable for the life of the object (unset with nullptr), then puts
// back what was there.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvironmentValue() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

VolumeIdentity Target(uint64_t offset = 0) {
    VolumeIdentity target;
    target.kind = VolumeIdentity::Kind::File;
    target.device = 0x803;
    target.inode = 0x1a2b3c;
    target.offset = offset;
    return target;
}

class RestoreRecordTest : public ::testing::Test {
protected:
    std::string RecordPath(const VolumeIdentity& target) const {
        return state_ + "/velmorak/" + host::RestoreRecordName(target);
    }
    static RestoreRecordLookup Read(const VolumeIdentity& target) {
        const auto lookup = host::ReadRestoreRecord(target);
        EXPECT_TRUE(lookup.ok());
        return lookup ? *lookup : RestoreRecordLookup{};
    }

    ScratchDir scratch_;
    const std::string state_ = scratch_ / "state";
    EnvironmentValue xdg_{"XDG_STATE_HOME", state_.c_str()};
};

TEST_F(RestoreRecordTest, ARecordStandsFromItsWriteToItsClearing) {
    EXPECT_EQ(Read(Target()).state, State::None);  // no folder yet
    const RestoreRecord record{"/media/backup/monday", 1798200000};
    ASSERT_TRUE(host::WriteRestoreRecord(Target(), record).ok());

    const RestoreRecordLookup found = Read(Target());
    EXPECT_EQ(found.state, State::Unfinished);
    EXPECT_EQ(found.record, record);
    // Another place on the same file is another target.
    EXPECT_EQ(Read(Target(512)).state, State::None);
    // Only the record is left in the folder, readable by its owner alone.
    struct stat st {};
    ASSERT_EQ(stat(RecordPath(Target()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(state_ + "/velmorak")) {
        static_cast<void>(entry);
        ++entries;
    }
    EXPECT_EQ(entries, 1);

    // A second restore of the target puts its record in place of the first.
    const RestoreRecord again{"/media/backup/tuesday", 1798300000};
    ASSERT_TRUE(host::WriteRestoreRecord(Target(), again).ok());
    EXPECT_EQ(Read(Target()).record, again);

    ASSERT_TRUE(host::ClearRestoreRecord(Target()).ok());
    EXPECT_EQ(Read(Target()).state, State::None);
    EXPECT_TRUE(host::ClearRestoreRecord(Target()).ok());  // nothing to clear
}

TEST_F(RestoreRecordTest, BackupPathsComeBackByteForByte) {
    const char* const paths[] = {"/a b/c", "/new\nline", "/50%/off", "/tab\there", "/del\x7f", "/ünïcode"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(host::WriteRestoreRecord(Target(), RestoreRecord{path, 7}).ok());
        EXPECT_EQ(Read(Target()).record.backup, path);
        // The record stays four lines whatever the path holds.
        const std::string text = ReadFileBytes(RecordPath(Target()));
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    }
}

TEST_F(RestoreRecordTest, ALinkInTheRecordsPlaceIsNotBelieved) {
    // A sound record elsewhere, and a link to it under the target's record name.
    const std::string elsewhere = scratch_ / "planted";
    WriteFileBytes(elsewhere, host::FormatRestoreRecord(Target(), RestoreRecord{"/planted", 1}));
    std::filesystem::create_directories(state_ + "/velmorak");
    std::filesystem::create_symlink(elsewhere, RecordPath(Target()));
    EXPECT_EQ(Read(Target()).state, State::Damaged);
    // Writing the record replaces the link itself; the file it pointed at is left alone.
    ASSERT_TRUE(host::WriteRestoreRecord(Target(), RestoreRecord{"/real", 2}).ok());
    EXPECT_EQ(Read(Target()).record.backup, "/real");
    EXPECT_EQ(ReadFileBytes(elsewhere), host::FormatRestoreRecord(Target(), RestoreRecord{"/planted", 1}));
}

TEST_F(RestoreRecordTest, ADamagedRecordIsReportedNotTrusted) {
    const std::string good = host::FormatRestoreRecord(Target(), RestoreRecord{"/b", 1798200000});
    ASSERT_TRUE(host::ParseRestoreRecord(good, Target()));
    struct DamageCase {
        const char* what;
        std::string text;
    };
    const DamageCase cases[] = {
        {"empty", ""},
        {"cut short", good.substr(0, good.size() - 3)},
        {"no last line feed", good.substr(0, good.size() - 1)},
        {"another version", "VELMORAK-RESTORE 2" + good.substr(good.find('\n'))},
        {"another target's", host::FormatRestoreRecord(Target(512), RestoreRecord{"/b", 1})},
        {"a line more", good + "extra\n"},
        {"carriage returns", "VELMORAK-RESTORE 1\r\n" + good.substr(good.find('\n') + 1)},
        {"no backup", "VELMORAK-RESTORE 1\ntarget f 803 1a2b3c 0\nbackup \nstarted 5\n"},
        {"a raw blank in the path", "VELMORAK-RESTORE 1\ntarget f 803 1a2b3c 0\nbackup /a b\nstarted 5\n"},
        {"a bad escape", "VELMORAK-RESTORE 1\ntarget f 803 1a2b3c 0\nbackup /a%zz\nstarted 5\n"},
        {"an escape cut off", "VELMORAK-RESTORE 1\ntarget f 803 1a2b3c 0\nbackup /a%2\nstarted 5\n"},
        {"an escape of a plain letter", "VELMORAK-RESTORE 1\ntarget f 803 1a2b3c 0\nbackup /%41\nstarted 5\n"},
        {"a signed start", "VELMORAK-RESTORE 1\ntarget f 803 1a2b3c 0\nbackup /a\nstarted -5\n"},
        {"a start with a leading zero", "VELMORAK-RESTORE 1\ntarget f 803 1a2b3c 0\nbackup /a\nstarted 05\n"},
        {"a start too large", "VELMORAK-RESTORE 1\ntarget f 803 1a2b3c 0\nbackup /a\nstarted 99999999999999999999\n"},
        {"a start in words", "VELMORAK-RESTORE 1\ntarget f 803 1a2b3c 0\nbackup /a\nstarted today\n"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(host::ParseRestoreRecord(c.text, Target()));
        std::filesystem::create_directories(state_ + "/velmorak");
        WriteFileBytes(RecordPath(Target()), c.text);
        EXPECT_EQ(Read(Target()).state, State::Damaged);
    }
    // Too large to be a record: refused before it is read.
    WriteFileBytes(RecordPath(Target()), good + std::string(9000, 'x'));
    EXPECT_EQ(Read(Target()).state, State::Damaged);
}

TEST_F(RestoreRecordTest, TheStateFolderFollowsTheEnvironment) {
    struct FolderCase {
        const char* xdg;
        const char* home;
        std::string expected;
    };
    const FolderCase cases[] = {
        {"/var/state", "/home/u", "/var/state/velmorak"},
        {"relative/state", "/home/u", "/home/u/.local/state/velmorak"},
        {"", "/home/u", "/home/u/.local/state/velmorak"},
        {nullptr, "/home/u", "/home/u/.local/state/velmorak"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        const EnvironmentValue xdg("XDG_STATE_HOME", c.xdg);
        const EnvironmentValue home("HOME", c.home);
        EXPECT_EQ(host::RestoreStateFolder(), c.expected);
    }
}

TEST_F(RestoreRecordTest, ARecordThatCannotBeWrittenSaysWhy) {
    const std::string file = scratch_ / "not-a-folder";
    WriteFileBytes(file, "x");
    const EnvironmentValue xdg("XDG_STATE_HOME", file.c_str());
    EXPECT_EQ(host::WriteRestoreRecord(Target(), RestoreRecord{"/b", 1}).error().errno_value, ENOTDIR);
    EXPECT_FALSE(host::ReadRestoreRecord(Target()).ok());
}

TEST_F(RestoreRecordTest, TheLineNamesTheBackupAndTheStart) {
    RestoreRecordLookup lookup{State::Unfinished, RestoreRecord{"/media/backup", 1798200000}};
    {
        const EnvironmentValue tz("TZ", "UTC");
        tzset();
        EXPECT_EQ(host::UnfinishedRestoreLine('E', lookup),
                  " TARGET drive E: holds an unfinished restore from /media/backup (started 2026-12-25 12:00)");
    }
    tzset();
    lookup.state = State::Damaged;
    EXPECT_EQ(host::UnfinishedRestoreLine('F', lookup),
              " TARGET drive F: holds an unfinished restore from an unknown backup (its record is damaged)");
}

}  // namespace
}  // namespace velmorak::testing

namespace velmorak::testing {
namespace {

// A deleted target's inode given to a new file: the record of the old file's restore is not
// the new file's, where the file system keeps the time a file was made.
TEST(RestoreRecordInodes, AFileMadeAfterTheRestoreStartedHasNoRecord) {
    ScratchDir scratch;
    const std::string state = scratch / "state";
    const EnvironmentValue xdg("XDG_STATE_HOME", state.c_str());
    const std::string path = scratch / "target.img";
    WriteFileBytes(path, std::string(4096, '\0'));
    const auto identity = host::IdentifyVolume(path, 0, host::VolumeIdentity::kToTheEnd);
    ASSERT_TRUE(identity.ok());
    struct statx made {};
    ASSERT_EQ(statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &made), 0);
    if ((made.stx_mask & STATX_BTIME) == 0) GTEST_SKIP() << "this file system keeps no time a file was made";
    const int64_t born = made.stx_btime.tv_sec;
    const struct {
        const char* what;
        int64_t started;
        host::RestoreRecordLookup::State state;
    } cases[] = {
        {"a restore started after the file was made", born + 1, host::RestoreRecordLookup::State::Unfinished},
        {"a restore started in the second it was made", born, host::RestoreRecordLookup::State::Unfinished},
        {"a restore of an earlier file under its inode", born - 60, host::RestoreRecordLookup::State::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(host::WriteRestoreRecord(*identity, {"/media/backup", c.started}).ok());
        const auto lookup = host::ReadRestoreRecord(*identity);
        ASSERT_TRUE(lookup.ok());
        EXPECT_EQ(lookup->state, c.state);
    }
}

}  // namespace
}  // namespace velmorak::testing
