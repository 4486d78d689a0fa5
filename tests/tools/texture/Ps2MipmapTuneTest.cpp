// PlayStation 2 mipmap tuning: coefficients from world-to-texel edge ratios, excluded and unprocessed
// textures (particle systems, projectors, light effects), the repeated passes with a halved threshold, and every
// geometry kind through the complexifier.
#include "texture/Ps2MipmapTune.h"

#include "frame/ToolIds.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "texture/MergeMaterials.h"
#include "tools/geometry/GeometryTestSupport.h"
#include "tools/geometry/ProgressiveTestMeshes.h"
#include "zpx/fx.h"
#include "zpx/gfx.h"
#include "zpx/progressive.h"
#include "zpx/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

using namespace geometry_test;

namespace
{
// A held texture unit of a 64 x 64 image, named and put in the scene's device.
ZPX_TEXTURE_UNIT* Texture(ZPX_SCENE* scene, const char* name, float coefficient = PS2_MIPMAP_TUNE::kUnset)
{
    auto* image = Create<ZPX_IMAGE>(zpx_id::IMAG);
    ZPX_IMAGE_HEADER header = {zpx_format::RGBA, 64, 64, 1, 0};
    image->Set_Header(&header);
    auto* texture = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    texture->Set_Name(name);
    texture->Set_Image(image);
    texture->Set_Mipmap_Coefficient(coefficient);
    image->Release();
    scene->Get_Gfx()->Add_Texture(texture);
    return texture;
}

// A right triangle of world legs `size` with texel legs `texels` (texture coordinates in texels), drawn with
// the texture through a textured material; x0 places it.
ZPX_COMPLEX_GEOM* Triangle(ZPX_MATERIAL* material, ZPX_TEXTURE_UNIT* texture, float size, float texels)
{
    auto* geometry = Make_Complex({{0, 0, 0}, {size, 0, 0}, {0, size, 0}}, {{0, 1, 2, material}}, {}, {},
                                  {{0, 0}, {texels, 0}, {0, texels}});
    geometry->Get_Face(0)->Textures[0] = texture;
    texture->Add_Ref();
    return geometry;
}

ZPX_MESH* Add(ZPX_SCENE* scene, ZPX_GEOMETRY* geometry, const char* name)
{
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    mesh->Set_Name(name);
    mesh->Set_Geometry(geometry);
    mesh->Set_Parent(scene);
    mesh->Release();
    return mesh;
}

struct RATIO_CASE
{
    float World;
    float Texels; // texture-space leg in texels of the 64-texel image
    float Expected;
};
} // namespace

TEST(Ps2MipmapTune, CoefficientIsLog2Of640OverTheMeanEdgeRatio)
{
    const RATIO_CASE cases[] = {{20, 64, 5.0f}, {40, 64, 4.0f}, {10, 64, 6.0f}, {5, 16, 5.0f}, {640, 64, 0.0f}};
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    ZPX_MATERIAL* textured = Make_Material(0x100, "textured");
    std::vector<ZPX_TEXTURE_UNIT*> textures;
    for (const RATIO_CASE& c : cases)
    {
        ZPX_TEXTURE_UNIT* texture = Texture(scene, "t");
        ZPX_COMPLEX_GEOM* geometry = Triangle(textured, texture, c.World, c.Texels);
        Add(scene, geometry, "mesh");
        geometry->Release();
        textures.push_back(texture);
    }
    auto* tune = Create<SCENE_PROCESSOR>(zpx_tools_id::PSMT);
    ASSERT_NE(tune, nullptr);
    CAPTURE_LOG* log = Make_Capture_Log();
    tune->Set_Log(log);
    EXPECT_EQ(tune->Process(scene), scene);
    for (size_t i = 0; i < textures.size(); ++i)
        EXPECT_NEAR(textures[i]->Get_Mipmap_Coefficient(), cases[i].Expected, 1e-4f) << i;
    EXPECT_EQ(log->Text.find("Warning"), std::string::npos);
    tune->Release();
    log->Release();
    for (ZPX_TEXTURE_UNIT* texture : textures)
        texture->Release();
    textured->Release();
    scene->Release();
}

// Particle textures and (with the field) already tuned textures are left alone; faces of untextured
// materials do not count; a texture nothing draws reads as not tuned.
TEST(Ps2MipmapTune, ExcludedTexturesKeepTheirCoefficients)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    ZPX_MATERIAL* textured = Make_Material(0x100);
    ZPX_MATERIAL* plain = Make_Material(0);
    ZPX_TEXTURE_UNIT* particle = Texture(scene, "particle", 1.5f);
    ZPX_TEXTURE_UNIT* tuned = Texture(scene, "tuned", 2.0f);
    ZPX_TEXTURE_UNIT* fresh = Texture(scene, "fresh");
    ZPX_TEXTURE_UNIT* untextured = Texture(scene, "untextured", 3.0f);
    auto* particles = Create<ZPX_PARTICLE_SYSTEM>(zpx_id::FXQP);
    particles->Set_Texture(particle);
    particles->Set_Parent(scene);
    ZPX_TEXTURE_UNIT* glow = Texture(scene, "glow", 0.5f);
    auto* effect = Create<ZPX_LIGHT_EFFECT>(zpx_id::FXLT);
    effect->Set_Texture(glow);
    effect->Set_Parent(scene);
    ZPX_TEXTURE_UNIT* beam = Texture(scene, "beam", 0.25f);
    auto* projector = Create<ZPX_PROJECTOR>(zpx_id::FXPJ);
    projector->Set_Texture(beam);
    projector->Set_Parent(scene);
    auto* stray = Create<ZPX_PARTICLE_SYSTEM>(zpx_id::FXQP); // its texture is not in the device's list
    auto* outside = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    stray->Set_Texture(outside);
    stray->Set_Parent(scene);
    for (auto [material, texture] :
         {std::pair{textured, tuned}, std::pair{textured, fresh}, std::pair{plain, untextured}})
    {
        ZPX_COMPLEX_GEOM* geometry = Triangle(material, texture, 20, 64);
        Add(scene, geometry, "mesh");
        geometry->Release();
    }
    auto* tune = Create<SCENE_PROCESSOR>(zpx_tools_id::PSMT);
    const int32_t on = 1;
    ASSERT_EQ(tune->Set_Field_Value(zpx_tools_field::Tune_Unprocessed_Only, &on), 0);
    CAPTURE_LOG* log = Make_Capture_Log();
    tune->Set_Log(log);
    tune->Process(scene);
    EXPECT_FLOAT_EQ(particle->Get_Mipmap_Coefficient(), 1.5f);
    EXPECT_FLOAT_EQ(glow->Get_Mipmap_Coefficient(), 0.5f);
    EXPECT_FLOAT_EQ(beam->Get_Mipmap_Coefficient(), 0.25f);
    EXPECT_FLOAT_EQ(tuned->Get_Mipmap_Coefficient(), 2.0f);
    EXPECT_NEAR(fresh->Get_Mipmap_Coefficient(), 5.0f, 1e-4f);
    EXPECT_FLOAT_EQ(untextured->Get_Mipmap_Coefficient(), 3.0f); // set already: left alone
    tune->Release();
    log->Release();

    // Without the field the untextured-only texture is not drawn by any counted face: not tuned.
    auto* again = Create<SCENE_PROCESSOR>(zpx_tools_id::PSMT);
    CAPTURE_LOG* log2 = Make_Capture_Log();
    again->Set_Log(log2);
    again->Process(scene);
    EXPECT_FLOAT_EQ(untextured->Get_Mipmap_Coefficient(), PS2_MIPMAP_TUNE::kUnset);
    EXPECT_NEAR(tuned->Get_Mipmap_Coefficient(), 5.0f, 1e-4f);
    EXPECT_FLOAT_EQ(particle->Get_Mipmap_Coefficient(), 1.5f);
    EXPECT_FLOAT_EQ(glow->Get_Mipmap_Coefficient(), 0.5f);
    EXPECT_FLOAT_EQ(beam->Get_Mipmap_Coefficient(), 0.25f);
    again->Release();
    log2->Release();

    // The merge of textures rebuilding the device's list keeps the effects' textures, light effect first.
    auto* merge = Create<SCENE_PROCESSOR>(zpx_tools_id::TEXM);
    ASSERT_EQ(merge->Set_Field_Value(zpx_tools_field::Rebuild_List, &on), 0);
    merge->Process(scene);
    std::vector<ZPX_TEXTURE_UNIT*> listed;
    for (int i = 0; i < scene->Get_Gfx()->Texture_Count(); ++i)
        listed.push_back(scene->Get_Gfx()->Get_Texture(i));
    for (ZPX_TEXTURE_UNIT* kept : {particle, glow, beam})
        EXPECT_NE(std::find(listed.begin(), listed.end(), kept), listed.end()) << kept->Get_Name();
    merge->Release();
    for (ZPX_REFERENCE* object :
         std::initializer_list<ZPX_REFERENCE*>{textured, plain, particle, tuned, fresh, untextured, particles, stray,
                                               outside, glow, effect, beam, projector})
        object->Release();
    scene->Release();
}

// Edges shorter than the threshold make the pass repeat with the threshold halved; a texture whose edges
// never count is named after 20 passes and keeps 0. Primitives and multi-geometries are read through the
// complexifier, and a geometry shared by two meshes counts once.
TEST(Ps2MipmapTune, ShortEdgesRepeatThePassAndEveryGeometryKindCounts)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    ZPX_MATERIAL* textured = Make_Material(0x100);
    ZPX_TEXTURE_UNIT* small = Texture(scene, "small");
    ZPX_TEXTURE_UNIT* flat = Texture(scene, "flat");
    ZPX_TEXTURE_UNIT* drawn = Texture(scene, "drawn");
    // Texel legs of 0.0384 (0.0006 of the image): uv2 = 3.6e-7 counts from the third pass on.
    ZPX_COMPLEX_GEOM* tiny = Triangle(textured, small, 0.0006f * 20, 0.0384f);
    Add(scene, tiny, "tiny");
    tiny->Release();
    ZPX_COMPLEX_GEOM* zero = Triangle(textured, flat, 20, 0);
    Add(scene, zero, "zero");
    zero->Release();

    auto* primitive = Create<ZPX_PRIMITIVE>(zpx_id::PRIM);
    primitive->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, 3);
    primitive->Set_Vertex_Components(0x100, 3);
    ZPX_VERTEX_DATA* data = primitive->Get_Vertex_Data();
    data->Positions[1] = ZPX_VECTOR(20, 0, 0);
    data->Positions[2] = ZPX_VECTOR(0, 20, 0);
    data->Uv[0].Items[1] = ZPX_UV{64, 0};
    data->Uv[0].Items[2] = ZPX_UV{0, 64};
    primitive->Set_Material(textured);
    primitive->Set_Texture(drawn, 0);
    uint32_t* entries = primitive->Alloc_Indices(3);
    for (uint32_t i = 0; i < 3; ++i)
        entries[i] = i | (i << 16);
    auto* multi = Create<ZPX_MULTI_GEOM>(zpx_id::MTGM);
    multi->Add_Part(primitive);
    Add(scene, multi, "first");
    Add(scene, multi, "second"); // shared: counted once
    primitive->Release();
    multi->Release();

    auto* tune = Create<SCENE_PROCESSOR>(zpx_tools_id::PSMT);
    CAPTURE_LOG* log = Make_Capture_Log();
    tune->Set_Log(log);
    tune->Process(scene);
    EXPECT_NEAR(small->Get_Mipmap_Coefficient(), 5.0f, 1e-3f);
    EXPECT_NEAR(drawn->Get_Mipmap_Coefficient(), 5.0f, 1e-4f);
    EXPECT_FLOAT_EQ(flat->Get_Mipmap_Coefficient(), 0.0f);
    EXPECT_NE(log->Text.find("Warning: Possibly bad tuning for texture(s):"), std::string::npos) << log->Text;
    EXPECT_NE(log->Text.find("Tex  : flat"), std::string::npos);
    EXPECT_EQ(log->Text.find("Tex  : small"), std::string::npos);
    tune->Release();
    log->Release();
    for (ZPX_REFERENCE* object : std::initializer_list<ZPX_REFERENCE*>{textured, small, flat, drawn})
        object->Release();
    scene->Release();
}

// Through zpxjob on a saved scene: the loaded scene's device knows the textures its faces draw with, so the
// tuning reaches them (ratio 20 gives 5, 40 gives 4, 10 gives 6) and the coefficients are saved; then two
// textures named "Rock" and "ROCK" merge into one, which keeps the first one's coefficient.
TEST(Ps2MipmapTune, ZpxjobTunesAndMergesTheTexturesOfASavedScene)
{
    const RATIO_CASE cases[] = {{20, 64, 5.0f}, {40, 64, 4.0f}, {10, 64, 6.0f}, {20, 64, 5.0f}};
    const char* names[] = {"Rock", "Sand", "Moss", "ROCK"};
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    ZPX_MATERIAL* textured = Make_Material(0x100, "textured");
    std::vector<ZPX_TEXTURE_UNIT*> textures;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        ZPX_TEXTURE_UNIT* texture = Texture(scene, names[i]);
        ZPX_COMPLEX_GEOM* geometry = Triangle(textured, texture, cases[i].World, cases[i].Texels);
        Add(scene, geometry, names[i]);
        geometry->Release();
        textures.push_back(texture);
    }
    test::TempFolder folder;
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    for (ZPX_TEXTURE_UNIT* texture : textures)
        texture->Release();
    textured->Release();
    scene->Release();

    std::string run = platform::ExecutableFolder() + "/zpxjob -q --proc PSMT --proc TEXM -o '" + (folder / "out.qs3") +
                      "' --log '" + (folder / "job.log") + "' '" + (folder / "in.qs3") + "' 2>/dev/null";
    int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << folder.ReadFile("job.log");
    ZPX_REFERENCE* object = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    auto* loaded = static_cast<ZPX_SCENE*>(object);
    ASSERT_EQ(loaded->Child_Count(), 4);
    std::vector<ZPX_TEXTURE_UNIT*> drawn;
    for (int i = 0; i < loaded->Child_Count(); ++i)
    {
        auto* mesh = static_cast<ZPX_MESH*>(loaded->Get_Child(i));
        auto* geometry = static_cast<ZPX_COMPLEX_GEOM*>(mesh->Get_Geometry());
        ASSERT_NE(geometry, nullptr);
        drawn.push_back(geometry->Get_Face(0)->Textures[0]);
        ASSERT_NE(drawn.back(), nullptr) << i;
        EXPECT_NEAR(drawn.back()->Get_Mipmap_Coefficient(), cases[i].Expected, 1e-4f) << names[i];
    }
    EXPECT_EQ(drawn[3], drawn[0]); // "ROCK" merged into "Rock"
    EXPECT_NE(drawn[1], drawn[0]);
    loaded->Release();
}

// Through zpxjob: a mesh made progressive is tuned like any other (no "Unknown geom type"); a light effect and
// a projector are stored with their textures, which keep their coefficients, and the projector's material
// merges with an equal one of a mesh.
TEST(Ps2MipmapTune, ZpxjobTunesProgressiveMeshesAndLeavesEffectTexturesAlone)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    ZPX_MATERIAL* textured = Make_Material(0x100, "textured");
    ZPX_TEXTURE_UNIT* ball_texture = Texture(scene, "Ball");
    ZPX_COMPLEX_GEOM* ball = progressive_test::Make_Geometry(progressive_test::Sphere(10, 16), textured);
    for (int f = 0; f < ball->Face_Count(); ++f)
    {
        ball->Get_Face(f)->Textures[0] = ball_texture;
        ball_texture->Add_Ref();
    }
    Add(scene, ball, "ball");
    ball->Release();
    ZPX_TEXTURE_UNIT* floor_texture = Texture(scene, "Floor");
    ZPX_COMPLEX_GEOM* floor = Triangle(textured, floor_texture, 20, 64);
    Add(scene, floor, "floor");
    floor->Release();

    ZPX_TEXTURE_UNIT* glow = Texture(scene, "Glow", 1.5f);
    auto* effect = Create<ZPX_LIGHT_EFFECT>(zpx_id::FXLT);
    ASSERT_EQ(effect->Set_Name("glow"), 0);
    ASSERT_EQ(effect->Set_Texture(glow), 0);
    ASSERT_EQ(effect->Set_Parent(scene), 0);
    ZPX_TEXTURE_UNIT* beam = Texture(scene, "Beam", 2.5f);
    ZPX_MATERIAL* twin = Make_Material(0x100, "textured"); // equal to the meshes' material
    auto* projector = Create<ZPX_PROJECTOR>(zpx_id::FXPJ);
    ASSERT_EQ(projector->Set_Name("beam"), 0);
    ASSERT_EQ(projector->Set_Texture(beam), 0);
    ASSERT_EQ(projector->Set_Material(twin), 0);
    ASSERT_EQ(projector->Set_Parent(scene), 0);
    ASSERT_EQ(scene->Add_Material(textured), 0);
    ASSERT_EQ(scene->Add_Material(twin), 0);
    test::TempFolder folder;
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    for (ZPX_REFERENCE* object : std::initializer_list<ZPX_REFERENCE*>{textured, ball_texture, floor_texture, glow,
                                                                       effect, beam, twin, projector})
        object->Release();
    scene->Release();

    const std::string run = platform::ExecutableFolder() + "/zpxjob -q --proc PROB --proc PSMT -o '" +
                            (folder / "out.qs3") + "' --log '" + (folder / "job.log") + "' '" + (folder / "in.qs3") +
                            "' 2>/dev/null";
    const int status = std::system(run.c_str());
    const std::string log = folder.ReadFile("job.log");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_EQ(log.find("Unknown geom type"), std::string::npos) << log;
    ZPX_REFERENCE* object = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    auto* loaded = static_cast<ZPX_SCENE*>(object);
    ZPX_NODE* made = loaded->Find_Child("ball");
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(static_cast<ZPX_MESH*>(made)->Get_Geometry()->Is_Kind_Of(zpx_id::PRGM));
    auto texture_named = [&](const char* name) -> ZPX_TEXTURE_UNIT*
    {
        ZPX_GFX* gfx = loaded->Get_Gfx();
        for (int i = 0; i < gfx->Texture_Count(); ++i)
            if (const char* own = gfx->Get_Texture(i)->Get_Name(); own != nullptr && std::string(own) == name)
                return gfx->Get_Texture(i);
        return nullptr;
    };
    ZPX_NODE* loaded_effect = loaded->Find_Child("glow");
    ASSERT_NE(loaded_effect, nullptr);
    ASSERT_TRUE(loaded_effect->Is_Kind_Of(zpx_id::FXLT));
    ZPX_TEXTURE_UNIT* glow_texture = static_cast<ZPX_LIGHT_EFFECT*>(loaded_effect)->Get_Texture();
    ASSERT_NE(glow_texture, nullptr);
    EXPECT_STREQ(glow_texture->Get_Name(), "Glow");
    EXPECT_FLOAT_EQ(glow_texture->Get_Mipmap_Coefficient(), 1.5f);
    for (const char* name : {"Ball", "Floor"})
        ASSERT_NE(texture_named(name), nullptr) << name;
    const float ball_coefficient = texture_named("Ball")->Get_Mipmap_Coefficient();
    EXPECT_NE(ball_coefficient, PS2_MIPMAP_TUNE::kUnset);
    EXPECT_NE(ball_coefficient, 0.0f);
    EXPECT_NEAR(texture_named("Floor")->Get_Mipmap_Coefficient(), 5.0f, 1e-4f);
    ZPX_NODE* loaded_projector = loaded->Find_Child("beam");
    ASSERT_NE(loaded_projector, nullptr);
    ASSERT_TRUE(loaded_projector->Is_Kind_Of(zpx_id::FXPJ));
    ZPX_TEXTURE_UNIT* beam_texture = static_cast<ZPX_PROJECTOR*>(loaded_projector)->Get_Texture();
    ASSERT_NE(beam_texture, nullptr);
    EXPECT_FLOAT_EQ(beam_texture->Get_Mipmap_Coefficient(), 2.5f);
    auto* progressive = static_cast<ZPX_PROGRESSIVE_GEOM*>(static_cast<ZPX_MESH*>(made)->Get_Geometry());
    EXPECT_EQ(static_cast<ZPX_PROJECTOR*>(loaded_projector)->Get_Material(), progressive->Get_Material())
        << "the projector's material merged with the meshes' equal one";
    loaded->Release();
}
