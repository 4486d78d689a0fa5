// Global snap and smooth: welds the vertices of several editable geometries together in world space, moves
// every face corner onto its weld position and gives it the normal averaged over the faces that share the
// welded vertex, optionally keeping faces of different group identifiers apart.
#pragma once

#include "geometry/GeometryResult.h"
#include "geometry/WeldGrid.h"
#include "zpx/geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zpx_geometry
{

struct SNAP_SETTINGS
{
    float Threshold = 0.01f;     // weld distance in world units: cell size c, match below c squared
    bool Snap_Points = true;     // move corners onto their weld position
    bool Smooth_Normals = true;  // replace corner normals by averaged face normals
    bool Separate_Groups = true; // weld and smooth each face group apart
};

/// One weld group: its identifier, its grid of welded world positions and their smoothed normals.
struct WELD_GROUP
{
    uint32_t Group;
    std::vector<ZPX_VECTOR> Normals; // indexed like the grid's keys
    WELD_GRID Grid;

    WELD_GROUP(uint32_t group, float cell) : Group(group), Grid(cell, cell * cell) {}
};

/// A face of the whole run: its group identifier and the welded indices of its corners.
struct SCENE_FACE
{
    uint32_t Group;
    uint32_t Corners[3];
};

/// The state of one run over a list of geometries (not held) with their object-to-world matrices.
class SNAP_SMOOTH
{
public:
    explicit SNAP_SMOOTH(const SNAP_SETTINGS& settings) : m_Settings(settings) {}

    /// Adds a geometry and its object matrix.
    void Add_Entry(ZPX_COMPLEX_GEOM* geometry, const ZPX_MATRIX& matrix);
    int Entry_Count() const { return int(m_Entries.size()); }

    /// Gives every face corner its own vertex per group (face group, or 0 without separate groups): a vertex
    /// used by faces of several groups is split, the copies appended. GEOMETRY_BAD_INDEX (nothing changed)
    /// when a face names a missing vertex; GEOMETRY_TOO_MANY_VERTICES when the split needs more than 65536.
    int Separate_Groups(ZPX_COMPLEX_GEOM* geometry, std::vector<uint32_t>& vertex_groups, std::vector<uint8_t>& unused);
    /// Welds one entry's corners into the groups' grids and appends its faces to the scene faces. A
    /// GEOMETRY_RESULT; an entry that fails adds no face and is left out of the fix.
    int Weld_Geometry(int entry);
    /// Averages the face normals of every group. progress(fraction) returning non-zero cancels: that value.
    int Smooth_Normals(const std::function<int(float)>& progress);
    /// Writes the welded positions and smoothed normals back into an entry's face corners; returns the first
    /// scene face of the next entry.
    int32_t Fix_Geometry(int entry, int32_t first);

    /// The whole run: weld every entry, smooth, fix. progress(stage, fraction) returning non-zero cancels
    /// with that value (stage 0 welding, 1 smoothing, 2 fixing).
    int Run(const std::function<int(int, float)>& progress);

    const std::vector<std::unique_ptr<WELD_GROUP>>& Groups() const { return m_Groups; }
    const std::vector<SCENE_FACE>& Scene_Faces() const { return m_Faces; }
    /// Result of each entry's weld (GEOMETRY_OK unless it was refused).
    int Entry_Result(int entry) const { return m_Entries[size_t(entry)].Result; }

private:
    struct ENTRY
    {
        ZPX_COMPLEX_GEOM* Geometry;
        ZPX_MATRIX Matrix;
        int Result = GEOMETRY_OK;
    };
    WELD_GROUP* Find_Group(uint32_t group);

    SNAP_SETTINGS m_Settings;
    std::vector<ENTRY> m_Entries;
    std::vector<std::unique_ptr<WELD_GROUP>> m_Groups;
    std::vector<SCENE_FACE> m_Faces;
};

} // namespace zpx_geometry
