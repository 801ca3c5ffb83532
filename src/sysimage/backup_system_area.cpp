#include "sysimage/backup_system_area.h"

#include "platform/console.h"

namespace velmorak {

void BackupSystemArea() { platform::Beep(); }

}  // namespace velmorak
