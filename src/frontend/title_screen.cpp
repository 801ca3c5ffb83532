#include "frontend/title_screen.h"

#include "frontend/clock_event.h"
#include "frontend/date_clock_line.h"
#include "frontend/interrupt_keys.h"
#include "frontend/main_menu.h"
#include "frontend/screen/attribute.h"
#include "frontend/screen/big_text.h"
#include "platform/console.h"

namespace velmorak {

void TitleScreen() {
    TextScreen& screen = platform::Screen();
    screen.SetWindow(1, kScreenRows);
    screen.SetColour(0, 0);
    screen.ClearWindow();
    DrawBigText("VELMORAK", " ", 5, 9, MakeAttribute(7, 1));

    screen.SetColour(15, 0);
    screen.GotoRowColumn(13, 9);
    screen.PrintLine("     velmorak: a physical backup of FAT12 and FAT16 volumes");
    screen.SetColour(14, 0);
    screen.GotoRowColumn(14, 9);
    screen.PrintLine("                      Beta Version 1.10");
    screen.SetColour(7, 0);
    screen.GotoRowColumn(15, 9);
    screen.PrintLine("  velmorak " VELMORAK_VERSION " for Linux terminals. Please report problems");
    screen.GotoRowColumn(16, 9);
    screen.PrintLine(" in the issue tracker of the velmorak project (see README.md).");

    screen.SetColour(15, 0);
    screen.GotoRowColumn(19, 16);
    screen.PrintLine(" The principal purpose of VELMORAK is to quickly");
    screen.GotoRowColumn(20, 16);
    screen.PrintLine("install or restore custom configurations of OS/2.");
    screen.GotoRowColumn(22, 27);
    screen.Print("Press any key to continue ...");
    platform::WaitKey();

    SetUpClockEvent(ClockTick);
    SetUpInterruptKeys();
    MainMenu();
}

}  // namespace velmorak
