// KInventaire: the hero's inventory: the store of his items by category and the full-screen inventory picture
// in which the player moves a cursor over the item places, picks the weapon and steal tool in use, uses
// object tools (heal, give, keys, lockets, documents, the disguise) and sees the hovered item fly towards
// the camera with its description.
//
// One object exists while a game runs (KestraneApp::m_pInventaire). PreInit and PostInit at level start,
// Handle every frame while the hero's INVENTAIRE mode is open, Push / Pop / PopAndClear from the chapter
// scripts, the four context operations from the game save (KInventaireSave.cpp), Release at the end.
//
// Set-aside items: Push moves the hero's items and counters aside, Pop gives them back. A Push while items
// are still set aside is refused (nothing would come back of the first set otherwise), and giving back
// happens once: the set-aside counters are zeroed and items the hero holds again are not added twice, so a
// Pop followed by PopAndClear gives nothing twice.
//
// Files: KInventaire.cpp (construction, loading, Push and Pop), KInventaireHandle.cpp (the screen's frame),
// KInventaireSave.cpp (contexts), KMapInventaire.cpp (the inventory carried to the next level).
#pragma once

#include "Foundation/GESaveable.h"
#include "Foundation/GETimer.h"
#include "interface/KFX3DText.h"
#include "level/KObject.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class GEFont;
class GEPad;
class GEParser;
class GESound;
class KPerso;
class ZPX_NODE;

/// One place of the screen: one per item code.
struct KInventairePlace
{
    uint8_t m_bPresent = 0;                   // the hero owns the item
    uint8_t m_bState2 = 0;                    // saved and restored with the place
    int32_t m_nSealValue[2] = {};             // the two values a seal piece sets
    std::unique_ptr<KObject> m_pZoomObject;   // the detailed model shown when the place is hovered
    std::unique_ptr<KObject> m_pScreenObject; // the small model standing at the place
    KObject* m_pItem = nullptr;               // the hero's item of that code, not owned
    ZPX_NODE* m_pDummy = nullptr;             // the node "dNN" of the picture, not held
    uint8_t m_bMoving = 0;                    // the zoom object flies to the zoom point
    uint8_t m_bAtRest = 0;                    // the zoom object stands at its place or at the zoom point
};

/// Cursor categories.
constexpr int32_t K_CATEGORY_OBJECT_TOOLS = 0;
constexpr int32_t K_CATEGORY_WEAPONS = 1;
constexpr int32_t K_CATEGORY_STEAL_TOOLS = 2;

/// Directions of the screen's frame.
constexpr int32_t K_DIRECTION_NONE = -1;
constexpr int32_t K_DIRECTION_RIGHT = 0;
constexpr int32_t K_DIRECTION_LEFT = 1;
constexpr int32_t K_DIRECTION_UP = 2;
constexpr int32_t K_DIRECTION_DOWN = 3;

/// A cursor position: category and index.
struct KInventaireCursor
{
    int32_t category = K_CATEGORY_OBJECT_TOOLS;
    int32_t index = 0;
    bool operator==(const KInventaireCursor&) const = default;
};

/// Where a move from cursor in direction lands; the cursor itself for a move the grid does not have.
KInventaireCursor KInventaireMove(KInventaireCursor cursor, int32_t direction);

class KInventaire : public GESaveable
{
public:
    static constexpr int kWeaponPlaces = 4;      // codes 37 to 40
    static constexpr int kStealToolPlaces = 9;   // codes 41 to 49
    static constexpr int kObjectToolPlaces = 37; // codes 0 to 36
    static constexpr int kCounterCount = 7;
    static constexpr int kSealPieces = 6;

    // File names of the screen.
    static constexpr const char* kItemsFile = "Datas\\Interfaces\\InGame\\fond_inventaire\\LoadInventaire.ini";
    static constexpr const char* kPictureFile = "Datas\\Interfaces\\InGame\\fond_inventaire\\fond_inventaire.obj";
    static constexpr const char* kWeaponMarkerFile = "Datas\\Interfaces\\InGame\\items\\selected\\selected2.obj";
    static constexpr const char* kStealToolMarkerFile = "Datas\\Interfaces\\InGame\\items\\selected\\selected3.obj";
    static constexpr const char* kHoverMarkerFile = "Datas\\Interfaces\\InGame\\items\\survol\\survol.obj";
    static constexpr const char* kFontFile = "Datas\\Fonts\\Tahoma\\Tahoma12.fnt";

    KInventaire();
    ~KInventaire() override;
    KInventaire(const KInventaire&) = delete;
    KInventaire& operator=(const KInventaire&) = delete;
    /// Takes over another inventory's state and objects (the old ones of this one are freed).
    KInventaire& operator=(KInventaire&& other) noexcept;

    // GESaveable (KInventaireSave.cpp).
    const char* GetSaveName() const override { return "KInventaire"; }
    int PushContext(GEMultiList& records) override;
    int RestoreContext(GEMultiList& records) override;
    int SaveContext(GEMultiList& records, GEFile& file) override;
    int LoadContext(GEMultiList& records, GEFile& file) override;

    /// Builds the screen in the interface scene: picture, markers, place dummies, the items file, seal
    /// pieces, font and counter texts. Objects are made on a level's first load only.
    int PreInit();
    /// The menu sounds (first load) and, with a carried map inventory, the hero's items given back.
    int PostInit();
    /// One frame of the open screen: direction, cursor, use, hover and zoom, markers and counters.
    int Handle(GEPad* pad, KPerso* hero);
    /// Sets the hero's items and counters aside (refused with 177 while a set is already aside).
    int Push();
    /// Gives the set-aside counters and items back (once); the list of set-aside items stays.
    void Pop();
    /// As Pop, then the list of set-aside items is emptied.
    void PopAndClear();
    /// True while set-aside counters or items have not been given back.
    bool HasItemsSetAside() const;
    /// Puts a marker on a place: 140 units from the dummy towards the camera when zoomed, else 100 behind.
    void PlaceItem(KObject* object, ZPX_NODE* placeDummy, bool zoomed);
    void Release();

    // The screen opened and closed by the hero's INVENTAIRE mode (KInventaireScreen.cpp).
    /// Opens the screen: the HUD's second gargoyle shown and the HUD greyed, the cursor (and the last
    /// cursor) on object tool 0 with its description, the picture and the hover marker shown, the weapon and
    /// steal-tool markers on the chosen places, the places' objects shown by presence, the counter texts
    /// written with the counts and shown. 0, or the description's drawing code ("GEText::DrawText failed").
    int OpenScreen();
    /// The first steps of the closing: picture and markers hidden, the description hidden (the text display
    /// centred again, a pending dialogue drawn once more).
    void HideScreen();
    /// The last steps of the closing: every zoom object back at its place and at rest, every place's objects
    /// and the counter texts hidden, the HUD's second gargoyle hidden.
    void PutItemsAway();
    /// Closes the screen: HideScreen, then PutItemsAway.
    void CloseScreen();
    /// The first (0, the screen opening) or second (1, closing) menu sound stopped and played again. They are
    /// the inventory's own sounds, loaded on the hero's node and named after it, so they are not found by their
    /// file names.
    void RestartMenuSound(int which);
    /// Draws the description of the place's zoom object (phrase "[DIALOGUE]" - 1 of dialogue "[LEVEL]" - 1)
    /// at the description position in the interface scene after hiding the text display; with no place, no zoom
    /// object or a number of -1 the text display is only hidden. 0 or the drawing code.
    int ShowDescription(const KInventairePlace* place);
    /// A zoom object back from the zoom point: linked under the interface scene's root at its place dummy's
    /// local position, no longer moving and at rest. Its shown state is left as it is.
    void ReturnZoomObject(KInventairePlace& place);

    /// The place of an item code (0..36 object tools, 37..40 weapons, 41..49 steal tools), null otherwise.
    KInventairePlace* PlaceOf(int identifier);
    /// The place of a cursor, null outside the grid.
    KInventairePlace* PlaceAt(int32_t category, int32_t index);
    /// The item code of a cursor (0..49), -1 outside the grid.
    static int CodeAt(int32_t category, int32_t index);

    // The steps of Handle, public for the tests (KInventaireHandle.cpp).
    /// This frame's direction from the stick, the keys or the mouse (-1 none); 177 when the mouse fails.
    int ReadDirection(GEPad* pad, int32_t* direction);
    /// The repeat rule and the cursor move for a direction.
    void MoveCursor(int32_t direction);
    /// The use of the cursor place (the action control was clicked).
    int Use(KPerso* hero);
    /// Hover, zoom start and the zoom object's flight.
    int UpdateZoom(KPerso* hero);
    /// Markers and counter texts.
    void UpdateMarkersAndCounters();
    /// The seven counter texts: "%d" of object tool 0, object tool 1, money, herbs, bolts, caltrops, stones.
    void WriteCounterTexts();

    // The fields, in order.
    int32_t m_nCursorIndex = 0;
    int32_t m_nCursorCategory = K_CATEGORY_OBJECT_TOOLS;
    int32_t m_nChosenWeapon = -1; // weapon place index, -1 none
    int32_t m_nShownWeapon = -1;
    int32_t m_nLastCursorIndex = 0;
    int32_t m_nLastCursorCategory = K_CATEGORY_OBJECT_TOOLS;
    int32_t m_nChosenStealTool = -1; // steal-tool place index, -1 none
    int32_t m_nShownStealTool = -1;
    std::array<std::unique_ptr<KFX3DText>, kCounterCount> m_CounterTexts;
    std::unique_ptr<GEFont> m_pFont;
    ZPX_TEXTURE_UNIT* m_pFontTexture = nullptr; // the effect texture cache's
    int32_t m_nZoomedCategory = -1;
    int32_t m_nZoomedIndex = -1;

    // The seven counters.
    int32_t m_nStones = 0;   // code 46
    int32_t m_nCaltrops = 0; // code 45
    int32_t m_nObjectTool0 = 0;
    int32_t m_nObjectTool1 = 0;
    int32_t m_nHerbs = 0; // code 3, capped by the hero's herb maximum
    int32_t m_nMoney = 0; // code 2
    int32_t m_nBolts = 0; // code 99
    /// The set-aside counters, in the same order (filled by Push).
    int32_t m_SetAsideCounters[kCounterCount] = {};

    uint8_t m_bDisguiseRequest = 0; // set by object tool 34; the INVENTAIRE mode's close opens the disguise
    std::array<std::unique_ptr<KObject>, kSealPieces> m_SealPieces; // a, b, c, then their zoomed forms
    std::vector<KObject*> m_SetAside;                               // not owned
    float m_fSpeed = 0.0f;
    float m_SecondVector[3] = {};
    float m_ZoomDirection[3] = {};
    float m_fDescriptionX = -0.3f;
    float m_fDescriptionY = -0.5f;

    KInventairePlace m_Weapons[kWeaponPlaces];
    KInventairePlace m_StealTools[kStealToolPlaces];
    KInventairePlace m_ObjectTools[kObjectToolPlaces];

    int32_t m_nLastDirection = K_DIRECTION_NONE;
    GETimer m_RepeatTimer;
    GETimer m_HoverTimer;
    GETimer m_ZoomTimer;
    uint8_t m_bZoomStarting = 0;
    std::unique_ptr<KObject> m_pPicture;
    std::unique_ptr<KObject> m_pHoverMarker;
    std::unique_ptr<KObject> m_pWeaponMarker;
    std::unique_ptr<KObject> m_pStealToolMarker;
    float m_ZoomStart[3] = {};
    float m_fZoomDistance = 0.0f;
    ZPX_NODE* m_pZoomPoint = nullptr; // the node "dzoom" of the picture, not held
    std::unique_ptr<GESound> m_pMenuSounds[2];

    /// The mouse's look accumulators, kept between frames.
    float m_MouseAccumulator[2] = {};

    /// The screen is open: set by OpenScreen, cleared by CloseScreen.
    uint8_t m_bScreenOpen = 0;

    /// The two values each seal piece ("sceauA", "sceauB", "sceauC") gives place 7.
    int32_t m_SealValues[3][2] = {{1, 0}, {0, 1}, {1, 1}};

private:
    /// The uses of Use that start an action (KInventaireHandle.cpp): a give to a faced person, a key in the
    /// trigger that asks for it, a locket at a door.
    int GiveTo(KPerso* hero, KPerso* receiver, int code);
    int UseKey(KPerso* hero, KInventairePlace* place, int code);
    int UseLocket(KPerso* hero, int code);
    int32_t* Counter(int slot);
    void GiveBack(bool clear);
};

/// Loads the count entries of one section of the items file into the places (first code: the category's).
int LoadObjectsByType(GEParser& parser, int count, KInventairePlace* places, int placeCount, int firstCode,
                      KObject* picture);
/// Gives the hero the object of an object file (category 0 object tool, 1 steal tool, 2 weapon) unless he
/// holds one loaded from that file already, or the world object the file names.
int KLoadObjectInTivaudInventory(const char* file, int code, int category);
