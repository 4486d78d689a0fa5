// Defaults of the cinematic hooks: no player.
#include "Foundation/GECinematicHooks.h"

namespace
{
GECinematicPlayer* NoPlayer()
{
    return nullptr;
}
void Nothing(GECinematicPlayer*) {}
bool No(const GECinematicPlayer*)
{
    return false;
}
int Succeed(GECinematicPlayer*)
{
    return 0;
}
int CannotPlay(GECinematicPlayer*, const char*, bool)
{
    return 151;
}
int Ended(GECinematicPlayer*)
{
    return 155;
}

constexpr GECinematicHooks kDefaults = {
    NoPlayer,   // CreatePlayer
    Nothing,    // DestroyPlayer
    No,         // IsInitialized
    Succeed,    // Initialize
    CannotPlay, // Play
    Succeed,    // Stop
    Ended,      // Handle
    No,         // IsPlaying
    No,         // IsLooping
};
} // namespace

GECinematicHooks gCinematicHooks = kDefaults;

void GEResetCinematicHooks()
{
    gCinematicHooks = kDefaults;
}
