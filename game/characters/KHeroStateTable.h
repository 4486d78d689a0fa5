// KHeroStateTable: which callback serves which of the hero's automate states. 151 rows, registered in one
// pass at the first game initialisation: rows 1 to 142 on the hero, 143 to 151 on the disguise perso.
// A row's kind is 0 (per frame, GEActor::SetCallback), 1 (on entering) or 2 (on leaving); its user data is
// the perso or one of the hero's four damage-sphere pairs.
#pragma once

#include <cstdint>

class KDamageSpherePair;
class KPerso;

/// Whose automate a row binds.
enum KStateRowPerso : int32_t
{
    K_ROW_HERO = 0,
    K_ROW_DISGUISE = 1,
};
/// The user data of a row: the perso, or a pair.
enum KStateRowData : int32_t
{
    K_DATA_PERSO = 0,
    K_DATA_HANDS = 1,      // "#P_Bip_R_Hand", "#P_Bip_L_Hand"
    K_DATA_FEET = 2,       // "#P_Bip_R_Foot", "#P_Bip_L_Foot"
    K_DATA_LEFT_HAND = 3,  // "#P_Bip_L_Hand" alone
    K_DATA_RIGHT_HAND = 4, // "#P_Bip_R_Hand" alone
};

struct KCallbackData
{
    int32_t m_perso; // KStateRowPerso
    int32_t m_type;  // 0 frame, 1 enter, 2 leave
    const char* m_pState;
    int (*m_pCallback)(void* user);
    int32_t m_data; // KStateRowData
};

constexpr int kHeroStateRowCount = 151;
extern const KCallbackData kHeroStateRows[kHeroStateRowCount];

/// The four pairs' spheres by node name, in the order of KStateRowData 1 to 4 (null: no second sphere).
struct KSpherePairNames
{
    const char* first;
    const char* second;
};
extern const KSpherePairNames kHeroSpherePairs[4];

/// Builds the hero's four pairs (new KDamageSpherePair, joining gDamageSpherePairs) into pairs[0..3]. A
/// sphere the hero lacks is logged ("KPerso::GetDamageSphere failed for perso %s : Sphere with name %s not
/// found") and gives 177; the pairs built before it stay in the list.
int KBuildHeroSpherePairs(KPerso* hero, KDamageSpherePair* pairs[4]);
/// Registers the rows in order on the hero and the disguise perso. The first failing registration's code
/// after "KPerso::SetCallback failed for perso %s and state %s" (or the enter and leave forms); 177 after
/// "KCallbackData::m_type unknown" for a row of another kind, or for a row whose perso or pair is missing.
int KRegisterHeroStateRows(KPerso* hero, KPerso* disguise, KDamageSpherePair* const pairs[4], const KCallbackData* rows,
                           int count);
