// Hemicube form factors: five square 512 x 512 z-buffers around the shooting patch's centre record which
// element each pixel sees; each pixel then adds its precomputed delta form factor to that element. Elements
// are projected per face, clipped by five planes in homogeneous coordinates and scan-converted. The cube
// turns about the patch normal by a random angle at every shot so the pixel grid never falls the same way.
#pragma once

#include "lighting/RadiosityDatabase.h"
#include "platform/crtrand.h"

#include <cstdint>
#include <vector>

class RadiosityWorkers;

constexpr int kHemicube_Faces = 5;
constexpr int kHemicube_Size = 512;
constexpr int kHemicube_Half = kHemicube_Size / 2;

/// The delta form-factor tables shared by every hemicube: one quadrant of the top face, entry (j, i), and
/// one half of a side face, entry (height h, horizontal i), each 256 x 256.
struct HemicubeTables
{
    float Top[kHemicube_Half][kHemicube_Half];
    float Side[kHemicube_Half][kHemicube_Half];
};
const HemicubeTables& Hemicube_Tables();

/// A clipped polygon: up to 10 vertices (x/w, y/w, z/w) and its element number + 1.
struct RadiosityPolygon
{
    float Vertices[10][3];
    int32_t Count = 0;
    int32_t Item = 0;
};

/// The hemicube's frame, the current face's transform and the five clipping stages.
class HemicubeView
{
public:
    HemicubeView();

    /// Centre O = the patch centre; frame u, v, n from the patch normal and a random vector. False when
    /// the normal gives no frame (the import keeps such patches out, so this only guards).
    bool Place(const RadiosityPatch& patch, platform::CrtRandGenerator& random);
    /// The transform of face 0 (top) .. 4.
    void Set_Face(int face);
    /// Pushes an element's three corners through the clipping stages; returns the clipped polygon's vertex
    /// count.
    int Project_Element(const RadiosityDatabase& database, int32_t element, RadiosityPolygon* polygon);

    float U[3], V[3], N[3], O[3];

private:
    struct Clip_Stage
    {
        float Plane[4];
        float First[4];
        float Previous[4];
        bool First_Inside = false;
        bool Previous_Inside = false;
        bool Has_First = false;
    };
    void Push(int stage, const float* vertex);
    void Close(int stage);
    void Emit(const float* vertex);

    double m_Transform[4][4]; // rows: x, y, z, w over (P, 1)
    Clip_Stage m_Stages[5];
    RadiosityPolygon* m_Out = nullptr;
};

/// One face's buffers: depth, item (element number + 1, 0 empty) and the edge table of the scan conversion.
class RadiosityHemicube
{
public:
    RadiosityHemicube();
    bool Ready() const { return m_Ready; }
    /// Every depth 1e10, every item 0, from row first_row on (the rows below are never read).
    void Clear(int first_row = 0);
    /// Scan-converts a polygon into the rows from first_row on.
    void Draw_Polygon(const RadiosityPolygon& polygon, int first_row = 0);
    /// Adds each covered pixel's delta form factor to its element's entry of form_factors.
    void Accumulate(float* form_factors, int face) const;
    int32_t Item(int row, int column) const { return m_Items[size_t(row) * kHemicube_Size + size_t(column)]; }

private:
    struct Crossing
    {
        double Column;
        double Depth;
    };
    struct Edge_Row
    {
        int32_t Filled;
        Crossing Crossings[2];
    };
    void Fill_Spans(int first_row, int last_row);

    bool m_Ready = false;
    int32_t m_Item = 0;
    std::vector<float> m_Depth;
    std::vector<int32_t> m_Items;
    std::vector<Edge_Row> m_Edges;
};

/// Fills the form factors from a shooting patch to every element, in element order. The five faces are drawn
/// on the workers (each into buffers of its own) and accumulated in face order, so the result does not
/// depend on the number of threads.
class FormFactorCalculator
{
public:
    FormFactorCalculator();
    bool Ready() const;
    /// False when the shooter has no frame (its form factors are then all 0).
    bool Compute(int32_t shooter, const RadiosityDatabase& database, float* form_factors, int32_t element_count,
                 bool back_face_culling, platform::CrtRandGenerator& random, RadiosityWorkers* workers);
    /// The hemicube of a face after the last Compute (for tests).
    const RadiosityHemicube& Face(int face) const { return m_Faces[size_t(face)].Cube; }
    size_t Memory_Bytes() const;

private:
    struct Face_Work
    {
        HemicubeView View;
        RadiosityHemicube Cube;
        RadiosityPolygon Polygon;
    };
    void Draw_Face(int face, int32_t shooter, const RadiosityDatabase& database, const HemicubeView& frame,
                   bool back_face_culling);
    std::vector<Face_Work> m_Faces;
};
