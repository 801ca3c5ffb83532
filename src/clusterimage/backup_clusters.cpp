#include "clusterimage/backup_clusters.h"

#include "platform/console.h"

namespace velmorak {

void BackupClusters() { platform::Beep(); }

}  // namespace velmorak
