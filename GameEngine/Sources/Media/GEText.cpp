// On-screen texts: dialogues, free lines, their meshes and layout.
#include "Media/GEText.h"

#include "Foundation/GECoreLoader.h"
#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Media/GEDialog.h"
#include "Media/GEFont.h"
#include "Media/GEMusic.h"
#include "Media/GENodeWalk.h"
#include "Media/GEScene.h"
#include "Media/GEStoredFile.h"
#include "zpx/geometry.h"
#include "zpx/gfx.h"
#include "zpx/light.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <strings.h>

// Turns strings into one mesh of textured letter quads placed before the camera, and steps the
// dialogues through their time or voice. Load reads the files, font and texture, and
// ChooseLanguage then loads the dialogues; until both have succeeded StartDialog finds nothing to
// select. StartDialog only records a selection, and Handle, called once a frame, passes it to
// DrawDialog. DrawDialog and the free-line DrawText share one path: CountCharacters limits the
// text, BuildTextMesh makes the quads, and LayoutLines fills them through InitializeLetter. They
// also share a single held mesh, which can hang in the text's own scene or under a node given by
// the caller.
GEMultiList GETextList;

namespace
{
constexpr int kTextFileNotFound = 4;
constexpr int kText3DEngineError = 8;
constexpr int kTextMemoryAllocationFailed = 26;
constexpr int kTextLanguageNotAvailable = 90;
constexpr int kCharacterNotProvided = 91;
constexpr int kDialogueShown = 92;
constexpr int kIndexOutsideBounds = 118;
constexpr float kTextDepth = 80.0f;
constexpr uint32_t kTextMaterialFlags = 273;

// A component outside 0..1 would carry into the neighbouring channel's byte of the packed colour (and a NaN
// has no integer at all): it is held to 0..255.
uint32_t Channel(float value)
{
    // The fraction is dropped, not rounded: 0.5 gives 127.5 and so 127.
    float scaled = value * 255.0f;
    // Written as a negated test so that a NaN, for which each comparison is false, also ends here
    // as 0.
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint32_t>(scaled);
}

// Alpha 255 and each colour channel trunc(value x 255); the colour's own alpha is not used.
uint32_t PackColor(const GETextColor& color)
{
    // Red goes to bits 16 to 23, green to 8 to 15 and blue to 0 to 7: (1, 0.5, 0) gives
    // 0xffff7f00.
    return 0xff000000u | Channel(color.r) << 16 | Channel(color.g) << 8 | Channel(color.b);
}

// The font's texture leaves the render device, which the load gave it to, and is released: a text made again
// at every full reload would otherwise leave one more texture in the device each time.
void ReleaseFontTexture(ZPX_TEXTURE_UNIT* texture)
{
    if (texture == nullptr)
        return;
    if (GERenderDevice != nullptr)
        (void)GERenderDevice->Remove_Texture(texture); // not there when the device came after the load
    // Gives up the hold LoadFontTexture took, whether or not the device still had the texture.
    texture->Release();
}
} // namespace

GEText::GEText(uint8_t mode) : m_Mode(mode)
{
    // HandleAll reaches a text only through this list, so the owner of a text made in another mode
    // has to call Handle itself.
    if (mode == 1)
        GETextList.AddStart(this);
    // When memory runs out the stream stays null; DrawDialog tests for that, so the text still
    // works without a voice.
    auto* stream = new (std::nothrow) GEMusic(false);
    if (stream != nullptr)
    {
        stream->type = 0;
        stream->SetVoiceScale(1.0f);
        (void)stream->Load(nullptr, false, 1.0f, true); // without a file: always 0
    }
    m_pDialogStream = stream;
}

GEText::~GEText()
{
    // The list keeps a plain pointer to this object: left there, the next HandleAll would call
    // Handle on freed memory.
    if (m_Mode == 1)
        GETextList.Remove(this);
    delete m_pFont;
    if (m_pTextMesh != nullptr)
        m_pTextMesh->Release();
    ReleaseFontTexture(m_pFontTexture);
    if (m_pMaterial != nullptr)
        m_pMaterial->Release();
    delete m_pDialogStream;
}

void GEText::SetDialogStream(GEDialogVoice* stream)
{
    // Handing in the stream already owned must not delete it, since the same pointer is stored
    // again below.
    if (stream != m_pDialogStream)
        delete m_pDialogStream;
    m_pDialogStream = stream;
}

// Null while no scene is set; TakeMeshOutOf and BuildTextMesh both accept a null node.
ZPX_NODE* GEText::SceneNode() const
{
    return m_pScene != nullptr ? m_pScene->GetEngineScene() : nullptr;
}

const GEDialog* GEText::GetLevelDialog(int level) const
{
    // The bound is the number of loaded dialogues, not of level files: after Load, and before
    // ChooseLanguage, there are none and each level gives null.
    if (level < 0 || level >= static_cast<int>(m_LevelDialogs.size()))
        return nullptr;
    return m_LevelDialogs[static_cast<size_t>(level)].get();
}

// --- Loading --------------------------------------------------------------------------------------------

int GEText::Load(const char* descriptionFile, GEScene* scene)
{
    // The scene is taken before anything is read, so it stays set even when the load fails.
    m_pScene = scene;
    const int result = LoadDescription(descriptionFile);
    // The key lines name the key only: the file it was missing from is named here.
    if (result != 0)
        GELog("GEText::Load failed for file %s", descriptionFile != nullptr ? descriptionFile : "(null)");
    return result;
}

// Two files are read: the description names the index and the font, and the index gives the
// languages and level files. The results gather in locals and reach the members only at the end,
// so a failure on the way leaves the old languages, dialogues, font and texture in use.
int GEText::LoadDescription(const char* descriptionFile)
{
    GEParser description;
    int result = description.Load(descriptionFile);
    if (result != 0)
    {
        GELog("GEParser::Load failed with filename %s", descriptionFile != nullptr ? descriptionFile : "(null)");
        return result;
    }
    if ((result = description.GetString("[DIALOG]", true, false)) != 0)
    {
        GELog("GEParser::GetString failed with key [DIALOG]");
        return result;
    }
    std::string indexFile = description.GetLastString();
    GEParser index;
    if ((result = index.Load(indexFile.c_str())) != 0)
    {
        GELog("GEParser::Load failed with filename %s", indexFile.c_str());
        return result;
    }

    // Languages and level files: entries are read one by one, so a count larger than the entries present
    // ends at the first missing key without reserving anything for it.
    std::vector<Language> languages;
    unsigned count = 0;
    if ((result = index.GetUnsignedInt("[NB_LANGUES]", &count, true)) != 0)
    {
        GELog("GEParser::GetUnsignedInt failed with key [NB_LANGUES]");
        return result;
    }
    for (unsigned i = 0; i < count; ++i)
    {
        Language language;
        // Both keys are searched forward from the last one read, which keeps each directory with
        // its own name. A search from the start would find the first language again on each pass.
        if ((result = index.GetString("[LANGUAGE]", false, false)) != 0)
        {
            GELog("GEParser::GetString failed with key [LANGUAGE]");
            return result;
        }
        language.name = index.GetLastString();
        if ((result = index.GetString("[DIRECTORY]", false, false)) != 0)
        {
            GELog("GEParser::GetString failed with key [DIRECTORY]");
            return result;
        }
        language.directory = index.GetLastString();
        languages.push_back(std::move(language));
    }
    std::vector<std::string> levelFiles;
    // This search goes back to the start, so the count is found wherever the language loop
    // stopped; the file names after it are again read forward.
    if ((result = index.GetUnsignedInt("[NB_LEVELS]", &count, true)) != 0)
    {
        GELog("GEParser::GetUnsignedInt failed with key [NB_LEVELS]");
        return result;
    }
    for (unsigned i = 0; i < count; ++i)
    {
        if ((result = index.GetString("[DIALOG_FILE]", false, false)) != 0)
        {
            GELog("GEParser::GetString failed with key [DIALOG_FILE]");
            return result;
        }
        levelFiles.emplace_back(index.GetLastString());
    }

    if ((result = description.GetString("[FONT]", true, false)) != 0)
    {
        GELog("GEParser::GetString failed with key [FONT]");
        return result;
    }
    std::string fontFile = description.GetLastString();
    auto* font = new (std::nothrow) GEFont(m_Mode == 1);
    if (font == nullptr)
        return kTextMemoryAllocationFailed;
    if ((result = font->Load(fontFile.c_str())) != 0)
    {
        GELog("GEFont::Load failed for filename %s", fontFile.c_str());
        delete font;
        return result;
    }

    float subtitleX = 0.0f, subtitleY = 0.0f;
    if ((result = description.GetFloat("[SUBTITLE_X]", &subtitleX, true)) != 0)
    {
        GELog("GEParser::GetString failed with key [SUBTITLE_X]");
        delete font;
        return result;
    }
    if ((result = description.GetFloat("[SUBTITLE_Y]", &subtitleY, true)) != 0)
    {
        GELog("GEParser::GetString failed with key [SUBTITLE_Y]");
        delete font;
        return result;
    }

    // Everything read: the new font, material and texture replace the old ones.
    GEFont* oldFont = m_pFont;
    // The new font has to be in place first, because LoadFontTexture takes the image file name
    // from m_pFont. If the image fails, the old font is put back and again matches the old
    // texture, which was not touched.
    m_pFont = font;
    result = LoadFontTexture();
    if (result != 0)
    {
        m_pFont = oldFont;
        delete font;
        return result;
    }
    delete oldFont;
    // The mesh was laid out with the old font's letters and texture, so it is taken out of the
    // scene rather than left showing.
    RemoveTextMesh();
    m_Languages = std::move(languages);
    m_LevelFiles = std::move(levelFiles);
    m_LevelDialogs.clear();
    // It pointed at a name inside the language table that has just been replaced.
    m_pCurrentLanguage = nullptr;
    // The dialogues are gone until a language is chosen again: nothing stays selected in them.
    m_SelectedLevel = m_SelectedDialog = m_SelectedPhrase = -1;
    m_bBusy = 0;
    m_SubtitleX = subtitleX;
    m_SubtitleY = subtitleY;
    return 0;
}

// Builds a new material and texture beside the old pair and swaps them in as the last step. Each
// failure returns before the members change, so the caller can go back to its old font.
int GEText::LoadFontTexture()
{
    auto* material = GECreateEngineObject<ZPX_MATERIAL>(zpx_id::MATL);
    auto* texture = GECreateEngineObject<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    if (material == nullptr || texture == nullptr)
    {
        if (material != nullptr)
            material->Release();
        if (texture != nullptr)
            texture->Release();
        GELog("GEText::Load : ZPX_KERNEL::Create_Object failed");
        return kText3DEngineError;
    }
    // These are the holds m_pMaterial and m_pFontTexture stand for; the next successful load or
    // the destructor gives them back.
    material->Add_Ref();
    texture->Add_Ref();
    const char* imageFile = m_pFont->GetImageFileName();
    GEStoredFile file;
    ZPX_REFERENCE* image = nullptr;
    if (file.Open(imageFile) != 0 || file.ReadObject(zpx_id::IMAG, &image) != 0)
    {
        GELog("GEText::Load : the font image %s could not be read", imageFile != nullptr ? imageFile : "(null)");
        material->Release();
        texture->Release();
        return kTextFileNotFound;
    }
    file.Close();
    char name[64];
    std::snprintf(name, sizeof name, "%s:%d", "GEText.cpp", __LINE__);
    material->Set_Name(name);
    material->Set_Flags(kTextMaterialFlags);
    material->Set_Layers(3);
    texture->Set_Image(static_cast<ZPX_IMAGE*>(image));
    image->Release();
    texture->Set_Name(imageFile);
    const int32_t mipmaps = 1;
    texture->Set_Field_Value(zpx_field::Texture_Mipmap, &mipmaps);
    if (GERenderDevice != nullptr)
        GERenderDevice->Add_Texture(texture);
    if (m_pMaterial != nullptr)
        m_pMaterial->Release();
    ReleaseFontTexture(m_pFontTexture);
    m_pMaterial = material;
    m_pFontTexture = texture;
    return 0;
}

int GEText::ChooseLanguage(const char* name)
{
    const Language* chosen = nullptr;
    // The first match wins, so a second language of the same name cannot be reached. A null name
    // matches nothing and ends in code 90.
    for (const Language& language : m_Languages)
        if (name != nullptr && strcasecmp(language.name.c_str(), name) == 0)
        {
            chosen = &language;
            break;
        }
    if (chosen == nullptr)
    {
        GELog("GEText::ChooseLanguage : language %s not available", name != nullptr ? name : "(null)");
        return kTextLanguageNotAvailable;
    }
    // The new language and its dialogues replace the old ones only once every level's file has loaded. Switching
    // first and loading each level's file in place, stopping at the first bad one, would leave a half-replaced
    // dialogue set: the levels before the bad file in the new language, the bad one partly read, the rest in the
    // old, under the new language's name. A failure keeps the old language and every old dialogue.
    std::vector<std::unique_ptr<GEDialog>> dialogs;
    for (const std::string& levelFile : m_LevelFiles)
    {
        // The two strings are joined as they are, so the directory in the index must end with its
        // separator: "fr/" and "l1.txt" give "fr/l1.txt", but "fr" would give "frl1.txt".
        std::string path = chosen->directory + levelFile;
        auto dialog = std::unique_ptr<GEDialog>(new (std::nothrow) GEDialog());
        if (dialog == nullptr)
            return kTextMemoryAllocationFailed;
        int result = dialog->Load(path.c_str());
        if (result != 0)
        {
            GELog("GEDialog::Load failed for filename %s", path.c_str());
            return result;
        }
        dialogs.push_back(std::move(dialog));
    }
    m_LevelDialogs = std::move(dialogs);
    // Points into m_Languages and owns nothing: it holds as long as that table is unchanged, and
    // LoadDescription clears it on replacing the table.
    m_pCurrentLanguage = chosen->name.c_str();
    // A dialogue selected in the old dialogues may not exist in the new ones: kept selected, its next frame
    // would fail the whole text pass (118). The selection is dropped instead.
    m_SelectedLevel = m_SelectedDialog = m_SelectedPhrase = -1;
    m_bBusy = 0;
    return 0;
}

// --- Dialogues ------------------------------------------------------------------------------------------

void GEText::StartDialog(int level, int dialogue, float x, float y, bool withVoice)
{
    const GEDialog* dialog = GetLevelDialog(level);
    // A bad index is dropped without a log line and before anything is changed, so a dialogue
    // already running goes on.
    if (level < 0 || level >= GetLevelCount() || dialog == nullptr || dialog->GetDialog(dialogue) == nullptr)
        return;
    m_DisplayMode = withVoice ? kDialogWithVoice : kDialogWithoutVoice;
    // A dialogue that cuts off another must make the next DrawDialog start the timer and voice
    // afresh. After one that ran to its end, DrawDialog has already set this flag.
    if (m_SelectedLevel >= 0 && m_SelectedDialog >= 0)
        m_bRestart = 1;
    m_SelectedLevel = level;
    m_SelectedDialog = dialogue;
    m_SelectedPhrase = 0;
    m_X = x;
    m_Y = y;
    m_bBusy = 1;
}

int GEText::Handle()
{
    // The phrase index serves here only as part of the sign that something is selected; DrawDialog
    // shows all the phrases of a dialogue together.
    bool selected = m_SelectedLevel >= 0 && m_SelectedDialog >= 0 && m_SelectedPhrase >= 0;
    if (!selected && m_bTextShown == 0)
        return 0;
    if (m_DisplayMode == kDialogWithVoice)
    {
        if (!selected)
            return 0;
        int result = DrawDialog(m_SelectedLevel, m_SelectedDialog, m_X, m_Y, true);
        // Only 0, the end of the dialogue, drops the selection. With 92 or a failure code it
        // stays, and the next frame calls DrawDialog for it again.
        if (result == 0)
        {
            m_SelectedLevel = m_SelectedDialog = m_SelectedPhrase = -1;
            m_bBusy = 0;
        }
        return result;
    }
    if (m_DisplayMode == kDialogWithoutVoice)
    {
        if (!selected)
            return 0;
        int result = DrawDialog(m_SelectedLevel, m_SelectedDialog, m_X, m_Y, false);
        return result != 0 ? result : 0;
    }
    // Free lines need no work per frame: DrawText has built their mesh, and it stays until it is
    // hidden or replaced.
    return 0;
}

int GEText::HandleAll()
{
    GEMultiList view(GETextList);
    while (void* text = view.GetNext())
    {
        int result = static_cast<GEText*>(text)->Handle();
        // Code 92 is the normal state of a running dialogue and must not stop the walk. Any other
        // code does, and the texts further down the list then get no step in this frame.
        if (result != 0 && result != kDialogueShown)
            return result;
    }
    return 0;
}

// Called again for each frame of a dialogue. The first call starts the timer and, if wanted, the
// voice; each call then decides whether the dialogue is over, and if not builds and lays out the
// whole mesh anew.
int GEText::DrawDialog(int level, int dialogue, float x, float y, bool withVoice)
{
    const GEDialog* dialog = GetLevelDialog(level);
    const GEDialogEntry* entry = dialog != nullptr ? dialog->GetDialog(dialogue) : nullptr;
    if (entry == nullptr)
    {
        GELog("GEText::DrawDialog : no dialogue %d of level %d", dialogue, level);
        return kIndexOutsideBounds;
    }
    // Without a voice stream (it could not be made) a voiced dialogue is timed like a silent one.
    bool voiced = entry->hasSound && m_pDialogStream != nullptr;
    if (m_bRestart != 0)
    {
        m_Timer.Start();
        // Cleared before the voice is started, so a voice that fails to stop, load or play is
        // reported once and not tried again on each frame.
        m_bRestart = 0;
        if (voiced && withVoice)
        {
            // One stream serves all the dialogues of this text, so a voice still running from the
            // one cut off is stopped before the next file is loaded.
            int result = m_pDialogStream->Stop(false);
            if (result != 0)
            {
                GELog("GEText::DrawDialog : GEMusic::Stop failed for music %s", entry->sound.c_str());
                return result;
            }
            if ((result = m_pDialogStream->Load(entry->sound.c_str(), false, 0.5f, true)) != 0)
            {
                GELog("GEText::DrawDialog : GEMusic::Load failed for filename %s", entry->sound.c_str());
                return result;
            }
            if ((result = m_pDialogStream->Play()) != 0)
            {
                GELog("GEText::DrawDialog : GEMusic::Play failed for filename %s", entry->sound.c_str());
                return result;
            }
        }
    }
    bool ended;
    if (!voiced)
        // A dialogue without phrases has no time to stay: it ends at once rather than read a phrase that is
        // not there.
        ended = entry->phrases.empty() || m_Timer.GetElapsedNow(true) >= entry->phrases[0].time;
    else if (withVoice)
        ended = !m_pDialogStream->IsPlaying();
    else
        ended = false;

    if (ended)
    {
        // Set again so that the next dialogue drawn starts its own timer and voice.
        m_bRestart = 1;
        RemoveTextMesh();
        return 0;
    }
    std::vector<const char*> lines;
    for (const GEDialogPhrase& phrase : entry->phrases)
        lines.push_back(phrase.text.c_str());
    // Owns the shortened line if the text is cut. The list then points into it, so it has to live
    // until LayoutLines has finished.
    std::vector<std::string> cut;
    int characters = CountCharacters(lines, cut);
    // BuildTextMesh lets go of the previous mesh but leaves it hanging, so without this step each
    // frame would add one more mesh to the scene.
    TakeMeshOutOf(SceneNode());
    int result = BuildTextMesh(characters, SceneNode(), m_bDialogMeshVisible != 0);
    if (result == 0)
        result = LayoutLines(lines, x, y, GETextColor());
    // A successful drawing still returns a nonzero code, because 0 tells Handle that the dialogue
    // is over.
    return result != 0 ? result : kDialogueShown;
}

// --- Free lines -----------------------------------------------------------------------------------------

int GEText::DrawText(int lineCount, const char* const* lines, float x, float y, ZPX_NODE* parent,
                     const GETextColor& color)
{
    // Only a mesh hanging under this same holder is removed below. One shown earlier under another
    // node stays there, so the caller must first call HideText with that node.
    ZPX_NODE* holder = parent != nullptr ? parent : SceneNode();
    if (parent != nullptr)
        TakeMeshOutOf(parent);
    else
        RemoveTextMesh();
    // Cleared before the work starts and set again only on success, so a failed drawing does not
    // count as text shown.
    m_bTextShown = 0;
    std::vector<const char*> list;
    // A null entry becomes an empty line and still takes its place in the layout. A null array
    // gives no lines at all, and so a mesh without letters.
    for (int i = 0; i < lineCount && lines != nullptr; ++i)
        list.push_back(lines[i] != nullptr ? lines[i] : "");
    std::vector<std::string> cut;
    int characters = CountCharacters(list, cut);
    int result = BuildTextMesh(characters, holder, m_bLinesMeshVisible != 0);
    if (result == 0)
        result = LayoutLines(list, x, y, color);
    if (result != 0)
        return result;
    // From here Handle no longer steps a dialogue that may still be selected; StartDialog sets a
    // dialogue mode again.
    m_DisplayMode = kFreeLines;
    m_bTextShown = 1;
    return 0;
}

int GEText::DrawText(int level, int dialogue, float x, float y, ZPX_NODE* parent, const GETextColor& color)
{
    const GEDialog* dialog = GetLevelDialog(level);
    const GEDialogEntry* entry = dialog != nullptr ? dialog->GetDialog(dialogue) : nullptr;
    if (entry == nullptr)
    {
        GELog("GEText::DrawText : no dialogue %d of level %d", dialogue, level);
        return kIndexOutsideBounds;
    }
    std::vector<const char*> lines;
    for (const GEDialogPhrase& phrase : entry->phrases)
        lines.push_back(phrase.text.c_str());
    // As free lines the phrases have no time and no voice: they stay until they are hidden or
    // replaced.
    return DrawText(static_cast<int>(lines.size()), lines.data(), x, y, parent, color);
}

void GEText::HideText(ZPX_NODE* node)
{
    // The node must be the one the text was drawn under. With another one the mesh stays where it
    // hangs, although the shown flag is cleared all the same.
    TakeMeshOutOf(node != nullptr ? node : SceneNode());
    m_bTextShown = 0;
}

void GEText::SetScene(GEScene* scene)
{
    // Has to come before m_pScene changes, because SceneNode finds the old scene through it.
    TakeMeshOutOf(SceneNode());
    if (m_pTextMesh != nullptr)
    {
        // It hangs elsewhere (a subtitle in the movie player's scene): that holder keeps its own hold.
        m_pTextMesh->Release();
        m_pTextMesh = nullptr;
        m_pTextPrimitive = nullptr;
    }
    m_bTextShown = 0;
    m_SelectedLevel = m_SelectedDialog = m_SelectedPhrase = -1;
    m_bBusy = 0;
    m_pScene = scene;
}

void GEText::RemoveTextMesh()
{
    TakeMeshOutOf(SceneNode());
}

void GEText::TakeMeshOutOf(ZPX_NODE* node)
{
    if (m_pTextMesh == nullptr || node == nullptr)
        return;
    if (m_pTextMesh->Get_Parent() != node)
        return; // it hangs elsewhere: the caller that put it there takes it out
    // The mesh leaves the node while this object still holds it; the hold is given up only
    // afterwards.
    node->Remove_Child(m_pTextMesh);
    m_pTextMesh->Release();
    m_pTextMesh = nullptr;
    // The primitive has no hold of its own here and is reached only as the mesh's geometry, so its
    // pointer is dropped together with the mesh.
    m_pTextPrimitive = nullptr;
}

int GEText::CountCharacters(std::vector<const char*>& lines, std::vector<std::string>& cut)
{
    size_t total = 0;
    cut.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
    {
        size_t length = std::strlen(lines[i]);
        // A total of exactly 16383 still fits. With lines of 16000 and 500 characters the second
        // breaks the limit and keeps 16383 - 16000 = 383; the lines after it are dropped and 16383
        // is returned.
        if (total + length > static_cast<size_t>(kMaxCharacters))
        {
            // Cannot go below zero, since each line added before passed the test above and left
            // the total within the limit.
            size_t kept = static_cast<size_t>(kMaxCharacters) - total;
            GELog("GEText : %zu characters and more to show, a display holds %d; the text is cut there", total + length,
                  kMaxCharacters);
            cut.emplace_back(lines[i], kept);
            // Points into the caller's vector. The function returns right after storing this one
            // string, so no later insertion can move it.
            lines[i] = cut.back().c_str();
            lines.resize(i + 1);
            return kMaxCharacters;
        }
        total += length;
    }
    return static_cast<int>(total);
}

// --- Meshes and layout ----------------------------------------------------------------------------------

int GEText::BuildTextMesh(int n, ZPX_NODE* parent, bool visible)
{
    // Each character takes four vertices: 16383 of them make 65532, which fits in 16 bits, while
    // 16384 would make 65536 and not fit.
    if (n < 0 || n > kMaxCharacters)
    {
        GELog("GEText::BuildTextMesh : %d characters, a display holds %d", n, kMaxCharacters);
        return kIndexOutsideBounds;
    }
    auto* primitive = GECreateEngineObject<ZPX_PRIMITIVE>(zpx_id::PRIM);
    auto* mesh = GECreateEngineObject<ZPX_MESH>(zpx_id::MESH);
    auto* lights = GECreateEngineObject<ZPX_LIGHT_SET>(zpx_id::LSET);
    if (primitive == nullptr || mesh == nullptr || lights == nullptr)
    {
        for (ZPX_REFERENCE* o : {static_cast<ZPX_REFERENCE*>(primitive), static_cast<ZPX_REFERENCE*>(mesh),
                                 static_cast<ZPX_REFERENCE*>(lights)})
            if (o != nullptr)
                o->Release();
        GELog("GEText::BuildTextMesh : ZPX_KERNEL::Create_Object failed");
        return kText3DEngineError;
    }
    // The previous mesh stays where it hangs; this object lets go of it.
    if (m_pTextMesh != nullptr)
        m_pTextMesh->Release();
    m_pTextMesh = mesh;
    m_pTextMesh->Add_Ref();
    m_pTextPrimitive = primitive;
    if (m_pMaterial != nullptr)
        primitive->Set_Material(m_pMaterial);
    primitive->Set_Blend(5, 6, 0);
    primitive->Set_Texture(m_pFontTexture, 0);
    mesh->Set_Geometry(primitive);
    mesh->Set_Light_Set(lights);
    if (parent != nullptr)
        mesh->Set_Parent(parent);
    primitive->Set_Type(ZPX_PRIM_QUADS);
    int vertices = 4 * n;
    uint32_t* entries = primitive->Alloc_Indices(vertices);
    // For a text without characters a null result is accepted: the mesh is then simply empty.
    if (entries == nullptr && vertices > 0)
        return kText3DEngineError;
    // Both 16-bit halves of an entry carry the same vertex number, for example 0x00050005 for
    // vertex 5. This is why the vertex count has to stay within 16 bits.
    for (int i = 0; i < vertices; ++i)
        entries[i] = static_cast<uint32_t>(i) | static_cast<uint32_t>(i) << 16;
    // Positions, texture coordinates and colours all get the same count, four per character;
    // InitializeLetter checks its index against each of them.
    if (primitive->Set_Components(ZPX_VERTEX_POSITIONS, vertices) != 0 ||
        primitive->Set_Components(1u << ZPX_VERTEX_UV_SHIFT, vertices) != 0 ||
        primitive->Set_Components(ZPX_VERTEX_COLORS, vertices) != 0)
        return kText3DEngineError;
    primitive->Get_Vertex_Data()->Last_Word = 0;
    if (visible)
        mesh->Show();
    else
        mesh->Hide();
    return 0;
}

int GEText::InitializeLetter(int index, int c, float x, float y, const GETextColor& color, float* w, float* h)
{
    const GEFontLetter* letter = m_pFont != nullptr ? m_pFont->GetLetter(c) : nullptr;
    if (letter == nullptr)
        return kCharacterNotProvided;
    float width = (letter->right - letter->left) * m_pFont->GetZoom();
    float height = (letter->top - letter->bottom) * m_pFont->GetZoom();
    // The size is handed out before the mesh is looked at, so the caller gets it even when the
    // call then ends with 118.
    if (w != nullptr)
        *w = width;
    if (h != nullptr)
        *h = height;
    if (m_pTextPrimitive == nullptr)
        return kIndexOutsideBounds;
    ZPX_VERTEX_DATA* data = m_pTextPrimitive->Get_Vertex_Data();
    // Character 2 writes vertices 8 to 11, so each array needs at least 12. The sum is done in 64
    // bits so that a huge index cannot overflow and pass the test.
    if (index < 0 || 4 * static_cast<int64_t>(index) + 3 >= data->Position_Count ||
        4 * static_cast<int64_t>(index) + 3 >= data->Color_Count ||
        4 * static_cast<int64_t>(index) + 3 >= data->Uv[0].Count)
        return kIndexOutsideBounds;
    // The letters are placed before the camera of the scene the text hangs in (a subtitle hangs in the movie
    // player's scene, not in the text's own), which is the camera that draws them.
    ZPX_SCENE* holder = m_pTextMesh != nullptr ? m_pTextMesh->Get_Scene() : nullptr;
    ZPX_NODE* camera = holder != nullptr ? holder->Get_Camera() : nullptr;
    if (camera == nullptr && m_pScene != nullptr)
        camera = m_pScene->GetEngineCamera();
    // The order is top left, bottom left, top right, bottom right, each with its texture
    // coordinates. A letter at (0, 0), 0.1 wide and 0.2 high, gives (0, 0.2), (0, 0), (0.1, 0.2),
    // (0.1, 0).
    const float corners[4][4] = {{x, y + height, letter->left, letter->top},
                                 {x, y, letter->left, letter->bottom},
                                 {x + width, y + height, letter->right, letter->top},
                                 {x + width, y, letter->right, letter->bottom}};
    uint32_t packed = PackColor(color);
    for (int k = 0; k < 4; ++k)
    {
        int v = 4 * index + k;
        // Computed from the camera as it is at this call. If it moves later, only a new layout
        // follows it: DrawDialog does one on each call while its dialogue lasts, free lines get
        // one per DrawText.
        GEScreenToWorldPoint(&data->Positions[v], corners[k][0], corners[k][1], kTextDepth, camera);
        data->Uv[0].Items[v] = ZPX_UV{corners[k][2], corners[k][3]};
        data->Colors[v].Color = packed;
    }
    return 0;
}

int GEText::LayoutLines(const std::vector<const char*>& lines, float x, float y, const GETextColor& color)
{
    if (m_pFont == nullptr)
        return kCharacterNotProvided;
    float advance = m_pFont->GetSpacing() * m_pFont->GetZoom();
    // Runs on across all the lines, because they share one mesh; the count matches the size
    // CountCharacters gave to BuildTextMesh.
    int index = 0;
    for (const char* line : lines)
    {
        float width = m_pFont->GetStringWidth(line);
        float cx = x;
        // Any alignment but 0 ignores the given x, and a new text starts out centred. On a screen
        // 2 units wide a line of width 0.5 starts at -1 on the left, at -0.25 when centred and at
        // 0.5 on the right.
        if (m_Alignment == kAlignLeft)
            cx = -1.0f;
        else if (m_Alignment == kAlignCentre)
            cx = (2.0f - width) / 2.0f - 1.0f;
        else if (m_Alignment == kAlignRight)
            cx = 2.0f - width - 1.0f;
        float h = 0.0f;
        // Read as unsigned so that bytes from 128 up, such as accented letters in a one-byte
        // encoding, reach the font as 128 to 255 and not as negative codes.
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(line); *c != 0; ++c)
        {
            float w = 0.0f;
            int result = InitializeLetter(index, *c, cx, y, color, &w, &h);
            if (result != 0)
            {
                GELog("GEText::InitializeLetter failed for char %c", *c);
                return result;
            }
            cx += advance + w;
            ++index;
        }
        // With spacing x zoom of 0.01 and a last letter 0.05 high, a line at 0.8 is followed by
        // one at 0.74. An empty line leaves h at 0 and moves down by the spacing alone.
        y -= advance + h;
    }
    if (m_pTextMesh != nullptr)
    {
        m_pTextMesh->Refresh();
        if (m_pTextPrimitive != nullptr)
            m_pTextPrimitive->Get_Vertex_Data()->Update_Flags |= 0x10 | 0x0f | 0x100;
        m_pTextMesh->Update();
    }
    return 0;
}
