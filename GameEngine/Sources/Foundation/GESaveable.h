// GESaveable: what the game save needs of an actor or a controller.
//
// The game save walks two lists: every actor (in creation order; the check value of a save file is built
// from their names) and every controller. Classes that take part implement this interface and put
// themselves on gSaveableActors (AddEnd, so the list stays in creation order) or gSaveableControllers,
// leaving it in their destructors. Each context operation first runs its base class's and stops at its
// error (see GESaveRecord.h).
#pragma once

#include "Foundation/GEMultiList.h"

class GEFile;

class GESaveable
{
public:
    virtual ~GESaveable() = default;

    /// The name that enters the check value and log lines; null for an unnamed object.
    virtual const char* GetSaveName() const = 0;
    /// Actors: the save flag (only flagged actors are pushed, restored, saved and loaded; all of them
    /// count in the check value). Controllers always take part.
    virtual bool IsSaveEnabled() const { return true; }
    /// Called on an actor once its record has been restored.
    virtual void SetRestored() {}

    virtual int PushContext(GEMultiList& records) = 0;
    virtual int RestoreContext(GEMultiList& records) = 0;
    virtual int SaveContext(GEMultiList& records, GEFile& file) = 0;
    virtual int LoadContext(GEMultiList& records, GEFile& file) = 0;
};

/// Every actor, as GESaveable*, in creation order.
extern GEMultiList gSaveableActors;
/// Every controller, as GESaveable*.
extern GEMultiList gSaveableControllers;
