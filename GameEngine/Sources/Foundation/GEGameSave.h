// GEGameSave: the save-context protocol over every saveable actor and every controller, and the save file.
//
// A save file holds the 64-bit check value (low word, then high word, little-endian), then the engine
// section: the records of each saveable actor in actor-list order, then those of each controller. The
// game's save object derives from this class and wraps the engine section between sections of its own.
//
// The check value is the sum over all actors, in list order, of HashPath(name) x k, where k is the actor's
// 1-based position (unnamed actors take a position and add nothing), modulo 2^64: a save fits only a level
// whose actors have the same names in the same creation order.
//
// Saving writes to a temporary file beside the target and renames it into place at Close, so a save that
// fails at any step leaves the old file as it was: a partly written file left in the slot would replace a
// good save with one that no longer loads, losing the player's game.
//
// Codes: 0; 1 for a file failure; 114 when a restore finds no records; 115 when a record list runs out
// before its objects; otherwise the code of the object whose operation failed.
#pragma once

#include "Foundation/GEMultiList.h"

#include <cstdint>

class GEFile;

/// Code of a restore without records: "Save restore list element's number is invalid (<= 0)".
constexpr int GE_SAVE_RESTORE_LIST_EMPTY = 114;

class GEGameSave
{
public:
    GEGameSave();
    virtual ~GEGameSave();
    GEGameSave(const GEGameSave&) = delete;
    GEGameSave& operator=(const GEGameSave&) = delete;

    /// Deletes every record of both lists and empties them.
    virtual int ClearContexts();
    /// Record counter := 0; clears old records; pushes every saveable actor, then every controller.
    virtual int PushContext();
    /// Restores every saveable actor (then marks it restored), then every controller, from the heads of
    /// the lists; 114 when there are no actor records. Can be repeated.
    virtual int RestoreContext();
    /// Computes the check value from the actors now present; 0.
    virtual int BuildCRC();
    /// BuildCRC, then writes the 8 bytes of the check value; 1 on failure.
    virtual int SaveHeader();
    /// Writes the records of every saveable actor, then of every controller, to the open file.
    virtual int SaveContext();
    /// Open for writing, SaveHeader, SaveContext, Close; 1 at the first failure (the old file stays).
    virtual int Save(const char* path);
    /// Reads the 8 bytes of the check value; 1 on a short read.
    virtual int LoadHeader();
    /// Record counter := 0; clears old records; loads the records of every saveable actor, then of every
    /// controller, from the open file.
    virtual int LoadContext();
    /// Open for reading, LoadHeader, LoadContext, Close; 1 at the first failure.
    virtual int Load(const char* path);
    /// Replaces any file by a new GEFile opened on path (write non-zero: for writing); 1 on failure.
    virtual int Open(const char* path, int write);
    /// Closes and deletes the file; for a written file this puts it in place. 1 when that failed.
    virtual int Close();

    /// Drops a file open for writing without touching the target (for savers that fail midway).
    void Abandon();
    /// Rebuilds the check value from the actors now present and compares it with the one loaded by
    /// LoadHeader; 0 when equal, 1 (logged) otherwise. The loaded value is kept.
    int VerifyCRC();

    uint64_t GetCheckValue() const { return m_CheckValue; }
    GEFile* GetFile() const { return m_pFile; }
    GEMultiList& GetActorRecords() { return m_ActorRecords; }
    GEMultiList& GetControllerRecords() { return m_ControllerRecords; }
    /// The lists walked (by default gSaveableActors and gSaveableControllers); for tests and tools.
    void SetSaveables(GEMultiList* actors, GEMultiList* controllers);

    /// The check value of the actors of a list of GESaveable*.
    static uint64_t ComputeCRC(const GEMultiList& actors);

protected:
    GEMultiList m_ActorRecords;
    GEMultiList m_ControllerRecords;
    uint64_t m_CheckValue = 0;
    GEFile* m_pFile = nullptr;
    GEMultiList* m_pActors;
    GEMultiList* m_pControllers;
};
