// The title screen, shown once at start-up; it then enters the main menu.
#pragma once

namespace velmorak {

// Draws the title, waits for one key, sets up the clock event and the interrupt keys and
// runs MainMenu. Returns when the user has left the menu with key 9.
void TitleScreen();

}  // namespace velmorak
