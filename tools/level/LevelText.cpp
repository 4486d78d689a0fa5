/*
 * Reads and writes the "Key = value" lines that nodes carry as user text, and tells sector, portal
 * and "Ecr_" nodes by their names. The lookups go through one search of a node's plugs, which
 * returns the first line containing the key; the callers then cut the value out themselves. Type
 * words become the numeric codes on which the cleaning and distribution passes branch.
 */
#include "level/LevelText.h"

#include "frame/ToolContext.h"
#include "zpx/kernel.h"
#include "zpx/keys.h"
#include "zpx/scene.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace zpx_level
{
namespace
{
bool Starts_No_Case(const char* name, const char* prefix)
{
    // A name shorter than the prefix fails at its terminator, so nothing is read past its end.
    for (; *prefix != '\0'; ++prefix, ++name)
        if (*name == '\0' ||
            std::tolower(static_cast<unsigned char>(*name)) != std::tolower(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

bool Is_Mesh_Named(ZPX_NODE* node, const char** name)
{
    if (node == nullptr || !node->Is_Kind_Of(zpx_id::MESH))
        return false;
    *name = node->Get_Name();
    return *name != nullptr;
}
} // namespace

// The key may stand anywhere in a line and its case counts. The first hit in plug order, then line
// order, wins; it is copied whole, with any line end it has, and the output stays untouched when
// nothing matches.
bool Find_Line(ZPXC_DYNAMIC* node, const char* key, std::string* line)
{
    if (node == nullptr)
        return false;
    for (int p = 0; p < node->Plug_Count(); ++p)
    {
        ZPX_PLUG* plug = node->Get_Plug(p);
        if (plug == nullptr || plug->Id != zpx_plug::UserText || plug->Object == nullptr)
            continue;
        ZPX_TEXT_KEYS* text = Zpx_Text_Keys_Of(plug->Object);
        if (text == nullptr)
            continue;
        for (int l = 0; l < text->Line_Count(); ++l)
        {
            const ZPX_TEXT_KEY* key_line = text->Get_Line(l);
            if (key_line == nullptr || key_line->Line == nullptr || std::strstr(key_line->Line, key) == nullptr)
                continue;
            if (line != nullptr)
                *line = key_line->Line;
            return true;
        }
    }
    return false;
}

std::string Without_Line_End(const std::string& line)
{
    size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n'))
        --end;
    return line.substr(0, end);
}

// Table order decides, not position in the line: a line with both OBJ_S and OBJ_C gives 3. A
// result of 0 means the word "undefined" was found, -1 that no known word was.
int Type_Of_Line(const char* line)
{
    struct WORD
    {
        const char* Text;
        int Code;
    };
    static const WORD kWords[] = {{"undefined", 0}, {"OBJ_C", 3},   {"OBJ_S", 1},   {"OBJ_DL", 2},
                                  {"LIGHT_S", 4},   {"LIGHT_D", 5}, {"LIGHT_O", 6}, {"OBJ_R", 7}};
    for (const WORD& word : kWords)
        if (std::strstr(line, word.Text) != nullptr)
            return word.Code;
    return -1;
}

bool Is_Ecr_Node(ZPX_NODE* node)
{
    const char* name = node != nullptr ? node->Get_Name() : nullptr;
    return name != nullptr && std::strncmp(name, "Ecr_", 4) == 0;
}

bool Is_Sector_Node(ZPX_NODE* node)
{
    if (node == nullptr)
        return false;
    if (node->Is_Kind_Of(zpx_id::SECT))
        return true;
    const char* name = nullptr;
    // "old_Sector_1" and "SECTOR_1" both match, but "old_sector_1" does not: case is ignored only
    // at the start of the name.
    return Is_Mesh_Named(node, &name) && (std::strstr(name, "Sector_") != nullptr || Starts_No_Case(name, "Sector_"));
}

bool Is_Portal_Node(ZPX_NODE* node)
{
    const char* name = nullptr;
    // "Antiportal_3" needs its own test, since its lower-case "portal_" escapes the search for
    // "Portal_".
    return Is_Mesh_Named(node, &name) && (std::strstr(name, "Portal_") != nullptr || Starts_No_Case(name, "Portal_") ||
                                          Starts_No_Case(name, "Antiportal_"));
}

bool Get_Xref_Link(ZPX_NODE* anchor, std::string* link)
{
    std::string line;
    if (!Find_Line(anchor, "Link = ", &line))
        return false;
    // The search cannot fail here, because the line was found by this same key; 7 is the key's
    // length.
    line = line.substr(line.find("Link = ") + 7);
    const size_t end = line.find_first_of("\r\n");
    if (link != nullptr)
        *link = end == std::string::npos ? line : line.substr(0, end);
    return true;
}

// Reads the anchor's first child, not the anchor. A missing line gives -1, the same as a written
// "-1"; a value without digits gives 0.
int Get_Xref_Collision(ZPX_NODE* anchor)
{
    std::string line;
    if (anchor == nullptr || anchor->Child_Count() == 0 || !Find_Line(anchor->Get_Child(0), "Collision = ", &line))
        return -1;
    const char* text = line.c_str() + line.find("Collision = ") + 12;
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    long value = 0;
    // The bound is tested before each digit, so the value never exceeds 9999999 and fits an int:
    // "12345678" stops at 1234567.
    for (; *text >= '0' && *text <= '9' && value < 1000000; ++text)
        value = value * 10 + (*text - '0');
    return int(negative ? -value : value);
}

void Add_Type_Text(ZPX_NODE* node, const char* line)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    if (kernel == nullptr || node == nullptr)
        return;
    ZPX_REFERENCE* keys = kernel->Create_Object(zpx_id::TXTK);
    ZPX_REFERENCE* interpolator = kernel->Create_Object(zpx_id::IERP);
    if (keys != nullptr)
        keys->Add_Ref();
    if (interpolator != nullptr)
        interpolator->Add_Ref();
    // Both kinds are checked before the casts. The references taken above are dropped at the end
    // whether or not the text was attached.
    if (keys != nullptr && interpolator != nullptr && keys->Is_Kind_Of(zpx_id::TXTK) &&
        interpolator->Is_Kind_Of(zpx_id::IERP))
    {
        auto* text = static_cast<ZPX_TEXT_KEYS*>(keys);
        auto* control = static_cast<ZPX_INTERPOLATOR*>(interpolator);
        ZPX_SCENE* scene = node->Get_Scene();
        bool ok = text->Add_Line(line) == 0 && control->Set_Keys(text) == 0;
        if (ok && scene != nullptr && scene->Get_Animation() != nullptr)
            ok = control->Set_Animation(scene->Get_Animation()) == 0;
        if (ok)
            (void)node->Add_Control(control, zpx_plug::UserText); // a node that refuses it stays untyped
    }
    if (keys != nullptr)
        keys->Release();
    if (interpolator != nullptr)
        interpolator->Release();
}

std::string Native_Path(const char* path)
{
    std::string text = path != nullptr ? path : "";
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}
} // namespace zpx_level
