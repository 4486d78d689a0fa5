// The shadow pass of a scene's render (zpx/shadow.h): each shadow's caster drawn into a silhouette seen from
// the shadow's light, then the receiving meshes below it darkened where the silhouette falls.
#pragma once

#include "zpx/gfx.h"
#include "zpx/shadow.h"

#include <vector>

class ZPX_SCENE;
class ZPX_CAMERA;

namespace zpx_core
{
/// What the render walk found for the shadow pass: the visible shadows and the receiving meshes it drew, each
/// held until Clear (or the destruction).
class SHADOW_WORK
{
public:
    SHADOW_WORK() = default;
    ~SHADOW_WORK() { Clear(); }
    SHADOW_WORK(const SHADOW_WORK&) = delete;
    SHADOW_WORK& operator=(const SHADOW_WORK&) = delete;

    void Add_Shadow(ZPX_SHADOW* shadow);
    void Add_Receiver(ZPX_NODE* mesh);
    void Clear();

    const std::vector<ZPX_SHADOW*>& Shadows() const { return m_Shadows; }
    const std::vector<ZPX_NODE*>& Receivers() const { return m_Receivers; }

private:
    std::vector<ZPX_SHADOW*> m_Shadows;
    std::vector<ZPX_NODE*> m_Receivers;
};

/// Whether the mesh receives shadows (zpx/shadow.h): its flag ZPX_NODE_RECEIVES_SHADOW, or a static geometry.
bool Receives_Shadows(ZPX_NODE* mesh);

/// Draws every shadow of the work through the device: 0, or the first device failure.
int Render_Shadows(ZPX_SCENE* scene, ZPX_CAMERA* camera, ZPX_GFX* device, const SHADOW_WORK& work);

/// Draws one mesh for a shadow pass (SceneRender.cpp): its geometry as the walk draws it, each call handed to
/// ZPX_GFX::Draw_Shadow with the role.
int Draw_Shadow_Mesh(ZPX_SCENE* scene, ZPX_CAMERA* camera, ZPX_NODE* mesh, ZPX_GFX* device, int role);
} // namespace zpx_core
