#include "sysimage/restore_system_area.h"

#include "platform/console.h"

namespace velmorak {

void RestoreSystemArea() { platform::Beep(); }

}  // namespace velmorak
