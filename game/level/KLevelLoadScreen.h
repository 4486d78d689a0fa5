// KLevelLoadScreen: what the level load asks of the loading screen while it builds a level: after each
// loading step the screen's progress (a rising percentage) and a draw. It is the game's loading screen
// itself (KFxLoadScreen: Update (percent) -> the percent kept, Render () -> the flip's result), which the
// application hands the level (KLevel::SetLoadScreen), or none, in which case the level load shows no
// progress.
#pragma once

#include "menus/KFxLoadScreen.h"

using KLevelLoadScreen = KFxLoadScreen;
