// KFxLoadScreen: the picture shown while a level loads. This header is the whole interface the level
// loading code uses.
//
// How the game uses it, in this order:
//     KFxLoadScreen* screen = new KFxLoadScreen;
//     if (const int code = screen->Initialize(levelName); code != 0) ... // the level start stops with code
//     screen->Update(0);  screen->Render();   // then after each loading step:
//     screen->Update(20); screen->Render();   // 40, 50, 60, 70, 80, 90 ...
//     screen->Release(); delete screen;       // once the level has started
// Nothing else is rendered while it is in use: it draws straight to the screen through the renderer device.
//
// What it shows: the loader scene "Datas\Loadings\Loader_Epee.qs3" seen through its camera "Camera01" (a
// sword whose ten progress nodes "EN_01" to "EN_10" light up as the percentage rises: node k is shown from
// (k - 1) x 10 percent on), the background picture "Datas\Loadings\fond_<level>.qst" put into both frame
// buffers once by Initialize (Render then clears only the depth buffer, so it stays behind), and the
// level's title (its save name from "Datas\Prefs\SaveNames.ini", or the level name itself when that file
// does not know the level) at the upper left, with a drop shadow, in the font named by "[FONT]" of
// "Datas\prefs\text.ini".
//
// Codes of Initialize: the scene merge's (4), the background picture's, the text file parser's, 4 for the
// font, 177 for a title text. Objects built before a failure are released by Release.
#pragma once

#include <cstdint>
#include <vector>

class ZPX_SCENE;
class ZPX_TEXTURE_UNIT;

class KFxLoadScreen
{
public:
    KFxLoadScreen() = default;
    ~KFxLoadScreen() = default;
    KFxLoadScreen(const KFxLoadScreen&) = delete;
    KFxLoadScreen& operator=(const KFxLoadScreen&) = delete;

    int Initialize(const char* levelName);
    /// Shows progress nodes 1 to min(percent / 10 + 1, 10), hides the others (missing nodes skipped); keeps
    /// and returns percent.
    unsigned Update(unsigned percent);
    /// Renders the scene over the kept picture and presents it; the flip's result (0).
    int Render();
    /// Releases the scene (the textures its merge gave the render device are taken off the device's list),
    /// then clears the screen.
    void Release();

    ZPX_SCENE* GetScene() const { return m_pScene; }
    unsigned GetPercent() const { return m_Percent; }
    /// The title shown (empty before Initialize).
    const char* GetTitle() const { return m_Title; }

    /// What is called after every present of a loading screen (the first frames of Initialize, then each
    /// Render), the screen's picture still in the frame: the game's frames never show it (it is drawn during
    /// a level's load, between two of them), so the program takes its picture through this. Null: nothing.
    using PresentedHook = void (*)(const KFxLoadScreen& screen);
    static void SetPresentedHook(PresentedHook hook);

private:
    ZPX_SCENE* m_pScene = nullptr;
    unsigned m_Percent = 0;
    class GEGfxPrimitiveQuad* m_pBackground = nullptr;
    char m_Title[256] = {};
    /// The textures the loader scene's merge added to the render device (the device holds them).
    std::vector<ZPX_TEXTURE_UNIT*> m_DeviceTextures;
};
