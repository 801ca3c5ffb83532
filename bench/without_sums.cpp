// SPDX-License-Identifier: GPL-3.0-or-later
// The one difference of velmorak_without_sums, the program that bench/sums.sh times against
// velmorak: its backups take no digest and write no lines, and its restores check nothing.
// Linked before the program's library, this answer takes the place of the program's own.
#include "imagesums/sums_store.h"

namespace velmorak::imagesums {

bool BenchWithoutSums() { return true; }

}  // namespace velmorak::imagesums
