// GEDummy: a marker actor that takes a named node of a scene as its node and copies the node's placement,
// so that game code finds a position and orientation by name. A dummy may carry a callback with user data
// that the game runs once per frame. Registered dummies are at the front of the dummy list (GEFindDummy).
//
// Save: after the actor's records, a GEDummySave {id, enabled, 3 padding bytes} of 8 bytes on file.
#pragma once

#include "World/GEActor.h"

/// Code of SetNode with a name no node of the scene has: "Can't find wanted node in scene".
constexpr int GE_NODE_NOT_FOUND_IN_SCENE = 33;

class GEDummySave : public GESaveRecord
{
public:
    static constexpr const char* kRecordName = "GEDummySave";
    static constexpr uint32_t kFixedSize = 8;

    void WriteFixed(uint8_t* out) const;
    void ReadFixed(const uint8_t* in);

    uint8_t m_bEnabled = 1;
};

class GEDummy : public GEActor
{
public:
    using Callback = int32_t (*)(void* userData);
    static const GEClassInfo s_ClassInfo;

    /// enabled := 1, no node, no callback, collision off; a registered dummy goes to the front of the dummy
    /// list.
    explicit GEDummy(bool registered);
    /// Leaves the dummy list.
    ~GEDummy() override;

    const GEClassInfo* GetClassInfo() const override { return &s_ClassInfo; }
    int PushContext(GEMultiList& records) override;
    int RestoreContext(GEMultiList& records) override;
    int SaveContext(GEMultiList& records, GEFile& file) override;
    int LoadContext(GEMultiList& records, GEFile& file) override;
    /// A dummy marks a place: it never rebuilds its node's matrix, falls or animates textures.
    void UpdateMatrix() override {}
    void UpdateFall() override {}
    void UpdateTextureAnimations() override {}

    /// The node of that name (ignoring letter case) in the scene's engine scene becomes the dummy's node
    /// (one reference; the previous node released); position := the translation of its local matrix,
    /// angles := the Z-Y-Z angles of that matrix. 33, with the dummy left without a node, when no node has
    /// the name.
    int SetNode(const char* name, GEScene* scene);

    uint8_t m_bEnabled = 1;
    Callback m_pCallback = nullptr;
    void* m_pUserData = nullptr;
};
