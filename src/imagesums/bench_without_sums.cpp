// SPDX-License-Identifier: GPL-3.0-or-later
// The program always takes its checksums and always checks them. The benchmark of what
// they cost (bench/sums.sh) links a program of its own, velmorak_without_sums, with another
// answer here (bench/without_sums.cpp); nothing in the environment changes this one.
#include "imagesums/sums_store.h"

namespace velmorak::imagesums {

bool BenchWithoutSums() { return false; }

}  // namespace velmorak::imagesums
