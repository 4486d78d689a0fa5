// GEActor: the geometry (loading, cloning, checking, sectorising), node lookups and visibility, and the
// texture animations of "#MA#" meshes.
#include "Foundation/GECoreLoader.h"
#include "Foundation/GELog.h"
#include "Foundation/GEReadCount.h"
#include "Media/GENodeWalk.h"
#include "Media/GEStoredFile.h"
#include "World/GEActor.h"
#include "World/GEGeometryCache.h"
#include "World/GEMeshPieceList.h"
#include "World/GETextureAnimation.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/light.h"
#include "zpx/node.h"
#include "zpx/scene.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

namespace
{
// True when the node itself is of the kind or when an object plugged straight into it is, which is
// how a plain node carrying a light or a camera is recognised. Children and the plugs of plugged
// objects are not searched, and node must not be null.
bool HasKind(ZPX_NODE* node, ZPX_ID id)
{
    if (node->Is_Kind_Of(id))
        return true;
    for (int i = 0; i < node->Plug_Count(); ++i)
    {
        ZPX_PLUG* plug = node->Get_Plug(i);
        if (plug != nullptr && plug->Object != nullptr && plug->Object->Is_Kind_Of(id))
            return true;
    }
    return false;
}

// The search is case-sensitive, and a node without a name contains no part.
bool NameHas(ZPX_NODE* node, const char* part)
{
    const char* name = node->Get_Name();
    return name != nullptr && std::strstr(name, part) != nullptr;
}

// The cast converts nothing: it relies on an engine scene being usable as a node whose children
// are the top-level nodes. Null comes back for a null scene, so callers test the result before
// using it.
ZPX_NODE* RootOf(GEScene* scene)
{
    return scene != nullptr ? reinterpret_cast<ZPX_NODE*>(scene->GetEngineScene()) : nullptr;
}

/// Takes the root children at [first, count) out of the scene again (the newest first).
void RemoveChildrenFrom(ZPX_NODE* root, int first)
{
    if (root == nullptr)
        return;
    // The walk runs from the end because a child that leaves shifts the ones behind it; going
    // down, the indices still to visit stay valid. The second bound covers a negative first.
    for (int i = root->Child_Count() - 1; i >= first && i >= 0; --i)
        if (ZPX_NODE* child = root->Get_Child(i))
            (void)child->Detach(); // a node that will not leave stays; the load still fails
}

struct NameSearch
{
    const char* name;
    ZPX_NODE* found;
};

ZPX_NODE* NoteNamed(ZPX_NODE* node, void* user)
{
    auto* search = static_cast<NameSearch*>(user);
    const char* name = node->Get_Name();
    if (name != nullptr && std::strcmp(name, search->name) == 0)
        search->found = node; // the last one in walk order wins
    // Null is returned even after a match, so the walk goes on and a later node of the same name
    // can replace this one.
    return nullptr;
}

ZPX_NODE* HideOne(ZPX_NODE* node, void*)
{
    node->Hide();
    return nullptr;
}

/// The show filter of GEActor::Hide.
ZPX_NODE* ShowFiltered(ZPX_NODE* node, void*)
{
    const char* name = node->Get_Name();
    // A named node stays as it is when it contains PUSH_PULL or Col_, equals Collision in any
    // case, or has a '#' without being or carrying a light. So "#Lamp" with a light plugged in is
    // shown, while a "#MA#" mesh is left alone. Nodes without a name are shown.
    if (name == nullptr || !(std::strstr(name, "PUSH_PULL") != nullptr ||
                             (std::strchr(name, '#') != nullptr && !HasKind(node, zpx_id::LIGH)) ||
                             strcasecmp(name, "Collision") == 0 || std::strstr(name, "Col_") != nullptr))
        node->Show();
    return nullptr;
}

ZPX_NODE* AppendVisibility(ZPX_NODE* node, void* user)
{
    // The 1 or 0 is stored in the data pointer itself, so an entry has no memory behind it and
    // must not be dereferenced or deleted.
    static_cast<GEMultiList*>(user)->AddEnd(reinterpret_cast<void*>(static_cast<intptr_t>(node->Is_Visible() ? 1 : 0)));
    return nullptr;
}

ZPX_NODE* CountNode(ZPX_NODE*, void* user)
{
    ++*static_cast<int*>(user);
    return nullptr;
}

// Uses up one entry per visited node, from the front, so the list must have been filled by the
// same walk over the same tree. Once the list is empty, the remaining nodes are hidden: with
// entries 1 and 0 and three nodes, the first is shown and the other two are hidden.
ZPX_NODE* RestoreVisibility(ZPX_NODE* node, void* user)
{
    auto* backup = static_cast<GEMultiList*>(user);
    GEMultiListNode* head = backup->GetHead();
    if (head != nullptr && reinterpret_cast<intptr_t>(head->data) == 1)
        node->Show();
    else
        node->Hide();
    if (head != nullptr)
        backup->RemoveStart();
    return nullptr;
}

ZPX_NODE* DropFootstepCollision(ZPX_NODE* node, void*)
{
    const char* name = node->Get_Name();
    if (node->Get_Collision() != nullptr && name != nullptr && std::strcmp(name, "#P_Bip_Footsteps") == 0)
        (void)node->Set_Collision(nullptr); // a node that keeps it only keeps a harmless footstep volume
    return nullptr;
}

/// Puts light into the set at index in place of the light there, the other lights keeping their places:
/// the lights after it leave and come back behind the new one.
void ReplaceLightAt(ZPX_LIGHT_SET* set, int index, ZPX_NODE* light)
{
    const int count = set->Light_Count();
    if (index < 0 || index >= count)
        return;
    std::vector<ZPX_NODE*> after;
    after.reserve(static_cast<size_t>(count - index - 1));
    for (int i = index + 1; i < count; ++i)
        if (ZPX_NODE* next = set->Get_Light(i))
        {
            next->Add_Ref(); // held while out of the set
            after.push_back(next);
        }
    // Removal runs down to and including index, so that the positions still to remove do not move.
    // With lights A B C D and index 1, C and D are held, then D, C and B leave, and adding the new
    // light N, C and D gives A N C D.
    for (int i = count - 1; i >= index; --i)
        (void)set->Remove_Light(i);
    (void)set->Add_Light(light);
    for (ZPX_NODE* next : after)
    {
        (void)set->Add_Light(next);
        // Gives back the reference taken before the removal, after the light has been offered to
        // the set again.
        next->Release();
    }
}

ZPX_NODE* GiveLightSet(ZPX_NODE* node, void* user)
{
    if (node->Is_Kind_Of(zpx_id::MESH))
        (void)static_cast<ZPX_MESH*>(node)->Set_Light_Set(static_cast<ZPX_LIGHT_SET*>(user));
    return nullptr;
}
} // namespace

int GEActor::LoadGeometry(const char* fileName, GEScene* scene)
{
    // An actor that kept its copies lends them; once play has started they are gone and the file is read.
    // Cloning from an actor whose copies are gone would leave the new actor without any geometry, so only
    // an actor still holding them is cloned. For the same reason the merged nodes are checked here, before
    // the file enters the cache and copies are kept: a file whose nodes fail the check would otherwise be
    // lent to every later actor of that file, and its nodes would stay in the scene.
    if (GEActor* other = GEGeometryCache::Find(fileName);
        other != nullptr && other != this && other->m_pTopNodeCopy != nullptr)
        return CloneGeometry(other);
    ZPX_NODE* root = RootOf(scene);
    if (root == nullptr || GEKernel == nullptr)
        return GE_GEOMETRY_MERGE_FAILED;
    // The child count before the merge marks the border between what was there and what the file
    // adds. Check and the clean-up work from this index on, which relies on merged nodes being
    // appended behind the present children.
    const int first = root->Child_Count();
    {
        // The inner block ends the life of the stored file before the merged nodes are checked.
        GEStoredFile file;
        int result = file.Open(fileName);
        // Nothing has been merged yet at this point, so a missing file is reported under its own
        // code with no clean-up.
        if (result == GE_GEOMETRY_FILE_NOT_FOUND)
            return result;
        if (result != 0 || scene->GetEngineScene()->Merge(file.GetStorage()) != 0)
        {
            GELog("GEActor::LoadGeometry : %s cannot be merged", fileName != nullptr ? fileName : "");
            // A merge that fails part way can have added some nodes already.
            RemoveChildrenFrom(root, first);
            return GE_GEOMETRY_MERGE_FAILED;
        }
    }
    // Check stores the top node and the ambient light in the actor as it goes, even when it fails
    // in the end, so both have to be undone below.
    if (int result = Check(first, root->Child_Count(), scene))
    {
        GELog("GEActor::Check failed");
        // What the merge added leaves the scene again; the actor keeps none of it.
        if (m_pTopNode != nullptr && m_pTopNode->Get_Parent() == root)
            (void)m_pTopNode->Detach();
        SetTopNode(nullptr);
        if (m_pAmbientLight != nullptr)
            m_pAmbientLight->Release();
        m_pAmbientLight = nullptr;
        // Takes out what Check left below the root, such as cameras, ".Target" nodes and further
        // candidates for the top node.
        RemoveChildrenFrom(root, first);
        return result;
    }
    GEGeometryCache::Add(fileName, this);
    // Further actors of this file clone these copies until the start of play.
    if (m_pTopNodeCopy == nullptr)
        if ((m_pTopNodeCopy = GEKernel->Clone(m_pTopNode)) != nullptr)
            m_pTopNodeCopy->Add_Ref();
    if (m_pLightSetCopy == nullptr && m_pLightSet != nullptr)
        if ((m_pLightSetCopy = GEKernel->Clone(m_pLightSet)) != nullptr)
            m_pLightSetCopy->Add_Ref();
    return 0;
}

int GEActor::CloneGeometry(GEActor* other)
{
    if (other == nullptr || other->m_pTopNodeCopy == nullptr || GEKernel == nullptr)
        return GE_NO_TOP_NODE;
    ZPX_REFERENCE* copy = GEKernel->Clone(other->m_pTopNodeCopy);
    if (copy == nullptr || !copy->Is_Kind_Of(zpx_id::BNOD))
    {
        if (copy != nullptr)
        {
            // Taking and dropping a reference lets go of a clone that nobody holds yet; a Release
            // alone would not be matched by an Add_Ref.
            copy->Add_Ref();
            copy->Release();
        }
        return GE_GEOMETRY_MERGE_FAILED;
    }
    auto* top = static_cast<ZPX_NODE*>(copy);
    SetTopNode(top);
    if (ZPX_NODE* root = RootOf(m_pOwner))
        (void)top->Set_Parent(root); // a node outside the scene is simply not drawn
    if (other->m_pLightSetCopy != nullptr)
    {
        // The actor works on a clone of the lender's copy, and this one set is offered to all
        // meshes below the new top node, so that they share it.
        ZPX_REFERENCE* set = GEKernel->Clone(other->m_pLightSetCopy);
        if (set != nullptr && set->Is_Kind_Of(zpx_id::LSET))
        {
            set->Add_Ref();
            auto* lights = static_cast<ZPX_LIGHT_SET*>(set);
            GEProcessAllNodes(top, GiveLightSet, lights);
            // Only the first ambient light of the set is considered, and only when the actor has
            // none yet. The search ends there even if cloning that light fails.
            if (m_pAmbientLight == nullptr)
            {
                for (int i = 0; i < lights->Light_Count(); ++i)
                {
                    ZPX_NODE* light = lights->Get_Light(i);
                    if (light == nullptr || !HasKind(light, zpx_id::LAMB))
                        continue;
                    ZPX_REFERENCE* ambient = GEKernel->Clone(light);
                    if (ambient != nullptr && ambient->Is_Kind_Of(zpx_id::BNOD))
                    {
                        ambient->Add_Ref();
                        m_pAmbientLight = static_cast<ZPX_NODE*>(ambient);
                        // The actor's own ambient light takes the exact place of the one it was
                        // cloned from, so the order of the lights in the set does not change.
                        ReplaceLightAt(lights, i, m_pAmbientLight);
                    }
                    break;
                }
            }
            // A set is released only if m_bLightsOwned says that the actor holds a reference to
            // it. The reference taken on the new set then passes to m_pLightSet, which is why the
            // flag becomes 1.
            if (m_pLightSet != nullptr && m_bLightsOwned)
                m_pLightSet->Release();
            m_pLightSet = set;
            m_bLightsOwned = 1;
        }
    }
    m_bGeometryCloned = 1;
    return 0;
}

// Looks at the root children in the half-open range from first to end and expects exactly one that
// is neither an ambient light, a camera nor a target. Returns 0 or the code of the first rule that
// is broken.
int GEActor::Check(int first, int end, GEScene* scene)
{
    ZPX_NODE* root = RootOf(scene);
    int count = 0;
    int ambients = 0;
    if (root != nullptr)
    {
        end = end < root->Child_Count() ? end : root->Child_Count();
        // Ambient lights are detached during the loop, so it runs downwards. With first 5, end 8
        // and the children mesh, camera, ambient, index 7 is detached and kept as the ambient
        // light, 6 is skipped and 5 becomes the top node, giving a count of 1.
        for (int i = end - 1; i >= first && i >= 0; --i)
        {
            ZPX_NODE* child = root->Get_Child(i);
            if (child == nullptr)
                continue;
            if (HasKind(child, zpx_id::LAMB))
            {
                ++ambients;
                child->Add_Ref();
                // The new light already has its reference when the old one is released, so the
                // order also holds if both are the same node. Of several ambient lights, the one
                // with the lowest index stays in the actor.
                if (m_pAmbientLight != nullptr)
                    m_pAmbientLight->Release();
                m_pAmbientLight = child;
                (void)child->Detach(); // the reference just taken keeps it
            }
            else if (HasKind(child, zpx_id::CAME) || NameHas(child, ".Target"))
                continue;
            else
            {
                SetTopNode(child);
                ++count;
            }
        }
    }
    // A null root or an empty range ends here as well, with a count of 0.
    if (count != 1)
    {
        GELog("GEObject must have a unique node at top of hierarchy");
        return GE_NO_UNIQUE_TOP_NODE;
    }
    if (m_pTopNode == nullptr)
    {
        GELog("GEObject has not a hierarchical father");
        return GE_NO_TOP_NODE;
    }
    // The test is for exactly one, so a file without an ambient light is refused too. Actors
    // without world colour lighting skip it.
    if (m_bWorldColorLighting && ambients != 1)
    {
        GELog("GEObject has more than one ambient!!!!!");
        return GE_AMBIENT_COUNT;
    }
    return 0;
}

int GEActor::Sectorise()
{
    if (m_pTopNode == nullptr)
    {
        GELog("the node is null");
        return GE_NODE_IS_NULL;
    }
    if (!m_pTopNode->Is_Kind_Of(zpx_id::PRUN))
    {
        GELog("Actor's node must be a prune to be sectorisable");
        return GE_NOT_A_PRUNE;
    }
    // The actor's matrix and then the scene are brought up to date before the world matrix is
    // read; otherwise the sector would be searched at an old position.
    UpdateMatrix();
    ZPX_SCENE* engineScene = m_pOwner != nullptr ? m_pOwner->GetEngineScene() : nullptr;
    if (engineScene == nullptr)
        return GE_NOT_IN_SECTOR;
    (void)m_pOwner->Update();
    const ZPX_SPHERE* sphere = static_cast<ZPX_PRUNE*>(m_pTopNode)->Get_Sphere();
    ZPX_VECTOR local = sphere->centre;
    // With w at 1 the translation row of the matrix takes part in the product. A centre of (1, 0,
    // 0) under an unrotated matrix that translates by (10, 0, 5) becomes (11, 0, 5). Without a
    // world matrix the local centre is used as it is.
    local.w = 1.0f;
    ZPX_VECTOR centre = local;
    if (const ZPX_MATRIX* world = m_pTopNode->Get_World_Matrix())
        centre = local * *world;
    ZPX_SECTOR* sector = engineScene->Find_Sector(&centre);
    if (sector == nullptr)
    {
        GELog("Node is not in a scene's sector");
        return GE_NOT_IN_SECTOR;
    }
    // The extra reference keeps the node alive while it changes from its old parent to the sector.
    m_pTopNode->Add_Ref();
    const int moved = m_pTopNode->Set_Parent(reinterpret_cast<ZPX_NODE*>(sector));
    m_pTopNode->Release();
    if (moved != 0)
        return GE_NOT_IN_SECTOR;
    (void)m_pTopNode->Clear_Flags(0x10);
    return 0;
}

int GEActor::OnInitialize(GEScene*)
{
    if (m_pTopNodeCopy != nullptr)
        m_pTopNodeCopy->Release();
    // Clearing the pointer ends the lending: LoadGeometry and CloneGeometry both take a null copy
    // as the sign that this actor has nothing to clone.
    m_pTopNodeCopy = nullptr;
    if (m_pLightSetCopy != nullptr)
        m_pLightSetCopy->Release();
    m_pLightSetCopy = nullptr;
    if (m_bCollisionEnabled != 0)
    {
        FillDynamicColliders();
        FillPushPullColliders();
    }
    gMeshPieceList.Collect(m_pTopNode);
    return 0;
}

void GEActor::ResetFootstepNodes()
{
    GEProcessAllNodes(m_pTopNode, DropFootstepCollision, nullptr);
}

void GEActor::LinkTo(ZPX_NODE* node)
{
    if (m_pTopNode != nullptr && node != nullptr)
        (void)m_pTopNode->Set_Parent(node); // the core refuses a parent below the node itself
}

ZPX_NODE* GEActor::FindChild(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    NameSearch search{name, nullptr};
    GEProcessAllNodes(m_pTopNode, NoteNamed, &search);
    return search.found;
}

// Goes through GEFindNode, not through the walk of FindChild, so do not count on the last-match
// rule of FindChild when several nodes share a name.
ZPX_NODE* GEActor::FindNode(const char* name) const
{
    return name != nullptr ? GEFindNode(m_pTopNode, name) : nullptr;
}

// Falls back in two steps: an unknown name gives the position of the top node, and an actor
// without geometry gives its stored m_Position. The output is therefore filled in every case.
void GEActor::GetNodePosition(float out[3], const char* name) const
{
    ZPX_NODE* node = FindChild(name);
    if (node == nullptr)
        node = m_pTopNode;
    if (node == nullptr)
    {
        std::memcpy(out, m_Position, sizeof m_Position);
        return;
    }
    const ZPX_VECTOR p = node->Get_World_Position();
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

// Has no fallback, unlike GetNodePosition: an unknown node or a missing world matrix returns a
// code and leaves out untouched.
int GEActor::GetNodeTranslation(const char* name, float out[3]) const
{
    ZPX_NODE* node = FindNode(name);
    const ZPX_MATRIX* world = node != nullptr ? node->Get_World_Matrix() : nullptr;
    if (world == nullptr)
        return GE_PATH_NODE_NOT_FOUND;
    // Elements 12 to 14 of the 16 are the translation row of the matrix.
    out[0] = world->m[12];
    out[1] = world->m[13];
    out[2] = world->m[14];
    return 0;
}

// Hides the found node with everything the walk reaches below it, while HideNode changes the one
// node only.
void GEActor::HideChild(const char* name)
{
    GEProcessAllNodes(FindChild(name), HideOne, nullptr);
}

void GEActor::ShowChild(const char* name)
{
    // This is not the exact reverse of HideChild: a "Col_" node below the name is hidden by
    // HideChild but stays hidden here, because the filter leaves it out.
    GEProcessAllNodes(FindChild(name), ShowFiltered, nullptr);
}

int GEActor::HideNode(const char* name)
{
    ZPX_NODE* node = FindChild(name);
    if (node == nullptr)
        return GE_ACTOR_NODE_NOT_FOUND;
    node->Hide();
    return 0;
}

int GEActor::ShowNode(const char* name)
{
    ZPX_NODE* node = FindChild(name);
    if (node == nullptr)
        return GE_ACTOR_NODE_NOT_FOUND;
    node->Show();
    return 0;
}

int GEActor::BackupNodesVisibilityState()
{
    // Values are appended and the restore takes them from the front, so each backup has to be
    // paired with one restore over an unchanged tree.
    BackupNodesVisibilityStateInto(m_VisibilityBackup);
    return 0;
}

void GEActor::BackupNodesVisibilityStateInto(GEMultiList& values) const
{
    GEProcessAllNodes(m_pTopNode, AppendVisibility, &values);
}

int GEActor::RestoreNodesVisibilityState()
{
    GEProcessAllNodes(m_pTopNode, RestoreVisibility, &m_VisibilityBackup);
    return 0;
}

// Uses the same walk as the visibility backup, so the result is also the number of values one
// backup appends.
int GEActor::CountNodes() const
{
    int count = 0;
    GEProcessAllNodes(m_pTopNode, CountNode, &count);
    return count;
}

bool GEParseTextureAnimationName(const char* name, int32_t values[5])
{
    // Mend: a name without a complete group would leave the record's numbers undefined, so such a mesh
    // gets no record.
    const char* group = name != nullptr ? std::strchr(name, '#') : nullptr;
    if (group == nullptr)
        return false;
    // "#first_count_columns_rows_rate#": each number as %d reads it, past the int limits stopping there.
    int v[5] = {};
    // Reading starts behind the first '#' of the name, so the number group has to come before any
    // other '#'. "Sea#0_8_4_2_10#MA#" gives first frame 0, 8 frames, 4 columns, 2 rows and rate
    // 10. What follows the fifth number is not tested.
    const char* at = group + 1;
    for (int i = 0; i < 5; ++i)
    {
        // The separator is expected before every number but the first. At the end of the text the
        // comparison fails and the function returns before at is read again.
        if ((i > 0 && *at++ != '_') || !GEReadClampedInt(at, &v[i], &at))
            return false;
    }
    // Mend: a frame count or a column count of 0 divides by zero on every frame (a crash), and a row count of
    // 0 makes every texture coordinate infinite. Any other value, a negative first frame or rate included,
    // is kept as the name gives it.
    if (v[1] == 0 || v[2] == 0 || v[3] == 0)
        return false;
    // The caller's array is written only after every test has passed, so a false result leaves it
    // as it was.
    for (int i = 0; i < 5; ++i)
        values[i] = v[i];
    return true;
}

namespace
{
void CollectFrom(ZPX_NODE* node, GEMultiList& records, const char* actor)
{
    if (node == nullptr)
        return;
    if (node->Is_Kind_Of(zpx_id::MESH) && NameHas(node, "#MA#"))
    {
        ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
        int32_t values[5] = {};
        if (geometry != nullptr && geometry->Is_Kind_Of(zpx_id::PRIM))
        {
            if (!GEParseTextureAnimationName(node->Get_Name(), values))
                GELog("GEActor::CollectTextureAnimations : actor %s, mesh %s has no valid frame group", actor,
                      node->Get_Name());
            else if (auto* record = new (std::nothrow) GETextureAnimation())
            {
                const size_t size = std::strlen(node->Get_Name()) + 1;
                record->m_pName = new (std::nothrow) char[size];
                if (record->m_pName != nullptr)
                    std::memcpy(record->m_pName, node->Get_Name(), size);
                record->m_nFirstFrame = values[0];
                record->m_nFrameCount = values[1];
                record->m_nColumns = values[2];
                record->m_nRows = values[3];
                record->m_nFramesPerSecond = values[4];
                // The frames are counted from this moment, as the elapsed time of this timer is
                // what UpdateTextureAnimations turns into a frame.
                record->m_Timer.Start();
                auto* primitive = static_cast<ZPX_PRIMITIVE*>(geometry);
                // The record keeps a reference because it uses the primitive again on later
                // frames.
                primitive->Add_Ref();
                record->m_pPrimitive = primitive;
                ZPX_VERTEX_DATA* data = primitive->Get_Vertex_Data();
                const ZPX_UV_CHANNEL& uv = data->Uv[0];
                if (uv.Items != nullptr && uv.Count > 0)
                {
                    // The coordinates from the file are kept because each update adds the cell
                    // offset to them, not to the last result. They lie as u, v pairs, so vertex 3
                    // is at 6 and 7. The vertex count is set only if this copy exists.
                    record->m_pBaseCoordinates = new (std::nothrow) float[static_cast<size_t>(uv.Count) * 2];
                    if (record->m_pBaseCoordinates != nullptr)
                    {
                        record->m_nVertexCount = uv.Count;
                        for (int32_t i = 0; i < uv.Count; ++i)
                        {
                            record->m_pBaseCoordinates[2 * i] = uv.Items[i].u;
                            record->m_pBaseCoordinates[2 * i + 1] = uv.Items[i].v;
                        }
                    }
                }
                data->Update_Flags |= 256; // bit 8 of the change word: the device takes the coordinates again
                records.AddEnd(record);
            }
        }
    }
    for (int i = node->Child_Count() - 1; i >= 0; --i)
        CollectFrom(node->Get_Child(i), records, actor);
    // The members of a sector are kept in a list of their own, apart from its children, so they
    // need a second loop.
    if (node->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = reinterpret_cast<ZPX_SECTOR*>(node);
        for (int i = sector->Member_Count() - 1; i >= 0; --i)
            CollectFrom(sector->Get_Member(i), records, actor);
    }
}
} // namespace

int GEActor::CollectTextureAnimations(ZPX_NODE* node)
{
    CollectFrom(node, m_TextureAnimations, GetLogName());
    return 0;
}

int32_t GETextureAnimationFrame(const GETextureAnimation& record, uint32_t milliseconds)
{
    // 64-bit products: t x fps does not overflow for any time a session can last.
    const int64_t span = static_cast<int64_t>(record.m_nFrameCount) * 1000;
    if (span == 0)
        return record.m_nFirstFrame; // never made by the loaders (a division by zero)
    // Ticks are thousandths of a frame and the remainder makes them loop. With first frame 4, 8
    // frames, rate 10 and 2300 ms, 23000 % 8000 is 7000, so the result is 4 + 7 = 11. A negative
    // rate gives a negative remainder and counts down from the first frame.
    const int64_t ticks = static_cast<int64_t>(milliseconds) * record.m_nFramesPerSecond;
    return static_cast<int32_t>(record.m_nFirstFrame + (ticks % span) / 1000);
}

void GETextureAnimationCell(const GETextureAnimation& record, int32_t frame, float* u, float* v)
{
    // 64-bit: the remainder of the lowest frame by a column count of -1 overflows 32 bits.
    const int64_t columns = record.m_nColumns;
    // Cells are numbered along the rows. With 4 columns and 2 rows, frame 6 is column 2 of row 1,
    // so u is 2 / 4 = 0.5 and v is 1 / 2 = 0.5. Neither columns nor rows may be 0, which the
    // caller tests.
    const int64_t column = frame % columns;
    *u = static_cast<float>(column) / static_cast<float>(columns);
    *v = static_cast<float>((frame - column) / columns) / static_cast<float>(record.m_nRows);
}

void GEActor::UpdateTextureAnimations()
{
    for (GEMultiListNode* node = m_TextureAnimations.GetHead(); node != nullptr; node = node->next)
    {
        auto* record = static_cast<GETextureAnimation*>(node->data);
        if (record->m_pPrimitive == nullptr)
            continue;
        const float seconds = record->m_Timer.GetElapsedNow(false);
        // A negative float has no defined conversion to an unsigned type, so such a time counts as
        // 0.
        const uint32_t ms = seconds > 0.0f ? static_cast<uint32_t>(seconds * 1000.0f) : 0;
        const int32_t frame = GETextureAnimationFrame(*record, ms);
        ZPX_VERTEX_DATA* data = record->m_pPrimitive->Get_Vertex_Data();
        if (frame != record->m_nLastFrame && record->m_nColumns != 0 && record->m_nRows != 0)
        {
            float u = 0.0f;
            float v = 0.0f;
            GETextureAnimationCell(*record, frame, &u, &v);
            ZPX_UV_CHANNEL& uv = data->Uv[0];
            // The smaller of the two counts keeps the loop inside both the channel and the saved
            // copy, should the channel have changed its size since.
            const int32_t count = uv.Count < record->m_nVertexCount ? uv.Count : record->m_nVertexCount;
            for (int32_t i = 0; i < count && uv.Items != nullptr && record->m_pBaseCoordinates != nullptr; ++i)
            {
                uv.Items[i].u = record->m_pBaseCoordinates[2 * i] + u;
                uv.Items[i].v = record->m_pBaseCoordinates[2 * i + 1] + v;
            }
            record->m_nLastFrame = frame;
        }
        // This stands outside the test for a new frame, so the bit is set on every update of a
        // record.
        data->Update_Flags |= 256;
    }
}

// The first light set found is stored in holder and the later meshes are compared with it. A mesh
// without a set passes while holder is still empty, but counts as different once a set is stored.
int CheckMeshesLightset(ZPX_NODE* node, ZPX_LIGHT_SET** holder)
{
    if (node == nullptr || holder == nullptr || !node->Is_Kind_Of(zpx_id::MESH))
        return 0;
    ZPX_LIGHT_SET* set = static_cast<ZPX_MESH*>(node)->Get_Light_Set();
    if (*holder == nullptr)
        *holder = set;
    else if (set != *holder)
        return GE_MESHES_LIGHT_SETS_DIFFER;
    return 0;
}

// With *holder null on entry any common set is accepted; with a set already in it, the meshes must
// use that one.
int CheckAllMeshesLightset(ZPX_NODE* top, ZPX_LIGHT_SET** holder)
{
    struct Walk
    {
        ZPX_LIGHT_SET** holder;
        int code;
    } walk{holder, 0};
    GEProcessAllNodes(
        top,
        [](ZPX_NODE* node, void* user) -> ZPX_NODE*
        {
            auto* w = static_cast<Walk*>(user);
            // Returning the node stops the walk at the first mismatch, so that a later mesh that
            // passes cannot overwrite the code with 0.
            w->code = CheckMeshesLightset(node, w->holder);
            return w->code != 0 ? node : nullptr;
        },
        &walk);
    return walk.code;
}

// Nodes that do not qualify are passed over and the result is 0 in every case. The light goes into
// the mesh's set, so all meshes sharing that set receive it.
int AddLightToPerso(ZPX_NODE* node, ZPX_NODE* light)
{
    if (node == nullptr || light == nullptr || !node->Is_Kind_Of(zpx_id::MESH))
        return 0;
    auto* mesh = static_cast<ZPX_MESH*>(node);
    ZPX_GEOMETRY* geometry = mesh->Get_Geometry();
    ZPX_LIGHT_SET* set = mesh->Get_Light_Set();
    if (geometry != nullptr && set != nullptr &&
        (geometry->Is_Kind_Of(zpx_id::PRIM) || geometry->Is_Kind_Of(ZPX_ID_OF("SKIM"))))
        (void)set->Add_Light(light); // a light already in the set stays once
    return 0;
}
