// User text and morphs put on nodes made in code: '@txt' plugs of text keys, ' vtx' plugs of morph keys.
#pragma once

#include "GeometryTestSupport.h"
#include "zpx/keys.h"

#include <string>
#include <vector>

namespace geometry_test
{
/// Gives the object one more '@txt' plug holding the lines.
inline void Add_Text(ZPXC_DYNAMIC* object, const std::vector<const char*>& lines)
{
    auto* text = Create<ZPX_TEXT_KEYS>(zpx_id::TXTK);
    for (const char* line : lines)
        EXPECT_EQ(text->Add_Line(line), 0);
    auto* interpolator = Create<ZPX_INTERPOLATOR>(zpx_id::IERP);
    EXPECT_EQ(interpolator->Set_Keys(text), 0);
    EXPECT_EQ(object->Add_Control(interpolator, zpx_plug::UserText), 0);
    text->Release();
    interpolator->Release();
}

/// The lines of every '@txt' plug of the object, in order, plugs separated by "|".
inline std::string Text_Of(ZPXC_DYNAMIC* object)
{
    std::string out;
    for (int p = 0; p < object->Plug_Count(); ++p)
    {
        ZPX_PLUG* plug = object->Get_Plug(p);
        if (plug->Id != zpx_plug::UserText)
            continue;
        ZPX_TEXT_KEYS* text = Zpx_Text_Keys_Of(plug->Object);
        if (text == nullptr)
            continue;
        if (!out.empty())
            out += "|";
        for (int l = 0; l < text->Line_Count(); ++l)
            out += (l > 0 ? "/" : "") + std::string(text->Get_Line(l)->Line);
    }
    return out;
}
} // namespace geometry_test
