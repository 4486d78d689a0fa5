// KPersoVisionField: the translucent cone a character may show on the ground, the part of its field of view
// in which it would see the hero now.
//
// The cone is a fan of at most 40 triangles from the character's position. Its opening follows the hero's
// distance (the sight narrows linearly with the squared distance, as KPerso::CanSee narrows it), never below
// pi/8 nor above the vision angle; each edge ray stops at the first static wall it meets while the hero is
// within the range plus 500, so the cone does not show through walls. Its colour moves smoothly toward the
// colour the scripts give (default, or alert).
//
// Build runs every frame from the character's update; Draw is the prune node's draw callback: it fills the
// buffer and queues it on the main scene. The fan's vertices stay readable (GetVertex) after a draw.
#pragma once

#include "Media/GEEngineObjectWrapper.h"
#include "Media/GENodeWrapper.h"
#include "Media/GEPrimitiveBuffer.h"
#include "World/GEAnimatedValue.h"
#include "World/GEColliderList.h"

#include <cstdint>

class GEScene;

/// The vision cone's colours: default and alert.
extern const float kVisionFieldDefaultColor[4];
extern const float kVisionFieldAlertColor[4];

class KPersoVisionField
{
public:
    static constexpr int kMaxSegments = 40;
    /// The narrowest cone drawn (pi/8).
    static constexpr float kMinAngle = 0.3926991f;

    KPersoVisionField();
    ~KPersoVisionField();
    KPersoVisionField(const KPersoVisionField&) = delete;
    KPersoVisionField& operator=(const KPersoVisionField&) = delete;

    /// Makes the prune node under the scene's node with the draw callback, takes the hero's head node, adds
    /// the scene's static collision to the clipping list and makes the buffer for 40 triangles. 0.
    int Init(GEScene* scene);
    /// The colour the cone moves toward (red, green, blue, alpha).
    void SetColor(const float color[4]);
    /// The smoothing of the colour: 1.0 changes it at once.
    void SetColorSmoothing(float factor) { m_Color.m_fDuration = factor; }
    /// One frame of the cone at origin: the opening from the hero's distance, the start angle from the head
    /// angle, the prune node's bounding sphere, one colour step. Nothing unless shown and the hero exists.
    void Build(const float origin[3], float headAngle, float angle, float distance);
    /// Fills the fan (clipped against the walls when the hero is near enough) and queues it on the main
    /// scene. Nothing unless shown and the hero and his head node exist; the number of triangles drawn.
    int Draw();
    /// The prune's draw callback (data: the field); 0.
    static int DrawCallback(void* data);

    /// Vertex i (3 per triangle) of the last draw.
    const float* GetVertex(int i) const { return m_Vertices[i]; }
    int GetTriangleCount() const { return m_nTriangles; }

    GEColliderList m_Colliders;
    GEPrimitiveBuffer m_Buffer;
    GESmoothedColor m_Color;
    GEPruneWrapper m_Prune;
    GENodeWrapper m_HeadNode; // the hero's "#P_Bip_Head", not held
    uint8_t m_bShown = 0;
    float m_fAngle = 0.0f;      // the opening drawn
    float m_fStartAngle = 0.0f; // the first edge's angle
    float m_fDistance = 0.0f;
    float m_fHeroDistance2 = 0.0f;
    float m_Origin[3] = {};
    uint8_t m_bClipping = 0;
    GEScene* m_pScene = nullptr;

private:
    int m_nTriangles = 0;
    float m_Vertices[3 * kMaxSegments][3] = {};
};
