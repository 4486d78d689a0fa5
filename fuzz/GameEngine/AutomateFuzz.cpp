// Fuzz target: an automate file (".aut") read by GEAutomate from memory, as if its ".qsa" companion had
// given the animations (a stand-in object), so that every state, order and link of the input is read.
#include "Foundation/GEParser.h"
#include "World/GEAutomate.h"
#include "zpx/classdecl.h"
#include "zpx/reference.h"

#include <cstddef>
#include <cstdint>

namespace
{
class StandIn final : public ZPXC_PLUGIN
{
public:
    ZPX_CLASS_RECORD;
};
ZPX_CLASS_WITH(StandIn, "stand-in", ZPX_ID_OF("FZAN"), zpx_id::PLUG, ZPX_NO_FIELDS, nullptr);
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    GEParser parser;
    if (parser.LoadFromMemory(data, size) != 0)
        return 0;
    GEAutomate automate;
    automate.m_pMultiAnimation = new StandIn();
    automate.m_pMultiAnimation->Add_Ref();
    if (automate.Load(parser, "Datas\\Fuzz\\fuzz.aut", 0) == 0)
        automate.FindState("STA_WAIT");
    return 0;
}
