#include "clusterimage/compare_clusters.h"

#include "platform/console.h"

namespace velmorak {

void CompareClusters() { platform::Beep(); }

}  // namespace velmorak
