// SPDX-License-Identifier: GPL-3.0-or-later
// The six operations, once: their menu keys and lines, the names the log and the batch
// commands give them, and how each is run.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/outcome.h"
#include "drives/dialogue.h"

namespace velmorak::operations {

struct OperationEntry {
    char key;                    // the menu key, '1' to '6'
    std::string_view menuLabel;  // the menu line before the file name
    std::string_view fileName;   // "VELMORAK.SYS"
    std::string_view batchName;  // "backup system area": the name on a batch command's lines
    base::OperationOutcome (*run)(drives::Dialogue& dialogue);
};

// In menu order.
std::span<const OperationEntry> Operations();

// The operation of menu key `key`; null when the key names none.
const OperationEntry* FindOperation(char key);

// The operation's name for the log: its menu line without the key and the blanks that
// align it ("Backup system area to VELMORAK.SYS").
std::string OperationName(const OperationEntry& entry);

}  // namespace velmorak::operations
