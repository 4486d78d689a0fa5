// KLevelCheckApplication: a level loaded outside the game, for checking it (levelcheck, the sample level's
// tests). The application frame, started headless or in a window, makes a main and a gameplay scene as the
// game has them, loads the level file into them, makes the level's first camera the current one, and at its
// release undoes it all in the order the game does: the level and its effect textures, then the actors, then
// the scenes (while the render device they are bound to is still open).
#pragma once

#include "Foundation/GEApplicationWin32.h"
#include "level/KLevel.h"

#include <string>

class GEScene;

class KLevelCheckApplication : public GEApplicationWin32
{
public:
    explicit KLevelCheckApplication(const char* file) : m_File(file != nullptr ? file : "") {}
    ~KLevelCheckApplication() override;

    /// The load's result; -1 while the frame has not run the load.
    int loadResult = -1;

protected:
    /// Called right after the load, whatever its result, before the camera is chosen.
    virtual void OnLevelLoaded(int result) { (void)result; }

    int OnInitialize() override;
    int OnRelease() override;

private:
    void DeleteScenes();

    std::string m_File;
    KLevel m_Level;
    GEScene* m_pMain = nullptr;
    GEScene* m_pGameplay = nullptr;
};
