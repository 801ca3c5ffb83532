// SPDX-License-Identifier: GPL-3.0-or-later
#include "operations/operation_table.h"

#include "clusterimage/backup_clusters.h"
#include "clusterimage/compare_clusters.h"
#include "clusterimage/restore_clusters.h"
#include "sysimage/backup_system_area.h"
#include "sysimage/compare_system_area.h"
#include "sysimage/restore_system_area.h"

namespace velmorak::operations {

namespace {

constexpr OperationEntry kOperations[] = {
    {'1', "    1) Backup  system area to   ", "VELMORAK.SYS", "backup system area", sysimage::BackupSystemArea},
    {'2', "    2) Compare system area with ", "VELMORAK.SYS", "compare system area", sysimage::CompareSystemArea},
    {'3', "    3) Restore system area from ", "VELMORAK.SYS", "restore system area", sysimage::RestoreSystemArea},
    {'4', "    4) Backup  file   area to   ", "VELMORAK.DAT", "backup clusters", clusterimage::BackupClusters},
    {'5', "    5) Compare file   area with ", "VELMORAK.DAT", "compare clusters", clusterimage::CompareClusters},
    {'6', "    6) Restore file   area from ", "VELMORAK.DAT", "restore clusters", clusterimage::RestoreClusters},
};

}  // namespace

std::span<const OperationEntry> Operations() { return kOperations; }

const OperationEntry* FindOperation(char key) {
    for (const OperationEntry& entry : kOperations) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

std::string OperationName(const OperationEntry& entry) {
    std::string name;
    for (const char c : entry.menuLabel.substr(entry.menuLabel.find(')') + 1)) {
        if (c != ' ' || (!name.empty() && name.back() != ' ')) name += c;
    }
    return name + std::string(entry.fileName);
}

}  // namespace velmorak::operations
