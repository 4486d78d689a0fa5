// KHeroStateTable: the hero's 151 state-callback rows and their registration.
#include "characters/KHeroStateTable.h"

#include "Foundation/GELog.h"
#include "characters/KDamageSpherePair.h"
#include "characters/KHeroActions.h"
#include "characters/KHeroFight.h"
#include "characters/KHeroModes.h"
#include "characters/KHeroThrow.h"
#include "characters/KPerso.h"

const KCallbackData kHeroStateRows[kHeroStateRowCount] = {
    {K_ROW_HERO, 0, "STA_RUN", RunFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_WAIT_PLAQUER", WallWaitFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_LEFT_PLAQUER", WallLeftFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_RIGHT_PLAQUER", WallRightFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_PICK_UP", PickUpFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_PICK_ON_TABLE", PickUpFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_LANTERNE_GET_ON_FLOOR", PickUpFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_LANTERNE_GET_ON_TABLE_WALK", PickUpFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_SWITCH_ON_TORCH", TorchFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_STILL", CallbackStatesSteal, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_ASSOMER", KnockOutFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_WHISTLE", WhistleFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_THROW_TRAP", ThrowStoneFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_THROW_TRAP", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_THROW_NAILS", ThrowNailsFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_THROW_NAILS", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_OUVRIR_PORTE", PullDoorFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_TRAPPE", TrapdoorFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_GIVE", GiveFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_COFFRE_OUVERTURE", ChestFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_POUSS_PORTE", PushDoorFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_USE", UseFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_CROUNCH_WAIT", GEReturnZero, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_DEAD", DeathFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_DEAD_FIGHT", DeathFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_MORT_PESTE", DeathFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_MORT_EBOULEMENT", DeathFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_MORT_CHUTE", FallDeathFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_TAKE_LANTERN", TakeLanternFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_PUT_IN_LANTERN", PutLanternFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_GET_MASK_OUT", MaskOnFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_GET_MASK_IN", TivaudGetMaskIn, K_DATA_PERSO},
    {K_ROW_HERO, 1, "STA_DRAW_DAGGER", DrawEnter, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_DRAW_DAGGER", DrawDaggerFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_SHEATHE_DAGGER", SheatheDaggerFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_SHEATHE_DAGGER", SheatheLeave, K_DATA_PERSO},
    {K_ROW_HERO, 1, "STA_DRAW_FIST", DrawEnter, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_DRAW_FIST", DrawFistFrame, K_DATA_PERSO},
    {K_ROW_HERO, 1, "STA_DRAW_AXE", DrawEnter, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_DRAW_AXE", DrawAxeFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_SHEATHE_AXE", SheatheAxeFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_SHEATHE_AXE", SheatheLeave, K_DATA_PERSO},
    {K_ROW_HERO, 1, "STA_DRAW_SWORD", DrawEnter, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_DRAW_SWORD", DrawSwordFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_SHEATHE_SWORD", SheatheSwordFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_SHEATHE_SWORD", SheatheLeave, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_RUN_FIGHT_FIST", RunFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_RUN_FIGHT", RunFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_RUN_FIGHT_AXE", RunFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_RUN_FIGHT_SWORD", RunFrame, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_GO_IN_PARRY", GoInParryFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_GO_IN_PARRY", GoInParryLeave, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_GO_IN_PARRY_AXE", GoInParryFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_GO_IN_PARRY_AXE", GoInParryLeave, K_DATA_PERSO},
    {K_ROW_HERO, 0, "STA_GO_IN_PARRY_SWORD", GoInParryFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_GO_IN_PARRY_SWORD", GoInParryLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PARRY_PAF", ParryEnd, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PARRY_PAF_SWORD", ParryEnd, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PARRY_PAF_AXE", ParryEnd, K_DATA_PERSO},
    {K_ROW_HERO, 1, "STA_GO_OUT_PARRY", ParryEnd, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_RUN", RunLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_RUN_FIGHT", RunLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_RUN_FIGHT_SWORD", RunLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_RUN_FIGHT_AXE", RunLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_WAIT_PLAQUER", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_LEFT_PLAQUER", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_RIGHT_PLAQUER", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PICK_UP", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PICK_ON_TABLE", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_LANTERNE_GET_ON_FLOOR", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_LANTERNE_GET_ON_TABLE_WALK", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_SWITCH_ON_TORCH", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_STILL", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_ASSOMER", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_OUVRIR_PORTE", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_TRAPPE", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 1, "STA_TAKE_TRAP_DAMAGE", TrapDamageEnter, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_TAKE_TRAP_DAMAGE", TrapDamageLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_GIVE", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_COFFRE_OUVERTURE", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_POUSS_PORTE", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_USE", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_CROUNCH_WAIT", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_WHISTLE", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_TAKE_LANTERN", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PUT_IN_LANTERN", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_GET_MASK_OUT", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_GET_MASK_IN", ActionLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PAF_RIGHT", PafLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PAF_REVER", PafLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PAF_RIGHT_FIGHT", PafLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PAF_REVER_FIGHT", PafLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PAF_REVER_FIGHT_AXE", PafLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PAF_REVER_FIGHT_SWORD", PafLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PAF_RIGHT_FIGHT_AXE", PafLeave, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_PAF_RIGHT_FIGHT_SWORD", PafLeave, K_DATA_PERSO},
    {K_ROW_HERO, 1, "STA_DAGUE_STRONG_FIGHT", StrongBlowEnter, K_DATA_HANDS},
    {K_ROW_HERO, 0, "STA_DAGUE_STRONG_FIGHT", StrongBlowFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_DAGUE_STRONG_FIGHT", StrongBlowLeave, K_DATA_HANDS},
    {K_ROW_HERO, 1, "STA_AXE_STRONG_FIGHT", StrongBlowEnter, K_DATA_HANDS},
    {K_ROW_HERO, 0, "STA_AXE_STRONG_FIGHT", StrongBlowFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_AXE_STRONG_FIGHT", StrongBlowLeave, K_DATA_HANDS},
    {K_ROW_HERO, 1, "STA_SWORD_STRONG_FIGHT", StrongBlowEnter, K_DATA_HANDS},
    {K_ROW_HERO, 0, "STA_SWORD_STRONG_FIGHT", StrongBlowFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_SWORD_STRONG_FIGHT", StrongBlowLeave, K_DATA_HANDS},
    {K_ROW_HERO, 1, "STA_FIST_STRONG_FIGHT", StrongBlowEnter, K_DATA_HANDS},
    {K_ROW_HERO, 0, "STA_FIST_STRONG_FIGHT", StrongBlowFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_FIST_STRONG_FIGHT", StrongBlowLeave, K_DATA_HANDS},
    {K_ROW_HERO, 1, "STA_FIST_ONE_START_FIGHT", FistOneEnter, K_DATA_HANDS},
    {K_ROW_HERO, 0, "STA_FIST_ONE_START_FIGHT", FistOneFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_FIST_ONE_START_FIGHT", FistOneLeave, K_DATA_HANDS},
    {K_ROW_HERO, 1, "STA_FIGHT_KICK", KickEnter, K_DATA_FEET},
    {K_ROW_HERO, 0, "STA_FIGHT_KICK", KickFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_FIGHT_KICK", KickLeave, K_DATA_FEET},
    {K_ROW_HERO, 1, "STA_FIGHT_KICK_AXE", KickEnter, K_DATA_FEET},
    {K_ROW_HERO, 0, "STA_FIGHT_KICK_AXE", KickFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_FIGHT_KICK_AXE", KickLeave, K_DATA_FEET},
    {K_ROW_HERO, 1, "STA_FIGHT_KICK_SWORD", KickEnter, K_DATA_FEET},
    {K_ROW_HERO, 0, "STA_FIGHT_KICK_SWORD", KickFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_FIGHT_KICK_SWORD", KickLeave, K_DATA_FEET},
    {K_ROW_HERO, 1, "STA_FIGHT_KICK_FIST", KickEnter, K_DATA_FEET},
    {K_ROW_HERO, 0, "STA_FIGHT_KICK_FIST", KickFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_FIGHT_KICK_FIST", KickLeave, K_DATA_FEET},
    {K_ROW_HERO, 1, "STA_DAGGER_ONE_START_FIGHT", ComboOneEnter, K_DATA_LEFT_HAND},
    {K_ROW_HERO, 0, "STA_DAGGER_ONE_START_FIGHT", DaggerOneFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_DAGGER_ONE_START_FIGHT", ComboOneLeave, K_DATA_LEFT_HAND},
    {K_ROW_HERO, 0, "STA_DAGGER_ONE_END_FIGHT", DaggerOneEndFrame, K_DATA_PERSO},
    {K_ROW_HERO, 1, "STA_DAGGER_TWO_START_FIGHT", ComboTwoEnter, K_DATA_RIGHT_HAND},
    {K_ROW_HERO, 0, "STA_DAGGER_TWO_START_FIGHT", DaggerTwoFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_DAGGER_TWO_START_FIGHT", ComboTwoLeave, K_DATA_RIGHT_HAND},
    {K_ROW_HERO, 1, "STA_SWORD_ONE_START_FIGHT", ComboOneEnter, K_DATA_RIGHT_HAND},
    {K_ROW_HERO, 0, "STA_SWORD_ONE_START_FIGHT", SwordOneFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_SWORD_ONE_START_FIGHT", ComboOneLeave, K_DATA_RIGHT_HAND},
    {K_ROW_HERO, 1, "STA_AXE_ONE_START_FIGHT", ComboOneEnter, K_DATA_RIGHT_HAND},
    {K_ROW_HERO, 0, "STA_AXE_ONE_START_FIGHT", AxeOneFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_AXE_ONE_START_FIGHT", ComboOneLeave, K_DATA_RIGHT_HAND},
    {K_ROW_HERO, 1, "STA_SWORD_TWO_START_FIGHT", ComboTwoEnter, K_DATA_RIGHT_HAND},
    {K_ROW_HERO, 0, "STA_SWORD_TWO_START_FIGHT", SwordTwoFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_SWORD_TWO_START_FIGHT", ComboTwoLeave, K_DATA_RIGHT_HAND},
    {K_ROW_HERO, 1, "STA_AXE_TWO_START_FIGHT", ComboTwoEnter, K_DATA_RIGHT_HAND},
    {K_ROW_HERO, 0, "STA_AXE_TWO_START_FIGHT", AxeTwoFrame, K_DATA_PERSO},
    {K_ROW_HERO, 2, "STA_AXE_TWO_START_FIGHT", ComboTwoLeave, K_DATA_RIGHT_HAND},
    {K_ROW_DISGUISE, 0, "STA_RUN", RunFrame, K_DATA_PERSO},
    {K_ROW_DISGUISE, 0, "STA_PICK_UP", PickUpFrame, K_DATA_PERSO},
    {K_ROW_DISGUISE, 0, "STA_PICK_ON_TABLE", PickUpFrame, K_DATA_PERSO},
    {K_ROW_DISGUISE, 0, "STA_OUVRIR_PORTE", PullDoorFrame, K_DATA_PERSO},
    {K_ROW_DISGUISE, 0, "STA_POUSS_PORTE", PushDoorFrame, K_DATA_PERSO},
    {K_ROW_DISGUISE, 2, "STA_PICK_UP", ActionLeave, K_DATA_PERSO},
    {K_ROW_DISGUISE, 2, "STA_PICK_ON_TABLE", ActionLeave, K_DATA_PERSO},
    {K_ROW_DISGUISE, 2, "STA_OUVRIR_PORTE", ActionLeave, K_DATA_PERSO},
    {K_ROW_DISGUISE, 2, "STA_POUSS_PORTE", ActionLeave, K_DATA_PERSO},
};

const KSpherePairNames kHeroSpherePairs[4] = {
    {"#P_Bip_R_Hand", "#P_Bip_L_Hand"},
    {"#P_Bip_R_Foot", "#P_Bip_L_Foot"},
    {"#P_Bip_L_Hand", nullptr},
    {"#P_Bip_R_Hand", nullptr},
};

namespace
{
const char* NameOf(const KPerso* perso)
{
    return perso != nullptr && perso->GetName() != nullptr ? perso->GetName() : "";
}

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

int KBuildHeroSpherePairs(KPerso* hero, KDamageSpherePair* pairs[4])
{
    for (int i = 0; i < 4; ++i)
        pairs[i] = nullptr;
    if (hero == nullptr)
        return K_GAME_FAILURE;
    for (int i = 0; i < 4; ++i)
    {
        int result = 0;
        GEDamageSphere* first = FindSphere(hero, kHeroSpherePairs[i].first, result);
        GEDamageSphere* second = result == 0 && kHeroSpherePairs[i].second != nullptr
                                     ? FindSphere(hero, kHeroSpherePairs[i].second, result)
                                     : nullptr;
        if (result != 0)
            return result;
        auto* pair = new KDamageSpherePair();
        pair->m_pPerso = hero;
        pair->m_pFirst = first;
        pair->m_pSecond = second;
        pairs[i] = pair;
    }
    return 0;
}

int KRegisterHeroStateRows(KPerso* hero, KPerso* disguise, KDamageSpherePair* const pairs[4], const KCallbackData* rows,
                           int count)
{
    for (int i = 0; i < count; ++i)
    {
        const KCallbackData& row = rows[i];
        KPerso* perso = row.m_perso == K_ROW_DISGUISE ? disguise : hero;
        void* user = perso;
        if (row.m_data >= K_DATA_HANDS && row.m_data <= K_DATA_RIGHT_HAND)
            user = pairs != nullptr ? pairs[row.m_data - 1] : nullptr;
        if (perso == nullptr || user == nullptr)
        {
            GELog("KPerso::SetCallback failed for perso %s and state %s", NameOf(perso), row.m_pState);
            return K_GAME_FAILURE;
        }
        int result = 0;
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
        default:
            GELog("KCallbackData::m_type unknown");
            return K_GAME_FAILURE;
        }
        if (result != 0)
            return result;
    }
    return 0;
}
