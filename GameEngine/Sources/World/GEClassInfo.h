// GEClassInfo: the run-time class record of the engine world's classes.
//
// Every entity class keeps one constant record (its name and its base class's record), built before the
// program starts and never freed. An object is of kind K when walking from its own record through the
// parent records reaches K's record; records are compared by address, never by name.
#pragma once

struct GEClassInfo
{
    const char* name;
    const GEClassInfo* parent; // null for the root of the tree
};

/// True when record is kind or derives from it (null record: false).
constexpr bool GEClassIsKindOf(const GEClassInfo* record, const GEClassInfo* kind)
{
    for (; record != nullptr; record = record->parent)
        if (record == kind)
            return true;
    return false;
}
