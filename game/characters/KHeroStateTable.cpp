// KHeroStateTable: the hero's 151 state-callback rows and their registration.
#include "characters/KHeroStateTable.h"

#include "Foundation/GELog.h"
#include "characters/KDamageSpherePair.h"
#include "characters/KHeroActions.h"
#include "characters/KHeroFight.h"
#include "characters/KHeroModes.h"
#include "characters/KHeroThrow.h"
#include "characters/KPerso.h"

// Binds the automate states of the hero and the disguise perso to their callbacks, driven by one
// constant table. The sphere pairs must be built first, because the registering pass hands them to
// the blow rows as user data. That pass walks the rows in order, picks a perso and a user pointer
// for each, and calls the setter for the row's kind. Both steps stop at the first failure and undo
// nothing. A new row needs kHeroStateRowCount raised with it: with too small a count the table
// does not compile, with too large a one it ends in zeroed rows whose state name is null.
const KCallbackData kHeroStateRows[kHeroStateRowCount] = {
    {K_ROW_HERO, 0, "STA_RUN", TivaudRun, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_WAIT_PLAQUER", TivaudWaitPlaquer, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_LEFT_PLAQUER", TivaudLeftPlaquer, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_RIGHT_PLAQUER", TivaudRightPlaquer, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_PICK_UP", TivaudPickUp, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_PICK_ON_TABLE", TivaudPickUp, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_LANTERNE_GET_ON_FLOOR", TivaudPickUp, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_LANTERNE_GET_ON_TABLE_WALK", TivaudPickUp, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_SWITCH_ON_TORCH", TivaudSwitchOnTorch, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_STILL", CallbackStatesSteal, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_ASSOMER", TivaudAssommer, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_WHISTLE", TivaudWhistle, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_THROW_TRAP", TivaudThrowTrap, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_THROW_TRAP", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_THROW_NAILS", TivaudThrowNails, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_THROW_NAILS", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_OUVRIR_PORTE", TivaudOpenDoor, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_TRAPPE", TivaudTrappe, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_GIVE", TivaudGive, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_COFFRE_OUVERTURE", TivaudOpenChest, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_POUSS_PORTE", TivaudPushDoor, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_USE", TivaudUse, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_CROUNCH_WAIT", GEReturnZero, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_DEAD", TivaudDead, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_DEAD_FIGHT", TivaudDead, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_MORT_PESTE", TivaudDead, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_MORT_EBOULEMENT", TivaudDead, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_MORT_CHUTE", TivaudDeadFall, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_TAKE_LANTERN", TivaudTakeLantern, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_PUT_IN_LANTERN", TivaudPutInLantern, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_GET_MASK_OUT", TivaudGetMaskOut, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_GET_MASK_IN", TivaudGetMaskIn, K_DATA_PERSO},
    {K_ROW_HERO, 1, "STA_DRAW_DAGGER", TivaudEnterDraw, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_DRAW_DAGGER", TivaudDrawDagger, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_SHEATHE_DAGGER", TivaudSheatheDagger, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_SHEATHE_DAGGER", TivaudLeaveSheathe, K_DATA_PERSO},
    {K_ROW_HERO, 1, "STA_DRAW_FIST", TivaudEnterDraw, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_DRAW_FIST", TivaudDrawFist, K_DATA_PERSO},
    {K_ROW_HERO, 1, "STA_DRAW_AXE", TivaudEnterDraw, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_DRAW_AXE", TivaudDrawAxe, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_SHEATHE_AXE", TivaudSheatheAxe, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_SHEATHE_AXE", TivaudLeaveSheathe, K_DATA_PERSO},
    {K_ROW_HERO, 1, "STA_DRAW_SWORD", TivaudEnterDraw, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_DRAW_SWORD", TivaudDrawSword, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_SHEATHE_SWORD", TivaudSheatheSword, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_SHEATHE_SWORD", TivaudLeaveSheathe, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_RUN_FIGHT_FIST", TivaudRun, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_RUN_FIGHT", TivaudRun, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_RUN_FIGHT_AXE", TivaudRun, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_RUN_FIGHT_SWORD", TivaudRun, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_GO_IN_PARRY", TivaudGoInParry, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_GO_IN_PARRY", TivaudLeaveGoInParry, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_GO_IN_PARRY_AXE", TivaudGoInParry, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_GO_IN_PARRY_AXE", TivaudLeaveGoInParry, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_GO_IN_PARRY_SWORD", TivaudGoInParry, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_GO_IN_PARRY_SWORD", TivaudLeaveGoInParry, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PARRY_PAF", TivaudParryEnd, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PARRY_PAF_SWORD", TivaudParryEnd, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PARRY_PAF_AXE", TivaudParryEnd, K_DATA_PERSO},
    {K_ROW_HERO, 1, "STA_GO_OUT_PARRY", TivaudParryEnd, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_RUN", TivaudLeaveRun, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_RUN_FIGHT", TivaudLeaveRun, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_RUN_FIGHT_SWORD", TivaudLeaveRun, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_RUN_FIGHT_AXE", TivaudLeaveRun, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_WAIT_PLAQUER", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_LEFT_PLAQUER", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_RIGHT_PLAQUER", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PICK_UP", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PICK_ON_TABLE", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_LANTERNE_GET_ON_FLOOR", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_LANTERNE_GET_ON_TABLE_WALK", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_SWITCH_ON_TORCH", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_STILL", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_ASSOMER", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_OUVRIR_PORTE", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_TRAPPE", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 1, "STA_TAKE_TRAP_DAMAGE", TivaudEnterTrapDamage, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_TAKE_TRAP_DAMAGE", TivaudLeaveTrapDamage, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_GIVE", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_COFFRE_OUVERTURE", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_POUSS_PORTE", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_USE", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_CROUNCH_WAIT", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_WHISTLE", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_TAKE_LANTERN", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PUT_IN_LANTERN", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_GET_MASK_OUT", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_GET_MASK_IN", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PAF_RIGHT", TivaudLeavePaf, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PAF_REVER", TivaudLeavePaf, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PAF_RIGHT_FIGHT", TivaudLeavePaf, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PAF_REVER_FIGHT", TivaudLeavePaf, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PAF_REVER_FIGHT_AXE", TivaudLeavePaf, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PAF_REVER_FIGHT_SWORD", TivaudLeavePaf, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PAF_RIGHT_FIGHT_AXE", TivaudLeavePaf, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PAF_RIGHT_FIGHT_SWORD", TivaudLeavePaf, K_DATA_PERSO},
    {K_ROW_HERO, 1, "STA_DAGUE_STRONG_FIGHT", TivaudStrongBlowEnter, K_DATA_HANDS},
    {K_ROW_HERO, 0, "STA_DAGUE_STRONG_FIGHT", TivaudStrongBlow, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_DAGUE_STRONG_FIGHT", TivaudStrongBlowLeave, K_DATA_HANDS},
    {K_ROW_HERO, 1, "STA_AXE_STRONG_FIGHT", TivaudStrongBlowEnter, K_DATA_HANDS},
    {K_ROW_HERO, 0, "STA_AXE_STRONG_FIGHT", TivaudStrongBlow, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_AXE_STRONG_FIGHT", TivaudStrongBlowLeave, K_DATA_HANDS},
    {K_ROW_HERO, 1, "STA_SWORD_STRONG_FIGHT", TivaudStrongBlowEnter, K_DATA_HANDS},
    {K_ROW_HERO, 0, "STA_SWORD_STRONG_FIGHT", TivaudStrongBlow, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_SWORD_STRONG_FIGHT", TivaudStrongBlowLeave, K_DATA_HANDS},
    {K_ROW_HERO, 1, "STA_FIST_STRONG_FIGHT", TivaudStrongBlowEnter, K_DATA_HANDS},
    {K_ROW_HERO, 0, "STA_FIST_STRONG_FIGHT", TivaudStrongBlow, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_FIST_STRONG_FIGHT", TivaudStrongBlowLeave, K_DATA_HANDS},
    {K_ROW_HERO, 1, "STA_FIST_ONE_START_FIGHT", TivaudFistOneEnter, K_DATA_HANDS},
    {K_ROW_HERO, 0, "STA_FIST_ONE_START_FIGHT", TivaudFistOne, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_FIST_ONE_START_FIGHT", TivaudFistOneLeave, K_DATA_HANDS},
    {K_ROW_HERO, 1, "STA_FIGHT_KICK", TivaudKickEnter, K_DATA_FEET},
    {K_ROW_HERO, 0, "STA_FIGHT_KICK", TivaudKick, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_FIGHT_KICK", TivaudKickLeave, K_DATA_FEET},
    {K_ROW_HERO, 1, "STA_FIGHT_KICK_AXE", TivaudKickEnter, K_DATA_FEET},
    {K_ROW_HERO, 0, "STA_FIGHT_KICK_AXE", TivaudKick, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_FIGHT_KICK_AXE", TivaudKickLeave, K_DATA_FEET},
    {K_ROW_HERO, 1, "STA_FIGHT_KICK_SWORD", TivaudKickEnter, K_DATA_FEET},
    {K_ROW_HERO, 0, "STA_FIGHT_KICK_SWORD", TivaudKick, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_FIGHT_KICK_SWORD", TivaudKickLeave, K_DATA_FEET},
    {K_ROW_HERO, 1, "STA_FIGHT_KICK_FIST", TivaudKickEnter, K_DATA_FEET},
    {K_ROW_HERO, 0, "STA_FIGHT_KICK_FIST", TivaudKick, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_FIGHT_KICK_FIST", TivaudKickLeave, K_DATA_FEET},
    {K_ROW_HERO, 1, "STA_DAGGER_ONE_START_FIGHT", TivaudComboOneEnter, K_DATA_LEFT_HAND},
    {K_ROW_HERO, 0, "STA_DAGGER_ONE_START_FIGHT", TivaudDaggerOne, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_DAGGER_ONE_START_FIGHT", TivaudComboOneLeave, K_DATA_LEFT_HAND},
    {K_ROW_HERO, 0, "STA_DAGGER_ONE_END_FIGHT", TivaudDaggerOneEnd, K_DATA_PERSO},
    {K_ROW_HERO, 1, "STA_DAGGER_TWO_START_FIGHT", TivaudComboTwoEnter, K_DATA_RIGHT_HAND},
    {K_ROW_HERO, 0, "STA_DAGGER_TWO_START_FIGHT", TivaudDaggerTwo, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_DAGGER_TWO_START_FIGHT", TivaudComboTwoLeave, K_DATA_RIGHT_HAND},
    {K_ROW_HERO, 1, "STA_SWORD_ONE_START_FIGHT", TivaudComboOneEnter, K_DATA_RIGHT_HAND},
    {K_ROW_HERO, 0, "STA_SWORD_ONE_START_FIGHT", TivaudSwordOne, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_SWORD_ONE_START_FIGHT", TivaudComboOneLeave, K_DATA_RIGHT_HAND},
    {K_ROW_HERO, 1, "STA_AXE_ONE_START_FIGHT", TivaudComboOneEnter, K_DATA_RIGHT_HAND},
    {K_ROW_HERO, 0, "STA_AXE_ONE_START_FIGHT", TivaudAxeOne, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_AXE_ONE_START_FIGHT", TivaudComboOneLeave, K_DATA_RIGHT_HAND},
    {K_ROW_HERO, 1, "STA_SWORD_TWO_START_FIGHT", TivaudComboTwoEnter, K_DATA_RIGHT_HAND},
    {K_ROW_HERO, 0, "STA_SWORD_TWO_START_FIGHT", TivaudSwordTwo, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_SWORD_TWO_START_FIGHT", TivaudComboTwoLeave, K_DATA_RIGHT_HAND},
    {K_ROW_HERO, 1, "STA_AXE_TWO_START_FIGHT", TivaudComboTwoEnter, K_DATA_RIGHT_HAND},
    {K_ROW_HERO, 0, "STA_AXE_TWO_START_FIGHT", TivaudAxeTwo, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_AXE_TWO_START_FIGHT", TivaudComboTwoLeave, K_DATA_RIGHT_HAND},
    {K_ROW_DISGUISE, 0, "STA_RUN", TivaudRun, K_DATA_PERSO},
    {K_ROW_DISGUISE, 0, "STA_PICK_UP", TivaudPickUp, K_DATA_PERSO},
    {K_ROW_DISGUISE, 0, "STA_PICK_ON_TABLE", TivaudPickUp, K_DATA_PERSO},
    {K_ROW_DISGUISE, 0, "STA_OUVRIR_PORTE", TivaudOpenDoor, K_DATA_PERSO},
    {K_ROW_DISGUISE, 0, "STA_POUSS_PORTE", TivaudPushDoor, K_DATA_PERSO},
    {K_ROW_DISGUISE, 2, "STA_PICK_UP", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_DISGUISE, 2, "STA_PICK_ON_TABLE", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_DISGUISE, 2, "STA_OUVRIR_PORTE", TivaudLeaveAction, K_DATA_PERSO},
    {K_ROW_DISGUISE, 2, "STA_POUSS_PORTE", TivaudLeaveAction, K_DATA_PERSO},
};

// Entry i serves data value i + 1, so this order, KStateRowData and the index used at registration
// must change together. Swapping the last two entries would hand STA_DAGGER_ONE_START_FIGHT, a
// K_DATA_LEFT_HAND row, the right hand's sphere without any error.
const KSpherePairNames kHeroSpherePairs[4] = {
    {"#P_Bip_R_Hand", "#P_Bip_L_Hand"},
    {"#P_Bip_R_Foot", "#P_Bip_L_Foot"},
    {"#P_Bip_L_Hand", nullptr},
    {"#P_Bip_R_Hand", nullptr},
};

namespace
{
// Gives the log calls a printable name whatever the perso is, since a null pointer for %s is
// undefined behaviour. The registering pass relies on this when it reports a row whose perso is
// null.
const char* NameOf(const KPerso* perso)
{
    return perso != nullptr && perso->GetName() != nullptr ? perso->GetName() : "";
}

// Looks up one sphere and reports a miss in two ways, a null return and a failure code. It writes
// result only on a miss, so the caller must set it to 0 beforehand. The hero is dereferenced
// unchecked; the caller has already turned away a null one.
GEDamageSphere* FindSphere(KPerso* hero, const char* name, int& result)
{
    GEDamageSphere* sphere = hero->GetDamageSphere(name);
    if (sphere == nullptr)
    {
        GELog("KPerso::GetDamageSphere failed for perso %s : Sphere with name %s not found", NameOf(hero), name);
        result = K_GAME_FAILURE;
    }
    return sphere;
}
} // namespace

// Fills the array the registering pass reads, one pair per entry of kHeroSpherePairs. The pairs
// are created with new and not deleted here. Their addresses become callback user data, so a pair
// has to live as long as a state callback can still receive it.
int KBuildHeroSpherePairs(KPerso* hero, KDamageSpherePair* pairs[4])
{
    // Clearing all four slots before anything can fail means the caller never reads an
    // uninitialised pointer. If the right foot is missing, for example, pairs[0] holds the hands
    // and pairs[1] to pairs[3] stay null.
    for (int i = 0; i < 4; ++i)
        pairs[i] = nullptr;
    if (hero == nullptr)
        return K_GAME_FAILURE;
    for (int i = 0; i < 4; ++i)
    {
        // Starts at 0 for each pair because a successful lookup leaves it alone.
        int result = 0;
        GEDamageSphere* first = FindSphere(hero, kHeroSpherePairs[i].first, result);
        // The second lookup is skipped when the first has failed, so one broken pair logs one
        // miss. A null second name is not a failure: result stays 0 and the pair is built with a
        // single sphere, as for the last two entries.
        GEDamageSphere* second = result == 0 && kHeroSpherePairs[i].second != nullptr
                                     ? FindSphere(hero, kHeroSpherePairs[i].second, result)
                                     : nullptr;
        // The code, not a null second sphere, decides whether to stop, because null is normal for
        // a one-hand pair. Leaving before the new keeps a pair with a missing sphere from being
        // created.
        if (result != 0)
            return result;
        auto* pair = new KDamageSpherePair();
        pair->m_pPerso = hero;
        pair->m_pFirst = first;
        pair->m_pSecond = second;
        // The slot is filled only once the pair's perso and spheres are set, so a non-null slot is
        // a complete pair.
        pairs[i] = pair;
    }
    return 0;
}

// Rows registered before a failure stay bound, so an error code means a partly bound automate, not
// an untouched one. A count of 0 does nothing and returns 0. The pairs array may be null as long
// as no row asks for a pair.
int KRegisterHeroStateRows(KPerso* hero, KPerso* disguise, KDamageSpherePair* const pairs[4], const KCallbackData* rows,
                           int count)
{
    for (int i = 0; i < count; ++i)
    {
        const KCallbackData& row = rows[i];
        // Any value other than K_ROW_DISGUISE selects the hero. With a null disguise, the 142 hero
        // rows of the full table are registered first and the pass then fails on the disguise's
        // STA_RUN row.
        KPerso* perso = row.m_perso == K_ROW_DISGUISE ? disguise : hero;
        // The callback gets this pointer as void* and casts it back unchecked, as TivaudThrowTrap
        // does to KPerso*. A row's data value must therefore match the type its callback expects;
        // neither the compiler nor this loop can catch a mismatch.
        void* user = perso;
        // Data values 1 to 4 map to slots 0 to 3: K_DATA_LEFT_HAND is 3 and takes pairs[2]. Values
        // outside that range keep the perso as user data. The pairs belong to the hero, so a
        // disguise row asking for one would receive the hero's spheres.
        if (row.m_data >= K_DATA_HANDS && row.m_data <= K_DATA_RIGHT_HAND)
            user = pairs != nullptr ? pairs[row.m_data - 1] : nullptr;
        // A missing pair stops the pass here, before a callback that would dereference null can be
        // bound. With a null pairs array, the full table registers 96 rows and stops at the 97th,
        // the enter row of STA_DAGUE_STRONG_FIGHT.
        if (perso == nullptr || user == nullptr)
        {
            // This text is the same for all kinds of row, so in the log it can also stand for an
            // enter or leave row whose perso or pair is null.
            GELog("KPerso::SetCallback failed for perso %s and state %s", NameOf(perso), row.m_pState);
            return K_GAME_FAILURE;
        }
        int result = 0;
        // Each kind has its own setter, so one state can carry up to three rows: STA_FIGHT_KICK
        // has an enter and a leave row that take the feet pair and a frame row that takes the
        // perso.
        switch (row.m_type)
        {
        case 0:
            if ((result = perso->SetCallback(row.m_pState, row.m_pCallback, user)) != 0)
                GELog("KPerso::SetCallback failed for perso %s and state %s", NameOf(perso), row.m_pState);
            break;
        case 1:
            if ((result = perso->SetStateEnterCallback(row.m_pState, row.m_pCallback, user)) != 0)
                GELog("KPerso::SetStateEnterCallback failed for perso %s and state %s", NameOf(perso), row.m_pState);
            break;
        case 2:
            if ((result = perso->SetStateLeaveCallback(row.m_pState, row.m_pCallback, user)) != 0)
                GELog("KPerso::SetStateLeaveCallback failed for perso %s and state %s", NameOf(perso), row.m_pState);
            break;
        // An unknown kind ends the pass at once, with nothing bound for that row. A new kind needs
        // its own case here before a row can use it.
        default:
            GELog("KCallbackData::m_type unknown");
            return K_GAME_FAILURE;
        }
        // The setter's own code goes back to the caller unchanged, so it may differ from
        // K_GAME_FAILURE; callers should test for non-zero.
        if (result != 0)
            return result;
    }
    return 0;
}
