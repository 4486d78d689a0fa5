// KInterface: the in-game display, drawn as 3D objects of the interface scene: a gargoyle carrying the icons of
// the current weapon and steal tool, a life bar and a poison bar that slide in when the hero needs them and
// slide out afterwards, and four padlock models with their sounds for the lock-picking sequences.
//
// One object exists while a game runs (KestraneApp::m_pInterface): Init at level start, Handle every frame,
// Release at the end; the hero calls ShowItems and HideItems when his current items change.
//
// The slide: wanted, the display comes in over 0.25 s from 100 units away (a = 100 - 400 t, t the slide
// timer's seconds: icons at rest y - a, gargoyles at rest z + a, bars at rest y + a); no longer wanted, it
// goes out the same way (a = 400 t) and then the gargoyle, the life bar and the icons are hidden.
//
// The light: while wanted, the display is lit as the hero is: the four values of his world colour (the tint of
// the world where he stands) become the world colour of the gargoyle, the bars and the icons and are applied to
// their ambient lights, so the display darkens in the shadows and brightens in the light with him. While the
// inventory screen is open it greys the display instead (SetGrey).
#pragma once

#include "Foundation/GETimer.h"
#include "level/KObject.h"

#include <array>
#include <cstdint>
#include <memory>

class GESound;
class KPerso;

class KInterface
{
public:
    /// Item codes with an icon: 37 to 49.
    static constexpr int kFirstIcon = 37;
    static constexpr int kIconCount = 13;
    static constexpr int kPadlockCount = 4;
    static constexpr int kSoundCount = 7;
    /// Index of the validation sound among the seven.
    static constexpr int kValidationSound = 5;
    /// Slide length (seconds) and distance (units).
    static constexpr float kSlideTime = 0.25f;
    static constexpr float kSlideDistance = 100.0f;

    static constexpr const char* kGargoyle2File = "Datas\\Interfaces\\InGame\\Gargouille\\Gargouille2.obj";
    static constexpr const char* kGargoyleFile = "Datas\\Interfaces\\InGame\\Gargouille\\Gargouille.obj";
    static constexpr const char* kIconsFile = "Datas\\Interfaces\\InGame\\items\\items.obj";
    static constexpr const char* kLifeBarFile = "Datas\\Interfaces\\InGame\\barres\\life.obj";
    static constexpr const char* kPoisonBarFile = "Datas\\Interfaces\\InGame\\barres\\poison.obj";
    static constexpr const char* kPadlockFiles[kPadlockCount] = {
        "Datas\\Objects\\Cadenas_Interface\\Cadenas_Interface.obj",
        "Datas\\Objects\\Cadenas_Interface\\Cadenas_Interface2.obj",
        "Datas\\Objects\\Cadenas_Interface\\Cadenas_Interface3.obj",
        "Datas\\Objects\\Cadenas_Interface\\Cadenas_Interface4.obj",
    };
    static constexpr const char* kSoundFiles[kSoundCount] = {
        "Datas\\Sounds\\InGame\\tv_lock_op.wav",   "Datas\\Sounds\\InGame\\tv_lock_clos.wav",
        "Datas\\Sounds\\InGame\\tv_lock_clos.wav", "Datas\\Sounds\\InGame\\tv_lock_clos.wav",
        "Datas\\Sounds\\InGame\\tv_lock_clos.wav", "Datas\\Sounds\\InGame\\tv_lock_val.wav",
        "Datas\\Sounds\\InGame\\Tv_Lock_Act5.WAV",
    };

    KInterface();
    ~KInterface();
    KInterface(const KInterface&) = delete;
    KInterface& operator=(const KInterface&) = delete;
    /// Takes over another display's objects (this one's are freed).
    KInterface& operator=(KInterface&& other) noexcept;

    /// Loads the gargoyles, the icons, the bars, the padlocks (made on a level's first load only) and, on
    /// first load, the seven sounds, into the interface scene.
    int Init();
    void Release();
    /// Shows the icons of the given steal tool (codes 41..49) and weapon (codes 37..40); either may be null.
    void ShowItems(KObject* stealTool, KObject* weapon);
    /// Hides them the same way.
    void HideItems(KObject* stealTool, KObject* weapon);
    /// True while the icon of the type code is shown.
    bool IsIconShown(int identifier) const;
    /// After a save is applied: every icon hidden, then those of the given items shown while the display is.
    void ResyncIcons(KObject* stealTool, KObject* weapon);
    /// One frame of the display (frame time in seconds, for the bars' movement); 0.
    int Handle(float frameTime);
    /// True when the hero needs the display this frame.
    bool IsWanted() const;
    /// The inventory screen's grey: the light colour of the second gargoyle, the gargoyle and the two bars
    /// := (0.35, 0.35, 0.35, 1) in target, current and previous values alike, and that grey put on their
    /// ambient lights, where it stays while the inventory mode is open (the hero's light comes back when it
    /// closes).
    void SetGrey();
    /// Shows or hides the poison bar (the hero puts the mask on or takes it off).
    void ShowPoisonBar(bool shown);
    /// The slide offset a of this frame (0 at rest, 100 fully away).
    float SlideOffset() const { return m_fSlide; }
    /// The padlock's open mark (set while it rests, clear while it opens or closes).
    bool IsPadlockOpen(int index) const
    {
        return index >= 0 && index < kPadlockCount && (*m_pPadlockMarks)[size_t(index)] != 0;
    }

    // The fields, in order.
    std::unique_ptr<KObject> m_pGargoyle2;
    std::unique_ptr<KObject> m_pGargoyle;
    std::unique_ptr<KObject> m_pIcons;
    float m_IconsRest[3] = {};
    float m_GargoyleRest[3] = {};
    float m_LifeBarRest[3] = {};
    float m_PoisonBarRest[3] = {};
    float m_Gargoyle2Rest[3] = {};
    int32_t m_nSelectionCount = 0;
    GETimer m_SlideTimer;
    std::unique_ptr<KObject> m_pLifeBar;
    float m_fLifeLength = 0.0f;
    float m_LifeDirection[3] = {};
    float m_fLifeTargetX = 0.0f;
    std::unique_ptr<KObject> m_pPoisonBar;
    float m_fPoisonLength = 0.0f;
    float m_PoisonDirection[3] = {};
    float m_fPoisonTargetX = 0.0f;
    uint8_t m_bForceVisible = 0; // the display shows whatever the hero does
    GETimer m_ShowRequestTimer;  // restarted by whoever sets the force-visible flag
    uint8_t m_bShown = 1;
    uint8_t m_bSliding = 0;
    uint8_t m_bMoving = 0; // the last Handle placed the display (wanted, or sliding out): its scene needs a refresh
    std::array<std::unique_ptr<KObject>, kPadlockCount> m_Padlocks;
    std::array<std::unique_ptr<GESound>, kSoundCount> m_Sounds;
    GESound* m_pValidationSound = nullptr; // the selection sound (the sixth of the seven); not owned here
    uint8_t m_IconShown[kIconCount] = {};
    float m_fSlide = kSlideDistance;
    /// The last ShowPoisonBar request (also without a loaded bar).
    uint8_t m_bPoisonBarShown = 0;
    /// The padlocks' open marks, on the heap so that the padlocks' state callbacks keep their address.
    std::unique_ptr<std::array<uint8_t, kPadlockCount>> m_pPadlockMarks;
    /// The inventory's grey is on the display (set by SetGrey, cleared once the inventory mode has closed).
    uint8_t m_bGreyed = 0;
    /// The ambient colour the gargoyle, the life bar, the poison bar and the icons were loaded with (in that
    /// order): their light where the hero has no world colour to lend them.
    float m_LoadedAmbient[4][3] = {{1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}};

private:
    /// The gargoyle, the life bar, the poison bar and the icons, in the order of m_LoadedAmbient.
    std::array<KObject*, 4> HeroLitObjects() const;
    /// Copies the hero's world colour to the objects that HeroLitObjects lists and applies it (the grey
    /// objects skipped while the grey is on).
    void LightFromHero(const KPerso* hero, float frameTime);
    /// The grey's four objects: the second gargoyle, the gargoyle, the life bar and the poison bar.
    std::array<KObject*, 4> GreyObjects() const;
    void SetIcons(KObject* stealTool, KObject* weapon, bool shown);
    void PlaceSliding(float a);
    void MoveBar(KObject* bar, float target, float frameTime);
};

/// The icon mesh of an item code (37..49), null for other codes.
const char* KInterfaceIconMesh(int identifier);
/// Padlock state callbacks: the mark (user) is set every frame the padlock rests, cleared when it leaves.
int PadlockWaitFrame(void* mark);
int PadlockLeave(void* mark);
