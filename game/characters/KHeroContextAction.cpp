// KPerso::GetContextualAction: what the hero can do with his steal tools and the objects around him this
// frame, the context-help lines that say so, and the action the player starts with the skill or the action
// control (recorded in mContextAction with its target; the state callbacks carry it out and clear it).
#include "Media/GERegistries.h"
#include "World/GEControllerInput.h"
#include "app/KGameTrace.h"
#include "app/KestraneApp.h"
#include "characters/KHeroControls.h"
#include "characters/KHeroModes.h"
#include "characters/KPerso.h"
#include "interface/KInterface.h"
#include "interface/KInventaire.h"
#include "level/KObject.h"

#include <numbers>
#include <strings.h>

namespace
{
constexpr int kWhistle = 41, kKnife = 42, kClub = 44, kCaltrops = 45, kStone = 46, kLantern = 47, kMask = 48;
constexpr float kInFront = std::numbers::pi_v<float> / 2.0f;

bool Walking(const KPerso* p)
{
    return p->IsInState("STA_WAIT") || p->IsInState("STA_WALK") || p->IsInState("STA_RUN");
}

/// The controller's current mode is name, exactly as the controller file spells it.
bool ModeIs(const char* name)
{
    return KIsCurrentMode(name);
}

/// The same, whatever the letter case (the steal and its hint accept any spelling of NORMAL).
bool ModeIsAnyCase(const char* name)
{
    return strcasecmp(KCurrentModeName(), name) == 0;
}

bool InOrGoing(const KPerso* p, const char* state)
{
    return p->IsInState(state) || p->IsUpToState(state);
}

/// The hero carries the object: a steal tool in his steal tools, a weapon in his weapons, an object tool in
/// his object tools.
bool Carried(KPerso* p, KObject* object)
{
    const GEMultiList* list = object->m_nType == K_STEAL_TOOL    ? &p->mStealTools
                              : object->m_nType == K_WEAPON      ? &p->mWeapons
                              : object->m_nType == K_OBJECT_TOOL ? &p->mObjects
                                                                 : nullptr;
    if (list == nullptr)
        return false;
    for (GEMultiListNode* node = list->GetHead(); node != nullptr; node = node->next)
        if (node->data == object)
            return true;
    return false;
}

/// A throwable tool whose stack is empty is used up: its place on the inventory screen stays present with
/// its second state byte cleared, it leaves the HUD and the hero's steal tools, and the first steal tool left
/// is selected.
void UseUp(KPerso* p, KObject* tool)
{
    if (KInventaire* screen = gKestraneApp->m_pInventaire)
        if (KInventairePlace* place = screen->PlaceOf(tool->m_nIdentifier))
        {
            place->m_bPresent = 1;
            place->m_bState2 = 0;
        }
    if (KInterface* hud = gKestraneApp->m_pInterface)
        hud->HideItems(tool, nullptr);
    p->mStealTools.Remove(tool);
    p->mCurrentStealTool = static_cast<KObject*>(GEMultiListGetFirst(p->mStealTools));
    KGameTrace::Event("used-up %s %s next=%s", p->GetLogName(), tool->GetLogName(),
                      p->mCurrentStealTool != nullptr ? p->mCurrentStealTool->GetLogName() : "-");
}
} // namespace

int KPerso::GetContextualAction(int /*unused*/)
{
    KObject* t = mCurrentStealTool;
    const int tool = t != nullptr ? t->m_nIdentifier : -1;
    const bool free = gHeroLinks.fightersCount() == 0;
    const bool walking = Walking(this);

    // 1.
    if (mContextAction != 0 || m_pCurrentState != m_pNextState || mSheathing)
        return -1;
    // 2. The mask comes off before another tool is used.
    if (t != nullptr && mContextObject == nullptr && mContextPerso == nullptr && mMaskOn && tool != kMask)
    {
        mContextAction = 14;
        return 14;
    }
    // 3.
    const bool skillHeld =
        KHeroKeyDown(K_CONTROL_SKILL_LOCKTARGET) || (KHeroPadPresent() && KHeroButtonDown(K_CONTROL_SKILL_LOCKTARGET));
    if (skillHeld)
        if (KInterface* hud = gKestraneApp->m_pInterface)
        {
            hud->m_bForceVisible = 1;
            hud->m_ShowRequestTimer.Start();
        }
    // 4.
    if (mContextObject != nullptr || mContextPerso != nullptr)
        return -1;
    // The skill control's click is asked once a frame: a click query consumes nothing, but asking each device
    // once keeps the rule simple to follow.
    const bool skillClicked = KHeroKeyClicked(K_CONTROL_SKILL_LOCKTARGET) ||
                              (KHeroPadPresent() && KHeroButtonClicked(K_CONTROL_SKILL_LOCKTARGET));
    const bool actionClicked = KHeroControlClicked(K_CONTROL_ACTION_KICK_TALK);

    for (GEMultiListNode* node = GEPersoRegistry.list.GetHead(); node != nullptr; node = node->next)
    {
        auto* perso = dynamic_cast<KPerso*>(static_cast<GENamedObject*>(node->data));
        if (perso == nullptr || perso == this)
            continue;
        const float distance = GetDistance2D(perso);
        // The sight questions come last in each test and only when the others hold: a sight question casts a
        // ray and keeps its answer in the perso (saved with him), so it is asked only where the test needs it.
        // a. Knock-out: from where the guard cannot see the hero, the hero seeing him.
        if (skillClicked && free && tool == kClub && walking && perso->mCanBeKnockedOut && distance < 150.0f &&
            (!perso->mCanSee || (!perso->CanSee(this) && mCanSee && CanSee(perso))))
        {
            mContextPerso = perso;
            mContextAction = 4;
            return 6;
        }
        // b.
        if (t != nullptr && free && walking && perso->mCanBeKnockedOut && distance < 150.0f &&
            !ModeIs(K_MODE_DEGUISEMENT) && (!perso->mCanSee || !perso->CanSee(this)))
            gHeroLinks.showHelpLine(5, true);
        // c. and d. Steal.
        const bool stealable = free && t != nullptr && perso->mCanBeStolen && ModeIsAnyCase(K_MODE_NORMAL) &&
                               distance < 200.0f && IsFacing(perso, kInFront);
        if (stealable && skillClicked && tool == kKnife)
        {
            mContextPerso = perso;
            mContextAction = 6;
            return 5;
        }
        if (stealable)
            gHeroLinks.showHelpLine(4, true);
    }

    // 5. Lantern.
    if (tool == kLantern && ModeIs(K_MODE_NORMAL) && walking)
    {
        gLanternTimer().Stop();
        if (gLanternTimer().GetElapsed(false) > 1.0f)
        {
            mContextAction = 11;
            return 11;
        }
    }
    if (t != nullptr && tool != kLantern && ModeIs(K_MODE_LANTERNE))
    {
        mContextAction = 12;
        return 12;
    }

    // 6. Torches.
    gHeroLinks.showHelpLine(8, false);
    if (tool == kLantern && free && ModeIs(K_MODE_LANTERNE))
    {
        KObject* torch = nullptr;
        for (GEMultiListNode* node = gKObjectList.GetHead(); node != nullptr; node = node->next)
        {
            auto* object = static_cast<KObject*>(node->data);
            if (object->m_nPickState != 2 || Carried(this, object) || GetDistance2D(object) >= 100.0f ||
                !IsFacing(object, kInFront))
                continue;
            gHeroLinks.showHelpLine(8, true);
            if (torch == nullptr)
                torch = object;
        }
        if (torch != nullptr && !mJumping && m_bFalling == 0 && skillClicked)
        {
            mContextObject = torch;
            mContextAction = 5;
            return 2;
        }
    }

    // 7. Objects to pick up.
    for (GEMultiListNode* node = gKObjectList.GetHead(); node != nullptr; node = node->next)
    {
        auto* object = static_cast<KObject*>(node->data);
        const int pick = object->m_nPickState;
        if ((pick != 0 && pick != 1) || Carried(this, object))
            continue;
        if (pick == 1 && (IsInState("STA_PICK_ON_TABLE") || IsInState("STA_PICK_ON_TABLE_WALK") ||
                          IsInState("STA_PICK_ON_TABLE_RUN")))
            continue;
        if (pick == 0 && (IsInState("STA_PICK_UP") || IsInState("STA_PICK_UP_WALK") || IsInState("STA_PICK_UP_RUN")))
            continue;
        if (GetDistance2D(object) >= 100.0f || !IsFacing(object, kInFront))
            continue;
        gHeroLinks.showHelpLine(6, true);
        if (actionClicked)
        {
            mContextObject = object;
            mContextAction = 1;
            return pick == 1 ? 1 : 0;
        }
    }

    // 8. Tool use.
    if (skillClicked && ModeIs(K_MODE_NORMAL) && walking && t != nullptr)
    {
        if ((tool == kCaltrops || (tool == kStone && free)) && t->m_pStack != nullptr)
        {
            auto* thrown = static_cast<KObject*>(GEMultiListGetFirst(*t->m_pStack));
            if (thrown == nullptr)
            {
                UseUp(this, t);
                mContextAction = 0;
                return -1;
            }
            t->m_pStack->RemoveStart();
            mContextObject = thrown;
            if (t->m_pStack->GetCount() == 0)
                UseUp(this, t);
            mContextAction = 7;
            return tool == kCaltrops ? 8 : 9;
        }
        if (tool == kWhistle)
        {
            mContextObject = t;
            mContextAction = 10;
            return 10;
        }
        if (tool == kMask && !mMaskOn && !InOrGoing(this, "STA_GET_MASK_OUT") && !InOrGoing(this, "STA_GET_MASK_IN"))
        {
            mContextAction = 13;
            return 13;
        }
    }
    // 9. Mask off.
    if (skillClicked && tool == kMask && mMaskOn && !InOrGoing(this, "STA_GET_MASK_OUT") &&
        !InOrGoing(this, "STA_GET_MASK_IN"))
    {
        mContextAction = 14;
        return 14;
    }
    return -1;
}
