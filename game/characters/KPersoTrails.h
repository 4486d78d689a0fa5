// KPersoTrails: the fading ribbons the hero's blows leave behind the blades of his weapons.
//
// One trail per weapon node ("Dague01", "Dague02", "Epee", "Hache"), each with two blade points in the
// node's space. While a trail is active, every frame adds the quad between where the blade was and where it
// is now; the quads share one ring of 64 triangles (32 quads), the oldest overwritten first, and every vertex
// colour fades by half the frame time per second until all is dark, when the ring empties.
#pragma once

#include "Media/GEPrimitiveBuffer.h"

#include <cstdint>
#include <vector>

class ZPX_NODE;

class KPersoTrails : public GEPrimitiveBuffer
{
public:
    static constexpr int kTriangles = 64;
    static constexpr int kVertices = 3 * kTriangles;

    struct Trail
    {
        bool active = false;
        int32_t key = 0;
        ZPX_NODE* node = nullptr; // the weapon node, not held (the hero's hierarchy keeps it)
        float point1[3] = {}, point2[3] = {};
        float color1[4] = {}, color2[4] = {};
        float previous1[3] = {}, previous2[3] = {};
        float current1[3] = {}, current2[3] = {};
        float currentColor1[4] = {}, currentColor2[4] = {};
    };

    /// Empty: no buffer, no trails, positions, flags and colours 0.
    KPersoTrails() = default;

    /// Makes the buffer and the four weapon trails below the top node. 0; 31 when a weapon node is missing
    /// (logged), the trails before it kept.
    int Initialize(ZPX_NODE* top);
    /// Adds a trail on the named node below the top node; false when the key exists or the node is absent.
    bool AddTrail(ZPX_NODE* top, const char* nodeName, int key, const float point1[3], const float point2[3]);
    /// Switches one trail (logged when the key is unknown or the trail already is so).
    void Activate(int key, bool on);
    /// The frame's fade and extension, and the queueing on the main scene.
    void Update(float frameTime);

    int GetWritePosition() const { return m_nWrite; }
    int GetTriangleCount() const { return m_nTriangles; }
    bool HasVertices() const { return m_bHasVertices; }
    bool AnyActive() const { return m_bAnyActive; }
    const Trail* FindTrail(int key) const;
    const float* GetVertexPosition(int v) const { return m_Positions[v]; }
    const float* GetVertexColor(int v) const { return m_Colors[v]; }

private:
    Trail* Find(int key);
    static void Sample(Trail& trail);
    void Write();

    int32_t m_nWrite = 0;
    int32_t m_nTriangles = 0;
    bool m_bHasVertices = false;
    bool m_bAnyActive = false;
    std::vector<Trail> m_Trails;
    float m_Colors[kVertices][4] = {};
    float m_Positions[kVertices][3] = {};
};
