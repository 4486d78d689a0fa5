// "Progressive Textures" through zpxjob on a saved scene: the textures are stored as a header chunk and one
// chunk per scan (no temporary file left), named after the texture with ".jpg" or after their index when
// nothing names them; with "external" each stream is a JPEG file at the image's name and the scene keeps the
// name alone.
#include "SceneFileTestSupport.h"
#include "TextureJobSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "texture/ProgressiveJpeg.h"
#include "tools/geometry/GeometryTestSupport.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>

using namespace geometry_test;

namespace
{
using namespace texture_job_test;
// A 32 x 16 opaque gradient, bottom row first in memory.
ZPX_IMAGE* Job_Gradient(const char* name)
{
    auto* image = Create<ZPX_IMAGE>(zpx_id::IMAG);
    ZPX_IMAGE_HEADER header = {zpx_format::RGB, 32, 16, 1, 0};
    EXPECT_EQ(image->Set_Format(&header), 0);
    EXPECT_EQ(image->Allocate(0), 0);
    if (name != nullptr)
    {
        EXPECT_EQ(image->Set_Name(name), 0);
    }
    int pitch = 0;
    auto* p = static_cast<uint8_t*>(image->Lock(0, ZPX_LOCK_WRITE, &pitch));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
        {
            uint8_t* q = p + y * pitch + x * 4;
            q[0] = uint8_t(x * 8), q[1] = uint8_t(y * 16), q[2] = uint8_t(x + y * 4), q[3] = 255;
        }
    image->Unlock(0);
    return image;
}

// A mesh drawing one triangle with the texture, so the saved scene holds it and the loaded scene's device
// lists it.
void Add_Job_Mesh(ZPX_SCENE* scene, ZPX_MATERIAL* material, ZPX_TEXTURE_UNIT* texture, const char* name)
{
    ZPX_COMPLEX_GEOM* geometry =
        Make_Complex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, material}}, {}, {}, {{0, 0}, {1, 0}, {0, 1}});
    geometry->Get_Face(0)->Textures[0] = texture;
    texture->Add_Ref();
    auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
    mesh->Set_Name(name);
    mesh->Set_Geometry(geometry);
    mesh->Set_Parent(scene);
    mesh->Release();
    geometry->Release();
}

bool Jpeg_Decodes(const std::string& path, const std::string& out)
{
    const std::string run = "djpeg -outfile '" + out + "' '" + path + "' 2>/dev/null";
    const int status = std::system(run.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

TEST(ProgressiveImageJobTest, ZpxjobStoresScanChunksOrExternalFilesNamedAfterTheTextures)
{
    test::TempFolder folder;
    test::TempFolder elsewhere;
    {
        auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
        ZPX_MATERIAL* material = Make_Material(0x100, "textured");
        // Texture 0 has no name and its image none either: it is named after its index.
        auto* anonymous = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
        ZPX_IMAGE* plain = Job_Gradient(nullptr);
        ASSERT_EQ(anonymous->Set_Image(plain), 0);
        auto* wall = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
        ASSERT_EQ(wall->Set_Name("wall.tga"), 0);
        ZPX_IMAGE* picture = Job_Gradient("wall.tga");
        ASSERT_EQ(wall->Set_Image(picture), 0);
        // Texture 2 is named as the exporter names a file: an absolute path with '\' separators.
        auto* rock = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
        ASSERT_EQ(rock->Set_Name((folder.Path() + "\\maps\\Rock.tga").c_str()), 0);
        ZPX_IMAGE* stone = Job_Gradient(nullptr);
        ASSERT_EQ(rock->Set_Image(stone), 0);
        std::filesystem::create_directory(folder / "maps");
        // Texture 3 is named with "..": out of the working folder and back into it.
        auto* pebble = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
        const std::string up = "..\\" + std::filesystem::path(folder.Path()).filename().string() + "\\maps\\Pebble.tga";
        ASSERT_EQ(pebble->Set_Name(up.c_str()), 0);
        ZPX_IMAGE* grain = Job_Gradient(nullptr);
        ASSERT_EQ(pebble->Set_Image(grain), 0);
        // Texture 4 names a file of another folder, which holds a picture of that name already.
        auto* photo = Create<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
        ASSERT_EQ(photo->Set_Name((elsewhere / "victim/photo.tga").c_str()), 0);
        ZPX_IMAGE* snap = Job_Gradient(nullptr);
        ASSERT_EQ(photo->Set_Image(snap), 0);
        elsewhere.WriteFile("victim/photo.jpg", "the user's own photo");
        ASSERT_EQ(scene->Get_Gfx()->Add_Texture(anonymous), 0);
        ASSERT_EQ(scene->Get_Gfx()->Add_Texture(wall), 0);
        ASSERT_EQ(scene->Get_Gfx()->Add_Texture(rock), 0);
        ASSERT_EQ(scene->Get_Gfx()->Add_Texture(pebble), 0);
        ASSERT_EQ(scene->Get_Gfx()->Add_Texture(photo), 0);
        Add_Job_Mesh(scene, material, anonymous, "first");
        Add_Job_Mesh(scene, material, wall, "second");
        Add_Job_Mesh(scene, material, rock, "third");
        Add_Job_Mesh(scene, material, pebble, "fourth");
        Add_Job_Mesh(scene, material, photo, "fifth");
        ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
        for (ZPX_REFERENCE* object : std::initializer_list<ZPX_REFERENCE*>{
                 scene, material, anonymous, plain, wall, picture, rock, stone, pebble, grain, photo, snap})
            object->Release();
    }

    // Internal: per image its name, 'jhea' and ten 'jsca' (an opaque picture is coded as YCbCr); the chunks of
    // one image join into a stream that decodes and ends with EOI.
    Run_Zpxjob_On_Scene(folder, "--proc PIML", "internal.qs3");
    std::vector<scene_file_test::WALKED> walk;
    ASSERT_TRUE(scene_file_test::Walk_File(scene_file_test::Read_File(folder / "internal.qs3"), walk));
    std::map<std::string, std::vector<uint8_t>> streams; // by the name chunk before them
    std::map<std::string, int> scans;
    std::string current;
    for (const scene_file_test::WALKED& chunk : walk)
    {
        if (chunk.Name == ZPX_ID_OF("@nam"))
            current.assign(chunk.Data.begin(), chunk.Data.end());
        if (chunk.Name == ZPX_ID_OF("jhea") || chunk.Name == ZPX_ID_OF("jsca"))
        {
            EXPECT_EQ(chunk.Name == ZPX_ID_OF("jhea"), streams[current].empty()) << current;
            streams[current].insert(streams[current].end(), chunk.Data.begin(), chunk.Data.end());
            scans[current] += chunk.Name == ZPX_ID_OF("jsca");
        }
    }
    ASSERT_EQ(streams.size(), 5u);
    for (const char* name : {"00.jpg", "wall.jpg"})
    {
        const std::string key = std::string(name) + '\0';
        ASSERT_EQ(streams.count(key), 1u) << name;
        EXPECT_EQ(scans[key], 10) << name;
        const std::vector<uint8_t>& stream = streams[key];
        ASSERT_GT(stream.size(), 4u);
        EXPECT_EQ(stream[0], 0xFF);
        EXPECT_EQ(stream[1], 0xD8);
        EXPECT_EQ(stream[stream.size() - 2], 0xFF);
        EXPECT_EQ(stream.back(), 0xD9);
        const std::string path = folder / (std::string("joined_") + name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
        EXPECT_TRUE(Jpeg_Decodes(path, folder / "joined.pnm")) << name;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        EXPECT_NE(entry.path().filename().string()[0], '~') << "no temporary file stays: " << entry.path();
    // The core reads the stored streams back.
    {
        ZPX_REFERENCE* loaded = Kernel()->Load_Object((folder / "internal.qs3").c_str(), 0);
        ASSERT_TRUE(loaded != nullptr && loaded->Is_Kind_Of(zpx_id::SCEN));
        loaded->Add_Ref();
        ZPX_NODE* mesh = static_cast<ZPX_SCENE*>(loaded)->Find_Child("second");
        ASSERT_NE(mesh, nullptr);
        auto* geometry = static_cast<ZPX_COMPLEX_GEOM*>(static_cast<ZPX_MESH*>(mesh)->Get_Geometry());
        ZPX_IMAGE* back = geometry->Get_Face(0)->Textures[0]->Get_Image();
        ASSERT_TRUE(back != nullptr && back->Is_Kind_Of(zpx_id::PROI));
        EXPECT_STREQ(back->Get_Name(), "wall.jpg");
        EXPECT_EQ(back->Get_Header()->Width, 32);
        EXPECT_EQ(back->Get_Header()->Height, 16);
        loaded->Release();
    }

    // External: each stream is a JPEG file at the image's name in the data root; the scene keeps the name
    // alone (the 8 characters of "wall.jpg" and the terminating zero). A name that would leave the folder (an
    // absolute one, one with "..") keeps its title only: the picture of another folder stays as it was.
    Run_Zpxjob_On_Scene(folder, "--proc PIML --set external=1", "external.qs3");
    walk.clear();
    ASSERT_TRUE(scene_file_test::Walk_File(scene_file_test::Read_File(folder / "external.qs3"), walk));
    int names = 0;
    for (const scene_file_test::WALKED& chunk : walk)
    {
        EXPECT_NE(chunk.Name, ZPX_ID_OF("jhea"));
        EXPECT_NE(chunk.Name, ZPX_ID_OF("jsca"));
        if (chunk.Name == ZPX_ID_OF("@nam") && chunk.Data.size() == 9 &&
            std::string(chunk.Data.begin(), chunk.Data.end()) == std::string("wall.jpg", 9))
            ++names;
    }
    EXPECT_GE(names, 1);
    for (const char* name : {"wall.jpg", "00.jpg", "Rock.jpg", "Pebble.jpg", "photo.jpg"})
    {
        ASSERT_TRUE(std::filesystem::exists(folder / name)) << name;
        EXPECT_TRUE(Jpeg_Decodes(folder / name, folder / "file.pnm")) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "maps/Rock.jpg"));
    EXPECT_EQ(elsewhere.ReadFile("victim/photo.jpg"), "the user's own photo");
    // The scene read back from its folder finds every image where it was written.
    platform::SetDataRoot(folder.Path());
    ZPX_REFERENCE* loaded = Kernel()->Load_Object((folder / "external.qs3").c_str(), 0);
    platform::SetDataRoot("");
    ASSERT_TRUE(loaded != nullptr && loaded->Is_Kind_Of(zpx_id::SCEN));
    loaded->Add_Ref();
    for (const char* mesh_name : {"second", "third", "fourth", "fifth"})
    {
        SCOPED_TRACE(mesh_name);
        ZPX_NODE* mesh = static_cast<ZPX_SCENE*>(loaded)->Find_Child(mesh_name);
        ASSERT_NE(mesh, nullptr);
        auto* geometry = static_cast<ZPX_COMPLEX_GEOM*>(static_cast<ZPX_MESH*>(mesh)->Get_Geometry());
        ZPX_IMAGE* back = geometry->Get_Face(0)->Textures[0]->Get_Image();
        ASSERT_TRUE(back != nullptr && back->Is_Kind_Of(zpx_id::PREI));
        EXPECT_EQ(back->Get_Header()->Width, 32);
        EXPECT_EQ(back->Get_Header()->Height, 16);
    }
    loaded->Release();
}

// Stuffed bytes (FF 00) and restart markers (FF D0..D7) belong to the scan: they stay in its chunk, and the
// marker after the scan starts the next chunk's headers; fill bytes before a marker are kept.
TEST(ProgressiveImageJobTest, StuffingAndRestartMarkersStayInTheirScanChunk)
{
    const std::vector<uint8_t> stream = {0xFF, 0xD8,                               // SOI
                                         0xFF, 0xDA, 0x00, 0x04, 0x01, 0x02,       // SOS, 2 header bytes
                                         0x11, 0xFF, 0x00, 0x22, 0xFF, 0xD3, 0x33, // scan 1: stuffing, restart 3
                                         0xFF, 0xFF, 0xC4, 0x00, 0x03, 0x44,       // fill byte, DHT of 1 byte
                                         0xFF, 0xDA, 0x00, 0x02,                   // SOS
                                         0x55, 0xFF, 0xD7, 0x66,                   // scan 2: restart 7
                                         0xFF, 0xD9};                              // EOI
    std::vector<std::vector<uint8_t>> chunks;
    ASSERT_EQ(zpx_tools::Cut_Jpeg_Chunks(stream, chunks), zpx_tools::kJpegOk);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0], std::vector<uint8_t>(stream.begin(), stream.begin() + 8));
    EXPECT_EQ(chunks[1], std::vector<uint8_t>(stream.begin() + 8, stream.begin() + 25));
    EXPECT_EQ(chunks[2], std::vector<uint8_t>(stream.begin() + 25, stream.end()));
}
