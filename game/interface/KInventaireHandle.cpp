// KInventaire: one frame of the open inventory screen.
#include "Foundation/GEApplication.h"
#include "Foundation/GELog.h"
#include "Foundation/GESaveLoad.h"
#include "Media/GECinematicPlayerPC.h"
#include "Media/GEKeyboardManager.h"
#include "Media/GEMouse.h"
#include "Media/GEPad.h"
#include "Media/GERegistries.h"
#include "Media/GEScene.h"
#include "Media/GESound.h"
#include "Media/GEText.h"
#include "World/GEControllerInput.h"
#include "app/KGameSounds.h"
#include "app/KestraneApp.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "characters/KReglages.h"
#include "interface/KGameControls.h"
#include "interface/KInterfaceObjects.h"
#include "interface/KInventaire.h"
#include "level/KTrigger.h"
#include "zpx/scene.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr int kHandleFailure = 177;
constexpr float kRepeatDelay = 0.5f;
constexpr float kHoverDelay = 0.5f;
constexpr float kZoomTime = 0.5f;
constexpr float kMouseThreshold = 2.0f;
constexpr float kGiveAngle = 1.5707964f;
constexpr float kGiveDistance = 200.0f;

KInventaireCursor At(int32_t category, int32_t index)
{
    return {category, index};
}

KInventaireCursor MoveObjectTool(int32_t i, int32_t direction)
{
    const KInventaireCursor none = At(K_CATEGORY_OBJECT_TOOLS, i);
    switch (direction)
    {
    case K_DIRECTION_RIGHT:
        if (i == 0)
            return At(K_CATEGORY_OBJECT_TOOLS, 1);
        if (i == 8 || i == 15)
            return At(K_CATEGORY_STEAL_TOOLS, 0);
        if (i == 22)
            return At(K_CATEGORY_STEAL_TOOLS, 2);
        if (i == 29)
            return At(K_CATEGORY_STEAL_TOOLS, 4);
        if (i == 36)
            return At(K_CATEGORY_STEAL_TOOLS, 6);
        if (i >= 2 && i <= 35)
            return At(K_CATEGORY_OBJECT_TOOLS, i + 1);
        return none;
    case K_DIRECTION_LEFT:
        if (i == 1)
            return At(K_CATEGORY_OBJECT_TOOLS, 0);
        if (i == 2 || i == 9)
            return At(K_CATEGORY_WEAPONS, 0);
        if (i == 16)
            return At(K_CATEGORY_WEAPONS, 1);
        if (i == 23)
            return At(K_CATEGORY_WEAPONS, 2);
        if (i == 30)
            return At(K_CATEGORY_WEAPONS, 3);
        if (i >= 3 && i <= 36)
            return At(K_CATEGORY_OBJECT_TOOLS, i - 1);
        return none;
    case K_DIRECTION_UP:
        if (i >= 2 && i <= 5)
            return At(K_CATEGORY_OBJECT_TOOLS, 0);
        if (i >= 6 && i <= 8)
            return At(K_CATEGORY_OBJECT_TOOLS, 1);
        if (i >= 9 && i <= 36)
            return At(K_CATEGORY_OBJECT_TOOLS, i - 7);
        return none;
    case K_DIRECTION_DOWN:
        if (i == 0)
            return At(K_CATEGORY_OBJECT_TOOLS, 5);
        if (i == 1)
            return At(K_CATEGORY_OBJECT_TOOLS, 6);
        if (i >= 2 && i <= 29)
            return At(K_CATEGORY_OBJECT_TOOLS, i + 7);
        return none;
    default:
        return none;
    }
}

KInventaireCursor MoveWeapon(int32_t i, int32_t direction)
{
    switch (direction)
    {
    case K_DIRECTION_RIGHT:
        return At(K_CATEGORY_OBJECT_TOOLS, 9 + 7 * i);
    case K_DIRECTION_UP:
        return i >= 1 ? At(K_CATEGORY_WEAPONS, i - 1) : At(K_CATEGORY_WEAPONS, i);
    case K_DIRECTION_DOWN:
        return i <= 2 ? At(K_CATEGORY_WEAPONS, i + 1) : At(K_CATEGORY_WEAPONS, i);
    default:
        return At(K_CATEGORY_WEAPONS, i);
    }
}

KInventaireCursor MoveStealTool(int32_t i, int32_t direction)
{
    const KInventaireCursor none = At(K_CATEGORY_STEAL_TOOLS, i);
    switch (direction)
    {
    case K_DIRECTION_RIGHT:
        return i <= 6 && i % 2 == 0 ? At(K_CATEGORY_STEAL_TOOLS, i + 1) : none;
    case K_DIRECTION_LEFT:
        if (i == 8)
            return none;
        if (i % 2 == 0)
            return At(K_CATEGORY_OBJECT_TOOLS, 15 + 7 * (i / 2));
        return At(K_CATEGORY_STEAL_TOOLS, i - 1);
    case K_DIRECTION_UP:
        if (i == 8)
            return At(K_CATEGORY_STEAL_TOOLS, 7);
        return i >= 2 ? At(K_CATEGORY_STEAL_TOOLS, i - 2) : none;
    case K_DIRECTION_DOWN:
        if (i == 7)
            return At(K_CATEGORY_STEAL_TOOLS, 8);
        return i <= 5 ? At(K_CATEGORY_STEAL_TOOLS, i + 2) : none;
    default:
        return none;
    }
}

/// The application's refusal sound: an item that cannot be used here.
void PlayRefusal()
{
    (void)gKestraneApp->RestartGameSound(kGameSoundRefusal);
}

/// The document movie of an object-tool code, null for a code without one.
const char* DocumentOf(int code)
{
    static const char* const kDocuments[] = {
        "Datas\\Movies\\Inter\\doc1.qsm", "Datas\\Movies\\Inter\\doc2.qsm",    "Datas\\Movies\\Inter\\doc3.qsm",
        "Datas\\Movies\\Inter\\doc4.qsm", "Datas\\Movies\\Inter\\grille2.qsm", "Datas\\Movies\\Inter\\grille1.qsm",
        "Datas\\Movies\\Inter\\doc5.qsm", "Datas\\Movies\\Inter\\doc6.qsm",    "Datas\\Movies\\Inter\\doc7.qsm",
        "Datas\\Movies\\Inter\\doc8.qsm",
    };
    return code >= 24 && code <= 33 ? kDocuments[code - 24] : nullptr;
}

/// Shows a document full screen: the text display hidden, then the movie played by the application.
int KShowFullscreenDocument(const char* movie)
{
    if (gKText() != nullptr)
        gKText()->HideText(nullptr);
    // The action control leaves a document (the inventory's closing gives the player its own key back).
    if (auto* player = gKApplication != nullptr
                           ? dynamic_cast<GECinematicPlayerPC*>(gKApplication->GetCinematicPlayer())
                           : nullptr)
    {
        player->SetExitKey(gKControls[K_CONTROL_ACTION_KICK_TALK].key());
        player->SetExitPadButton(gKControls[K_CONTROL_ACTION_KICK_TALK].padButton());
    }
    // Played holding its last picture until the player leaves it: played once through, a document shut itself
    // when its movie ended, before it could be read.
    int result = gKApplication != nullptr ? gKApplication->PlayCinematic(movie, true) : kHandleFailure;
    if (result != 0)
    {
        GELog("KestraneApp::PlayCinematic failed for movie %s", movie);
        GELog("KShowFullscreenDocument failed for document (movie) %s", movie);
    }
    return result;
}

bool IsKeyCode(int code)
{
    return code == 7 || code == 9 || (code >= 13 && code <= 16);
}

bool IsLocketCode(int code)
{
    return code >= 4 && code <= 6;
}

constexpr float kUseAngle = 1.5707964f; // pi / 2

/// Closes the inventory's own mode (open while the screen runs); with cinematic, opens "CINEMATIQUE" for the
/// hero's action and raises the action's cinematic flag, which the end of the give or use state reads to close
/// "CINEMATIQUE" again and give the player his controls back.
int CloseScreenMode(bool cinematic)
{
    if (gKControllerInput() == nullptr)
    {
        if (cinematic)
            gActionCinematic = true;
        return 0;
    }
    (void)gKControllerInput()->CloseCurrentMode();
    if (!cinematic)
        return 0;
    const int result = gKControllerInput()->OpenMode("CINEMATIQUE");
    // The flag only with the mode really open: raised over a failed open, it would be left set with no
    // "CINEMATIQUE" to close, and a later action state would close one that a script opened.
    if (result == 0)
        gActionCinematic = true;
    return result;
}

/// The absolute angle from the hero's facing to the direction towards a world point, in the ground plane.
float AngleTo(KPerso* hero, const float point[3])
{
    const float yaw = hero->m_Angles[2];
    const float fx = std::sin(yaw), fy = -std::cos(yaw); // facing (sin yaw, -cos yaw)
    const float dx = point[0] - hero->m_Position[0], dy = point[1] - hero->m_Position[1];
    if (dx == 0.0f && dy == 0.0f)
        return 0.0f;
    return std::fabs(std::atan2(fx * dy - fy * dx, fx * dx + fy * dy));
}

bool IsGiveCode(int code)
{
    return code == 2 || code == 7 || code == 8 || code == 10 || code == 11 || code == 12 || code == 17;
}

float Length(const float v[3])
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
} // namespace

KInventaireCursor KInventaireMove(KInventaireCursor cursor, int32_t direction)
{
    switch (cursor.category)
    {
    case K_CATEGORY_OBJECT_TOOLS:
        return cursor.index >= 0 && cursor.index < KInventaire::kObjectToolPlaces
                   ? MoveObjectTool(cursor.index, direction)
                   : cursor;
    case K_CATEGORY_WEAPONS:
        return cursor.index >= 0 && cursor.index < KInventaire::kWeaponPlaces ? MoveWeapon(cursor.index, direction)
                                                                              : cursor;
    case K_CATEGORY_STEAL_TOOLS:
        return cursor.index >= 0 && cursor.index < KInventaire::kStealToolPlaces
                   ? MoveStealTool(cursor.index, direction)
                   : cursor;
    default:
        return cursor;
    }
}

int KInventaire::ReadDirection(GEPad* pad, int32_t* direction)
{
    *direction = K_DIRECTION_NONE;
    if (pad != nullptr && pad->HasDevice())
    {
        const float magnitude = pad->GetLeftMagnitude();
        if (magnitude > 0.0f && magnitude > gReglages.m_fAnalogWalkStrengthLimit)
        {
            const float angle = pad->GetLeftAngle();
            if (angle < 0.8f)
                *direction = K_DIRECTION_RIGHT;
            else if (angle < 2.3f)
                *direction = K_DIRECTION_DOWN;
            else if (angle < 3.7f)
                *direction = K_DIRECTION_LEFT;
            else if (angle < 5.5f)
                *direction = K_DIRECTION_UP;
            else
                *direction = K_DIRECTION_RIGHT;
            return 0;
        }
    }
    if (GEKeyboardManager::IsKeyDown(gKControls[K_CONTROL_FORWARD].key()))
        *direction = K_DIRECTION_UP;
    if (GEKeyboardManager::IsKeyDown(gKControls[K_CONTROL_LEFT].key()))
        *direction = K_DIRECTION_LEFT;
    if (GEKeyboardManager::IsKeyDown(gKControls[K_CONTROL_RIGHT].key()))
        *direction = K_DIRECTION_RIGHT;
    if (GEKeyboardManager::IsKeyDown(gKControls[K_CONTROL_BACKWARD].key()))
        *direction = K_DIRECTION_DOWN;
    if (*direction != K_DIRECTION_NONE)
        return 0;
    // While another window is active the pointer is left where the player put it (this update once pulled it
    // back to the middle of the game's window every frame the inventory was open).
    if (GEGlobalMouse.UpdateWhenActive() != 0)
    {
        GELog("GEMouse::Update failed");
        return kHandleFailure;
    }
    m_MouseAccumulator[0] += GEGlobalMouse.lookDeltaX;
    m_MouseAccumulator[1] += GEGlobalMouse.lookDeltaY;
    if (m_MouseAccumulator[0] < -kMouseThreshold || m_MouseAccumulator[0] > kMouseThreshold)
    {
        *direction = m_MouseAccumulator[0] < 0.0f ? K_DIRECTION_RIGHT : K_DIRECTION_LEFT;
        m_MouseAccumulator[0] = 0.0f;
    }
    if (m_MouseAccumulator[1] < -kMouseThreshold || m_MouseAccumulator[1] > kMouseThreshold)
    {
        *direction = m_MouseAccumulator[1] > 0.0f ? K_DIRECTION_UP : K_DIRECTION_DOWN;
        m_MouseAccumulator[1] = 0.0f;
    }
    return 0;
}

void KInventaire::MoveCursor(int32_t direction)
{
    const bool changed = direction != m_nLastDirection;
    if (changed)
        m_RepeatTimer.Start();
    if (!changed && m_RepeatTimer.GetElapsedNow(false) <= kRepeatDelay)
        return;
    if (direction != K_DIRECTION_NONE)
    {
        const KInventaireCursor next = KInventaireMove({m_nCursorCategory, m_nCursorIndex}, direction);
        m_nCursorCategory = next.category;
        m_nCursorIndex = next.index;
    }
    m_nLastDirection = direction;
}

int KInventaire::Use(KPerso* hero)
{
    KInventairePlace* place = PlaceAt(m_nCursorCategory, m_nCursorIndex);
    if (place == nullptr || hero == nullptr)
        return 0;
    if (m_nCursorCategory == K_CATEGORY_WEAPONS)
    {
        if (place->m_bPresent != 0)
        {
            m_nChosenWeapon = m_nCursorIndex;
            hero->SetCurrentWeapon(place->m_pItem);
        }
        return 0;
    }
    if (m_nCursorCategory == K_CATEGORY_STEAL_TOOLS)
    {
        if (place->m_bPresent != 0)
        {
            m_nChosenStealTool = m_nCursorIndex;
            hero->SetCurrentStealTool(place->m_pItem);
        }
        return 0;
    }

    const int code = m_nCursorIndex;
    if (const char* movie = DocumentOf(code); movie != nullptr && place->m_bPresent != 0)
    {
        if (int result = KShowFullscreenDocument(movie))
            return result;
        m_bZoomStarting = 1;
        return 0;
    }
    if (code == 0 || code == 1)
    {
        int32_t& counter = code == 0 ? m_nObjectTool0 : m_nObjectTool1;
        if (counter > 0 && hero->mLife < hero->mLifeMax)
        {
            hero->mLife = code == 0 ? hero->mLife + hero->mLifeMax * 20 / 100 : hero->mLifeMax;
            if (hero->mLife > hero->mLifeMax)
                hero->mLife = hero->mLifeMax;
            --counter;
        }
        return 0;
    }
    // Only a place the hero holds becomes his current object: taken from an empty place, the null item put the
    // object he had chosen (the loaf he meant to offer, the key for the door) out of his hand.
    if (code >= 4 && place->m_bPresent != 0)
        hero->SetCurrentObject(place->m_pItem);
    // Money is offered from its place, also with an empty purse: the person then refuses it (its refused event
    // is what the level's script answers). Offered only while the counter was above 0, an empty purse did
    // nothing at all, neither the refusal nor its sound, and the script waiting on the refusal never heard it.
    if (IsGiveCode(code) && (place->m_bPresent != 0 || (code == 2 && m_nMoney > 0)))
    {
        KPerso* receiver = nullptr;
        GEForEachFromHead(GEPersoRegistry.list,
                          [&](void* data)
                          {
                              auto* person = dynamic_cast<KPerso*>(static_cast<GENamedObject*>(data));
                              if (person == nullptr || person == hero || person->mGivenObject != nullptr)
                                  return 0;
                              if (!hero->IsFacing(person, kGiveAngle) || hero->GetDistance2D(person) >= kGiveDistance)
                                  return 0;
                              if (code == 2 ? !person->mCanReceiveGoldFlag
                                            : !person->mCanReceiveObjects || person->mReceivableObjects == nullptr ||
                                                  !KListHasValue(*person->mReceivableObjects, code) ||
                                                  hero->mCurrentObject == nullptr)
                                  return 0;
                              receiver = person;
                              return 1;
                          });
        if (receiver != nullptr)
            return GiveTo(hero, receiver, code);
        // Nobody takes it: the refusal sound, then the key step (code 7 is both a gift and a key).
        if (place->m_bPresent != 0)
            PlayRefusal();
    }
    if (IsKeyCode(code) && hero->mCurrentTrigger != nullptr)
        return UseKey(hero, place, code);
    if (IsLocketCode(code) && place->m_bPresent != 0 && hero->mCurrentTrigger != nullptr)
        return UseLocket(hero, code);
    if (code == 34 && place->m_bPresent != 0)
    {
        m_bDisguiseRequest = 1;
        return CloseScreenMode(false); // the inventory's own mode
    }
    return 0;
}

int KInventaire::GiveTo(KPerso* hero, KPerso* receiver, int code)
{
    if (code == 2)
    {
        const int32_t price = receiver->mCanReceiveGold;
        if (price > 0 && m_nMoney >= price)
        {
            m_nMoney -= price;
            receiver->mReceivedEvent = true;
        }
        else
            receiver->mReceivedEvent2 = true; // refused: the money stays with the hero
    }
    else
    {
        receiver->mGivenObject = hero->mCurrentObject;
        (void)hero->RemoveInventory(hero->mCurrentObject); // an object tool: 0
    }
    hero->mContextPerso = receiver;
    hero->mContextAction = 9;
    if (hero->GoOnState("STA_GIVE", 50.0f) != 0)
    {
        GELog("KPerso::GoOnState failed for state STA_GIVE");
        return kHandleFailure;
    }
    if (int result = CloseScreenMode(true)) // the inventory's own mode: open while we run
        return result;
    const float dx = receiver->m_Position[0] - hero->m_Position[0];
    const float dy = receiver->m_Position[1] - hero->m_Position[1];
    hero->m_Angles[2] = std::atan2(dx, -dy); // facing (sin yaw, -cos yaw)
    return 0;
}

int KInventaire::UseKey(KPerso* hero, KInventairePlace* place, int code)
{
    KTrigger* trigger = hero->mCurrentTrigger;
    // Only a key the hero holds is used: the use of an empty place would otherwise count as tried at a spot that
    // acts on any use, which then opens without anything used on it.
    if (place->m_bPresent == 0)
        return 0;
    if (trigger->m_nIdentifier == -1)
    {
        // A trigger that asks for no object: the use only counts as tried (the trigger acts on any use).
        hero->mUsingObject = true;
        return 0;
    }
    if (trigger->m_nIdentifier != code || hero->mCurrentObject == nullptr)
        return 0;
    if (AngleTo(hero, trigger->m_Position) > kUseAngle)
    {
        if (place->m_bPresent != 0)
            PlayRefusal();
        return 0;
    }
    hero->ClearOrders();
    hero->mContextAction = 8;
    hero->AddOrder("USE", 1);
    if (int result = CloseScreenMode(true))
        return result;
    hero->mContextObject = hero->mCurrentObject;
    KTurnToward(hero, trigger->m_Position);
    return 0;
}

int KInventaire::UseLocket(KPerso* hero, int code)
{
    KTrigger* trigger = hero->mCurrentTrigger;
    auto* door =
        trigger->m_nCode >= 2 && trigger->m_nCode <= 8 ? dynamic_cast<KTriggerPorteData*>(trigger->GetData()) : nullptr;
    auto* object = door != nullptr && door->m_Doors.GetHead() != nullptr
                       ? static_cast<KObject*>(door->m_Doors.GetHead()->data)
                       : nullptr;
    if (object == nullptr || door->m_nKeyIdentifier != code)
        return 0;
    float locket[3];
    object->GetNodePosition(locket, "Locket");
    if (AngleTo(hero, locket) <= hero->mReachAngle && hero->mContextObject == nullptr)
    {
        hero->mLocketUsed = true;
        return CloseScreenMode(false);
    }
    PlayRefusal();
    return 0;
}

int KInventaire::UpdateZoom(KPerso* /*hero*/)
{
    KInventairePlace* place = PlaceAt(m_nCursorCategory, m_nCursorIndex);
    if (place == nullptr)
        return 0;
    if (m_nCursorCategory != m_nLastCursorCategory || m_nCursorIndex != m_nLastCursorIndex)
    {
        if (m_pHoverMarker != nullptr)
        {
            PlaceItem(m_pHoverMarker.get(), place->m_pDummy, true);
            m_pHoverMarker->Hide(0);
        }
        m_HoverTimer.Start();
        m_nLastCursorCategory = m_nCursorCategory;
        m_nLastCursorIndex = m_nCursorIndex;
    }
    if (m_HoverTimer.GetElapsedNow(false) > kHoverDelay && place->m_bPresent != 0 && place->m_pZoomObject != nullptr &&
        place->m_bMoving == 0)
    {
        place->m_bMoving = 1;
        place->m_bAtRest = 0;
        const ZPX_VECTOR start = place->m_pDummy != nullptr ? place->m_pDummy->Get_World_Position() : ZPX_VECTOR();
        const ZPX_VECTOR end = m_pZoomPoint != nullptr ? m_pZoomPoint->Get_World_Position() : start;
        m_ZoomStart[0] = start.x, m_ZoomStart[1] = start.y, m_ZoomStart[2] = start.z;
        m_ZoomDirection[0] = end.x - start.x, m_ZoomDirection[1] = end.y - start.y,
        m_ZoomDirection[2] = end.z - start.z;
        m_fZoomDistance = Length(m_ZoomDirection);
        for (float& d : m_ZoomDirection)
            d = m_fZoomDistance > 0.0f ? d / m_fZoomDistance : 0.0f;
        m_bZoomStarting = 1;
    }
    if (m_bZoomStarting != 0)
    {
        KInventairePlace* previous = PlaceAt(m_nZoomedCategory, m_nZoomedIndex);
        if (previous != nullptr && previous != place && previous->m_pZoomObject != nullptr)
            ReturnZoomObject(*previous);
        // The description of the place now hovered replaces the one before (an empty place has none).
        if (int result = ShowDescription(place->m_bPresent != 0 ? place : nullptr))
            return result;
        m_nZoomedCategory = m_nCursorCategory;
        m_nZoomedIndex = m_nCursorIndex;
        m_ZoomTimer.Start();
        m_bZoomStarting = 0;
    }
    KInventairePlace* zoomed = PlaceAt(m_nZoomedCategory, m_nZoomedIndex);
    if (zoomed != nullptr && zoomed->m_pZoomObject != nullptr && zoomed->m_bMoving != 0)
    {
        KObject* object = zoomed->m_pZoomObject.get();
        object->Hide(0);
        const float t = m_ZoomTimer.GetElapsedNow(false);
        if (t < kZoomTime)
        {
            const float along = t * m_fZoomDistance * 2.0f;
            kinterface::SetPosition(object, m_ZoomStart[0] + along * m_ZoomDirection[0],
                                    m_ZoomStart[1] + along * m_ZoomDirection[1],
                                    m_ZoomStart[2] + along * m_ZoomDirection[2]);
        }
        else
        {
            // Arrived: it hangs under the zoom point, where it stays while its place is zoomed.
            if (m_pZoomPoint != nullptr)
                object->LinkTo(m_pZoomPoint);
            kinterface::SetPosition(object, 0.0f, 0.0f, 0.0f);
            zoomed->m_bAtRest = 1;
        }
    }
    return 0;
}

void KInventaire::UpdateMarkersAndCounters()
{
    if (m_nChosenWeapon != m_nShownWeapon)
    {
        if (m_pWeaponMarker != nullptr)
        {
            KInventairePlace* place = PlaceAt(K_CATEGORY_WEAPONS, m_nChosenWeapon);
            if (place == nullptr)
                m_pWeaponMarker->Hide(1);
            else
            {
                PlaceItem(m_pWeaponMarker.get(), place->m_pDummy, false);
                m_pWeaponMarker->Hide(0);
            }
        }
        m_nShownWeapon = m_nChosenWeapon;
    }
    if (m_nChosenStealTool != m_nShownStealTool)
    {
        if (m_pStealToolMarker != nullptr)
        {
            KInventairePlace* place = PlaceAt(K_CATEGORY_STEAL_TOOLS, m_nChosenStealTool);
            if (place == nullptr)
                m_pStealToolMarker->Hide(1);
            else
            {
                PlaceItem(m_pStealToolMarker.get(), place->m_pDummy, false);
                m_pStealToolMarker->Hide(0);
            }
        }
        m_nShownStealTool = m_nChosenStealTool;
    }
    WriteCounterTexts();
}

void KInventaire::WriteCounterTexts()
{
    const int32_t values[kCounterCount] = {m_nObjectTool0, m_nObjectTool1, m_nMoney, m_nHerbs,
                                           m_nBolts,       m_nCaltrops,    m_nStones};
    for (int i = 0; i < kCounterCount; ++i)
        if (m_CounterTexts[i] != nullptr)
        {
            char text[16];
            std::snprintf(text, sizeof text, "%d", values[i]);
            m_CounterTexts[i]->SetText(text);
        }
}

int KInventaire::Handle(GEPad* pad, KPerso* hero)
{
    int32_t direction = K_DIRECTION_NONE;
    if (int result = ReadDirection(pad, &direction))
        return result;
    MoveCursor(direction);
    const KControlBinding& action = gKControls[K_CONTROL_ACTION_KICK_TALK];
    const bool used = (pad != nullptr && pad->HasDevice() && action.padButton() >= 0 &&
                       pad->IsButtonClicked(action.padButton(), false)) ||
                      GEKeyboardManager::IsKeyClicked(action.key()) || GEGlobalMouse.IsButtonClicked(GEMouse::kLeft);
    if (used)
    {
        const bool document = m_nCursorCategory == K_CATEGORY_OBJECT_TOOLS && DocumentOf(m_nCursorIndex) != nullptr;
        const bool open = m_bScreenOpen != 0;
        if (int result = Use(hero))
            return result;
        if (document && m_bZoomStarting != 0)
            return 0; // the document played: this frame ends here
        // A use that closed the screen (the habit, a gift, a key, a locket) ends the frame too. Going on, the
        // zoom step would find the hovered place at rest again and fly its model to the zoom point and draw its
        // description, over the level, where nothing takes them away until the screen is opened and closed.
        if (open && m_bScreenOpen == 0)
            return 0;
    }
    if (int result = UpdateZoom(hero))
        return result;
    UpdateMarkersAndCounters();
    return 0;
}
