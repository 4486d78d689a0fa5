// KHeroThrow: the stones and caltrops the hero throws. A throw state's frame callback launches the object
// taken from the inventory; KControllerProjectiles moves every launched object each frame (a horizontal step
// along its heading while in flight, and a fall that grows with the time since the launch) until it lands:
// the first contact with the world ends the flight (the object bounces 50 units out along the surface
// normal and then only falls), the second lands it. A landed stone becomes the hero's noise where it fell,
// for the guards to hear; landed caltrops arm their damage dummy "Degat_<name>".
//
// The flight state of each object (heading speed, timer, in-flight flag, throw kind, previous position) is
// kept here beside the object, keyed by the object; the object's facing direction is its flight direction.
// Nothing here outlives the level: KReleaseProjectiles forgets every object (the level's release and
// restart call it), so no pointer to a released object is kept.
#pragma once

#include "Foundation/GETimer.h"
#include "World/GEController.h"

#include <cstdint>

class KObject;
class KPerso;

/// Throw kinds.
constexpr int32_t K_THROW_STONE = 1;
constexpr int32_t K_THROW_CALTROPS = 2;
/// What ProjectileFallStep answers when the object landed.
constexpr int K_PROJECTILE_LANDED = 171;

class KControllerProjectiles : public GEController
{
public:
    using FlightStep = int (*)(KObject* object);

    /// A registered controller is handled by the frame's controller pass. Becomes gProjectileController;
    /// adds KReleaseProjectiles to the world release.
    explicit KControllerProjectiles(bool registered);
    /// Forgets the objects in flight and the landed ones.
    ~KControllerProjectiles() override;

    /// Controller type 6.
    static constexpr int kType = 6;
    /// Every object in flight: the flight step, then the fall step; the landed ones are taken out and turned
    /// into the stone's noise or the caltrops' armed dummy. 0; nothing without a flight step.
    int Handle() override;
    /// Not saved: the four context operations do nothing.
    bool IsSaveEnabled() const override { return false; }
    int PushContext(GEMultiList&) override { return 0; }
    int RestoreContext(GEMultiList&) override { return 0; }
    int SaveContext(GEMultiList&, GEFile&) override { return 0; }
    int LoadContext(GEMultiList&, GEFile&) override { return 0; }

    /// Set by the application to ProjectileFlightStep.
    FlightStep m_pFlightStep = nullptr;
};

/// The application's thrown-objects controller (the one the throws launch into), null while none exists.
extern KControllerProjectiles* gProjectileController;

/// Per-frame callback of STA_THROW_TRAP: past frame 22 the hero's target object (the stone) leaves from the
/// lantern node ahead; then the end of the action.
int TivaudThrowTrap(void* hero);
/// Per-frame callback of STA_THROW_NAILS: past frame 5, DropCaltrops; then the end of the action.
int TivaudThrowNails(void* hero);
/// Launches the caltrops backwards from 40 units behind the hero, at once; while the hero is in
/// STA_THROW_NAILS at frame 24 or before, nothing yet (1). 0 otherwise.
int DropCaltrops(KObject* object, KPerso* hero);

/// The horizontal step of an object in flight. 0.
int ProjectileFlightStep(KObject* object);
/// The fall step: 0, or K_PROJECTILE_LANDED.
int ProjectileFallStep(KObject* object);

/// The flight state of an object the hero threw.
struct KProjectileState
{
    float speed = 0.0f;
    GETimer timer; // started at the launch; stopped by each step, so it reads the time since the launch
    bool inFlight = false;
    int32_t kind = 0;
    float previous[3] = {};
};
/// The flight state of the object, null when it was never thrown (or was forgotten).
KProjectileState* KFindProjectile(const KObject* object);
/// The objects that landed and are not yet dealt with (caltrops without their dummy stay), newest first.
const GEMultiList& KLandedProjectiles();
/// Forgets every thrown object: the landed list, the flight states and the controller's objects. 0.
int KReleaseProjectiles();
/// The fall rate (height per second since the launch, per frame) of a throw kind.
float KProjectileFallRate(int32_t kind);
