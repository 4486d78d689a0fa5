// Fuzz target of the key tracks' chunks ('keys' of text and morph keys, 'mtgt', the interpolator's slots) and
// of the morph collision's geometry slot: the bytes are read as a scene file; in every node found, the user
// text lines are read and emptied, each morph is played on its mesh at a few times, and each collision
// object is queried, so whatever a file carries is used the way the tools and the game use it.
#include "SceneBytes.h"
#include "zpx/collision.h"
#include "zpx/keys.h"
#include "zpx/scene.h"

#include <cstddef>
#include <cstdint>

namespace
{
void Exercise(ZPX_NODE* node)
{
    for (int p = 0; p < node->Plug_Count(); ++p)
    {
        ZPX_PLUG* plug = node->Get_Plug(p);
        if (ZPX_TEXT_KEYS* text = Zpx_Text_Keys_Of(plug->Object))
            for (int l = 0; l < text->Line_Count(); ++l)
            {
                volatile char first = text->Get_Line(l)->Line[0];
                (void)first;
                text->Get_Line(l)->Line[0] = 0;
            }
        if (plug->Id == zpx_plug::Morph && plug->Object != nullptr && plug->Object->Is_Kind_Of(zpx_id::IERP))
        {
            auto* interpolator = static_cast<ZPX_INTERPOLATOR*>(plug->Object);
            for (float t : {-1.0f, 0.0f, 0.5f, 3.0f, 1e9f})
            {
                interpolator->Set_Time(t);
                node->Update();
            }
        }
    }
    if (ZPX_REFERENCE* collision = node->Get_Collision())
        if (collision->Is_Kind_Of(zpx_id::COLL))
        {
            ZPX_COLLISION_QUERY query;
            query.Segment_Start = ZPX_VECTOR(0.1f, 0.2f, 100, 1);
            query.Segment_End = ZPX_VECTOR(0.1f, 0.2f, -100, 1);
            (void)static_cast<ZPX_COLLISION*>(collision)->Collide(&query, nullptr);
        }
}

void Walk(ZPX_NODE* node, int depth)
{
    if (node == nullptr || depth > 64)
        return;
    Exercise(node);
    for (int i = 0; i < node->Child_Count(); ++i)
        Walk(node->Get_Child(i), depth + 1);
    if (node->Is_Kind_Of(zpx_id::SECT))
    {
        auto* sector = static_cast<ZPX_SECTOR*>(node);
        for (int i = 0; i < sector->Member_Count(); ++i)
            Walk(sector->Get_Member(i), depth + 1);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZPX_REFERENCE* root = fuzz_scene::Load_Root(data, size);
    if (root != nullptr)
    {
        if (root->Is_Kind_Of(zpx_id::NODE))
            Walk(static_cast<ZPX_NODE*>(root), 0);
        root->Release();
    }
    return 0;
}
