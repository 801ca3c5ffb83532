// SPDX-License-Identifier: GPL-3.0-or-later
// The screen's lines as the batch mode writes them: without the key and Y/N texts that end
// the screen's error lines, without outer blanks, and with the blanks of a fixed-width
// number field run together.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "batch/batch_dialogue.h"

namespace velmorak {
namespace {

TEST(PlainLine, DropsKeyTextsAndFieldBlanks) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" All clusters backed up.", "All clusters backed up."},
        {" Drive does not exist or is not formatted ... Exit (Y/N) ", "Drive does not exist or is not formatted"},
        {" SOURCE drive layout cannot be kept in a system image ... type any key to exit",
         "SOURCE drive layout cannot be kept in a system image"},
        {" Get boot error:  1", "Get boot error: 1"},
        {" Backed up cluster image:    12  does not match absolute cluster:   345",
         "Backed up cluster image: 12 does not match absolute cluster: 345"},
        {"   1024 bytes per backup cluster", "1024 bytes per backup cluster"},
        // Only an ending is a key text; the same words inside a line stay.
        {" Exit (Y/N) is not the end here", "Exit (Y/N) is not the end here"},
        {"", ""},
        {"    ", ""},
    };
    for (const auto& [line, plain] : cases) EXPECT_EQ(batch::PlainLine(line), plain) << '"' << line << '"';
}

}  // namespace
}  // namespace velmorak
