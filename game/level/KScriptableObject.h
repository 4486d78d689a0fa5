// KScriptableObject: the script mix-in of characters and world objects.
//
// Minimal version: the holder, the movement order and state names, the owned script dummy and the four
// context operations, which forward to the holder's. The chapter scripts' handlers and event slots come
// with the script controller.
#pragma once

#include "Foundation/GEFile.h"
#include "Foundation/GEMultiList.h"

class GEDummy;
class GEEntity;

class KScriptableObject
{
public:
    /// holder: the entity the context operations forward to. Makes the registered script dummy.
    explicit KScriptableObject(GEEntity* holder);
    KScriptableObject(const KScriptableObject&) = delete;
    KScriptableObject& operator=(const KScriptableObject&) = delete;
    /// Deletes the script dummy (unless the level release deleted it first) and frees the two names.
    virtual ~KScriptableObject();

    int PushContext(GEMultiList& records);
    int RestoreContext(GEMultiList& records);
    int SaveContext(GEMultiList& records, GEFile& file);
    int LoadContext(GEMultiList& records, GEFile& file);

    /// Replaces the movement order or state name with a copy (null clears it).
    void SetMoveOrder(const char* name);
    void SetMoveState(const char* name);

    GEEntity* m_pHolder = nullptr;
    char* m_pMoveOrder = nullptr; // heap copy
    char* m_pMoveState = nullptr; // heap copy
    GEDummy* m_pScriptDummy = nullptr;
};
