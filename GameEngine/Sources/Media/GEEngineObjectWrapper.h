// Thin handles on single engine-core objects: the wrapper base, and the texture, prune-node and plain-matrix
// wrappers (node, scene and camera wrappers have their own files).
//
// A wrapper holds one object or none and never owns it by itself: Create makes a new object without taking
// a reference (the engine's reference rule: the caller takes it with AddRef when it wants to keep it),
// Release and AddRef forward to the object, and the destructor releases nothing.
#pragma once

#include "Foundation/GEVector3.h"
#include "zpx/math.h"

#include <cstdint>

class ZPX_REFERENCE;
class ZPX_NODE;
class ZPX_TEXTURE_UNIT;
class ZPX_PRUNE;
class ZPX_GFX;

class GEEngineObjectWrapper
{
public:
    GEEngineObjectWrapper() = default;
    explicit GEEngineObjectWrapper(void* object) : m_pObject(object) {}
    virtual ~GEEngineObjectWrapper() = default;

    /// The wrapped object (a core object, or a plain matrix for GEMatrixWrapper), null when none.
    virtual void* GetObject() const { return m_pObject; }
    /// Makes and keeps a new object (unheld). 0; 8 when the core cannot make it.
    virtual int Create() = 0;
    /// ZPXC_REFERENCE::Release of the object; 0 when there is none.
    virtual int Release();
    /// ZPXC_REFERENCE::Add_Ref of the object; 0 when there is none.
    virtual int AddRef();
    /// Stores the object (the old one is not released) and returns it.
    void* SetObject(void* object)
    {
        m_pObject = object;
        return object;
    }

protected:
    ZPX_REFERENCE* Reference() const { return static_cast<ZPX_REFERENCE*>(m_pObject); }
    /// A new, unheld object of the class, stored; 8 when the core cannot make it.
    int CreateObject(uint32_t classId);

    void* m_pObject = nullptr;
};

/// A texture unit ('TEXU').
class GETextureWrapper : public GEEngineObjectWrapper
{
public:
    GETextureWrapper() = default;
    explicit GETextureWrapper(ZPX_TEXTURE_UNIT* texture);
    int Create() override;
    ZPX_TEXTURE_UNIT* GetTexture() const;
    /// The texture's name, null when empty or unnamed.
    const char* GetName() const;
    /// Reads the image of a ".qst" file into the texture, names the texture after the path and gives it to
    /// the render device. 0; 16 for a path without ".qst"; 4 when the file cannot be opened; 11 when the
    /// storage or the image cannot be read. A failure leaves nothing open.
    int Load(const char* path);
};

/// The renderer device's white texture (device operation 84), used for untextured primitives; null
/// without a device.
ZPX_TEXTURE_UNIT* GEGetWhiteTexture();

/// The callback a prune node calls each time it is drawn.
using GEPruneDrawCallback = int (*)(void* data);

/// A prune node ('PRUN'), made with node flags 16.
class GEPruneWrapper : public GEEngineObjectWrapper
{
public:
    GEPruneWrapper() = default;
    explicit GEPruneWrapper(ZPX_PRUNE* prune);
    int Create() override;
    ZPX_PRUNE* GetPrune() const;
    /// The sphere field {x, y, z, 1, radius}; 0 (also when empty).
    int SetBoundingSphere(const GEVector3& centre, float radius);
    /// The prune's draw callback and its data; 0 (also when empty).
    int SetDrawCallback(GEPruneDrawCallback callback, void* data);
};

/// A plain 4 x 4 matrix, not a core object: Release frees it, AddRef does nothing.
class GEMatrixWrapper : public GEEngineObjectWrapper
{
public:
    GEMatrixWrapper() = default;
    explicit GEMatrixWrapper(ZPX_MATRIX* matrix) : GEEngineObjectWrapper(matrix) {}
    /// A new identity matrix (its last column 0, 0, 0, 1); 26 when memory runs out.
    int Create() override;
    int Release() override;
    int AddRef() override { return 0; }
    ZPX_MATRIX* GetMatrix() const { return static_cast<ZPX_MATRIX*>(m_pObject); }
    /// The translation row (elements 12-14); zero when empty.
    void GetPosition(GEVector3* out) const;
    void SetPosition(float x, float y, float z);
};
