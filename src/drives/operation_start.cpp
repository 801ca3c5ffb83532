// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/operation_start.h"

#include <string>
#include <vector>

#include "drives/restore_marks.h"

namespace velmorak::drives {

namespace {

// A drive that could not be made ready or claimed ends the operation: the line said is
// its closing line.
base::OperationOutcome NotStarted(std::string closing) {
    return base::MakeOutcome(base::Ending::Refused, std::move(closing));
}

}  // namespace

StepEnd Ready(Dialogue& dialogue, const DriveId& drive) { return dialogue.MakeReady(drive); }

base::Result<StartedOperation, base::OperationOutcome> StartOperation(Dialogue& dialogue, DriveClaims& claims,
                                                                      const StartPlan& plan) {
    auto chosen = dialogue.ChooseDrives(plan.first, plan.second);
    if (!chosen) return base::Failure(chosen.error());
    StartedOperation started;
    started.drives = *chosen;
    const DriveId& first = started.drives.first;
    const DriveId& second = started.drives.second;
    for (const auto& [drive, use] : {std::pair{first, plan.firstUse}, std::pair{second, plan.secondUse}}) {
        if (!claims.TryClaim(drive, use)) {
            const std::string line = InUseLine(drive.letter);
            dialogue.Stop(line);
            return base::Failure(NotStarted(std::string(OutcomeLine(line))));
        }
    }
    dialogue.BetweenSteps();

    const DriveId volume = first.role == plan.volume ? first : second;
    started.other = first.role == plan.volume ? second : first;
    if (plan.readySecondFirst && second.role != plan.volume) {
        if (StepEnd end = Ready(dialogue, second)) return base::Failure(std::move(*end));
        dialogue.BetweenSteps();
    }
    if (StepEnd end = Ready(dialogue, volume)) return base::Failure(std::move(*end));
    dialogue.BetweenSteps();
    auto session = OpenVolumeSession(volume);
    if (!session) {
        const std::string line = VolumeErrorLine(volume, session.error());
        dialogue.Stop(line);
        return base::Failure(NotStarted(std::string(OutcomeLine(line))));
    }
    started.volume = std::move(*session);
    dialogue.BetweenSteps();
    // A restore cut off on either drive is told before the operation uses it: a result of
    // the operation, whatever else it finds (in the upper window of a split screen).
    for (const DriveId& drive : {first, second}) {
        if (const std::string line = UnfinishedRestoreLineOf(drive); !line.empty())
            dialogue.Say(Severity::Result, line);
    }
    if (plan.checkVolume) {
        if (StepEnd end = plan.checkVolume(started.volume)) return base::Failure(std::move(*end));
    }
    if (StepEnd end = Ready(dialogue, started.other)) return base::Failure(std::move(*end));
    dialogue.BetweenSteps();
    return started;
}

base::OperationOutcome RunOperation(Dialogue& dialogue, DriveClaims& claims, const StartPlan& plan,
                                    const std::function<base::OperationOutcome(StartedOperation&)>& steps) {
    std::vector<base::OutcomeDrive> drives;
    base::OperationOutcome outcome = dialogue.Run([&] {
        dialogue.BetweenSteps();
        auto started = StartOperation(dialogue, claims, plan);
        if (!started) return started.error();
        for (const DriveId& drive : {started->drives.first, started->drives.second}) {
            drives.push_back({std::string(drive.RoleWord()), drive.letter, {}});
        }
        return steps(*started);
    });
    // Also an abandoned operation names the drives it had.
    if (outcome.drives.empty()) outcome.drives = std::move(drives);
    return outcome;
}

}  // namespace velmorak::drives
