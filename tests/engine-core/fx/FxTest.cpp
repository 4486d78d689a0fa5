// Quad particle systems and primitive buffers: particles, drawing into the recording device, the buffer's
// lock and triangle count, and their data chunks written and read back (damaged chunks refused).
#include "zpx/fx.h"

#include "engine-core/ChunkRecorder.h"
#include "engine-core/CoreTestSupport.h"
#include "engine-core/OneChunkStorage.h"
#include "engine-core/scene/SceneFixture.h"
#include "platform/temp_folder.h"
#include "zpx/testing.h"

#include <cstring>
#include <fstream>
#include <iterator>

using namespace scene_test;

namespace
{
// Checks particle systems and primitive buffers through their own state, their chunks, whole scene
// files and the frame log of a recording device. This helper presents a byte vector as the storage
// of one chunk, so a test can feed exact, cut or altered data and look at the returned code. The
// drawing tests must load the device library before they create a device, and they begin a new
// frame before each draw they inspect, because that restarts the log.
int Load_Fx_Chunk(ZPX_REFERENCE* object, ZPX_ID id, const std::vector<uint8_t>& data)
{
    One_Chunk storage(data);
    return object->Load_Chunk(id, &storage);
}
} // namespace

TEST(Fx, ParticleSystemKeepsItsParticlesAndHoldsMaterialAndTexture)
{
    auto* particles = Make<ZPX_PARTICLE_SYSTEM>(zpx_id::FXQP);
    ASSERT_TRUE(particles->Is_Kind_Of(zpx_id::NODE));
    EXPECT_EQ(particles->Get_Source_Blend(), 5u);
    EXPECT_EQ(particles->Set_Count(-1, 1, 0), 1);
    // With 0 as the second argument new particles start hidden. The later call with 1 makes only
    // the added one visible.
    ASSERT_EQ(particles->Set_Count(2, 0, 0), 0);
    EXPECT_EQ(particles->Get_Particle(1)->Visible, 0);
    // A translation lands in elements 12, 13 and 14 of the matrix, so the y of 2 is read back as
    // m[13] and the z of 3 as m[14].
    particles->Get_Particle(0)->Matrix.Set_Translation(ZPX_VECTOR(1, 2, 3));
    ASSERT_EQ(particles->Set_Count(3, 1, 0), 0);
    EXPECT_EQ(particles->Get_Particle(0)->Matrix.m[13], 2.0f); // kept
    EXPECT_EQ(particles->Get_Particle(2)->Visible, 255);       // shown: fully
    EXPECT_EQ(particles->Get_Particle(3), nullptr);
    EXPECT_EQ(particles->Get_Particle(-1), nullptr);

    auto* material = Make<ZPX_MATERIAL>(zpx_id::MATL);
    auto* texture = Make<ZPX_TEXTURE_UNIT>(zpx_id::TEXU);
    particles->Set_Material(material);
    particles->Set_Texture(texture);
    // One reference is the test's and one the particle system's.
    EXPECT_EQ(Count(material), 2);
    auto* copy = static_cast<ZPX_PARTICLE_SYSTEM*>(Kernel()->Clone(particles));
    copy->Add_Ref();
    EXPECT_EQ(copy->Particle_Count(), 3);
    // The clone points at the same texture object and does not copy it.
    EXPECT_EQ(copy->Get_Texture(), texture);
    EXPECT_EQ(copy->Get_Particle(0)->Matrix.m[14], 3.0f);
    copy->Release();
    particles->Release();
    // Both the clone and the original are gone, so the test's own reference is the last one left.
    EXPECT_EQ(Count(material), 1);
    material->Release();
    texture->Release();
}

TEST(Fx, ParticleChunkRoundTripsAndDamagedChunksAreRefused)
{
    auto* particles = Make<ZPX_PARTICLE_SYSTEM>(zpx_id::FXQP);
    particles->Set_Count(2, 1, 0);
    particles->Get_Particle(1)->Matrix.Set_Translation(ZPX_VECTOR(4, 5, 6));
    particles->Get_Particle(1)->Visible = 0;
    Chunk_Recorder unsaved;
    ASSERT_EQ(particles->Save_Chunks(&unsaved), 0);
    EXPECT_EQ(unsaved.Find(ZPX_ID_OF("prtc")), nullptr); // not stored unless asked
    const int32_t yes = 1;
    particles->Set_Field_Value(zpx_field::Particle_Save, &yes);
    Chunk_Recorder saved;
    ASSERT_EQ(particles->Save_Chunks(&saved), 0);
    const std::vector<uint8_t>* chunk = saved.Find(ZPX_ID_OF("prtc"));
    ASSERT_NE(chunk, nullptr);
    // A version and a particle count of 4 bytes each, then 65 bytes a particle: 64 for the matrix
    // and one for visibility. Two particles give 138 bytes.
    EXPECT_EQ(chunk->size(), 4u + 4u + 2u * 65u);

    auto* loaded = Make<ZPX_PARTICLE_SYSTEM>(zpx_id::FXQP);
    ASSERT_EQ(Load_Fx_Chunk(loaded, ZPX_ID_OF("prtc"), *chunk), 0);
    ASSERT_EQ(loaded->Particle_Count(), 2);
    EXPECT_EQ(loaded->Get_Particle(1)->Matrix.m[12], 4.0f);
    EXPECT_EQ(loaded->Get_Particle(1)->Visible, 0);
    // The particle chunk does not carry the save switch, so it must be set again or the second
    // save would leave the particles out.
    loaded->Set_Field_Value(zpx_field::Particle_Save, &yes);
    Chunk_Recorder again;
    ASSERT_EQ(loaded->Save_Chunks(&again), 0);
    ASSERT_NE(again.Find(ZPX_ID_OF("prtc")), nullptr);
    EXPECT_EQ(*again.Find(ZPX_ID_OF("prtc")), *chunk);

    // Every cut, a count larger than the bytes, a newer version: 5, particles as they were.
    for (size_t n = 0; n < chunk->size(); ++n)
        EXPECT_EQ(Load_Fx_Chunk(loaded, ZPX_ID_OF("prtc"), std::vector<uint8_t>(chunk->begin(), chunk->begin() + n)), 5)
            << n;
    // The count's low byte becomes 0xff and its high byte 0x7f, which makes 0x7f0000ff, or
    // 2130706687. That is still positive as a signed number, so only a check against the bytes
    // present can refuse it.
    std::vector<uint8_t> lying = *chunk;
    lying[4] = 0xff;
    lying[7] = 0x7f;
    EXPECT_EQ(Load_Fx_Chunk(loaded, ZPX_ID_OF("prtc"), lying), 5);
    std::vector<uint8_t> newer = *chunk;
    // The version is stored low byte first, so this turns it into 2.
    newer[0] = 2;
    EXPECT_EQ(Load_Fx_Chunk(loaded, ZPX_ID_OF("prtc"), newer), 5);
    EXPECT_EQ(loaded->Particle_Count(), 2);
    particles->Release();
    loaded->Release();
}

TEST(Fx, PrimitiveBufferLocksCountsAndDrawsWholeTriangles)
{
    // The library provides the class behind DX8G, so it has to be loaded before the device is
    // made.
    ASSERT_EQ(Kernel()->Load_Library("zpx_dx8"), 0);
    auto* device = Make<ZPX_GFX>(zpx_id::DX8G);
    auto* buffer = Make<ZPX_PRIMITIVE_BUFFER>(zpx_id::PRBF);
    EXPECT_EQ(buffer->Set_Format(100), 3);
    // For the vertex count the result is a handle and 0 means refused. Other parameters answer
    // with a code, as the unknown parameter 9 shows by giving 1.
    EXPECT_EQ(buffer->Set_Parameter(ZPX_BUFFER_VERTICES, -3), 0);
    EXPECT_EQ(buffer->Set_Parameter(ZPX_BUFFER_VERTICES, 70000), 0);
    EXPECT_EQ(buffer->Set_Parameter(9, 0), 1);
    float* positions = nullptr;
    // No vertices were set up yet, so there is nothing for handle 1 to name and the lock gives 4.
    EXPECT_EQ(buffer->Lock(device, 1, &positions, nullptr, nullptr, nullptr, nullptr, nullptr), 4);
    // The two refused requests used up no handle, so the first one that succeeds gets 1.
    const int handle = buffer->Set_Parameter(ZPX_BUFFER_VERTICES, 6);
    ASSERT_EQ(handle, 1);
    ZPX_MATRIX moved;
    moved.Set_Translation(ZPX_VECTOR(0, 0, 5));
    // The matrix goes in as an address packed into an integer. It is declared at the test's own
    // level and so outlives the draws.
    buffer->Set_Parameter(ZPX_BUFFER_MATRIX, reinterpret_cast<intptr_t>(&moved));
    // Only the handle returned above opens the buffer, and 2 was never given out.
    EXPECT_EQ(buffer->Lock(device, 2, &positions, nullptr, nullptr, nullptr, nullptr, nullptr), 4);
    uint32_t* colors = nullptr;
    int stride = 0;
    // Positions and colours are two pointers into the same array of vertices. The stride is in
    // bytes, so the loop steps the colour pointer as a byte pointer.
    ASSERT_EQ(buffer->Lock(device, handle, &positions, &stride, &colors, nullptr, nullptr, nullptr), 0);
    // A buffer that is already locked refuses a second lock with 6, the same code that drawing
    // gives until it is unlocked.
    EXPECT_EQ(buffer->Lock(device, handle, &positions, &stride, &colors, nullptr, nullptr, nullptr), 6);
    for (int v = 0; v < 6; ++v)
    {
        reinterpret_cast<ZPX_BUFFER_VERTEX*>(positions)[v].x = float(v);
        *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(colors) + v * stride) = 0xff00ff00u;
    }
    EXPECT_EQ(buffer->Draw(device), 6); // still locked
    ASSERT_EQ(buffer->Unlock(device), 0);
    EXPECT_EQ(buffer->Unlock(device), 1);
    // The vertex count is cut down to whole triangles, 5 to 3, and held to the capacity, 100 to 6.
    buffer->Set_Vertex_Count(5);
    EXPECT_EQ(buffer->Get_Vertex_Count(), 3);
    buffer->Set_Vertex_Count(100);
    EXPECT_EQ(buffer->Get_Vertex_Count(), 6);

    device->Begin_Frame();
    ASSERT_EQ(buffer->Draw(device), 0);
    const ZPX_FRAME_LOG* log = Get_Frame_Log(device);
    // The start of the frame, the buffer's matrix and one draw.
    ASSERT_EQ(log->Count, 3);
    EXPECT_EQ(log->Events[1].Kind, ZPX_EVENT_TRANSFORM);
    EXPECT_EQ(log->Events[1].World.m[14], 5.0f);
    const ZPX_FRAME_EVENT& draw = log->Events[2];
    EXPECT_EQ(draw.Kind, ZPX_EVENT_DRAW);
    EXPECT_EQ(draw.Primitive_Type, ZPX_PRIM_TRIANGLES);
    EXPECT_EQ(draw.Blend_A, 2u); // added to the picture: factors one and one
    EXPECT_EQ(draw.Blend_B, 2u);
    ASSERT_EQ(draw.Recorded_Vertex_Count, 6);
    // A draw's vertices start at First_Vertex in a list the whole log shares, so an index within
    // the draw must be added to it.
    EXPECT_EQ(log->Vertices[draw.First_Vertex + 4].Position.x, 4.0f);
    EXPECT_EQ(log->Vertices[draw.First_Vertex + 4].Color, 0xff00ff00u);

    // A disabled buffer still reports success when drawn, but logs nothing beyond the start of the
    // frame.
    buffer->Set_Parameter(ZPX_BUFFER_ENABLED, 0);
    device->Begin_Frame();
    ASSERT_EQ(buffer->Draw(device), 0);
    EXPECT_EQ(Get_Frame_Log(device)->Count, 1);
    // The buffer is still disabled here, so the missing device is noticed before the enabled state
    // is looked at.
    EXPECT_EQ(buffer->Draw(nullptr), 11);
    buffer->Release();
    device->Release();
}

TEST(Fx, BufferChunkRoundTripsAndDamagedChunksAreRefused)
{
    auto* buffer = Make<ZPX_PRIMITIVE_BUFFER>(zpx_id::PRBF);
    ASSERT_EQ(buffer->Set_Parameter(ZPX_BUFFER_VERTICES, 9), 1);
    float* positions = nullptr;
    // Locking works without a device, which lets the buffer be filled with no graphics library
    // loaded.
    ASSERT_EQ(buffer->Lock(nullptr, 1, &positions, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    for (int v = 0; v < 9; ++v)
        reinterpret_cast<ZPX_BUFFER_VERTEX*>(positions)[v] =
            ZPX_BUFFER_VERTEX{float(v), 1, 2, 0x12345678u, 0.5f, 0.25f};
    buffer->Unlock(nullptr);
    // Smaller than the capacity of 9, so the chunk must store the two numbers separately for both
    // to come back.
    buffer->Set_Vertex_Count(6);
    buffer->Set_Parameter(ZPX_BUFFER_FLAG, 7);
    Chunk_Recorder saved;
    ASSERT_EQ(buffer->Save_Chunks(&saved), 0);
    const std::vector<uint8_t>* chunk = saved.Find(ZPX_ID_OF("pbuf"));
    ASSERT_NE(chunk, nullptr);

    auto* loaded = Make<ZPX_PRIMITIVE_BUFFER>(zpx_id::PRBF);
    ASSERT_EQ(Load_Fx_Chunk(loaded, ZPX_ID_OF("pbuf"), *chunk), 0);
    EXPECT_EQ(loaded->Get_Capacity(), 9);
    EXPECT_EQ(loaded->Get_Vertex_Count(), 6);
    EXPECT_EQ(loaded->Get_Parameter(ZPX_BUFFER_FLAG), 7);
    EXPECT_EQ(loaded->Get_Vertices()[5].x, 5.0f);
    Chunk_Recorder again;
    ASSERT_EQ(loaded->Save_Chunks(&again), 0);
    ASSERT_NE(again.Find(ZPX_ID_OF("pbuf")), nullptr);
    EXPECT_EQ(*again.Find(ZPX_ID_OF("pbuf")), *chunk);

    // Tries each length short of the full chunk, the empty one included.
    for (size_t n = 0; n < chunk->size(); ++n)
        EXPECT_EQ(Load_Fx_Chunk(loaded, ZPX_ID_OF("pbuf"), std::vector<uint8_t>(chunk->begin(), chunk->begin() + n)), 5)
            << n;
    struct Patch
    {
        size_t at;
        uint8_t value;
    };
    // Layout 0, a capacity past 65535, a count past the capacity, a count not a multiple of 3.
    for (Patch patch : {Patch{4, 0}, Patch{10, 0xff}, Patch{12, 12}, Patch{12, 5}})
    {
        std::vector<uint8_t> bad = *chunk;
        // Numbers are stored low byte first. Setting byte 10 turns the capacity of 9 into
        // 0x00ff0009, or 16711689, while byte 12 is the low byte of the count: 12 exceeds the
        // capacity and 5 is no whole number of triangles.
        bad[patch.at] = patch.value;
        EXPECT_EQ(Load_Fx_Chunk(loaded, ZPX_ID_OF("pbuf"), bad), 5) << patch.at;
    }
    // The refused loads changed nothing in the buffer.
    EXPECT_EQ(loaded->Get_Vertex_Count(), 6);
    // The storage is null, so the answer of 3 for an unknown id can't come from the chunk's
    // contents.
    EXPECT_EQ(loaded->Load_Chunk(ZPX_ID_OF("what"), nullptr), 3);
    buffer->Release();
    loaded->Release();
}

namespace
{
using core_test::File_Bytes;
} // namespace

TEST(Fx, ParticleSystemsAndBuffersRoundTripThroughSceneFiles)
{
    test::TempFolder folder;
    auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN, "Effects");
    auto* prune = Make<ZPX_PRUNE>(zpx_id::PRUN, "Flies");
    // Makes a chain of scene, prune and particle system, so the search for "Swarm" in the loaded
    // scene has to go down two levels.
    prune->Set_Parent(scene);
    auto* particles = Make<ZPX_PARTICLE_SYSTEM>(zpx_id::FXQP, "Swarm");
    particles->Set_Parent(prune);
    const int32_t yes = 1;
    // Without this switch the particles would not be written to the file.
    particles->Set_Field_Value(zpx_field::Particle_Save, &yes);
    particles->Set_Count(3, 1, 0);
    particles->Get_Particle(2)->Matrix.Set_Translation(ZPX_VECTOR(7, 8, 9));
    particles->Get_Particle(1)->Visible = 0;
    // The default is 5, so reading 2 back shows that the blend came from the file.
    particles->Set_Source_Blend(2);
    auto* material = Make<ZPX_MATERIAL>(zpx_id::MATL, "fly material");
    material->Set_Flags(273);
    auto* texture = Make<ZPX_TEXTURE_UNIT>(zpx_id::TEXU, "fly texture");
    particles->Set_Material(material);
    particles->Set_Texture(texture);

    std::string first = folder / "fx.qs3", second = folder / "again.qs3";
    ASSERT_EQ(Kernel()->Save_Object(scene, first.c_str()), 0);
    ZPX_REFERENCE* object = Kernel()->Load_Object(first.c_str(), 0);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    ASSERT_TRUE(object->Is_Class(zpx_id::SCEN));
    auto* loaded = static_cast<ZPX_SCENE*>(object);
    ZPX_NODE* swarm = loaded->Find_Child("Swarm");
    ASSERT_NE(swarm, nullptr);
    // The exact class is checked before the cast below, which checks nothing itself.
    ASSERT_TRUE(swarm->Is_Class(zpx_id::FXQP));
    auto* copy = static_cast<ZPX_PARTICLE_SYSTEM*>(swarm);
    ASSERT_EQ(copy->Particle_Count(), 3);
    EXPECT_EQ(copy->Get_Particle(2)->Matrix.m[13], 8.0f);
    EXPECT_EQ(copy->Get_Particle(1)->Visible, 0);
    EXPECT_EQ(copy->Get_Source_Blend(), 2u);
    ASSERT_NE(copy->Get_Material(), nullptr);
    EXPECT_EQ(copy->Get_Material()->Get_Flags(), 273u);
    ASSERT_NE(copy->Get_Texture(), nullptr);
    EXPECT_STREQ(copy->Get_Texture()->Get_Name(), "fly texture");
    ASSERT_EQ(Kernel()->Save_Object(loaded, second.c_str()), 0);
    // Equal bytes show that loading lost nothing that saving writes, including what the checks
    // above don't look at.
    EXPECT_TRUE(File_Bytes(first) == File_Bytes(second)) << "saving the loaded scene gives other bytes";
    // The swarm, its material and its texture were reached through this scene, so those pointers
    // must not be used from here on.
    loaded->Release();

    auto* buffer = Make<ZPX_PRIMITIVE_BUFFER>(zpx_id::PRBF);
    ASSERT_EQ(buffer->Set_Parameter(ZPX_BUFFER_VERTICES, 6), 1);
    float* positions = nullptr;
    ASSERT_EQ(buffer->Lock(nullptr, 1, &positions, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // Vertex 2 is the last one inside the count of 3 set below, so it must reach the file.
    reinterpret_cast<ZPX_BUFFER_VERTEX*>(positions)[2].y = 42.0f;
    buffer->Unlock(nullptr);
    buffer->Set_Vertex_Count(3);
    std::string third = folder / "buffer.qs3", fourth = folder / "buffer2.qs3";
    ASSERT_EQ(Kernel()->Save_Object(buffer, third.c_str()), 0);
    object = Kernel()->Load_Object(third.c_str(), 0);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    ASSERT_TRUE(object->Is_Class(zpx_id::PRBF));
    auto* loaded_buffer = static_cast<ZPX_PRIMITIVE_BUFFER*>(object);
    EXPECT_EQ(loaded_buffer->Get_Vertex_Count(), 3);
    EXPECT_EQ(loaded_buffer->Get_Vertices()[2].y, 42.0f);
    ASSERT_EQ(Kernel()->Save_Object(loaded_buffer, fourth.c_str()), 0);
    EXPECT_TRUE(File_Bytes(third) == File_Bytes(fourth));
    loaded_buffer->Release();

    buffer->Release();
    // Gives up the references the test took when it made these objects, from the innermost to the
    // scene that holds them.
    for (ZPX_REFERENCE* o : std::initializer_list<ZPX_REFERENCE*>{texture, material, particles, prune, scene})
        o->Release();
}

// The visibility byte is graded: it is kept as it is through a save and a load, and a file of the time when
// the byte meant shown or hidden (no 'prtg' chunk) still loads, its shown particles fully shown.
TEST(Fx, ParticleVisibilityBytesAreGradedThroughASaveAndALoad)
{
    auto* particles = Make<ZPX_PARTICLE_SYSTEM>(zpx_id::FXQP);
    ASSERT_EQ(particles->Set_Count(4, 1, 0), 0);
    const uint8_t graded[4] = {255, 127, 25, 0};
    for (int i = 0; i < 4; ++i)
        particles->Get_Particle(i)->Visible = graded[i];
    const int32_t yes = 1;
    particles->Set_Field_Value(zpx_field::Particle_Save, &yes);
    Chunk_Recorder saved;
    ASSERT_EQ(particles->Save_Chunks(&saved), 0);
    const std::vector<uint8_t>* marker = saved.Find(ZPX_ID_OF("prtg"));
    const std::vector<uint8_t>* chunk = saved.Find(ZPX_ID_OF("prtc"));
    ASSERT_NE(marker, nullptr);
    ASSERT_NE(chunk, nullptr);

    auto* loaded = Make<ZPX_PARTICLE_SYSTEM>(zpx_id::FXQP);
    // The marker goes in before the particles because it decides how their visibility bytes are
    // read: graded with it, shown or hidden without it.
    ASSERT_EQ(Load_Fx_Chunk(loaded, ZPX_ID_OF("prtg"), *marker), 0);
    ASSERT_EQ(Load_Fx_Chunk(loaded, ZPX_ID_OF("prtc"), *chunk), 0);
    ASSERT_EQ(loaded->Particle_Count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(loaded->Get_Particle(i)->Visible, graded[i]) << i;

    // An older file: its bytes 0 and 1 (and any other) read as hidden and fully shown.
    std::vector<uint8_t> older = *chunk;
    // Writes the visibility byte of each particle, the last of its 65 bytes after a header of 8.
    // For particle 2 that is byte 8 + 130 + 64 = 202. The bytes become 1, 1, 40 and 0.
    for (size_t i = 0; i < 4; ++i)
        older[8 + i * 65 + 64] = static_cast<uint8_t>(i == 3 ? 0 : (i == 2 ? 40 : 1));
    // A new object is needed, since the other one has already read the marker.
    auto* old_reader = Make<ZPX_PARTICLE_SYSTEM>(zpx_id::FXQP);
    ASSERT_EQ(Load_Fx_Chunk(old_reader, ZPX_ID_OF("prtc"), older), 0);
    // Without the marker the 40 is no grade: a byte other than 0 reads as 255.
    const uint8_t read_old[4] = {255, 255, 255, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(old_reader->Get_Particle(i)->Visible, read_old[i]) << i;
    old_reader->Release();
    loaded->Release();
    particles->Release();
}

// The byte is drawn as its quad's vertex alpha: over a white colour where the blend's source factor reads the
// source alpha (5/6: opacity), as a grey level besides where it does not (2/2, one and one: brightness). A
// byte of 0 is not drawn.
TEST(Fx, ParticleSystemDrawsEachVisibilityByteAsItsQuadsAlpha)
{
    ASSERT_EQ(Kernel()->Load_Library("zpx_dx8"), 0);
    auto* device = Make<ZPX_GFX>(zpx_id::DX8G);
    auto* particles = Make<ZPX_PARTICLE_SYSTEM>(zpx_id::FXQP);
    ASSERT_EQ(particles->Set_Count(4, 1, 0), 0);
    const uint8_t graded[4] = {255, 127, 0, 25};
    for (int i = 0; i < 4; ++i)
        particles->Get_Particle(i)->Visible = graded[i];
    struct Case
    {
        uint32_t source, dest;
        std::vector<uint32_t> colors;
    };
    // Four particles give three colours because the byte 0 draws no quad. 127 is 0x7f and 25 is
    // 0x19. They fill only the top byte, the alpha, for 5/6 and all four bytes for 2/2.
    const Case cases[] = {
        {5, 6, {0xffffffffu, 0x7fffffffu, 0x19ffffffu}},
        {2, 2, {0xffffffffu, 0x7f7f7f7fu, 0x19191919u}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        ASSERT_EQ(particles->Set_Source_Blend(c.source), 0);
        ASSERT_EQ(particles->Set_Dest_Blend(c.dest), 0);
        device->Begin_Frame();
        ASSERT_EQ(particles->Draw(device, nullptr, nullptr), 0);
        const ZPX_FRAME_LOG* log = Get_Frame_Log(device);
        std::vector<uint32_t> colors;
        for (int e = 0; e < log->Count; ++e)
        {
            const ZPX_FRAME_EVENT& event = log->Events[e];
            // The log also holds events that are not draws, such as the start of the frame.
            if (event.Kind != ZPX_EVENT_DRAW)
                continue;
            EXPECT_EQ(event.Blend_A, c.source);
            EXPECT_EQ(event.Blend_B, c.dest);
            // Each quad has four vertices in a row. The first gives the colour and the other three
            // must match it.
            for (int v = 0; v < event.Recorded_Vertex_Count; v += 4)
            {
                const uint32_t color = log->Vertices[event.First_Vertex + v].Color;
                for (int k = 1; k < 4; ++k)
                    EXPECT_EQ(log->Vertices[event.First_Vertex + v + k].Color, color) << "one colour a quad";
                colors.push_back(color);
            }
        }
        EXPECT_EQ(colors, c.colors);
    }
    particles->Release();
    device->Release();
}

TEST(Fx, ParticleSystemDrawsItsVisibleParticlesInBuffersOfItsSize)
{
    ASSERT_EQ(Kernel()->Load_Library("zpx_dx8"), 0);
    auto* device = Make<ZPX_GFX>(zpx_id::DX8G);
    auto* particles = Make<ZPX_PARTICLE_SYSTEM>(zpx_id::FXQP);
    EXPECT_EQ(particles->Get_Buffer_Size(), ZPX_PARTICLE_MAX_DRAW_QUADS);
    // The size must lie between 1 and the maximum, and a refused value leaves the old one in
    // place.
    for (int refused : {0, -1, ZPX_PARTICLE_MAX_DRAW_QUADS + 1})
        EXPECT_EQ(particles->Set_Buffer_Size(refused), 1) << refused;
    EXPECT_EQ(particles->Get_Buffer_Size(), ZPX_PARTICLE_MAX_DRAW_QUADS);
    ASSERT_EQ(particles->Set_Count(10, 1, 0), 0);
    for (int i = 0; i < 10; ++i)
        particles->Get_Particle(i)->Matrix.Set_Translation(ZPX_VECTOR(float(i), 0, 0));
    // Hiding particles 1 and 6 leaves eight to draw, with gaps that show whether hidden ones take
    // up room in a buffer.
    particles->Get_Particle(1)->Visible = 0;
    particles->Get_Particle(6)->Visible = 0;

    struct Case
    {
        int buffer;
        std::vector<int> quadsPerDraw;
    };
    // Only visible particles fill the buffers, so a size of 3 splits the eight into 3, 3 and 2,
    // and a size of exactly 8 adds no empty draw at the end.
    const Case cases[] = {
        {ZPX_PARTICLE_MAX_DRAW_QUADS, {8}}, {4096, {8}}, {3, {3, 3, 2}}, {8, {8}}, {1, {1, 1, 1, 1, 1, 1, 1, 1}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.buffer);
        ASSERT_EQ(particles->Set_Buffer_Size(c.buffer), 0);
        device->Begin_Frame();
        ASSERT_EQ(particles->Draw(device, nullptr, nullptr), 0);
        const ZPX_FRAME_LOG* log = Get_Frame_Log(device);
        std::vector<int> quads;
        std::vector<float> centres;
        for (int e = 0; e < log->Count; ++e)
        {
            const ZPX_FRAME_EVENT& event = log->Events[e];
            if (event.Kind != ZPX_EVENT_DRAW)
                continue;
            quads.push_back(event.Recorded_Vertex_Count / 4);
            // The x halfway between a quad's first and fourth vertices is its centre. Each
            // particle was placed at its own index, so the centre tells which particle was drawn.
            for (int v = 0; v < event.Recorded_Vertex_Count; v += 4)
                centres.push_back((log->Vertices[event.First_Vertex + v].Position.x +
                                   log->Vertices[event.First_Vertex + v + 3].Position.x) /
                                  2);
        }
        EXPECT_EQ(quads, c.quadsPerDraw);
        // Every visible particle once, in particle order.
        EXPECT_EQ(centres, (std::vector<float>{0, 2, 3, 4, 5, 7, 8, 9}));
    }
    auto* copy = static_cast<ZPX_PARTICLE_SYSTEM*>(Kernel()->Clone(particles));
    copy->Add_Ref();
    // The last case above left the size at 1, and the clone takes that over instead of the
    // default.
    EXPECT_EQ(copy->Get_Buffer_Size(), 1);
    copy->Release();
    particles->Release();
    device->Release();
}
