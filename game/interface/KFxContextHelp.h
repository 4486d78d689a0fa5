// KFxContextHelp: the contextual help: fourteen fixed help lines read from a localised keyword file, whose key
// placeholders ("%ACTION", "%HIT" ...) are replaced by the names of the keys the player has bound. The game
// shows and hides single lines by number every frame; the visible lines fade in and stack down the top left
// of the screen.
//
// Help file (the language file the index selects): "[NB_CONTEXT_HELP]" 14, then fourteen "[CONTEXT_HELP]"
// lines. A line with its key names is cut at kLineBufferSize - 1 bytes and drawn up to the text capacity.
//
// Codes: the parser's and the font's; 177 for a count other than 14, an unknown placeholder or a text that
// cannot be built.
#pragma once

#include "Foundation/GELocalisedParser.h"
#include "World/GEAnimatedValue.h"
#include "interface/KFX3DText.h"

#include <cstdint>

class GEFont;
class GEScene;

/// The index file of the help.
constexpr const char* K_CONTEXT_HELP_FILE = "Datas\\Interfaces\\ContextHelp\\ContextHelp.ini";
/// The file naming the help's font ("[FONT]").
constexpr const char* K_TEXT_PREFS_FILE = "Datas\\prefs\\text.ini";

struct KFxContextHelpLine
{
    static constexpr size_t kLineBufferSize = 256;
    static constexpr unsigned kTextCapacity = 64;

    KFxContextHelpLine() : m_Fade(false) { m_Fade.SetFactor(8.0f); }
    ~KFxContextHelpLine() { Release(); }
    KFxContextHelpLine(const KFxContextHelpLine&) = delete;
    KFxContextHelpLine& operator=(const KFxContextHelpLine&) = delete;

    /// Keeps a copy of the format, builds text and shadow (capacity 64, size 16) under the scene's root,
    /// formats them and places them at the screen point (x + 0.07, y, 80), the shadow a little lower right.
    int Initialize(GEScene* scene, GEFont* font, float x, float y, const char* format);
    /// Puts the current key names in the placeholders: 177 for an unknown one.
    int Format();
    /// Show: fade target 2, shown. Hide: fade target 0; hidden once the fade is at 0.05 or below.
    void Show(bool show);
    /// Hidden at once, without the fade: fade value and target 0, not shown.
    void Cut();
    void Release();
    /// The line as formatted last (with key names), for the tests and the menus.
    const char* GetFormattedText() const { return m_Formatted; }

    KFX3DText* m_pText = nullptr;   // owned
    KFX3DText* m_pShadow = nullptr; // owned
    uint8_t m_bShown = 0;
    GESmoothedValue m_Fade;    // owned, factor 8
    char* m_pFormat = nullptr; // heap copy of the line as read
    GEScene* m_pScene = nullptr;
    char m_Formatted[kLineBufferSize] = {};
};

class KFxContextHelp : public GELocalisedParser
{
public:
    static constexpr int kLineCount = 14;
    /// The line shown while the hero has a target.
    static constexpr int kTargetLine = 11;

    KFxContextHelp() = default;
    ~KFxContextHelp() override;

    /// Keeps the scene, loads the font named by "[FONT]" of text.ini and builds the lines.
    int Initialize(GEScene* scene);
    /// Builds the lines again with the current key names (after the controls changed).
    int UpdateTextsFromCurrentConfig();
    /// Shows or hides line index (0..13); nothing while "CINEMATIQUE" or the inventory ("INVENTAIRE") is open or
    /// for another index.
    void ShowLine(int index, bool show);
    void HideAll();
    /// One frame: the target line, the fades (frame time in seconds) and the stack of shown lines. While the
    /// inventory is open every line is cut at once (no fade) and none is drawn; closed, the lines the game shows
    /// fade in again.
    void Render(float frameTime);

    KFxContextHelpLine* GetLine(int index) const
    {
        return index >= 0 && index < kLineCount ? m_pLines[index] : nullptr;
    }

    KFxContextHelpLine* m_pLines[kLineCount] = {};
    GEFont* m_pFont = nullptr; // owned
    GEScene* m_pScene = nullptr;

private:
    int BuildLines();
    void FreeLines();
};

/// The display name of a placeholder's key: the name of the key bound to its control, "" when the key has
/// none; null for a text that starts with no known placeholder. *length := the placeholder's length.
const char* KContextHelpKeyName(const char* text, size_t* length);
