// KGameSave: the game's sections around the engine's save records.
#include "app/KGameSave.h"

#include "Foundation/GELog.h"

KGameSaveSections gKGameSaveSections;

bool KIsSaveFilePath(const char*)
{
    return false;
}

KGameSave::KGameSave() = default;

KGameSave::~KGameSave()
{
    ClearGameLists();
}

void KGameSave::ClearGameLists() {}

int KGameSave::ClearContexts()
{
    return GEGameSave::ClearContexts();
}

int KGameSave::PushContext()
{
    return 1;
}

int KGameSave::RestoreContext()
{
    return 1;
}

int KGameSave::SaveContext()
{
    return 1;
}

int KGameSave::LoadContext()
{
    return 1;
}

int KGameSave::SaveFile(const char*)
{
    return 1;
}

int KGameSave::LoadPreInit(const char*)
{
    return 1;
}

int KGameSave::LoadFile(const char*)
{
    return 1;
}

int KGameSave::RestorePreInit()
{
    return 1;
}

KestraneAppPreInitSave::~KestraneAppPreInitSave() = default;
void KestraneAppPreInitSave::WriteFixed(uint8_t*) const {}
void KestraneAppPreInitSave::ReadFixed(const uint8_t*) {}
int KestraneAppPreInitSave::SaveLoadAdditionalInfos(GEFile&, bool)
{
    return 1;
}

KestraneAppSave::~KestraneAppSave() = default;
void KestraneAppSave::WriteFixed(uint8_t*) const {}
void KestraneAppSave::ReadFixed(const uint8_t*) {}
int KestraneAppSave::SaveLoadAdditionalInfos(GEFile&, bool)
{
    return 1;
}
