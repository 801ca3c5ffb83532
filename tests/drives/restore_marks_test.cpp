// SPDX-License-Identifier: GPL-3.0-or-later
// The record of a restore under way on its TARGET: written once before the first write,
// cleared after the last flush unless a hold keeps it for the parts still to come, left
// standing by a hold that ends unfinished; this run's own record is not told as a restore
// cut off, another run's is, under any name of the volume.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ctime>
#include <string>

#include "drives/restore_marks.h"
#include "host/restore_record.h"
#include "support/mapped_drives.h"

namespace velmorak::testing {
namespace {

class RestoreMarks : public MappedDrives {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_STATE_HOME");
        if (old) saved_ = old;
        setenv("XDG_STATE_HOME", (scratch_ / "state").c_str(), 1);
        target_ = scratch_ / "target.img";
        MakeFatImage(target_, 1440, "-F 12");
        std::filesystem::create_hard_link(target_, scratch_ / "link.img");
        std::filesystem::create_directories(scratch_ / "images");
        Map({"D=" + (scratch_ / "images"), "E=" + target_, "F=" + (scratch_ / "link.img")});
    }
    void TearDown() override {
        if (saved_) setenv("XDG_STATE_HOME", saved_->c_str(), 1);
        else unsetenv("XDG_STATE_HOME");
        MappedDrives::TearDown();
    }
    bool Recorded() const {
        const auto identity = host::IdentifyVolume(target_, 0, 0);
        if (!identity) return false;
        const auto lookup = host::ReadRestoreRecord(*identity);
        return lookup && lookup->state != host::RestoreRecordLookup::State::None;
    }

    ScratchDir scratch_;
    std::string target_;
    std::optional<std::string> saved_;
    const drives::DriveId target{'E', drives::Role::Target};
    const drives::DriveId backup{'D', drives::Role::Backup};
};

TEST_F(RestoreMarks, ARecordStandsFromTheFirstWriteToTheLastFlush) {
    enum class End { Finished, HeldThenFinished, HeldUnfinished };
    for (const End end : {End::Finished, End::HeldThenFinished, End::HeldUnfinished}) {
        {
            std::optional<drives::RestoreMarkHold> hold;
            if (end != End::Finished) hold.emplace();
            ASSERT_EQ(drives::MarkRestoreStarted(target, backup), "");
            EXPECT_TRUE(Recorded());
            // This run's own restore under way is no restore cut off.
            EXPECT_EQ(drives::UnfinishedRestoreLineOf(target), "");
            drives::MarkRestoreFinished(target);
            EXPECT_EQ(Recorded(), end != End::Finished);
            if (end == End::HeldThenFinished) hold->Finish();
        }
        EXPECT_EQ(Recorded(), end == End::HeldUnfinished) << static_cast<int>(end);
        if (Recorded()) drives::MarkRestoreFinished(target);
        EXPECT_FALSE(Recorded());
    }
}

TEST_F(RestoreMarks, AnotherRunsRecordIsToldUnderEveryNameOfTheVolume) {
    const auto identity = host::IdentifyVolume(target_, 0, 0);
    ASSERT_TRUE(identity);
    ASSERT_TRUE(host::WriteRestoreRecord(*identity, {"/srv/backup/cf-card", std::time(nullptr)}));
    for (const char letter : {'E', 'F'}) {
        const std::string line = drives::UnfinishedRestoreLineOf({letter, drives::Role::Target});
        EXPECT_EQ(line.rfind(std::string(" TARGET drive ") + letter +
                                 ": holds an unfinished restore from /srv/backup/cf-card (started ",
                             0),
                  0u)
            << line;
    }
    // A folder drive holds no restore.
    EXPECT_EQ(drives::UnfinishedRestoreLineOf(backup), "");
}

}  // namespace
}  // namespace velmorak::testing
