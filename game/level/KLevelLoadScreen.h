// KLevelLoadScreen: what the level load asks of the loading screen while it builds a level: after each
// loading step the screen's progress (a rising percentage) and a draw.
//
// Minimal version: the loading screen itself (KFxLoadScreen, with its sword, background and title) belongs
// to the menus; its owner hands the level an object with these two operations (KLevel::SetLoadScreen), or
// none, in which case the level load shows no progress.
#pragma once

class KLevelLoadScreen
{
public:
    virtual ~KLevelLoadScreen() = default;
    /// Takes the percentage reached; returns it.
    virtual unsigned Update(unsigned percent) = 0;
    /// Draws the screen; the flip's result (0).
    virtual int Render() = 0;
};
