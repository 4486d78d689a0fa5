// The library entry: loading by name, the 44 records in order with parents, labels and fields, the kind
// chain of a made object, and a refused registration.
#include "ToolsTestSupport.h"
#include "frame/ClassLabel.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "library/ClassTable.h"
#include "library/ToolLibrary.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using namespace tools_test;

// One expected record per row. Id and Parent are read by Id() below, which takes exactly the first
// four characters, so a shorter string must not be entered here.
struct Expected_Class
{
    const char* Id;
    const char* Name;
    // The identifier of the direct parent, which is either another row of the table or a class the
    // core brings.
    const char* Parent;
    const char* Label; // null: no label
};

// The position of a row is part of what is tested: row i must be both the i-th of these classes in
// the kernel and place i of the library's class table. A new class goes in at its own place, not
// simply at the end, and the literal 44 in the last test has to follow. A parent that is itself in
// the table stands above its children, as TLOG, WLOG, PLOG do.
const Expected_Class kClasses[] = {
    {"SCEP", "SCENE_PROCESSOR", "NAME", "Process Scene"},
    {"TLOG", "LOG", "NAME", nullptr},
    {"ECFG", "EXPORT_CONFIG", "NAME", nullptr},
    {"EMCF", "EXPORT_MULTI_CONFIG", "NAME", nullptr},
    {"WLOG", "WINDOW_LOG", "TLOG", nullptr},
    {"PLOG", "PROGRESS_LOG", "WLOG", nullptr},
    {"VERB", "VERSION_BOX", "NAME", nullptr},
    {"JOBS", "SCENE_JOB", "SCEP", "Scene Processing Job"},
    {"MTLM", "MERGE_MATERIALS", "SCEP", "Merge Materials"},
    {"INCS", "INCLUDE_SCENE", "SCEP", "Include Scene"},
    {"SBLP", "STATIC_BUILDER_LIGHT_PREPROCESSING", "SCEP", "Static Builder Light Preprocessing"},
    {"KSTU", "KESTRANE", "SCEP", "Kestrane"},
    {"RSCR", "RUN_SCRIPT", "SCEP", "Run Script"},
    {"IVRL", "IMPORT_VR", "SCEP", "Import VR"},
    {"TEXM", "MERGE_TEXTURES", "SCEP", "Merge Textures"},
    {"STOB", "STORE_BUILDER", "NAME", nullptr},
    {"SKIB", "SKIN_BUILDER", "SCEP", "Skin Objects"},
    {"PROB", "PROGRESSIVE_BUILDER", "SCEP", "Progressive Mesh"},
    {"STPB", "STRIP_BUILDER", "SCEP", "Stripify"},
    {"SNAP", "GLOBAL_SNAP_SMOOTH", "SCEP", "Global Snap & Smooth"},
    {"KOPT", "KEYFRAME_OPTIMIZER", "SCEP", "Keyframe Optimizer"},
    {"OBWL", "OBJECT_WELD", "SCEP", "Object Weld"},
    {"IMTX", "IMPORT_TEXTURE", "SCEP", "Import textures"},
    {"TWSD", "TWO_SIDED", "SCEP", "Two Sided"},
    {"LTSC", "LIGHT_STATIC", "SCEP", "Light Static"},
    {"TEXE", "TEXTURE_EXPORT", "SCEP", "Export Textures"},
    {"SEBD", "SECTOR_BUILDER", "SCEP", "Sector Builder"},
    {"SHLP", "SCENE_HELPER", "SCEP", "Helper"},
    {"COLB", "COLLISION_BUILDER", "SCEP", "Collision Builder"},
    {"VCFG", "VIEWER_CONFIG", "VWAP", "ZI3_Didi.exe"},
    {"VP2C", "VIEWER_PS2_CONFIG", "VCFG", "ZI3_Didi_ps2.exe"},
    {"HLPM", "HELPER_MESH", "SELF", "Helper Mesh"},
    {"PSTL", "PROGRESSIVE_OUTPUT", "SCEP", "Progressive File Output"},
    {"PIML", "PROGRESSIVE_IMAGE_TOOL", "SCEP", "Progressive Textures"},
    {"STBD", "STATIC_BUILDER", "SCEP", "Static Builder"},
    {"MTCL", "MATERIAL_CLEANER", "SCEP", "Material Cleaner"},
    {"PSTO", "PROGRESSIVE_STORE_BUILDER", "STOB", nullptr},
    {"BSPB", "BOUNDING_SPHERE_BUILDER", "SCEP", "Bounding Sphere Builder"},
    {"IMGC", "IMAGE_CONVERTER", "SCEP", "Image Converter"},
    {"SNDE", "SOUND_EXPORT", "SCEP", "Sound Export"},
    {"PSMT", "PS2_MIPMAP_TUNE", "SCEP", "Ps2 mipmapping tune"},
    {"SCCY", "SCENE_COMPLEXIFY", "SCEP", "Scene complexify"},
    {"RXFR", "RESET_XFORM", "SCEP", "Reset Xform"},
    {"ZIPW", "ZIP_SAVE", "SELF", nullptr},
};

// Reads text[0] to text[3] without looking at the length, so the text must hold at least four
// characters.
ZPX_ID Id(const char* text)
{
    return ZPX_MAKE_ID(text[0], text[1], text[2], text[3]);
}

// The inverse of Id(): it takes the identifier's four bytes in memory order, so "SCEP" goes
// through Id() and comes back as "SCEP". Comparing these texts rather than the numbers makes a
// failure readable.
std::string Id_Text(ZPX_ID id)
{
    return std::string(reinterpret_cast<const char*>(&id), 4);
}

// Nothing here loads the library before the lookup, so Kernel() must already have it. The lookup
// takes the full nine-character name although the stored one is cut to eight.
TEST(LibraryEntryTest, CoreLoadsTheToolLibraryByName)
{
    ZPX_KERNEL* kernel = Kernel();
    ASSERT_NE(kernel, nullptr);
    ZPX_LIBRARY_INFO* record = kernel->Find_Library("zpx_tools");
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->Name, "zpx_tool"); // the loader keeps 8 characters
    EXPECT_NE(record->Module, nullptr);
    // Loading again changes nothing.
    int classes = kernel->Class_Count();
    // Zero is success, so a second load is accepted rather than refused; the unchanged class count
    // then shows that no record was registered twice.
    EXPECT_EQ(kernel->Load_Library("zpx_tools"), 0);
    EXPECT_EQ(kernel->Class_Count(), classes);
}

TEST(LibraryEntryTest, AllFortyFourClassesAreRegisteredInTableOrderWithParentsAndLabels)
{
    ZPX_KERNEL* kernel = Kernel();
    ASSERT_NE(kernel, nullptr);
    // The library's classes, in the kernel's registration order.
    std::vector<const ZPX_CLASS_INFO*> registered;
    // The outer loop follows the kernel's index and the inner one only filters, so the list keeps
    // registration order while the core's own classes drop out. A class registered twice would
    // enter twice and break the size check that follows.
    for (int i = 0; i < kernel->Class_Count(); ++i)
    {
        const ZPX_CLASS_INFO* info = kernel->Get_Class_Info_At(i);
        for (const Expected_Class& expected : kClasses)
            if (info->Id == Id(expected.Id))
                registered.push_back(info);
    }
    // This has to stop the test on failure, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(registered.size(), std::size(kClasses));
    // Whether the core has VWAP decides which parent VCFG is expected to have; VP2C is not
    // affected, as its parent is VCFG either way.
    bool core_has_viewer_base = kernel->Find_Class_Info(zpx_id::VWAP) != nullptr;
    for (size_t i = 0; i < registered.size(); ++i)
    {
        const Expected_Class& expected = kClasses[i];
        const ZPX_CLASS_INFO* info = registered[i];
        SCOPED_TRACE(expected.Id);
        EXPECT_EQ(Id_Text(info->Id), expected.Id);
        EXPECT_STREQ(info->Name, expected.Name);
        ZPX_ID parent = Id(expected.Parent);
        if (info->Id == zpx_tools_id::VCFG && !core_has_viewer_base)
            parent = zpx_id::NAME; // a core without its viewer base
        // The parent is checked twice, as the identifier in the record and as the linked pointer,
        // since the two are separate fields and could disagree.
        EXPECT_EQ(Id_Text(info->Parent_Id), Id_Text(parent));
        ASSERT_NE(info->Parent, nullptr);
        EXPECT_EQ(info->Parent->Id, parent);
        EXPECT_EQ(info->Reserved, 0u);
        // A class without a label must give a null pointer, not an empty string.
        if (expected.Label == nullptr)
            EXPECT_EQ(zpx_tools::Get_Class_Label(info), nullptr);
        else
            EXPECT_STREQ(zpx_tools::Get_Class_Label(info), expected.Label);
        // Every scene processor has a label.
        if (Zpx_Class_Derives(info, zpx_tools_id::SCEP))
        {
            // This also guards the expected table: a new scene processor entered there with a null
            // label would pass the comparison above if its record had none either, but fails here.
            EXPECT_NE(zpx_tools::Get_Class_Label(info), nullptr);
        }
    }
}

TEST(LibraryEntryTest, TheClassTableFillsEveryPlaceOnceWithTheClassOfThatPlace)
{
    // The built classes give each of the 44 places exactly its class: a line with a wrong order index or
    // identifier would leave the table incomplete.
    EXPECT_TRUE(zpx_tools::Class_Table_Complete());
    // Must hold before the loop, which indexes kClasses with the library's count.
    ASSERT_EQ(zpx_tools::Class_Table_Count(), int(std::size(kClasses)));
    for (int order = 0; order < zpx_tools::Class_Table_Count(); ++order)
    {
        const zpx_tools::CLASS_TABLE_ENTRY* entry = zpx_tools::Class_Table_Entry(order);
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->Record, nullptr) << order;
        EXPECT_EQ(entry->Order, order);
        EXPECT_EQ(Id_Text(entry->Record->Id), kClasses[order].Id);
        // The short accessor must give the very same record as the full entry, not an equal copy.
        EXPECT_EQ(zpx_tools::Class_Table_At(order), entry->Record);
    }
    // Both ends of the range are tried: with 44 classes the valid orders are 0 to 43, so -1 and 44
    // must give null.
    EXPECT_EQ(zpx_tools::Class_Table_Entry(-1), nullptr);
    EXPECT_EQ(zpx_tools::Class_Table_Entry(zpx_tools::Class_Table_Count()), nullptr);
}

TEST(LibraryEntryTest, AProgressiveStoreBuilderIsAStoreBuilderAndACoreNamableObject)
{
    ZPX_REFERENCE* object = Kernel()->Create_Object(zpx_tools_id::PSTO);
    ASSERT_NE(object, nullptr);
    // The test takes its own reference for as long as it reads the object, and gives it back with
    // Release at the end.
    object->Add_Ref();
    std::vector<std::string> chain;
    for (const ZPX_CLASS_INFO* info = object->Get_Class_Info(); info != nullptr; info = info->Parent)
        chain.push_back(Id_Text(info->Id));
    // The walk starts at the object's own class and follows Parent until null. The first two come
    // from this library and the rest from the core, so the chain also proves that the two are
    // linked.
    EXPECT_EQ(chain, (std::vector<std::string>{"PSTO", "STOB", "NAME", "DYNA", "PLUG", "SELF"}));
    object->Release();
}

// Every class can be made, and its fields hold their defaults from the record (which checks where each
// field lies in its object).
struct Default_Case
{
    const char* Class;
    ZPX_ID Field;
    const char* Printed; // null: a string field without default, still null
};
// Fields are compared in printed form, so numbers must be written as the kernel's classes print
// them: 0.01 held as a float shows as 0.00999999978. The same field is listed for STOB and PSTO to
// check that the derived class inherits it with its default.
const Default_Case kDefaults[] = {
    {"PLOG", ZPX_MAKE_ID(0x01, 'b', 'r', 'k'), "0"},
    {"STOB", ZPX_MAKE_ID(0x01, 'f', 'a', 's'), "0"},
    {"PSTO", ZPX_MAKE_ID(0x01, 'f', 'a', 's'), "0"},
    {"PSTO", ZPX_MAKE_ID(0x01, 'p', 'r', 'o'), "1"},
    {"PSTO", ZPX_MAKE_ID(0x01, 'z', 'i', 'p'), "1"},
    {"STPB", ZPX_MAKE_ID(0x21, 's', 'b', '5'), "56"},
    {"STPB", ZPX_MAKE_ID(0x41, 's', 'b', '8'), "2048"},
    {"STPB", ZPX_MAKE_ID(0x41, 's', 'b', '0'), "0.00999999978"},
    {"STBD", ZPX_MAKE_ID(0x40, 's', 'b', '8'), "static"},
    {"STBD", ZPX_MAKE_ID(0x21, 's', 'b', '5'), "500"},
    {"ECFG", ZPX_MAKE_ID(0x40, 'v', 'e', 'x'), "ZI3_Didi.exe"},
    {"ECFG", ZPX_MAKE_ID(0x01, 'p', 'r', 's'), "0"},
    {"ECFG", ZPX_MAKE_ID(0x40, 'o', 'u', 't'), nullptr},
    {"KSTU", ZPX_MAKE_ID(0x41, 'i', 'q', '0'), "100"},
    {"KSTU", ZPX_MAKE_ID(0x01, 'd', 'b', 'g'), "0"},
    {"KSTU", ZPX_MAKE_ID(0x40, 'p', 't', '6'), nullptr},
    {"VP2C", ZPX_MAKE_ID(0x21, 't', 'i', 'm'), "3000"},
    {"VP2C", ZPX_MAKE_ID(0x40, 'e', 'l', 'f'), "viewer_ps2.elf"},
    {"IMGC", ZPX_MAKE_ID(0x21, 'i', 'c', '6'), "4096"},
    {"PSTL", ZPX_MAKE_ID(0x01, 'c', 'a', '1'), "1"},
    {"INCS", ZPX_MAKE_ID(0x40, 'p', 't', 'h'), nullptr},
    // A null default leaves the member as the constructor made it.
    {"IMTX", ZPX_MAKE_ID(0x01, 'm', 'i', 'p'), "0"},
};

TEST(LibraryEntryTest, ObjectsStartWithTheDefaultsOfTheirFieldTables)
{
    for (const Default_Case& test : kDefaults)
    {
        // The first byte of a field identifier is a number, not a letter, so it is cut from the
        // trace: the first STPB row reads "STPB sb5".
        SCOPED_TRACE(std::string(test.Class) + " " + Id_Text(test.Field).substr(1));
        // Each row makes a fresh object, so no value can be left over from an earlier row.
        ZPX_REFERENCE* object = Kernel()->Create_Object(Id(test.Class));
        if (object == nullptr && Id(test.Class) == zpx_tools_id::VP2C)
            continue; // a core with its viewer base: the stand-in refuses to be made
        ASSERT_NE(object, nullptr);
        object->Add_Ref();
        // The cast is unchecked and needs a class that derives from DYNA. Every class listed does,
        // through NAME or VWAP; HLPM and ZIPW hang directly from SELF, so they cannot simply be
        // added as rows.
        auto* dynamic = static_cast<ZPXC_DYNAMIC*>(object);
        ASSERT_NE(dynamic->Find_Field(test.Field), nullptr);
        // The field's value is reached by address, here the address of a char pointer. A null
        // Printed is therefore valid for string fields only; on another type this would read its
        // bytes as a pointer.
        if (test.Printed == nullptr)
            EXPECT_EQ(*static_cast<char**>(dynamic->Get_Field_Value(test.Field)), nullptr);
        else
        {
            char text[64];
            // The buffer is not initialised, so the test must stop here if printing fails, before
            // the text is compared.
            ASSERT_EQ(dynamic->Print_Field_Value(test.Field, text, sizeof text), 0);
            EXPECT_STREQ(text, test.Printed);
        }
        object->Release();
    }
}

// A kernel that registers everything except the class it is told to refuse, and remembers what happened.
class Refusing_Kernel final : public ZPX_KERNEL
{
public:
    // An identifier that no record carries, such as 0, makes a kernel that refuses nothing.
    explicit Refusing_Kernel(ZPX_ID refused) : m_Refused(refused) {}
    const ZPX_CLASS_INFO* Get_Class_Info() const override { return nullptr; }
    ZPX_REFERENCE* Create_Object(ZPX_ID) override { return nullptr; }
    ZPX_CLASS_INFO* Find_Class_Info(ZPX_ID) override { return nullptr; }
    int Class_Count() override { return static_cast<int>(Registered.size()); }
    ZPX_CLASS_INFO* Get_Class_Info_At(int) override { return nullptr; }
    int Register_Class(ZPX_CLASS_INFO* info) override
    {
        // Counted before the refusal, so Calls includes the refused record while Registered does
        // not. The difference shows whether registration went on after the error.
        ++Calls;
        if (info->Id == m_Refused)
            return ZPX_ERROR_REGISTRATION;
        Registered.push_back(Id_Text(info->Id));
        return ZPX_OK;
    }
    int Redirect_Class(ZPX_ID, ZPX_ID) override { return ZPX_ERROR_NOT_FOUND; }
    int Load_Library(const char*) override { return ZPX_ERROR_FILE; }
    int Unload_Library(const char*) override { return ZPX_ERROR_NOT_FOUND; }
    int Library_Count() override { return 0; }
    ZPX_LIBRARY_INFO* Get_Library(int) override { return nullptr; }
    ZPX_LIBRARY_INFO* Find_Library(const char*) override { return nullptr; }
    // Keeps every argument, null included, so a test can see both the setting and the later
    // clearing, in order.
    int Set_Current_Library(ZPX_LIBRARY_INFO* library) override
    {
        Current.push_back(library);
        return ZPX_OK;
    }
    ZPX_REFERENCE* Load_Object(const char*, int) override { return nullptr; }
    int Save_Object(ZPX_REFERENCE*, const char*) override { return ZPX_ERROR_FAILED; }
    ZPX_REFERENCE* Clone(ZPX_REFERENCE*) override { return nullptr; }
    uint32_t Get_Time() override { return 0; }
    float Time_To_Seconds(uint32_t ticks) override { return ticks / 1000.0f; }

    std::vector<std::string> Registered;
    std::vector<ZPX_LIBRARY_INFO*> Current;
    int Calls = 0;

private:
    ZPX_ID m_Refused;
};

TEST(LibraryEntryTest, ARefusedFifthRecordStopsRegistrationClearsTheCurrentLibraryAndFailsTheEntry)
{
    ZPX_KERNEL* real = Kernel(); // loaded first, so the records the test copy registers are its own
    // WLOG is the fifth row of kClasses, so exactly four records go through before the refusal.
    Refusing_Kernel kernel(zpx_tools_id::WLOG);
    ZPX_KERNEL* pointer = &kernel;
    EXPECT_EQ(zpx_tools::Init_Library(&pointer), nullptr);
    // The test kernel lives on this stack frame, so the library is put back on the real one before
    // it goes. This comes ahead of the checks because a failed ASSERT returns early and would skip
    // it.
    zpx_tools::Attach_Kernel(real);

    EXPECT_EQ(kernel.Registered, (std::vector<std::string>{"SCEP", "TLOG", "ECFG", "EMCF"}));
    EXPECT_EQ(kernel.Calls, 5); // nothing after the refused record is tried
    // The entry names its library to the kernel first and clears it with null afterwards, also
    // when registration fails, which makes two calls.
    ASSERT_EQ(kernel.Current.size(), 2u);
    EXPECT_EQ(kernel.Current[0], zpx_tools::Get_Library_Record());
    EXPECT_EQ(kernel.Current[1], nullptr);
}

TEST(LibraryEntryTest, AllRecordsRegisteredGiveTheLibraryRecord)
{
    ZPX_KERNEL* real = Kernel();
    Refusing_Kernel kernel(0);
    ZPX_KERNEL* pointer = &kernel;
    ZPX_LIBRARY_INFO* record = zpx_tools::Init_Library(&pointer);
    zpx_tools::Attach_Kernel(real);
    EXPECT_EQ(record, zpx_tools::Get_Library_Record());
    EXPECT_EQ(kernel.Registered.size(), 44u);
    // The same pair of calls as in the refused case: success must clear the current library too.
    EXPECT_EQ(kernel.Current, (std::vector<ZPX_LIBRARY_INFO*>{record, nullptr}));
    // Null is tried at both levels, a valid address holding a null kernel and then no address at
    // all; both must give no record.
    ZPX_KERNEL* none = nullptr;
    EXPECT_EQ(zpx_tools::Init_Library(&none), nullptr);
    EXPECT_EQ(zpx_tools::Init_Library(nullptr), nullptr);
    // Attached once more after the null attempts, so that later tests find the library on the real
    // kernel whatever those calls did.
    zpx_tools::Attach_Kernel(real);
}
} // namespace
