// Shared fixtures of the media tests: a temporary data root, the engine core with its recording device as
// the render device, engine files (images, scenes) made by the tests, and a camera of known placement.
//
// Engine files are written with the core's own scene-file writer when the core has one. A core without a
// scene-file reader gets a small stand-in reader ('STOR') registered by the tests: it reads the files the
// tests write for it ("TSTR", then the stored class and its data) and builds the same objects.
#pragma once

#include "Foundation/GEBigFileManager.h"
#include "Foundation/GECoreLoader.h"
#include "Foundation/GELog.h"
#include "Media/GEScene.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "zpx/geometry.h"
#include "zpx/gfx.h"
#include "zpx/material.h"
#include "zpx/scene.h"
#include "zpx/storage.h"
#include "zpx/testing.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace media_test
{
using Bytes = std::vector<unsigned char>;

inline Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline void PutU32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// --- The stand-in scene-file reader ---------------------------------------------------------------------

constexpr uint32_t kFakeMagic = ZPX_MAKE_ID('T', 'S', 'T', 'R');

/// The scene the tests store, unheld: a camera "Camera01" at (0, 0, 100) looking down -Z, a node "Body" with
/// a child "Head", and a sector "Room" (a member of the scene, not a child) holding "Chair".
ZPX_SCENE* BuildTestScene();

class FakeStorage final : public ZPX_STORAGE
{
public:
    const ZPX_CLASS_INFO* Get_Class_Info() const override;
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Tell() override { return 0; }
    int Seek(int64_t, int) override { return 1; }
    uint32_t Get_Size() override { return 0; }
    int Open(ZPX_STREAM* stream) override
    {
        m_Data.clear();
        m_Class = 0;
        uint8_t buffer[4096];
        uint32_t n;
        while ((n = stream->Read(buffer, sizeof buffer)) > 0)
            m_Data.insert(m_Data.end(), buffer, buffer + n);
        if (m_Data.size() < 8 || Get32(0) != kFakeMagic)
            return 5;
        m_Class = Get32(4);
        return 0;
    }
    int Open_File(const char*) override { return 1; }
    ZPX_ID Object_Class_Id() override { return m_Class; }
    ZPX_ID List_Id() override { return ZPX_MAKE_ID('R', 'I', 'F', 'F'); }
    bool Is_Object_Of(ZPX_ID) override { return false; }
    int Enter_List() override { return 5; }
    int Next_Chunk() override { return 4; }
    int Leave_List() override { return 4; }
    int Read_Object(ZPX_REFERENCE* object) override
    {
        if (m_Class != zpx_id::IMAG || !object->Is_Kind_Of(zpx_id::IMAG) || m_Data.size() < 16)
            return 5;
        uint32_t w = Get32(8), h = Get32(12);
        if (w == 0 || h == 0 || w > 1024 || h > 1024 || m_Data.size() != 16 + size_t(w) * h * 4)
            return 5;
        auto* image = static_cast<ZPX_IMAGE*>(object);
        ZPX_IMAGE_HEADER header = {zpx_format::RGBA, int32_t(w), int32_t(h), 1, 0};
        if (image->Set_Format(&header) != 0)
            return 5;
        return image->Set_Data(m_Data.data() + 16);
    }
    int Read_New_Object(ZPX_REFERENCE** out) override
    {
        *out = nullptr;
        if (m_Class != zpx_id::SCEN)
            return 5;
        *out = BuildTestScene();
        return 0;
    }
    int Load_Object(ZPX_REFERENCE** slot) override
    {
        int result = Read_New_Object(slot);
        if (result == 0)
            (*slot)->Add_Ref();
        return result;
    }
    void Set_Callback(ZPX_STORAGE_CALLBACK, void*) override {}
    int Get_Level() override { return 0; }
    int Read_Reference(ZPX_REFERENCE** slot) override
    {
        *slot = nullptr;
        return 5;
    }
    int Get_Stream_State() override { return 0; }

    static ZPX_CLASS_INFO Info;
    static int Alive;
    FakeStorage() { ++Alive; }
    ~FakeStorage() override { --Alive; }

private:
    uint32_t Get32(size_t at) const
    {
        return uint32_t(m_Data[at]) | uint32_t(m_Data[at + 1]) << 8 | uint32_t(m_Data[at + 2]) << 16 |
               uint32_t(m_Data[at + 3]) << 24;
    }
    std::vector<uint8_t> m_Data;
    ZPX_ID m_Class = 0;
};

/// True when the core reads scene files itself; otherwise the stand-in is registered (once).
bool CoreHasStorage();

// --- Fixture --------------------------------------------------------------------------------------------

class MediaTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /// Writes a file under the data root ('/' separators), creating its folders.
    std::filesystem::path WriteFile(const std::string& relative, const Bytes& bytes);
    /// An RGBA image file of w x h pixels of one colour, as the engine stores textures.
    void WriteImageFile(const std::string& relative, int w, int h, uint32_t bgra = 0xffffffffu);
    /// The test scene (BuildTestScene) as a scene file.
    void WriteSceneFile(const std::string& relative);

    /// The events of the current frame of the render device.
    const ZPX_FRAME_LOG* Log() const { return Get_Frame_Log(m_Device); }
    /// The draws of the current frame.
    std::vector<const ZPX_FRAME_EVENT*> Draws() const;

    std::filesystem::path m_Root;
    std::string m_OldRoot;
    ZPX_GFX* m_Device = nullptr;
};

/// A camera node with a field of view of 90 degrees (tan(fov/2) = 1), aspect 2, at (10, 20, 30) looking down
/// the world -Z axis (identity rotation), so screen and world relate simply.
ZPX_CAMERA* MakeKnownCamera();
} // namespace media_test
