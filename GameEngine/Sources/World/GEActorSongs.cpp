// GEActor: the sound packs of a character's or an object's file.
#include "Media/GEScene.h"
#include "World/GEActor.h"
#include "World/GEControllerSound.h"

int GEActor::LoadSongs(const char* fileName)
{
    // The packs are bound to automate states only when there is an automate: an object may have none.
    ZPX_NODE* parent = m_pOwner != nullptr ? reinterpret_cast<ZPX_NODE*>(m_pOwner->GetEngineScene()) : nullptr;
    return GELoadSoundPacks(this, fileName, parent);
}
