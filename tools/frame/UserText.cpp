// Tags in the user text of a node or texture.
#include "frame/UserText.h"

#include "zpx/ids.h"

#include <cctype>
#include <string>

namespace zpx_tools
{
// Only the line is upper-cased, so the keyword must be given in upper case: "TAG" matches "my
// Tag=1", while "Tag" matches nothing. An empty keyword matches every non-null line.
bool Upper_Line_Contains(const char* line, const char* keyword)
{
    if (line == nullptr || keyword == nullptr)
        return false;
    std::string copy(line);
    for (char& c : copy)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return copy.find(keyword) != std::string::npos;
}

bool All_Lines_Empty(ZPX_TEXT_KEYS* text)
{
    // A text without lines counts as empty too.
    for (int i = 0; i < text->Line_Count(); ++i)
    {
        const ZPX_TEXT_KEY* key = text->Get_Line(i);
        if (key != nullptr && key->Line != nullptr && key->Line[0] != 0)
            return false;
    }
    return true;
}

bool Find_User_Text_Tag(ZPXC_DYNAMIC* object, const char* keyword, USER_TAG take)
{
    if (object == nullptr || keyword == nullptr)
        return false;
    bool found = false;
    // Counts down so that removing plug p leaves the indices still to be visited valid.
    for (int p = object->Plug_Count(); p-- > 0;)
    {
        ZPX_PLUG* plug = object->Get_Plug(p);
        if (plug == nullptr || plug->Id != zpx_plug::UserText || plug->Object == nullptr)
            continue;
        ZPX_TEXT_KEYS* text = Zpx_Text_Keys_Of(plug->Object);
        if (text == nullptr)
            continue;
        bool here = false;
        for (int l = text->Line_Count(); l-- > 0;)
        {
            ZPX_TEXT_KEY* line = text->Get_Line(l);
            if (line != nullptr && Upper_Line_Contains(line->Line, keyword))
            {
                here = true;
                // Empties the line in place; the line itself stays, so the count does not change.
                if (take != USER_TAG::Find)
                    line->Line[0] = 0;
            }
        }
        found = found || here;
        // Needs a match in this very text, so one that was already blank is kept.
        if (here && take == USER_TAG::Take_Line_Drop_Text && All_Lines_Empty(text))
            (void)object->Remove_Plug(p); // p was just read, so it is in range
    }
    return found;
}
} // namespace zpx_tools
