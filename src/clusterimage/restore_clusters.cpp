#include "clusterimage/restore_clusters.h"

#include "platform/console.h"

namespace velmorak {

void RestoreClusters() { platform::Beep(); }

}  // namespace velmorak
