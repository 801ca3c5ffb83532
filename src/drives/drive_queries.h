// How the platform's answers to the drive-information query and the readiness probe
// become the figures the drive dialogue and the boot parameters use.
#pragma once

#include <cstdint>

#include "drives/drive_selection.h"
#include "platform/disk_services.h"

namespace velmorak {

// The DiskInfo for a query that returned `status` with `space`: the failure values when the
// query failed, when sectors per cluster is FFFFh (no such drive), or when a figure is one
// that no FAT volume has (a sector size that is not a power of two from 128 to 4096, no
// sectors in a cluster, counts beyond 32 bits signed, more free clusters than clusters).
DiskInfo DiskInfoFromQuery(int status, const platform::DiskFreeSpace& space);

// The readiness class of a probe answer; an answer outside 0..3 counts as a bad disk.
int16_t ReadinessFromProbe(int answer);

}  // namespace velmorak
