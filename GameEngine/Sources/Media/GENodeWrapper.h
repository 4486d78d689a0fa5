// Node and scene wrappers: forwarders to an engine node ('NODE') or scene ('SCEN') that do nothing (or answer
// null or zero) when the wrapper is empty.
#pragma once

#include "Media/GEEngineObjectWrapper.h"

class ZPX_SCENE;
class ZPX_SECTOR;

class GENodeWrapper : public GEEngineObjectWrapper
{
public:
    GENodeWrapper() = default;
    explicit GENodeWrapper(ZPX_NODE* node);
    /// A new 'NODE'.
    int Create() override;
    ZPX_NODE* GetNode() const;

    void SetName(const char* name);
    const char* GetName() const;
    ZPX_NODE* GetParent() const;
    /// Hangs the node under another (ZPX_NODE::Set_Parent).
    void AttachTo(ZPX_NODE* parent);
    /// The first node of that exact name below this one.
    ZPX_NODE* FindChild(const char* name) const;
    void Show();
    void Hide();
    ZPX_MATRIX* GetLocalMatrix() const;
    /// The core's result; 0 when empty.
    int SetLocalMatrix(const ZPX_MATRIX* matrix);
    ZPX_MATRIX* GetWorldMatrix() const;
    /// (x, y, z, 1) into the translation row of the local matrix.
    void SetLocalPosition(float x, float y, float z);
    /// Translation row of the local or world matrix; zero when empty.
    GEVector3 GetLocalPosition() const;
    GEVector3 GetWorldPosition() const;
    /// (x, y, z, 1) times the world matrix.
    void LocalToWorld(const GEVector3& point, GEVector3* out) const;
    /// The core's result; 6 when empty (logged).
    int SetFlags(uint32_t bits);
    int ClearFlags(uint32_t bits);
    void Update();
};

class GESceneWrapper : public GENodeWrapper
{
public:
    GESceneWrapper() = default;
    explicit GESceneWrapper(ZPX_SCENE* scene);
    /// A new 'SCEN' bound to the render device.
    int Create() override;
    ZPX_SCENE* GetScene() const;

    /// The core's result; 0 when empty.
    int SetCamera(ZPX_NODE* camera);
    ZPX_NODE* GetCamera() const;
    /// Device operations 9 and 10 of the scene's device; 0 when empty.
    int BeginRender();
    int EndRender();
    int Render();
    int SetClearFlag(uint32_t flags);
    /// As GEScene::MergeFile without the final update; 0 when empty.
    int MergeFile(const char* path);
    /// The sector that contains the point (scene operation 74), null when empty.
    ZPX_SECTOR* GetSectorAt(const GEVector3& point) const;
};
