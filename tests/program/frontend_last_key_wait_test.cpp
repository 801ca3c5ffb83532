// SPDX-License-Identifier: GPL-3.0-or-later
// Esc pressed at an operation's last key wait: the wait goes on, and the popup opens as the
// wait ends, before anything more is done; "Y" then abandons what the answer would have done.
#include "support/test_console.h"
#include "sysimage_fixture.h"

namespace velmorak::testing {
namespace {

using LastKeyWaitTest = SystemAreaProgramTest;

// The index of the first frame from `from` on that contains `text`, or -1.
int FrameIndex(const ProgramRun& run, const std::string& text, int from = 0) {
    for (size_t i = static_cast<size_t>(from); i < run.frames.size(); ++i) {
        if (run.frames[i].Contains(text)) return static_cast<int>(i);
    }
    return -1;
}

TEST_F(LastKeyWaitTest, EscAtTheClosingPromptOpensThePopup) {
    const std::string volume = Path("c.img");
    MakeFloppyImage(volume);
    const std::string backup = Folder("d");
    struct Case {
        std::string keys;  // the operation and its drives
        std::string wait;  // what its last key wait shows
    };
    const Case cases[] = {{"1CD", "Type any key to exit"}, {"4CD", "Type any key to exit"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Esc is taken by the trap: the space ends the wait, the popup follows, "n" resumes.
        const ProgramRun run = Run({"C=" + volume, "D=" + backup}, c.keys + "\x1b n");
        const int closing = FrameIndex(run, c.wait);
        ASSERT_GE(closing, 0) << run.Transcript();
        const int popup = FrameIndex(run, "Exit proceedure (Y/N) ?", closing);
        ASSERT_EQ(popup, closing + 1) << run.Transcript();
        EXPECT_TRUE(run.frames[static_cast<size_t>(popup)].Contains(c.wait));
        EXPECT_TRUE(run.Last().Contains("9) Exit"));
    }
}

TEST_F(LastKeyWaitTest, EscAtTheDeleteQuestionOpensThePopupBeforeTheImageIsDeleted) {
    const std::string volume = Path("c.img");
    MakeFloppyImage(volume);
    const std::string backup = Folder("d");
    Run({"C=" + volume, "D=" + backup}, "1CD 4CD ");
    struct Case {
        std::string operation;  // menu key
        std::string image;
        std::string answers;  // to the question, then to the popup
        bool deleted;
    };
    const Case cases[] = {
        {"3", "VELMORAK.SYS", "yy", false},  // abandoned before the delete
        {"6", "VELMORAK.DAT", "yy", false},
        {"6", "VELMORAK.DAT", "nn", false},  // the popup opens after a "no" too
        {"3", "VELMORAK.SYS", "yn", true},   // resumed: the delete goes on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation + c.answers);
        const std::string image = backup + "/" + c.image;
        const std::string kept = ReadFileBytes(image);
        ASSERT_FALSE(kept.empty());
        const ProgramRun run = Run({"C=" + volume, "D=" + backup}, c.operation + "DC\x1b" + c.answers);
        const int question = FrameIndex(run, "(Y/N) ?");
        ASSERT_GE(question, 0) << run.Transcript();
        ASSERT_EQ(FrameIndex(run, "Exit proceedure (Y/N) ?", question), question + 1) << run.Transcript();
        EXPECT_EQ(std::filesystem::exists(image), !c.deleted);
        if (c.deleted) {
            WriteFileBytes(image, kept);
        } else {
            EXPECT_TRUE(ReadFileBytes(image) == kept);
        }
    }
}

}  // namespace
}  // namespace velmorak::testing
