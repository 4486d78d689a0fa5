// Scenes of the core's own scene graph, written by the tool library's writers in every mode and read back
// by the core: materials shared by two meshes, a material referenced from a face before (and instead of)
// being stored, a texture unit with its image, the scene's camera referenced after its list was closed, a
// look-at target, a device that must not be stored, and a custom plug-in with progressive levels. The file
// read back must give the same scene: the same walk, the same sharing, and the same bytes when saved again.
// The job's save and zpxjob are checked on the same kind of scene.
#include "SceneFileTestSupport.h"
#include "frame/ProgressiveStoreBuilder.h"
#include "frame/ToolIds.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/geometry.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace scene_file_test;
using tools_test::Kernel;

namespace
{
template <class T> T* Make(ZPX_ID id, const char* name = nullptr)
{
    ZPX_REFERENCE* object = Kernel()->Create_Object(id);
    EXPECT_NE(object, nullptr);
    if (name != nullptr && object != nullptr)
        static_cast<ZPXC_NAMABLE*>(object)->Set_Name(name);
    return static_cast<T*>(object);
}

Bytes Pixels()
{
    Bytes pixels(4 * 4 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 13 + 1);
    return pixels;
}

// The scene: "world" holds "mesh1" (a primitive naming "stone" and "bricks" in its commands, then "stone" as
// its material), "mesh2" (a complex geometry whose faces name "wood", "bricks" and "hidden", a material no
// one stores; "bricks" is never stored either), "target", "holder" (with a scripted custom plug-in carrying
// progressive levels, when asked for) and the sector "room" holding the camera "cam", whose look-at control
// aims at "target". The scene lists "stone" and "wood" as its materials and renders through "cam" with its
// own device. Held; *custom is the plug-in.
ZPX_SCENE* Make_Rich_Scene(SCRIPT** custom, bool with_plugin = true)
{
    Register_Test_Classes();
    auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN, "world");
    scene->Add_Ref();
    auto* stone = Make<ZPX_MATERIAL>(zpx_id::MATL, "stone");
    auto* wood = Make<ZPX_MATERIAL>(zpx_id::MATL, "wood");
    auto* hidden = Make<ZPX_MATERIAL>(zpx_id::MATL, "hidden");
    for (ZPX_MATERIAL* material : {stone, wood, hidden})
        material->Add_Ref();
    stone->Get_Parameters()->Diffuse = {0.5f, 0.25f, 0.125f, 1.0f};

    auto* image = Make<ZPX_IMAGE>(zpx_id::IMAG, "bricks.tga");
    ZPX_IMAGE_HEADER header = {zpx_format::RGBA, 4, 4, 1, 0};
    EXPECT_EQ(image->Set_Format(&header), 0);
    Bytes pixels = Pixels();
    EXPECT_EQ(image->Set_Data(pixels.data()), 0);
    auto* texture = Make<ZPX_TEXTURE_UNIT>(zpx_id::TEXU, "bricks");
    texture->Add_Ref();
    texture->Set_Image(image);
    texture->Set_Address_U(3);

    auto* primitive = Make<ZPX_PRIMITIVE>(zpx_id::PRIM, "tri");
    EXPECT_EQ(primitive->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, 3), 0);
    ZPX_VECTOR* positions = primitive->Get_Vertex_Data()->Positions;
    positions[0] = {0, 0, 0, 1};
    positions[1] = {1, 0, 0, 1};
    positions[2] = {0, 1, 0, 1};
    primitive->Set_Material(stone);
    primitive->Set_Texture(texture, 0);
    uint32_t* indices = primitive->Add_Indices(3);
    for (uint32_t i = 0; i < 3; ++i)
        indices[i] = i;
    primitive->Finish();
    auto* mesh1 = Make<ZPX_MESH>(zpx_id::MESH, "mesh1");
    mesh1->Set_Geometry(primitive);
    mesh1->Set_Material(stone);
    scene->Add_Child(mesh1);

    auto* complex = Make<ZPX_COMPLEX_GEOM>(zpx_id::CXGM, "quad");
    EXPECT_EQ(complex->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, 3), 0);
    EXPECT_EQ(complex->Add_Faces(2), 0);
    ZPX_FACE* face = complex->Get_Face(0);
    face->Material = wood;
    face->Textures[0] = texture;
    wood->Add_Ref();
    texture->Add_Ref();
    face->Corners[1] = 1;
    face->Corners[2] = 2;
    complex->Get_Face(1)->Material = hidden;
    hidden->Add_Ref();
    auto* mesh2 = Make<ZPX_MESH>(zpx_id::MESH, "mesh2");
    mesh2->Set_Geometry(complex);
    mesh2->Set_Material(stone);
    scene->Add_Child(mesh2);

    ZPX_NODE* target = tools_test::Make_Node(zpx_id::NODE, "target");
    scene->Add_Child(target);

    ZPX_NODE* holder = tools_test::Make_Node(zpx_id::NODE, "holder");
    SCRIPT* plugin = New_Scripted(kScripted);
    plugin->Data("info", Hex("696e666f"))
        ->Levels({
            {ZPX_ID_OF("lv01"), Hex("0102")},
            {ZPX_ID_OF("lv02"), Hex("030405")},
        });
    if (with_plugin)
        static_cast<ZPXC_DYNAMIC*>(holder)->Set_Custom(plugin->Object());
    plugin->Object()->Release(); // the node holds it
    *custom = plugin;
    scene->Add_Child(holder);

    ZPX_NODE* room = tools_test::Make_Node(zpx_id::SECT, "room");
    scene->Add_Child(room);
    auto* camera = Make<ZPX_CAMERA>(zpx_id::CAME, "cam");
    room->Add_Child(camera);
    auto* look = Make<ZPX_LOOK_CONTROL>(zpx_id::LOOK, "aim");
    look->Set_Target(target);
    camera->Add_Control(look, zpx_plug::Transform);

    scene->Add_Material(stone);
    scene->Add_Material(wood);
    camera->Set_Gfx(scene->Get_Gfx()); // the scene's own device: never stored
    scene->Set_Camera(camera);
    for (ZPX_REFERENCE* object : {static_cast<ZPX_REFERENCE*>(stone), static_cast<ZPX_REFERENCE*>(wood),
                                  static_cast<ZPX_REFERENCE*>(hidden), static_cast<ZPX_REFERENCE*>(texture)})
        object->Release();
    return scene;
}

void Walk_Names(ZPX_NODE* node, std::vector<std::string>& names)
{
    const char* name = node->Get_Name();
    names.push_back(std::string(name != nullptr ? name : "") + ":" + tools_test::Class_Name(node));
    for (int i = 0; i < node->Child_Count(); ++i)
        Walk_Names(node->Get_Child(i), names);
    if (node->Is_Kind_Of(zpx_id::SECT))
        for (int i = 0; i < static_cast<ZPX_SECTOR*>(node)->Member_Count(); ++i)
            Walk_Names(static_cast<ZPX_SECTOR*>(node)->Get_Member(i), names);
}

std::vector<std::string> Walk_Names(ZPX_NODE* node)
{
    std::vector<std::string> names;
    Walk_Names(node, names);
    return names;
}

// What must come back the same from a file, beyond the walk and the bytes.
void Expect_Same_Scene(ZPX_SCENE* loaded, SCRIPT* custom)
{
    auto* mesh1 = static_cast<ZPX_MESH*>(loaded->Find_Node("mesh1"));
    auto* mesh2 = static_cast<ZPX_MESH*>(loaded->Find_Node("mesh2"));
    ZPX_NODE* camera = loaded->Find_Node("cam");
    ZPX_NODE* target = loaded->Find_Node("target");
    ZPX_NODE* holder = loaded->Find_Node("holder");
    ASSERT_TRUE(mesh1 && mesh2 && camera && target && holder);
    // Shared once, in every place that names it.
    ZPX_MATERIAL* stone = mesh1->Get_Material();
    ASSERT_NE(stone, nullptr);
    EXPECT_STREQ(stone->Get_Name(), "stone");
    EXPECT_EQ(mesh2->Get_Material(), stone);
    EXPECT_EQ(loaded->Get_Material(0), stone);
    EXPECT_FLOAT_EQ(stone->Get_Parameters()->Diffuse.g, 0.25f);
    auto* primitive = static_cast<ZPX_PRIMITIVE*>(mesh1->Get_Geometry());
    ASSERT_TRUE(primitive != nullptr && primitive->Is_Kind_Of(zpx_id::PRIM));
    ZPX_TEXTURE_UNIT* texture = nullptr;
    ZPX_MATERIAL* commanded = nullptr;
    for (int i = 0; i < primitive->Command_Count(); ++i)
    {
        const ZPX_PRIMITIVE_COMMAND& command = primitive->Get_Commands()[i];
        if ((command.Op & 0xffff) == ZPX_PRIM_MATERIAL)
            commanded = static_cast<ZPX_MATERIAL*>(command.Object);
        if ((command.Op & 0xffff) == ZPX_PRIM_TEXTURE)
            texture = static_cast<ZPX_TEXTURE_UNIT*>(command.Object);
    }
    EXPECT_EQ(commanded, stone);
    ASSERT_NE(texture, nullptr);
    auto* complex = static_cast<ZPX_COMPLEX_GEOM*>(mesh2->Get_Geometry());
    ASSERT_TRUE(complex != nullptr && complex->Face_Count() == 2);
    EXPECT_EQ(complex->Get_Face(0)->Material, loaded->Get_Material(1));
    EXPECT_EQ(complex->Get_Face(0)->Textures[0], texture);
    ASSERT_NE(complex->Get_Face(1)->Material, nullptr);
    EXPECT_STREQ(complex->Get_Face(1)->Material->Get_Name(), "hidden");
    // The texture's image, pixel for pixel.
    ZPX_IMAGE* image = texture->Get_Image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(texture->Get_Address_U(), 3);
    ASSERT_EQ(image->Get_Data_Size(), Pixels().size());
    int pitch = 0;
    const auto* pixels = static_cast<const uint8_t*>(image->Lock(0, ZPX_LOCK_READ, &pitch));
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(Bytes(pixels, pixels + Pixels().size()), Pixels());
    image->Unlock(0);
    // The camera, and its look-at control's target.
    EXPECT_EQ(loaded->Get_Camera(), camera);
    ZPX_PLUG* plug = camera->Find_Plug(zpx_plug::Transform);
    ASSERT_TRUE(plug != nullptr && plug->Object != nullptr && plug->Object->Is_Kind_Of(zpx_id::LOOK));
    EXPECT_EQ(static_cast<ZPX_LOOK_CONTROL*>(plug->Object)->Get_Target(), target);
    // The custom plug-in with its levels.
    EXPECT_EQ(Describe(static_cast<ZPXC_DYNAMIC*>(holder)->Get_Custom()), Describe(custom));
}

struct Mode
{
    const char* Name;
    ZPX_ID Writer;
    int32_t Fast;
    int32_t Prog;
    int32_t Zip;
};
const Mode kModes[] = {
    {"plain", zpx_tools_id::STOB, 0, 0, 0},
    {"fast", zpx_tools_id::STOB, 1, 0, 0},
    {"progressive off", zpx_tools_id::PSTO, 0, 0, 0},
    {"progressive", zpx_tools_id::PSTO, 0, 1, 0},
    {"progressive zipped", zpx_tools_id::PSTO, 0, 1, 1},
    {"fast progressive zipped", zpx_tools_id::PSTO, 1, 1, 1},
};

ZPX_STORE_BUILDER* New_Writer(const Mode& mode)
{
    auto* writer = tools_test::Create<ZPX_STORE_BUILDER>(mode.Writer);
    EXPECT_NE(writer, nullptr);
    if (writer == nullptr)
        return nullptr;
    EXPECT_EQ(writer->Set_Field_Value(zpx_tools_field::Fast, &mode.Fast), 0);
    if (mode.Writer == zpx_tools_id::PSTO)
    {
        EXPECT_EQ(writer->Set_Field_Value(zpx_tools_field::Prog, &mode.Prog), 0);
        EXPECT_EQ(writer->Set_Field_Value(zpx_tools_field::Zip, &mode.Zip), 0);
    }
    return writer;
}

class SceneFileRoundTripTest : public ::testing::TestWithParam<int>
{
};

TEST_P(SceneFileRoundTripTest, TheCoreReadsBackTheSameScene)
{
    const Mode& mode = kModes[GetParam()];
    SCRIPT* custom = nullptr;
    ZPX_SCENE* scene = Make_Rich_Scene(&custom);
    ZPX_STORE_BUILDER* writer = New_Writer(mode);
    ASSERT_NE(writer, nullptr);
    test::TempFolder folder;
    std::string path = folder / "world.qs3";
    ASSERT_EQ(Save_With(writer, scene, path), 0);
    Bytes file = Read_File(path);
    EXPECT_EQ(Files_In(folder.Path()), std::vector<std::string>{"world.qs3"});

    // The container: consistent sizes, the deferred list for the material no one stored, no device.
    Bytes plain = mode.Zip != 0 ? Unzip_File(file) : file;
    std::vector<WALKED> walk;
    ASSERT_TRUE(Walk_File(plain, walk));
    ASSERT_GE(walk.size(), 3u);
    EXPECT_EQ(walk[1].Name, ZPX_ID_OF("QS.v"));
    EXPECT_EQ(walk[2].Name, ZPX_ID_OF("def!")) << "the deferred list follows the version chunk";
    EXPECT_EQ(walk[2].Container, ZPX_ID_OF("LIST"));
    for (const WALKED& chunk : walk)
    {
        EXPECT_NE(chunk.Name, zpx_id::GFX_) << "a device was stored";
        EXPECT_NE(chunk.Name, zpx_id::DX8G) << "a device was stored";
    }

    ZPX_REFERENCE* loaded = Load_Held(path);
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(loaded->Is_Kind_Of(zpx_id::SCEN));
    auto* copy = static_cast<ZPX_SCENE*>(loaded);
    EXPECT_EQ(Walk_Names(copy), Walk_Names(scene));
    Expect_Same_Scene(copy, custom);

    // Saved again, the scene read back gives the same bytes.
    ASSERT_EQ(Save_With(writer, copy, folder / "again.qs3"), 0);
    EXPECT_EQ(Read_File(folder / "again.qs3"), file);

    loaded->Release();
    scene->Release();
    writer->Release();
}

INSTANTIATE_TEST_SUITE_P(Modes, SceneFileRoundTripTest, ::testing::Range(0, int(std::size(kModes))),
                         [](const ::testing::TestParamInfo<int>& info)
                         {
                             std::string name = kModes[info.param].Name;
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

// The job saves through its writer: twice with the same writer, both files complete and alike; a cancel
// during the writing leaves the old file; a failed compression is said in the log.
TEST(SceneJobWriterTest, TheJobSavesThroughItsWriterAndKeepsTheOldFileOnCancel)
{
    SCRIPT* custom = nullptr;
    ZPX_SCENE* scene = Make_Rich_Scene(&custom);
    auto* job = tools_test::Create<SCENE_JOB>(zpx_tools_id::JOBS);
    PROGRESS_LOG* log = tools_test::Make_Open_Log();
    ASSERT_TRUE(job != nullptr && log != nullptr);
    job->Set_Log(log);
    test::TempFolder folder;
    ASSERT_EQ(job->Save(scene, (folder / "first.qs3").c_str()), 0);
    ASSERT_EQ(job->Save(scene, (folder / "second.qs3").c_str()), 0);
    EXPECT_EQ(log->Get_Window()->Get_Control_Text(ZPX_PROGRESS_STATUS_HI), "Saved.");
    Bytes first = Read_File(folder / "first.qs3");
    EXPECT_EQ(Read_File(folder / "second.qs3"), first);
    ZPX_REFERENCE* loaded = Load_Held(folder / "second.qs3");
    ASSERT_TRUE(loaded != nullptr && loaded->Is_Kind_Of(zpx_id::SCEN));
    EXPECT_EQ(Walk_Names(static_cast<ZPX_NODE*>(loaded)), Walk_Names(scene));
    loaded->Release();

    // Cancel in the progress window: the writing stops with 9 and the file keeps what it held.
    log->Get_Window()->Click(ZPX_PROGRESS_CANCEL);
    EXPECT_EQ(job->Save(scene, (folder / "first.qs3").c_str()), 9);
    EXPECT_NE(log->Get_Window()->Get_Control_Text(ZPX_PROGRESS_STATUS_HI), "Saved.");
    EXPECT_EQ(Read_File(folder / "first.qs3"), first);
    EXPECT_EQ(Files_In(folder.Path()), (std::vector<std::string>{"first.qs3", "second.qs3"}));

    scene->Release();
    job->Release();
    log->Release();
}

TEST(SceneJobWriterTest, AFailedCompressionIsSaidInTheJobsLog)
{
    SCRIPT* custom = nullptr;
    ZPX_SCENE* scene = Make_Rich_Scene(&custom);
    auto* job = tools_test::Create<SCENE_JOB>(zpx_tools_id::JOBS);
    PROGRESS_LOG* log = tools_test::Make_Open_Log();
    ASSERT_TRUE(job != nullptr && log != nullptr);
    job->Set_Log(log);
    auto* writer = tools_test::Create<ZPX_STORE_BUILDER>(zpx_tools_id::PSTO);
    ASSERT_NE(writer, nullptr);
    job->Set_Store_Builder(writer);
    writer->Release();
    ASSERT_EQ(Kernel()->Redirect_Class(zpx_tools_id::ZIPW, kFailing_Zip), 0);
    test::TempFolder folder;
    std::string path = folder / "world.qs3";
    EXPECT_EQ(job->Save(scene, path.c_str()), 0);
    Kernel()->Redirect_Class(zpx_tools_id::ZIPW, 0);
    log->Get_Stream().flush();
    EXPECT_NE(log->Get_Window()->Get_Text().find("was saved without compression (code 10)"), std::string::npos)
        << log->Get_Window()->Get_Text();
    ZPX_REFERENCE* loaded = Load_Held(path);
    ASSERT_NE(loaded, nullptr);
    loaded->Release();
    EXPECT_EQ(Files_In(folder.Path()), std::vector<std::string>{"world.qs3"});
    scene->Release();
    job->Release();
    log->Release();
}

// zpxjob reads a scene the test wrote, runs "Progressive File Output" and saves the result, which the core
// reads again: compressed, with the same nodes, and the camera in front of its sector.
TEST(ZpxJobSaveTest, ZpxjobSavesAProgressiveFileThatLoadsAgain)
{
    // zpxjob's core does not know the test's scripted class: no custom plug-in here.
    SCRIPT* custom = nullptr;
    ZPX_SCENE* scene = Make_Rich_Scene(&custom, false);
    test::TempFolder folder;
    ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
    std::string zpxjob = platform::ExecutableFolder() + "/zpxjob";
    std::string run = zpxjob + " -q --proc \"Progressive File Output\" --set set_active=1 -o '" + (folder / "out.qs3") +
                      "' --log '" + (folder / "job.log") + "' '" + (folder / "in.qs3") + "' 2>/dev/null";
    int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << folder.ReadFile("job.log");

    Bytes file = Read_File(folder / "out.qs3");
    std::vector<WALKED> walk;
    ASSERT_TRUE(Walk_File(file, walk));
    size_t zipped = 0;
    for (const WALKED& chunk : walk)
        zipped += chunk.Depth == 1 && chunk.Name == ZPX_ID_OF("zip!");
    EXPECT_GT(zipped, 0u) << "the job's writer became the progressive one";
    ZPX_REFERENCE* loaded = Load_Held(folder / "out.qs3");
    ASSERT_TRUE(loaded != nullptr && loaded->Is_Kind_Of(zpx_id::SCEN));
    auto* copy = static_cast<ZPX_SCENE*>(loaded);
    std::vector<std::string> names = Walk_Names(scene);
    std::vector<std::string> read = Walk_Names(copy);
    std::sort(names.begin(), names.end());
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, names);
    EXPECT_EQ(copy->Get_Camera(), copy->Find_Node("cam"));
    // The look-at target went to the front of the scene, the camera to the front of its room.
    EXPECT_STREQ(copy->Get_Child(0)->Get_Name(), "target");
    loaded->Release();
    scene->Release();
    EXPECT_EQ(Files_In(folder.Path()), (std::vector<std::string>{"in.qs3", "job.log", "out.qs3"}));
}
} // namespace
