// 2D primitives: vertex setters, quads and triangles, quad particles, primitive buffers, texture loading.
#include "Media/GEGfxPrimitive.h"

#include "GameEngine/Foundation/LogCapture.h"
#include "GameEngine/Media/MediaTestSupport.h"
#include "Media/GEEngineObjectWrapper.h"
#include "Media/GEGfxPrimitiveQuadParticle.h"
#include "Media/GEPrimitiveBuffer.h"
#include "zpx/fx.h"
#include "zpx/light.h"

#include <cmath>

using namespace media_test;

namespace
{
// Exercises the 2D drawing classes against a recording device: a test sets up an object, then
// checks either the engine data it wrote or the events and vertices that a rendered frame leaves
// in the log. The frame checks build a scene with a default camera and call Begin_Frame before
// Render, after which Draws picks out the draw events. Error codes are compared as plain numbers,
// with 0 for success. Engine objects are reference counted, so what is linked under a node can
// outlive the wrapper that made it.
class GEGfxPrimitiveTest : public MediaTest
{
protected:
    // The caller owns the reference added here and must release it.
    ZPX_TEXTURE_UNIT* MakeTexture(const char* name)
    {
        auto* texture = static_cast<ZPX_TEXTURE_UNIT*>(GEKernel->Create_Object(zpx_id::TEXU));
        texture->Set_Name(name);
        texture->Add_Ref();
        return texture;
    }
};
} // namespace

TEST_F(GEGfxPrimitiveTest, VertexSettersPackColoursAndRefuseIndicesOutside)
{
    ZPX_TEXTURE_UNIT* texture = MakeTexture("white");
    GEGfxPrimitiveQuad quad;
    ASSERT_EQ(quad.Initialize(texture, 273, 5, 6, true), 0);
    ASSERT_EQ(quad.CreateQuads(1, true), 0);
    EXPECT_EQ(quad.GetVertexCount(), 4);
    EXPECT_EQ(texture->Get_Address_U(), 3);
    ZPX_VERTEX_DATA* data = quad.GetPrimitive()->Get_Vertex_Data();
    // New vertices are white with alpha 0: the alpha is the top byte, then red, green and blue.
    EXPECT_EQ(data->Colors[3].Color, 0x00ffffffu);
    EXPECT_EQ(data->Positions[2].w, 1.0f);

    struct Case
    {
        float rgba[4];
        uint32_t packed;
    };
    // A channel is multiplied by 255 and cut, not rounded: 0.5 gives 127.5 and so 0x7f, and 0.8
    // gives 204, 0xcc. In the last row 2 is held to 255, -1 to 0, and NaN becomes 0.
    const Case cases[] = {
        {{1.0f, 0.5f, 0.0f, 1.0f}, 0xffff7f00u},
        {{1.0f, 0.5f, 0.0f, 0.0f}, 0x00ff7f00u},
        {{0.2f, 0.4f, 0.6f, 0.8f}, 0xcc336699u},
        {{2.0f, -1.0f, NAN, 1.0f}, 0xffff0000u}, // held to a byte
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(quad.SetVertexColor(1, c.rgba), 0);
        EXPECT_EQ(data->Colors[1].Color, c.packed);
    }
    EXPECT_EQ(quad.SetVertexColor(0, 1, 2, 3, 4), 0);
    EXPECT_EQ(data->Colors[0].Color, 0x04010203u);
    EXPECT_EQ(quad.SetVertexAlpha(0, 0x80), 0);
    EXPECT_EQ(data->Colors[0].Color, 0x80010203u);
    EXPECT_EQ(quad.SetVertex(3, 1.0f, 2.0f, 3.0f), 0);
    EXPECT_EQ(data->Positions[3].z, 3.0f);
    EXPECT_EQ(quad.SetVertexUV(3, 0.25f, 0.75f), 0);
    EXPECT_EQ(data->Uv[0].Items[3].v, 0.75f);

    // 4 is the first index past the four vertices of the quad; the setters must refuse it, and
    // indices below zero too.
    for (int bad : {4, -1, 1000})
    {
        EXPECT_EQ(quad.SetVertex(bad, 1.0f, 1.0f, 1.0f), 118);
        EXPECT_EQ(quad.SetVertexColor(bad, 1, 1, 1, 1), 118);
        EXPECT_EQ(quad.SetVertexAlpha(bad, 1), 118);
        EXPECT_EQ(quad.SetVertexUV(bad, 0, 0), 118);
    }
    LogCapture log;
    EXPECT_EQ(quad.CreateQuads(16384, false), 6); // 65536 vertices: more than 16-bit entries number
    EXPECT_EQ(quad.GetVertexCount(), 4);
    texture->Release();
}

TEST_F(GEGfxPrimitiveTest, AnAttachedMeshOutlivesItsPrimitive)
{
    ZPX_NODE* holder = static_cast<ZPX_NODE*>(GEKernel->Create_Object(zpx_id::NODE));
    holder->Add_Ref();
    ZPX_MESH* mesh = nullptr;
    {
        GEGfxPrimitiveTriangles rain;
        ASSERT_EQ(rain.Initialize(nullptr, 273, 5, 6, false), 0);
        // The first call set up the texture and blending, this one the geometry: 200 triangles of
        // 3 vertices make 600.
        ASSERT_EQ(rain.Initialize(200), 0);
        EXPECT_EQ(rain.GetVertexCount(), 600);
        EXPECT_EQ(rain.GetPrimitive()->Get_Vertex_Data()->Sphere.radius, 100.0f);
        rain.AttachToNode(holder);
        mesh = rain.GetMesh();
        rain.ToggleMeshFlags(true);
        rain.ApplyMeshFlags(0x800);
        // ApplyMeshFlags adds its bit to the flags already there instead of replacing them: 0x300
        // with 0x800 is 0xb00.
        EXPECT_EQ(mesh->Get_Flags(), 0x300u | 0x800u);
        rain.SetPositionXYZ(1.0f, 2.0f, 3.0f);
        ZPX_VECTOR position;
        rain.GetPosition(&position);
        EXPECT_EQ(position.y, 2.0f);
    }
    // The primitive is gone by now; the mesh lives on because the node it was attached to still
    // holds it.
    ASSERT_EQ(holder->Child_Count(), 1);
    EXPECT_EQ(holder->Get_Child(0), mesh);
    {
        GEGfxPrimitiveTriangles detached;
        ASSERT_EQ(detached.Initialize(nullptr, 273, 5, 6, false), 0);
        detached.AttachToNode(holder);
        detached.DetachFromNode();
        EXPECT_EQ(holder->Child_Count(), 1);
        EXPECT_FALSE(detached.IsAttached());
    }
    holder->Release();
}

TEST_F(GEGfxPrimitiveTest, QuadTextureComesFromItsFileOrGivesFour)
{
    WriteImageFile("Datas/Fx/spark.qst", 2, 2);
    GEGfxPrimitiveQuad quad;
    ASSERT_EQ(quad.Initialize("Datas\\Fx\\spark.qst", 273, 2, 2, false), 0);
    ASSERT_NE(quad.GetTexture(), nullptr);
    // The name stays as it was passed in, backslashes included, although the file was written with
    // forward slashes.
    EXPECT_STREQ(quad.GetTexture()->Get_Name(), "Datas\\Fx\\spark.qst");
    EXPECT_EQ(quad.GetTexture()->Get_Image()->Get_Header()->Width, 2);
    EXPECT_EQ(m_Device->Texture_Count(), 1);
    EXPECT_EQ(quad.GetTexture()->Get_Address_U(), 1);

    LogCapture log;
    GEGfxPrimitiveQuad missing;
    EXPECT_EQ(missing.Initialize("Datas\\Fx\\none.qst", 273, 2, 2, false), 4);
    EXPECT_NE(missing.GetMesh(), nullptr); // what was made stays with the object
    WriteFile("Datas/Fx/bad.qst", ToBytes("garbage"));
    GEGfxPrimitiveQuad garbled;
    // The quad gives 4 for an unreadable image too, where the texture wrapper tells it apart from
    // a missing file with 11.
    EXPECT_EQ(garbled.Initialize("Datas\\Fx\\bad.qst", 273, 2, 2, false), 4);
    EXPECT_EQ(m_Device->Texture_Count(), 1);
}

TEST_F(GEGfxPrimitiveTest, TextureWrapperLoadsQstFilesOnly)
{
    WriteImageFile("Datas/Tex/wall.qst", 4, 2);
    WriteFile("Datas/Tex/bad.qst", ToBytes("RIFF"));
    LogCapture log;
    struct Case
    {
        const char* path;
        int code;
    };
    // wall.tga does not exist either, yet it gives 16 and not 4: the extension is judged before a
    // missing file is reported.
    const Case cases[] = {
        {"Datas\\Tex\\wall.tga", 16},
        {"Datas\\Tex\\gone.qst", 4},
        {"Datas\\Tex\\bad.qst", 11},
        {"Datas\\Tex\\wall.qst", 0},
    };
    for (const Case& c : cases)
    {
        GETextureWrapper wrapper;
        ASSERT_EQ(wrapper.Create(), 0);
        wrapper.AddRef();
        EXPECT_EQ(wrapper.Load(c.path), c.code) << c.path;
        if (c.code == 0)
        {
            EXPECT_STREQ(wrapper.GetName(), c.path);
            EXPECT_EQ(wrapper.GetTexture()->Get_Image()->Get_Header()->Width, 4);
        }
        wrapper.Release();
    }
    // Three loads failed in the loop, and none of them left a texture on the device.
    EXPECT_EQ(m_Device->Texture_Count(), 1);
    EXPECT_NE(GEGetWhiteTexture(), nullptr);
}

TEST_F(GEGfxPrimitiveTest, PruneAndMatrixWrappers)
{
    // A wrapper on which Create was never called accepts the sphere and still reports success.
    GEPruneWrapper empty;
    EXPECT_EQ(empty.SetBoundingSphere(GEVector3(1, 2, 3), 4.0f), 0);
    GEPruneWrapper prune;
    ASSERT_EQ(prune.Create(), 0);
    prune.AddRef();
    EXPECT_EQ(prune.GetPrune()->Get_Flags(), 16u);
    EXPECT_EQ(prune.SetBoundingSphere(GEVector3(1, 2, 3), 4.0f), 0);
    EXPECT_EQ(prune.GetPrune()->Get_Sphere()->radius, 4.0f);
    EXPECT_EQ(prune.GetPrune()->Get_Sphere()->centre.y, 2.0f);
    prune.Release();

    GEMatrixWrapper matrix;
    ASSERT_EQ(matrix.Create(), 0);
    matrix.SetPosition(7, 8, 9);
    GEVector3 position;
    matrix.GetPosition(&position);
    EXPECT_EQ(position.z, 9.0f);
    EXPECT_EQ(matrix.GetMatrix()->m[15], 1.0f);
    EXPECT_EQ(matrix.AddRef(), 0);
    matrix.Release();
    // Release dropped the last reference, and the wrapper must then not keep a pointer to the
    // matrix.
    EXPECT_EQ(matrix.GetMatrix(), nullptr);
}

TEST_F(GEGfxPrimitiveTest, PrimitiveBufferDrawsItsTrianglesCutToTheMaximum)
{
    GEPrimitiveBuffer buffer;
    // With no buffer made yet the lock is refused, which is why null can be passed for the
    // outputs.
    EXPECT_FALSE(buffer.Lock(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_NE(buffer.Create(-1), 0); // the core refuses a negative vertex count: no buffer
    EXPECT_FALSE(buffer.Lock(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(buffer.Create(2), 0);
    ZPX_TEXTURE_UNIT* texture = MakeTexture("smoke");
    buffer.SetTexture(texture);
    float* positions = nullptr;
    uint32_t* colors = nullptr;
    float* uvs = nullptr;
    int ps = 0, cs = 0, ts = 0;
    ASSERT_TRUE(buffer.Lock(&positions, &ps, &colors, &cs, &uvs, &ts));
    EXPECT_EQ(ps, 24);
    // Two triangles of three vertices. The values are made from the index, so a vertex can be told
    // apart in the frame log: vertex 5 has y 10, colour 0x80000005 and v 0.5.
    for (int v = 0; v < 6; ++v)
    {
        // The strides are in bytes, so the step is taken on a char pointer: vertex 5 starts at
        // byte 5 x 24 = 120.
        float* p = reinterpret_cast<float*>(reinterpret_cast<char*>(positions) + v * ps);
        p[0] = float(v);
        p[1] = float(2 * v);
        p[2] = -1.0f;
        *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(colors) + v * cs) = 0x80000000u | uint32_t(v);
        float* t = reinterpret_cast<float*>(reinterpret_cast<char*>(uvs) + v * ts);
        t[0] = 0.5f;
        t[1] = float(v) / 10.0f;
    }
    EXPECT_FALSE(buffer.Lock(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)); // already locked
    buffer.Unlock();
    buffer.SetTriangleCount(5); // more than the two it holds

    GEScene scene(false);
    ZPX_CAMERA* camera = MakeKnownCamera();
    camera->Set_Parent(scene.GetEngineScene());
    scene.SetDefaultCamera();
    ASSERT_EQ(scene.AddOverlay(&buffer), 0);
    m_Device->Begin_Frame();
    ASSERT_EQ(scene.Render(), 0);
    const ZPX_FRAME_LOG* log = Log();
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    const ZPX_FRAME_EVENT& draw = *draws[0];
    EXPECT_EQ(draw.Primitive_Type, ZPX_PRIM_TRIANGLES);
    // 5 triangles were asked for, but the buffer holds 2 of 3 vertices, so the draw is cut to 6.
    EXPECT_EQ(draw.Vertex_Count, 6);
    ASSERT_EQ(draw.Recorded_Vertex_Count, 6);
    const ZPX_FRAME_VERTEX& v5 = log->Vertices[draw.First_Vertex + 5];
    EXPECT_EQ(v5.Position.y, 10.0f);
    EXPECT_EQ(v5.Color, 0x80000005u);
    EXPECT_FLOAT_EQ(v5.V, 0.5f);
    // Material, texture, state and lights are set just before the draw.
    const ZPX_FRAME_EVENT* before = &draw - 5;
    // The pointer goes into the event array of the log, so the five entries before the draw can be
    // read in the order they were recorded.
    EXPECT_EQ(before[0].Kind, ZPX_EVENT_MATERIAL);
    EXPECT_EQ(before[0].Material_Flags, 273u);
    EXPECT_EQ(before[1].Kind, ZPX_EVENT_TEXTURE);
    EXPECT_STREQ(before[1].Texture_Name, "smoke");
    EXPECT_EQ(before[2].Kind, ZPX_EVENT_STATE);
    EXPECT_EQ(before[2].Value[0], 0x20002u);
    EXPECT_EQ(before[3].Kind, ZPX_EVENT_LIGHTS);
    EXPECT_EQ(before[4].Kind, ZPX_EVENT_TRANSFORM);

    // The count stays above zero so that an empty frame can only come from ClearOverlays.
    buffer.SetTriangleCount(1);
    scene.ClearOverlays();
    m_Device->Begin_Frame();
    ASSERT_EQ(scene.Render(), 0);
    EXPECT_TRUE(Draws().empty());
    texture->Release();
}

TEST_F(GEGfxPrimitiveTest, QuadParticlesDrawTheirVisibleParticlesFacingTheCamera)
{
    GEScene scene(false);
    ZPX_CAMERA* camera = MakeKnownCamera();
    camera->Set_Parent(scene.GetEngineScene());
    scene.SetDefaultCamera();
    ZPX_TEXTURE_UNIT* texture = MakeTexture("fly");
    {
        // This object ends before the frame is rendered; its particles are still drawn because
        // LinkTo put them under the scene.
        GEGfxPrimitiveQuadParticle flies(true);
        ASSERT_NE(flies.GetParticleSystem(), nullptr);
        EXPECT_EQ(flies.GetParticleSystem()->Get_Source_Blend(), 2u);
        EXPECT_STREQ(flies.GetPrune()->Get_Name(), "GEGfxPrimitiveQuadParticle");
        ASSERT_EQ(flies.Initialize(texture, 3), 0);
        flies.SetPosition(0.0f, 0.0f, 0.0f);
        EXPECT_EQ(flies.SetParticleScale(0, 2.0f, 4.0f, 1.0f), 0);
        EXPECT_EQ(flies.SetParticlePosition(0, 10.0f, 20.0f, 0.0f), 0);
        EXPECT_EQ(flies.SetParticleRotation(1, float(M_PI / 2)), 0);
        EXPECT_EQ(flies.SetParticleVisible(2, false), 0);
        EXPECT_EQ(flies.SetParticleVisible(3, false), 118);
        EXPECT_EQ(flies.SetParticleScale(-1, 1, 1, 1), 118);
        flies.SetBoundingRadius(180.0f);
        EXPECT_EQ(flies.GetPrune()->Get_Sphere()->radius, 180.0f);
        flies.LinkTo(scene.GetEngineScene());
        flies.Show(false);
        EXPECT_FALSE(flies.GetPrune()->Is_Visible());
        flies.Show(true);
        EXPECT_TRUE(flies.GetPrune()->Is_Visible());
        flies.Update();
        // The rotation adds to the matrix and keeps the translation.
        const ZPX_MATRIX& m1 = flies.GetParticleSystem()->Get_Particle(1)->Matrix;
        // A quarter turn about z puts the sine, 1, in m[1] and minus the sine in m[4].
        EXPECT_NEAR(m1.m[1], 1.0f, 1e-6f);
        EXPECT_NEAR(m1.m[4], -1.0f, 1e-6f);
    }
    m_Device->Begin_Frame();
    ASSERT_EQ(scene.Render(), 0);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->Primitive_Type, ZPX_PRIM_QUADS);
    EXPECT_EQ(draws[0]->Vertex_Count, 8); // two visible particles
    EXPECT_STREQ(draws[0]->Texture_Name, "fly");
    EXPECT_EQ(draws[0]->Blend_A, 2u);
    // Particle 0: 2 x 4 around (10, 20, 0); the camera looks down -Z, so the quad lies in the XY plane.
    const ZPX_FRAME_VERTEX* v = Log()->Vertices + draws[0]->First_Vertex;
    // The scale is the full size, so half of it goes each way: x 10 - 1 = 9 and y 20 + 2 = 22 for
    // the first corner, 11 and 18 for the opposite one.
    EXPECT_FLOAT_EQ(v[0].Position.x, 9.0f);
    EXPECT_FLOAT_EQ(v[0].Position.y, 22.0f);
    EXPECT_FLOAT_EQ(v[3].Position.x, 11.0f);
    EXPECT_FLOAT_EQ(v[3].Position.y, 18.0f);
    EXPECT_FLOAT_EQ(v[0].V, 1.0f);
    texture->Release();
}
