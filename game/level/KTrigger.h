// KTrigger: the game's trigger (doors, trapdoors, chests, object uses, foot steps ...).
//
// Minimal version: the engine trigger and the lookup by name that characters use to find their current
// trigger again after a restore. The 26 trigger types come with the level code.
#pragma once

#include "World/GETrigger.h"

class KTrigger : public GETrigger
{
public:
    explicit KTrigger(bool registered) : GETrigger(registered) {}
};

/// The trigger of that name (ignoring letter case), null when none.
KTrigger* KFindTrigger(const char* name);
