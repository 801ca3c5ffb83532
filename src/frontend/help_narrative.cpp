// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/help_narrative.h"

#include <initializer_list>
#include <string_view>

#include "ui/interrupt_keys.h"
#include "console/console.h"

namespace velmorak::frontend {

namespace {

// Shows the help as three pages, one key press apart. ShowHelp hands each page's text to
// ShowHelpPage, which frames it with blank rows and a prompt, while PrintHelpLines sets position
// and colour line by line. MainMenu arms the interrupt keys before it calls in here and pending
// events are served after each key, so a jump back to the menu can leave the remaining pages
// unshown.
constexpr int kText = 15;
// Also the colour of the heading on the first page and of the cluster size rule on the second, so
// a change here recolours those too.
constexpr int kPrompt = 14;

// One printed line of a page: its colour and text; `column` 3 places the cursor first.
struct HelpLine {
    int colour;
    std::string_view text;
    int column = 1;
};

// The list is read before the call returns, and the views in it point at string literals, so
// nothing has to be copied. An empty text still ends its row, which is how the pages get their
// blank rows.
void PrintHelpLines(std::initializer_list<HelpLine> lines) {
    console::TextScreen& screen = console::Screen();
    for (const HelpLine& line : lines) {
        // Column 1 needs no move, as the line end before has already put the cursor there. Column
        // 3 shifts it right on the same row, level with the texts that carry two leading spaces.
        if (line.column > 1) screen.GotoRowColumn(screen.CursorRow(), line.column);
        screen.SetColour(line.colour, 0);
        screen.PrintLine(line.text);
        screen.SetColour(kText, 0);
    }
}

// Every page: a cleared screen, two empty lines, the page's lines, the prompt at column 3
// in yellow with its line end, white again, one more line end, and one key.
void ShowHelpPage(std::initializer_list<HelpLine> lines, std::string_view prompt) {
    console::TextScreen& screen = console::Screen();
    screen.ClearWindow();
    // With these two line ends the text starts on row 3, so a page of n lines has its prompt on
    // row 3 + n: row 22 for the first two pages (19 lines each), row 25 for the last (22 lines). A
    // longer page would scroll before its prompt appears.
    screen.LineEnd();
    screen.LineEnd();
    PrintHelpLines(lines);
    screen.GotoRowColumn(screen.CursorRow(), 3);
    screen.SetColour(kPrompt, 0);
    screen.PrintLine(prompt);
    screen.SetColour(kText, 0);
    // On the last page this and the prompt's own line end scroll by two rows, which costs just the
    // two blank rows at the top and no text.
    screen.LineEnd();
    console::WaitKey();
    // Served after the key, since this wait, unlike the menu's, is given no function to run
    // meanwhile. A ui::ResumeJump thrown from here passes through ShowHelp to MainMenu, which
    // draws the menu again.
    ui::ServicePendingEvents();
}

constexpr std::string_view kNextPage = "Press any key for next page ...";

}  // namespace

// Each call returns after its key, so the pages run forward only. VELMORAK_VERSION has to be a
// string literal, as it is joined to its neighbours at compile time.
void ShowHelp() {
    ShowHelpPage(
        {
            {kText, "  VELMORAK makes a physical backup of a disk drive, as contrasted with the"},
            {kText, "  logical, file by file backup of most backup programs. The boot sector and"},
            {kText, "  the system tables are saved in VELMORAK.SYS; the relative location of every"},
            {kText, "  cluster in use, together with its contents, is saved in VELMORAK.DAT. With"},
            {kText, "  the two files, all the files of a disk system that holds position dependent"},
            {kText, "  data, such as a drive that contains OS/2 files, can be restored or moved."},
            {kText, ""},
            {kPrompt, "QUICK START USAGE ADVICE:", 3},
            {kText, "  After the hours spent installing OS/2, migrating applications and arranging"},
            {kText, "  the desktop, back up the OS/2 partition to a second partition in less than"},
            {kText, "  5 minutes; when things go wrong, restore the work in less than 5 minutes."},
            {kText, "  A future version is to add disk compression, so that the spare partition"},
            {kText, "  need only be half the size of the primary one."},
            {kText, ""},
            {3, "  OS/2 partitions can also travel to and from other machines as image files on"},
            {3, "  a tape drive, but for local backups spare partitions are quicker and easier."},
            {kText, ""},
            {kText, "  The following details are for those users with more esoteric needs."},
            {kText, ""},
        },
        kNextPage);
    ShowHelpPage(
        {
            {kPrompt, "  An image may be restored only to a partition whose cluster size equals"},
            {kPrompt, "  that of the source partition. As a rule, the cluster size doubles every"},
            {kPrompt, "  time the partition size crosses a 128 megabyte boundary."},
            {kText, ""},
            {kText, "  VELMORAK.SYS must always be made before VELMORAK.DAT, and always on a drive"},
            {kText, "  other than the one being backed up. Its contents may be restored from any"},
            {kText, "  drive, the one being restored included. Most floppy disks are large enough"},
            {kText, "  to hold it."},
            {kText, ""},
            {kText, "  The system table area of a FAT based system is composed of the following:"},
            {kText, "     1) Reserved sectors (includes boot sector)"},
            {kText, "     2) File Allocation Table (copy 1)"},
            {kText, "     3) File Allocation Table (copy 2)"},
            {kText, "     4) ROOT directory"},
            {kText, ""},
            {kText, "  VELMORAK.DAT may be made on any drive, the one being backed up included,"},
            {kText, "  and its contents may be restored from any drive."},
            {kText, "  New drives must always be formatted for the system they will contain."},
            {kText, ""},
        },
        kNextPage);
    // The prompt of the last page stands on row 25: its two line ends scroll the page up.
    ShowHelpPage(
        {
            {kText, "  When the system tables are moved from VELMORAK.SYS to a new drive during a"},
            {kText, "  restore, one of three cases occurs."},
            {kText, ""},
            {kText, "     CASE 1) The target drive is the same size as the original:"},
            {kText, "             the backed up BOOT, FATs and ROOT are moved as they are."},
            {kText, ""},
            {kText, "     CASE 2) The target drive is larger:"},
            {kText, "             BOOT is upgraded, and the target's FAT and ROOT images are"},
            {kText, "             overlaid with the smaller backed up images."},
            {kText, ""},
            {kText, "     CASE 3) The target drive is smaller:"},
            {kText, "             BOOT is upgraded, and the backed up FAT and ROOT images are"},
            {kText, "             truncated during the move."},
            {kText, ""},
            {kText, "  In the last case, places that hold backed up data may not exist on the"},
            {kText, "  target drive, and some cluster data cannot be restored. Defragmenting the"},
            {kText, "  source drive before the backup may remove the problem. If the target drive"},
            {kText, "  has bad clusters, then all bets are off!"},
            {kText, ""},
            {kText, ""},
            {kText, "                                        velmorak " VELMORAK_VERSION " for FAT12 and FAT16"},
            {kText, ""},
        },
        "Type any key to exit");
}

}  // namespace velmorak::frontend
