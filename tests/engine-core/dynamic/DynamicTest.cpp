// Dynamic objects: field tables with defaults, field chunks, plugs and the custom slot, copying.
#include "engine-core/ChunkRecorder.h"
#include "engine-core/OneChunkStorage.h"
#include "zpx/kernel.h"
#include "zpx/storage.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <new>
#include <string>
#include <vector>

// Runs the field tables of dynamic objects through their uses with two small test classes:
// construction fills the fields from defaults, and the tests then read, write, print, scan, save
// and load them by identifier. The derived class names its parent by id in its class record, so a
// lookup on it also reaches the parent's fields and the inherited name. The suite setup registers
// both records before a test creates objects by id. The last two tests use a plain dynamic object
// instead and check who holds the references of its plugs and custom slot.
extern "C" ZPX_LIBRARY_INFO* Zpx_Init_Library(ZPX_KERNEL** kernel);

namespace
{
// The setup registers classes through one call and Make creates objects through later ones, so
// each call has to hand back the same kernel.
ZPX_KERNEL* Dynamic_Kernel()
{
    ZPX_KERNEL* kernel = nullptr;
    Zpx_Init_Library(&kernel);
    return kernel;
}

struct Sphere
{
    float x, y, z, w, r;
};
struct Color
{
    float r, g, b, a;
};
// Sixteen floats and one 32-bit word take 16 * 4 + 4 = 68 bytes with no padding, which is why
// memcmp can compare two of them and why a stored transform chunk has 68 bytes.
struct Transform
{
    float m[16];
    uint32_t flags;
};

// A class with one field of every type, all with defaults but 'name', and a derived class adding one more.
class Fielded : public ZPXC_NAMABLE
{
public:
    // The member initializers run before this body, so the defaults overwrite the -1 marks.
    // Virtual calls made from here reach Fielded's record even while a Fielded_More is being
    // built.
    Fielded() { Reset_Fields(); }
    const ZPX_CLASS_INFO* Get_Class_Info() const override;

    int32_t m_Flag = -1;
    int32_t m_Count = -1;
    float m_Scale = -1;
    Color m_Color{};
    Sphere m_Sphere{};
    Transform m_Transform{};
    char* m_Label = nullptr;
    char* m_NoDefault = nullptr;
};

class Fielded_More : public Fielded
{
public:
    // m_Extra is set to 0 only after the base constructor has finished, so the base's reset can't
    // give it a value. This second call is what brings it to 99.
    Fielded_More() { Reset_Fields(); }
    const ZPX_CLASS_INFO* Get_Class_Info() const override;
    int32_t m_Extra = 0;
};

const int32_t kTrue = 1;
const int32_t kSeven = 7;
const float kHalf = 0.5f;
const Color kGrey = {0.25f, 0.5f, 0.75f, 1.0f};
const Sphere kUnit = {1, 2, 3, 1, 4};
// Only the rotation part is an identity: elements 12 to 14 move by 10, 20 and 30, so a transform
// that was never filled can't pass for this one.
const Transform kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1}, 0x301};
const char* const kLabel = "default label";
const int32_t kExtra = 99;

// A table row has an offset, an id, a name and a default but no type. Fields of one type share the
// first byte of the id here: both plain integers use 0x21 and both strings use '@'.
constexpr ZPX_ID kFlag = ZPX_MAKE_ID(0x01, 'f', 'l', 'g');
constexpr ZPX_ID kCount = ZPX_MAKE_ID(0x21, 'c', 'n', 't');
constexpr ZPX_ID kScale = ZPX_MAKE_ID(0x41, 's', 'c', 'l');
constexpr ZPX_ID kColor = ZPX_MAKE_ID(0x24, 'c', 'o', 'l');
constexpr ZPX_ID kSphere = ZPX_MAKE_ID(0x05, 's', 'p', 'h');
constexpr ZPX_ID kXfr = ZPX_MAKE_ID(0x11, 'x', 'f', 'r');
constexpr ZPX_ID kLabelId = ZPX_MAKE_ID('@', 'l', 'b', 'l');
constexpr ZPX_ID kNoDefault = ZPX_MAKE_ID('@', 'n', 'o', 'd');
constexpr ZPX_ID kExtraId = ZPX_MAKE_ID(0x21, 'x', 't', 'r');

// The rows point at the default values, so those must live as long as the table. A string's
// default is the address of a char pointer, not the text itself. Row order matters too, because
// fields are saved in it.
ZPX_FIELD_INFO g_Fields[] = {
    {ZPX_FIELD_OFFSET(Fielded, m_Flag), kFlag, "flag", &kTrue},
    {ZPX_FIELD_OFFSET(Fielded, m_Count), kCount, "count", &kSeven},
    {ZPX_FIELD_OFFSET(Fielded, m_Scale), kScale, "scale", &kHalf},
    {ZPX_FIELD_OFFSET(Fielded, m_Color), kColor, "color", &kGrey},
    {ZPX_FIELD_OFFSET(Fielded, m_Sphere), kSphere, "sphere", &kUnit},
    {ZPX_FIELD_OFFSET(Fielded, m_Transform), kXfr, "transform", &kIdentity},
    {ZPX_FIELD_OFFSET(Fielded, m_Label), kLabelId, "label", &kLabel},
    {ZPX_FIELD_OFFSET(Fielded, m_NoDefault), kNoDefault, "nodefault", nullptr},
};
ZPX_FIELD_INFO g_More_Fields[] = {{ZPX_FIELD_OFFSET(Fielded_More, m_Extra), kExtraId, "extra", &kExtra}};

// The new object goes out without a reference taken, or as null when memory runs out. The caller
// takes the first reference.
ZPX_REFERENCE* Create_Fielded()
{
    return new (std::nothrow) Fielded();
}
ZPX_REFERENCE* Create_More()
{
    return new (std::nothrow) Fielded_More();
}
// The 8 is the number of rows in g_Fields and has to change with the table. Naming NAME as the
// parent is what brings in the name field.
ZPX_CLASS_INFO g_Fielded = {ZPX_ID_OF("TFLD"), nullptr, Create_Fielded, "FIELDED", 8,
                            g_Fields,          nullptr, zpx_id::NAME,   0};
// The parent is given by id, not by pointer, and must agree with the C++ base class, since the
// inherited rows hold offsets into Fielded.
ZPX_CLASS_INFO g_More = {ZPX_ID_OF("TFLM"), nullptr, Create_More, "FIELDED_MORE", 1, g_More_Fields, nullptr,
                         ZPX_ID_OF("TFLD"), 0};
const ZPX_CLASS_INFO* Fielded::Get_Class_Info() const
{
    return &g_Fielded;
}
const ZPX_CLASS_INFO* Fielded_More::Get_Class_Info() const
{
    return &g_More;
}

class DynamicTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, the parent's record going in ahead of the
    // derived one that refers to it.
    static void SetUpTestSuite()
    {
        ZPX_KERNEL* kernel = Dynamic_Kernel();
        kernel->Register_Class(&g_Fielded);
        kernel->Register_Class(&g_More);
    }
    // The cast is unchecked, so T must be the class registered under the id. The reference taken
    // here belongs to the test, which ends it with Release.
    template <typename T> static T* Make(ZPX_ID id)
    {
        auto* object = static_cast<T*>(Dynamic_Kernel()->Create_Object(id));
        object->Add_Ref();
        return object;
    }
};
} // namespace

TEST_F(DynamicTest, ResetFieldsGivesEveryDefaultRootClassFirst)
{
    Fielded_More* object = Make<Fielded_More>(ZPX_ID_OF("TFLM"));
    EXPECT_EQ(object->m_Flag, 1);
    EXPECT_EQ(object->m_Count, 7);
    EXPECT_EQ(object->m_Scale, 0.5f);
    EXPECT_EQ(std::memcmp(&object->m_Color, &kGrey, sizeof kGrey), 0);
    EXPECT_EQ(std::memcmp(&object->m_Sphere, &kUnit, sizeof kUnit), 0);
    EXPECT_EQ(std::memcmp(&object->m_Transform, &kIdentity, sizeof kIdentity), 0);
    ASSERT_NE(object->m_Label, nullptr);
    EXPECT_STREQ(object->m_Label, kLabel);
    EXPECT_NE(object->m_Label, kLabel); // duplicated, not shared
    EXPECT_EQ(object->m_NoDefault, nullptr);
    EXPECT_EQ(object->m_Extra, 99);
    object->Release();
}

TEST_F(DynamicTest, FieldsReadAndWriteByIdentifier)
{
    Fielded_More* object = Make<Fielded_More>(ZPX_ID_OF("TFLM"));
    int32_t count = 42;
    // Values pass by address. For a string field that means the address of a char pointer, as with
    // the label below.
    EXPECT_EQ(object->Set_Field_Value(kCount, &count), 0);
    EXPECT_EQ(*static_cast<int32_t*>(object->Get_Field_Value(kCount)), 42);
    const char* text = "changed";
    EXPECT_EQ(object->Set_Field_Value(kLabelId, &text), 0);
    EXPECT_STREQ(*static_cast<char**>(object->Get_Field_Value(kLabelId)), "changed");
    const char* none = nullptr;
    // A null string is a valid value and clears the field, unlike an unknown id, which gives null
    // on reading and 8 on writing.
    EXPECT_EQ(object->Set_Field_Value(kLabelId, &none), 0);
    EXPECT_EQ(object->m_Label, nullptr);
    EXPECT_EQ(object->Set_Name("thing"), 0);
    EXPECT_STREQ(object->Get_Name(), "thing");
    EXPECT_STREQ(*static_cast<char**>(object->Get_Field_Value(zpx_field::Name)), "thing");
    EXPECT_EQ(object->Get_Field_Value(ZPX_MAKE_ID(0x21, 'n', 'o', 'n')), nullptr);
    EXPECT_EQ(object->Set_Field_Value(ZPX_MAKE_ID(0x21, 'n', 'o', 'n'), &count), 8);
    EXPECT_EQ(object->Find_Field(kExtraId), &g_More_Fields[0]);
    object->Release();
}

TEST_F(DynamicTest, PrintedValuesScanBackToTheSameValue)
{
    Fielded* object = Make<Fielded>(ZPX_ID_OF("TFLD"));
    Fielded* other = Make<Fielded>(ZPX_ID_OF("TFLD"));
    object->m_Scale = 0.1f;
    object->m_Transform.m[13] = -3.25e-7f;
    // The string without a default is left out because it is null and has no text to print.
    for (ZPX_ID id : {kFlag, kCount, kScale, kColor, kSphere, kXfr, kLabelId})
    {
        char text[512];
        ASSERT_EQ(object->Print_Field_Value(id, text, sizeof text), 0);
        ASSERT_EQ(other->Scan_Field_Value(id, text), 0) << text;
    }
    // Compared exactly: 0.1f has no finite binary form, so the printed text must carry enough
    // digits to scan back to the same float.
    EXPECT_EQ(other->m_Scale, object->m_Scale);
    EXPECT_EQ(std::memcmp(&other->m_Transform, &object->m_Transform, sizeof(Transform)), 0);
    EXPECT_EQ(other->Scan_Field_Value(kCount, "not a number"), 8);
    EXPECT_EQ(other->Scan_Field_Value(kColor, "1 2"), 8);
    char small[2];
    // Two bytes can't hold the label and its terminating zero, so printing reports 8.
    EXPECT_EQ(object->Print_Field_Value(kLabelId, small, sizeof small), 8);
    object->Release();
    other->Release();
}

TEST_F(DynamicTest, FieldChunksRoundTripInTableOrderWithoutNullStrings)
{
    Fielded_More* object = Make<Fielded_More>(ZPX_ID_OF("TFLM"));
    object->Set_Name("saved");
    object->m_Count = -5;
    object->m_Transform.flags = 0x303;
    auto* recorder = new Chunk_Recorder();
    recorder->Add_Ref();
    ASSERT_EQ(object->Save_Chunks(recorder), 0);
    std::vector<ZPX_ID> ids;
    for (auto& chunk : recorder->Chunks)
        ids.push_back(chunk.first);
    // name first (NAME is the root-most class with fields), then the table order, no chunk for the
    // null string.
    std::vector<ZPX_ID> expected = {zpx_field::Name, kFlag, kCount, kScale, kColor, kSphere, kXfr, kLabelId, kExtraId};
    EXPECT_EQ(ids, expected);
    // Chunk 2 is the count, after name and flag. -5 is 0xfffffffb, stored with its low byte first.
    EXPECT_EQ(recorder->Chunks[2].second, (std::vector<uint8_t>{0xfb, 0xff, 0xff, 0xff}));
    EXPECT_EQ(recorder->Chunks[6].second.size(), 68u);
    // The flags follow the 64 bytes of floats, so 0x303 shows as 03 03 at bytes 64 and 65.
    EXPECT_EQ(recorder->Chunks[6].second[64], 0x03);
    EXPECT_EQ(recorder->Chunks[6].second[65], 0x03);

    // The new object starts with count 7 and flags 0x301, so finding -5 and 0x303 later proves
    // that the chunks were read.
    Fielded_More* loaded = Make<Fielded_More>(ZPX_ID_OF("TFLM"));
    for (auto& chunk : recorder->Chunks)
    {
        One_Chunk storage(chunk.second);
        EXPECT_EQ(loaded->Load_Chunk(chunk.first, &storage), 0);
    }
    EXPECT_STREQ(loaded->Get_Name(), "saved");
    EXPECT_EQ(loaded->m_Count, -5);
    EXPECT_EQ(loaded->m_Transform.flags, 0x303u);
    object->Release();
    loaded->Release();
    recorder->Release();
}

TEST_F(DynamicTest, AStringTheReaderWouldRefuseIsNotSaved)
{
    // A stored string chunk holds at most 16 MiB with its terminating zero: the longest text saves and
    // reads back, one character more is refused by the writer as the reader would refuse it.
    Fielded* object = Make<Fielded>(ZPX_ID_OF("TFLD"));
    // With the terminating zero the two texts need 16777216 and 16777217 bytes, one exactly at the
    // limit and one just past it.
    for (size_t length : {(size_t(1) << 24) - 1, size_t(1) << 24})
    {
        std::string text(length, 'q');
        const char* value = text.c_str();
        // Setting accepts both lengths. The limit applies only when the field is saved.
        ASSERT_EQ(object->Set_Field_Value(kLabelId, &value), 0);
        auto* recorder = new Chunk_Recorder();
        recorder->Add_Ref();
        const int saved = object->Save_Chunks(recorder);
        const bool fits = length < (size_t(1) << 24);
        EXPECT_EQ(saved, fits ? 0 : 5) << length;
        // Points into the recorder's own chunks, so the recorder must not be released until the
        // text has been loaded back.
        const std::vector<uint8_t>* stored = nullptr;
        for (auto& chunk : recorder->Chunks)
            if (chunk.first == kLabelId)
                stored = &chunk.second;
        EXPECT_EQ(stored != nullptr, fits) << length;
        if (stored != nullptr)
        {
            Fielded* loaded = Make<Fielded>(ZPX_ID_OF("TFLD"));
            One_Chunk storage(*stored);
            EXPECT_EQ(loaded->Load_Chunk(kLabelId, &storage), 0);
            EXPECT_EQ(loaded->m_Label != nullptr ? std::strlen(loaded->m_Label) : 0u, length);
            loaded->Release();
        }
        recorder->Release();
    }
    object->Release();
}

TEST_F(DynamicTest, FieldChunksOfTheWrongSizeAreRefused)
{
    Fielded* object = Make<Fielded>(ZPX_ID_OF("TFLD"));
    One_Chunk short_int(std::vector<uint8_t>{1, 2, 3});
    EXPECT_EQ(object->Load_Chunk(kCount, &short_int), 5);
    // A refused chunk leaves the field alone, so the count still has its default.
    EXPECT_EQ(object->m_Count, 7);
    // Four bytes more than the 68 of a transform.
    One_Chunk long_xfr(std::vector<uint8_t>(72, 0));
    EXPECT_EQ(object->Load_Chunk(kXfr, &long_xfr), 5);
    // A missing terminating zero is no error: the reader ends the text itself.
    One_Chunk unterminated(std::vector<uint8_t>{'a', 'b'});
    EXPECT_EQ(object->Load_Chunk(kLabelId, &unterminated), 0);
    EXPECT_STREQ(object->m_Label, "ab");
    // No field has this id, which gives 3, apart from the 5 for a known field with bad bytes.
    One_Chunk any(std::vector<uint8_t>{0, 0, 0, 0});
    EXPECT_EQ(object->Load_Chunk(ZPX_ID_OF("data"), &any), 3);
    object->Release();
}

TEST_F(DynamicTest, PlugsHoldTheirControllersAndSetControlReplacesOrRemoves)
{
    ZPXC_DYNAMIC* host = Make<ZPXC_DYNAMIC>(zpx_id::DYNA);
    auto* first = static_cast<ZPXC_REFERENCE*>(Dynamic_Kernel()->Create_Object(zpx_id::PLUG));
    auto* second = static_cast<ZPXC_REFERENCE*>(Dynamic_Kernel()->Create_Object(zpx_id::PLUG));
    first->Add_Ref();
    second->Add_Ref();
    EXPECT_EQ(host->Add_Control(first, zpx_plug::Transform), 0);
    // One reference is the test's and one the plug's.
    EXPECT_EQ(first->Get_Ref_Count(), 2);
    EXPECT_EQ(host->Plug_Count(), 1);
    EXPECT_EQ(host->Find_Plug(zpx_plug::Transform)->Object, first);
    // The plug drops the first object and takes the second, so their counts change places.
    EXPECT_EQ(host->Set_Control(zpx_plug::Transform, second), 0);
    EXPECT_EQ(first->Get_Ref_Count(), 1);
    EXPECT_EQ(second->Get_Ref_Count(), 2);
    EXPECT_EQ(host->Set_Control(zpx_plug::Morph, first), 0); // no such plug yet: added
    EXPECT_EQ(host->Plug_Count(), 2);
    EXPECT_EQ(host->Set_Control(zpx_plug::Transform, nullptr), 0);
    EXPECT_EQ(host->Plug_Count(), 1);
    // Removing the transform plug moves the morph plug down to index 0.
    EXPECT_EQ(host->Get_Plug(0)->Id, zpx_plug::Morph);
    EXPECT_EQ(host->Get_Plug(1), nullptr);
    EXPECT_EQ(host->Remove_Plug(3), 4);
    EXPECT_EQ(host->Set_Custom(second), 0);
    EXPECT_EQ(host->Get_Custom(), second);
    host->Release(); // releases its plug and custom
    EXPECT_EQ(first->Get_Ref_Count(), 1);
    EXPECT_EQ(second->Get_Ref_Count(), 1);
    first->Release();
    second->Release();
}

TEST_F(DynamicTest, CloneSharesOneCopyOfAnObjectUsedTwice)
{
    ZPXC_DYNAMIC* host = Make<ZPXC_DYNAMIC>(zpx_id::DYNA);
    // No reference is taken for the test here, so the plug and the custom slot alone keep this
    // object alive.
    ZPX_REFERENCE* shared = Dynamic_Kernel()->Create_Object(zpx_id::NAME);
    host->Add_Control(shared, zpx_plug::Transform);
    host->Set_Custom(shared);
    auto* copy = static_cast<ZPXC_DYNAMIC*>(Dynamic_Kernel()->Clone(host));
    ASSERT_NE(copy, nullptr);
    copy->Add_Ref();
    ASSERT_EQ(copy->Plug_Count(), 1);
    EXPECT_NE(copy->Get_Plug(0)->Object, shared);
    // The clone copies the shared object once and points both places at that copy, instead of
    // making one copy for each use.
    EXPECT_EQ(copy->Get_Plug(0)->Object, copy->Get_Custom());
    copy->Release();
    host->Release();
}
