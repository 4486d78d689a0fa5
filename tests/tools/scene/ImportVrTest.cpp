// Import VR: six face pictures made into a 24-quad cube with 24 quarter textures and the camera
// "CameraVR"; faces that are missing or too small refused; two runs add two cubes.
#include "scene/ImportVr.h"

#include "SceneProcessorsTestSupport.h"
#include "ToolsTestSupport.h"
#include "frame/ToolIds.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/geometry.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace
{
using namespace tools_test;
using frame_test::DATA_ROOT;

// The position in this list is the face number: Pixel paints it, and texture k is expected to come
// from face k / 4. Another order here changes the names and pixels the first test asks for.
const char* const kFaces[6] = {"DN", "BK", "UP", "FT", "RT", "LF"};

// Every pixel tells its face, row and column.
uint32_t Pixel(int face, int x, int y)
{
    // Alpha is full, then the face, the row and the column take a byte each: Pixel(2, 5, 77) is
    // 0xff024d05. Rows and columns must stay below 256 or they would run into the next byte, so
    // 256 is the largest picture size this pattern serves.
    return 0xff000000u | uint32_t(face) << 16 | uint32_t(y) << 8 | uint32_t(x);
}

void Write_Faces(const test::TempFolder& folder, const std::string& prefix, int size, int bits = 32)
{
    for (int face = 0; face < 6; ++face)
        frame_test::Write_Tga(
            folder / (prefix + "_" + kFaces[face] + ".tga"), size, size,
            [face](int x, int y) { return Pixel(face, x, y); }, bits);
}

IMPORT_VR* Make_Import(const char* path)
{
    auto* import = Create<IMPORT_VR>(zpx_tools_id::IVRL);
    const char* value = path;
    EXPECT_EQ(import->Set_Field_Value(zpx_tools_field::Frame_File_Path, &value), 0);
    return import;
}

// Looks at direct children only. The null test comes before std::string is built from the name,
// since building one from a null pointer is undefined.
int Count_Of(ZPX_SCENE* scene, ZPX_ID kind, const char* name)
{
    int count = 0;
    for (int i = 0; i < scene->Child_Count(); ++i)
    {
        ZPX_NODE* child = scene->Get_Child(i);
        if (child->Is_Kind_Of(kind) && child->Get_Name() != nullptr && std::string(child->Get_Name()) == name)
            ++count;
    }
    return count;
}
} // namespace

TEST(ImportVrTest, SixFacesMakeACubeOf24QuarterTexturesAndTheCamera)
{
    test::TempFolder folder;
    // The prefix "sky" names no folder, so this root has to be in force while Process reads the
    // pictures.
    DATA_ROOT root(folder.Path());
    Write_Faces(folder, "sky", 256);
    ZPX_SCENE* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    IMPORT_VR* import = Make_Import("sky");
    ASSERT_EQ(import->Process(scene), scene);
    EXPECT_EQ(import->Get_Face_Size(), 256);

    // Textures: 128 x 128, named in texture order, each the right quarter of its face.
    const char digits[4] = {'0', '1', '3', '2'};
    // The quarters go round the face, while the digit in the name is 1 for the right half plus 2
    // for the half that starts at row 0. For k = 6 the face is BK and the quarter is 2: the name
    // is "sky_BK3.tga" and the pixels start at column 128, row 0.
    const int first_row[4] = {128, 128, 0, 0}, first_column[4] = {0, 128, 128, 0};
    for (int k = 0; k < 24; ++k)
    {
        ZPX_TEXTURE_UNIT* unit = import->Get_Texture(k);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(std::string(unit->Get_Name()), std::string("sky_") + kFaces[k / 4] + digits[k % 4] + ".tga");
        EXPECT_EQ(unit->Get_Address_U(), 3);
        EXPECT_EQ(unit->Get_Address_V(), 3);
        ZPX_IMAGE* image = unit->Get_Image();
        const ZPX_IMAGE_HEADER* header = image->Get_Header();
        EXPECT_EQ(header->Format, zpx_format::RGB);
        EXPECT_EQ(header->Width, 128);
        EXPECT_EQ(header->Height, 128);
        int pitch = 0;
        // Rows are pitch bytes apart, which need not be 128 * 4, so the row offset below uses the
        // value Lock gives back. The Unlock after the sampling closes this lock.
        const auto* pixels = static_cast<const uint8_t*>(image->Lock(0, ZPX_LOCK_READ, &pitch));
        ASSERT_NE(pixels, nullptr);
        for (int y : {0, 77, 127})
            for (int x : {0, 5, 127})
            {
                // For k = 6, x = 5, y = 77 this is Pixel(1, 133, 77), or 0xff014d85.
                uint32_t expected = Pixel(k / 4, first_column[k % 4] + x, first_row[k % 4] + y);
                // A pixel takes four bytes with the lowest first: p[0] is the column, p[1] the
                // row, p[2] the face. The fourth byte is not compared, so the alpha of the
                // expected value is masked off.
                const uint8_t* p = pixels + y * pitch + x * 4;
                EXPECT_EQ(uint32_t(p[0] | p[1] << 8 | p[2] << 16), expected & 0xffffffu) << k << " " << x << "," << y;
            }
        EXPECT_EQ(image->Unlock(0), 0);
    }

    // The mesh: 26 positions, 4 coordinates, 24 quads each drawn with its own texture.
    ASSERT_EQ(Count_Of(scene, zpx_id::MESH, "sky"), 1);
    auto* mesh = static_cast<ZPX_MESH*>(scene->Find_Child("sky"));
    ASSERT_TRUE(mesh->Get_Geometry()->Is_Class(zpx_id::PRIM));
    auto* primitive = static_cast<ZPX_PRIMITIVE*>(mesh->Get_Geometry());
    const ZPX_VERTEX_DATA* data = primitive->Get_Vertex_Data();
    // Each face is cut into four quads, so the cube has 8 corners, 12 edge middles and 6 face
    // centres, 26 positions in all, shared between neighbouring quads.
    EXPECT_EQ(data->Position_Count, 26);
    EXPECT_EQ(data->Uv[0].Count, 4);
    EXPECT_EQ(data->Positions[6].x, 255.0f);
    EXPECT_EQ(data->Positions[24].y, -255.0f);
    int quads = 0, textures = 0;
    const uint32_t* indices = primitive->Get_Indices();
    for (int c = 0; c < primitive->Command_Count(); ++c)
    {
        const ZPX_PRIMITIVE_COMMAND& command = primitive->Get_Commands()[c];
        if ((command.Op & 0xffff) == ZPX_PRIM_TEXTURE)
        {
            // The value carries the texture's pointer. The counter moves on with each texture
            // command, so the textures must come in the order of Get_Texture, with none skipped or
            // repeated.
            EXPECT_EQ(reinterpret_cast<ZPX_TEXTURE_UNIT*>(command.Value), import->Get_Texture(textures++));
        }
        if (command.Op == ZPX_PRIM_QUADS)
        {
            EXPECT_EQ(command.Value, 4);
            ++quads;
        }
    }
    EXPECT_EQ(quads, 24);
    EXPECT_EQ(textures, 24);
    ASSERT_EQ(primitive->Index_Count(), 96);
    // Quad 0: corners 3, 10, 12, 11 given as (c0, t0), (c3, t3), (c1, t1), (c2, t2).
    EXPECT_EQ(indices[0], 3u);
    // An index packs the position number in the low 16 bits and the coordinate number in the high
    // 16 bits: position 11 with coordinate 3 is 0x0003000b.
    EXPECT_EQ(indices[1], 11u | 3u << 16);
    EXPECT_EQ(indices[2], 10u | 1u << 16);
    EXPECT_EQ(indices[3], 12u | 2u << 16);
    // The textures are on the scene's device and the material in its list.
    EXPECT_EQ(scene->Get_Gfx()->Texture_Count(), 24);
    ASSERT_EQ(scene->Material_Count(), 1);
    EXPECT_EQ(scene->Get_Material(0)->Get_Flags(), 0x100u);

    // The camera at the centre, a right angle of view, looking towards +Y, the scene's camera.
    ZPX_CAMERA* camera = scene->Get_Camera();
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(camera->Get_Name(), "CameraVR");
    EXPECT_EQ(camera->Get_Fov(), 1.5707964f);
    auto* transform = static_cast<ZPX_TRANSFORM*>(camera->Get_Field_Value(zpx_field::Transform));
    EXPECT_EQ(transform->flags, 0u);
    // Four floats make a row, so m[9] is column 1 of row 2, and m[12] below is the x of the
    // position in row 3.
    EXPECT_FLOAT_EQ(transform->m[9], -1.0f); // row 2 (the camera looks down -Z) is -Y
    EXPECT_EQ(transform->m[12], 0.0f);

    import->Release();
    scene->Release();
}

TEST(ImportVrTest, OddSizesDropTheLastRowAndColumnAndTwoRunsAddTwoCubes)
{
    test::TempFolder folder;
    DATA_ROOT root(folder.Path());
    std::filesystem::create_directories(folder / "maps");
    Write_Faces(folder, "maps/odd", 255, 24); // also 24-bit pictures
    ZPX_SCENE* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    IMPORT_VR* import = Make_Import("maps/odd");
    ASSERT_EQ(import->Process(scene), scene);
    // 255 / 2 is 127 in whole numbers, so the quarters cover 254 rows and columns and the last of
    // each is left out.
    EXPECT_EQ(import->Get_Texture(0)->Get_Image()->Get_Header()->Width, 127);
    ZPX_CAMERA* first_camera = scene->Get_Camera();
    ASSERT_EQ(import->Process(scene), scene);
    EXPECT_EQ(Count_Of(scene, zpx_id::MESH, "maps/odd"), 2);
    EXPECT_EQ(Count_Of(scene, zpx_id::CAME, "CameraVR"), 2);
    // The second run puts its own camera in the scene's slot; the first one stays as a child, as
    // the count above shows.
    EXPECT_NE(scene->Get_Camera(), first_camera);
    import->Release();
    scene->Release();
}

TEST(ImportVrTest, MissingOrSmallFacesAreReportedAndTheSceneGoesOnAsTheBuildLeftIt)
{
    struct BAD_CASE
    {
        // Also a key: the loop compares it with "small up" to build that case differently, so the
        // two texts must stay the same.
        const char* What;
        std::function<void(const test::TempFolder&)> Damage;
        const char* Line;
    };
    // Small UP and BK pictures are measured against the cube face, while a 1 x 1 FT picture makes
    // the cube face itself too small, so the wanted texts differ. The search is exact in letter
    // case: the missing FT picture is looked for as "sky_ft.tga".
    const BAD_CASE cases[] = {
        {"no path", [](const test::TempFolder&) {}, nullptr},
        {"missing ft", [](const test::TempFolder& f) { std::filesystem::remove(f / "sky_FT.tga"); },
         "the face picture \"sky_ft.tga\" cannot be read"},
        {"missing lf", [](const test::TempFolder& f) { std::filesystem::remove(f / "sky_LF.tga"); },
         "the face picture \"sky_LF.tga\" cannot be read"},
        {"small up",
         [](const test::TempFolder& f)
         { frame_test::Write_Tga(f / "sky_UP.tga", 64, 64, [](int, int) { return 0u; }); },
         "\"sky_UP.tga\" is 64 x 64 pixels, smaller than the cube face (128 x 128)"},
        {"flat bk",
         [](const test::TempFolder& f) { frame_test::Write_Tga(f / "sky_BK.tga", 64, 8, [](int, int) { return 0u; }); },
         "\"sky_BK.tga\" is 64 x 8 pixels, smaller than the cube face"},
        {"truncated dn", [](const test::TempFolder& f) { std::filesystem::resize_file(f / "sky_DN.tga", 100); },
         "the face picture \"sky_DN.tga\" cannot be read"},
        {"tiny ft",
         [](const test::TempFolder& f) { frame_test::Write_Tga(f / "sky_FT.tga", 1, 1, [](int, int) { return 0u; }); },
         "too small for a cube face"},
    };
    for (const BAD_CASE& test : cases)
    {
        SCOPED_TRACE(test.What);
        test::TempFolder folder;
        DATA_ROOT root(folder.Path());
        Write_Faces(folder, "sky", 64);
        // Damage comes after the six good pictures are written, which would otherwise overwrite
        // it.
        test.Damage(folder);
        // Among 64 x 64 pictures a 64 x 64 UP picture is not too small. The faces are written
        // again at 128, which also replaces the damaged UP picture, so that one is made at 64 once
        // more.
        if (std::string(test.What) == "small up")
            Write_Faces(folder, "sky", 128),
                frame_test::Write_Tga(folder / "sky_UP.tga", 64, 64, [](int, int) { return 0u; });
        ZPX_SCENE* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        PROGRESS_LOG* log = Make_Open_Log();
        IMPORT_VR* import = Make_Import(test.Line == nullptr ? nullptr : "sky");
        import->Set_Log(log);
        // The scene always goes on, as the build left it; a failure is said in the log and kept as the code.
        ZPX_SCENE* result = import->Process(scene);
        EXPECT_EQ(result, scene);
        if (test.Line == nullptr)
            EXPECT_EQ(import->Get_Stop_Code(), 0);
        else
        {
            EXPECT_NE(import->Get_Stop_Code(), 0);
            EXPECT_NE(frame_test::Log_Text(log).find(test.Line), std::string::npos) << frame_test::Log_Text(log);
        }
        // No half-made cube may stay behind, even when the bad picture is LF, the last in kFaces.
        EXPECT_EQ(scene->Child_Count(), 0);
        EXPECT_EQ(scene->Get_Camera(), nullptr);
        import->Set_Log(nullptr);
        import->Release();
        log->Release();
        scene->Release();
    }
}

TEST(ImportVrTest, BrowsingForAFacePictureGivesItsPrefix)
{
    IMPORT_VR* import = Make_Import("old");
    ASSERT_EQ(import->Create_Dialog(nullptr), 0);
    platform::Dialog* page = import->Get_Page()->Get_Dialog();
    EXPECT_EQ(page->GetItemText(IMPORT_VR::kPath_Edit), "old");
    // The browse dialog opens and closes inside the Perform below, so its answers are queued
    // first.
    platform::QueueDialogScript(
        {platform::DialogAction::SetText(1152, "maps/sky_Ft.tga"), platform::DialogAction::Click(platform::kIdOk)});
    ASSERT_TRUE(page->Perform(platform::DialogAction::Click(IMPORT_VR::kBrowse)));
    // The ending "_Ft.tga" is recognised although kFaces spells the face FT; the folder part
    // stays.
    EXPECT_EQ(page->GetItemText(IMPORT_VR::kPath_Edit), "maps/sky");
    EXPECT_EQ(import->Close_Dialog(1), 0);
    EXPECT_STREQ(*static_cast<char**>(import->Get_Field_Value(zpx_tools_field::Frame_File_Path)), "maps/sky");
    import->Release();
}

// zpxjob with Import VR on a scene whose face pictures lack one: the job goes on to the save and says that a
// processor met a failure (exit code 2), the log names the missing picture, the saved scene has no cube.
TEST(ImportVrTest, ZpxjobSavesTheSceneAndReportsAMissingFace)
{
    test::TempFolder folder;
    {
        ZPX_SCENE* scene = Make_Sample_Scene();
        ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
        scene->Release();
    }
    Write_Faces(folder, "sky", 32);
    std::filesystem::remove(folder / "sky_LF.tga");
    const std::string command = "cd '" + folder.Path() + "' && '" + platform::ExecutableFolder() +
                                "/zpxjob' -q --proc \"Import VR\" --set path=sky -o out.qs3 -l job.log in.qs3 "
                                "2>/dev/null";
    // std::system gives a wait status, not the exit code, so the macros below take it apart.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    const std::string log = folder.ReadFile("job.log");
    EXPECT_NE(log.find("the face picture \"sky_LF.tga\" cannot be read"), std::string::npos) << log;
    EXPECT_NE(log.find("Import VR: no cube was made from \"sky\""), std::string::npos) << log;
    ZPX_REFERENCE* object = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
    ASSERT_NE(object, nullptr);
    // Takes the test's own reference, which the Release at the end gives back.
    object->Add_Ref();
    ASSERT_TRUE(object->Is_Kind_Of(zpx_id::SCEN));
    auto* out = static_cast<ZPX_SCENE*>(object);
    EXPECT_NE(out->Find_Child("a"), nullptr); // the scene's own nodes
    EXPECT_EQ(out->Find_Child("sky"), nullptr);
    EXPECT_EQ(out->Get_Camera(), nullptr);
    out->Release();
}
