/*
 * Fills the global gReglages from a key file through one constant table that ties each bracketed
 * key to a value kind and a member. The loader without arguments parses the file and passes the
 * parser to the other overload, which walks the table in order and lets ReadRow store each value
 * through its member pointer. The first error ends the walk and its code goes back to the caller,
 * so later rows keep what they held. The two index functions read the same table, so key names and
 * kinds can't drift from what is loaded.
 */
#include "characters/KReglages.h"

#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"

#include <cstring>
#include <memory>

KReglages gReglages;

namespace
{
/// One key: its name, how it is read and the value it fills (one of the three members, by kind).
struct Row
{
    const char* key;
    KReglageKind kind;
    // Exactly one of the three pointers is set, the one matching kind. ReadRow follows it without
    // a null check, so rows should be built with F, S or I.
    float KReglages::*f = nullptr;
    uint8_t KReglages::*b = nullptr;
    int32_t KReglages::*i = nullptr;
};

// The parameter type ties the kind to the member: passing an int32_t member to F does not compile.
constexpr Row F(const char* key, float KReglages::*member)
{
    return {key, KReglageKind::Float, member, nullptr, nullptr};
}
constexpr Row S(const char* key, uint8_t KReglages::*member)
{
    return {key, KReglageKind::Switch, nullptr, member, nullptr};
}
constexpr Row I(const char* key, int32_t KReglages::*member)
{
    return {key, KReglageKind::Int, nullptr, nullptr, member};
}

// Table order is reading order, so with several keys missing the error names the one listed first
// here.
constexpr Row kRows[] = {
    F("[WALK_SPEED]", &KReglages::m_fWalkSpeed),
    F("[WALK_SPEED_LANTERNE]", &KReglages::m_fWalkSpeedLanterne),
    F("[CROUNCH_WALK_SPEED]", &KReglages::m_fCrounchWalkSpeed),
    F("[RUN_SPEED]", &KReglages::m_fRunSpeed),
    F("[ANALOG_WALK_STRENGTH_LIMIT]", &KReglages::m_fAnalogWalkStrengthLimit),
    F("[ANALOG_SLOW_STRAFF_LIMIT]", &KReglages::m_fAnalogSlowStraffLimit),
    F("[ANALOG_FORCE_PLAQUER_MINIMUM]", &KReglages::m_fAnalogForcePlaquerMinimum),
    F("[ANALOG_FORCE_PUSH_PULL_MINIMUM]", &KReglages::m_fAnalogForcePushPullMinimum),
    F("[MOVE_PLAQUER_SPEED]", &KReglages::m_fMovePlaquerSpeed),
    F("[DISTANCE_AU_MUR]", &KReglages::m_fDistanceAuMur),
    F("[DISTANCE_DIALOG]", &KReglages::m_fDistanceDialog),
    S("[SHOW_VISION]", &KReglages::m_bShowVision),
    S("[SHOW_HEAR_RANGE]", &KReglages::m_bShowHearRange),
    S("[SHOW_SHADOW]", &KReglages::m_bShowShadow),
    F("[FIGHT_MOVE_FORWARD_SPEED]", &KReglages::m_fFightMoveForwardSpeed),
    F("[FIGHT_MOVE_BACK_SPEED]", &KReglages::m_fFightMoveBackSpeed),
    F("[FIGHT_RIGHT_STRAFF_SPEED]", &KReglages::m_fFightRightStraffSpeed),
    F("[FIGHT_LEFT_STRAFF_SPEED]", &KReglages::m_fFightLeftStraffSpeed),
    I("[DAMAGE_FIGHT_STRONG_DAGGER]", &KReglages::m_nDamageStrongDagger),
    I("[DAMAGE_FIGHT_STRONG_TWO_DAGGER]", &KReglages::m_nDamageStrongTwoDagger),
    I("[DAMAGE_FIGHT_STRONG_SWORD]", &KReglages::m_nDamageStrongSword),
    I("[DAMAGE_FIGHT_STRONG_AXE]", &KReglages::m_nDamageStrongAxe),
    I("[DAMAGE_FIGHT_KICK_DAGGER]", &KReglages::m_nDamageKickDagger),
    I("[DAMAGE_FIGHT_KICK_SWORD]", &KReglages::m_nDamageKickSword),
    I("[DAMAGE_FIGHT_KICK_AXE]", &KReglages::m_nDamageKickAxe),
    I("[DAMAGE_FIGHT_COMBO1_DAGGER]", &KReglages::m_nDamageCombo1Dagger),
    I("[DAMAGE_FIGHT_COMBO2_DAGGER]", &KReglages::m_nDamageCombo2Dagger),
    I("[DAMAGE_FIGHT_COMBO1_SWORD]", &KReglages::m_nDamageCombo1Sword),
    I("[DAMAGE_FIGHT_COMBO2_SWORD]", &KReglages::m_nDamageCombo2Sword),
    I("[DAMAGE_FIGHT_COMBO1_AXE]", &KReglages::m_nDamageCombo1Axe),
    I("[DAMAGE_FIGHT_COMBO2_AXE]", &KReglages::m_nDamageCombo2Axe),
    I("[DAMAGE_FIGHT_STRONG_FIST]", &KReglages::m_nDamageStrongFist),
    I("[DAMAGE_FIGHT_STRONG_TWO_FIST]", &KReglages::m_nDamageStrongTwoFist),
    I("[DAMAGE_FIGHT_KICK_FIST]", &KReglages::m_nDamageKickFist),
};
// The index functions check against kReglageKeyCount, not the table's size, so a row added or
// removed without changing the constant must stop the build.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == kReglageKeyCount);

int ReadRow(GEParser& parser, const Row& row)
{
    switch (row.kind)
    {
    case KReglageKind::Float:
        if (int result = parser.GetFloat(row.key, &(gReglages.*row.f), true))
        {
            GELog("GEParser::GetFloat failed with key %s", row.key);
            return result;
        }
        return 0;
    case KReglageKind::Switch:
    {
        char* value = nullptr;
        if (int result = parser.GetString(row.key, &value, true, false))
        {
            GELog("GEParser::GetString failed with key %s", row.key);
            return result;
        }
        // The string is an array this function has to free; the owner releases it on return, after
        // the comparison below.
        std::unique_ptr<char[]> owned(value);
        // The member access binds first, so this assigns to the member row.b points at. Only the
        // exact text "true" gives 1; "True", "1" or a null value give 0.
        gReglages.*row.b = value != nullptr && std::strcmp(value, "true") == 0 ? 1 : 0;
        return 0;
    }
    case KReglageKind::Int:
        if (int result = parser.GetInt(row.key, &(gReglages.*row.i), true))
        {
            GELog("GEParser::GetInt failed with key %s", row.key);
            return result;
        }
        return 0;
    }
    // Reached only by a kind without a case above. Such a row would count as read while its member
    // stays unchanged, so a new kind needs its own case.
    return 0;
}
} // namespace

const char* KReglageKeyName(int index)
{
    // Index 0 gives "[WALK_SPEED]", 33 gives "[DAMAGE_FIGHT_KICK_FIST]", and -1 or 34 give null.
    return index >= 0 && index < kReglageKeyCount ? kRows[index].key : nullptr;
}

KReglageKind KReglageKeyKind(int index)
{
    // Float is also a real kind, so the result alone does not reveal a bad index; a null
    // KReglageKeyName does.
    return index >= 0 && index < kReglageKeyCount ? kRows[index].kind : KReglageKind::Float;
}

int KLoadReglages(GEParser& parser)
{
    for (const Row& row : kRows)
        if (int result = ReadRow(parser, row))
            return result;
    return 0;
}

int KLoadReglages()
{
    GEParser parser;
    // A failed load returns before any row is read, leaving gReglages as it was.
    if (int result = parser.Load(K_REGLAGES_FILE))
    {
        GELog("GEParser::Load failed with file %s", K_REGLAGES_FILE);
        return result;
    }
    return KLoadReglages(parser);
}
