// The level the effects live in: the scene whose root the fire, flies, plague and storm hang under (and
// whose camera the storm looks through), and the hero the flies watch and the rain falls around. The
// application sets both when it loads a level and clears them when it releases it; effects made without a
// level stay unlinked and the rain centres on the camera.
#pragma once

class GEScene;
class GEEntity;
class ZPX_NODE;
class GEGfxPrimitiveQuadParticle;

void KFxSetLevel(GEScene* scene, GEEntity* hero);
GEScene* KFxGetLevelScene();
/// The level scene's root node (its engine scene), null without a level.
ZPX_NODE* KFxGetLevelRoot();
GEEntity* KFxGetHero();

/// rnd(a): the next MSVC-compatible pseudo-random integer (0 to 32767) times a / 32767, from 0 to a.
float KFxRnd(float a);

/// Takes a particle set out of the node it hangs under (the node drops its reference), so that a deleted
/// effect draws no more.
void KFxUnlink(GEGfxPrimitiveQuadParticle& set);
