// GEText: text shown on screen in front of the scene's current camera: the lines of in-game dialogues, with
// their recorded voice, and free lines given by the game (subtitles, captions). It owns the language table,
// the dialogues of every level in the current language, a bitmap font with its texture and material, and
// the dialogue voice stream.
//
// Description file (keys from the start): "[DIALOG]" dialogue index file, "[FONT]" font file,
// "[SUBTITLE_X]" and "[SUBTITLE_Y]". Dialogue index file: "[NB_LANGUES]" n (from the start), then n times
// "[LANGUAGE]" name and "[DIRECTORY]" directory (forward); "[NB_LEVELS]" m (from the start), then m times
// "[DIALOG_FILE]" file name (forward). Level j's dialogue file of a language is the directory followed by
// the file name.
//
// Layout, in screen units (x and y from -1 to 1, right and up; every vertex placed at depth 80 in front of
// the camera): lines go from y downwards, each starting at the given x (alignment 0), at -1 (1), centred
// (2) or right-aligned (3). A character of width w = (right - left) x zoom and height h = (top - bottom) x
// zoom is drawn at (x, y) to (x + w, y + h); x then grows by spacing x zoom + w. After a line y drops by
// spacing x zoom + the height of its last character. Texts are read one character per byte, unsigned.
//
// One display holds at most 16383 characters (its vertex count is a 16-bit number): a longer text is cut
// there, with a log line.
//
// Codes: the parser's, the font's, 4 a font image that cannot be read, 90 an unknown language, 91 a
// character the font lacks, 92 a dialogue still shown (not an error), 118 a dialogue index out of range.
#pragma once

#include "Foundation/GEMultiList.h"
#include "Foundation/GETimer.h"
#include "Media/GEDialogVoice.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GEScene;
class GEFont;
class GEDialog;
class ZPX_NODE;
class ZPX_MESH;
class ZPX_PRIMITIVE;
class ZPX_MATERIAL;
class ZPX_TEXTURE_UNIT;

/// Every text object made in mode 1, the newest first (the frame's text handler walks it).
extern GEMultiList GETextList;

/// A colour of four floats 0..1.
struct GETextColor
{
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;
};

class GEText
{
public:
    enum DisplayMode : int
    {
        kNone = 0,
        kDialogWithVoice = 1,
        kDialogWithoutVoice = 2,
        kFreeLines = 3,
    };
    enum Alignment : int
    {
        kAlignAtX = 0,
        kAlignLeft = 1,
        kAlignCentre = 2,
        kAlignRight = 3,
    };
    /// Largest number of characters one display holds.
    static constexpr int kMaxCharacters = 16383;

    /// Mode 1 puts the text at the front of GETextList and registers its font. Makes the dialogue stream: a
    /// GEMusic of dialogue type (0), unregistered, voice scale 1.0, volume 1.0, without a file yet.
    explicit GEText(uint8_t mode);
    /// Frees languages, dialogues and font; leaves the list; releases texture, material and the text mesh;
    /// deletes the dialogue stream.
    ~GEText();
    GEText(const GEText&) = delete;
    GEText& operator=(const GEText&) = delete;

    /// Reads the description file, the dialogue index, the font and its image. 0 or a code (logged).
    int Load(const char* descriptionFile, GEScene* scene);
    /// The first language named name (ignoring case) becomes current and every level's dialogue file of it is
    /// loaded. 0; 90 for an unknown language; the first dialogue file's code (then nothing changes).
    int ChooseLanguage(const char* name);
    /// Selects a dialogue for display (ignored when an index is out of range).
    void StartDialog(int level, int dialogue, float x, float y, bool withVoice);
    /// The per-frame step: 92 while a voiced dialogue is shown, 0 when nothing more to do, else a code.
    int Handle();
    /// Handle of every text on GETextList (the frame's text step); the first result other than 0 and 92.
    static int HandleAll();
    /// Shows one dialogue this frame: 0 when it has ended, 92 while it is shown, else a code.
    int DrawDialog(int level, int dialogue, float x, float y, bool withVoice);
    /// Shows free lines under the parent (null: the scene). 0; 91 for a character the font lacks.
    int DrawText(int lineCount, const char* const* lines, float x, float y, ZPX_NODE* parent, const GETextColor& color);
    /// Shows every phrase text of a dialogue as free lines. 118 when an index is out of range.
    int DrawText(int level, int dialogue, float x, float y, ZPX_NODE* parent, const GETextColor& color);
    /// Takes the text mesh out of the node (null: the scene) and clears text-shown.
    void HideText(ZPX_NODE* node);
    /// Moves the text to another scene (null: none, while no scene stands): the displayed text's mesh is taken
    /// out of the old scene and forgotten, and a dialogue still selected ends with the scene it was shown in.
    void SetScene(GEScene* scene);
    GEScene* GetScene() const { return m_pScene; }

    /// Writes character index's four vertices (character code c at x, y); its width and height go to the
    /// outputs. 0; 91 when the font lacks the character.
    int InitializeLetter(int index, int c, float x, float y, const GETextColor& color, float* w, float* h);
    /// A new text mesh of n characters under the parent, shown or hidden. 0 or 8.
    int BuildTextMesh(int n, ZPX_NODE* parent, bool visible);
    /// Takes the text mesh out of the scene.
    void RemoveTextMesh();

    void SetAlignment(int alignment) { m_Alignment = alignment; }
    int GetAlignment() const { return m_Alignment; }
    /// Takes another voice stream (owned; the previous one is deleted).
    void SetDialogStream(GEDialogVoice* stream);
    GEDialogVoice* GetDialogStream() const { return m_pDialogStream; }
    void SetDialogMeshVisible(bool visible) { m_bDialogMeshVisible = visible ? 1 : 0; }
    bool IsDialogMeshVisible() const { return m_bDialogMeshVisible != 0; }
    void SetLinesMeshVisible(bool visible) { m_bLinesMeshVisible = visible ? 1 : 0; }

    GEFont* GetFont() const { return m_pFont; }
    const char* GetLanguage() const { return m_pCurrentLanguage; }
    int GetLanguageCount() const { return static_cast<int>(m_Languages.size()); }
    int GetLevelCount() const { return static_cast<int>(m_LevelFiles.size()); }
    const GEDialog* GetLevelDialog(int level) const;
    float GetSubtitleX() const { return m_SubtitleX; }
    float GetSubtitleY() const { return m_SubtitleY; }
    int GetDisplayMode() const { return m_DisplayMode; }
    void SetDisplayMode(int mode) { m_DisplayMode = mode; }
    bool IsBusy() const { return m_bBusy != 0; }
    bool IsTextShown() const { return m_bTextShown != 0; }
    ZPX_MESH* GetTextMesh() const { return m_pTextMesh; }
    ZPX_MATERIAL* GetMaterial() const { return m_pMaterial; }
    ZPX_TEXTURE_UNIT* GetFontTexture() const { return m_pFontTexture; }
    int GetSelectedLevel() const { return m_SelectedLevel; }
    int GetSelectedDialog() const { return m_SelectedDialog; }
    GETimer& GetTimer() { return m_Timer; }

private:
    struct Language
    {
        std::string name;
        std::string directory;
    };

    int LoadDescription(const char* descriptionFile);
    int LoadFontTexture();
    /// Lays the lines out from (x, y) in the current mesh; 0 or 91.
    int LayoutLines(const std::vector<const char*>& lines, float x, float y, const GETextColor& color);
    /// The lines' characters, cut to kMaxCharacters (logged).
    static int CountCharacters(std::vector<const char*>& lines, std::vector<std::string>& cut);
    /// Takes the mesh out of the node when it hangs there, and lets go of it.
    void TakeMeshOutOf(ZPX_NODE* node);
    ZPX_NODE* SceneNode() const;

    uint8_t m_Mode = 0;
    GEScene* m_pScene = nullptr;
    std::vector<Language> m_Languages;
    const char* m_pCurrentLanguage = nullptr;
    std::vector<std::string> m_LevelFiles;
    std::vector<std::unique_ptr<GEDialog>> m_LevelDialogs;
    GEFont* m_pFont = nullptr;
    uint8_t m_bRestart = 1;
    GETimer m_Timer;
    int m_SelectedLevel = -1;
    int m_SelectedDialog = -1;
    int m_SelectedPhrase = -1;
    uint8_t m_bBusy = 0;
    uint8_t m_bTextShown = 0;
    ZPX_MESH* m_pTextMesh = nullptr; // held
    ZPX_PRIMITIVE* m_pTextPrimitive = nullptr;
    int m_DisplayMode = kNone;
    float m_X = 0.0f;
    float m_Y = 0.0f;
    int m_Alignment = kAlignCentre;
    GEDialogVoice* m_pDialogStream = nullptr;
    ZPX_MATERIAL* m_pMaterial = nullptr;        // held
    ZPX_TEXTURE_UNIT* m_pFontTexture = nullptr; // held
    float m_SubtitleX = 0.0f;
    float m_SubtitleY = 0.0f;
    uint8_t m_bDialogMeshVisible = 1;
    uint8_t m_bLinesMeshVisible = 1;
};
