#include "interface/KInterface.h"

#include "Foundation/GELog.h"
#include "Media/GESound.h"
#include "World/GEActorLighting.h"
#include "app/KestraneApp.h"
#include "characters/KPerso.h"
#include "interface/KGameControls.h"
#include "interface/KInterfaceObjects.h"
#include "interface/KInventaire.h"
#include "zpx/scene.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr const char* kIconMeshes[KInterface::kIconCount] = {"Dague",      "Epee",   "Arbalete", "Hache",     "Sifflet",
                                                             "Knife",      "Skel_k", "Matraque", "Chausse_T", "Pierre",
                                                             "Lanterne_P", "MASK",   "SILOUETTE"};
constexpr const char* kPadlockNames[KInterface::kPadlockCount] = {"cadenas1", "cadenas2", "cadenas3", "cadenas4"};
/// Bars move at speed 0.5: 50 units a second.
constexpr float kBarSpeed = 0.5f * 100.0f;

/// Loads an interface object into *slot on first load (or when it was never made).
int LoadOnce(const char* file, std::unique_ptr<KObject>* slot)
{
    if (*slot != nullptr && gKestraneApp->m_bFirstLoad == 0)
        return 0;
    slot->reset();
    return kinterface::LoadObject(file, gKInterfaceScene(), true, slot);
}

/// A bar's length and direction from its two end nodes (positions taken along x only).
void MeasureBar(KObject* bar, const char* first, const char* second, float* length, float direction[3])
{
    float a[3] = {}, b[3] = {};
    bar->GetNodePosition(a, first);
    bar->GetNodePosition(b, second);
    *length = std::fabs(b[0] - a[0]);
    const float towards = b[0] - bar->m_Position[0];
    direction[0] = towards > 0.0f ? -1.0f : (towards < 0.0f ? 1.0f : -1.0f);
    direction[1] = 0.0f;
    direction[2] = 0.0f;
}
} // namespace

const char* KInterfaceIconMesh(int identifier)
{
    const int index = identifier - KInterface::kFirstIcon;
    return index >= 0 && index < KInterface::kIconCount ? kIconMeshes[index] : nullptr;
}

int PadlockWaitFrame(void* mark)
{
    if (mark != nullptr)
        *static_cast<uint8_t*>(mark) = 1;
    return 0;
}

int PadlockLeave(void* mark)
{
    if (mark != nullptr)
        *static_cast<uint8_t*>(mark) = 0;
    return 0;
}

KInterface::KInterface() : m_pPadlockMarks(std::make_unique<std::array<uint8_t, kPadlockCount>>()) {}

KInterface::~KInterface()
{
    Release();
}

KInterface& KInterface::operator=(KInterface&& other) noexcept = default;

void KInterface::SetIcons(KObject* stealTool, KObject* weapon, bool shown)
{
    auto apply = [&](KObject* item, int first, int last)
    {
        if (item == nullptr || item->m_nIdentifier < first || item->m_nIdentifier > last)
            return;
        const int code = item->m_nIdentifier;
        m_IconShown[code - kFirstIcon] = shown ? 1 : 0;
        if (m_pIcons == nullptr)
            return;
        if (shown)
            m_pIcons->ShowChild(KInterfaceIconMesh(code));
        else
            m_pIcons->HideChild(KInterfaceIconMesh(code));
    };
    apply(weapon, 37, 40);
    apply(stealTool, 41, 49);
}

void KInterface::ShowItems(KObject* stealTool, KObject* weapon)
{
    SetIcons(stealTool, weapon, true);
}

void KInterface::HideItems(KObject* stealTool, KObject* weapon)
{
    SetIcons(stealTool, weapon, false);
}

void KInterface::ResyncIcons(KObject* stealTool, KObject* weapon)
{
    // A restore gives the hero his saved items without the display hearing of it: the icon of the item he held
    // before (at a level built from a save, the first tool his file gives) stayed shown, and showed beside the
    // restored item's icon the next time the display slid in.
    for (int i = 0; i < kIconCount; ++i)
    {
        m_IconShown[i] = 0;
        if (m_pIcons != nullptr)
            m_pIcons->HideChild(KInterfaceIconMesh(kFirstIcon + i));
    }
    if (m_bShown != 0)
        ShowItems(stealTool, weapon);
}

bool KInterface::IsIconShown(int identifier) const
{
    const int index = identifier - kFirstIcon;
    return index >= 0 && index < kIconCount && m_IconShown[index] != 0;
}

int KInterface::Init()
{
    struct Step
    {
        const char* file;
        std::unique_ptr<KObject>* slot;
        float* rest;
        bool shown;
        int axis;    // the axis moved away from rest
        float shift; // and by how much
    };
    const Step steps[] = {
        {kGargoyleFile, &m_pGargoyle, m_GargoyleRest, true, 2, kSlideDistance},
        {kGargoyle2File, &m_pGargoyle2, m_Gargoyle2Rest, false, 2, kSlideDistance},
        {kIconsFile, &m_pIcons, m_IconsRest, false, 1, -kSlideDistance},
        {kLifeBarFile, &m_pLifeBar, m_LifeBarRest, false, 1, kSlideDistance},
        {kPoisonBarFile, &m_pPoisonBar, m_PoisonBarRest, false, 1, kSlideDistance},
    };
    const bool firstLoad = gKestraneApp->m_bFirstLoad != 0;
    // Every start of the level, a restart in place too, places the display out of view with its life bar
    // hidden, and the flags say so: the next time it is wanted it slides in whole. Left at 1 from the
    // construction (or from the level before), the shown flag would make the first frame that wants the
    // display (the application forces it at every level start) skip its first-frame step: the life bar would
    // stay hidden and the item icons never be shown, over a gargoyle standing at rest at once.
    m_bShown = 0;
    m_bSliding = 0;
    m_bGreyed = 0;
    // A request to show the display made before a restart in place (a tool chosen, the skill key) is the
    // thrown-away play's: it once outlived the restart, and the display slid in for two seconds with no cause.
    m_bForceVisible = 0;
    for (const Step& step : steps)
    {
        const bool made = *step.slot != nullptr && !firstLoad;
        if (int result = LoadOnce(step.file, step.slot))
            return result;
        KObject* object = step.slot->get();
        object->Hide(step.shown ? 0 : 1);
        if (!made)
            kinterface::GetPosition(object, step.rest);
        // The light each object came with, kept for levels without a world colour.
        const std::array<KObject*, 4> lit = HeroLitObjects();
        for (size_t i = 0; i < lit.size(); ++i)
            if (lit[i] == object && !made)
                (void)object->GetAmbientColor(m_LoadedAmbient[i]); // without ambient light it keeps white
        object->InvalidateLightColor();
        float p[3] = {step.rest[0], step.rest[1], step.rest[2]};
        p[step.axis] += step.shift;
        kinterface::SetPosition(object, p[0], p[1], p[2]);
    }
    // The icons show through their item meshes alone: the top node stays visible (a hidden node hides what
    // hangs below it), every mesh below it hidden until ShowItems shows it.
    if (ZPX_NODE* top = m_pIcons->GetTopNode())
        top->Show();
    MeasureBar(m_pLifeBar.get(), "Dum_Life", "Dum_Life02", &m_fLifeLength, m_LifeDirection);
    MeasureBar(m_pPoisonBar.get(), "Dum_Mask", "Dum_Mask02", &m_fPoisonLength, m_PoisonDirection);

    for (int i = 0; i < kPadlockCount; ++i)
    {
        if (int result = LoadOnce(kPadlockFiles[i], &m_Padlocks[size_t(i)]))
        {
            GELog("KInterface::Init : LoadAndSetupObject failed for interface object %s", kPadlockNames[i]);
            return result;
        }
        KObject* padlock = m_Padlocks[size_t(i)].get();
        // The four stand at one place, the first one's: the picking takes each from there to its own place
        // on the screen.
        const float* place = m_Padlocks[0]->m_Position;
        kinterface::SetPosition(padlock, place[0], place[1], place[2]);
        // And they are hidden until a lock is picked (the picking shows them as it flies them in and hides
        // them again): left shown, the four padlocks would stand in view of the interface camera (the
        // padlock models sit in the middle of the screen) over the whole play before any lock is picked.
        padlock->Hide(1);
        void* mark = &(*m_pPadlockMarks)[size_t(i)];
        // A padlock without these states (no automate) simply never gets the calls.
        (void)padlock->SetCallback("WAIT_OUVERT", PadlockWaitFrame, mark);
        (void)padlock->SetCallback("STA_WAIT", PadlockWaitFrame, mark);
        (void)padlock->SetCallback("OUVRIR_CADENAS", PadlockLeave, mark);
        (void)padlock->SetCallback("FERMER_CADENAS", PadlockLeave, mark);
    }

    if (firstLoad || m_Sounds[0] == nullptr)
    {
        ZPX_NODE* node = m_Padlocks[0]->GetTopNode();
        for (int i = 0; i < kSoundCount; ++i)
        {
            auto sound = std::make_unique<GESound>(true);
            sound->volume = 0.5f;
            sound->startFade = 1000.0f;
            sound->endFade = 1500.0f;
            sound->loop = 0;
            sound->is3D = i == kSoundCount - 1 ? 1 : 0;
            if (int result = sound->Load(kSoundFiles[i], node))
            {
                GELog("KestraneApp::OnInitialize : GESound::Load failed for filename %s", kSoundFiles[i]);
                return result;
            }
            m_Sounds[size_t(i)] = std::move(sound);
        }
        m_pValidationSound = m_Sounds[kValidationSound].get();
    }
    return 0;
}

void KInterface::Release()
{
    m_pValidationSound = nullptr;
    for (auto& sound : m_Sounds)
        sound.reset();
    for (auto& padlock : m_Padlocks)
        padlock.reset();
    m_pLifeBar.reset();
    m_pPoisonBar.reset();
    m_pIcons.reset();
    m_pGargoyle.reset();
    m_pGargoyle2.reset();
}

bool KInterface::IsWanted() const
{
    if (m_bForceVisible != 0)
        return true;
    const KPerso* hero = gKestraneApp->m_pHero;
    if (hero != nullptr && (hero->mMaskOn || hero->IsInState("PICK")))
        return true;
    return KIsModeOpen("INVENTAIRE") || KIsModeOpen("LANTERNE") || KIsModeOpen("PLAQUER_MUR");
}

void KInterface::PlaceSliding(float a)
{
    m_fSlide = a;
    auto place = [](KObject* object, const float rest[3], int axis, float offset)
    {
        if (object == nullptr)
            return;
        float p[3] = {object->m_Position[0], object->m_Position[1], object->m_Position[2]};
        p[axis] = rest[axis] + offset;
        kinterface::SetPosition(object, p[0], p[1], p[2]);
    };
    place(m_pIcons.get(), m_IconsRest, 1, -a);
    place(m_pGargoyle.get(), m_GargoyleRest, 2, a);
    place(m_pGargoyle2.get(), m_Gargoyle2Rest, 2, a);
    place(m_pLifeBar.get(), m_LifeBarRest, 1, a);
    place(m_pPoisonBar.get(), m_PoisonBarRest, 1, a);
}

void KInterface::MoveBar(KObject* bar, float target, float frameTime)
{
    if (bar == nullptr)
        return;
    // The bar runs towards its target at speed 0.5 (50 units a second, as an actor's movement goes) and
    // stops on it. Two faults are mended here. Moved against its direction while above the target and along
    // it while below, the bar runs away from its target for good whenever its end node "Dum_Life02" (or
    // "Dum_Mask02") lies on the +x side of it, as in the game's bars: the direction then points to -x, where
    // the target lies, and above the target the bar would be pushed to +x, off its frame. And a fixed step
    // never lands on the target: the bar would shake across it by a step every frame.
    const float x = bar->m_Position[0];
    const float step = kBarSpeed * frameTime;
    const float next = std::fabs(target - x) <= step ? target : (x > target ? x - step : x + step);
    kinterface::SetPosition(bar, next, bar->m_Position[1], bar->m_Position[2]);
}

std::array<KObject*, 4> KInterface::HeroLitObjects() const
{
    return {m_pGargoyle.get(), m_pLifeBar.get(), m_pPoisonBar.get(), m_pIcons.get()};
}

std::array<KObject*, 4> KInterface::GreyObjects() const
{
    return {m_pGargoyle2.get(), m_pGargoyle.get(), m_pLifeBar.get(), m_pPoisonBar.get()};
}

void KInterface::LightFromHero(const KPerso* hero, float frameTime)
{
    // The hero's four lighting values: his world colour as his own lighting last smoothed it. A hero whose
    // light does not follow a world colour (none in the level, or his octree lighting off) has never been
    // given one, and lending his zero colour would draw the display black: each object keeps the light it
    // was loaded with then.
    const bool heroTinted = hero != nullptr && hero->m_bWorldColorLighting != 0 && GEWorldColorOctree != nullptr;
    const std::array<KObject*, 4> objects = HeroLitObjects();
    const std::array<KObject*, 4> grey = GreyObjects();
    for (size_t i = 0; i < objects.size(); ++i)
    {
        KObject* object = objects[i];
        if (object == nullptr || (m_bGreyed != 0 && std::find(grey.begin(), grey.end(), object) != grey.end()))
            continue;
        const float loaded[4] = {m_LoadedAmbient[i][0], m_LoadedAmbient[i][1], m_LoadedAmbient[i][2], 1.0f};
        const float* colour = heroTinted ? hero->m_WorldColor.m_Current : loaded;
        for (float* value :
             {object->m_WorldColor.m_Target, object->m_WorldColor.m_Current, object->m_WorldColor.m_Previous})
            std::copy(colour, colour + 4, value);
        // Applied as the actor's own lighting step applies a world colour: on the ambient light, once changed.
        object->UpdateOwnLight(frameTime);
    }
}

int KInterface::Handle(float frameTime)
{
    KPerso* hero = gKestraneApp->m_pHero;
    // The inventory closed: its grey goes, and the hero's light comes back on the objects at once (they may
    // slide out now, which applies no light).
    if (m_bGreyed != 0 && !KIsModeOpen("INVENTAIRE"))
    {
        m_bGreyed = 0;
        for (KObject* object : GreyObjects())
            if (object != nullptr)
                object->InvalidateLightColor();
        LightFromHero(hero, frameTime);
    }
    const bool wanted = IsWanted();
    m_bMoving = wanted || m_bSliding != 0 ? 1 : 0;
    if (wanted)
    {
        // The targets of this frame, taken before the first frame's placement so that the bars start on what the
        // hero has now. Put on the targets of the last time the display was wanted, they would start from a
        // life he no longer has and, at 50 units a second along a bar 200 units long, take up to four seconds
        // to show his own: longer than the two seconds an item's selection keeps the display in, which would
        // leave the screen with the bar still showing a wrong life.
        if (hero != nullptr)
        {
            const float life = hero->mLifeMax > 0 ? float(hero->mLife) / float(hero->mLifeMax) : 0.0f;
            m_fLifeTargetX = (m_fLifeLength - m_fLifeLength * life) * m_LifeDirection[0] + m_LifeBarRest[0];
            const KInventaire* inventory = gKestraneApp->m_pInventaire;
            const float herbs = inventory != nullptr && hero->mHerbsMax > 0
                                    ? float(inventory->m_nHerbs) / float(hero->mHerbsMax)
                                    : 0.0f;
            m_fPoisonTargetX = (m_fPoisonLength - m_fPoisonLength * herbs) * m_PoisonDirection[0] + m_PoisonBarRest[0];
        }
        if (m_bShown == 0)
        {
            if (m_pIcons != nullptr)
                kinterface::SetPosition(m_pIcons.get(), m_pIcons->m_Position[0], m_IconsRest[1] - kSlideDistance,
                                        m_pIcons->m_Position[2]);
            m_SlideTimer.Start();
            if (m_pGargoyle != nullptr)
                m_pGargoyle->Hide(0);
            if (m_pLifeBar != nullptr)
                m_pLifeBar->Hide(0);
            if (hero != nullptr)
                ShowItems(hero->mCurrentStealTool, hero->mCurrentWeapon);
            m_bShown = 1;
            m_fSlide = kSlideDistance;
            // The bars start at their targets.
            for (auto [bar, target] :
                 {std::pair{m_pLifeBar.get(), m_fLifeTargetX}, std::pair{m_pPoisonBar.get(), m_fPoisonTargetX}})
                if (bar != nullptr)
                    kinterface::SetPosition(bar, target, bar->m_Position[1], bar->m_Position[2]);
        }
        else
        {
            const float t = m_SlideTimer.GetElapsedNow(false);
            PlaceSliding(t < kSlideTime ? kSlideDistance - 400.0f * t : 0.0f);
        }
        m_bSliding = 1;
        LightFromHero(hero, frameTime);
    }
    else
    {
        if (m_bShown != 0)
        {
            m_SlideTimer.Start();
            m_bShown = 0;
        }
        if (m_bSliding != 0)
        {
            const float t = m_SlideTimer.GetElapsedNow(false);
            float a = 400.0f * t;
            if (t >= kSlideTime)
            {
                if (m_pGargoyle != nullptr)
                    m_pGargoyle->Hide(1);
                if (m_pLifeBar != nullptr)
                    m_pLifeBar->Hide(1);
                if (hero != nullptr)
                    HideItems(hero->mCurrentStealTool, hero->mCurrentWeapon);
                m_bSliding = 0;
                m_nSelectionCount = 0;
                a = kSlideDistance;
            }
            PlaceSliding(a);
        }
    }
    MoveBar(m_pLifeBar.get(), m_fLifeTargetX, frameTime);
    MoveBar(m_pPoisonBar.get(), m_fPoisonTargetX, frameTime);
    return 0;
}

void KInterface::SetGrey()
{
    constexpr float kGrey[4] = {0.35f, 0.35f, 0.35f, 1.0f};
    for (KObject* object : GreyObjects())
        if (object != nullptr)
        {
            for (float* value :
                 {object->m_LightColor.m_Target, object->m_LightColor.m_Current, object->m_LightColor.m_Previous})
                std::copy(kGrey, kGrey + 4, value);
            // The display's objects carry no own light, so a light colour alone would light nothing: the grey
            // goes on their ambient light, which is what lights them, and the hero's light leaves them alone
            // while it is on (LightFromHero).
            (void)object->SetAmbientColor(kGrey[0], kGrey[1], kGrey[2]); // without ambient light: nothing to grey
        }
    m_bGreyed = 1;
}

void KInterface::ShowPoisonBar(bool shown)
{
    m_bPoisonBarShown = shown ? 1 : 0;
    if (m_pPoisonBar != nullptr)
        m_pPoisonBar->Hide(shown ? 0 : 1);
}
