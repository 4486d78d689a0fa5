// KObject: the game's world object (a weapon, a steal tool, an object tool, a door or chest part).
//
// Minimal version: the fields the characters' inventory reads and writes, and the load from an object
// file's parser, which is the engine object's. The object's own keys, its script mix-in and its per-type
// behaviour come with the level code.
#pragma once

#include "World/GEObject.h"

#include <cstdint>

class GEParser;
class GEScene;

/// Object types.
constexpr int32_t K_OBJECT_TOOL = 0;
constexpr int32_t K_STEAL_TOOL = 1;
constexpr int32_t K_WEAPON = 2;

class KObject : public GEObject
{
public:
    /// A registered object joins the end of the world object list (gKObjectList).
    explicit KObject(bool registered);
    /// Leaves the world object list; frees the stack list's nodes (the stacked objects belong to the level).
    ~KObject() override;

    /// The object's load from its file's parser (owner scene, file name, flag): the engine object's load.
    virtual int LoadFromParser(GEParser* parser, GEScene* scene, const char* fileName, int flag);

    int32_t m_nType = K_OBJECT_TOOL; // 0 object tool, 1 steal tool, 2 weapon
    int32_t m_nIdentifier = -1;      // type code, -1 none
    int32_t m_nAmount = 0;           // a quantity the object brings (gold, herbs, stones)
    GEMultiList* m_pStack = nullptr; // world objects of the same kind still to throw or use; owned list
    int32_t m_nPickState = 0;        // 0 floor, 1 table, 2 torch, -1 carried
    int32_t m_nStealableGold = 0;    // [CAN_BE_STOLEN_GOLD] of a gold purse

private:
    bool m_bInWorldList;
};

/// Every registered world object (as KObject*), in creation order.
extern GEMultiList gKObjectList;

/// The world object of that name (ignoring letter case), null when none.
KObject* KFindObject(const char* name);
