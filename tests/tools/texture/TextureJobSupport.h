// What the texture tests that run zpxjob share: a scene whose meshes draw the textures, and a run of zpxjob on it.
#pragma once

#include "ToolsTestSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/geometry.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace texture_job_test
{
using tools_test::Create;

// A held scene with one quad mesh per texture, so the textures reach the scene's renderer as a loaded scene's
// do.
inline ZPX_SCENE* Scene_With_Meshes(const std::vector<ZPX_TEXTURE_UNIT*>& textures)
{
    auto* scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    auto* material = Create<ZPX_MATERIAL>(zpx_id::MATL);
    for (size_t t = 0; t < textures.size(); ++t)
    {
        auto* geometry = Create<ZPX_COMPLEX_GEOM>(zpx_id::CXGM);
        geometry->Set_Vertex_Components(ZPX_VERTEX_POSITIONS, 3);
        geometry->Set_Vertex_Components(0x100, 3);
        ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
        for (int i = 0; i < 3; ++i)
        {
            data->Positions[i] = ZPX_VECTOR(float(i), float(i % 2), 0);
            data->Uv[0].Items[i] = {float(i % 2), float(i / 2)};
        }
        geometry->Add_Faces(1);
        ZPX_FACE* face = geometry->Get_Face(0);
        face->Material = material;
        material->Add_Ref();
        face->Textures[0] = textures[t];
        textures[t]->Add_Ref();
        for (int c = 0; c < 3; ++c)
            face->Corners[c] = face->Uv[0][c] = uint16_t(c);
        geometry->Refresh();
        auto* mesh = Create<ZPX_MESH>(zpx_id::MESH);
        mesh->Set_Name(("mesh" + std::to_string(t)).c_str());
        mesh->Set_Geometry(geometry);
        mesh->Set_Material(material);
        mesh->Set_Parent(scene);
        mesh->Release();
        geometry->Release();
    }
    material->Release();
    return scene;
}

// Runs zpxjob in the folder (the data root) on its in.qs3 with the options, writing out; the run must succeed.
inline void Run_Zpxjob_On_Scene(const test::TempFolder& folder, const std::string& options, const char* out)
{
    const std::string line = "cd '" + folder.Path() + "' && '" + platform::ExecutableFolder() + "/zpxjob' -q " +
                             options + " -o " + out + " --log job.log in.qs3 2>/dev/null";
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << folder.ReadFile("job.log");
}
} // namespace texture_job_test
