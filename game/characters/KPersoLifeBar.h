// KPersoLifeBar: the bar shown 190 units above a fighting character: a dark frame around a bright inner bar
// whose length follows the character's life, smoothed, as a fraction of the life it had when loaded.
//
// The bar is ten triangles (five quads in the x-y plane of a prune node under the character's top node);
// Draw, the node's draw callback, rewrites the inner bar's right edge and the colours only when the shown
// value changed, and queues the buffer on the main scene every frame it is visible.
//
// The quads are drawn facing the main scene's camera at the prune node's place (x to the camera's right, y
// up on the screen): laid in the node's own x-y plane, which is level in this world (z is up), the bar would
// be seen edge on from a camera at about its height and never from below.
#pragma once

#include "Media/GEEngineObjectWrapper.h"
#include "Media/GEPrimitiveBuffer.h"
#include "World/GEAnimatedValue.h"
#include "zpx/math.h"

#include <cstdint>

class ZPX_NODE;

/// The fraction of the full life the bar shows: life / full, within 0..1; 0 when full is zero or less
/// (a character file may give [LIFE] 0, which becomes the full value).
float KLifeFraction(float life, float full);

class KPersoLifeBar
{
public:
    static constexpr int kTriangles = 10;

    KPersoLifeBar();
    ~KPersoLifeBar();
    KPersoLifeBar(const KPersoLifeBar&) = delete;
    KPersoLifeBar& operator=(const KPersoLifeBar&) = delete;

    /// Hangs the bar's prune node 190 units above the top node (when there is one), makes the buffer and
    /// fills the five quads; the full value is the life the bar is scaled to. 0.
    int Init(ZPX_NODE* top, float full);
    /// While visible, the shown value moves toward the life.
    void Update(float frameTime, float life);
    /// While visible: the inner bar and colours follow the shown value when it changed, and the bar is queued
    /// on the main scene.
    void Draw();
    static int DrawCallback(void* data);

    const float* GetVertex(int i) const { return m_Vertices[i]; }
    uint32_t GetColor(int i) const { return m_Colors[i]; }

    GEPrimitiveBuffer m_Buffer;
    uint8_t m_bVisible = 0;
    float m_fLastDrawn = 0.0f;
    float m_fFull = 0.0f;
    GESmoothedValue m_Shown;
    GEPruneWrapper m_Prune;
    /// The matrix the bar is drawn through: the camera's axes at the prune node's place.
    ZPX_MATRIX m_Facing;

private:
    void Write();

    float m_Vertices[3 * kTriangles][3] = {};
    uint32_t m_Colors[3 * kTriangles] = {};
};
