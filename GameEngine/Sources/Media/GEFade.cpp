// The full-screen and letterbox fades.
#include "Media/GEFade.h"

#include "Foundation/GECoreLoader.h"
#include "Foundation/GELog.h"
#include "Foundation/GETimer.h"
#include "Media/GEEngineObjectWrapper.h"
#include "Media/GENodeWalk.h"
#include "Media/GEScene.h"
#include "zpx/geometry.h"
#include "zpx/gfx.h"
#include "zpx/light.h"
#include "zpx/material.h"
#include "zpx/scene.h"

#include <initializer_list>
#include <new>

namespace
{
// Lays two camera-facing covers over the picture, a full-screen quad and a pair of letterbox
// bands, and changes their opacity over time. Each cover has one global FadeState, and both go
// through the same Build, Update and Forget. The start and setter functions mostly change that
// state, and the next update turns it into vertices and opacity. GECreateFades must have succeeded
// before an update does anything, and the update must be called repeatedly for a fade to advance
// and finish.
constexpr int kFade3DEngineError = 8;
// The highest opacity of both ramps; a cover never gets to 1.
constexpr float kFullAlpha = 0.99f;

// The first six fields are fixed per cover by the initialisers below; the rest change at run time.
// The timer is owned here, while the material, primitive and mesh are borrowed from the scene that
// holds them.
struct FadeState
{
    const char* materialName;
    const char* meshName;
    int vertexCount;
    float depth;
    uint32_t materialFlags;
    bool textured;
    // 0 raises the opacity to kFullAlpha, 1 lowers it to 0; any other value leaves it unchanged.
    int mode = 0;
    float duration = 0.5f;
    bool restart = true;
    // Starts false, so a cover counts as fading until an update has completed its first fade.
    bool finished = false;
    // In screen units, where the whole picture is 2 high: 0.25 makes each band an eighth of the
    // picture.
    float bandHeight = 0.0f;
    GETimer* timer = nullptr;
    ZPX_MATERIAL* material = nullptr;
    ZPX_PRIMITIVE* primitive = nullptr;
    ZPX_MESH* mesh = nullptr;
};

FadeState gFullScreen = {"FADE_MATERIAL", "FADE_MESH", 4, 60.0f, 17, true};
FadeState gLetterbox = {"CINE_FADE_MATERIAL", "CINE_FADE_MESH", 8, 100.0f, 16, false};
GEScene* gFadeScene = nullptr;

// Changes the parameters only; the callers commit the material afterwards.
void SetColors(ZPX_MATERIAL* material, const ZPX_COLOR& color)
{
    ZPX_MATERIAL_PARAMETERS* parameters = material->Get_Parameters();
    parameters->Diffuse = color;
    parameters->Ambient = color;
    material->Set_Field_Value(zpx_field::Material_Specular, &color);
}

// Screen positions of the vertices, in vertex order (x right, y up, -1..1).
void ScreenCorners(const FadeState& fade, float (*out)[2])
{
    if (fade.vertexCount == 4)
    {
        // Top left, bottom left, top right, bottom right; each letterbox band repeats this order.
        const float quad[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
        for (int i = 0; i < 4; ++i)
            out[i][0] = quad[i][0], out[i][1] = quad[i][1];
        return;
    }
    // With h = 0.25 the upper band runs from y = 1 down to 0.75 and the lower from -0.75 to -1; h
    // = 0 makes both flat.
    float h = fade.bandHeight;
    const float bands[8][2] = {{-1, 1}, {-1, 1 - h}, {1, 1}, {1, 1 - h}, {-1, h - 1}, {-1, -1}, {1, h - 1}, {1, -1}};
    for (int i = 0; i < 8; ++i)
        out[i][0] = bands[i][0], out[i][1] = bands[i][1];
}

// One fade's material, primitive and mesh, hung under the fade scene. The scene holds the mesh (and through
// it the primitive and the material) and the material in its list.
int Build(FadeState& fade, ZPX_SCENE* scene, float alpha)
{
    auto* material = GECreateEngineObject<ZPX_MATERIAL>(zpx_id::MATL);
    auto* primitive = GECreateEngineObject<ZPX_PRIMITIVE>(zpx_id::PRIM);
    auto* mesh = GECreateEngineObject<ZPX_MESH>(zpx_id::MESH);
    auto* lights = GECreateEngineObject<ZPX_LIGHT_SET>(zpx_id::LSET);
    // The four objects are made together, so if one is missing the others are released before
    // anything is attached to the scene.
    if (material == nullptr || primitive == nullptr || mesh == nullptr || lights == nullptr)
    {
        for (ZPX_REFERENCE* o : {static_cast<ZPX_REFERENCE*>(material), static_cast<ZPX_REFERENCE*>(primitive),
                                 static_cast<ZPX_REFERENCE*>(mesh), static_cast<ZPX_REFERENCE*>(lights)})
            if (o != nullptr)
                o->Release();
        GELog("GECreateFades : ZPX_KERNEL::Create_Object failed for %s", fade.meshName);
        return kFade3DEngineError;
    }
    material->Set_Name(fade.materialName);
    material->Set_Flags(fade.materialFlags);
    if (fade.textured)
        material->Set_Layers(3);
    SetColors(material, ZPX_COLOR(0.0f, 0.0f, 0.0f, 1.0f));
    material->Get_Parameters()->Opacity = alpha;
    material->Commit();
    scene->Add_Material(material);

    // State commands first: a draw command applies the states recorded before it.
    primitive->Set_Material(material);
    primitive->Set_Blend(5, 6, 0);
    if (fade.textured)
        primitive->Set_Texture(GEGetWhiteTexture(), 0);
    int n = fade.vertexCount;
    primitive->Set_Type(ZPX_PRIM_QUADS);
    uint32_t* entries = primitive->Alloc_Indices(n);
    // Both 16-bit halves of an entry carry the same vertex number: vertex 3 gives 0x00030003.
    if (entries != nullptr)
        for (int i = 0; i < n; ++i)
            entries[i] = static_cast<uint32_t>(i) | static_cast<uint32_t>(i) << 16;
    bool vertices = entries != nullptr && primitive->Set_Components(ZPX_VERTEX_POSITIONS, n) == ZPX_OK &&
                    (!fade.textured || primitive->Set_Components(1u << ZPX_VERTEX_UV_SHIFT, n) == ZPX_OK);
    if (!vertices)
    {
        // Nothing holds the geometry, the mesh and the lights yet; the material stays in the scene's list.
        for (ZPX_REFERENCE* o : {static_cast<ZPX_REFERENCE*>(primitive), static_cast<ZPX_REFERENCE*>(mesh),
                                 static_cast<ZPX_REFERENCE*>(lights)})
            o->Release();
        GELog("GECreateFades : no memory for the %d vertices of %s", n, fade.meshName);
        return kFade3DEngineError;
    }
    // Placeholder positions at the origin; the real ones depend on the camera and are written by
    // Update.
    ZPX_VERTEX_DATA* data = primitive->Get_Vertex_Data();
    for (int i = 0; i < data->Position_Count; ++i)
        data->Positions[i] = ZPX_VECTOR(0.0f, 0.0f, 0.0f, 1.0f);

    mesh->Set_Name(fade.meshName);
    mesh->Set_Geometry(primitive);
    mesh->Set_Light_Set(lights);
    mesh->Set_Parent(scene);
    scene->Update();
    // Stored only when everything is built, so after a failed build the mesh stays null and Update
    // skips this cover.
    fade.material = material;
    fade.primitive = primitive;
    fade.mesh = mesh;
    return 0;
}

int Update(FadeState& fade)
{
    if (gFadeScene == nullptr || fade.mesh == nullptr || gFadeScene->GetEngineScene() == nullptr)
        return 0;
    // 1. The geometry follows the camera, whatever the mode.
    ZPX_CAMERA* camera = gFadeScene->GetEngineScene()->Get_Camera();
    float corners[8][2];
    ScreenCorners(fade, corners);
    ZPX_VERTEX_DATA* data = fade.primitive->Get_Vertex_Data();
    // Bounded by both counts, so neither the corner table nor the vertex array is overrun.
    for (int i = 0; i < fade.vertexCount && i < data->Position_Count; ++i)
        GEScreenToWorldPoint(&data->Positions[i], corners[i][0], corners[i][1], fade.depth, camera);
    fade.mesh->Refresh();
    fade.primitive->Commit();
    fade.mesh->Update();

    if (fade.mode != 0 && fade.mode != 1)
        return 0;
    // A finished fade keeps its last opacity, but the geometry above has still been moved, so a
    // held cover stays in front of a moving camera.
    if (fade.finished)
        return 0;
    // The clock starts with the first update after a start call, so time spent between the two
    // does not shorten the fade.
    if (fade.restart)
    {
        fade.timer->Start();
        fade.restart = false;
    }
    float t = fade.timer->GetElapsedNow(true);
    float d = fade.duration;
    float alpha;
    // With a duration of 0.5, t = 0.25 gives 0.5 and t = 0.498 is capped at 0.99. The test for t =
    // 0 also keeps a zero duration from dividing 0 by 0; the first later time then ends the fade.
    if (fade.mode == 0)
    {
        if (t > d)
        {
            alpha = kFullAlpha;
            fade.finished = true;
            fade.restart = true;
        }
        else if (t == 0.0f)
            alpha = 0.0f;
        else
            alpha = t / d < kFullAlpha ? t / d : kFullAlpha;
    }
    else
    {
        // The ramp falls from 0.99: with a duration of 0.5, t = 0.25 gives 0.49. It reaches 0 at
        // about t = 0.495, yet the fade counts as finished only once t is past 0.5.
        if (t > d)
        {
            alpha = 0.0f;
            fade.finished = true;
            fade.restart = true;
        }
        else if (t == 0.0f)
            alpha = kFullAlpha;
        else
            alpha = kFullAlpha - t / d > 0.0f ? kFullAlpha - t / d : 0.0f;
    }
    fade.material->Get_Parameters()->Opacity = alpha;
    fade.material->Commit();
    return 0;
}

// Deletes the timer but only drops the other pointers, because those objects belong to the scene.
void Forget(FadeState& fade)
{
    delete fade.timer;
    fade.timer = nullptr;
    fade.material = nullptr;
    fade.primitive = nullptr;
    fade.mesh = nullptr;
}
} // namespace

int GECreateFades(GEScene* scene)
{
    // Clears the earlier fades first, so a failed call leaves none active.
    GEReleaseFades();
    if (scene == nullptr || scene->GetEngineScene() == nullptr)
        return kFade3DEngineError;
    auto* fullTimer = new (std::nothrow) GETimer();
    auto* cineTimer = new (std::nothrow) GETimer();
    int result = fullTimer != nullptr && cineTimer != nullptr ? 0 : kFade3DEngineError;
    // The full-screen cover is built nearly opaque and the letterbox invisible; the second is
    // tried only if the first succeeded.
    if (result == 0)
        result = Build(gFullScreen, scene->GetEngineScene(), kFullAlpha);
    if (result == 0)
        result = Build(gLetterbox, scene->GetEngineScene(), 0.0f);
    // Handed over even on failure, so that Forget below deletes whichever timer was made.
    gFullScreen.timer = fullTimer;
    gLetterbox.timer = cineTimer;
    if (result != 0)
    {
        Forget(gFullScreen);
        Forget(gLetterbox);
        return result;
    }
    gFadeScene = scene;
    return 0;
}

void GEReleaseFades()
{
    Forget(gFullScreen);
    Forget(gLetterbox);
    gFadeScene = nullptr;
}

// Keeps the modes, band height, timers and object pointers. With the scene cleared, updates do
// nothing until GECreateFades runs again.
void GEResetFades()
{
    for (FadeState* fade : {&gFullScreen, &gLetterbox})
    {
        fade->restart = true;
        fade->finished = false;
        fade->duration = 0.5f;
    }
    gFadeScene = nullptr;
}

// Touches only the state, so it may be called before the fades exist; a call during a fade starts
// it over.
void GEStartFade(int mode)
{
    gFullScreen.mode = mode;
    gFullScreen.finished = false;
    gFullScreen.restart = true;
}

void GESetFadeDuration(float seconds)
{
    // Read at every update, so a change acts on a running fade: at t = 0.5, going from 1 to 2
    // seconds moves a rising opacity from 0.5 to 0.25.
    gFullScreen.duration = seconds;
}

void GESetFadeColor(float r, float g, float b, float a)
{
    // A colour set before creation is lost, and Build starts with black.
    if (gFullScreen.material == nullptr)
        return;
    SetColors(gFullScreen.material, ZPX_COLOR(r, g, b, a));
    gFullScreen.material->Commit();
}

// Stays true without updates, or with a mode other than 0 and 1, so waiting on it needs
// GEUpdateFade and one of those modes.
bool GEIsFading()
{
    return !gFullScreen.finished;
}

bool GEIsFadeHoldingColor()
{
    // True from the end of a mode 0 fade until the next GEStartFade or GEResetFades.
    return gFullScreen.mode == 0 && gFullScreen.finished;
}

// Mode 0 brings the bands in and mode 1 takes them out. Their height comes from
// GESetCineBandHeight and is 0 until set.
void GEStartCineFade(int mode)
{
    gLetterbox.mode = mode;
    gLetterbox.finished = false;
    gLetterbox.restart = true;
}

void GESetCineFadeDuration(float seconds)
{
    gLetterbox.duration = seconds;
}

void GESetCineBandHeight(float height)
{
    // Takes effect at the next GEUpdateCineFade, even when no fade is running, because the corners
    // are computed anew each time.
    gLetterbox.bandHeight = height;
}

bool GEIsCineFading()
{
    return !gLetterbox.finished;
}

int GEUpdateFade()
{
    return Update(gFullScreen);
}

int GEUpdateCineFade()
{
    return Update(gLetterbox);
}

// Null before creation and after release or a failed creation; the caller gets no reference of its
// own. The three getters below follow the same rule.
ZPX_MATERIAL* GEGetFadeMaterial()
{
    return gFullScreen.material;
}

ZPX_MATERIAL* GEGetCineFadeMaterial()
{
    return gLetterbox.material;
}

ZPX_MESH* GEGetFadeMesh()
{
    return gFullScreen.mesh;
}

ZPX_MESH* GEGetCineFadeMesh()
{
    return gLetterbox.mesh;
}
