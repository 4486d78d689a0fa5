// Node and scene forwarders.
#include "Media/GENodeWrapper.h"

#include "Foundation/GELog.h"
#include "Media/GEScene.h"
#include "Media/GEStoredFile.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"

namespace
{
// Answered by MergeFile both when the file cannot be opened and when its content cannot be merged;
// only the merge failure is logged here.
constexpr int kNodeWrapperFileNotFound = 4;
constexpr int kNodeWrapperInvalidArgument = 6;
} // namespace

// The base class keeps a ZPX_REFERENCE, so the node is converted up here and GetNode converts it
// back down.
GENodeWrapper::GENodeWrapper(ZPX_NODE* node) : GEEngineObjectWrapper(static_cast<ZPX_REFERENCE*>(node)) {}

int GENodeWrapper::Create()
{
    return CreateObject(zpx_id::NODE);
}

ZPX_NODE* GENodeWrapper::GetNode() const
{
    // The cast is unchecked: the wrapper must hold a node or something derived from it. An empty
    // wrapper gives null, which the forwarders below test before each call.
    return static_cast<ZPX_NODE*>(Reference());
}

void GENodeWrapper::SetName(const char* name)
{
    if (ZPX_NODE* node = GetNode())
        node->Set_Name(name);
}

const char* GENodeWrapper::GetName() const
{
    ZPX_NODE* node = GetNode();
    return node != nullptr ? node->Get_Name() : nullptr;
}

ZPX_NODE* GENodeWrapper::GetParent() const
{
    ZPX_NODE* node = GetNode();
    return node != nullptr ? node->Get_Parent() : nullptr;
}

void GENodeWrapper::AttachTo(ZPX_NODE* parent)
{
    if (ZPX_NODE* node = GetNode())
        node->Set_Parent(parent);
}

ZPX_NODE* GENodeWrapper::FindChild(const char* name) const
{
    ZPX_NODE* node = GetNode();
    return node != nullptr ? node->Find_Child(name) : nullptr;
}

void GENodeWrapper::Show()
{
    if (ZPX_NODE* node = GetNode())
        node->Show();
}

void GENodeWrapper::Hide()
{
    if (ZPX_NODE* node = GetNode())
        node->Hide();
}

// Hands out the node's own matrix, so a write through the pointer changes the node, as
// SetLocalPosition does.
ZPX_MATRIX* GENodeWrapper::GetLocalMatrix() const
{
    ZPX_NODE* node = GetNode();
    return node != nullptr ? node->Get_Local_Matrix() : nullptr;
}

int GENodeWrapper::SetLocalMatrix(const ZPX_MATRIX* matrix)
{
    ZPX_NODE* node = GetNode();
    // An empty wrapper answers 0, the same value a successful core call may give, so callers that
    // must know the difference have to check GetNode first.
    return node != nullptr ? node->Set_Local_Matrix(matrix) : 0;
}

ZPX_MATRIX* GENodeWrapper::GetWorldMatrix() const
{
    ZPX_NODE* node = GetNode();
    return node != nullptr ? node->Get_World_Matrix() : nullptr;
}

void GENodeWrapper::SetLocalPosition(float x, float y, float z)
{
    ZPX_NODE* node = GetNode();
    if (node == nullptr)
        return;
    ZPX_MATRIX* m = node->Get_Local_Matrix();
    // Elements 12 to 14 are the translation row; elements 0 to 11, which hold rotation and scale,
    // stay as they are. Nothing is recomputed here: Update is a separate call.
    m->m[12] = x;
    m->m[13] = y;
    m->m[14] = z;
    m->m[15] = 1.0f;
}

GEVector3 GENodeWrapper::GetLocalPosition() const
{
    const ZPX_MATRIX* m = GetLocalMatrix();
    return m != nullptr ? GEVector3(m->m[12], m->m[13], m->m[14]) : GEVector3();
}

GEVector3 GENodeWrapper::GetWorldPosition() const
{
    const ZPX_MATRIX* m = GetWorldMatrix();
    return m != nullptr ? GEVector3(m->m[12], m->m[13], m->m[14]) : GEVector3();
}

void GENodeWrapper::LocalToWorld(const GEVector3& point, GEVector3* out) const
{
    const ZPX_MATRIX* m = GetWorldMatrix();
    // With no node, out keeps whatever the caller had in it.
    if (m == nullptr || out == nullptr)
        return;
    // The w of 1 lets the translation row take part. With a world matrix that only moves by (10,
    // 0, 0), the point (1, 2, 3) becomes (11, 2, 3).
    ZPX_VECTOR p = ZPX_VECTOR(point.x, point.y, point.z, 1.0f) * *m;
    out->Set(p.x, p.y, p.z);
}

// The flag forwarders need a node: on an empty wrapper they would call through a null object and crash the
// program. They log the call and fail with 6 instead.
int GENodeWrapper::SetFlags(uint32_t bits)
{
    ZPX_NODE* node = GetNode();
    if (node == nullptr)
    {
        GELog("GENodeWrapper::SetFlags failed : no node");
        return kNodeWrapperInvalidArgument;
    }
    return node->Set_Flags(bits);
}

int GENodeWrapper::ClearFlags(uint32_t bits)
{
    ZPX_NODE* node = GetNode();
    if (node == nullptr)
    {
        GELog("GENodeWrapper::ClearFlags failed : no node");
        return kNodeWrapperInvalidArgument;
    }
    return node->Clear_Flags(bits);
}

void GENodeWrapper::Update()
{
    if (ZPX_NODE* node = GetNode())
        node->Update();
}

// --- Scenes ---------------------------------------------------------------------------------------------

GESceneWrapper::GESceneWrapper(ZPX_SCENE* scene) : GENodeWrapper(scene) {}

int GESceneWrapper::Create()
{
    int result = CreateObject(zpx_id::SCEN);
    // A scene created before the render device exists is still a success, but it gets no device
    // here, and BeginRender and EndRender do nothing for a scene without one.
    if (result == 0 && GERenderDevice != nullptr)
        GetScene()->Set_Gfx(GERenderDevice);
    return result;
}

ZPX_SCENE* GESceneWrapper::GetScene() const
{
    // Valid only while the wrapper holds a scene. The inherited calls see the same object as a
    // plain node.
    return static_cast<ZPX_SCENE*>(Reference());
}

int GESceneWrapper::SetCamera(ZPX_NODE* camera)
{
    ZPX_SCENE* scene = GetScene();
    return scene != nullptr ? scene->Set_Camera(camera) : 0;
}

ZPX_NODE* GESceneWrapper::GetCamera() const
{
    ZPX_SCENE* scene = GetScene();
    return scene != nullptr ? scene->Get_Camera() : nullptr;
}

int GESceneWrapper::BeginRender()
{
    ZPX_SCENE* scene = GetScene();
    // The frame is opened on the scene's own device and not on GERenderDevice, so a scene bound to
    // another device draws there. EndRender closes it on the same device as long as the binding is
    // not changed in between.
    return scene != nullptr && scene->Get_Gfx() != nullptr ? scene->Get_Gfx()->Begin_Frame() : 0;
}

int GESceneWrapper::EndRender()
{
    ZPX_SCENE* scene = GetScene();
    return scene != nullptr && scene->Get_Gfx() != nullptr ? scene->Get_Gfx()->End_Frame() : 0;
}

int GESceneWrapper::Render()
{
    ZPX_SCENE* scene = GetScene();
    return scene != nullptr ? scene->Render() : 0;
}

int GESceneWrapper::SetClearFlag(uint32_t flags)
{
    ZPX_SCENE* scene = GetScene();
    return scene != nullptr ? scene->Set_Clear_Flags(flags) : 0;
}

int GESceneWrapper::MergeFile(const char* path)
{
    ZPX_SCENE* scene = GetScene();
    // An empty wrapper answers 0 before the path is looked at, so 0 alone does not prove that
    // anything was merged.
    if (scene == nullptr)
        return 0;
    GEStoredFile file;
    if (file.Open(path) != 0)
        return kNodeWrapperFileNotFound;
    // The scene reads from the storage that file owns, so file has to stay alive until the merge
    // returns.
    if (scene->Merge(file.GetStorage()) != 0)
    {
        GELog("ZPX_SCENE::Merge failed for file %s", path);
        return kNodeWrapperFileNotFound;
    }
    return 0;
}

ZPX_SECTOR* GESceneWrapper::GetSectorAt(const GEVector3& point) const
{
    ZPX_SCENE* scene = GetScene();
    if (scene == nullptr)
        return nullptr;
    // The point is taken as a position, with w = 1.
    ZPX_VECTOR p(point.x, point.y, point.z, 1.0f);
    return scene->Find_Sector(&p);
}
