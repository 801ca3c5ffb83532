#include "sysimage/compare_system_area.h"

#include "platform/console.h"

namespace velmorak {

void CompareSystemArea() { platform::Beep(); }

}  // namespace velmorak
