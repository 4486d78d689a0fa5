// GEControllerSound: a pack of sounds played while its owner actor is in one of the bound automate states
// (the character's footsteps, breath, clothes), or a pack of ambient sounds without owner.
//
// A pack is active or inactive. An inactive owner pack becomes active when its owner enters a bound state;
// any pack becomes active by Play(true) and inactive by Play(false), when one of its external-start sounds
// starts, or (owner packs) when the owner leaves the bound states or its ground material no longer matches.
// A random pack plays one sound at a time, picked by weight (rand() % 100 against the running sum of the
// sounds' percent weights); otherwise every sound plays in its own window of the state's animation: four
// frames from its start frame (counted from the end on a reversed clock).
//
// Sound packs are not saved: the context operations do nothing. The sounds are not owned (they are
// registered sounds, deleted with the others).
#pragma once

#include "Foundation/GENamedObject.h"
#include "World/GEController.h"

#include <string>
#include <vector>

class GESound;
class GEParser;

class GEControllerSound : public GEController, public GENamedObject
{
public:
    /// Active, no current sound, random off, unnamed, no owner, material 0. A registered pack also joins the
    /// front of the sound-controller list that GEFindControllerSound searches.
    explicit GEControllerSound(bool registered);
    ~GEControllerSound() override;

    /// Puts the sound at the front of the pack; an external-start sound makes the pack inactive. 0.
    int AddSound(GESound* sound);
    /// Nothing without a sound device. true: picks the current sound by weight, stops it (Handle starts it
    /// afresh) and activates the pack; false: stops every sound and deactivates the pack.
    void Play(bool start);
    /// The per-frame work; always 0.
    int Handle() override;
    /// A pack with an owner is left as its owner's leaving the bound states leaves it: every sound stopped
    /// (with a device), the pack inactive, the looping sounds stopped and every started mark cleared, so that
    /// it starts afresh once its owner is in a bound state again. Nothing for a pack without an owner.
    void ResetOwned();

    int PushContext(GEMultiList&) override { return 0; }
    int RestoreContext(GEMultiList&) override { return 0; }
    int SaveContext(GEMultiList&, GEFile&) override { return 0; }
    int LoadContext(GEMultiList&, GEFile&) override { return 0; }

    /// The sound at which r falls in the running sum of the weights, in list order; null when the weights
    /// sum to r or less.
    GESound* PickByWeight(int r) const;

    uint8_t m_bActive = 1;
    GEMultiList m_Sounds; // GESound*, not owned, the newest first
    GESound* m_pCurrentSound = nullptr;
    uint8_t m_bRandom = 0;
    GEMultiList m_BoundStates; // GEAutomateState* of the owner's automate
    GEActor* m_pOwner = nullptr;
    int m_nMaterial = 0; // 0: any

private:
    /// The current sound := the pick of rand() % 100.
    void Pick();
    void StopAll();
    void HandleAmbient();
    void HandleOwned();
    /// The first bound state that is the owner's current or target state, null when none.
    GEAutomateState* BoundState() const;
};

/// True when the sound manager and its device exist.
bool GESoundDevicePresent();

/// ResetOwned on every registered pack: what a restart in place does to the characters' and objects' packs.
void GEResetOwnedSoundPacks();

/// Codes of the sound-pack file.
constexpr int GE_SOUND_ALLOC_FAILED = 65;

/// One sound of a sound-pack file.
struct GESoundPackSoundEntry
{
    int animation = 0;
    std::string wave;
    int frame = 0;
    uint8_t loop = 0;
    float volume = 0.5f;
    uint8_t is3D = 0;
    float startFade = 1000.0f;
    float endFade = 2000.0f;
    int weight = 0;
    uint8_t externalStart = 0;
    int periodMs = 0;
    uint8_t randomPeriod = 0;
};

struct GESoundPackEntry
{
    int random = 0;
    int material = 0;
    std::vector<GESoundPackSoundEntry> sounds;
};

/// Reads a sound-pack file's text: "[PACKSOUND]" p, then per pack "[RANDOM]", "[MATERIAL]", "[SOUND]" s and
/// per sound "[ANIMATION]", "[NAME]" wave file, "[FRAME]", "[LOOP]", "[VOLUME]" (above 1.0 read as 1.0),
/// "[TYPE1]" ("3D" or another word), "[STARTFADE]", "[ENDFADE]", "[RAND]" percent weight,
/// "[EXTERNAL_ACTION]", "[PERIODE]" milliseconds and "[RAND_PERIODE]", each key searched forward from the
/// cursor. The parser's code for a missing key, 7 for a negative or impossible count; the packs read before
/// the failure stay in packs.
int GEReadSoundPackFile(GEParser& parser, std::vector<GESoundPackEntry>& packs);

/// The sound packs of an actor's file (the character's or object's [SONGS] file): 0 and nothing without the
/// sound manager. Every pack with sounds becomes a registered GEControllerSound named "AUTOMATE" owned by the
/// actor, with its material and random flag; each sound is loaded (hung under parentNode) and follows the
/// actor's top node; the pack is bound to every automate state playing the animation of its last sound, and
/// starts stopped. Codes: the reader's, 65 when a sound cannot be allocated, GESound::Load's (4, 61). A pack
/// that fails is removed with the sounds it made; packs made before stay.
int GELoadSoundPacks(GEActor* actor, const char* file, ZPX_NODE* parentNode);
