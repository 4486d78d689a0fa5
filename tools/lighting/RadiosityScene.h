// The engine side of the radiosity: the import that gives every lit mesh a complex geometry with one vertex
// per face corner and builds the solver's database from it, the corner links between coincident corners,
// the write-back of the solution into the vertex colours (gamma table, smoothing across smooth corners)
// and the removal of the emitter meshes.
#pragma once

#include "lighting/RadiosityConfig.h"
#include "lighting/RadiosityDatabase.h"
#include "zpx/geometry.h"
#include "zpx/scene.h"

#include <cstdint>
#include <string>
#include <vector>

class PROGRESS_LOG;

/// Results of the import.
enum RadiosityImportResult : int
{
    RADIOSITY_IMPORT_OK = 0,
    RADIOSITY_IMPORT_NOT_COMPLEX = 1,    // a mesh's geometry is not a complex geometry
    RADIOSITY_IMPORT_TOO_MANY_FACES = 2, // a mesh has more faces than 16-bit vertex numbers can address
    RADIOSITY_IMPORT_NO_MEMORY = 3,      // a geometry could not be made
    RADIOSITY_IMPORT_NO_SCENE = 4,
};

/// 3 vertices per face, each addressed by a 16-bit number.
constexpr int kRadiosity_Max_Mesh_Faces = 65536 / 3;

/// One collected mesh and where its geometry's vertices landed in the database.
struct RadiosityBinding
{
    ZPX_COMPLEX_GEOM* Geometry = nullptr; // null for an emitter: its colours are never written
    ZPX_MESH* Node = nullptr;
    int32_t First_Vertex = 0;           // the database vertex of geometry vertex 0
    ZPX_VERTEX_COLOR* Colors = nullptr; // null for an emitter
    int32_t Vertex_Count = 0;
};

class RadiosityScene
{
public:
    RadiosityScene() = default;
    ~RadiosityScene() { Clear(); }
    RadiosityScene(const RadiosityScene&) = delete;
    RadiosityScene& operator=(const RadiosityScene&) = delete;

    /// Builds the database from the scene's meshes. interactive: the two questions of the import are asked in
    /// message boxes; otherwise (a batch build) they become log lines and take the default answer.
    [[nodiscard]] RadiosityImportResult Import(ZPX_SCENE* scene, RadiosityDatabase* database,
                                               const RadiosityConfig& config, PROGRESS_LOG* log,
                                               bool interactive = false);
    /// Writes the solved light into the vertex colours (A brightness factor, B overflow factor, g gamma).
    void Apply_Results(float brightness, float overflow, float gamma, const RadiosityConfig& config);
    /// Takes the emitter meshes out of the scene.
    void Remove_Emitters();
    /// Frees everything the import built (nothing in the engine scene is released).
    void Clear();

    /// The gamma table of the last Apply_Results.
    const uint8_t* Gamma_Table() const { return m_Gamma; }
    void Build_Gamma_Table(float gamma);
    void Apply_Gamma(ZPX_VERTEX_COLOR* color) const;

    const std::vector<RadiosityBinding>& Bindings() const { return m_Bindings; }
    int32_t Mesh_Count() const { return int32_t(m_Meshes.size()); }
    double Intensity() const { return m_Intensity; }
    size_t Memory_Bytes() const;

private:
    struct Mesh_Record
    {
        ZPX_COMPLEX_GEOM* Geometry;
        ZPX_MESH* Node;
        ZPX_MATRIX World;
        int32_t First_Vertex;
        int32_t First_Face;
        int32_t Face_Count;
        bool Emitter;
    };
    struct Link
    {
        int32_t Mesh;
        int32_t Face;
        int32_t Corner;
        float Value; // pi - the angle between the two faces
    };

    void Build_Corner_Links(const RadiosityConfig& config);
    float Smoothing_Threshold(int32_t mesh_a, int32_t face_f, int32_t mesh_b, int32_t face_g,
                              const std::string& hard_tag, const std::string& angle_tag,
                              const RadiosityConfig& config) const;
    void Smooth_Colours(const RadiosityConfig& config, const std::string& hard_tag, const std::string& angle_tag);
    ZPX_VERTEX_COLOR* Colour_Of(int32_t mesh, int32_t vertex) const;

    ZPX_SCENE* m_Scene = nullptr;
    RadiosityDatabase* m_Database = nullptr;
    bool m_Imported = false;
    std::vector<RadiosityBinding> m_Bindings;
    std::vector<Mesh_Record> m_Meshes;
    std::vector<std::pair<ZPX_NODE*, ZPX_NODE*>> m_Emitters; // {mesh, parent}
    int32_t m_Vertex_Total = 0;
    int32_t m_Face_Total = 0;
    double m_Intensity = 1.0;
    // Corner links: per global vertex, its links (other corners at the same place) as a range of m_Links.
    std::vector<int32_t> m_Link_First;
    std::vector<int32_t> m_Link_Count;
    std::vector<Link> m_Links;
    uint8_t m_Gamma[256] = {};
};
