// KPerso: the items a character carries. For the hero the operations also keep the inventory screen's
// places and counters and the HUD's item icons in step.
#include "Foundation/GELog.h"
#include "Foundation/GESaveLoad.h"
#include "Media/GESound.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "interface/KInterface.h"
#include "interface/KInventaire.h"
#include "level/KObject.h"

#include <cstring>

// The application's lantern timer, so that a saved game keeps how long the lantern has been chosen: a timer of
// its own here would leave the saved one never started and a restored game's lantern timer unrestored.
GETimer& gLanternTimer()
{
    return gKestraneApp->m_lanternTimer;
}

namespace
{
constexpr int kCrossbow = 39;
constexpr int kCaltrops = 45;
constexpr int kStones = 46;
constexpr int kLantern = 47;
constexpr int kBolts = 99;
constexpr int kSealPlace = 7;
constexpr const char* kSealNames[3] = {"sceauA", "sceauB", "sceauC"};

KInterface* Hud()
{
    return gKestraneApp->m_pInterface;
}

KInventaire* Screen()
{
    return gKestraneApp->m_pInventaire;
}

/// The counter of an identifier, null for identifiers without one.
int32_t* CounterOf(KInventaire& screen, int identifier)
{
    switch (identifier)
    {
    case 0:
        return &screen.m_nObjectTool0;
    case 1:
        return &screen.m_nObjectTool1;
    case 2:
        return &screen.m_nMoney;
    case 3:
        return &screen.m_nHerbs;
    case kCaltrops:
        return &screen.m_nCaltrops;
    case kStones:
        return &screen.m_nStones;
    case kBolts:
        return &screen.m_nBolts;
    default:
        return nullptr;
    }
}

/// Appends every object of from's stack to into's stack.
void MergeStack(KObject* into, KObject* from)
{
    if (from->m_pStack == nullptr)
        return;
    if (into->m_pStack == nullptr)
        into->m_pStack = new GEMultiList();
    GEForEachFromHead(*from->m_pStack,
                      [&](void* data)
                      {
                          into->m_pStack->AddEnd(data);
                          return 0;
                      });
}

void TakeOutOfWorld(KObject* object)
{
    object->Hide(1);
    (void)object->SwitchOff(); // an object without lights has nothing to switch off
    object->m_nPickState = -1;
}

void SetPlace(KObject* object, bool present)
{
    if (KInventaire* screen = Screen())
        if (KInventairePlace* place = screen->PlaceOf(object->m_nIdentifier))
        {
            place->m_pItem = present ? object : nullptr;
            place->m_bPresent = present ? 1 : 0;
        }
}

/// The object after current in the list, the first one after the last (or when current is not in it).
KObject* NextInList(const GEMultiList& list, KObject* current)
{
    KObject* first = nullptr;
    KObject* next = nullptr;
    bool seen = false;
    GEForEachFromHead(list,
                      [&](void* data)
                      {
                          auto* object = static_cast<KObject*>(data);
                          if (first == nullptr)
                              first = object;
                          if (seen)
                          {
                              next = object;
                              return 1;
                          }
                          seen = object == current;
                          return 0;
                      });
    return next != nullptr ? next : first;
}

int UnknownType(KObject* object, const char* operation)
{
    GELog("KPerso::%s failed : Object %s is an unknown object type", operation, object->GetLogName());
    return K_GAME_FAILURE;
}
} // namespace

void KPerso::SetCurrentStealTool(KObject* object)
{
    // Only the hero's items are on the HUD and the inventory screen: a guard given his first weapon or tool
    // at load would otherwise put it on the hero's HUD and select its place on the hero's screen.
    const bool hero = IsHero();
    KInterface* hud = hero ? Hud() : nullptr;
    if (hud != nullptr && mCurrentStealTool != nullptr)
        hud->HideItems(mCurrentStealTool, nullptr);
    mCurrentStealTool = object;
    if (hud != nullptr && object != nullptr)
        hud->ShowItems(object, nullptr);
    if (KInventaire* screen = hero ? Screen() : nullptr)
        screen->m_nChosenStealTool = object != nullptr ? object->m_nIdentifier - 41 : -1;
}

void KPerso::SetCurrentWeapon(KObject* object)
{
    // Only the hero's items are on the HUD and the inventory screen: a guard given his first weapon or tool
    // at load would otherwise put it on the hero's HUD and select its place on the hero's screen.
    const bool hero = IsHero();
    KInterface* hud = hero ? Hud() : nullptr;
    if (hud != nullptr && mCurrentWeapon != nullptr)
        hud->HideItems(nullptr, mCurrentWeapon);
    mCurrentWeapon = object;
    if (hud != nullptr && object != nullptr)
        hud->ShowItems(nullptr, object);
    if (KInventaire* screen = hero ? Screen() : nullptr)
        screen->m_nChosenWeapon = object != nullptr ? object->m_nIdentifier - 37 : -1;
}

int KPerso::AddInventory(KObject* object)
{
    if (object == nullptr)
    {
        GELog("KPerso::AddInventory failed : no object");
        return K_GAME_FAILURE;
    }
    if (object->m_nIdentifier == -1)
    {
        TakeOutOfWorld(object);
        return 0;
    }

    // The plain case: the object is listed by its type (and, for the hero, put in its place).
    const bool hero = IsHero();
    KInventaire* screen = hero ? Screen() : nullptr;
    auto listPlainly = [&]() -> int
    {
        switch (object->m_nType)
        {
        case K_WEAPON:
            if (mWeapons.GetCount() == 0)
                SetCurrentWeapon(object);
            mWeapons.AddStart(object);
            break;
        case K_STEAL_TOOL:
            if (mStealTools.GetCount() == 0)
                SetCurrentStealTool(object);
            mStealTools.AddStart(object);
            break;
        case K_OBJECT_TOOL:
            if (hero && object->m_nIdentifier == kSealPlace && screen != nullptr)
                for (int piece = 0; piece < 3; ++piece)
                {
                    if (object->GetName() == nullptr || std::strcmp(object->GetName(), kSealNames[piece]) != 0)
                        continue;
                    KInventairePlace* place = screen->PlaceOf(kSealPlace);
                    if (place->m_pItem != nullptr)
                        (void)RemoveInventory(place->m_pItem); // an object tool: always 0
                    place->m_nSealValue[0] = screen->m_SealValues[piece][0];
                    place->m_nSealValue[1] = screen->m_SealValues[piece][1];
                }
            if (mObjects.GetCount() == 0)
                mCurrentObject = object;
            mObjects.AddStart(object);
            break;
        default:
            return UnknownType(object, "AddInventory");
        }
        mInventory.AddStart(object);
        if (hero)
        {
            SetPlace(object, true);
            if (object->m_nType == K_WEAPON && object->m_nIdentifier == kCrossbow && screen != nullptr)
                screen->m_nBolts += 5;
        }
        return 0;
    };

    if (!hero || object->m_nAmount <= 0)
    {
        if (int result = listPlainly())
            return result;
        TakeOutOfWorld(object);
        return 0;
    }

    // The hero takes an object that brings an amount: stacks merge, counters grow.
    const int identifier = object->m_nIdentifier;
    switch (object->m_nType)
    {
    case K_WEAPON:
        if (KObject* same = KFindObjectByIdentifier(mWeapons, identifier))
            MergeStack(same, object);
        else if (int result = listPlainly())
            return result;
        break;
    case K_STEAL_TOOL:
        if (identifier == kCaltrops || identifier == kStones)
        {
            if (object->m_pStack == nullptr)
                object->m_nAmount = 0;
            else if (KObject* same = KFindObjectByIdentifier(mStealTools, identifier))
            {
                MergeStack(same, object);
                same->m_nAmount = same->m_pStack->GetCount();
            }
            else if (int result = listPlainly())
                return result;
        }
        else if (int result = listPlainly())
            return result;
        break;
    case K_OBJECT_TOOL:
        if (identifier != 0 && identifier != 1 && identifier != 2 && identifier != 3 && identifier != kBolts)
            if (int result = listPlainly())
                return result;
        break;
    default:
        return UnknownType(object, "AddInventory");
    }
    if (screen != nullptr)
        if (int32_t* counter = CounterOf(*screen, identifier))
        {
            *counter += object->m_nAmount;
            if (identifier == 3 && *counter > mHerbsMax)
                *counter = mHerbsMax;
        }
    TakeOutOfWorld(object);
    return 0;
}

int KPerso::RemoveInventory(KObject* object)
{
    if (object == nullptr)
    {
        GELog("KPerso::RemoveInventory failed : no object");
        return K_GAME_FAILURE;
    }
    const bool hero = IsHero();
    KInventaire* screen = hero ? Screen() : nullptr;
    switch (object->m_nType)
    {
    case K_OBJECT_TOOL:
        mObjects.Remove(object);
        mCurrentObject = static_cast<KObject*>(GEMultiListGetFirst(mObjects));
        break;
    case K_STEAL_TOOL:
        if (KInterface* hud = hero ? Hud() : nullptr; hud != nullptr && mCurrentStealTool != nullptr)
            hud->HideItems(mCurrentStealTool, nullptr);
        mStealTools.Remove(object);
        mCurrentStealTool = static_cast<KObject*>(GEMultiListGetFirst(mStealTools));
        if (screen != nullptr)
            screen->m_nChosenStealTool = mCurrentStealTool != nullptr ? mCurrentStealTool->m_nIdentifier - 41 : -1;
        break;
    case K_WEAPON:
        mWeapons.Remove(object);
        mCurrentWeapon = static_cast<KObject*>(GEMultiListGetFirst(mWeapons));
        if (screen != nullptr)
            screen->m_nChosenWeapon = mCurrentWeapon != nullptr ? mCurrentWeapon->m_nIdentifier - 37 : -1;
        break;
    default:
        return UnknownType(object, "RemoveInventory");
    }
    if (hero)
        SetPlace(object, false);
    return 0;
}

void KPerso::SelectNextStealTool()
{
    KInterface* hud = Hud();
    if (hud != nullptr && !hud->m_bForceVisible)
        hud->m_bForceVisible = 1;
    else
    {
        if (hud != nullptr && mCurrentStealTool != nullptr)
            hud->HideItems(mCurrentStealTool, nullptr);
        mCurrentStealTool = NextInList(mStealTools, mCurrentStealTool);
        if (hud != nullptr && mCurrentStealTool != nullptr)
            hud->ShowItems(mCurrentStealTool, nullptr);
        if (KInventaire* screen = Screen())
            screen->m_nChosenStealTool = mCurrentStealTool != nullptr ? mCurrentStealTool->m_nIdentifier - 41 : -1;
        if (hud != nullptr && hud->m_pValidationSound != nullptr)
        {
            hud->m_pValidationSound->Stop();
            hud->m_pValidationSound->Play();
        }
        if (mCurrentStealTool != nullptr && mCurrentStealTool->m_nIdentifier == kLantern)
            gLanternTimer().Start();
    }
    if (hud != nullptr)
    {
        hud->m_ShowRequestTimer.Start();
        ++hud->m_nSelectionCount;
    }
}

void KPerso::SelectNextWeapon()
{
    KInterface* hud = Hud();
    if (hud != nullptr && !hud->m_bForceVisible)
        hud->m_bForceVisible = 1;
    else
    {
        if (hud != nullptr && mCurrentWeapon != nullptr)
            hud->HideItems(nullptr, mCurrentWeapon);
        mCurrentWeapon = NextInList(mWeapons, mCurrentWeapon);
        if (hud != nullptr && mCurrentWeapon != nullptr)
            hud->ShowItems(nullptr, mCurrentWeapon);
        if (KInventaire* screen = Screen())
            screen->m_nChosenWeapon = mCurrentWeapon != nullptr ? mCurrentWeapon->m_nIdentifier - 37 : -1;
        if (hud != nullptr && hud->m_pValidationSound != nullptr)
        {
            hud->m_pValidationSound->Stop();
            hud->m_pValidationSound->Play();
        }
    }
    if (hud != nullptr)
        hud->m_ShowRequestTimer.Start();
}

KObject* KPerso::GetStealableObject()
{
    GERewindList(mInventory);
    return static_cast<KObject*>(GEMultiListGetFirst(mInventory));
}
