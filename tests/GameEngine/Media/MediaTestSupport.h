// Shared fixtures of the media tests: a temporary data root, the engine core with its recording device as
// the render device, engine files (images, scenes) made by the tests, and a camera of known placement.
//
// Engine files (textures, scenes) are written with the core's own scene-file writer.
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
/// The keys of a key-names file, in the file's order (160 names; "BACK" and "BACKSPACE" both name 14).
const std::vector<const char*>& KeyFileNames();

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

/// The scene the tests store, unheld: a camera "Camera01" at (0, 0, 100) looking down -Z, a node "Body" with
/// a child "Head", and a sector "Room" (a member of the scene, not a child) holding "Chair".
ZPX_SCENE* BuildTestScene();

// --- Fixture --------------------------------------------------------------------------------------------

class MediaTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /// Writes a file under the data root ('/' separators), creating its folders.
    std::filesystem::path WriteFile(const std::string& relative, const Bytes& bytes);
    /// An RGBA image file of w x h pixels of one colour, as the engine stores textures (a stored 'IMAG').
    void WriteImageFile(const std::string& relative, int w, int h, uint32_t bgra = 0xffffffffu);
    /// The test scene (BuildTestScene) as a scene file (a stored 'SCEN').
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
