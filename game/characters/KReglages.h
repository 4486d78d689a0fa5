// The gameplay tuning file "Datas\Prefs\Reglages.ini": the hero's movement tuning, the stick thresholds, two
// distances, three display switches, four fight speeds and the sixteen damages of the hero's blows.
//
// KLoadReglages reads it once per run, at the first game initialisation, into the values below, which the
// hero's control modes and state callbacks read. Every key is required and looked up from the start of
// the file, so their order in the file does not matter. Floats and integers are the parser's; a switch is
// on exactly when its value is the text "true" (letter case counts).
#pragma once

#include <cstdint>

class GEParser;

/// The file the game reads.
constexpr const char* K_REGLAGES_FILE = "Datas\\Prefs\\Reglages.ini";

/// The tuning values: zero (the [SHOW_SHADOW] switch on) until the loader writes them.
struct KReglages
{
    float m_fWalkSpeed = 0;                  // [WALK_SPEED] read, not used (each perso has its own)
    float m_fWalkSpeedLanterne = 0;          // [WALK_SPEED_LANTERNE]
    float m_fCrounchWalkSpeed = 0;           // [CROUNCH_WALK_SPEED] read, not used
    float m_fRunSpeed = 0;                   // [RUN_SPEED] read, not used
    float m_fAnalogWalkStrengthLimit = 0;    // [ANALOG_WALK_STRENGTH_LIMIT]
    float m_fAnalogSlowStraffLimit = 0;      // [ANALOG_SLOW_STRAFF_LIMIT] read, not used
    float m_fAnalogForcePlaquerMinimum = 0;  // [ANALOG_FORCE_PLAQUER_MINIMUM] read, not used
    float m_fAnalogForcePushPullMinimum = 0; // [ANALOG_FORCE_PUSH_PULL_MINIMUM]
    float m_fMovePlaquerSpeed = 0;           // [MOVE_PLAQUER_SPEED]
    float m_fDistanceAuMur = 0;              // [DISTANCE_AU_MUR]
    float m_fDistanceDialog = 0;             // [DISTANCE_DIALOG]
    uint8_t m_bShowVision = 0;               // [SHOW_VISION]: copied into each KPerso at construction
    uint8_t m_bShowHearRange = 0;            // [SHOW_HEAR_RANGE] read, not used
    uint8_t m_bShowShadow = 1;               // [SHOW_SHADOW]: the level loader's shadow switch
    float m_fFightMoveForwardSpeed = 0;      // the four fight speeds: read, not used
    float m_fFightMoveBackSpeed = 0;
    float m_fFightRightStraffSpeed = 0;
    float m_fFightLeftStraffSpeed = 0;
    int32_t m_nDamageStrongDagger = 0;
    int32_t m_nDamageStrongTwoDagger = 0; // read, not used
    int32_t m_nDamageStrongSword = 0;
    int32_t m_nDamageStrongAxe = 0;
    int32_t m_nDamageKickDagger = 0;
    int32_t m_nDamageKickSword = 0;
    int32_t m_nDamageKickAxe = 0;
    int32_t m_nDamageCombo1Dagger = 0;
    int32_t m_nDamageCombo2Dagger = 0;
    int32_t m_nDamageCombo1Sword = 0;
    int32_t m_nDamageCombo2Sword = 0;
    int32_t m_nDamageCombo1Axe = 0;
    int32_t m_nDamageCombo2Axe = 0;
    int32_t m_nDamageStrongFist = 0;
    int32_t m_nDamageStrongTwoFist = 0;
    int32_t m_nDamageKickFist = 0;
};

extern KReglages gReglages;

/// How a key's value is read.
enum class KReglageKind : uint8_t
{
    Float,  // GEParser::GetFloat
    Switch, // GEParser::GetString, on when "true"
    Int,    // GEParser::GetInt
};

/// The keys in reading order: kReglageKeyCount of them.
constexpr int kReglageKeyCount = 34;
/// The key of row index (0..33), null outside.
const char* KReglageKeyName(int index);
/// The kind of row index (Float outside).
KReglageKind KReglageKeyKind(int index);

/// Reads the file: 0, or the first error code of the parser ("GEParser::Load failed with file ..." and 4
/// for a missing file; 13 for a missing key, logged "GEParser::GetFloat failed with key [KEY]" and the like).
/// Values read before a failing key keep their new values.
[[nodiscard]] int KLoadReglages();
/// The same from a parser already loaded (the fuzz target and tests feed texts).
[[nodiscard]] int KLoadReglages(GEParser& parser);
