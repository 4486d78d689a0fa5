// GEEngineHooks: the steps of the application frame that belong to the areas above the application base.
//
// The application base and the Linux frame call these at the places the frame fixes (start-up, each
// frame, shutdown, window activation). The frame sits in the Foundation area, below the media and world
// code that does the work, so it reaches that work through this table. Each entry starts out as a default
// that succeeds and does nothing (what the frame does with no scene, actor, trigger, text, pad or
// sound); the area that owns an entry installs the real one. A program installs every area it links through
// one wiring point (GEWireEngine, World/GEEngineWiring.h), before it makes its application: GEListEngineHooks
// tells which entries still hold their default. Tests may swap entries to watch the order of the steps;
// GEResetEngineHooks puts the defaults back.
#pragma once

#include "platform/window.h"

#include <vector>

struct ZPX_CLASS_INFO;
class ZPX_GFX;

struct GEEngineHooks
{
    // --- GEApplication construction ---
    /// The two fades' start state: restart flag 1, finished 0, duration 0.5 s, no fade scene.
    void (*ResetFades)();

    // --- Steps of one frame (InternalLoopGame), in frame order ---
    /// Every registered scene's overlay count := 0.
    void (*ResetSceneOverlays)();
    /// The per-frame statistics of the two global collision objects (OnLoopstart).
    void (*ResetCollisionStatistics)();
    /// Every actor's "animation applied this frame" flag := 0.
    void (*ClearAnimationAppliedFlags)();
    /// GEUpdateFade, then GEUpdateCineFade; results ignored.
    void (*UpdateFades)();
    /// Every damage sphere stores its node's position as its previous one.
    void (*StoreDamageSpherePositions)();
    /// ZPX_SND::Begin_Batch and End_Batch on the sound device, around OnHandleSounds.
    void (*SoundBeginBatch)();
    void (*SoundEndBatch)();
    /// The order list of every GEPerso and GEObject emptied, its entries deleted.
    void (*ClearOrderLists)();
    /// Every GEPerso and GEObject copies its position into its previous position.
    void (*CopyPreviousPositions)();
    /// After a re-initialisation: every actor releases its two loaded-geometry references and is marked
    /// for a matrix rebuild.
    void (*ResetActorsAfterReinitialize)();

    // --- The default handlers' walks; each returns 0 or the first failure ---
    /// The sound manager's per-frame update with the first scene (0 when there is no sound manager).
    int (*HandleSounds)();
    /// GEGlobalLight::HandleAllLights.
    int (*HandleAllLights)();
    /// GEActor::UpdateCollision of every GEPerso, then every GEObject.
    int (*UpdateCollisions)();
    /// GEText::Handle of every text; the first result other than 0 and 92.
    int (*HandleTexts)();
    /// GECamera::Handle of the current camera of every scene that has one.
    int (*HandleCameras)();
    /// GETrigger::Update of every trigger.
    int (*UpdateTriggers)();
    /// The walk of the dummy list.
    int (*HandleDummys)();
    /// GEScene::Render of every registered scene, in list order.
    int (*RenderScenes)();
    /// Poll of every pad.
    int (*PollPads)();
    /// Handle of every controller.
    int (*HandleControllers)();
    /// The actors' pass: automates, fall, collision, texture animations, matrices.
    int (*HandleActors)();
    /// Every animated value's update with the frame time.
    int (*UpdateAnimatedValues)(float frameTime);
    /// The damage spheres' pass (taking spheres against dealing spheres, hit delays, callbacks).
    int (*HandleCombat)();
    /// OnInitialize's walk: actors' footstep nodes and initialisation, shadow casters under "$$SHADOW$$".
    int (*InitializeWorld)();
    /// OnRelease's walk: actors, controllers, geometry cache, sounds, musics, lights, automates, casters. The
    /// default runs the steps added with GEAddReleaseWorldStep.
    int (*ReleaseWorld)();

    // --- Sound manager, cinematics ---
    bool (*SoundManagerExists)();
    void (*PauseAllSounds)();
    void (*ResumeAllSounds)();

    // --- Start-up, shutdown and the window ---
    /// The game's entity-pointer class record for ZPX_KERNEL::Register_Class; null skips the step.
    ZPX_CLASS_INFO* (*EntityPointerClass)();
    /// GEKeyboardManager::Initialize (instance, main window, 1), then the mouse's start-up step.
    int (*InitKeyboardAndMouse)(void* instance, platform::WindowHandle window);
    /// GEInitPads (instance); a failure only sets GENoPad.
    int (*InitPads)(void* instance);
    /// Creates the sound manager and initialises it with the device; 59, 60 or 61 on failure.
    int (*CreateSoundManager)(ZPX_GFX* device);
    /// Releases the sound manager's engine device and deletes it (only called when it exists).
    void (*ReleaseSoundManager)();
    /// GEScene::Update of every registered scene.
    void (*UpdateScenes)();
    /// GEReleasePads, the mouse's release step, GEKeyboardManager::Release; 0 or the keyboard's code.
    int (*ReleaseInput)();
    /// WM_ACTIVATE: the keyboard acquired (or unacquired and its key state reset), then every pad.
    void (*ActivateInput)(bool active);
    /// OnHandleInput after the base: keyboard, mouse (look deltas 0 when inactive).
    void (*HandleInput)(bool windowActive);
    /// OnHandleInput's last step: the first scene's current camera, when of type 0, turned by the mouse's look
    /// deltas (x pi / 64), which are then zeroed.
    void (*TurnCameraByLook)();
    /// The destructor's release of the enumerated game-controller devices.
    void (*FreePadDevices)();
};

/// The hooks in use.
extern GEEngineHooks gEngineHooks;
/// Puts every entry back to its default and forgets the world release's steps.
void GEResetEngineHooks();

/// A step of the world release: frees what one subsystem holds for the level; 0 or its failure.
using GEReleaseWorldStep = int (*)();
/// Room for steps of the world release.
constexpr int GE_MAX_RELEASE_WORLD_STEPS = 16;
/// Ranks of the subsystems' steps: the release runs them from the lowest rank up.
enum : int
{
    GE_RELEASE_RANK_ACTORS = 50,       // first: the actors (a trigger's record with it)
    GE_RELEASE_RANK_CONTROLLERS = 100, // before the sounds they play
    GE_RELEASE_RANK_GEOMETRY_CACHE = 300,
    GE_RELEASE_RANK_SOUNDS = 400, // sounds, musics, the wave cache, the sound manager's listener
    GE_RELEASE_RANK_LIGHTS = 500,
    GE_RELEASE_RANK_LISTS = 600, // lists of members owned elsewhere: fonts, damage spheres
    GE_RELEASE_RANK_AUTOMATES = 800,
    GE_RELEASE_RANK_SHADOW_CASTERS = 900,
};
/// Adds a step to the default world release (steps of equal rank run in adding order). A step already added
/// stays where it is, so installing a subsystem's hooks again never runs its release twice nor makes the
/// release call itself. false for a null step, or when the room is full (the step is then not added).
bool GEAddReleaseWorldStep(GEReleaseWorldStep step, int rank);
/// Number of steps added since the last GEResetEngineHooks.
int GEReleaseWorldStepCount();

/// The area of the engine layer that installs an entry of the hooks.
enum class GEHookArea
{
    Foundation, // the default is the work itself (the world release runs the areas' steps)
    Media,
    World,
};

/// One entry of the engine hooks or of the cinematic hooks (GECinematicHooks.h).
struct GEHookEntry
{
    const char* name;
    GEHookArea area;
    bool isDefault; // the entry still holds its do-nothing default
};

/// Every entry of both tables, in table order, with the area that installs it and whether it still holds its
/// default. A program's wiring is complete when no entry of an area it links is.
std::vector<GEHookEntry> GEListEngineHooks();
