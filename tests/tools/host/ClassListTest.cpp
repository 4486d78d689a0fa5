// zpxjob --list against the library's own records: the 44 classes in registration order, each listed with
// the fields of its own table (name, type and identifier, in order).
#include "ToolsTestSupport.h"
#include "frame/ToolIds.h"
#include "library/ClassTable.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
// An identifier as zpxjob prints it: its four bytes, those outside printable ASCII as \xNN.
std::string Id_Text(ZPX_ID id)
{
    std::string text;
    for (int i = 0; i < 4; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(id >> (8 * i));
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        text += c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c)) : std::string(escaped);
    }
    return text;
}

// The class lines of the listing (the identifier, the first word) in order, and the field lines under each.
struct Listing
{
    std::vector<std::string> Order;
    std::map<std::string, std::vector<std::string>> Fields;
};

Listing Read_Listing(const std::string& text)
{
    Listing listing;
    std::istringstream lines(text);
    std::string line;
    std::string current;
    while (std::getline(lines, line))
    {
        if (line.empty())
            continue;
        if (line[0] != ' ')
        {
            current = line.substr(0, 4);
            listing.Order.push_back(current);
            listing.Fields[current];
        }
        else if (!current.empty())
        {
            // '      "name"  type 'xyz'  default ...': keep the name, type and identifier.
            size_t start = line.find('"');
            size_t cut = line.find("  default ");
            listing.Fields[current].push_back(start == std::string::npos ? line : line.substr(start, cut - start));
        }
    }
    return listing;
}

std::string Type_Name(ZPX_ID id)
{
    switch (ZPX_FIELD_TYPE(id))
    {
    case ZPX_FIELD_BOOL:
        return "bool";
    case ZPX_FIELD_INT:
        return "int";
    case ZPX_FIELD_STRING:
        return "string";
    case ZPX_FIELD_FLOAT:
        return "float";
    case ZPX_FIELD_COLOR:
        return "colour";
    case ZPX_FIELD_SPHERE:
        return "sphere";
    case ZPX_FIELD_TRANSFORM:
        return "transform";
    default:
        return "?";
    }
}

TEST(ClassListTest, TheListShowsEveryPlaceInOrderWithTheFieldsOfTheClassBuiltThere)
{
    test::TempFolder folder;
    const std::string run = platform::ExecutableFolder() + "/zpxjob --list >'" + (folder / "list.txt") + "'";
    int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const Listing listing = Read_Listing(folder.ReadFile("list.txt"));

    // The library's classes in the listing, in the listing's order (the core's own come first).
    std::vector<std::string> library_order;
    for (const std::string& id : listing.Order)
        for (int order = 0; order < zpx_tools::kClass_Count; ++order)
            if (Id_Text(zpx_tools::Class_Table_Entry(order)->Id) == id)
                library_order.push_back(id);
    ASSERT_EQ(library_order.size(), size_t(zpx_tools::kClass_Count));

    for (int order = 0; order < zpx_tools::kClass_Count; ++order)
    {
        const zpx_tools::CLASS_TABLE_ENTRY* entry = zpx_tools::Class_Table_Entry(order);
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->Record, nullptr);
        const std::string id = Id_Text(entry->Record->Id);
        SCOPED_TRACE(id);
        EXPECT_EQ(library_order[size_t(order)], id);

        std::vector<std::string> expected;
        for (int f = 0; f < entry->Record->Field_Count; ++f)
        {
            const ZPX_FIELD_INFO& field = entry->Record->Fields[f];
            expected.push_back("\"" + std::string(field.Name) + "\"  " + Type_Name(field.Id) + " '" +
                               Id_Text(field.Id) + "'");
        }
        EXPECT_EQ(listing.Fields.at(id), expected);
    }
}
} // namespace
