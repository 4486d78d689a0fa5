// PlayStation 2 mipmap tuning of skinned meshes through zpxjob: a skinned primitive ('SKIM') is read through the
// complexifier's skin conversion, and the progressive skin ('PSKM') that the progressive builder makes of it
// too; both give the coefficient of the character's drawn faces in world space.
#include "frame/ToolIds.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "texture/Ps2MipmapTune.h"
#include "tools/geometry/GeometryTestSupport.h"
#include "tools/geometry/SkinTestMeshes.h"
#include "zpx/gfx.h"
#include "zpx/progressive.h"
#include "zpx/scene.h"
#include "zpx/skin.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace
{
// log2(640 / mean world-to-texture edge ratio) over every edge of every face, texture coordinates divided by the
// image's side, edges below the first pass's threshold left out.
float Expected_Skin_Coefficient(const progressive_test::MESH& mesh, float side)
{
    double sum = 0.0;
    int count = 0;
    for (const progressive_test::MESH_FACE& face : mesh.Faces)
    {
        for (int k = 0; k < 3; ++k)
        {
            // The third edge wraps back to the first corner: k = 2 gives j = 0. An edge shared by
            // two faces is counted once for each.
            const int j = (k + 1) % 3;
            const ZPX_VECTOR& a = mesh.Positions[face.Vertex[k]];
            const ZPX_VECTOR& b = mesh.Positions[face.Vertex[j]];
            // Positions and texture coordinates have separate indices, so a corner on a texture
            // seam can share its position but not its coordinates.
            const ZPX_UV& ua = mesh.Uvs[face.Uv[k]];
            const ZPX_UV& ub = mesh.Uvs[face.Uv[j]];
            const float ds = (ub.u - ua.u) / side, dt = (ub.v - ua.v) / side;
            const float uv2 = ds * ds + dt * dt;
            const float w2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z);
            // The threshold is on the squared length, so an edge counts from 0.001 of the image
            // side; this also keeps a zero texture length from making the ratio infinite. An edge
            // without world length would add 0 and pull the mean down.
            if (uv2 >= 0.000001f && w2 != 0.0f)
            {
                // The inverse root is world length over texture length: a world edge of 20 across
                // the whole image gives 20, and a mean of 20 gives log2(640 / 20) = 5.
                sum += 1.0 / std::sqrt(double(uv2) / double(w2));
                ++count;
            }
        }
    }
    // With no counted edge there is no mean to take, and kUnset tells the caller so.
    return count > 0 ? float(std::log2(640.0 / (sum / count))) : PS2_MIPMAP_TUNE::kUnset;
}
} // namespace

// Computes the expected coefficient from the scene in memory, saves the scene once, then runs two
// separate jobs on that file. The first tunes the skinned primitive as it is, the second makes it
// progressive beforehand; both must reach the same value.
TEST(Ps2MipmapTuneSkin, ZpxjobTunesSkinnedPrimitivesAndProgressiveSkins)
{
    ZPX_MATERIAL* textured = geometry_test::Make_Material(0x100, "textured");
    skin_test::SKIN_SCENE s = skin_test::Make_Skin_Scene(textured);
    ASSERT_NE(s.Body->Get_Geometry(), nullptr);
    auto* skin = static_cast<ZPX_SKINNED_PRIMITIVE*>(s.Body->Get_Geometry());
    ASSERT_TRUE(skin->Is_Class(zpx_id::SKIM));

    // The character's texture coordinates run over 0..1: an image of 2 x 2 texels keeps its edges above the
    // first pass's threshold.
    constexpr float kSide = 2.0f;
    auto* image = geometry_test::Create<ZPX_IMAGE>(zpx_id::IMAG);
    // The side matters for the threshold: with 2 an edge counts from 0.002 coordinate units, while
    // a side of 64 would need 0.064.
    ZPX_IMAGE_HEADER header = {zpx_format::RGBA, int(kSide), int(kSide), 1, 0};
    ASSERT_EQ(image->Set_Header(&header), 0);
    // The texture unit the strips draw with (the strip builder's copy of the faces' one) gets the image.
    auto* complexify = geometry_test::Create<SCENE_COMPLEXIFY>(zpx_tools_id::SCCY);
    ZPX_COMPLEX_GEOM* drawn = complexify->Convert_Primitive(skin);
    complexify->Release();
    ASSERT_TRUE(drawn != nullptr && drawn->Face_Count() > 0);
    drawn->Add_Ref();
    ZPX_TEXTURE_UNIT* texture = drawn->Get_Face(0)->Textures[0];
    drawn->Release();
    ASSERT_NE(texture, nullptr);
    // This name is the key by which the texture is found again in the loaded output, where the
    // pointers of this scene mean nothing.
    ASSERT_EQ(texture->Set_Name("Skin"), 0);
    ASSERT_EQ(texture->Set_Image(image), 0);
    // Saved as unset, so a coefficient found in an output comes from the tuning and not from the
    // input.
    texture->Set_Mipmap_Coefficient(PS2_MIPMAP_TUNE::kUnset);
    image->Release();
    ASSERT_EQ(s.Scene->Get_Gfx()->Add_Texture(texture), 0);

    const float expected = Expected_Skin_Coefficient(skin_test::Drawn_Mesh(s, true), kSide);
    // If no edge had counted, the expected value would be kUnset, and a texture the job never
    // touched would pass.
    ASSERT_NE(expected, PS2_MIPMAP_TUNE::kUnset);

    test::TempFolder folder;
    ASSERT_EQ(geometry_test::Kernel()->Save_Object(s.Scene, (folder / "in.qs3").c_str()), 0);
    s.Scene->Release();
    textured->Release();

    auto run = [&](const std::string& procs, const char* out)
    {
        const std::string line = platform::ExecutableFolder() + "/zpxjob -q " + procs + " -o '" + (folder / out) +
                                 "' --log '" + (folder / "job.log") + "' '" + (folder / "in.qs3") + "' 2>/dev/null";
        // std::system returns a wait status, so the exit code may be read only once WIFEXITED
        // holds.
        const int status = std::system(line.c_str());
        const std::string log = folder.ReadFile("job.log");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
        // The log is searched as well, so a run that exits with 0 but reports a geometry it cannot
        // read, or a doubtful tuning, still fails.
        EXPECT_EQ(log.find("Unknown geom type"), std::string::npos) << log;
        EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
    };
    // The body's geometry kind after the run and its texture's coefficient.
    auto tuned = [&](const char* out, ZPX_ID kind) -> float
    {
        ZPX_REFERENCE* object = geometry_test::Kernel()->Load_Object((folder / out).c_str(), 0);
        EXPECT_TRUE(object != nullptr && object->Is_Kind_Of(zpx_id::SCEN));
        // The lambda returns a float, which rules out ASSERT; the EXPECT records the failure and
        // this test stops the use of a null or wrong object.
        if (object == nullptr || !object->Is_Kind_Of(zpx_id::SCEN))
            return 0.0f;
        object->Add_Ref();
        auto* loaded = static_cast<ZPX_SCENE*>(object);
        float coefficient = 0.0f;
        ZPX_NODE* body = loaded->Find_Child("body");
        ZPX_GEOMETRY* geometry = body != nullptr ? static_cast<ZPX_MESH*>(body)->Get_Geometry() : nullptr;
        EXPECT_TRUE(geometry != nullptr && geometry->Is_Class(kind)) << out;
        ZPX_GFX* gfx = loaded->Get_Gfx();
        // Names can be null and must be tested before a std::string is made of them. If no texture
        // is named "Skin", the result stays 0.
        for (int i = 0; i < gfx->Texture_Count(); ++i)
            if (const char* name = gfx->Get_Texture(i)->Get_Name(); name != nullptr && std::string(name) == "Skin")
                coefficient = gfx->Get_Texture(i)->Get_Mipmap_Coefficient();
        loaded->Release();
        return coefficient;
    };

    run("--proc PSMT", "skin.qs3");
    EXPECT_NEAR(tuned("skin.qs3", zpx_id::SKIM), expected, 1e-3f);

    // The order matters: PROB has to replace the skin before PSMT reads it, or the progressive
    // kind would not be exercised. The input is again in.qs3, so nothing carries over from the
    // first run.
    run("--proc PROB --proc PSMT", "progressive.qs3");
    EXPECT_NEAR(tuned("progressive.qs3", zpx_id::PSKM), expected, 1e-3f);
}

// The static builder's geometry ('STGM') is read through the complexifier's static conversion: its faces give
// the coefficient of the triangles it was built from (world leg 20 over a 64-texel leg: 5).
TEST(Ps2MipmapTuneSkin, ZpxjobTunesStaticGeometry)
{
    auto* scene = geometry_test::Create<ZPX_SCENE>(zpx_id::SCEN);
    ZPX_MATERIAL* textured = geometry_test::Make_Material(0x100, "textured");
    auto* image = geometry_test::Create<ZPX_IMAGE>(zpx_id::IMAG);
    ZPX_IMAGE_HEADER header = {zpx_format::RGBA, 64, 64, 1, 0};
    ASSERT_EQ(image->Set_Header(&header), 0);
    auto* texture = geometry_test::Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    ASSERT_EQ(texture->Set_Name("Stone"), 0);
    ASSERT_EQ(texture->Set_Image(image), 0);
    texture->Set_Mipmap_Coefficient(PS2_MIPMAP_TUNE::kUnset);
    image->Release();
    ASSERT_EQ(scene->Get_Gfx()->Add_Texture(texture), 0);
    for (int i = 0; i < 2; ++i)
    {
        // The triangles have legs of 20 and start 30 apart, covering x from 0 to 20 and from 30 to
        // 50, so they do not overlap.
        const float x = 30.0f * float(i);
        // Coordinates are in texels here: a leg of 64 over the 64-texel side is 1, giving 20 / 1 =
        // 20. The long edge gives the same, 28.28 / 1.414, so the mean is exactly 20 whichever
        // edges are drawn.
        ZPX_COMPLEX_GEOM* geometry = geometry_test::Make_Complex(
            {{x, 0, 0}, {x + 20, 0, 0}, {x, 20, 0}}, {{0, 1, 2, textured}}, {}, {}, {{0, 0}, {64, 0}, {0, 64}});
        geometry->Get_Face(0)->Textures[0] = texture;
        // Both faces share the one texture, and each slot needs a reference of its own; the one
        // from Create is released after saving.
        texture->Add_Ref();
        auto* mesh = geometry_test::Create<ZPX_MESH>(zpx_id::MESH);
        mesh->Set_Name(i == 0 ? "wall" : "floor");
        mesh->Set_Geometry(geometry);
        mesh->Set_Parent(scene);
        mesh->Release();
        geometry->Release();
    }
    test::TempFolder folder;
    ASSERT_EQ(geometry_test::Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    texture->Release();
    textured->Release();
    scene->Release();

    // STBD comes first so that the tuning meets the static geometry and not the original
    // triangles.
    const std::string line = platform::ExecutableFolder() + "/zpxjob -q --proc STBD --proc PSMT -o '" +
                             (folder / "out.qs3") + "' --log '" + (folder / "job.log") + "' '" + (folder / "in.qs3") +
                             "' 2>/dev/null";
    const int status = std::system(line.c_str());
    const std::string log = folder.ReadFile("job.log");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_EQ(log.find("Unknown geom type"), std::string::npos) << log;
    EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
    ZPX_REFERENCE* object = geometry_test::Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    ASSERT_TRUE(object != nullptr && object->Is_Kind_Of(zpx_id::SCEN));
    object->Add_Ref();
    auto* loaded = static_cast<ZPX_SCENE*>(object);
    bool statics = false;
    // Looks through all mesh children instead of asking for "wall" or "floor", so the check does
    // not depend on how the builder names or groups its result; one static geometry is enough.
    for (int i = 0; i < loaded->Child_Count(); ++i)
        if (loaded->Get_Child(i)->Is_Kind_Of(zpx_id::MESH))
        {
            ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(loaded->Get_Child(i))->Get_Geometry();
            statics = statics || (geometry != nullptr && geometry->Is_Kind_Of(zpx_id::STGM));
        }
    EXPECT_TRUE(statics) << "the static builder made a static geometry";
    ZPX_GFX* gfx = loaded->Get_Gfx();
    // Starting from kUnset makes an output without a texture named "Stone" read like one that was
    // never tuned.
    float coefficient = PS2_MIPMAP_TUNE::kUnset;
    for (int i = 0; i < gfx->Texture_Count(); ++i)
        if (const char* name = gfx->Get_Texture(i)->Get_Name(); name != nullptr && std::string(name) == "Stone")
            coefficient = gfx->Get_Texture(i)->Get_Mipmap_Coefficient();
    EXPECT_NEAR(coefficient, 5.0f, 1e-4f);
    loaded->Release();
}
