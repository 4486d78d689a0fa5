// The core's fallback writer ('ZSTB') and the kernel's Save_Object and Load_Object: exact bytes of a small
// file, a save -> load -> save round trip with every field type, plugs, a custom plug-in, shared and
// deferred objects, and the temporary file that keeps a failed save from touching the old file.
#include "StorageFixtures.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>

using namespace storage_test;

namespace
{
Bytes F32s(std::initializer_list<float> values)
{
    Bytes out;
    for (float value : values)
    {
        uint8_t word[4];
        zpx_le::Put_F32(word, value);
        out.insert(out.end(), word, word + 4);
    }
    return out;
}

// One chunk of a file as a flat walk sees it.
struct Walked
{
    int Depth;
    ZPX_ID Name;      // identifier, or list type
    ZPX_ID Container; // 0 for a plain chunk
    Bytes Data;       // plain chunks only
};

// Walks a file independently of the reader, checking that every list's size is 4 plus its contents and
// that every odd chunk is followed by its pad byte.
bool Walk_Chunks(const Bytes& bytes, size_t begin, size_t end, int depth, std::vector<Walked>& out)
{
    for (size_t pos = begin; pos < end;)
    {
        if (end - pos < 8)
            return false;
        ZPX_ID id = zpx_le::Get_U32(&bytes[pos]);
        uint32_t size = zpx_le::Get_U32(&bytes[pos + 4]);
        if (size > end - pos - 8)
            return false;
        bool list = id == Id("RIFF") || id == Id("LIST");
        if (list)
        {
            out.push_back({depth, zpx_le::Get_U32(&bytes[pos + 8]), id, {}});
            if (!Walk_Chunks(bytes, pos + 12, pos + 8 + size, depth + 1, out))
                return false;
        }
        else
            out.push_back({depth, id, 0, Bytes(bytes.begin() + long(pos + 8), bytes.begin() + long(pos + 8 + size))});
        pos += 8 + size;
        if (size & 1)
        {
            if (pos >= end || bytes[pos] != 0)
                return false;
            ++pos;
        }
    }
    return true;
}

std::vector<Walked> Walk_File(const Bytes& bytes)
{
    std::vector<Walked> out;
    EXPECT_TRUE(Walk_Chunks(bytes, 0, bytes.size(), 0, out)) << "inconsistent sizes or pad bytes";
    return out;
}

std::vector<std::string> Files_In(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class StoreBuilderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Register_Test_Classes(); }
    void SetUp() override { m_Live = Holder::Live; }
    void TearDown() override { EXPECT_EQ(Holder::Live, m_Live) << "test objects left alive"; }

    test::TempFolder m_Folder;
    int m_Live = 0;
};
} // namespace

TEST_F(StoreBuilderTest, SmallObjectIsWrittenByteForByte)
{
    Holder* holder = New_Holder("n");
    holder->m_Label[0] = 'L';
    std::string path = m_Folder / "small.qs3";
    ASSERT_EQ(Kernel()->Save_Object(holder, path.c_str()), 0);
    Bytes expected = File(
        "TLDR", {Chunk("@nam", Text("n")), Chunk(kFlag, U32(1)), Chunk(kCount, U32(7)), Chunk(kScale, F32s({0.5f})),
                 Chunk(kColor, F32s({0.25f, 0.5f, 0.75f, 1.0f})), Chunk(kSphere, F32s({1, 2, 3, 1, 4})),
                 Chunk(kXfr, Cat({F32s({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), U32(0x301)})),
                 Chunk(kLabel, Text("Label"))});
    EXPECT_EQ(Read_File(path), expected);
    EXPECT_EQ(Files_In(m_Folder.Path()), std::vector<std::string>{"small.qs3"});
    holder->Release();
}

TEST_F(StoreBuilderTest, SaveLoadSaveGivesTheSameBytesAndTheSameObjects)
{
    Holder* root = New_Holder("root");
    root->m_Flag = 0;
    root->m_Count = -3;
    root->m_Scale = 2.5f;
    root->m_Color = {0.1f, 0.2f, 0.3f, 0.4f};
    root->m_Sphere = {5, 6, 7, 1, 8};
    root->m_Transform.m[12] = 100.0f;
    root->m_Transform.flags = 0x303;
    const char* label = "odd!";
    root->Set_Field_Value(kLabel, &label);

    auto* material = static_cast<ZPXC_NAMABLE*>(Kernel()->Create_Object(zpx_id::MATL));
    material->Add_Ref();
    material->Set_Name("stone");
    Holder* first = New_Holder("first");
    Holder* second = New_Holder("second");
    Holder* lonely = New_Holder("lonely"); // referenced, never stored
    first->Add_Item(material);
    second->Add_Item(material);
    first->Set_Ref(0, second); // before second is stored
    second->Set_Ref(0, first); // after first was stored without an index
    second->Set_Ref(1, nullptr);
    root->Set_Ref(0, lonely);
    root->Add_Item(first);
    root->Add_Item(second);
    Holder* control = New_Holder("control");
    auto* named = static_cast<ZPXC_NAMABLE*>(Kernel()->Create_Object(zpx_id::NAME));
    named->Add_Ref();
    named->Set_Name("text");
    root->Add_Control(control, zpx_plug::Transform);
    root->Add_Control(named, zpx_plug::UserText);
    first->Add_Control(material, zpx_plug::Morph); // a plug on a shared object: a reference chunk
    Holder* custom = New_Holder("custom");
    root->Set_Custom(custom);
    for (ZPX_REFERENCE* object : {static_cast<ZPX_REFERENCE*>(material), static_cast<ZPX_REFERENCE*>(first),
                                  static_cast<ZPX_REFERENCE*>(second), static_cast<ZPX_REFERENCE*>(lonely),
                                  static_cast<ZPX_REFERENCE*>(control), static_cast<ZPX_REFERENCE*>(named),
                                  static_cast<ZPX_REFERENCE*>(custom)})
        object->Release(); // the tree holds them now

    std::string path = m_Folder / "scene.qs3";
    ASSERT_EQ(Kernel()->Save_Object(root, path.c_str()), 0);
    first->Clear(); // the two holders refer to each other: break that before letting go
    second->Clear();
    root->Release();
    Bytes saved = Read_File(path);

    // The container: version chunk, then the deferred list, the material defined once and referenced.
    std::vector<Walked> walk = Walk_File(saved);
    ASSERT_GE(walk.size(), 4u);
    EXPECT_EQ(walk[0].Name, kHolder);
    EXPECT_EQ(walk[0].Container, Id("RIFF"));
    EXPECT_EQ(walk[1].Name, Id("QS.v"));
    EXPECT_EQ(walk[2].Name, Id("def!"));
    EXPECT_EQ(walk[2].Container, Id("LIST"));
    int material_lists = 0, material_references = 0;
    for (size_t i = 0; i < walk.size(); ++i)
    {
        if (walk[i].Name != zpx_id::MATL)
            continue;
        if (walk[i].Container != 0)
        {
            ++material_lists;
            ASSERT_LT(i + 1, walk.size());
            EXPECT_EQ(walk[i + 1].Name, Id("def!")); // materials always carry their index
            EXPECT_EQ(walk[i + 1].Data, U32(1));
        }
        else
        {
            ++material_references;
            EXPECT_EQ(walk[i].Data, U32(1));
        }
    }
    EXPECT_EQ(material_lists, 1);
    EXPECT_EQ(material_references, 2); // stored first through the first holder's plug, then both items

    ZPX_REFERENCE* loaded = Kernel()->Load_Object(path.c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(static_cast<ZPXC_REFERENCE*>(loaded)->Get_Ref_Count(), 0); // handed out unheld
    loaded->Add_Ref();
    ASSERT_TRUE(loaded->Is_Class(kHolder));
    auto* copy = static_cast<Holder*>(loaded);
    EXPECT_STREQ(copy->Get_Name(), "root");
    EXPECT_EQ(copy->m_Flag, 0);
    EXPECT_EQ(copy->m_Count, -3);
    EXPECT_EQ(copy->m_Scale, 2.5f);
    EXPECT_EQ(copy->m_Color.a, 0.4f);
    EXPECT_EQ(copy->m_Sphere.radius, 8.0f);
    EXPECT_EQ(copy->m_Transform.m[12], 100.0f);
    EXPECT_EQ(copy->m_Transform.flags, 0x303u);
    EXPECT_STREQ(copy->m_Label, "odd!");
    ASSERT_EQ(copy->Items.size(), 2u);
    auto* first_copy = static_cast<Holder*>(copy->Items[0]);
    auto* second_copy = static_cast<Holder*>(copy->Items[1]);
    EXPECT_STREQ(first_copy->Get_Name(), "first");
    ASSERT_EQ(first_copy->Items.size(), 1u);
    ASSERT_EQ(second_copy->Items.size(), 1u);
    EXPECT_EQ(first_copy->Items[0], second_copy->Items[0]);
    EXPECT_STREQ(Name_Of(first_copy->Items[0]), "stone");
    EXPECT_EQ(first_copy->Refs[0], second_copy);
    EXPECT_EQ(second_copy->Refs[0], first_copy);
    EXPECT_EQ(second_copy->Ref_Count, 2);
    EXPECT_EQ(second_copy->Refs[1], nullptr);
    EXPECT_STREQ(Name_Of(copy->Refs[0]), "lonely");
    ASSERT_EQ(copy->Plug_Count(), 2);
    EXPECT_EQ(copy->Get_Plug(0)->Id, zpx_plug::Transform);
    EXPECT_STREQ(Name_Of(copy->Get_Plug(0)->Object), "control");
    EXPECT_EQ(copy->Get_Plug(1)->Id, zpx_plug::UserText);
    EXPECT_TRUE(copy->Get_Plug(1)->Object->Is_Class(zpx_id::NAME));
    ASSERT_EQ(first_copy->Plug_Count(), 1);
    EXPECT_EQ(first_copy->Get_Plug(0)->Object, first_copy->Items[0]);
    EXPECT_STREQ(Name_Of(copy->Get_Custom()), "custom");

    std::string again = m_Folder / "again.qs3";
    ASSERT_EQ(Kernel()->Save_Object(copy, again.c_str()), 0);
    EXPECT_EQ(Read_File(again), saved);

    // The first and second holders refer to each other: break that before letting go.
    first_copy->Clear();
    second_copy->Clear();
    copy->Release();
}

TEST_F(StoreBuilderTest, BaseClassObjectsWithPlugsAndACustomPlugInRoundTrip)
{
    auto* root = static_cast<ZPXC_DYNAMIC*>(Kernel()->Create_Object(zpx_id::DYNA));
    root->Add_Ref();
    auto* control = static_cast<ZPXC_NAMABLE*>(Kernel()->Create_Object(zpx_id::NAME));
    control->Set_Name("control");
    auto* custom = static_cast<ZPXC_NAMABLE*>(Kernel()->Create_Object(zpx_id::NAME));
    root->Add_Control(control, zpx_plug::Transform);
    root->Add_Control(control, zpx_plug::Morph); // the same controller twice: a reference chunk
    root->Set_Custom(custom);
    custom->Set_Custom(control); // a custom plug-in of the custom plug-in

    std::string path = m_Folder / "base.qs3";
    ASSERT_EQ(Kernel()->Save_Object(root, path.c_str()), 0);
    root->Release();
    Bytes saved = Read_File(path);
    Bytes control_list = List("NAME", {Define(1), Chunk("@nam", Text("control"))});
    Bytes expected = File("DYNA", {List("plug", {Chunk("pgid", U32(zpx_plug::Transform)), control_list}),
                                   List("plug", {Chunk("pgid", U32(zpx_plug::Morph)), Chunk("NAME", U32(1))}),
                                   List("cust", {List("NAME", {List("cust", {Chunk("NAME", U32(1))})})})});
    EXPECT_EQ(saved, expected);

    ZPX_REFERENCE* loaded = Kernel()->Load_Object(path.c_str(), 0);
    ASSERT_NE(loaded, nullptr);
    loaded->Add_Ref();
    ASSERT_TRUE(loaded->Is_Class(zpx_id::DYNA));
    auto* copy = static_cast<ZPXC_DYNAMIC*>(loaded);
    ASSERT_EQ(copy->Plug_Count(), 2);
    EXPECT_EQ(copy->Get_Plug(0)->Object, copy->Get_Plug(1)->Object);
    EXPECT_STREQ(Name_Of(copy->Get_Plug(0)->Object), "control");
    ASSERT_NE(copy->Get_Custom(), nullptr);
    EXPECT_EQ(static_cast<ZPXC_DYNAMIC*>(copy->Get_Custom())->Get_Custom(), copy->Get_Plug(0)->Object);
    std::string again = m_Folder / "again.qs3";
    ASSERT_EQ(Kernel()->Save_Object(copy, again.c_str()), 0);
    EXPECT_EQ(Read_File(again), saved);
    copy->Release();
}

TEST_F(StoreBuilderTest, FailedSaveLeavesTheOldFileAndNoTemporaryFile)
{
    std::string path = m_Folder / "kept.qs3";
    Write_File(path, Bytes{'o', 'l', 'd'});
    Holder* root = New_Holder("root");
    Holder* child = New_Holder("child");
    root->Add_Item(child);
    child->Release();

    child->Fail_Save = 2; // the object's own saving fails
    EXPECT_EQ(Kernel()->Save_Object(root, path.c_str()), 2);
    EXPECT_EQ(Read_File(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(Files_In(m_Folder.Path()), std::vector<std::string>{"kept.qs3"});

    // A callback that stops the writer at the first object.
    child->Fail_Save = 0;
    auto* builder = static_cast<ZPX_STORE_BUILDER*>(Kernel()->Create_Object(zpx_id::ZSTB));
    ASSERT_NE(builder, nullptr);
    builder->Add_Ref();
    int calls = 0;
    builder->Set_Callback(
        [](ZPX_ID, ZPX_REFERENCE*, ZPX_STORE_BUILDER*, void* context)
        {
            ++*static_cast<int*>(context);
            return 1;
        },
        &calls);
    ASSERT_EQ(builder->Open(path.c_str()), 0);
    EXPECT_STREQ(builder->Get_Name(), path.c_str()); // a builder without a name takes the path
    EXPECT_EQ(builder->Store_Object(root), 1);
    EXPECT_EQ(calls, 1);
    builder->Close();
    builder->Release();
    EXPECT_EQ(Read_File(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(Files_In(m_Folder.Path()), std::vector<std::string>{"kept.qs3"});

    // A folder that does not exist.
    std::string nowhere = m_Folder / "missing/scene.qs3";
    EXPECT_EQ(Kernel()->Save_Object(root, nowhere.c_str()), 2);

    // The same save, once it can succeed, replaces the old file.
    EXPECT_EQ(Kernel()->Save_Object(root, path.c_str()), 0);
    EXPECT_NE(Read_File(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(Files_In(m_Folder.Path()), std::vector<std::string>{"kept.qs3"});
    root->Release();
}

TEST_F(StoreBuilderTest, BuilderRefusesChunksOutsideAFile)
{
    auto* builder = static_cast<ZPX_STORE_BUILDER*>(Kernel()->Create_Object(zpx_id::ZSTB));
    builder->Add_Ref();
    EXPECT_EQ(builder->Write("x", 1), 1); // nothing begun
    EXPECT_EQ(builder->End_Chunk(), 1);
    std::string path = m_Folder / "plain.qs3";
    ASSERT_EQ(builder->Open(path.c_str()), 0);
    ASSERT_EQ(builder->Begin_List(kHolder, nullptr), 0);
    EXPECT_EQ(builder->Write_Chunk(Id("odd!"), "abc", 3), 0);
    EXPECT_EQ(builder->End_List(), 0); // the file is written here
    EXPECT_EQ(builder->Write_Chunk(Id("late"), "x", 1), 1);
    builder->Close();
    builder->Release();
    EXPECT_EQ(Read_File(path), File("TLDR", {Chunk("odd!", {'a', 'b', 'c'})}));
}

TEST_F(StoreBuilderTest, KernelLoadsByTitleAndThroughTheDataRoot)
{
    Holder* image = New_Holder("picture");
    std::filesystem::create_directories(m_Folder / "datas");
    std::string previous_root = platform::GetDataRoot();
    platform::SetDataRoot(m_Folder.Path());

    ASSERT_EQ(Kernel()->Save_Object(image, "Datas\\Tex.qst"), 0);
    EXPECT_EQ(Files_In(m_Folder / "datas"), std::vector<std::string>{"Tex.qst"});
    ZPX_REFERENCE* by_title = Kernel()->Load_Object("DATAS\\tex", 0); // title.qst, any letter case
    ZPX_REFERENCE* by_name = Kernel()->Load_Object((m_Folder / "datas/Tex.qst").c_str(), 0);
    EXPECT_EQ(Kernel()->Load_Object("..\\outside", 0), nullptr); // looked up beside the root: there is none
    // A tool names files as the kernel takes them: ".." included.
    ASSERT_EQ(Kernel()->Save_Object(image, "Datas\\..\\datas\\Up.qst"), 0);
    EXPECT_EQ(Files_In(m_Folder / "datas"), (std::vector<std::string>{"Tex.qst", "Up.qst"}));
    platform::SetDataRoot(previous_root);

    auto* storage = static_cast<ZPX_STORAGE*>(Kernel()->Create_Object(zpx_id::STOR));
    storage->Add_Ref();
    EXPECT_EQ(storage->Open_File((m_Folder / "datas/none.qs3").c_str()), 4);
    EXPECT_EQ(storage->Open_File((m_Folder / "datas").c_str()), 2); // a folder
    EXPECT_EQ(storage->Open_File((m_Folder / "datas/Tex.qst").c_str()), 0);
    EXPECT_EQ(storage->Object_Class_Id(), kHolder);
    storage->Release();

    ASSERT_NE(by_title, nullptr);
    ASSERT_NE(by_name, nullptr);
    EXPECT_NE(by_title, by_name);
    EXPECT_STREQ(Name_Of(by_title), "picture");
    EXPECT_STREQ(Name_Of(by_name), "picture");
    by_title->Release(); // unheld objects go on their first release
    by_name->Release();
    image->Release();
}
