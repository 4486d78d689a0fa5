// The renderer device's OpenGL backend keeps its uploaded textures by texture unit: a unit freed and a new one
// made where it was (same address, its image at the freed image's address, the same change count) must show the
// new unit's picture, not the one uploaded for the freed unit. Menu pages make and free their background's unit
// at every page change, and a page was drawn with the picture of a page left before it.
//
// These tests need an OpenGL 3.3 core context (Mesa's llvmpipe through EGL does); without one they fail.
#include "engine-core/gfx/GlFixture.h"

#include <cstdint>

using namespace scene_test;
using namespace gl_test;

TEST_F(GlDeviceTest, ATextureUnitMadeWhereAFreedOneWasShowsItsOwnPicture)
{
    // Pictures of one size and format, one colour each: a unit freed and made again at once is most often given
    // the same address (and its image the freed image's), which is the case the device must tell apart. The
    // picture is checked every time, whether or not the addresses were shared.
    const uint32_t colours[2] = {0xffff0000u, 0xff00ff00u}; // red, then green (B, G, R, A bytes)
    auto* material = Material(1.0f, 1.0f, 1.0f);
    m_Device->Enable_Filtering(0);
    uintptr_t lastUnit = 0, lastImage = 0;
    int shared = 0;
    for (int round = 0; round < 12; ++round)
    {
        const uint32_t bgra = colours[round % 2];
        uint32_t texels[4] = {bgra, bgra, bgra, bgra};
        auto* texture = Texture(zpx_format::RGBA, 2, 2, texels);
        const auto unit = reinterpret_cast<uintptr_t>(texture);
        const auto image = reinterpret_cast<uintptr_t>(texture->Get_Image());
        shared += unit == lastUnit && image == lastImage ? 1 : 0;
        ZPX_MESH* mesh = Quad(-5.0f, 3.75f, 5.0f, -3.75f, material, texture);
        Frame();
        const uint32_t expected = Rgba((bgra >> 16) & 255, (bgra >> 8) & 255, bgra & 255);
        EXPECT_EQ(Read().At(kWidth / 2, kHeight / 2), expected)
            << "round " << round << (unit == lastUnit ? ": a unit at the freed unit's address" : "");
        // The quad and its unit go: the scene lets go of the mesh, the mesh of its primitive and unit.
        ASSERT_EQ(mesh->Detach(), ZPX_OK);
        texture->Release();
        lastUnit = unit;
        lastImage = image;
    }
    RecordProperty("shared_addresses", shared);
    material->Release();
}
