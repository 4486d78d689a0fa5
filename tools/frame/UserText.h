// Tags in the user text of a node or texture: the lines of the text keys held by the interpolators of its
// '@txt' plugs. Processors look for their (upper-case) tags in an upper-case copy of each line.
#pragma once

#include "zpx/keys.h"
#include "zpx/reference.h"

namespace zpx_tools
{
/// True when the line, upper-cased, contains keyword (an upper-case tag). A null line contains nothing.
bool Upper_Line_Contains(const char* line, const char* keyword);

/// True when every line of the text is empty.
bool All_Lines_Empty(ZPX_TEXT_KEYS* text);

/// What finding a tag does to the text.
enum class USER_TAG
{
    Find,                // only looks
    Take_Line,           // empties each line that holds the tag
    Take_Line_Drop_Text, // the same, then removes a '@txt' plug whose lines are all empty
};

/// True when a line of the object's user text holds keyword. Plugs and lines are read from the last to the
/// first; only lines holding keyword are changed, and only a plug left without text is removed, so other
/// processors' tags and other text stay for their readers.
bool Find_User_Text_Tag(ZPXC_DYNAMIC* object, const char* keyword, USER_TAG take);
} // namespace zpx_tools
