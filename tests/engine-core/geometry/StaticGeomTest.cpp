// Static geometry: its tables, their references, and the 'stab' chunk through scene files.
#include "engine-core/CoreTestSupport.h"
#include "engine-core/OneChunkStorage.h"
#include "engine-core/scene/SceneFixture.h"
#include "platform/temp_folder.h"
#include "zpx/light.h"
#include "zpx/material.h"
#include "zpx/testing.h"

#include <cstring>
#include <fstream>
#include <iterator>

using namespace scene_test;

namespace
{
// Fills a static geometry's tables by hand, follows them through saving, loading and cloning, and
// then feeds altered table chunks to the reader. Two_Record_Block supplies the draw block that is
// stored with an item and compared byte for byte after loading. Load_Static_Chunk skips the scene
// file and hands raw bytes to Load_Chunk, so the damage test can change one word or one length at
// a time.
int Load_Static_Chunk(ZPX_REFERENCE* object, ZPX_ID id, const std::vector<uint8_t>& data)
{
    One_Chunk storage(data);
    return object->Load_Chunk(id, &storage);
}

using core_test::File_Bytes;

// One strip of 4 vertices from vertex 0, then a lit list of 3 from vertex 4.
std::vector<uint8_t> Two_Record_Block()
{
    // 32 bytes for the strip record and 36 for the lit list, 68 in all. Bytes not written below
    // stay zero, which keeps the later comparison repeatable.
    std::vector<uint8_t> block(32 + 36, 0);
    // The second word packs the first vertex in the low half and the count in the high half; for
    // the list below, 4 and 3 give 0x00030004.
    uint32_t strip[2] = {ZPX_BLOCK_STRIP, 0u | (4u << 16)};
    uint32_t list[3] = {ZPX_BLOCK_LIST_LIT, 4u | (3u << 16), 0};
    std::memcpy(block.data(), strip, sizeof strip);
    std::memcpy(block.data() + 32, list, sizeof list);
    return block;
}
} // namespace

// The adders return the index of the new entry, or -1 when they refuse. The scene is saved, loaded
// and saved again, so whatever the single checks leave out still has to survive for the two files
// to match.
TEST(StaticGeom, TablesHoldTheirObjectsAndRoundTripThroughSceneFiles)
{
    test::TempFolder folder;
    Census census;
    auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN, "Level");
    auto* mesh = Make<ZPX_MESH>(zpx_id::MESH, "Static");
    mesh->Set_Parent(scene);
    auto* statics = Make<ZPX_STATIC_GEOM>(zpx_id::STGM);
    auto* vertices = Make<ZPX_VERTEX_GEOM>(zpx_id::VRTX);
    // Seven vertices are just what the block draws: 0 to 3 for the strip and 4 to 6 for the list.
    vertices->Set_Vertex_Components(0x22, 7);
    auto* material = Make<ZPX_MATERIAL>(zpx_id::MATL, "stone");
    auto* lights = Make<ZPX_LIGHT_SET>(zpx_id::LSET);
    auto* lamp = Make<ZPX_NODE>(zpx_id::NODE, "lamp");
    lamp->Set_Parent(scene);
    lights->Add_Light(lamp);
    census.Watch(material);
    census.Watch(vertices);

    EXPECT_EQ(statics->Add_Material(material), 0);
    // A null texture is accepted and takes slot 0, whereas a null light set is refused below. The
    // empty slot must survive loading, or the indices of later textures would shift.
    EXPECT_EQ(statics->Add_Texture(nullptr), 0);
    EXPECT_EQ(statics->Add_Light_Set(lights), 0);
    EXPECT_EQ(statics->Add_Light_Set(nullptr), -1);
    EXPECT_EQ(statics->Add_Blend(5, 6), 0);
    std::vector<uint8_t> block = Two_Record_Block();
    EXPECT_EQ(statics->Add_Item(vertices, block.data(), uint32_t(block.size())), 0);
    EXPECT_EQ(statics->Add_Draw_Record(ZPX_STATIC_OP_MATERIAL, 0), 1); // record 0 is made first
    EXPECT_EQ(statics->Add_Draw_Record(ZPX_STATIC_OP_BLEND, 0), 2);
    EXPECT_EQ(statics->Add_Draw_Record(ZPX_STATIC_OP_ITEM, 0), 3);
    // 0x10000 is the first value that does not fit in 16 bits. It is refused and adds nothing, so
    // the count below is 4: the record made first plus the three accepted ones.
    EXPECT_EQ(statics->Add_Draw_Record(ZPX_STATIC_OP_ITEM, 0x10000), -1);
    // Points into the geometry and is read again after statics->Release(). That works because the
    // mesh holds the geometry until the end of the test.
    const ZPX_STATIC_TABLES* tables = statics->Get_Tables();
    EXPECT_EQ(tables->Draw_Records.Count, 4);
    EXPECT_EQ(tables->Draw_Records.Items[3].Op(), uint32_t(ZPX_STATIC_OP_ITEM));
    EXPECT_EQ(tables->Blends.Items[0], 5u | (6u << 16));
    EXPECT_EQ(statics->Light_Set_Count(), 1);
    EXPECT_EQ(statics->Get_Light_Set(0), lights);
    EXPECT_EQ(statics->Get_Light_Set(1), nullptr);
    mesh->Set_Geometry(statics);
    material->Release();
    vertices->Release();
    lights->Release();
    statics->Release();
    EXPECT_EQ(census.Alive(), 2); // held by the tables

    std::string first = folder / "static.qs3", second = folder / "again.qs3";
    ASSERT_EQ(Kernel()->Save_Object(scene, first.c_str()), 0);
    ZPX_REFERENCE* object = Kernel()->Load_Object(first.c_str(), 0);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    auto* loaded = static_cast<ZPX_SCENE*>(object);
    auto* loaded_mesh = static_cast<ZPX_MESH*>(loaded->Find_Child("Static"));
    ASSERT_NE(loaded_mesh, nullptr);
    ZPX_GEOMETRY* geometry = loaded_mesh->Get_Geometry();
    ASSERT_NE(geometry, nullptr);
    ASSERT_TRUE(geometry->Is_Class(zpx_id::STGM));
    auto* copy = static_cast<ZPX_STATIC_GEOM*>(geometry);
    const ZPX_STATIC_TABLES* read = copy->Get_Tables();
    ASSERT_EQ(read->Draw_Records.Count, 4);
    EXPECT_EQ(read->Draw_Records.Items[2].Command, tables->Draw_Records.Items[2].Command);
    ASSERT_EQ(read->Materials.Count, 1);
    EXPECT_STREQ(read->Materials.Items[0]->Get_Name(), "stone");
    ASSERT_EQ(read->Textures.Count, 1);
    EXPECT_EQ(read->Textures.Items[0], nullptr);
    ASSERT_EQ(copy->Light_Set_Count(), 1);
    ASSERT_EQ(copy->Get_Light_Set(0)->Light_Count(), 1);
    EXPECT_STREQ(copy->Get_Light_Set(0)->Get_Light(0)->Get_Name(), "lamp");
    ASSERT_EQ(read->Items.Count, 1);
    // The size is asserted first because memcmp reads block.size() bytes from the loaded block.
    ASSERT_EQ(read->Items.Items[0]->Block_Size, block.size());
    EXPECT_EQ(std::memcmp(read->Items.Items[0]->Block, block.data(), block.size()), 0);
    ASSERT_NE(read->Items.Items[0]->Geometry, nullptr);
    EXPECT_EQ(read->Items.Items[0]->Geometry->Get_Vertex_Data()->Position_Count, 7);
    ASSERT_EQ(Kernel()->Save_Object(loaded, second.c_str()), 0);
    EXPECT_TRUE(File_Bytes(first) == File_Bytes(second)) << "saving the loaded scene gives other bytes";

    // A clone shares materials and light sets and copies the items.
    ZPX_REFERENCE* cloned = Kernel()->Clone(copy);
    ASSERT_NE(cloned, nullptr);
    cloned->Add_Ref();
    auto* clone = static_cast<ZPX_STATIC_GEOM*>(cloned);
    EXPECT_EQ(clone->Get_Tables()->Materials.Items[0], read->Materials.Items[0]);
    EXPECT_NE(clone->Get_Tables()->Items.Items[0], read->Items.Items[0]);
    EXPECT_EQ(clone->Get_Tables()->Items.Items[0]->Block_Size, block.size());
    // The clone goes while the loaded scene still exists; the materials they share need the
    // references of both to be gone.
    cloned->Release();
    loaded->Release();
    // The test still owns lamp, mesh and scene here. The mesh keeps the tables, and through them
    // the two watched objects, until its last reference goes.
    lamp->Release();
    mesh->Release();
    scene->Release();
    EXPECT_EQ(census.Alive(), 0);
}

// Starts from a chunk that loads, then changes one thing at a time, so each refusal can be put
// down to that change.
TEST(StaticGeom, DamagedTableChunksAreRefused)
{
    // Version header, six counts, then what the counts announce.
    auto chunk_of = [](std::vector<uint32_t> words)
    {
        // The four header bytes come before the words, so word n starts at byte 4 + 4 * n.
        std::vector<uint8_t> bytes = {1, 0, 0, 0};
        for (uint32_t word : words)
            for (int k = 0; k < 4; ++k)
                bytes.push_back(uint8_t(word >> (8 * k)));
        return bytes;
    };
    // One item with a null geometry reference and a 4-byte block: well formed.
    std::vector<uint32_t> good = {0, 0, 0, 0, 1, 1, 0x00020001u, 4, 0, 0, 0, 0, 0, ZPX_BLOCK_SKIP_4};
    auto* loaded = Make<ZPX_STATIC_GEOM>(zpx_id::STGM);
    // Shows that the unaltered chunk is accepted; without this the refusals below would prove
    // nothing.
    ASSERT_EQ(Load_Static_Chunk(loaded, ZPX_ID_OF("stab"), chunk_of(good)), 0);
    ASSERT_EQ(loaded->Get_Tables()->Items.Count, 1);
    EXPECT_EQ(loaded->Get_Tables()->Items.Items[0]->Block_Size, 4u);
    EXPECT_EQ(Load_Static_Chunk(loaded, ZPX_ID_OF("stab"), chunk_of(good)), 5); // one per object
    loaded->Release();
    // Counts far beyond the bytes: refused before anything is made; so are cut chunks and lying blocks.
    for (int field = 0; field < 6; ++field)
    {
        // A fresh copy for each pass, so only one of the six counts is wrong at a time.
        std::vector<uint32_t> lying = good;
        // Four times this value is 2 to the power 32, which becomes 0 in 32 bits. A size check
        // done in 32-bit arithmetic could take such a count for one that fits.
        lying[size_t(field)] = 0x40000000u;
        auto* damaged = Make<ZPX_STATIC_GEOM>(zpx_id::STGM);
        EXPECT_EQ(Load_Static_Chunk(damaged, ZPX_ID_OF("stab"), chunk_of(lying)), 5) << field;
        EXPECT_EQ(damaged->Get_Tables()->Items.Count, 0);
        damaged->Release();
    }
    // 4 header bytes and 14 words make 60 bytes. The loop tries each shorter length from 0 to 59,
    // so cuts fall inside words as well as between them, and leaves out the full length, which is
    // valid.
    std::vector<uint8_t> whole = chunk_of(good);
    for (size_t n = 0; n < whole.size(); ++n)
    {
        // A new object for each length, because one that has already loaded its tables refuses a
        // further chunk whatever its bytes.
        auto* cut = Make<ZPX_STATIC_GEOM>(zpx_id::STGM);
        EXPECT_EQ(
            Load_Static_Chunk(cut, ZPX_ID_OF("stab"), std::vector<uint8_t>(whole.begin(), whole.begin() + long(n))), 5)
            << n;
        cut->Release();
    }
    std::vector<uint32_t> big_block = good;
    // Word 7 is the block size, 4 in the good chunk. The new value is the largest signed 32-bit
    // number, so it is not negative, yet far more than the 60 bytes present.
    big_block[7] = 0x7fffffffu;
    auto* damaged = Make<ZPX_STATIC_GEOM>(zpx_id::STGM);
    EXPECT_EQ(Load_Static_Chunk(damaged, ZPX_ID_OF("stab"), chunk_of(big_block)), 5);
    damaged->Release();
}
