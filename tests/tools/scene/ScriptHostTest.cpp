// The script host: an engine object's fields as script members (numbering, names, conversions), and
// JScript run on Duktape against a scene (values read back exactly, what the language's null, undefined and
// booleans read and store, errors with their lines, nothing but "scene" reachable, a script that never ends
// cancelled, a failed script changing nothing).
#include "scene/ScriptHost.h"

#include "ToolsTestSupport.h"
#include "zpx/node.h"
#include "zpx/scene.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace
{
using namespace tools_test;
using namespace zpx_script;

// Owns one scene for the length of a test. It is declared before the script objects that wrap the
// scene, so C++ destroys those first and the scene's reference is released last, also when an
// ASSERT leaves the test early.
struct Held_Scene
{
    ZPX_SCENE* Scene = Create<ZPX_SCENE>(zpx_id::SCEN);
    ~Held_Scene() { Scene->Release(); }
};

// Looks a member's number up by its name. An unknown name fails the test through EXPECT but does
// not stop it, so callers go on with whatever number the lookup left.
int32_t Member(ZPX_SCRIPT_OBJECT& object, const char* name)
{
    // The starting value is the number of no member, so a lookup that wrote nothing cannot pass
    // for a real one.
    int32_t member = kDisp_Unknown;
    EXPECT_EQ(object.Get_Disp_Id(name, &member), kOk) << name;
    return member;
}

// Turns a missing name into the text "(null)", so that string comparisons can tell a null name
// from an empty one and a failure prints something readable.
const char* Name_Of(ZPX_NODE* node)
{
    return node->Get_Name() != nullptr ? node->Get_Name() : "(null)";
}

// Runs a JScript text against the scene; the result, with the error filled.
int32_t Run_Text(ZPX_SCENE* scene, const std::string& text, SCRIPT_ERROR* error = nullptr,
                 const SCRIPT_KEEP_GOING& keep_going = {})
{
    // The host is handed a pointer to item, so item is declared first and outlives it. Both are
    // new in each call: script variables do not carry over from one run to the next, only what was
    // stored in the scene does.
    ZPX_SCRIPT_OBJECT item(scene);
    ZPX_SCRIPT_HOST host;
    host.Set_Named_Item(&item);
    EXPECT_EQ(host.Initialize_Scripted_Frame(".js"), kOk);
    // Takes the error when the caller passed no place for it, so Run_Script is given a valid
    // pointer either way.
    SCRIPT_ERROR local;
    return host.Run_Script(text, "test.js", error != nullptr ? error : &local, keep_going);
}
} // namespace

// Walks the members of a camera by number and checks the numbering from both sides. Numbers run
// from 1 to Member_Count() without gaps, the name being the last. Lookups just outside that range,
// and lookups of names that differ in case, have to fail with their own result codes.
TEST(ScriptObjectTest, MembersAreTheClassChainsFieldsInOrderAndNamesMatchExactly)
{
    ZPX_CAMERA* camera = Create<ZPX_CAMERA>(zpx_id::CAME);
    {
        // The inner block ends the script object's life before the reference count is read below;
        // inside the block the count could still include the object's own reference.
        ZPX_SCRIPT_OBJECT object(camera);
        // The camera's own fields first, then the node's, then the name.
        std::vector<std::string> names;
        // member is both the number to go on from and the place for the next one. The walk starts
        // at kDisp_Start_Enum and ends at the first result that is not kOk.
        for (int32_t member = kDisp_Start_Enum; object.Get_Next_Disp_Id(member, &member) == kOk;)
        {
            std::string name;
            ASSERT_EQ(object.Get_Member_Name(member, &name), kOk);
            names.push_back(name);
            uint32_t properties = 0;
            EXPECT_EQ(object.Get_Member_Properties(member, &properties), kOk);
            EXPECT_EQ(properties, kMember_Properties);
        }
        // An ASSERT, because names.back() below needs a list that is not empty.
        ASSERT_EQ(int32_t(names.size()), object.Member_Count());
        EXPECT_EQ(object.Get_Field(1)->Id, zpx_field::Camera_Fov);
        EXPECT_EQ(names.back(), "name");
        // Numbering starts at 1, so the count is also the number of the last member.
        int32_t last = object.Member_Count();
        int32_t next = 0;
        // Asking for the member after the last gives kFalse, the plain end of the walk, and not
        // one of the error codes that a bad number gives below.
        EXPECT_EQ(object.Get_Next_Disp_Id(last, &next), kFalse);

        EXPECT_EQ(Member(object, "name"), last);
        // Starts at 0 so that the first failed lookup has to write kDisp_Unknown itself; a lookup
        // that left its output alone would show here.
        int32_t member = 0;
        // Names match exactly: another letter case names nothing.
        for (const char* other : {"NAME", "Visible"})
        {
            EXPECT_EQ(object.Get_Disp_Id(other, &member), kUnknown_Name) << other;
            EXPECT_EQ(member, kDisp_Unknown);
        }
        EXPECT_EQ(object.Get_Disp_Id("no such field", &member), kUnknown_Name);
        EXPECT_EQ(member, kDisp_Unknown);
        std::string name;
        // 0 and last + 1 are the two numbers next to the valid range, one on each side. Names,
        // reads and writes all have to refuse them.
        EXPECT_EQ(object.Get_Member_Name(0, &name), kMember_Not_Found);
        EXPECT_EQ(object.Get_Member_Name(last + 1, &name), kMember_Not_Found);
        SCRIPT_VALUE value;
        EXPECT_EQ(object.Get_Property(last + 1, &value), kMember_Not_Found);
        EXPECT_EQ(object.Put_Property(0, SCRIPT_VALUE::Of_Number(1), nullptr), kMember_Not_Found);
    }
    EXPECT_EQ(camera->Get_Ref_Count(), 1); // the script object let go of it
    camera->Release();
}

namespace
{
// A class and its parent that both have a field "level": the class's own comes first.
class TWIN_FIELDS final : public ZPXC_DYNAMIC
{
public:
    // Ends the class chain at Parent_Info, so the members are just the three fields declared here
    // and the test can count on exact numbers.
    TWIN_FIELDS() { Parent_Info.Parent = nullptr; }
    const ZPX_CLASS_INFO* Get_Class_Info() const override { return &Own_Info; }
    // The two values differ so that a read shows which of the two "level" fields it came from.
    int32_t Own = 5;
    int32_t Inherited = 7;
    static ZPX_FIELD_INFO Parent_Fields[2];
    static ZPX_FIELD_INFO Own_Fields[1];
    static ZPX_CLASS_INFO Parent_Info;
    static ZPX_CLASS_INFO Own_Info;
};
// Both entries point at the storage of Inherited. The second one gives the parent a name that the
// class itself does not have, which shows that numbering goes on past the shared name.
ZPX_FIELD_INFO TWIN_FIELDS::Parent_Fields[2] = {
    {ZPX_FIELD_OFFSET(TWIN_FIELDS, Inherited), ZPX_MAKE_ID(0x21, 'l', 'v', 'p'), "level", nullptr},
    {ZPX_FIELD_OFFSET(TWIN_FIELDS, Inherited), ZPX_MAKE_ID(0x21, 'a', 'l', 's'), "alias", nullptr},
};
// The same name as in the parent's table, but with another id and other storage, so the two fields
// can only be mixed up by name.
ZPX_FIELD_INFO TWIN_FIELDS::Own_Fields[1] = {
    {ZPX_FIELD_OFFSET(TWIN_FIELDS, Own), ZPX_MAKE_ID(0x21, 'l', 'v', 'o'), "level", nullptr},
};
// The 2 here and the 1 in Own_Info are the lengths of the field arrays and have to change with
// them.
ZPX_CLASS_INFO TWIN_FIELDS::Parent_Info = {ZPX_ID_OF("TWNP"), nullptr, nullptr, "TWIN_PARENT", 2, Parent_Fields,
                                           nullptr,           0,       0};
ZPX_CLASS_INFO TWIN_FIELDS::Own_Info = {ZPX_ID_OF("TWNO"), &TWIN_FIELDS::Parent_Info, nullptr, "TWIN", 1, Own_Fields,
                                        nullptr,           ZPX_ID_OF("TWNP"),         0};
} // namespace

// The numbers are 1 for the class's own "level", 2 for the parent's "level" and 3 for "alias". A
// lookup by name stops at the first match, so "level" gives 1, while the shadowed field keeps its
// number 2 and does not drop out of the count.
TEST(ScriptObjectTest, ANameTheClassAndItsParentShareIsTheClasssOwn)
{
    auto* twin = new TWIN_FIELDS();
    {
        ZPX_SCRIPT_OBJECT object(twin);
        EXPECT_EQ(object.Member_Count(), 3);
        EXPECT_EQ(Member(object, "level"), 1);
        EXPECT_EQ(Member(object, "alias"), 3);
        SCRIPT_VALUE value;
        ASSERT_EQ(object.Get_Property(1, &value), kOk);
        EXPECT_EQ(value.Int, 5);
        ASSERT_EQ(object.Get_Property(2, &value), kOk); // still reachable by number
        EXPECT_EQ(value.Int, 7);
    }
}

// Writes raw values into the fields past the script object, then reads them through it, so that
// only the reading conversion is under test.
TEST(ScriptObjectTest, ReadingGivesTheFieldsTypes)
{
    Held_Scene held;
    ZPX_SCRIPT_OBJECT object(held.Scene);
    const int32_t visible = Member(object, "visible");
    // A boolean field reads as true only for the stored values above zero: 2 is true like 1, but
    // -1 is false, unlike the usual rule that anything but zero is true.
    struct
    {
        int32_t Stored;
        bool Read;
    } bools[] = {{1, true}, {2, true}, {0, false}, {-1, false}};
    for (const auto& test : bools)
    {
        ASSERT_EQ(held.Scene->Set_Field_Value(zpx_field::Node_Visible, &test.Stored), 0);
        SCRIPT_VALUE value;
        ASSERT_EQ(object.Get_Property(visible, &value), kOk);
        EXPECT_EQ(value.Kind, SCRIPT_VALUE::KIND::Bool);
        EXPECT_EQ(value.Bool, test.Read) << test.Stored;
    }
    SCRIPT_VALUE value;
    ASSERT_EQ(object.Get_Property(Member(object, "name"), &value), kOk);
    EXPECT_EQ(value.Kind, SCRIPT_VALUE::KIND::Null); // a scene without a name
    ASSERT_EQ(object.Get_Property(Member(object, "background"), &value), kOk);
    ASSERT_EQ(value.Kind, SCRIPT_VALUE::KIND::Numbers);
    EXPECT_EQ(value.Numbers, (std::vector<double>{0, 0, 0, 1}));
    // A field that scripts cannot read is still a member with a name and a number. Reading it
    // gives kFalse and an Empty value, which also has to replace the Numbers left in value by the
    // read before.
    EXPECT_EQ(object.Get_Property(Member(object, "transform"), &value), kFalse);
    EXPECT_EQ(value.Kind, SCRIPT_VALUE::KIND::Empty);

    ZPX_CAMERA* camera = Create<ZPX_CAMERA>(zpx_id::CAME);
    // 0.1 has no exact binary form, so the float widened to double is about 0.100000001490116.
    // This shows whether the value passed through unrounded.
    const float fov = 0.1f;
    ASSERT_EQ(camera->Set_Field_Value(zpx_field::Camera_Fov, &fov), 0);
    {
        ZPX_SCRIPT_OBJECT wrapped(camera);
        ASSERT_EQ(wrapped.Get_Property(1, &value), kOk);
        EXPECT_EQ(value.Kind, SCRIPT_VALUE::KIND::Float);
        EXPECT_EQ(value.Number, double(0.1f)); // single precision, not 0.1
    }
    camera->Release();
}

// Puts values of each kind into fields of several types and compares the field's printed text
// before and after. A refused value has to leave the field as it was and give a reason.
TEST(ScriptObjectTest, WritingConvertsToTheFieldsTypeOrRefuses)
{
    Held_Scene held;
    ZPX_CAMERA* camera = Create<ZPX_CAMERA>(zpx_id::CAME);
    ZPX_SCRIPT_OBJECT scene(held.Scene);
    ZPX_SCRIPT_OBJECT cam(camera);
    struct PUT_CASE
    {
        const char* Field;
        SCRIPT_VALUE Value;
        int32_t Result;
        const char* Stored; // the field's text afterwards (Print_Field_Value), or null for unchanged
    };
    // The rows share one scene and run in order, so a refused row has to keep what the last
    // accepted one stored: 2.5 meets a "clear" of -2147483648 and leaves it. That number is the
    // lowest a 32-bit integer holds, while 4294967296 is 2 to the power 32 and overflows. Spaces
    // around a number in a text are skipped, a fraction is refused rather than rounded, and
    // "background" takes exactly four numbers.
    const PUT_CASE cases[] = {
        {"clear", SCRIPT_VALUE::Of_Number(2), kOk, "2"},
        {"clear", SCRIPT_VALUE::Of_String(" 7 "), kOk, "7"},
        {"clear", SCRIPT_VALUE::Of_Bool(true), kOk, "1"},
        {"clear", SCRIPT_VALUE::Of_Number(-2147483648.0), kOk, "-2147483648"},
        {"clear", SCRIPT_VALUE::Of_Number(2.5), kType_Mismatch, nullptr},
        {"clear", SCRIPT_VALUE::Of_Number(4294967296.0), kOverflow, nullptr},
        {"clear", SCRIPT_VALUE::Of_String("seven"), kType_Mismatch, nullptr},
        {"clear", SCRIPT_VALUE::Of_Null(), kType_Mismatch, nullptr},
        {"visible", SCRIPT_VALUE::Of_Number(0), kOk, "0"},
        {"visible", SCRIPT_VALUE::Of_String("x"), kOk, "1"},
        {"background", SCRIPT_VALUE::Of_Numbers({2.5, 0.25, 1, 0.5}), kOk, "2.5 0.25 1 0.5"},
        {"background", SCRIPT_VALUE::Of_Numbers({1, 2, 3}), kType_Mismatch, nullptr},
        {"background", SCRIPT_VALUE::Of_Number(1), kType_Mismatch, nullptr},
        {"transform", SCRIPT_VALUE::Of_Number(1), kFalse, nullptr},
    };
    for (const PUT_CASE& test : cases)
    {
        SCOPED_TRACE(test.Field);
        int32_t member = Member(scene, test.Field);
        const ZPX_FIELD_INFO* field = scene.Get_Field(member);
        // The text before the write is what a refused row is compared with, since its Stored is
        // null.
        char before[256] = "", after[256] = "";
        ASSERT_EQ(held.Scene->Print_Field_Value(field->Id, before, sizeof before), 0);
        std::string why;
        EXPECT_EQ(scene.Put_Property(member, test.Value, &why), test.Result);
        ASSERT_EQ(held.Scene->Print_Field_Value(field->Id, after, sizeof after), 0);
        EXPECT_STREQ(after, test.Stored != nullptr ? test.Stored : before);
        // The reason is filled exactly when the write did not succeed; that includes kFalse for
        // "transform", which is not an error code of a conversion.
        EXPECT_EQ(why.empty(), test.Result == kOk) << why;
    }

    // A float takes 2.5 exactly; a number beyond single precision is refused.
    ASSERT_EQ(cam.Put_Property(1, SCRIPT_VALUE::Of_Number(2.5), nullptr), kOk);
    EXPECT_EQ(camera->Get_Fov(), 2.5f);
    // The largest float is about 3.4e38, so 1e300 would become infinity if it were merely cast;
    // the field keeps its 2.5.
    EXPECT_EQ(cam.Put_Property(1, SCRIPT_VALUE::Of_Number(1e300), nullptr), kOverflow);
    EXPECT_EQ(camera->Get_Fov(), 2.5f);

    // Strings: a text, an empty text (not null), null.
    int32_t name = Member(scene, "name");
    ASSERT_EQ(scene.Put_Property(name, SCRIPT_VALUE::Of_String("hall"), nullptr), kOk);
    EXPECT_STREQ(Name_Of(held.Scene), "hall");
    ASSERT_EQ(scene.Put_Property(name, SCRIPT_VALUE::Of_String(""), nullptr), kOk);
    ASSERT_NE(held.Scene->Get_Name(), nullptr);
    EXPECT_STREQ(held.Scene->Get_Name(), "");
    ASSERT_EQ(scene.Put_Property(name, SCRIPT_VALUE::Of_Null(), nullptr), kOk);
    EXPECT_EQ(held.Scene->Get_Name(), nullptr);
    camera->Release();
}

// Sets an integer, a text, an array and a boolean from one script, then looks at the raw fields,
// and last reads the text back in a second script.
TEST(ScriptHostTest, AScriptSetsFieldsThatReadBackExactly)
{
    Held_Scene held;
    SCRIPT_ERROR error;
    // The script is UTF-8, where the accented letter is the two bytes C3 A9. The parentheses make
    // scene.clear + 1 a sum of numbers, 3, before it is joined to the text; without them the name
    // would end in "21".
    ASSERT_EQ(Run_Text(held.Scene,
                       "scene.clear = 2;\n"
                       "scene.name = 'caf\xc3\xa9 ' + (scene.clear + 1);\n"
                       "scene.background = [2.5, 0.25, 1, 0.5];\n"
                       "scene.visible = false;\n"
                       "if (scene.background[0] !== 2.5) throw new Error('read back');\n",
                       &error),
              kOk)
        << error.Message;
    EXPECT_EQ(held.Scene->Get_Clear_Flags(), 2u);
    EXPECT_STREQ(Name_Of(held.Scene), "caf\xe9 3"); // the field holds Windows-1252
    auto* background = static_cast<float*>(held.Scene->Get_Field_Value(zpx_field::Scene_Background));
    EXPECT_EQ(background[0], 2.5f);
    EXPECT_EQ(background[1], 0.25f);
    EXPECT_EQ(*static_cast<int32_t*>(held.Scene->Get_Field_Value(zpx_field::Node_Visible)), 0);
    // The text comes back to a script as it went in.
    EXPECT_EQ(Run_Text(held.Scene, "if (scene.name !== 'caf\xc3\xa9 3') throw new Error(scene.name);", &error), kOk)
        << error.Message;
}

// Each script first sets "clear" to 1 and then fails, so the scene's starting value of 3 still
// being there at the end proves that a failed run leaves nothing behind.
TEST(ScriptHostTest, ErrorsGiveTheScriptsMessageAndLineAndChangeNothing)
{
    struct ERROR_CASE
    {
        const char* Text;
        int Line;
        const char* Message;
    };
    const ERROR_CASE cases[] = {
        {"scene.clear = 1;\nvar a = ;\n", 2, "SyntaxError"},
        {"scene.clear = 1;\n\nnull.x = 3;\n", 3, "TypeError"},
        {"scene.clear = 1;\nvar v = scene.nothing;\n", 2, "ReferenceError: scene has no property 'nothing'"},
        {"scene.clear = 1;\nscene.nothing = 4;\n", 2, "ReferenceError: scene has no property 'nothing'"},
        {"scene.clear = 1;\nscene.Name = 'x';\n", 2, "ReferenceError: scene has no property 'Name'"}, // exact names
        {"scene.clear = 1;\n\n\nscene.clear = 2.5;\n", 4,
         "TypeError: cannot set scene.clear: 2.5 is not a whole number"},
        {"scene.clear = 1;\nscene.name = '\xe2\x82\xac\xe4\xb8\x80';\n", 2, "U+4E00 has no place"},
        {"scene.clear = 1;\nthrow new Error('stop here');\n", 2, "Error: stop here"},
        {"scene.clear = 1;\nscene.name = {toString: function () {\n  throw new Error('no text'); }};\n", 3,
         "Error: no text"}, // the value's own error, not its text stored
        {"scene.clear = 1;\nscene.name = Symbol('s');\n", 2, "TypeError"},
        {"scene.clear = 1;\nvar s = 'x'; while (true) s += s;\n", 2, "alloc failed"}, // the engine's memory bound
    };
    for (const ERROR_CASE& test : cases)
    {
        SCOPED_TRACE(test.Text);
        Held_Scene held;
        SCRIPT_ERROR error;
        EXPECT_EQ(Run_Text(held.Scene, test.Text, &error), kScript_Error);
        // Only a part of the message is compared, since the engine may put more text around it.
        EXPECT_NE(error.Message.find(test.Message), std::string::npos) << error.Message;
        EXPECT_EQ(error.Line, test.Line) << error.Message;
        EXPECT_EQ(held.Scene->Get_Clear_Flags(), 3u); // the write before the error is not kept
    }
}

// Looks for names that would lead out of the language, and checks that the scene's members can be
// listed and tested without raising an error.
TEST(ScriptHostTest, NothingButTheSceneAndTheLanguageIsReachable)
{
    Held_Scene held;
    SCRIPT_ERROR error;
    // typeof gives 'undefined' for a missing name instead of throwing, so the loop can test each
    // one on the global object. The "in" operator likewise answers false for an unknown member,
    // where reading it would be a ReferenceError. The name set at the end shows that Math, String
    // and JSON still work.
    EXPECT_EQ(Run_Text(held.Scene,
                       "var names = ['require', 'print', 'alert', 'Duktape', 'module', 'exports', 'process', 'File',\n"
                       "             'load', 'readFile', 'ActiveXObject', 'WScript'];\n"
                       "for (var i = 0; i < names.length; ++i)\n"
                       "    if (typeof this[names[i]] !== 'undefined') throw new Error(names[i] + ' is reachable');\n"
                       "if (Object.keys(scene).indexOf('clear') < 0) throw new Error('keys: ' + Object.keys(scene));\n"
                       "if (!('clear' in scene) || ('CLEAR' in scene) || ('nothing' in scene)) throw new Error('in');\n"
                       "scene.name = String(Math.max(1, 2)) + JSON.stringify({a: 1});\n",
                       &error),
              kOk)
        << error.Message;
    EXPECT_STREQ(Name_Of(held.Scene), "2{\"a\":1}");
    // The named item cannot be replaced or removed.
    EXPECT_EQ(Run_Text(held.Scene, "'use strict';\nscene = 1;\n", &error), kScript_Error);
    EXPECT_EQ(error.Line, 2);
    EXPECT_EQ(Run_Text(held.Scene, "delete scene.clear;\n", &error), kScript_Error);
}

// The callback says to go on four times and to stop at the fifth question. The run then has to end
// with kCancelled, which is kept apart from a script error, and the write made before the endless
// loop has to be dropped.
TEST(ScriptHostTest, AScriptThatNeverEndsIsCancelled)
{
    Held_Scene held;
    std::atomic<int> asked{0};
    SCRIPT_ERROR error;
    EXPECT_EQ(Run_Text(held.Scene, "scene.clear = 1;\nfor (;;) {}\n", &error, [&] { return ++asked < 5; }), kCancelled);
    // At least five and not exactly five, as the host may ask again while the script is being
    // stopped.
    EXPECT_GE(asked.load(), 5);
    EXPECT_EQ(held.Scene->Get_Clear_Flags(), 3u);
}

// Also shows that one host can be set up again: after several refusals it takes JScript and then
// VBScript.
TEST(ScriptHostTest, OnlyJScriptAndVbscriptHaveAnEngine)
{
    ZPX_SCRIPT_HOST host;
    // ".jsx" begins like a known extension and ".vb" is the start of one, so a match on a part of
    // the extension would be caught.
    for (const char* extension : {".vb", ".txt", "", ".jsx", ".vbscript"})
        EXPECT_EQ(host.Initialize_Scripted_Frame(extension), kNo_Engine) << extension;
    SCRIPT_ERROR error;
    // With the last set-up refused, the host has no engine, and running has to report that instead
    // of trying the text.
    EXPECT_EQ(host.Run_Script("var a = 1;", "a.txt", &error), kNo_Engine);
    // Extensions match in either letter case, unlike the names of members.
    EXPECT_EQ(host.Initialize_Scripted_Frame(".JS"), kOk);
    EXPECT_EQ(host.Run_Script("var a = 1;", "a.js", &error), kOk) << error.Message;
    EXPECT_EQ(host.Initialize_Scripted_Frame(".VBS"), kOk);
    EXPECT_EQ(host.Run_Script("Dim a\na = 1\n", "a.vbs", &error), kOk) << error.Message;
}

// A byte order mark decides the encoding and is dropped from the result. Without a mark the bytes
// are taken as UTF-8 if they are valid, else as Windows-1252.
TEST(ScriptHostTest, ScriptFilesAreTakenAsUtf8Utf16OrWindows1252)
{
    struct TEXT_CASE
    {
        std::string Bytes;
        std::string Utf8;
    };
    // The UTF-16 rows hold zero bytes, so their length of 6 is given: two bytes of mark and two
    // for each of two characters. The first literal is split after FE because the letter a is a
    // hex digit and would be read as part of the escape. In the last row E9 starts a three-byte
    // UTF-8 sequence but a space follows, so the text cannot be UTF-8, and 80 becomes the euro
    // sign.
    const TEXT_CASE cases[] = {
        {"var a = 'x';", "var a = 'x';"},
        {"\xef\xbb\xbfvar a = '\xc3\xa9';", "var a = '\xc3\xa9';"},
        {std::string("\xff\xfe"
                     "a\0\xe9\0",
                     6),
         "a\xc3\xa9"},
        {std::string("\xfe\xff\0a\0\xe9", 6), "a\xc3\xa9"},
        {"caf\xe9 \x80", "caf\xc3\xa9 \xe2\x82\xac"}, // not UTF-8: Windows-1252
    };
    for (const TEXT_CASE& test : cases)
        EXPECT_EQ(Script_Text_To_Utf8(test.Bytes), test.Utf8);
}

namespace
{
// Runs a VBScript text against the scene.
int32_t Run_Vbs_Text(ZPX_SCENE* scene, const std::string& text, SCRIPT_ERROR* error)
{
    ZPX_SCRIPT_OBJECT item(scene);
    ZPX_SCRIPT_HOST host;
    host.Set_Named_Item(&item);
    EXPECT_EQ(host.Initialize_Scripted_Frame(".vbs"), kOk);
    return host.Run_Script(text, "test.vbs", error);
}
} // namespace

// What the language does that a JScript twin cannot show: its kinds of values, objects by Set, arrays as
// values, Null, the order of numbers and texts, rounding half to even.
TEST(ScriptHostTest, VbscriptValuesBehaveAsTheLanguageSays)
{
    struct VALUE_CASE
    {
        const char* Text;
        const char* Name; // the scene's name afterwards
    };
    // Results are gathered in the scene's name. The loops leave i at 3 and j at 5, giving "35".
    // Assigning array a to b copies it, so a(0) stays 7 when b(0) becomes 5. CInt(3.5) and
    // CInt(-2.5) both go to the even neighbour, 4 and -2. In the Twice row v is a copy and r is
    // the caller's variable: b goes 3, 6, 12, and the last call changes nothing because (b) passes
    // a copy, so "3 12" is left.
    const VALUE_CASE cases[] = {
        {"Set s = scene\ns.name = TypeName(s) & (s Is scene) & IsObject(s)\n", "ObjectTrueTrue"},
        {"Set s = Nothing\nscene.name = (s Is Nothing) & TypeName(s)\n", "TrueNothing"},
        {"x = Null\nscene.name = IsNull(x + 1) & \"|\" & (1 < \"a\") & \"|\" & (Empty = 0) & \"|\" & CInt(3.5) & "
         "CInt(-2.5) & \"|\" & IsEmpty(y) & IsNumeric(\" 12 \") & IsNumeric(\"1x\")\n",
         "True|True|True|4-2|TrueTrueFalse"},
        {"For i = 1 To 10\n  If i = 3 Then Exit For\nNext\nDo\n  j = j + 1\n  If j >= 5 Then Exit Do\nLoop\n"
         "scene.name = i & j\n",
         "35"},
        {"Dim a(1)\na(0) = 7\nb = a\nb(0) = 5\nscene.name = a(0) & b(0) & UBound(b) & IsArray(b)\n", "751True"},
        {"scene.name = &HFF + 1 & \" \" & 2 ^ 10 & \" \" & -2 ^ 2 & \" \" & (5 Xor 3) & \" \" & (Not 0) & \" \" & "
         "(7 \\ 2 * 2) & \" \" & 10 Mod 4\n",
         "256 1024 -4 6 -1 1 2"},                          // "*" binds tighter than "\\"
        {"scene.name = scene.name & \"x\" & Null\n", "x"}, // a field without text reads as the null string
        {"scene.name = TypeName(scene.name) & Len(scene.name) & IsNull(scene.name)\n", "String0False"},
        {"scene.name = \"a\"\nscene.name = vbNullString\n", "(null)"}, // the null string leaves the field null
        {"scene.name = \"a\"\nscene.name = \"\"\n", ""},
        {"scene.clear = True\nscene.name = scene.clear\n", "-1"},                        // the language's True is -1
        {"scene.clear = Empty\nscene.name = scene.clear & TypeName(Empty)\n", "0Empty"}, // Empty is 0
        {"scene.name = True\n", "True"},
        {"scene.visible = \"False\"\na = scene.visible\nscene.visible = \"0\"\nscene.name = a & scene.visible\n",
         "FalseFalse"}, // a text becomes a boolean as CBool makes it
        {"scene.visible = False\nscene.visible = \"true\"\nscene.name = scene.visible\n", "True"},
        {"scene.name = 0.0000001\n", "1E-07"}, // the language's own text of a number, as "" & 0.0000001 gives
        {"Sub Twice(ByVal v, r)\n  v = v * 2\n  r = r * 2\nEnd Sub\na = 3 : b = 3\nTwice a, b\nTwice (a), b\nTwice b, "
         "(b)\n"
         "scene.name = a & \" \" & b\n",
         "3 12"},
        {"REM a remark\nscene.name = \"a\" & _\n  \"b\" ' a comment\n", "ab"},
    };
    for (const VALUE_CASE& test : cases)
    {
        SCOPED_TRACE(test.Text);
        Held_Scene held;
        SCRIPT_ERROR error;
        // Stops at a script that failed, since the name would then be the old one and the
        // comparison below would only hide the real message.
        ASSERT_EQ(Run_Vbs_Text(held.Scene, test.Text, &error), kOk) << error.Line << ": " << error.Message;
        EXPECT_STREQ(Name_Of(held.Scene), test.Name);
    }
    // True lands in the scene's number field as -1: the value the job keeps, not only what the script reads.
    Held_Scene held;
    SCRIPT_ERROR error;
    ASSERT_EQ(Run_Vbs_Text(held.Scene, "scene.clear = True\n", &error), kOk) << error.Message;
    // The script object used for the run is gone by now; this one only turns the name "clear" into
    // the id of its field.
    ZPX_SCRIPT_OBJECT scene(held.Scene);
    char clear[64] = "";
    ASSERT_EQ(held.Scene->Print_Field_Value(scene.Get_Field(Member(scene, "clear"))->Id, clear, sizeof clear), 0);
    EXPECT_STREQ(clear, "-1");
}

namespace
{
// The field's value as its object prints it; "(null)" for a string field without text.
std::string Stored(ZPXC_DYNAMIC* object, const char* field_name)
{
    // Takes the common base class, so the same helper reads a scene and a camera.
    ZPX_SCRIPT_OBJECT wrapped(object);
    const ZPX_FIELD_INFO* field = wrapped.Get_Field(Member(wrapped, field_name));
    // An unknown name has already failed the test in Member; returning here keeps the null field
    // from being used below.
    if (field == nullptr)
        return "(no field)";
    // The value of a string field is itself a pointer to the text, so Get_Field_Value gives a
    // pointer to that pointer. The type is tested first because the cast holds only for string
    // fields. The check keeps a null text apart from an empty one.
    if (ZPX_FIELD_TYPE(field->Id) == ZPX_FIELD_STRING &&
        *static_cast<char**>(object->Get_Field_Value(field->Id)) == nullptr)
        return "(null)";
    char text[256] = "";
    EXPECT_EQ(object->Print_Field_Value(field->Id, text, sizeof text), 0);
    return text;
}
} // namespace

// What JScript reads from the fields and what its values store: a string field without text is the empty
// string, a bool field a boolean; null and undefined store the field's "no value" (no text, false, 0), true
// stores the language's 1 and "true". Each row runs on a fresh unnamed scene (or a camera for the float
// field) and reads the field the job keeps afterwards.
TEST(ScriptHostTest, JscriptValuesBehaveAsTheLanguageSays)
{
    struct VALUE_CASE
    {
        bool Camera; // run on a camera (its "fov" is a float field), else on the scene
        const char* Text;
        const char* Field;
        const char* Stored;
    };
    // The first row reads everything before it stores anything, so it sees a scene without a name.
    // Rows that expect null, false or "no text" mostly store something else first, so that the
    // change shows. Numbers become text by the language's rules: 0.000001 is still written without
    // an exponent, 123456789012345680000 is below 1e21 and so keeps its digits, and -0 loses its
    // sign. Storing true in "clear" gives 1, not the -1 of VBScript, and 1 == true holds.
    const VALUE_CASE cases[] = {
        {false,
         "scene.name = typeof scene.name + '|' + scene.name.length + '|' + (scene.name === '') + '|' + "
         "(scene.name == null) + '|' + ('x' + scene.name + 'y');\n",
         "name", "string|0|true|false|xy"},
        {false, "scene.name = scene.name;\n", "name", ""}, // the empty text it read
        {false, "scene.name = typeof scene.visible + ' ' + scene.visible + ' ' + typeof scene.clear;\n", "name",
         "boolean true number"},
        {false, "scene.name = 'a';\nscene.name = null;\n", "name", "(null)"},
        {false, "scene.name = 'a';\nscene.name = undefined;\n", "name", "(null)"},
        {false, "scene.name = 'a';\nscene.name = '';\n", "name", ""},
        {false, "scene.name = true;\n", "name", "true"},
        {false, "scene.name = false;\n", "name", "false"},
        {false, "scene.name = {toString: function () { return 'made'; }};\n", "name", "made"},
        {false, "scene.name = 0.000001;\n", "name", "0.000001"}, // the language's own text of a number
        {false, "scene.name = 1 / 0;\n", "name", "Infinity"},
        {false, "scene.name = -0;\n", "name", "0"},
        {false, "scene.name = 123456789012345680000;\n", "name", "123456789012345680000"},
        {false, "scene.visible = false;\nscene.visible = true;\n", "visible", "1"},
        {false, "scene.visible = null;\n", "visible", "0"},
        {false, "scene.visible = undefined;\n", "visible", "0"},
        {false, "scene.clear = true;\n", "clear", "1"}, // +true is 1 in this language
        {false, "scene.clear = false;\n", "clear", "0"},
        {false, "scene.clear = null;\n", "clear", "0"},
        {false, "scene.clear = undefined;\n", "clear", "0"},
        {false, "scene.clear = true;\nscene.name = (scene.clear == true) + ' ' + scene.clear;\n", "name", "true 1"},
        {true, "scene.fov = true;\n", "fov", "1"},
        {true, "scene.fov = null;\n", "fov", "0"},
        {true, "scene.fov = undefined;\n", "fov", "0"},
    };
    for (const VALUE_CASE& test : cases)
    {
        SCOPED_TRACE(test.Text);
        Held_Scene held;
        ZPXC_DYNAMIC* object = held.Scene;
        ZPX_CAMERA* camera = nullptr;
        if (test.Camera)
        {
            camera = Create<ZPX_CAMERA>(zpx_id::CAME);
            ASSERT_NE(camera, nullptr);
            // Neither 0 nor 1, the values the camera rows expect, so each of them has to come from
            // the script's write.
            const float fov = 0.5f;
            ASSERT_EQ(camera->Set_Field_Value(zpx_field::Camera_Fov, &fov), 0);
            object = camera;
        }
        {
            // The item is called "scene" in the script even when it wraps a camera. The block ends
            // the host and the item before the field is read, so the check sees what stays in the
            // object after the run.
            ZPX_SCRIPT_OBJECT item(object);
            ZPX_SCRIPT_HOST host;
            host.Set_Named_Item(&item);
            ASSERT_EQ(host.Initialize_Scripted_Frame(".js"), kOk);
            SCRIPT_ERROR error;
            EXPECT_EQ(host.Run_Script(test.Text, "test.js", &error), kOk) << error.Line << ": " << error.Message;
        }
        EXPECT_EQ(Stored(object, test.Field), test.Stored);
        if (camera != nullptr)
            camera->Release();
    }
}

// Errors found while compiling and errors raised while running both have to give their line, and
// the scene has to keep its starting "clear" of 3.
TEST(ScriptHostTest, VbscriptErrorsGiveTheirLineAndChangeNothing)
{
    struct ERROR_CASE
    {
        const char* Text;
        int Line;
        const char* Message;
    };
    const ERROR_CASE cases[] = {
        {"scene.clear = 1\nConst k = 1\nk = 2\n", 3, "runtime error: Illegal assignment: 'k'"},
        {"scene.clear = 1\nFor Each x In 5\nNext\n", 2, "runtime error: Object not a collection"},
        {"scene.clear = 1\nExit For\n", 2, "Invalid 'Exit For'"},
        {"scene.clear = 1\nSet x = 5\n", 2, "runtime error: Object required"},
        {"scene.clear = 1\nscene = 2\n", 2, "runtime error: Illegal assignment: 'scene'"},
        {"scene.clear = 1\nx = Nothing.clear\n", 2, "runtime error: Object required: 'Nothing'"},
        {"scene.clear = 1\nscene.clear = Array(1, \"a\")\n", 2, "item 1 of the array is not a number"},
        {"scene.clear = 1\nx = NoSuchFunction(1)\n", 2, "runtime error: Type mismatch: 'NoSuchFunction'"},
        {"scene.clear = 1\nx = 1 +* 2\n", 2, "compilation error: Expected expression"},
        {"scene.clear = 1\nWith scene\n  .clear = 2\nEnd If\n", 4, "compilation error: Expected 'With'"},
        {"Sub A\nEnd Sub\nSub A\nEnd Sub\n", 3, "Name redefined: 'A'"},
        {"x = 1 @ 2\n", 1, "compilation error: Invalid character '@'"},
    };
    // A sum of 100001 terms, to show that a very long expression ends in a compile error and does
    // not exhaust the stack of the program itself.
    std::string long_sum = "scene.clear = 1\nx = 1";
    for (int i = 0; i < 100000; ++i)
        long_sum += " + 1";
    // A Sub with 150 nested Ifs that calls itself with n + 1. As it starts from 0, each condition
    // holds and the recursion has no end of its own, so only the interpreter's limit can stop it,
    // with many open blocks in each call.
    std::string deep_ifs = "scene.clear = 1\nSub Deep(n)\n";
    for (int i = 0; i < 150; ++i)
        deep_ifs += "If n >= 0 Then\n";
    deep_ifs += "Deep n + 1\n";
    for (int i = 0; i < 150; ++i)
        deep_ifs += "End If\n";
    deep_ifs += "End Sub\nDeep 0\n";
    // The rows point into long_sum and deep_ifs, so both strings have to be complete before this
    // and stay unchanged while the rows are used. A Line of 0 means that the line is not checked.
    const ERROR_CASE bounded[] = {
        {long_sum.c_str(), 2, "compilation error: The expression is too long"},
        {deep_ifs.c_str(), 0, "runtime error: Out of stack space"},
    };
    for (const ERROR_CASE& test : bounded)
    {
        // Traces by message, because the script texts here are far too long to print; the sum
        // alone has about 400000 characters.
        SCOPED_TRACE(test.Message);
        Held_Scene held;
        SCRIPT_ERROR error;
        EXPECT_EQ(Run_Vbs_Text(held.Scene, test.Text, &error), kScript_Error);
        if (test.Line > 0)
        {
            EXPECT_EQ(error.Line, test.Line);
        }
        EXPECT_NE(error.Message.find(test.Message), std::string::npos) << error.Message;
    }
    for (const ERROR_CASE& test : cases)
    {
        SCOPED_TRACE(test.Text);
        Held_Scene held;
        SCRIPT_ERROR error;
        EXPECT_EQ(Run_Vbs_Text(held.Scene, test.Text, &error), kScript_Error);
        EXPECT_EQ(error.Line, test.Line);
        EXPECT_NE(error.Message.find(test.Message), std::string::npos) << error.Message;
        EXPECT_EQ(held.Scene->Get_Clear_Flags(), 3u);
    }
}
