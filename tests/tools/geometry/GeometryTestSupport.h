// Geometry made in code for the geometry processors' tests.
#pragma once

#include "ToolsTestSupport.h"
#include "zpx/geometry.h"
#include "zpx/material.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace geometry_test
{
using tools_test::Create;
using tools_test::Kernel;

struct TRIANGLE
{
    uint16_t A, B, C;
    ZPX_MATERIAL* Material = nullptr;
    uint32_t Group = 0;
};

/// A held complex geometry with the given positions (and normals, colours, one UV channel when not empty)
/// and triangles (stage-0 indices equal to the corners; materials referenced).
inline ZPX_COMPLEX_GEOM* Make_Complex(const std::vector<ZPX_VECTOR>& positions, const std::vector<TRIANGLE>& faces,
                                      const std::vector<ZPX_VECTOR>& normals = {},
                                      const std::vector<ZPX_VERTEX_COLOR>& colors = {},
                                      const std::vector<ZPX_UV>& uvs = {})
{
    auto* geometry = Create<ZPX_COMPLEX_GEOM>(zpx_id::CXGM);
    int n = int(positions.size());
    geometry->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, n);
    if (!normals.empty())
        geometry->Set_Vertex_Components(ZPX_VERTEX_NORMALS, n);
    if (!colors.empty())
        geometry->Set_Vertex_Components(0x100c0, n);
    if (!uvs.empty())
        geometry->Set_Vertex_Components(0x100, int(uvs.size()));
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    for (int i = 0; i < n; ++i)
    {
        data->Positions[i] = positions[size_t(i)];
        if (!normals.empty())
            data->Normals[i] = normals[size_t(i)];
        if (!colors.empty())
            data->Colors[i] = colors[size_t(i)];
    }
    for (size_t i = 0; i < uvs.size(); ++i)
        data->Uv[0].Items[i] = uvs[i];
    geometry->Add_Faces(int(faces.size()));
    for (size_t f = 0; f < faces.size(); ++f)
    {
        ZPX_FACE* face = geometry->Get_Face(int(f));
        face->Corners[0] = face->Uv[0][0] = faces[f].A;
        face->Corners[1] = face->Uv[0][1] = faces[f].B;
        face->Corners[2] = face->Uv[0][2] = faces[f].C;
        face->Group = faces[f].Group;
        face->Material = faces[f].Material;
        if (face->Material != nullptr)
            face->Material->Add_Ref();
    }
    return geometry;
}

inline std::array<uint16_t, 3> Corners(ZPX_COMPLEX_GEOM* geometry, int face)
{
    const ZPX_FACE* f = geometry->Get_Face(face);
    return {f->Corners[0], f->Corners[1], f->Corners[2]};
}

inline void Expect_Near(const ZPX_VECTOR& actual, const ZPX_VECTOR& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

/// A progress log without window that keeps what processors write: the stream's text and the second
/// status lines. Made with new and one reference held by the caller.
class CAPTURE_LOG : public PROGRESS_LOG
{
public:
    int Write(char* text, int length) override
    {
        Text.append(text, size_t(length));
        return 0;
    }
    void Printf(const char* format, ...) override
    {
        char line[256];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(line, sizeof line, format, arguments);
        va_end(arguments);
        Captions.push_back(line);
    }
    int Set_Progress(float fraction) override
    {
        Progress.push_back(fraction);
        for (const std::string& caption : Captions)
            if (!Cancel_After.empty() && caption == Cancel_After)
                return 9;
        return 0;
    }

    std::string Text;
    std::vector<std::string> Captions;
    std::vector<float> Progress;
    std::string Cancel_After; // once this caption was shown, progress answers 9 (cancel)
};

inline CAPTURE_LOG* Make_Capture_Log()
{
    auto* log = new CAPTURE_LOG();
    log->Add_Ref();
    return log;
}

/// A held material with the given flags.
inline ZPX_MATERIAL* Make_Material(uint32_t flags, const char* name = nullptr)
{
    auto* material = Create<ZPX_MATERIAL>(zpx_id::MATL);
    material->Set_Flags(flags);
    if (name != nullptr)
        material->Set_Name(name);
    return material;
}
} // namespace geometry_test
