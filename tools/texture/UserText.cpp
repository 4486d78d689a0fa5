// User text tags.
#include "texture/UserText.h"

#include "frame/ToolContext.h"

namespace zpx_tools
{
// Returns false for every object; one with an '@txt' plug also gets a diagnostics line naming the
// keyword it was asked for.
bool Take_User_Text_Tag(ZPXC_DYNAMIC* object, const char* keyword)
{
    if (object == nullptr || keyword == nullptr)
        return false;
    if (object->Find_Plug(ZPX_ID_OF("@txt")) != nullptr)
        Tool_Log("user text: the core has no text track to read; the tag %s is not looked for", keyword);
    return false;
}
} // namespace zpx_tools
