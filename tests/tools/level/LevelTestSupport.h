// Levels made in code for the level build's tests: meshes with coloured vertices, typed by user text,
// sectors built by the sector builder, external object files and a game folder to build into.
#pragma once

#include "level/Kestrane.h"
#include "platform/temp_folder.h"
#include "tools/geometry/SectorTestMeshes.h"
#include "tools/geometry/UserTextSupport.h"
#include "zpx/light.h"
#include "zpx/scene.h"

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace level_test
{
using geometry_test::Add_Text;
using geometry_test::CAPTURE_LOG;
using geometry_test::Create;
using geometry_test::Kernel;
using geometry_test::Make_Capture_Log;
using sector_test::BOX;
using sector_test::Box_Shape;
using sector_test::SHAPE;

/// Hangs a mesh of the shape under parent at the offset, its vertices coloured with colour (0xAARRGGBB in
/// the first colour, 0 in the second), named name. The mesh is not held by the caller.
inline ZPX_MESH* Add_Mesh(ZPX_NODE* parent, const char* name, const SHAPE& shape, const ZPX_VECTOR& at,
                          uint32_t colour = 0xFF804020u, bool coloured = true)
{
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    (void)mesh->Set_Name(name);
    std::vector<ZPX_VERTEX_COLOR> colours;
    if (coloured)
        colours.assign(shape.Positions.size(), ZPX_VERTEX_COLOR{colour, 0});
    ZPX_COMPLEX_GEOM* geometry = geometry_test::Make_Complex(shape.Positions, shape.Faces, {}, colours);
    (void)geometry->Refresh();
    (void)mesh->Set_Geometry(geometry);
    geometry->Release();
    ZPX_MATRIX place;
    place.m[12] = at.x;
    place.m[13] = at.y;
    place.m[14] = at.z;
    (void)mesh->Set_Local_Matrix(&place);
    EXPECT_EQ(mesh->Set_Parent(parent), 0);
    mesh->Release();
    return mesh;
}

/// Hangs a node of the class under parent at the offset (not held by the caller).
inline ZPX_NODE* Add_Node(ZPX_NODE* parent, ZPX_ID kind, const char* name, const ZPX_VECTOR& at = {0, 0, 0})
{
    auto* node = Create<ZPX_NODE>(kind);
    if (name != nullptr)
        (void)node->Set_Name(name);
    ZPX_MATRIX place;
    place.m[12] = at.x;
    place.m[13] = at.y;
    place.m[14] = at.z;
    (void)node->Set_Local_Matrix(&place);
    EXPECT_EQ(node->Set_Parent(parent), 0);
    node->Release();
    return node;
}

/// A small box (edge 2) around the origin.
inline SHAPE Small_Box()
{
    return Box_Shape({{-1, -1, -1}, {1, 1, 1}});
}

/// A held level processor with a capture log.
struct BUILD
{
    KESTRANE* Build = nullptr;
    CAPTURE_LOG* Log = nullptr;
    BUILD()
    {
        Build = new KESTRANE();
        Build->Add_Ref();
        Log = Make_Capture_Log();
        Build->Set_Log(Log);
    }
    ~BUILD()
    {
        Build->Release();
        Log->Release();
    }
    KESTRANE* operator->() const { return Build; }
    void Set(ZPX_ID field, const char* text) { EXPECT_EQ(Build->Set_Field_Value(field, &text), 0); }
    void Set(ZPX_ID field, int32_t value) { EXPECT_EQ(Build->Set_Field_Value(field, &value), 0); }
    void Set(ZPX_ID field, float value) { EXPECT_EQ(Build->Set_Field_Value(field, &value), 0); }
    bool Logged(const std::string& text) const { return Log->Text.find(text) != std::string::npos; }
};

/// Seven held working scenes, released at the end.
struct SCENES
{
    LEVEL_SCENES All;
    SCENES()
    {
        for (ZPX_SCENE** slot : {&All.Collision, &All.Static_Xref, &All.Dynamic_Xref, &All.Sprite, &All.Light_Static,
                                 &All.Light_Dynamic, &All.Light_Shadow})
            *slot = Create<ZPX_SCENE>(zpx_id::SCEN);
    }
    ~SCENES()
    {
        for (ZPX_SCENE* scene : {All.Collision, All.Static_Xref, All.Dynamic_Xref, All.Sprite, All.Light_Static,
                                 All.Light_Dynamic, All.Light_Shadow})
            scene->Release();
    }
};

/// Runs the sector builder on the scene.
inline void Build_Sectors(ZPX_SCENE* scene)
{
    auto* builder = Create<SCENE_PROCESSOR>(ZPX_ID_OF("SEBD"));
    ASSERT_NE(builder->Process(scene), nullptr);
    builder->Release();
}

/// Works in folder for the time of one test (the level build reads its working folder).
class WORKING_FOLDER
{
public:
    explicit WORKING_FOLDER(const std::string& folder) : m_Old(std::filesystem::current_path())
    {
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
    }
    ~WORKING_FOLDER() { std::filesystem::current_path(m_Old); }

private:
    std::filesystem::path m_Old;
};

/// Every file below the folder, with its content, by path relative to it.
inline std::vector<std::pair<std::string, std::string>> Files_Below(const std::string& folder)
{
    std::vector<std::pair<std::string, std::string>> files;
    if (!std::filesystem::exists(folder))
        return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
        {
            std::ifstream in(entry.path(), std::ios::binary);
            files.emplace_back(std::filesystem::relative(entry.path(), folder).string(),
                               std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        }
    std::sort(files.begin(), files.end());
    return files;
}
} // namespace level_test
