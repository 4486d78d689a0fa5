// zpxjob with "Progressive Textures" followed by "Progressive File Output": the scans of every texture leave
// their objects for the progressive section at the end of the file, one 'pro!' list per level, level by level
// over the textures; with "zip" the top-level lists are 'zip!' chunks; the core reads both files back.
#include "SceneFileTestSupport.h"
#include "TextureJobSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "tools/geometry/GeometryTestSupport.h"
#include "zpx/endian.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

using namespace geometry_test;

namespace
{
using namespace texture_job_test;
// A 32 x 16 opaque picture named name.
ZPX_IMAGE* Picture(const char* name, uint8_t tone)
{
    auto* image = Create<ZPX_IMAGE>(zpx_id::IMAG);
    ZPX_IMAGE_HEADER header = {zpx_format::RGB, 32, 16, 1, 0};
    // The checks are EXPECT because a fatal gtest assertion compiles only in a function returning
    // void, and this one returns the image.
    EXPECT_EQ(image->Set_Format(&header), 0);
    EXPECT_EQ(image->Allocate(0), 0);
    EXPECT_EQ(image->Set_Name(name), 0);
    int pitch = 0;
    // Lock fills in pitch, the byte step from one row to the next, so rows are addressed with it
    // and not with an assumed 32 * 4.
    auto* p = static_cast<uint8_t*>(image->Lock(0, ZPX_LOCK_WRITE, &pitch));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
        {
            uint8_t* q = p + y * pitch + x * 4;
            // The casts keep the low 8 bits: with tone 90 the last row gives 15 * 16 + 90 = 330,
            // stored as 74. No check compares pixel values after loading, only the size.
            q[0] = uint8_t(x * 8), q[1] = uint8_t(y * 16 + tone), q[2] = tone, q[3] = 255;
        }
    image->Unlock(0);
    return image;
}

// Builds one triangle that draws with its own named texture and hangs it in the scene. A failing
// ASSERT leaves only this helper, so the calling test still goes on.
void Add_Textured_Mesh(ZPX_SCENE* scene, ZPX_MATERIAL* material, const char* texture_name, const char* mesh_name,
                       uint8_t tone)
{
    auto* texture = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    ASSERT_EQ(texture->Set_Name(texture_name), 0);
    ZPX_IMAGE* image = Picture(texture_name, tone);
    ASSERT_EQ(texture->Set_Image(image), 0);
    ASSERT_EQ(scene->Get_Gfx()->Add_Texture(texture), 0);
    ZPX_COMPLEX_GEOM* geometry =
        Make_Complex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, material}}, {}, {}, {{0, 0}, {1, 0}, {0, 1}});
    // Assigning the slot counts no reference, so the face's one is added by hand on the next line;
    // the Release of texture at the end gives back only the one from Create.
    geometry->Get_Face(0)->Textures[0] = texture;
    texture->Add_Ref();
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    mesh->Set_Name(mesh_name);
    mesh->Set_Geometry(geometry);
    mesh->Set_Parent(scene);
    // The four releases give back the creation references; from here on the scene and the links
    // between the objects keep them alive.
    mesh->Release();
    geometry->Release();
    image->Release();
    texture->Release();
}

// The core reads the file back: the mesh's texture is a progressive image of the picture's size.
void Expect_Read_Back(const std::string& path)
{
    ZPX_REFERENCE* loaded = Kernel()->Load_Object(path.c_str(), 0);
    ASSERT_TRUE(loaded != nullptr && loaded->Is_Kind_Of(zpx_id::SCEN)) << path;
    // Holds the scene during the checks; the Release after the loop gives this reference back.
    loaded->Add_Ref();
    for (const char* name : {"first", "second"})
    {
        ZPX_NODE* mesh = static_cast<ZPX_SCENE*>(loaded)->Find_Child(name);
        ASSERT_NE(mesh, nullptr) << name;
        auto* geometry = static_cast<ZPX_COMPLEX_GEOM*>(static_cast<ZPX_MESH*>(mesh)->Get_Geometry());
        ZPX_IMAGE* image = geometry->Get_Face(0)->Textures[0]->Get_Image();
        ASSERT_TRUE(image != nullptr && image->Is_Kind_Of(zpx_id::PROI)) << name;
        EXPECT_EQ(image->Get_Header()->Width, 32) << name;
        EXPECT_EQ(image->Get_Header()->Height, 16) << name;
    }
    loaded->Release();
}
} // namespace

TEST(ProgressiveSectionJobTest, ZpxjobMovesTheScansIntoTheProgressiveSectionLevelByLevelAndTheCoreReadsThem)
{
    test::TempFolder folder;
    {
        auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        ZPX_MATERIAL* material = Make_Material(0x100, "textured");
        Add_Textured_Mesh(scene, material, "wall.tga", "first", 0);
        Add_Textured_Mesh(scene, material, "rock.tga", "second", 90);
        // The job sees the scene only through this file, so it must be saved before the objects
        // are released, and both runs below start from it.
        ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
        scene->Release();
        material->Release();
    }

    // With zip off the 'pro!' lists stay visible to the walk; in the second run the top-level
    // lists appear as 'zip!' chunks instead.
    Run_Zpxjob_On_Scene(folder, "--proc PIML --proc PSTL --set zip=0", "prog.qs3");
    std::vector<scene_file_test::WALKED> walk;
    ASSERT_TRUE(scene_file_test::Walk_File(scene_file_test::Read_File(folder / "prog.qs3"), walk));
    // Every 'pro!' list: the 'pro!' chunk with the object's index, then the level.
    std::vector<uint32_t> objects;
    std::vector<ZPX_ID> levels;
    int scans_elsewhere = 0;
    for (size_t i = 0; i < walk.size(); ++i)
    {
        const bool level_chunk = walk[i].Name == ZPX_ID_OF("jhea") || walk[i].Name == ZPX_ID_OF("jsca");
        // The list and the index chunk inside it are both named 'pro!'; a nonzero Container tells
        // the list apart.
        if (walk[i].Name == ZPX_ID_OF("pro!") && walk[i].Container != 0)
        {
            ASSERT_LT(i + 2, walk.size());
            ASSERT_EQ(walk[i].Depth, 1) << "the section lies in the root list";
            ASSERT_EQ(walk[i + 1].Name, ZPX_ID_OF("pro!"));
            ASSERT_EQ(walk[i + 1].Data.size(), 4u);
            objects.push_back(zpx_le::Get_U32(walk[i + 1].Data.data()));
            levels.push_back(walk[i + 2].Name);
            // Steps over the index and level chunks just read: a list at 10 is followed by chunk
            // 13 after the loop's own increment. Otherwise its 'jhea' or 'jsca' would be counted
            // as lying elsewhere.
            i += 2;
        }
        else if (level_chunk)
            ++scans_elsewhere;
    }
    EXPECT_EQ(scans_elsewhere, 0) << "every level is in the progressive section";
    // 2 * (1 + 10) = 22. The check is fatal because the code below indexes both vectors, which are
    // filled in step and so have equal length.
    ASSERT_EQ(levels.size(), 22u) << "two textures of a header and ten scans each";
    for (size_t k = 0; k < levels.size(); ++k)
    {
        EXPECT_EQ(levels[k], k < 2 ? ZPX_ID_OF("jhea") : ZPX_ID_OF("jsca")) << k;
        // The two textures take turns, so even k must match objects[0] and odd k objects[1]: list
        // 5 belongs to the second texture.
        EXPECT_EQ(objects[k], objects[k % 2]) << "level by level over the two textures: " << k;
    }
    // Without this, 22 lists of one and the same object would pass the alternation check.
    EXPECT_NE(objects[0], objects[1]);
    Expect_Read_Back(folder / "prog.qs3");

    // With "zip" (its default) every top-level list is a 'zip!' chunk, and no temporary file stays.
    Run_Zpxjob_On_Scene(folder, "--proc PIML --proc PSTL", "zip.qs3");
    // Emptied so that no chunk of the first output can be counted for the second.
    walk.clear();
    ASSERT_TRUE(scene_file_test::Walk_File(scene_file_test::Read_File(folder / "zip.qs3"), walk));
    int zipped = 0;
    for (const scene_file_test::WALKED& chunk : walk)
    {
        EXPECT_FALSE(chunk.Depth == 1 && chunk.Container != 0) << "a top-level list left uncompressed";
        zipped += chunk.Depth == 1 && chunk.Name == ZPX_ID_OF("zip!");
    }
    // A lower bound: the 22 level lists are each a chunk of their own, and other top-level lists
    // are zipped as well.
    EXPECT_GE(zipped, 22);
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        EXPECT_EQ(entry.path().filename().string().find('~'), std::string::npos) << entry.path();
    Expect_Read_Back(folder / "zip.qs3");
}
