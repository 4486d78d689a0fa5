// The fixture of the OpenGL device tests: a device that must draw off-screen (160 x 120), a scene with a
// camera at (0, 0, 10) looking down -Z with a field of view of 90 degrees, so the plane z = 0 shows
// x -10..10 and y -7.5..7.5; helpers that make quads, triangles, materials and textures, and read frames.
#pragma once

#include "engine-core/scene/SceneFixture.h"
#include "zpx/fx.h"

#include <cmath>
#include <string>
#include <vector>

namespace gl_test
{
using namespace scene_test;

constexpr int kWidth = 160;
constexpr int kHeight = 120;

/// A pixel as red | green << 8 | blue << 16 | alpha << 24 with an opaque alpha.
inline uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b)
{
    return r | g << 8 | b << 16 | 0xff000000u;
}

/// Whether two pixels differ by at most tolerance in every channel.
inline bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8)
    {
        int d = int((a >> shift) & 255) - int((b >> shift) & 255);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

struct Pixels
{
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Bytes;
    /// The pixel at column x, row y (top row 0), alpha forced opaque.
    uint32_t At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= Width || y >= Height)
            return 0;
        const uint8_t* p = &Bytes[(size_t(y) * size_t(Width) + size_t(x)) * 4];
        return Rgba(p[0], p[1], p[2]);
    }
};

/// Pixel column and row of a point of the plane z = 0.
inline int Column(float x)
{
    return static_cast<int>((x / 10.0f + 1.0f) * 0.5f * kWidth);
}
inline int Row(float y)
{
    return static_cast<int>((1.0f - y / 7.5f) * 0.5f * kHeight);
}

class GlDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(Kernel()->Load_Library("zpx_dx8"), 0);
        m_Device = New_Device(2, kWidth, kHeight);
        ASSERT_EQ(m_Device->Open(m_Device->Get_Adapter(0), nullptr, nullptr, 0), ZPX_OK)
            << "no OpenGL 3.3 core context: these tests need one (Mesa's llvmpipe through EGL)";
        m_Device->Set_Background_Color(0xff000040u);
        m_Scene = Make<ZPX_SCENE>(zpx_id::SCEN, "Scene");
        m_Scene->Set_Gfx(m_Device);
        auto* camera = Make<ZPX_CAMERA>(zpx_id::CAME, "Camera");
        const float fov = static_cast<float>(3.14159265358979 / 2.0), aspect = 4.0f / 3.0f;
        camera->Set_Field_Value(zpx_field::Camera_Fov, &fov);
        camera->Set_Field_Value(zpx_field::Camera_Aspect, &aspect);
        ZPX_MATRIX place;
        place.Set_Translation(ZPX_VECTOR(0.0f, 0.0f, 10.0f));
        camera->Set_Local_Matrix(&place);
        camera->Set_Parent(m_Scene);
        m_Scene->Set_Camera(camera);
        camera->Release();
    }
    void TearDown() override
    {
        if (m_Scene != nullptr)
            m_Scene->Release();
        if (m_Device != nullptr)
            m_Device->Release();
    }

    /// A new, held, initialised renderer device with the backend field and off-screen size given.
    static ZPX_GFX* New_Device(int32_t backend, int32_t width, int32_t height)
    {
        auto* device = Make<ZPX_GFX>(zpx_id::DX8G);
        device->Set_Field_Value(ZPX_MAKE_ID('!', 'b', 'k', 'd'), &backend);
        device->Set_Field_Value(ZPX_MAKE_ID('!', 'w', 'i', 'd'), &width);
        device->Set_Field_Value(ZPX_MAKE_ID('!', 'h', 'e', 'i'), &height);
        EXPECT_EQ(device->Initialize(), 0);
        return device;
    }

    /// A held material of that diffuse colour, unlit.
    static ZPX_MATERIAL* Material(float r, float g, float b)
    {
        auto* material = Make<ZPX_MATERIAL>(zpx_id::MATL, "Material");
        const float color[4] = {r, g, b, 1.0f};
        material->Set_Field_Value(zpx_field::Material_Diffuse, color);
        return material;
    }

    /// A held texture unit of an image of that format and size, made from bytes (null: zeroed).
    static ZPX_TEXTURE_UNIT* Texture(ZPX_ID format, int w, int h, const void* bytes, size_t size = 0)
    {
        auto* image = Make<ZPX_IMAGE>(zpx_id::IMAG, "Picture");
        ZPX_IMAGE_HEADER header = {format, w, h, 1, 0};
        EXPECT_EQ(image->Set_Format(&header), 0);
        EXPECT_EQ(image->Allocate(0), 0);
        int pitch = 0;
        auto* data = static_cast<uint8_t*>(image->Lock(0, ZPX_LOCK_WRITE, &pitch));
        EXPECT_NE(data, nullptr);
        uint32_t level = ZPX_IMAGE::Level_Size(format, w, h, nullptr);
        if (data != nullptr && bytes != nullptr)
            std::memcpy(data, bytes, size != 0 && size < level ? size : level);
        image->Unlock(0);
        auto* texture = Make<ZPX_TEXTURE_UNIT>(zpx_id::TEXU, "Texture");
        texture->Set_Image(image);
        image->Release();
        return texture;
    }

    /// A mesh under the scene showing a quad (corners top-left and bottom-right, z = 0) with coordinates 0..1
    /// (v up). The scene holds it.
    ZPX_MESH* Quad(float left, float top, float right, float bottom, ZPX_MATERIAL* material, ZPX_TEXTURE_UNIT* texture)
    {
        auto* primitive = Make<ZPX_PRIMITIVE>(zpx_id::PRIM, "Quad");
        if (texture != nullptr)
            primitive->Set_Texture(texture, 0);
        primitive->Set_Type(ZPX_PRIM_QUADS);
        uint32_t* entries = primitive->Alloc_Indices(4);
        for (uint32_t i = 0; i < 4; ++i)
            entries[i] = i | i << 16;
        primitive->Set_Components(ZPX_VERTEX_POSITIONS | (1u << ZPX_VERTEX_UV_SHIFT), 4);
        ZPX_VERTEX_DATA* data = primitive->Get_Vertex_Data();
        const float corners[4][4] = {
            {left, top, 0, 1}, {left, bottom, 0, 0}, {right, top, 1, 1}, {right, bottom, 1, 0}};
        for (int i = 0; i < 4; ++i)
        {
            data->Positions[i] = ZPX_VECTOR(corners[i][0], corners[i][1], 0.0f);
            data->Uv[0].Items[i] = ZPX_UV{corners[i][2], corners[i][3]};
        }
        return Hang(primitive, material);
    }

    /// A mesh under the scene showing one triangle.
    ZPX_MESH* Triangle(const ZPX_VECTOR (&corners)[3], ZPX_MATERIAL* material)
    {
        auto* primitive = Make<ZPX_PRIMITIVE>(zpx_id::PRIM, "Triangle");
        primitive->Set_Type(ZPX_PRIM_TRIANGLES);
        uint32_t* entries = primitive->Alloc_Indices(3);
        for (uint32_t i = 0; i < 3; ++i)
            entries[i] = i | i << 16;
        primitive->Set_Components(ZPX_VERTEX_POSITIONS, 3);
        for (int i = 0; i < 3; ++i)
            primitive->Get_Vertex_Data()->Positions[i] = corners[i];
        return Hang(primitive, material);
    }

    ZPX_MESH* Hang(ZPX_PRIMITIVE* primitive, ZPX_MATERIAL* material)
    {
        auto* mesh = Make<ZPX_MESH>(zpx_id::MESH, "Mesh");
        mesh->Set_Geometry(primitive);
        mesh->Set_Material(material);
        primitive->Release();
        mesh->Set_Parent(m_Scene);
        mesh->Release();
        return mesh;
    }

    /// One frame of the scene.
    void Frame()
    {
        EXPECT_EQ(m_Device->Begin_Frame(), 0);
        EXPECT_EQ(m_Scene->Render(), 0);
        EXPECT_EQ(m_Device->End_Frame(), 0);
        EXPECT_EQ(m_Device->Present(), 0);
    }

    Pixels Read() const
    {
        Pixels pixels;
        pixels.Bytes.resize(size_t(kWidth) * kHeight * 4);
        EXPECT_EQ(m_Device->Read_Pixels(pixels.Bytes.data(), pixels.Bytes.size(), &pixels.Width, &pixels.Height), 0);
        return pixels;
    }

    ZPX_GFX* m_Device = nullptr;
    ZPX_SCENE* m_Scene = nullptr;
};
} // namespace gl_test
