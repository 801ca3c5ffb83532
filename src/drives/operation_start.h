// SPDX-License-Identifier: GPL-3.0-or-later
// The start that every operation shares: the pair of drives chosen, both claimed, made
// ready, and the volume of one of them read into its session.
#pragma once

#include <functional>

#include "base/outcome.h"
#include "base/result.h"
#include "drives/dialogue.h"
#include "drives/drive_claims.h"
#include "drives/drive_id.h"
#include "drives/step_runner.h"
#include "drives/volume_session.h"

namespace velmorak::drives {

// How an operation starts: its two roles in the order they are asked for, what it does
// to each drive, and the role whose volume it reads.
struct StartPlan {
    Role first = Role::Source;
    DriveUse firstUse = DriveUse::Read;
    Role second = Role::Backup;
    DriveUse secondUse = DriveUse::Write;
    Role volume = Role::Source;
    // Whether the second drive is made ready before the volume's drive (when the two
    // roles differ).
    bool readySecondFirst = true;
    // A check of the volume before the other drive is made ready again: an outcome ends
    // the operation there.
    std::function<StepEnd(const VolumeSession&)> checkVolume{};
};

// The operation's drives once started.
struct StartedOperation {
    DrivePair drives;
    VolumeSession volume;  // the volume of plan.volume's drive
    DriveId other;         // the drive of the other role
};

// Chooses the pair, claims both drives in `claims`, makes them ready and reads the
// volume, with the step boundary between the steps. The outcome to end with when a step
// fails (each told through the dialogue already).
[[nodiscard]] base::Result<StartedOperation, base::OperationOutcome> StartOperation(Dialogue& dialogue,
                                                                                    DriveClaims& claims,
                                                                                    const StartPlan& plan);

// The whole run of an operation after its heading: at its resume point, the start by
// `plan`, then `steps` on the started drives. The outcome of the first that ends it.
[[nodiscard]] base::OperationOutcome RunOperation(
    Dialogue& dialogue, DriveClaims& claims, const StartPlan& plan,
    const std::function<base::OperationOutcome(StartedOperation&)>& steps);

// Makes `drive` ready; the outcome to end with when it cannot be made so.
[[nodiscard]] StepEnd Ready(Dialogue& dialogue, const DriveId& drive);

}  // namespace velmorak::drives
