// The helpers the script handlers share (KScriptSupport.h): bounded reads of the parameter blocks, the
// owner's kinds, the hero and its input, the turning and walking patterns.
#include "level/KScriptSupport.h"

#include "Foundation/GELog.h"
#include "Foundation/GEVector3.h"
#include "World/GEActor.h"
#include "World/GEControllerInput.h"
#include "app/KestraneApp.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "level/KObject.h"
#include "level/KScriptableObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kscript
{
namespace
{
const KScriptFieldLayout kNoField{};

bool InBlock(const GEScenarioScript& item, int offset, int width)
{
    return item.m_pData != nullptr && offset >= 0 && width > 0 && offset < item.m_DataSize &&
           width <= item.m_DataSize - offset;
}
} // namespace

int InvalidObject(const char* message)
{
    GELog("%s", message);
    return kScriptInvalidObject;
}

const KScriptFieldLayout& Field(const GEScenarioScript& item, int index)
{
    const KScriptBlockLayout* layout = KFindScriptBlockLayout(item.m_Subtype);
    if (layout == nullptr || index < 0 || index >= kScriptMaxFields)
        return kNoField;
    return layout->fields[index];
}

SlotText TextAt(const GEScenarioScript& item, int offset, int width)
{
    SlotText out;
    if (item.m_pData == nullptr || offset < 0 || offset >= item.m_DataSize || width <= 0)
        return out;
    const int avail = item.m_DataSize - offset;
    if (width > avail)
        width = avail;
    if (width > static_cast<int>(sizeof(out.text)) - 1)
        width = static_cast<int>(sizeof(out.text)) - 1;
    const size_t length = strnlen(reinterpret_cast<const char*>(item.m_pData + offset), static_cast<size_t>(width));
    std::memcpy(out.text, item.m_pData + offset, length);
    out.text[length] = '\0';
    return out;
}

SlotText Text(const GEScenarioScript& item, int index)
{
    const KScriptFieldLayout& field = Field(item, index);
    if (field.kind != KScriptField::Text)
        return SlotText{};
    return TextAt(item, field.offset, field.width);
}

const char* TextInPlace(const GEScenarioScript& item, int index)
{
    const KScriptFieldLayout& field = Field(item, index);
    if (field.kind != KScriptField::Text || item.m_pData == nullptr || field.offset >= item.m_DataSize)
        return nullptr;
    const int avail = std::min(item.m_DataSize - field.offset, static_cast<int>(field.width));
    const char* text = reinterpret_cast<const char*>(item.m_pData + field.offset);
    return strnlen(text, static_cast<size_t>(avail)) < static_cast<size_t>(avail) ? text : nullptr;
}

int32_t Int(const GEScenarioScript& item, int index)
{
    const KScriptFieldLayout& field = Field(item, index);
    if (field.kind != KScriptField::Int || !InBlock(item, field.offset, 4))
        return 0;
    return GEGetInt32(item.m_pData + field.offset);
}

uint8_t Flag(const GEScenarioScript& item, int index)
{
    const KScriptFieldLayout& field = Field(item, index);
    if (field.kind != KScriptField::Flag || !InBlock(item, field.offset, 1))
        return 0;
    return item.m_pData[field.offset];
}

float Float(const GEScenarioScript& item, int index)
{
    const KScriptFieldLayout& field = Field(item, index);
    if (field.kind != KScriptField::Float || !InBlock(item, field.offset, 4))
        return 0.0f;
    return GEGetFloat(item.m_pData + field.offset);
}

KPerso* AsPerso(KScriptableObject& state)
{
    return dynamic_cast<KPerso*>(&state);
}

KObject* AsObject(KScriptableObject& state)
{
    return dynamic_cast<KObject*>(&state);
}

GEActor* AsActor(KScriptableObject& state)
{
    return dynamic_cast<GEActor*>(&state);
}

KPerso* Hero()
{
    return gKestraneApp != nullptr ? gKestraneApp->m_pHero : nullptr;
}

GEControllerInput* Input()
{
    if (gHeroController != nullptr)
        return gHeroController;
    KPerso* hero = Hero();
    return hero != nullptr ? KFindControllerOf(hero) : nullptr;
}

int Turn(KPerso& perso, float directionX, float directionY, float targetYaw)
{
    GEVector3 facing;
    facing.SetDirectionFromYaw(perso.m_Angles[2]);
    const GEVector3 wanted(directionX, directionY, 0.0f);
    // A direction of no length (the target stands where the perso stands) gives nothing to turn to: its angle
    // to any facing reads a quarter turn, so the turn would never end and the script would stay on the item.
    const bool noDirection = directionX == 0.0f && directionY == 0.0f;
    if (!noDirection && std::fabs(wanted.SignedAngle2D(facing)) >= 0.01f)
    {
        perso.mYaw.SetTarget(targetYaw);
        perso.mYaw.SetFactor(2.0f);
        perso.m_Angles[2] = perso.mYaw.GetValue();
        return kScriptStay;
    }
    perso.m_Angles[0] = 0.0f;
    perso.m_Angles[1] = 0.0f;
    if (!noDirection)
    {
        perso.m_Angles[2] = targetYaw;
        // The angle animator is put on that yaw too: it may still hold an older target (a turn that found the
        // perso already facing never set one), toward which the hero's modes and the fight brains, which write
        // its value into the yaw as they turn him, would turn him away again.
        perso.mYaw.Reset(targetYaw);
    }
    return kScriptSkip;
}

int Walk(KPerso& perso, const GEScenarioScript& item, ChooseDestination choose, bool collide)
{
    if (perso.mFollowingWay)
    {
        if (const int result = perso.HandleWay(); result != 0)
        {
            GELog("KPerso::HandleWay failed for perso %s", perso.GetLogName());
            return result;
        }
        return kScriptStay;
    }
    if (perso.m_bMoving != 0)
    {
        perso.m_bMoving = 0;
        return kScriptSkip;
    }
    int error = kScriptFailure;
    GEEntity* destination = choose(perso, item, &error);
    if (destination == nullptr)
        return error;
    if (const int result = perso.GoTo(destination, collide, true); result != 0)
    {
        GELog("KPerso::GoTo failed for perso %s and destination %s", perso.GetLogName(), destination->GetLogName());
        return result;
    }
    perso.m_bMoving = 1;
    return kScriptStay;
}
} // namespace kscript
