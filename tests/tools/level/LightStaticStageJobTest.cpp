// The level build's static lighting stage run by zpxjob: the static lights come back into the level, the
// meshes are lit, and the negative ambient zones (a dark box and a sphere) darken what lies inside them. The
// stage's result is read from the debug copy written after it ("Before_GammaCorrection.qs3"); the dynamic
// lights' pre-processing from the copy written after it ("After_LightDynamic.qs3").
#include "LevelTestSupport.h"
#include "platform/paths.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <sys/wait.h>

using namespace level_test;

namespace light_static_stage_test
{
// A light of the level: an omni light typed as a static light, with its colour and fading distances.
void Add_Light(ZPX_NODE* level, const char* name, const ZPX_VECTOR& at, float level_of_light, float fade_start,
               float range, const char* type = "Type = LIGHT_S\r")
{
    ZPX_NODE* light = Add_Node(level, zpx_id::LOMN, name, at);
    const ZPX_COLOR color(level_of_light, level_of_light, level_of_light, 1.0f);
    EXPECT_EQ(light->Set_Field_Value(zpx_field::Light_Color, &color), 0);
    EXPECT_EQ(light->Set_Field_Value(zpx_field::Light_Fade_Start, &fade_start), 0);
    EXPECT_EQ(light->Set_Field_Value(zpx_field::Light_Fade_End, &range), 0);
    Add_Text(light, {type});
}

// A small box (edge 2) at a place, its vertices coloured and given normals pointing away from its centre, so the
// static lighting lights it.
void Add_Box(ZPX_NODE* level, const char* name, const ZPX_VECTOR& at)
{
    const SHAPE shape = Small_Box();
    std::vector<ZPX_VECTOR> normals;
    for (const ZPX_VECTOR& p : shape.Positions)
    {
        const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        normals.push_back(ZPX_VECTOR(p.x / length, p.y / length, p.z / length));
    }
    const std::vector<ZPX_VERTEX_COLOR> colours(shape.Positions.size(), ZPX_VERTEX_COLOR{0xFF406080u, 0});
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    (void)mesh->Set_Name(name);
    ZPX_COMPLEX_GEOM* geometry = geometry_test::Make_Complex(shape.Positions, shape.Faces, normals, colours);
    (void)geometry->Refresh();
    (void)mesh->Set_Geometry(geometry);
    geometry->Release();
    ZPX_MATRIX place;
    place.Set_Translation(at);
    (void)mesh->Set_Local_Matrix(&place);
    EXPECT_EQ(mesh->Set_Parent(level), 0);
    Add_Text(mesh, {"Type = OBJ_S\r"});
    mesh->Release();
}

// A game folder with a one-sector level: a floor, a crate and a control box lit by a lamp; with zones, a box
// zone (fade mode 9: dark inside) around the floor and a sphere zone around the crate, both giving no light.
struct LEVEL
{
    test::TempFolder Folder;
    std::string Decor;

    explicit LEVEL(bool zones)
    {
        Decor = Folder / "Datas/Decors/Town";
        std::filesystem::create_directories(Decor);
        std::filesystem::create_directories(Folder / "Datas/Levels/Town");
        auto* level = Create<ZPX_SCENE>(zpx_id::SCEN);
        Add_Mesh(level, "Sector_Hall", Box_Shape({{0, 0, 0}, {100, 100, 100}}), ZPX_VECTOR(0, 0, 0));
        for (const auto& [name, at] : {std::pair<const char*, ZPX_VECTOR>{"Floor", {50, 10, 50}},
                                       {"Crate", {20, 20, 20}},
                                       {"Control", {80, 20, 80}}})
            Add_Box(level, name, at);
        Add_Light(level, "Lamp", {50, 50, 50}, 1.0f, 200.0f, 400.0f);
        if (zones)
        {
            Add_Light(level, "Ambient_Neg_Box_40_0_40_60_20_60_9", {0, 0, 0}, 0.0f, 0.0f, 1.0f);
            Add_Light(level, "AMBIENT_NEG_crate", {20, 20, 20}, 0.0f, 5.0f, 10.0f);
            // A dynamic light on a corner of the control box: it reaches the faces around that corner only.
            Add_Light(level, "Torch", {81, 21, 81}, 1.0f, 0.5f, 1.5f, "Type = LIGHT_D\r");
        }
        EXPECT_EQ(Kernel()->Save_Object(level, (Decor + "/town.qs3").c_str()), 0);
        level->Release();
    }

    // zpxjob builds the level with its debug copies; its exit code.
    int Build(bool fast = true) const
    {
        const std::string run =
            "cd '" + Decor + "' && " + platform::ExecutableFolder() +
            "/zpxjob -q --proc KSTU --set 'object reference path=" + Folder.Path() + "/" +
            "' --set 'octree output file=level.oct' --set 'debug_mode=1' --set 'fast_light=" + (fast ? "1" : "0") +
            "' " + "-o out.qs3 --log job.log town.qs3 >/dev/null 2>&1";
        const int status = std::system(run.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The sum of the three channels (both bytes) of every vertex colour of the mesh after the stage; -1 when the
    // copy or the mesh is missing.
    int64_t Light_Of(const char* mesh_name) const
    {
        ZPX_REFERENCE* loaded = Kernel()->Load_Object((Decor + "/debug/Before_GammaCorrection.qs3").c_str(), 0);
        if (loaded == nullptr)
            return -1;
        loaded->Add_Ref();
        int64_t sum = -1;
        ZPX_NODE* node = static_cast<ZPX_SCENE*>(loaded)->Find_Node(mesh_name);
        if (node != nullptr && node->Is_Kind_Of(zpx_id::MESH))
            if (ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry())
            {
                const ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
                sum = 0;
                for (int i = 0; data->Colors != nullptr && i < data->Color_Count; ++i)
                    for (int shift : {0, 8, 16})
                        sum += ((data->Colors[i].Color >> shift) & 255) + ((data->Colors[i].Second >> shift) & 255);
            }
        loaded->Release();
        return sum;
    }
};

TEST(LightStaticStage, ZpxjobDarkensTheLevelInsideItsNegativeAmbientZones)
{
    LEVEL plain(false), zoned(true);
    ASSERT_EQ(plain.Build(), 0) << plain.Folder.ReadFile("Datas/Decors/Town/job.log");
    ASSERT_EQ(zoned.Build(), 0) << zoned.Folder.ReadFile("Datas/Decors/Town/job.log");
    const std::string log = zoned.Folder.ReadFile("Datas/Decors/Town/job.log");
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    // Lit without zones; inside the box and the sphere's fade start, black; the control box as lit as before.
    for (const char* name : {"Floor", "Crate", "Control"})
        EXPECT_GT(plain.Light_Of(name), 0) << name;
    EXPECT_EQ(zoned.Light_Of("Floor"), 0);
    EXPECT_EQ(zoned.Light_Of("Crate"), 0);
    EXPECT_EQ(zoned.Light_Of("Control"), plain.Light_Of("Control"));
    // Without fast_light the static lighting samples and smooths more (sample and smooth shadow 2, not 0): the
    // same level comes out lit otherwise.
    LEVEL slow(false);
    ASSERT_EQ(slow.Build(false), 0) << slow.Folder.ReadFile("Datas/Decors/Town/job.log");
    EXPECT_GT(slow.Light_Of("Floor"), 0);
    EXPECT_NE(slow.Light_Of("Floor"), plain.Light_Of("Floor"));

    // The dynamic lights' pre-processing, in the build's debug mode: every mesh is replaced, the floor and the
    // crate (no dynamic light) by one numbered mesh each, the control box (the torch reaches the faces around
    // one corner) by two; the torch is in the level.
    ZPX_REFERENCE* loaded = Kernel()->Load_Object((zoned.Decor + "/debug/After_LightDynamic.qs3").c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    loaded->Add_Ref();
    auto* level = static_cast<ZPX_SCENE*>(loaded);
    EXPECT_EQ(level->Find_Node("Control"), nullptr);
    EXPECT_NE(level->Find_Node("Torch"), nullptr);
    int split = 0;
    std::function<void(ZPX_NODE*)> count = [&](ZPX_NODE* node)
    {
        if (node->Is_Kind_Of(zpx_id::MESH) && node->Get_Name() != nullptr &&
            std::string(node->Get_Name()).rfind("mesh ", 0) == 0)
            ++split;
        for (int i = 0; i < node->Child_Count(); ++i)
            count(node->Get_Child(i));
        if (node->Is_Kind_Of(zpx_id::SECT))
            for (int i = 0; i < static_cast<ZPX_SECTOR*>(node)->Member_Count(); ++i)
                count(static_cast<ZPX_SECTOR*>(node)->Get_Member(i));
    };
    count(level);
    EXPECT_EQ(split, 4);
    loaded->Release();
}
} // namespace light_static_stage_test
