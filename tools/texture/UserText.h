// Node and texture tags from the user text: lines of the object's '@txt' plugs, searched in upper case.
#pragma once

#include "zpx/reference.h"

namespace zpx_tools
{
/// True when a line of the object's user text holds keyword (upper-case comparison); that line is emptied.
/// The engine core has no text track class yet: objects carry no readable user text and the answer is false
/// (an object with a '@txt' plug gets one diagnostics line saying so).
bool Take_User_Text_Tag(ZPXC_DYNAMIC* object, const char* keyword);
} // namespace zpx_tools
