// GECinematicHooks: how the application frame reaches its cinematic player.
//
// The player shows movies through the media layer, which sits above the application frame; the frame
// holds it as an opaque GECinematicPlayer and calls it through these entries. The defaults make no player
// (the application then plays nothing and answers 151); the media layer's GEInstallCinematicHooks puts
// the real player in. GEResetCinematicHooks puts the defaults back (tests).
#pragma once

#include <vector>

class GECinematicPlayer;
struct GEHookEntry;

struct GECinematicHooks
{
    /// A new player, null when none can be made.
    GECinematicPlayer* (*CreatePlayer)();
    /// Deletes a player made by CreatePlayer (null: nothing).
    void (*DestroyPlayer)(GECinematicPlayer* player);
    bool (*IsInitialized)(const GECinematicPlayer* player);
    /// The player's first-use initialisation; 0 or a code.
    int (*Initialize)(GECinematicPlayer* player);
    /// Opens the movie and starts it; 0 or a code.
    int (*Play)(GECinematicPlayer* player, const char* movie, bool loop);
    /// Stops the movie and releases what showing it took; 0.
    int (*Stop)(GECinematicPlayer* player);
    /// One movie frame: 0 going on, 155 ended, 156 nothing new to show, 159 left by the user, or a failure.
    int (*Handle)(GECinematicPlayer* player);
    /// True while a movie plays.
    bool (*IsPlaying)(const GECinematicPlayer* player);
    /// True when the movie holds its last picture instead of ending (documents).
    bool (*IsLooping)(const GECinematicPlayer* player);
};

/// The hooks in use.
extern GECinematicHooks gCinematicHooks;
/// Puts every entry back to its default.
void GEResetCinematicHooks();
/// Appends the entries of the cinematic hooks (installed by the media area) to out, for GEListEngineHooks.
void GEListCinematicHooks(std::vector<GEHookEntry>& out);
