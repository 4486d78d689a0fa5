// GEActor: the actor list, the top node and visibility.
#include "World/GEActor.h"

#include "Media/GENodeWalk.h"
#include "Media/GERegistries.h"
#include "zpx/node.h"

#include <cstring>
#include <strings.h>

const GEClassInfo GEActor::s_ClassInfo = {"GEActor", &GEAnimable::s_ClassInfo};

namespace
{
/// True when the node carries a light plug-in.
bool CarriesLight(ZPX_NODE* node)
{
    for (int i = 0; i < node->Plug_Count(); ++i)
    {
        ZPX_PLUG* plug = node->Get_Plug(i);
        if (plug != nullptr && plug->Object != nullptr && plug->Object->Is_Kind_Of(ZPX_ID_OF("LIGH")))
            return true;
    }
    return node->Is_Kind_Of(ZPX_ID_OF("LIGH"));
}

/// The show filter: helper and collision nodes stay hidden when an actor is shown.
bool StaysHidden(ZPX_NODE* node)
{
    const char* name = node->Get_Name();
    if (name == nullptr)
        return false;
    return std::strstr(name, "PUSH_PULL") != nullptr || (std::strchr(name, '#') != nullptr && !CarriesLight(node)) ||
           strcasecmp(name, "Collision") == 0 || std::strstr(name, "Col_") != nullptr;
}

ZPX_NODE* HideNode(ZPX_NODE* node, void*)
{
    node->Hide();
    return nullptr;
}

ZPX_NODE* ShowNode(ZPX_NODE* node, void*)
{
    if (!StaysHidden(node))
        node->Show();
    return nullptr;
}
} // namespace

GEActor::GEActor(bool registered) : GEAnimable(registered)
{
    if (registered)
        GEActorRegistry.list.AddEnd(static_cast<GENamedObject*>(this));
}

GEActor::~GEActor()
{
    if (m_bRegistered)
        GEActorRegistry.list.Remove(static_cast<GENamedObject*>(this));
    SetTopNode(nullptr);
}

void GEActor::SetTopNode(ZPX_NODE* node)
{
    if (node != nullptr)
        node->Add_Ref();
    if (m_pTopNode != nullptr)
        m_pTopNode->Release();
    m_pTopNode = node;
}

void GEActor::Hide(int hidden)
{
    GEEntity::Hide(hidden);
    GEProcessAllNodes(m_pTopNode, hidden == 1 ? HideNode : ShowNode, nullptr);
}

int GEActor::Load(GEParser*, GEScene*, int, void*)
{
    return GE_NOT_IMPLEMENTED;
}

int GEActor::Load(const char*, GEScene*, int, void*)
{
    return GE_NOT_IMPLEMENTED;
}

int GEActor::LoadGeometry(const char*, GEScene*)
{
    return GE_NOT_IMPLEMENTED;
}

int GEActor::RestorePath(GEMultiList&)
{
    return 0;
}
