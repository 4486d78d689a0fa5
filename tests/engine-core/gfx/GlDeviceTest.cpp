// The renderer device's OpenGL backend, off-screen: frames of scenes made here, checked at known pixels.
//
// These tests need an OpenGL 3.3 core context (Mesa's llvmpipe through EGL does); without one they fail.
#include "engine-core/gfx/GlFixture.h"

using namespace scene_test;
using namespace gl_test;

TEST_F(GlDeviceTest, OpensOffscreenWithoutADisplay)
{
    EXPECT_EQ(m_Device->Get_Backend(), ZPX_GFX_BACKEND_OFFSCREEN);
    Frame();
    Pixels frame = Read();
    ASSERT_EQ(frame.Width, kWidth);
    ASSERT_EQ(frame.Height, kHeight);
    EXPECT_EQ(frame.At(0, 0), Rgba(0, 0, 64)); // the background colour
    uint8_t small[4];
    int w = 0, h = 0;
    EXPECT_EQ(m_Device->Read_Pixels(small, sizeof small, &w, &h), ZPX_ERROR_FAILED); // too small: sizes only
    EXPECT_EQ(w, kWidth);
}

TEST_F(GlDeviceTest, RedUnlitQuadFillsItsRectangleExactly)
{
    // x -5..5 and y -3.75..3.75 at distance 10: pixels 40..119 across and 30..89 down.
    auto* material = Material(1.0f, 0.0f, 0.0f);
    Quad(-5.0f, 3.75f, 5.0f, -3.75f, material, nullptr);
    Frame();
    Pixels frame = Read();
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            bool inside = x >= 40 && x < 120 && y >= 30 && y < 90;
            uint32_t expected = inside ? Rgba(255, 0, 0) : Rgba(0, 0, 64);
            if (frame.At(x, y) != expected && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << ", " << y << " is " << std::hex << frame.At(x, y);
        }
    EXPECT_EQ(wrong, 0);
    material->Release();
}

TEST_F(GlDeviceTest, TexturedQuadShowsItsTexelsWithNearestFiltering)
{
    // 4 x 2 texels, bottom row first in memory; each texel covers 20 x 30 pixels of the quad.
    const uint32_t texels[8] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffffffu,  // bottom row (B,G,R,A bytes)
                                0xff808080u, 0xffffff00u, 0xff00ffffu, 0xffff00ffu}; // top row
    auto* texture = Texture(zpx_format::RGBA, 4, 2, texels);
    auto* material = Material(1.0f, 1.0f, 1.0f);
    Quad(-5.0f, 3.75f, 5.0f, -3.75f, material, texture);
    m_Device->Enable_Filtering(0);
    Frame();
    Pixels frame = Read();
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column)
        {
            uint32_t bgra = texels[row * 4 + column];
            uint32_t expected = Rgba((bgra >> 16) & 255, (bgra >> 8) & 255, bgra & 255);
            int x = 40 + column * 20, y = 90 - (row + 1) * 30; // the texel's top-left pixel
            for (int dy : {0, 15, 29})
                for (int dx : {0, 10, 19})
                    EXPECT_EQ(frame.At(x + dx, y + dy), expected) << "texel " << column << ", " << row;
        }
    texture->Release();
    material->Release();
}

TEST_F(GlDeviceTest, PlainAndCompressedFormatsDrawTheSameColour)
{
    // One orange texel in each format the device takes: 16-bit, palette and compressed ones decoded.
    struct Case
    {
        ZPX_ID Format;
        std::vector<uint8_t> Bytes;
        uint32_t Expected;
    };
    std::vector<uint8_t> dxt1 = {0x00, 0xfc, 0x00, 0xfc, 0, 0, 0, 0}; // both end points 0xfc00: red 31, green 32
    std::vector<uint8_t> dxt5 = {255, 255, 0, 0, 0, 0, 0, 0};
    dxt5.insert(dxt5.end(), dxt1.begin(), dxt1.end());
    const Case cases[] = {
        {zpx_format::R565, {0x00, 0xfc}, Rgba(255, 130, 0)},
        {zpx_format::A4444, {0x80, 0xff}, Rgba(255, 136, 0)},
        {zpx_format::RGB, {0, 130, 255, 0}, Rgba(255, 130, 0)}, // the alpha byte of 'RGB ' means nothing
        {zpx_format::DXT1, dxt1, Rgba(255, 130, 0)},
        {zpx_format::DXT5, dxt5, Rgba(255, 130, 0)},
    };
    m_Device->Enable_Filtering(0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&c.Format), 4));
        bool compressed = c.Format == zpx_format::DXT1 || c.Format == zpx_format::DXT5;
        auto* texture = Texture(c.Format, compressed ? 4 : 1, compressed ? 4 : 1, c.Bytes.data(), c.Bytes.size());
        auto* material = Material(1.0f, 1.0f, 1.0f);
        ZPX_MESH* mesh = Quad(-5.0f, 3.75f, 5.0f, -3.75f, material, texture);
        Frame();
        EXPECT_EQ(Read().At(80, 60), c.Expected);
        mesh->Detach();
        texture->Release();
        material->Release();
    }
}

TEST_F(GlDeviceTest, OmniLightBrightensTheNearVertexByItsFadingRatio)
{
    // A light 2 above the plane, full up to 1, gone at 30. Triangle A has its corners 4 from the light's
    // foot, triangle B 9: every corner of a triangle is equally far, and faces the light (normals point at
    // it), so each triangle is one colour: white x the fading.
    auto* light = Make<ZPX_LIGHT>(zpx_id::LOMN, "Omni");
    const float start = 1.0f, end = 30.0f;
    light->Set_Field_Value(zpx_field::Light_Fade_Start, &start);
    light->Set_Field_Value(zpx_field::Light_Fade_End, &end);
    ZPX_MATRIX at;
    at.Set_Translation(ZPX_VECTOR(0.0f, 0.0f, 2.0f));
    light->Set_Local_Matrix(&at);
    light->Set_Parent(m_Scene);
    auto* lights = Make<ZPX_LIGHT_SET>(zpx_id::LSET);
    lights->Add_Light(light);
    auto* material = Material(1.0f, 1.0f, 1.0f);
    material->Set_Flags(ZPX_MATERIAL_LIT);

    const double pi = 3.14159265358979;
    auto triangle = [&](float radius, double a0)
    {
        ZPX_VECTOR corners[3];
        for (int i = 0; i < 3; ++i)
        {
            double a = a0 + i * pi / 3.0;
            corners[i] = ZPX_VECTOR(float(radius * std::cos(a)), float(radius * std::sin(a)), 0.0f);
        }
        ZPX_MESH* mesh = Triangle(corners, material);
        auto* primitive = static_cast<ZPX_PRIMITIVE*>(mesh->Get_Geometry());
        EXPECT_EQ(primitive->Set_Components(ZPX_VERTEX_NORMALS, 3), ZPX_OK);
        for (int i = 0; i < 3; ++i)
        {
            ZPX_VECTOR n(-corners[i].x, -corners[i].y, 2.0f, 0.0f);
            n.Normalize();
            primitive->Get_Vertex_Data()->Normals[i] = n;
        }
        mesh->Set_Light_Set(lights);
    };
    triangle(4.0f, 2.0 * pi / 3.0); // corners at 120, 180 and 240 degrees: centre near (-2.7, 0)
    triangle(9.0f, -pi / 3.0);      // -60, 0, 60 degrees: centre near (6, 0)
    Frame();
    Pixels frame = Read();
    auto fading = [&](float r)
    {
        float d = std::sqrt(r * r + 4.0f);
        return (end - d) / (end - start);
    };
    uint32_t near_pixel = frame.At(Column(-2.9f), Row(0.0f)), far_pixel = frame.At(Column(6.0f), Row(0.0f));
    float near_value = float(near_pixel & 255), far_value = float(far_pixel & 255);
    EXPECT_NEAR(near_value, 255.0f * fading(4.0f), 1.0f);
    EXPECT_NEAR(far_value, 255.0f * fading(9.0f), 1.0f);
    EXPECT_GT(near_value, far_value);
    EXPECT_NEAR(near_value / far_value, fading(4.0f) / fading(9.0f), 0.01f);
    EXPECT_EQ(near_pixel & 0xffffffu, (near_pixel & 255) * 0x010101u); // white light: grey

    // Past the fade end the light gives nothing; an ambient light then shows the material's ambient colour.
    const float closer = 3.0f;
    light->Set_Field_Value(zpx_field::Light_Fade_End, &closer);
    auto* ambient = Make<ZPX_LIGHT>(zpx_id::LAMB, "Ambient");
    lights->Add_Light(ambient);
    const float green[4] = {0.0f, 0.5f, 0.0f, 1.0f};
    material->Set_Field_Value(zpx_field::Material_Ambient, green);
    Frame();
    EXPECT_EQ(Read().At(Column(6.0f), Row(0.0f)), Rgba(0, 128, 0));
    ambient->Release();
    lights->Release();
    light->Release();
    material->Release();
}

TEST_F(GlDeviceTest, DirectionalLightFollowsTheAngleOfTheSurface)
{
    auto* light = Make<ZPX_LIGHT>(zpx_id::LDIR, "Sun");
    // Turned 60 degrees about Y: its -Z axis makes 60 degrees with the quad's normal (+Z, towards the light).
    ZPX_MATRIX turn;
    turn.Set_Rotation_Y(static_cast<float>(3.14159265358979 / 3.0));
    light->Set_Local_Matrix(&turn);
    light->Set_Parent(m_Scene);
    auto* lights = Make<ZPX_LIGHT_SET>(zpx_id::LSET);
    lights->Add_Light(light);
    auto* material = Material(1.0f, 1.0f, 1.0f);
    material->Set_Flags(ZPX_MATERIAL_LIT);
    ZPX_MESH* mesh = Quad(-5.0f, 3.75f, 5.0f, -3.75f, material, nullptr);
    auto* primitive = static_cast<ZPX_PRIMITIVE*>(mesh->Get_Geometry());
    EXPECT_EQ(primitive->Set_Components(ZPX_VERTEX_NORMALS, 4), ZPX_OK);
    for (int i = 0; i < 4; ++i)
        primitive->Get_Vertex_Data()->Normals[i] = ZPX_VECTOR(0.0f, 0.0f, 1.0f, 0.0f);
    mesh->Set_Light_Set(lights);
    Frame();
    EXPECT_TRUE(Near(Read().At(80, 60), Rgba(128, 128, 128), 1)); // cos 60 = 0.5
    lights->Release();
    light->Release();
    material->Release();
}

TEST_F(GlDeviceTest, StripsAndPlainTrianglesCoverTheSamePixels)
{
    auto* material = Material(0.0f, 1.0f, 0.0f);
    ZPX_MESH* mesh = Quad(-5.0f, 3.75f, 5.0f, -3.75f, material, nullptr);
    auto* primitive = static_cast<ZPX_PRIMITIVE*>(mesh->Get_Geometry());
    // The same four corners as one strip of four entries.
    primitive->Clear_Commands();
    primitive->Clear_Indices();
    primitive->Begin_Command(ZPX_PRIM_STRIPS);
    uint32_t* entries = primitive->Add_Indices(4);
    ASSERT_NE(entries, nullptr);
    for (uint32_t i = 0; i < 4; ++i)
        entries[i] = i | i << 16;
    Frame();
    Pixels frame = Read();
    EXPECT_EQ(frame.At(40, 30), Rgba(0, 255, 0));
    EXPECT_EQ(frame.At(119, 89), Rgba(0, 255, 0));
    EXPECT_EQ(frame.At(39, 30), Rgba(0, 0, 64));
    EXPECT_EQ(frame.At(120, 89), Rgba(0, 0, 64));
    material->Release();
}

namespace
{
/// A primitive buffer of two triangles covering x left..right, y -3.75..3.75 at z 0, every vertex of the
/// colour (0xAARRGGBB).
ZPX_PRIMITIVE_BUFFER* Filled_Buffer(ZPX_PRIMITIVE_BUFFER* buffer, ZPX_GFX* device, float left, float right,
                                    uint32_t color)
{
    EXPECT_EQ(buffer->Set_Parameter(ZPX_BUFFER_VERTICES, 6), 1);
    float* positions = nullptr;
    uint32_t* colors = nullptr;
    float* uvs = nullptr;
    int ps = 0, cs = 0, ts = 0;
    EXPECT_EQ(buffer->Lock(device, 1, &positions, &ps, &colors, &cs, &uvs, &ts), 0);
    if (positions == nullptr || colors == nullptr)
        return buffer;
    const float corners[6][2] = {{left, 3.75f},  {left, -3.75f}, {right, 3.75f},
                                 {right, 3.75f}, {left, -3.75f}, {right, -3.75f}};
    for (int i = 0; i < 6; ++i)
    {
        auto* p = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(positions) + i * ps);
        p[0] = corners[i][0];
        p[1] = corners[i][1];
        p[2] = 0.0f;
        *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(colors) + i * cs) = color;
    }
    EXPECT_EQ(buffer->Unlock(device), 0);
    EXPECT_EQ(buffer->Set_Vertex_Count(6), 0);
    return buffer;
}
} // namespace

TEST_F(GlDeviceTest, PrimitiveBufferDrawsWithTheDeviceStateAfterTheScene)
{
    auto* material = Material(1.0f, 1.0f, 1.0f);
    auto* buffer = Filled_Buffer(Make<ZPX_PRIMITIVE_BUFFER>(zpx_id::PRBF), m_Device, -5.0f, 5.0f, 0xff0000ffu);
    m_Device->Begin_Frame();
    m_Scene->Render(); // the camera of the scene places the buffer too
    m_Device->Set_Material(material);
    m_Device->Set_Texture(nullptr, 0);
    m_Device->Set_Lights(nullptr);
    EXPECT_EQ(buffer->Draw(m_Device), 0);
    m_Device->End_Frame();
    m_Device->Present();
    Pixels frame = Read();
    EXPECT_EQ(frame.At(80, 60), Rgba(0, 0, 255));
    EXPECT_EQ(frame.At(30, 60), Rgba(0, 0, 64));
    buffer->Release();
    material->Release();
}

TEST_F(GlDeviceTest, PrimitiveBufferAddsItsColourToThePicture)
{
    // A red quad of the scene over the left half (x -5..0); buffers of a dim green (alpha 0, as the game's
    // overlays leave it) over x -5..5 and of black over x 5..8, drawn after the scene.
    auto* red = Material(1.0f, 0.0f, 0.0f);
    Quad(-5.0f, 3.75f, 0.0f, -3.75f, red, nullptr);
    auto* state = Material(1.0f, 1.0f, 1.0f);
    auto* green = Filled_Buffer(Make<ZPX_PRIMITIVE_BUFFER>(zpx_id::PRBF), m_Device, -5.0f, 5.0f, 0x00006000u);
    auto* black = Filled_Buffer(Make<ZPX_PRIMITIVE_BUFFER>(zpx_id::PRBF), m_Device, 5.0f, 8.0f, 0x00000000u);
    m_Device->Begin_Frame();
    m_Scene->Render();
    m_Device->Set_Material(state);
    m_Device->Set_Texture(nullptr, 0);
    m_Device->Set_Lights(nullptr);
    EXPECT_EQ(green->Draw(m_Device), 0);
    EXPECT_EQ(black->Draw(m_Device), 0);
    m_Device->End_Frame();
    m_Device->Present();
    Pixels frame = Read();
    EXPECT_EQ(frame.At(Column(-2.5f), 60), Rgba(255, 96, 0)); // red + green
    EXPECT_EQ(frame.At(Column(2.5f), 60), Rgba(0, 96, 64));   // background + green
    EXPECT_EQ(frame.At(Column(6.5f), 60), Rgba(0, 0, 64));    // black adds nothing
    green->Release();
    black->Release();
    state->Release();
    red->Release();
}

TEST_F(GlDeviceTest, ParticlesFaceTheCameraAndBlendAdditively)
{
    // White quads (the particles' vertex colours), half opaque through the material, added to the background.
    auto* particles = Make<ZPX_PARTICLE_SYSTEM>(zpx_id::FXQP, "Sparks");
    auto* material = Material(1.0f, 1.0f, 1.0f);
    material->Get_Parameters()->Opacity = 0.5f;
    particles->Set_Material(material);
    particles->Set_Source_Blend(5);
    particles->Set_Dest_Blend(2);
    ASSERT_EQ(particles->Set_Count(1, 1, 0), 0);
    ZPX_PARTICLE* p = particles->Get_Particle(0);
    p->Matrix = ZPX_MATRIX();
    p->Matrix.m[0] = p->Matrix.m[5] = 4.0f; // 4 x 4 units about the origin
    particles->Set_Parent(m_Scene);
    Frame();
    Pixels frame = Read();
    EXPECT_TRUE(Near(frame.At(80, 60), Rgba(128, 128, 192), 1));
    EXPECT_EQ(frame.At(Column(-1.9f), Row(1.9f)), frame.At(80, 60)); // the quad spans -2..2
    EXPECT_EQ(frame.At(Column(2.5f), 60), Rgba(0, 0, 64));
    particles->Release();
    material->Release();
}

TEST_F(GlDeviceTest, ContextThatCannotBeMadeIsACodeNotACrash)
{
    // An off-screen picture no GL can hold: Open answers "no device" when OpenGL is required ...
    ZPX_GFX* device = New_Device(2, 1 << 20, 1 << 20);
    EXPECT_EQ(device->Open(device->Get_Adapter(0), nullptr, nullptr, 0), ZPX_ERROR_NO_DEVICE);
    EXPECT_EQ(device->Get_Backend(), ZPX_GFX_BACKEND_NONE);
    EXPECT_EQ(device->Begin_Frame(), 0); // and the unopened device still records
    device->Release();
    // ... and falls back to the record backend when it is not.
    device = New_Device(0, 1 << 20, 1 << 20);
    EXPECT_EQ(device->Open(device->Get_Adapter(0), nullptr, nullptr, 0), ZPX_OK);
    EXPECT_EQ(device->Get_Backend(), ZPX_GFX_BACKEND_NONE);
    uint8_t pixel[4];
    EXPECT_EQ(device->Read_Pixels(pixel, sizeof pixel, nullptr, nullptr), ZPX_NOT_HANDLED);
    device->Release();
}

TEST_F(GlDeviceTest, ADeviceLostMidRunAnswersNoDeviceUntilItIsOpenedAgain)
{
    ZPX_MATERIAL* red = Material(1.0f, 0.0f, 0.0f);
    Quad(-5.0f, 3.75f, 5.0f, -3.75f, red, nullptr);
    Frame();
    EXPECT_EQ(Read().At(80, 60), Rgba(255, 0, 0));

    // The context goes away between two frames, as after a driver reset: every call of the frame says so
    // with a code, drawing the scene does nothing harmful, and no picture can be read.
    const int32_t lose = 1;
    ASSERT_EQ(m_Device->Set_Field_Value(ZPX_MAKE_ID('!', 'l', 's', 'e'), &lose), 0);
    for (int frame = 0; frame < 2; ++frame)
    {
        EXPECT_EQ(m_Device->Begin_Frame(), ZPX_ERROR_NO_DEVICE) << frame;
        EXPECT_EQ(m_Device->Clear(), ZPX_ERROR_NO_DEVICE) << frame;
        (void)m_Scene->Render();
        EXPECT_EQ(m_Device->End_Frame(), ZPX_ERROR_NO_DEVICE) << frame;
        EXPECT_EQ(m_Device->Present(), ZPX_ERROR_NO_DEVICE) << frame;
        uint8_t pixels[kWidth * kHeight * 4];
        EXPECT_EQ(m_Device->Read_Pixels(pixels, sizeof pixels, nullptr, nullptr), ZPX_NOT_HANDLED) << frame;
    }

    // Opening the device again makes a new context that draws the same picture.
    ASSERT_EQ(m_Device->Open(m_Device->Get_Adapter(0), nullptr, nullptr, 0), ZPX_OK);
    EXPECT_EQ(m_Device->Get_Backend(), ZPX_GFX_BACKEND_OFFSCREEN);
    Frame();
    EXPECT_EQ(Read().At(80, 60), Rgba(255, 0, 0));
    red->Release();
}

TEST_F(GlDeviceTest, AFrameWhoseDrawingIsSkippedPaintsNothingButIsLoggedAndTheNextIsPainted)
{
    ZPX_MATERIAL* red = Material(1.0f, 0.0f, 0.0f);
    ZPX_MATERIAL* green = Material(0.0f, 1.0f, 0.0f);
    ZPX_MESH* quad = Quad(-5.0f, 3.75f, 5.0f, -3.75f, red, nullptr);
    Frame();
    ASSERT_EQ(Read().At(80, 60), Rgba(255, 0, 0));
    const ZPX_FRAME_LOG* log = m_Device->Get_Frame_Log();
    ASSERT_NE(log, nullptr);
    const int painted_events = log->Count, painted_vertices = log->Vertex_Count;

    // The quad made green and the background red in a frame whose drawing is skipped: the picture keeps the
    // frame before (neither cleared nor drawn), every call of the frame answers as in a painted one and is
    // logged as one.
    quad->Detach();
    quad = Quad(-5.0f, 3.75f, 5.0f, -3.75f, green, nullptr);
    ASSERT_EQ(m_Device->Set_Background_Color(0xff400000u), 0);
    const int32_t skip = 1;
    ASSERT_EQ(m_Device->Set_Field_Value(ZPX_MAKE_ID('!', 's', 'k', 'p'), &skip), 0);
    Frame();
    EXPECT_EQ(Read().At(80, 60), Rgba(255, 0, 0));
    EXPECT_EQ(Read().At(0, 0), Rgba(0, 0, 64));
    log = m_Device->Get_Frame_Log();
    EXPECT_EQ(log->Count, painted_events);
    EXPECT_EQ(log->Vertex_Count, painted_vertices);

    // The present ended the skip: the next frame is painted.
    Frame();
    EXPECT_EQ(Read().At(80, 60), Rgba(0, 255, 0));
    EXPECT_EQ(Read().At(0, 0), Rgba(64, 0, 0));
    red->Release();
    green->Release();
}
