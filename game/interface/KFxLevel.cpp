// The effects' level: two program-wide pointers the application keeps.
#include "interface/KFxLevel.h"

#include "Media/GEGfxPrimitiveQuadParticle.h"
#include "Media/GEScene.h"
#include "platform/crtrand.h"
#include "zpx/node.h"
#include "zpx/scene.h"

namespace
{
GEScene* gLevelScene = nullptr;
GEEntity* gHero = nullptr;
} // namespace

void KFxSetLevel(GEScene* scene, GEEntity* hero)
{
    gLevelScene = scene;
    gHero = hero;
}

GEScene* KFxGetLevelScene()
{
    return gLevelScene;
}

ZPX_NODE* KFxGetLevelRoot()
{
    return gLevelScene != nullptr ? gLevelScene->GetEngineScene() : nullptr;
}

GEEntity* KFxGetHero()
{
    return gHero;
}

float KFxRnd(float a)
{
    return static_cast<float>(platform::CrtRand()) * a / 32767.0f;
}

void KFxUnlink(GEGfxPrimitiveQuadParticle& set)
{
    if (ZPX_PRUNE* prune = set.GetPrune(); prune != nullptr && prune->Get_Parent() != nullptr)
        (void)prune->Detach(); // the set's own reference goes with the set
}
