/*
 * Builds the inventory screen from its files, sets the hero's items and counters aside and gives
 * them back, and hands the hero the object of a given file. An item code leads to one place in one
 * of three arrays, and the picture's node named after that code gives the place its position.
 * PreInit therefore loads the picture first, binds the nodes next and only then reads the items
 * file, whose models are put at those nodes. Push and GiveBack share m_SetAsideCounters and
 * m_SetAside, and HasItemsSetAside reads both to tell whether a set is still out. Functions
 * returning int give 0 on success and otherwise stop at the first failure, keeping what was loaded
 * before it.
 */
#include "interface/KInventaire.h"

#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Foundation/GESaveLoad.h"
#include "Media/GEFont.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "interface/KFxTexture.h"
#include "interface/KGameControls.h"
#include "interface/KInterfaceObjects.h"
#include "interface/KMapInventaire.h"
#include "zpx/scene.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace
{
// Returned when a check made here fails: a second Push, an entry count or identifier out of range,
// or a counter text that does not initialize. Failures of a parser, font, sound or object load
// pass on their own code instead.
constexpr int kFailure = 177;
constexpr int kMissingNode = 31;
constexpr int kHerbsSlot = 4;
constexpr float kMarkerTowardsCamera = 140.0f;
constexpr float kMarkerBehind = 100.0f;

// Same order as m_SealPieces, index for index: the zoomed form of piece n is at n + 3, so piece 1
// has its zoom at 4.
constexpr const char* kSealFiles[KInventaire::kSealPieces] = {
    "Datas\\Interfaces\\InGame\\items\\07_sceau-templier_a\\07_sceau-templier_a.obj",
    "Datas\\Interfaces\\InGame\\items\\07_sceau-templier_b\\07_sceau-templier_b.obj",
    "Datas\\Interfaces\\InGame\\items\\07_sceau-templier_c\\07_sceau-templier_c.obj",
    "Datas\\Interfaces\\InGame\\items\\07_sceau-templier_a\\07_sceau-templier_a_zoom.obj",
    "Datas\\Interfaces\\InGame\\items\\07_sceau-templier_b\\07_sceau-templier_b_zoom.obj",
    "Datas\\Interfaces\\InGame\\items\\07_sceau-templier_c\\07_sceau-templier_c_zoom.obj",
};
constexpr const char* kMenuSoundFiles[2] = {"Datas\\Sounds\\InGame\\TV_Menu01.wav",
                                            "Datas\\Sounds\\InGame\\TV_Menu02.wav"};

/// "d00" to "d49": the picture's node of an item code.
std::string DummyName(int code)
{
    // Code 7 gives "d07" and code 45 gives "d45". Sixteen characters hold the result for whatever
    // int is passed.
    char name[16];
    std::snprintf(name, sizeof name, code < 10 ? "d0%d" : "d%d", code);
    return name;
}

/// True when the object is in the hero's weapon, steal-tool or object-tool list.
bool HeroHolds(const KPerso* hero, const KObject* object)
{
    // Without a hero nothing counts as held, so HasItemsSetAside then reports a non-empty list as
    // still set aside.
    if (hero == nullptr)
        return false;
    // Compares addresses, not names or codes: another object loaded from the same file is not a
    // match. The callback gives 1 on a match, and a non-zero result of the walk means found.
    auto in = [&](const GEMultiList& list)
    { return GEForEachFromHead(list, [&](void* data) { return data == object ? 1 : 0; }) != 0; };
    return in(hero->mWeapons) || in(hero->mStealTools) || in(hero->mObjects);
}

/// Adds an object to the hero without the amount it brought when first taken (its counter is not given twice).
int AddWithoutAmount(KPerso* hero, KObject* object)
{
    const int32_t amount = object->m_nAmount;
    object->m_nAmount = 0;
    // Taking an item out of the type lists leaves it in the list of everything carried: it goes back in once.
    hero->mInventory.Remove(object);
    const int result = hero->AddInventory(object);
    // Put back whatever AddInventory returned, so the object keeps its own amount even when adding
    // it failed.
    object->m_nAmount = amount;
    return result;
}
} // namespace

KInventaire::KInventaire() = default;

KInventaire::~KInventaire()
{
    // Needed although the members free themselves: they would be destroyed in reverse order of
    // declaration, the font before the counter texts that were initialized with a raw pointer to
    // it. Release drops the texts first.
    Release();
}

// Members move in declaration order, so the old counter texts go before the old font. Raw pointers
// such as m_pZoomPoint and the places' m_pItem and m_pDummy are copied, and the source still holds
// them afterwards.
KInventaire& KInventaire::operator=(KInventaire&& other) noexcept = default;

// The three code ranges follow each other without a gap, 0 to 36, 37 to 40 and 41 to 49, and the
// first code of a range is subtracted to get the index. Code 39 is m_Weapons[2] and code 45 is
// m_StealTools[4]. Callers must expect null for other codes.
KInventairePlace* KInventaire::PlaceOf(int identifier)
{
    if (identifier >= 0 && identifier < kObjectToolPlaces)
        return &m_ObjectTools[identifier];
    if (identifier >= 37 && identifier < 37 + kWeaponPlaces)
        return &m_Weapons[identifier - 37];
    if (identifier >= 41 && identifier < 41 + kStealToolPlaces)
        return &m_StealTools[identifier - 41];
    return nullptr;
}

// The inverse of PlaceOf: category K_CATEGORY_WEAPONS with index 2 gives 39, and
// K_CATEGORY_STEAL_TOOLS with index 4 gives 45. The index is checked against its own category, so
// weapon index 4 gives -1 and does not run on into the steal tools.
int KInventaire::CodeAt(int32_t category, int32_t index)
{
    switch (category)
    {
    case K_CATEGORY_OBJECT_TOOLS:
        return index >= 0 && index < kObjectToolPlaces ? index : -1;
    case K_CATEGORY_WEAPONS:
        return index >= 0 && index < kWeaponPlaces ? 37 + index : -1;
    case K_CATEGORY_STEAL_TOOLS:
        return index >= 0 && index < kStealToolPlaces ? 41 + index : -1;
    default:
        return -1;
    }
}

KInventairePlace* KInventaire::PlaceAt(int32_t category, int32_t index)
{
    const int code = CodeAt(category, index);
    return code >= 0 ? PlaceOf(code) : nullptr;
}

// The slot order here is also that of m_SetAsideCounters, and GiveBack uses the slot numbers
// directly, so a change of order must be made in both. Push dereferences the result unchecked,
// which holds because it stays below kCounterCount.
int32_t* KInventaire::Counter(int slot)
{
    int32_t* counters[kCounterCount] = {&m_nStones, &m_nCaltrops, &m_nObjectTool0, &m_nObjectTool1,
                                        &m_nHerbs,  &m_nMoney,    &m_nBolts};
    return slot >= 0 && slot < kCounterCount ? counters[slot] : nullptr;
}

bool KInventaire::HasItemsSetAside() const
{
    // One non-zero counter is enough, stones and caltrops included, since Push stores all seven.
    // The items are looked at only when the counters are spent.
    for (int32_t value : m_SetAsideCounters)
        if (value != 0)
            return true;
    const KPerso* hero = gKestraneApp->m_pHero;
    for (const KObject* object : m_SetAside)
        if (!HeroHolds(hero, object))
            return true;
    return false;
}

int KInventaire::Push()
{
    // A second set would overwrite the first one's counters and list, and the first set's items, already
    // out of the hero's inventory, would never come back: the script must give the first set back first.
    if (HasItemsSetAside())
    {
        GELog("KInventaire::Push refused : items are already set aside");
        return kFailure;
    }
    // The live counters go to 0 as they are copied, so what the hero gathers from now on is
    // counted apart and added to the stored amount by GiveBack.
    for (int slot = 0; slot < kCounterCount; ++slot)
    {
        m_SetAsideCounters[slot] = *Counter(slot);
        *Counter(slot) = 0;
    }
    // Nothing is lost here: the check above lets Push through only when the hero holds every
    // object still on this list.
    m_SetAside.clear();
    KPerso* hero = gKestraneApp->m_pHero;
    auto setAside = [&](int code, int32_t category)
    {
        KInventairePlace* place = PlaceOf(code);
        if (place == nullptr || place->m_bPresent == 0 || place->m_pItem == nullptr)
            return;
        // Kept in a local because the place may be emptied below, while the object itself must
        // still go on the list.
        KObject* item = place->m_pItem;
        // The type is written before RemoveInventory, which is called on the understanding that it
        // is one of the three known types. It also stays on the object for AddInventory when the
        // item comes back.
        item->m_nType = category;
        m_SetAside.push_back(item);
        if (hero != nullptr)
            (void)hero->RemoveInventory(item); // its type is one of the three: always 0
        else
        {
            // With no hero to remove the item from, the place is emptied directly.
            place->m_bPresent = 0;
            place->m_pItem = nullptr;
        }
    };
    // Only codes in these three ranges are set aside. Codes 0 to 3 lie outside them: their amounts
    // are the counters already moved above.
    for (int code = 37; code <= 39; ++code)
        setAside(code, K_WEAPON);
    for (int code = 4; code <= 34; ++code)
        setAside(code, K_OBJECT_TOOL);
    for (int code = 42; code <= 48; ++code)
        setAside(code, K_STEAL_TOOL);
    return 0;
}

void KInventaire::GiveBack(bool clear)
{
    KPerso* hero = gKestraneApp->m_pHero;
    // Amounts are added, not assigned, so what was gathered since Push is kept: 3 held now and 4
    // set aside make 7.
    m_nObjectTool0 += m_SetAsideCounters[2];
    m_nObjectTool1 += m_SetAsideCounters[3];
    m_nHerbs += m_SetAsideCounters[kHerbsSlot];
    // The cap applies to the sum: with a maximum of 5, 3 herbs held and 4 set aside give 7, cut to
    // 5. Without a hero there is no maximum to read and the sum stands.
    if (hero != nullptr && m_nHerbs > hero->mHerbsMax)
        m_nHerbs = hero->mHerbsMax;
    m_nMoney += m_SetAsideCounters[5];
    m_nBolts += m_SetAsideCounters[6];
    // Stones and caltrops are not given back. The set-aside counters are spent: a second give-back adds
    // nothing.
    for (int32_t& value : m_SetAsideCounters)
        value = 0;
    if (hero != nullptr)
        for (KObject* object : m_SetAside)
            if (!HeroHolds(hero, object))
                (void)AddWithoutAmount(hero, object); // set aside by type: a known type, 0
    // When the list is kept, HasItemsSetAside goes on comparing its objects with the hero's lists,
    // so these pointers are still used after a Pop.
    if (clear)
        m_SetAside.clear();
}

void KInventaire::Pop()
{
    GiveBack(false);
}

void KInventaire::PopAndClear()
{
    GiveBack(true);
}

void KInventaire::PlaceItem(KObject* object, ZPX_NODE* placeDummy, bool zoomed)
{
    if (object == nullptr || placeDummy == nullptr)
        return;
    // World positions are used for both the dummy and the camera, so the direction between them
    // does not depend on their parent nodes.
    const ZPX_VECTOR p = placeDummy->Get_World_Position();
    float direction[3] = {0.0f, 0.0f, 0.0f};
    GEScene* scene = gKInterfaceScene();
    if (ZPX_NODE* camera = scene != nullptr ? reinterpret_cast<ZPX_NODE*>(scene->GetEngineCamera()) : nullptr)
    {
        const ZPX_VECTOR c = camera->Get_World_Position();
        direction[0] = c.x - p.x;
        direction[1] = c.y - p.y;
        direction[2] = c.z - p.z;
        const float length =
            std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
        // Scaled to length 1 so that the step is a true distance. A camera exactly on the dummy
        // has length 0, and the direction stays zero instead of dividing by it.
        for (float& d : direction)
            d = length > 0.0f ? d / length : 0.0f;
    }
    // With the dummy at (0, 0, 0) and the camera at (0, 30, 40), the length is 50 and the
    // direction (0, 0.6, 0.8): zoomed puts the object at (0, 84, 112), otherwise at (0, -60, -80).
    // Without a camera the direction is zero and the object lands on the dummy.
    const float step = zoomed ? kMarkerTowardsCamera : -kMarkerBehind;
    kinterface::SetPosition(object, p.x + step * direction[0], p.y + step * direction[1], p.z + step * direction[2]);
}

void KInventaire::RestartMenuSound(int which)
{
    // The sounds exist only once PostInit has loaded them; until then, and after Release, the call
    // does nothing.
    if (which < 0 || which > 1 || m_pMenuSounds[which] == nullptr)
        return;
    m_pMenuSounds[which]->Stop();
    m_pMenuSounds[which]->Play();
}

// Frees the screen's objects and may be called again, since resetting an empty pointer does
// nothing. The counters, the set-aside list and the places' m_pItem and m_bPresent are left as
// they are.
void KInventaire::Release()
{
    for (auto& sound : m_pMenuSounds)
        sound.reset();
    for (auto& text : m_CounterTexts)
        text.reset();
    m_pFont.reset();
    for (KInventairePlace* places : {m_Weapons, m_StealTools, m_ObjectTools})
    {
        // The loop sees plain pointers, which no longer carry the array sizes, so the count is
        // found by comparing the address.
        const int count = places == m_Weapons      ? kWeaponPlaces
                          : places == m_StealTools ? kStealToolPlaces
                                                   : kObjectToolPlaces;
        for (int i = 0; i < count; ++i)
        {
            places[i].m_pZoomObject.reset();
            places[i].m_pScreenObject.reset();
            // The dummies, like the zoom point below, are nodes of the picture, so these pointers
            // must not outlive it.
            places[i].m_pDummy = nullptr;
        }
    }
    for (auto& piece : m_SealPieces)
        piece.reset();
    m_pHoverMarker.reset();
    m_pWeaponMarker.reset();
    m_pStealToolMarker.reset();
    // An empty picture makes the next PreInit load the picture and markers again, even when
    // m_bFirstLoad is 0.
    m_pPicture.reset();
    m_pZoomPoint = nullptr;
}

int LoadObjectsByType(GEParser& parser, int count, KInventairePlace* places, int placeCount, int firstCode,
                      KObject* picture)
{
    // A bound on the entries only, so a section may fill fewer places than it has. Places it does
    // not name keep the models they had.
    if (count < 0 || count > placeCount)
    {
        GELog("LoadObjectsByType failed : %d entries for %d places", count, placeCount);
        return kFailure;
    }
    for (int entry = 0; entry < count; ++entry)
    {
        int code = 0;
        if (int result = parser.GetInt("[IDENTIFIER]", &code, false))
        {
            GELog("GEParser::GetInt failed with key [IDENTIFIER]");
            return result;
        }
        // An identifier outside the section's codes names no place of it.
        if (code < firstCode || code >= firstCode + placeCount)
        {
            GELog("LoadObjectsByType failed : identifier %d out of range", code);
            return kFailure;
        }
        // For the weapons, firstCode is 37, so identifier 39 fills places[2] and takes its
        // position from node "d39". Entries may come in any order within the section.
        KInventairePlace& place = places[code - firstCode];
        const std::string dummy = DummyName(code);
        for (bool zoom : {true, false})
        {
            const char* key = zoom ? "[OBJECT_ZOOM]" : "[OBJECT]";
            // The path is read even when the model is already there, so the parser gets the same
            // sequence of calls on a first load and on later ones.
            if (int result = parser.GetString(key, false, false))
            {
                GELog("GEParser::GetString failed with key %s", key);
                return result;
            }
            std::unique_ptr<KObject>& slot = zoom ? place.m_pZoomObject : place.m_pScreenObject;
            // On a first load a filled slot is loaded again into the same KObject, so its address
            // does not change. On later loads only empty slots are filled.
            if (slot == nullptr || gKestraneApp->m_bFirstLoad != 0)
            {
                if (slot == nullptr)
                    slot = std::make_unique<KObject>(true);
                if (int result = kinterface::LoadInto(slot.get(), parser.GetLastString(), gKInterfaceScene()))
                    return result;
            }
            // The position is set again on each call, also for a model that was kept, which brings
            // it back to its place. Without a picture it goes to the origin.
            float position[3] = {};
            if (picture != nullptr)
                picture->GetNodePosition(position, dummy.c_str());
            kinterface::SetPosition(slot.get(), position[0], position[1], position[2]);
            slot->Hide(1);
        }
    }
    return 0;
}

int KInventaire::PreInit()
{
    GEScene* scene = gKInterfaceScene();
    // A missing picture counts as a first load because the node lookups below dereference
    // m_pPicture.
    const bool firstLoad = gKestraneApp->m_bFirstLoad != 0 || m_pPicture == nullptr;
    if (firstLoad)
    {
        struct Load
        {
            const char* file;
            std::unique_ptr<KObject>* slot;
            const char* failure;
        };
        const Load loads[] = {
            {kPictureFile, &m_pPicture, "KInventaire::PreInit : KObject::Load failed with file %s"},
            {kWeaponMarkerFile, &m_pWeaponMarker, "KInventaire::PreInit : KObject::Load failed with file %s"},
            {kStealToolMarkerFile, &m_pStealToolMarker, "KInventaire::PreInit : Load failed with file %s"},
            {kHoverMarkerFile, &m_pHoverMarker, "KInventaire::PreInit : KObject::Load failed with file %s"},
        };
        for (const Load& load : loads)
        {
            // LoadObject replaces the slot only after a successful load, so a picture or marker
            // from before stays in place when its file fails.
            if (int result = kinterface::LoadObject(load.file, scene, true, load.slot))
            {
                GELog(load.failure, load.file);
                return result;
            }
            (*load.slot)->Hide(1);
        }
    }

    // Place dummies and the zoom point.
    auto bind = [&](KInventairePlace* places, int count, int firstCode) -> int
    {
        // Bound again on each call, because a newly loaded picture has new nodes. For the weapons
        // this looks up "d37" to "d40". A node must exist for each place, even one that the items
        // file leaves empty.
        for (int i = 0; i < count; ++i)
        {
            const std::string name = DummyName(firstCode + i);
            places[i].m_pDummy = m_pPicture->FindChild(name.c_str());
            if (places[i].m_pDummy == nullptr)
            {
                GELog("Init dummy inventaire failed %s", name.c_str());
                return kMissingNode;
            }
        }
        return 0;
    };
    if (int result = bind(m_ObjectTools, kObjectToolPlaces, 0))
        return result;
    if (int result = bind(m_Weapons, kWeaponPlaces, 37))
        return result;
    if (int result = bind(m_StealTools, kStealToolPlaces, 41))
        return result;
    m_pZoomPoint = m_pPicture->FindChild("dzoom");
    if (m_pZoomPoint == nullptr)
    {
        GELog("Init dummy zoom inventaire failed");
        return kMissingNode;
    }

    // The items file.
    GEParser parser;
    if (int result = parser.Load(kItemsFile))
    {
        GELog("GEParser::Load failed with file %s", kItemsFile);
        return result;
    }
    struct Section
    {
        const char* key;
        KInventairePlace* places;
        int count;
        int firstCode;
        const char* type;
    };
    // The first codes must agree with PlaceOf and CodeAt: the loader turns an identifier into an
    // index with them, and the other two turn it back.
    const Section sections[] = {{"[STEAL_TOOLS]", m_StealTools, kStealToolPlaces, 41, "stealTools"},
                                {"[WEAPON]", m_Weapons, kWeaponPlaces, 37, "weapons"},
                                {"[OBJECT_TOOLS]", m_ObjectTools, kObjectToolPlaces, 0, "objectTools"}};
    for (const Section& section : sections)
    {
        int count = 0;
        // The number under the section's key says how many entries LoadObjectsByType reads after
        // it.
        if (int result = parser.GetInt(section.key, &count, false))
        {
            GELog("GEParser::GetString failed with key %s in LoadInventaire.ini", section.key);
            return result;
        }
        if (int result =
                LoadObjectsByType(parser, count, section.places, section.count, section.firstCode, m_pPicture.get()))
        {
            GELog("KInventaire::PreInit : LoadObjectsByType failed for type %s", section.type);
            return result;
        }
    }

    // The seal pieces stand at object-tool place 7.
    float sealPosition[3] = {};
    m_pPicture->GetNodePosition(sealPosition, DummyName(7).c_str());
    for (int piece = 0; piece < kSealPieces; ++piece)
    {
        // Unlike the models of the places, a seal piece already present is not loaded again on a
        // first load; only its code, position and shown state are set anew.
        if (m_SealPieces[piece] == nullptr)
            if (int result = kinterface::LoadObject(kSealFiles[piece], scene, true, &m_SealPieces[piece]))
            {
                GELog("KObject::Load failed with filename %s", kSealFiles[piece]);
                return result;
            }
        m_SealPieces[piece]->m_nIdentifier = 7;
        kinterface::SetPosition(m_SealPieces[piece].get(), sealPosition[0], sealPosition[1], sealPosition[2]);
        m_SealPieces[piece]->Hide(0);
    }

    // The font and the seven counter texts.
    if (m_pFont == nullptr)
    {
        // Moved into m_pFont only after it has loaded, so a failed font leaves the member empty
        // and the next PreInit tries again. The texture is fetched in the same step, as its file
        // name comes from the font.
        auto font = std::make_unique<GEFont>(true);
        if (int result = font->Load(kFontFile))
        {
            GELog("KInventaire::PreInit : GEFont::Load failed for filename %s", kFontFile);
            return result;
        }
        m_pFont = std::move(font);
        m_pFontTexture = KFXTextureLoad(m_pFont->GetImageFileName());
    }
    // The text order is not the slot order of Counter. These are the places of codes 0, 1, 2, 3,
    // 39, 45 and 46, so money is text 2 here but slot 5 there. Whoever writes the counts must
    // follow this order.
    ZPX_NODE* counterDummies[kCounterCount] = {
        m_ObjectTools[0].m_pDummy, m_ObjectTools[1].m_pDummy, m_ObjectTools[2].m_pDummy, m_ObjectTools[3].m_pDummy,
        m_Weapons[2].m_pDummy,     m_StealTools[4].m_pDummy,  m_StealTools[5].m_pDummy};
    for (int i = 0; i < kCounterCount; ++i)
    {
        if (m_CounterTexts[i] == nullptr)
        {
            auto text = std::make_unique<KFX3DText>();
            if (text->Initialize(3, m_pFont.get(), m_pFontTexture, 150.0f) != 0)
            {
                GELog("KFX3DText::Initialize failed");
                return kFailure;
            }
            text->SetText("AAA");
            m_CounterTexts[i] = std::move(text);
        }
        // Attached on each call, also when the text was kept, since the dummies may belong to a
        // newly loaded picture.
        m_CounterTexts[i]->AttachToNode(counterDummies[i]);
        m_CounterTexts[i]->SetPositionXYZ(12.0f, 20.0f, -20.0f);
        m_CounterTexts[i]->ApplyMeshFlags(0xC00);
        // Hidden, so that the "AAA" set on creation is not seen before real counts are written.
        m_CounterTexts[i]->Show(false);
    }
    return 0;
}

// Looks first for an object the hero carries from this file, then for a world object with the name
// the file gives, and loads a new one only when both fail. A null file or a missing hero is not an
// error and gives 0.
int KLoadObjectInTivaudInventory(const char* file, int code, int category)
{
    KPerso* hero = gKestraneApp->m_pHero;
    if (file == nullptr || hero == nullptr)
        return 0;
    const bool held = GEForEachFromHead(hero->mInventory,
                                        [&](void* data)
                                        {
                                            // The file names must match exactly: another spelling
                                            // of the same path counts as a different file, and the
                                            // search by name below then decides.
                                            const char* name = static_cast<KObject*>(data)->m_pFileName;
                                            return name != nullptr && std::strcmp(name, file) == 0 ? 1 : 0;
                                        }) != 0;
    if (held)
        return 0;
    GEParser parser;
    if (int result = parser.Load(file))
    {
        GELog("GEParser::Load failed with file %s", file);
        return result;
    }
    if (int result = parser.GetString("[NAME]", true, false))
    {
        GELog("GEParser::GetString failed with key [NAME] in %s", file);
        return result;
    }
    KObject* object = KFindObject(parser.GetLastString());
    // The world object of that name may come from another file (the level's own copy): once the hero holds
    // it, it is not listed a second time.
    if (object != nullptr &&
        GEForEachFromHead(hero->mInventory, [&](void* data) { return data == object ? 1 : 0; }) != 0)
        return 0;
    if (object == nullptr)
    {
        object = new KObject(true); // a world object: the level's object list owns it
        if (int result = kinterface::LoadInto(object, file, gKLevelScene()))
        {
            // After a failed load the object is still this function's to free.
            delete object;
            return result;
        }
    }
    // Code and type are set before AddInventory receives the object. They also overwrite those of
    // an object that was already in the world.
    object->m_nIdentifier = code;
    object->m_nType = category;
    return hero->AddInventory(object);
}

int KInventaire::PostInit()
{
    KPerso* hero = gKestraneApp->m_pHero;
    // Later loads keep the sounds made on the first one. Without a hero they are loaded with a
    // null node.
    if (gKestraneApp->m_bFirstLoad != 0)
        for (int i = 0; i < 2; ++i)
        {
            auto sound = std::make_unique<GESound>(true);
            if (int result = sound->Load(kMenuSoundFiles[i], hero != nullptr ? hero->GetTopNode() : nullptr))
            {
                GELog("GESound::Load failed for filename %s", kMenuSoundFiles[i]);
                return result;
            }
            // Stored only once loaded, so a failure leaves the earlier sound, if there was one, in
            // place.
            m_pMenuSounds[i] = std::move(sound);
        }
    KMapInventaire* map = gKMapInventaire();
    if (map == nullptr)
        return 0;
    // Cleared before the items are handed over, so it stays cleared even if GiveToHero returns an
    // error.
    gKKeepInventory() = 0;
    return map->GiveToHero(*this);
}
