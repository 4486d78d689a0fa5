// Defaults of the cinematic hooks: no player.
#include "Foundation/GECinematicHooks.h"

#include "Foundation/GEEngineHooks.h"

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

void GEListCinematicHooks(std::vector<GEHookEntry>& out)
{
#define GE_CINEMATIC_ENTRY(field) out.push_back({#field, GEHookArea::Media, gCinematicHooks.field == kDefaults.field})
    GE_CINEMATIC_ENTRY(CreatePlayer);
    GE_CINEMATIC_ENTRY(DestroyPlayer);
    GE_CINEMATIC_ENTRY(IsInitialized);
    GE_CINEMATIC_ENTRY(Initialize);
    GE_CINEMATIC_ENTRY(Play);
    GE_CINEMATIC_ENTRY(Stop);
    GE_CINEMATIC_ENTRY(Handle);
    GE_CINEMATIC_ENTRY(IsPlaying);
    GE_CINEMATIC_ENTRY(IsLooping);
#undef GE_CINEMATIC_ENTRY
    // Every entry is listed: a new one must be added above.
    static_assert(sizeof(GECinematicHooks) == 9 * sizeof(void (*)()));
}
