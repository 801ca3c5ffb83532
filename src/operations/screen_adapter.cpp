// SPDX-License-Identifier: GPL-3.0-or-later
#include "operations/screen_adapter.h"

#include <string>

#include "clusterimage/backup_clusters.h"
#include "clusterimage/compare_clusters.h"
#include "clusterimage/restore_clusters.h"
#include "console/console.h"
#include "imagesums/sums_store.h"
#include "ui/operation_log.h"

namespace velmorak {

namespace {

std::string RowText(const TextScreen& screen, int row) {
    std::string text;
    for (int column = 1; column <= kScreenColumns; ++column) {
        const uint8_t c = screen.At(row, column).character;
        text += c == 0 || c == 255 ? ' ' : static_cast<char>(c);
    }
    return std::string(OutcomeLine(text));
}

// Runs `operation` on the screen and judges the lines it left: `success` is its line when
// all went well; a compare that came to its closing prompt without it found differences.
OperationOutcome JudgeScreen(void (*operation)(), std::string_view success, bool compares) {
    operation();
    const TextScreen& screen = platform::Screen();
    bool at_prompt = false;
    OperationOutcome outcome;
    outcome.closing = ClosingLine(screen, at_prompt);
    // The note of an image without checksums follows the closing line.
    if (outcome.closing == UnsummedLine(SummedImage::Cluster)) {
        for (int row = screen.CursorRow(); row >= 1; --row) {
            if (RowText(screen, row) != outcome.closing) continue;
            for (int above = row - 1; above >= 1; --above) {
                const std::string text = RowText(screen, above);
                if (text.empty()) continue;
                outcome.notes.push_back(outcome.closing);
                outcome.closing = text;
                break;
            }
            break;
        }
    }
    if (outcome.closing == success) {
        outcome.ending = Ending::Succeeded;
    } else if (compares && at_prompt && !EndsWithKeyToExit(outcome.closing)) {
        outcome.ending = Ending::DifferencesFound;
    } else {
        outcome.ending = Ending::Failed;
    }
    return outcome;
}

}  // namespace

OperationOutcome BackupClustersOutcome(Dialogue&) {
    return JudgeScreen(BackupClusters, "All clusters backed up.", false);
}

OperationOutcome CompareClustersOutcome(Dialogue&) {
    return JudgeScreen(CompareClusters, "All backed up cluster images matched the TARGET drive.", true);
}

OperationOutcome RestoreClustersOutcome(Dialogue&) {
    return JudgeScreen(RestoreClusters, "All backed up cluster images restored to the TARGET drive.", false);
}

}  // namespace velmorak
