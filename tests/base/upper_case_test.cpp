// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one upper-case fold: a to z only; the neighbours of a and z and the
// letters of code page 437 above 0x7F (in 8.3 names, as DOS wrote them) stay as they are.
#include <gtest/gtest.h>

#include "base/upper_case.h"

namespace velmorak {
namespace {

TEST(FoldToUpperCase, FoldsAToZAndNothingElse) {
    const struct {
        char in;
        char out;
    } cases[] = {
        {'a', 'A'}, {'m', 'M'},   {'z', 'Z'},       {'A', 'A'},       {'Z', 'Z'},       {'`', '`'},
        {'{', '{'}, {'\0', '\0'}, {'\x84', '\x84'}, {'\xe4', '\xe4'}, {'\xff', '\xff'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::FoldToUpperCase(c.in), c.out) << static_cast<int>(static_cast<unsigned char>(c.in));
    }
}

}  // namespace
}  // namespace velmorak
