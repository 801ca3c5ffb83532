// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/drive_selection.h"

#include <limits>
#include <utility>

#include "drives/drive_claims.h"
#include "drives/drive_queries.h"
#include "console/console.h"

namespace velmorak {

namespace {
ChosenDrivePair gChosenPair;
}  // namespace

const ChosenDrivePair& LastChosenDrivePair() { return gChosenPair; }
void RecordChosenDrivePair(ChosenDrivePair pair) { gChosenPair = std::move(pair); }
void ForgetDrivePair() { gChosenPair = ChosenDrivePair{}; }

namespace {

// Moves the cursor to column 3 with blanks, on a new line when it is already past it.
void TabToColumnThree() {
    auto& screen = platform::Screen();
    if (screen.CursorColumn() > 3) screen.LineEnd();
    while (screen.CursorColumn() < 3) screen.Print(" ");
}

// One question for the drive letter of `role` and its checks: Accepted; AskAgain when the
// exit question was answered with anything but "Y"; Stop with `result` set (-1 when the
// user left, or the readiness result of a floppy drive that does not exist).
enum class Answer { Accepted, AskAgain, Stop };

Answer AskOneDrive(DriveLetter& letter, std::string_view role, int16_t& result) {
    auto& screen = platform::Screen();
    screen.Print(" ");
    screen.Print(role);
    screen.Print(" drive letter ? ");
    letter = platform::WaitUpperCaseKey();
    screen.PrintLine(std::string_view(&letter, 1));

    if (letter < 'A' || letter > 'Z') {
        screen.PrintLine(" Invalid drive letter ... Exit (Y/N) ");
    } else {
        EnsureDriveReady(letter, role, result);
        if (result != 0) return Answer::Stop;
        if (GetDiskInfo(letter).SectorsPerCluster != -1) return Answer::Accepted;
        screen.PrintLine(" Drive does not exist or is not formatted ... Exit (Y/N) ");
    }
    if (platform::WaitUpperCaseKey() == 'Y') {
        result = -1;
        return Answer::Stop;
    }
    return Answer::AskAgain;
}

}  // namespace

std::string InsertPromptLine(DriveLetter letter, std::string_view role) {
    std::string lower(role);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return "Insert " + lower + " floppy in " + std::string(1, letter) + ":";
}

std::string NotReadyLine(DriveLetter letter, int16_t readiness) {
    constexpr std::string_view kNotReadySuffix[] = {
        "",
        ": Not Ready (unformatted or bad disk)",
        ": Not Ready (open door or no disk)",
        ": Not Ready (no such drive)",
    };
    const auto index = static_cast<size_t>(readiness >= 0 && readiness <= 3 ? readiness : 1);
    return std::string(1, letter) + std::string(kNotReadySuffix[index]);
}

void SelectDrivePair(DriveLetter& first, std::string_view firstRole, DriveLetter& second, std::string_view secondRole,
                     int16_t& result) {
    result = 0;
    for (;;) {
        platform::Screen().LineEnd();
        const Answer answer = AskOneDrive(first, firstRole, result);
        if (answer == Answer::Stop) return;
        if (answer == Answer::Accepted) break;
    }
    for (;;) {
        const Answer answer = AskOneDrive(second, secondRole, result);
        if (answer == Answer::Accepted)
            RecordChosenDrivePair({first, std::string(firstRole), second, std::string(secondRole)});
        if (answer != Answer::AskAgain) return;
    }
}

void EnsureDriveReady(DriveLetter letter, std::string_view role, int16_t& result) {
    result = 0;
    const int slot = letter == 'A' ? 0 : letter == 'B' ? 1 : -1;
    if (slot < 0) return;

    auto& screen = platform::Screen();
    for (;;) {
        if (gFloppyContents[slot] != role) {
            TabToColumnThree();
            screen.PrintLine(InsertPromptLine(letter, role));
            TabToColumnThree();
            screen.PrintLine(kInsertPromptKeyLine);
            platform::WaitKey();
            screen.LineEnd();
            gFloppyContents[slot] = std::string(role);
        }
        const int16_t readiness = ProbeDriveReady(letter);
        result = readiness;
        if (readiness == 1 || readiness == 2) {
            screen.PrintLine(NotReadyLine(letter, readiness));
            platform::WaitKey();
            continue;
        }
        // Another disk may be behind the path now: the operation's claims follow it.
        if (readiness == 0 && !DriveClaims::FollowFloppy(letter, role)) continue;
        if (readiness == 3) {
            screen.PrintLine(NotReadyLine(letter, readiness));
            platform::WaitKey();
        }
        return;
    }
}

void GetFreeSectors(DriveLetter letter, int32_t& freeSectors, int16_t& result) {
    const DiskInfo info = GetDiskInfo(letter);
    if (info.SectorsPerCluster == -1) {
        result = -1;
        auto& screen = platform::Screen();
        screen.Print(" Drive: ");
        screen.Print(std::string_view(&letter, 1));
        screen.PrintLine(" is not formatted ... press any key to exit");
        platform::WaitKey();
        return;
    }
    // A folder drive on a large host file system could exceed 32 bits; it then reports
    // the most that fits.
    const int64_t sectors = int64_t{info.SectorsPerCluster} * info.FreeClusters;
    freeSectors = sectors > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                : static_cast<int32_t>(sectors);
}

}  // namespace velmorak
