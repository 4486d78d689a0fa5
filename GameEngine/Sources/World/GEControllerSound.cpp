// GEControllerSound: sound packs bound to automate states or ambient, and the sound-pack file.
#include "World/GEControllerSound.h"

#include "Foundation/GELog.h"
#include "Foundation/GEParser.h"
#include "Media/GERegistries.h"
#include "Media/GESound.h"
#include "World/GEActor.h"
#include "World/GEAutomate.h"
#include "World/GEClock.h"
#include "World/GEKeyReads.h"
#include "platform/crtrand.h"

#include <new>

namespace
{
/// Width of a sound's window, in frames of the state's animation.
constexpr float kWindowFrames = 4.0f;

/// Milliseconds of the sound's timer as last sampled.
float ElapsedMs(const GESound& sound)
{
    // The timer counts in seconds; the factor brings it to the scale of periodMs and
    // pendingDelayMs. The handlers call timer.Stop() in the same pass before this value is
    // compared.
    return sound.timer.GetElapsed(false) * 1000.0f;
}

int RandomDelay(const GESound& sound)
{
    // A period of 0 must leave here, because the remainder below would divide by zero.
    if (sound.periodMs == 0)
        return 0;
    // With a random period of 500 the remainder 0..499 becomes a delay of 1..500 ms; without the
    // flag the delay is 500 each time. The + 1 keeps a drawn delay from being 0, which Arm reads
    // as nothing pending.
    return sound.randomPeriod ? platform::CrtRand() % sound.periodMs + 1 : sound.periodMs;
}

/// Arms the sound's delay when it has a period and none is pending (the ambient start delay added).
void Arm(GESound& sound, bool ambient)
{
    // The handlers call this on each pass, so a pending delay must be left alone: restarting the
    // timer every frame would keep it from running out. Without a period nothing is armed and the
    // start delay is not applied either.
    if (sound.periodMs == 0 || sound.pendingDelayMs != 0)
        return;
    sound.pendingDelayMs = RandomDelay(sound);
    // A fixed period of 500 with a start delay of 2000 waits 2500 ms. HandleAmbient zeroes the
    // pending delay once the sound is done, so the start delay counts again before a repeat.
    if (ambient)
        sound.pendingDelayMs += sound.startDelayMs;
    sound.timer.Start();
}

/// A new delay whatever is pending (0 without a period), and the timer restarted.
void DrawAnew(GESound& sound)
{
    // For a sound with a period the stored value is not 0, so the next Arm leaves this delay and
    // its timer running.
    sound.pendingDelayMs = RandomDelay(sound);
    sound.timer.Start();
}

bool Due(const GESound& sound)
{
    // With nothing pending the left side is 0, so a sound without a period is due at once.
    return static_cast<float>(sound.pendingDelayMs) <= ElapsedMs(sound);
}

bool PeriodElapsed(const GESound& sound)
{
    // This tests the whole period where Due tests the drawn delay: with a random period of 500 and
    // a draw of 120, Due holds from 120 ms and this from 500 ms.
    return static_cast<float>(sound.periodMs) <= ElapsedMs(sound);
}
} // namespace

bool GESoundDevicePresent()
{
    return GESoundManager != nullptr && GESoundManager->GetDevice() != nullptr;
}

GEControllerSound::GEControllerSound(bool registered) : GEController(registered)
{
    // The list keeps untyped pointers and GENamedObject is the second base, so its address can
    // differ from that of the pack. Adding, removing and reading back must all go through the same
    // cast.
    if (m_bRegistered)
        GEControllerSoundRegistry.list.AddStart(static_cast<GENamedObject*>(this));
}

GEControllerSound::~GEControllerSound()
{
    if (m_bRegistered)
        GEControllerSoundRegistry.list.Remove(static_cast<GENamedObject*>(this));
    // Only the list entries go: the sounds are not owned, and the states belong to the owner's
    // automate.
    m_Sounds.RemoveAll();
    m_BoundStates.RemoveAll();
}

int GEControllerSound::AddSound(GESound* sound)
{
    if (sound == nullptr)
        return 0;
    // Adding at the front makes the list run opposite to the order of the calls; PickByWeight sums
    // the weights in that list order.
    m_Sounds.AddStart(sound);
    // The pack then waits: an ambient one for Play(true), an owned one also for Handle to find a
    // bound state.
    if (sound->externalStart)
        m_bActive = 0;
    return 0;
}

GESound* GEControllerSound::PickByWeight(int r) const
{
    int sum = 0;
    for (GEMultiListNode* node = m_Sounds.GetHead(); node != nullptr; node = node->next)
    {
        auto* sound = static_cast<GESound*>(node->data);
        sum += sound->percentWeight;
        if (r < sum)
            return sound;
    }
    return nullptr;
}

void GEControllerSound::Pick()
{
    // The result may be null when the weights sum to less than 100. HandleAmbient and the random
    // branch of HandleOwned then draw again on their next pass, so a miss postpones a sound rather
    // than ending the pack.
    m_pCurrentSound = PickByWeight(platform::CrtRand() % 100);
}

void GEControllerSound::StopAll()
{
    for (GEMultiListNode* node = m_Sounds.GetHead(); node != nullptr; node = node->next)
        static_cast<GESound*>(node->data)->Stop();
}

void GEControllerSound::Play(bool start)
{
    if (!GESoundDevicePresent())
        return;
    if (start)
    {
        Pick();
        if (m_pCurrentSound != nullptr)
            m_pCurrentSound->Stop();
        m_bActive = 1;
    }
    else
    {
        StopAll();
        m_bActive = 0;
    }
}

GEAutomateState* GEControllerSound::BoundState() const
{
    // Without an owner no state can match, so Handle does not wake an inactive ambient pack.
    if (m_pOwner == nullptr)
        return nullptr;
    GEAutomateState* current = gControllerActorAccess.currentState(m_pOwner);
    GEAutomateState* target = gControllerActorAccess.targetState(m_pOwner);
    for (GEMultiListNode* node = m_BoundStates.GetHead(); node != nullptr; node = node->next)
    {
        auto* state = static_cast<GEAutomateState*>(node->data);
        // The target state counts too, so a pack is already awake while its owner is heading for a
        // bound state. The null test keeps an empty entry from matching an owner that has no
        // current or target state.
        if (state != nullptr && (state == current || state == target))
            return state;
    }
    return nullptr;
}

int GEControllerSound::Handle()
{
    if (!m_bActive)
    {
        // 1. An owner pack wakes when its owner enters a bound state.
        if (BoundState() != nullptr && GESoundDevicePresent())
        {
            // Waking only chooses a sound. Material, window and delay are tested by HandleOwned
            // from the next call on.
            Pick();
            if (m_pCurrentSound != nullptr)
                m_pCurrentSound->Stop();
            m_bActive = 1;
        }
        return 0;
    }
    if (m_pOwner == nullptr)
        HandleAmbient();
    else
        HandleOwned();
    return 0;
}

void GEControllerSound::HandleAmbient()
{
    // A null pick is retried here on each call until a draw lands on a sound.
    if (m_pCurrentSound == nullptr)
        Pick();
    GESound* sound = m_pCurrentSound;
    if (sound == nullptr)
        return;
    sound->timer.Stop();
    Arm(*sound, true);
    if (!sound->startedMark)
    {
        // A sound that is due but out of range keeps its expired delay, so it starts on the first
        // pass that finds it in range.
        if (Due(*sound) && sound->InRange())
        {
            sound->startedMark = 1;
            sound->Stop();
            sound->Play();
            // Going inactive here gives one start for each activation of the pack.
            if (sound->externalStart)
                m_bActive = 0;
        }
        return;
    }
    // A loop that ended while in range is started again. Out of range it is stopped and its mark
    // cleared, which sends it back through the start test above; the pending delay is kept, so Arm
    // draws no new one.
    if (sound->loop)
    {
        const bool inRange = sound->InRange();
        const bool playing = sound->IsPlaying();
        if (inRange && !playing)
        {
            sound->Stop();
            sound->Play();
        }
        else if (!inRange && playing)
        {
            sound->startedMark = 0;
            sound->Stop();
        }
        return;
    }
    // A one-shot is done when it has fallen silent and its full period has run, so a short sound
    // with a period of 3000 holds its place for at least 3000 ms.
    if (!sound->IsPlaying() && (sound->periodMs == 0 || PeriodElapsed(*sound)))
    {
        sound->startedMark = 0;
        // Zero tells Arm to draw a new delay the next time this sound is chosen. It must be
        // cleared before Pick, which may move on to another sound.
        sound->pendingDelayMs = 0;
        Pick();
    }
}

void GEControllerSound::ResetOwned()
{
    if (m_pOwner == nullptr)
        return;
    if (GESoundDevicePresent())
    {
        StopAll();
        m_bActive = 0;
    }
    for (GEMultiListNode* node = m_Sounds.GetHead(); node != nullptr; node = node->next)
    {
        auto* sound = static_cast<GESound*>(node->data);
        // With a device StopAll has already reached the loops; this call also covers the case
        // without one.
        if (sound->loop)
            sound->Stop();
        // HandleOwned starts only unmarked sounds and does not clear the mark of a looping one, so
        // without this a loop would stay silent when the owner came back to a bound state.
        sound->startedMark = 0;
    }
}

void GEResetOwnedSoundPacks()
{
    // A view over the list: the walk leaves the list's own cursors alone.
    GEMultiList view(GEControllerSoundRegistry.list);
    // The entries are GENamedObject pointers, so the cast back to the pack goes through that type;
    // a direct cast from the untyped pointer could give a wrong address.
    while (void* data = view.GetNext())
        static_cast<GEControllerSound*>(static_cast<GENamedObject*>(data))->ResetOwned();
}

void GEControllerSound::HandleOwned()
{
    GEAutomateState* state = BoundState();
    // Material 0 skips the ground test, so such a pack plays on any ground.
    if (state == nullptr || (m_nMaterial != 0 && m_nMaterial != gControllerActorAccess.materialCode(m_pOwner)))
    {
        ResetOwned();
        return;
    }
    // The clock is that of the matched state, which may be the target rather than the current one.
    // Its time is compared with start frames; without a clock it counts as 0.
    GEClock* clock = gControllerActorAccess.clockOf(m_pOwner, state);
    const float time = clock != nullptr ? clock->m_fTime : 0.0f;
    const bool soundOn = gControllerActorAccess.soundSwitch(m_pOwner);
    // A start frame of 10 gives the window 10..14. On a reversed clock of length 30 it starts at
    // 30 - 10 - 4 = 16, and 16..20 is the forward window mirrored.
    auto windowStart = [clock](const GESound& sound)
    {
        if (clock != nullptr && clock->m_bReversed)
            return static_cast<float>(clock->m_nLength) - static_cast<float>(sound.startFrame) - kWindowFrames;
        return static_cast<float>(sound.startFrame);
    };
    auto inWindow = [&](const GESound& sound)
    {
        const float target = windowStart(sound);
        return target <= time && time <= target + kWindowFrames;
    };
    // Being outside the window is not enough to rearm a sound, since the time before it is outside
    // as well; only the time after its end counts.
    auto windowPassed = [&](const GESound& sound) { return time > windowStart(sound) + kWindowFrames; };
    // The mark is what limits a sound to one start while the clock stays inside its window over
    // several passes.
    auto start = [this](GESound& sound)
    {
        sound.startedMark = 1;
        sound.Stop();
        sound.Play();
        if (sound.externalStart)
            m_bActive = 0;
    };

    if (m_bRandom)
    {
        if (m_pCurrentSound == nullptr)
            Pick();
        GESound* sound = m_pCurrentSound;
        if (sound == nullptr)
            return;
        Arm(*sound, false);
        sound->timer.Stop();
        if (inWindow(*sound) && Due(*sound))
        {
            // When the sound is out of range or the owner's sound is switched off, no mark is set,
            // so the start is tried again on later passes inside the window.
            if (!sound->startedMark && sound->InRange() && soundOn)
                start(*sound);
        }
        else if (sound->startedMark && !sound->loop && PeriodElapsed(*sound) && windowPassed(*sound))
        {
            sound->startedMark = 0;
            Pick();
            // The local pointer still names the finished sound, even when Pick has just chosen
            // another. Its delay is renewed here so that it waits afresh when it is drawn again.
            DrawAnew(*sound);
        }
        return;
    }
    // Here the weights play no part: each sound has its own mark, timer and window, so several can
    // start in one pass.
    for (GEMultiListNode* node = m_Sounds.GetHead(); node != nullptr; node = node->next)
    {
        auto* sound = static_cast<GESound*>(node->data);
        sound->timer.Stop();
        Arm(*sound, false);
        if (inWindow(*sound) && !sound->startedMark && Due(*sound))
        {
            if (sound->InRange() && soundOn)
                start(*sound);
        }
        else if (sound->startedMark && !sound->loop && PeriodElapsed(*sound) && windowPassed(*sound))
        {
            // Clearing the mark allows the next start. With period 0 the sound can play once in
            // each run of the animation; with a fixed 500 its next window must also come 500 ms or
            // more after this point.
            sound->startedMark = 0;
            DrawAnew(*sound);
        }
    }
}

// --- The sound-pack file ------------------------------------------------------------------------------------

namespace
{

int PackFloat(GEParser& parser, const char* key, float& out)
{
    const int result = parser.GetFloat(key, &out, false);
    if (result != 0)
        GELog("GEParser::GetFloat failed for key %s", key);
    return result;
}

// Each key is searched forward from the cursor, so the reads must keep the order of the file:
// swapping two of them would carry the cursor past a key still needed.
int ReadSound(GEParser& parser, GESoundPackSoundEntry& sound)
{
    int value = 0;
    if (int result = GEReadKeyInt(parser, "[ANIMATION]", sound.animation))
        return result;
    if (int result = GEReadKeyWord(parser, "[NAME]", sound.wave))
        return result;
    if (int result = GEReadKeyInt(parser, "[FRAME]", sound.frame))
        return result;
    if (int result = GEReadKeyInt(parser, "[LOOP]", value))
        return result;
    sound.loop = value != 0;
    if (int result = PackFloat(parser, "[VOLUME]", sound.volume))
        return result;
    if (sound.volume > 1.0f)
        sound.volume = 1.0f;
    std::string type;
    if (int result = GEReadKeyWord(parser, "[TYPE1]", type))
        return result;
    // The comparison is exact, so "3d" counts as not 3D.
    sound.is3D = type == "3D";
    if (int result = GEReadKeyInt(parser, "[STARTFADE]", value))
        return result;
    sound.startFade = static_cast<float>(value);
    if (int result = GEReadKeyInt(parser, "[ENDFADE]", value))
        return result;
    sound.endFade = static_cast<float>(value);
    if (int result = GEReadKeyInt(parser, "[RAND]", sound.weight))
        return result;
    if (int result = GEReadKeyInt(parser, "[EXTERNAL_ACTION]", value))
        return result;
    sound.externalStart = value != 0;
    if (int result = GEReadKeyInt(parser, "[PERIODE]", sound.periodMs))
        return result;
    if (int result = GEReadKeyInt(parser, "[RAND_PERIODE]", value))
        return result;
    sound.randomPeriod = value != 0;
    return 0;
}
} // namespace

// A pack is appended only once all its sounds are read, so a failure halfway drops that pack and
// keeps the complete ones before it.
int GEReadSoundPackFile(GEParser& parser, std::vector<GESoundPackEntry>& packs)
{
    int count = 0;
    if (int result = GEReadKeyCount(parser, "[PACKSOUND]", count, "GEActor::LoadSongs"))
        return result;
    for (int p = 0; p < count; ++p)
    {
        GESoundPackEntry pack;
        int sounds = 0;
        if (int result = GEReadKeyInt(parser, "[RANDOM]", pack.random))
            return result;
        if (int result = GEReadKeyInt(parser, "[MATERIAL]", pack.material))
            return result;
        if (int result = GEReadKeyCount(parser, "[SOUND]", sounds, "GEActor::LoadSongs"))
            return result;
        for (int s = 0; s < sounds; ++s)
        {
            GESoundPackSoundEntry sound;
            if (int result = ReadSound(parser, sound))
                return result;
            pack.sounds.push_back(sound);
        }
        packs.push_back(std::move(pack));
    }
    return 0;
}

namespace
{
/// Deletes a pack that failed, with the sounds it made.
void DropPack(GEControllerSound* pack, std::vector<GESound*>& made)
{
    // The sounds are deleted from this list because the pack does not own them, and because the
    // sound whose loading failed has not joined the pack yet. The pack's destructor runs
    // afterwards and must not look into its sounds.
    for (GESound* sound : made)
        delete sound;
    delete pack;
}
} // namespace

int GELoadSoundPacks(GEActor* actor, const char* file, ZPX_NODE* parentNode)
{
    // This comes before the file is opened, so without the sound manager a missing file is not
    // reported.
    if (GESoundManager == nullptr)
        return 0;
    GEParser parser;
    if (int result = parser.Load(file))
    {
        GELog("GEActor::LoadSongs : cannot open file %s", file != nullptr ? file : "(null)");
        return result;
    }
    gControllerActorAccess.setSongsLoaded(actor);
    std::vector<GESoundPackEntry> packs;
    // The whole file is read before a pack is built, so a malformed file creates none, although
    // the actor is already marked as loaded.
    if (int result = GEReadSoundPackFile(parser, packs))
        return result;
    ZPX_NODE* top = gControllerActorAccess.topNode(actor);
    GEAutomate* automate = gControllerActorAccess.automate(actor);
    for (const GESoundPackEntry& entry : packs)
    {
        // An empty pack must be skipped, since the binding below takes the last element of this
        // vector.
        if (entry.sounds.empty())
            continue;
        auto* pack = new (std::nothrow) GEControllerSound(true);
        if (pack == nullptr)
            return GE_SOUND_ALLOC_FAILED;
        pack->SetName("AUTOMATE");
        pack->m_nMaterial = entry.material;
        std::vector<GESound*> made;
        for (const GESoundPackSoundEntry& description : entry.sounds)
        {
            auto* sound = new (std::nothrow) GESound(true);
            if (sound == nullptr)
            {
                GELog("Enable to alloc GESound");
                DropPack(pack, made);
                return GE_SOUND_ALLOC_FAILED;
            }
            // The sound is noted before it is loaded, so that DropPack also deletes the one that
            // fails.
            made.push_back(sound);
            sound->startFrame = description.frame;
            sound->loop = description.loop;
            sound->volume = description.volume;
            sound->is3D = description.is3D;
            sound->startFade = description.startFade;
            sound->endFade = description.endFade;
            sound->percentWeight = description.weight;
            sound->externalStart = description.externalStart;
            sound->periodMs = description.periodMs;
            sound->randomPeriod = description.randomPeriod;
            if (int result = sound->Load(description.wave.c_str(), parentNode))
            {
                GELog("GESound::Load failed for filename %s", description.wave.c_str());
                DropPack(pack, made);
                return result;
            }
            if (top != nullptr)
                sound->SetSourceNode(top);
            (void)pack->AddSound(sound);
        }
        pack->m_pOwner = actor;
        // Only the value 1 turns random play on; 2, for instance, does not.
        pack->m_bRandom = entry.random == 1;
        // A new pack is active by default. Stopping it lets Handle wake it when the owner enters a
        // bound state.
        pack->Play(false);
        const int animation = entry.sounds.back().animation;
        // Several states may share the animation and all are bound. The pack keeps pointers into
        // the automate's state array, so that array must stay in place while the pack is used.
        // Without a match the list stays empty and Handle cannot wake the pack.
        if (automate != nullptr)
            for (int32_t i = 0; i < automate->m_nStateCount; ++i)
                if (automate->m_pStates[i].m_nAnimationIndex == animation)
                    pack->m_BoundStates.AddStart(&automate->m_pStates[i]);
    }
    return 0;
}
