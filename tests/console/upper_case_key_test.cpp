// SPDX-License-Identifier: GPL-3.0-or-later
// The upper-case key wait: a to z fold, every other byte stays itself (no bit mask that
// turns "{" into "[", no locale that folds the characters of code page 437).
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "support/test_console.h"

namespace velmorak::testing {
namespace {

TEST(WaitUpperCaseKey, FoldsOnlyTheLettersAToZ) {
    struct Case {
        char typed;
        char folded;
    };
    const Case cases[] = {
        {'y', 'Y'}, {'a', 'A'},       {'z', 'Z'},       {'N', 'N'},       {'{', '{'},       {'`', '`'}, {'@', '@'},
        {'[', '['}, {'\x7f', '\x7f'}, {'\x81', '\x81'}, {'\xe1', '\xe1'}, {'\xa4', '\xa4'}, {'1', '1'}, {' ', ' '},
    };
    std::string keys;
    for (const Case& c : cases) keys += c.typed;
    ScopedTestConsole console(keys);
    for (const Case& c : cases) EXPECT_EQ(console::WaitUpperCaseKey(), c.folded) << "typed " << int{c.typed};
}

TEST(WaitUpperCaseKey, AnExtendedKeyGivesNoCharacter) {
    ScopedTestConsole console(std::string("\0\x15", 2));  // scan code 15h, the Y key's position
    EXPECT_EQ(console::WaitUpperCaseKey(), '\0');
}

}  // namespace
}  // namespace velmorak::testing
