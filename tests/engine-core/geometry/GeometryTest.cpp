// Geometry records: vertex components, faces and their references, primitive commands, parts, meshes.
#include "engine-core/scene/SceneFixture.h"

using namespace scene_test;

TEST(Geometry, SetVertexComponentsKeepsEntriesAndDropsAtZero)
{
    auto* geometry = Make<ZPX_COMPLEX_GEOM>(zpx_id::CXGM);
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    ASSERT_EQ(geometry->Set_Vertex_Components(0x22, 3), 0);
    EXPECT_EQ(data->Components, 0x22u);
    EXPECT_EQ(data->Position_Count, 3);
    EXPECT_FLOAT_EQ(data->Positions[2].w, 1.0f); // new positions are points
    data->Positions[1] = ZPX_VECTOR(4, 5, 6);
    // Growing keeps what was there; one call for several components is the same as one call each.
    ASSERT_EQ(geometry->Set_Vertex_Components(0x22 | 0x10 | 0x10000, 5), 0);
    EXPECT_EQ(data->Components, 0x10032u);
    EXPECT_FLOAT_EQ(data->Positions[1].y, 5);
    EXPECT_EQ(data->Normal_Count, 5);
    EXPECT_EQ(data->Color_Count, 5);
    // Shrinking keeps the first entries; a count of 0 drops the component.
    ASSERT_EQ(geometry->Set_Vertex_Components(0x22, 2), 0);
    EXPECT_FLOAT_EQ(data->Positions[1].z, 6);
    ASSERT_EQ(geometry->Set_Vertex_Components(0x100c0, 0), 0);
    EXPECT_EQ(data->Colors, nullptr);
    EXPECT_EQ(data->Color_Count, 0);
    EXPECT_EQ(data->Components & 0x100c0u, 0u);
    // Refused requests leave everything as it was.
    EXPECT_EQ(geometry->Set_Vertex_Components(0x22, -1), 1);
    EXPECT_EQ(geometry->Set_Vertex_Components(0x900, 4), 1); // nine channels
    EXPECT_EQ(data->Position_Count, 2);
    geometry->Release();
}

// Texture-coordinate channels: n in bits 8-11 leaves at least n channels; channel n - 1 and every added
// channel take the count, the others keep theirs.
struct Uv_Case
{
    int Existing; // channels before, each with 2 entries
    uint32_t Flags;
    int Count;
    int Channels_After;
    int Counts_After[4];
};

class UvChannels : public ::testing::TestWithParam<Uv_Case>
{
};

TEST_P(UvChannels, FollowTheChannelRule)
{
    const Uv_Case& c = GetParam();
    auto* geometry = Make<ZPX_PRIMITIVE>(zpx_id::PRIM);
    if (c.Existing > 0)
    {
        ASSERT_EQ(geometry->Set_Vertex_Components(uint32_t(c.Existing) << 8, 2), 0);
    }
    ASSERT_EQ(geometry->Set_Vertex_Components(c.Flags, c.Count), 0);
    ZPX_VERTEX_DATA* data = geometry->Get_Vertex_Data();
    EXPECT_EQ(int((data->Components >> 8) & 15), c.Channels_After);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(data->Uv[k].Count, c.Counts_After[k]) << "channel " << k;
        EXPECT_EQ(data->Uv[k].Items == nullptr, c.Counts_After[k] == 0) << "channel " << k;
    }
    geometry->Release();
}

INSTANTIATE_TEST_SUITE_P(Geometry, UvChannels,
                         ::testing::Values(Uv_Case{0, 0x100, 4, 1, {4, 0, 0, 0}},   // channel 0 sized
                                           Uv_Case{1, 0x100, 7, 1, {7, 0, 0, 0}},   // channel 0 resized
                                           Uv_Case{1, 0x300, 5, 3, {2, 5, 5, 0}},   // raise to three channels
                                           Uv_Case{3, 0x200, 9, 3, {2, 9, 2, 0}},   // size channel 1 only
                                           Uv_Case{2, 0x100, 0, 2, {0, 2, 0, 0}})); // drop channel 0's entries

TEST(Geometry, FacesHoldTheirMaterialsAndTexturesAndCopiesHoldTheirOwn)
{
    Census census;
    auto* material = Make<ZPX_MATERIAL>(zpx_id::MATL, "m");
    auto* texture = Make<ZPX_TEXTURE_UNIT>(zpx_id::TEXU, "t");
    auto* geometry = Make<ZPX_COMPLEX_GEOM>(zpx_id::CXGM);
    census.Watch(material);
    census.Watch(texture);
    ASSERT_EQ(geometry->Add_Faces(3), 0);
    EXPECT_EQ(geometry->Face_Count(), 3);
    EXPECT_EQ(geometry->Get_Face(3), nullptr);
    EXPECT_EQ(geometry->Get_Faces()[2].Material, nullptr); // new faces are zeroed
    for (int i = 0; i < 3; ++i)
    {
        ZPX_FACE* face = geometry->Get_Face(i);
        face->Material = material;
        material->Add_Ref();
        face->Textures[i] = texture;
        texture->Add_Ref();
        face->Group = uint32_t(i);
    }
    EXPECT_EQ(Count(material), 4);
    // A face copied byte for byte into another geometry holds references of its own.
    ZPX_REFERENCE* object = Kernel()->Clone(geometry);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    auto* copy = static_cast<ZPX_COMPLEX_GEOM*>(object);
    EXPECT_EQ(Count(material), 7);
    EXPECT_EQ(copy->Get_Face(1)->Textures[1], texture);
    geometry->Release();
    EXPECT_EQ(Count(material), 4);
    // Removing faces releases them and moves the later ones down.
    ASSERT_EQ(copy->Remove_Faces(0, 2), 0);
    EXPECT_EQ(copy->Face_Count(), 1);
    EXPECT_EQ(copy->Get_Face(0)->Group, 2u);
    EXPECT_EQ(Count(material), 2);
    EXPECT_EQ(copy->Remove_Faces(0, 2), 4);
    EXPECT_EQ(copy->Set_Face_Count(4), 0);
    EXPECT_EQ(copy->Get_Face(3)->Material, nullptr);
    EXPECT_EQ(copy->Set_Face_Count(0), 0);
    EXPECT_EQ(Count(material), 1);
    EXPECT_EQ(copy->Add_Faces(-1), 1);
    copy->Release();
    material->Release();
    texture->Release();
    EXPECT_EQ(census.Alive(), 0);
}

TEST(Geometry, PrimitiveCommandsRecordStateAndDrawsInOrder)
{
    auto* material = Make<ZPX_MATERIAL>(zpx_id::MATL, "m");
    auto* texture = Make<ZPX_TEXTURE_UNIT>(zpx_id::TEXU, "t");
    auto* primitive = Make<ZPX_PRIMITIVE>(zpx_id::PRIM);
    primitive->Set_Material(material);
    primitive->Set_Texture(texture, 1);
    primitive->Set_Blend(5, 6, 0);
    primitive->Set_Layer_Param_A(3, 0);
    ASSERT_EQ(primitive->Begin_Command(ZPX_PRIM_STRIPS), 0);
    uint32_t* first = primitive->Add_Indices(4);
    ASSERT_NE(first, nullptr);
    first[3] = 0x00070003;
    ASSERT_NE(primitive->Add_Indices(3), nullptr); // a second strip of the same command
    // A state command ends the open draw: later entries go to a new draw command.
    primitive->Set_Texture(nullptr, 0);
    ASSERT_NE(primitive->Add_Indices(6), nullptr);
    EXPECT_EQ(primitive->Begin_Command(0x80), 1);

    const ZPX_PRIMITIVE_COMMAND* commands = primitive->Get_Commands();
    ASSERT_EQ(primitive->Command_Count(), 7);
    EXPECT_EQ(commands[0].Op, ZPX_PRIM_MATERIAL);
    EXPECT_EQ(commands[0].Object, material);
    EXPECT_EQ(commands[1].Op, ZPX_PRIM_TEXTURE | 1 << 16);
    EXPECT_EQ(commands[2].Op, ZPX_PRIM_BLEND);
    EXPECT_EQ(commands[2].Value, intptr_t(5 | 6 << 16));
    EXPECT_EQ(commands[3].Op, ZPX_PRIM_ADDRESS_U);
    EXPECT_EQ(commands[4].Op, ZPX_PRIM_STRIPS);
    EXPECT_EQ(commands[4].Value, 2); // two strips
    EXPECT_EQ(commands[5].Object, nullptr);
    EXPECT_EQ(commands[6].Op, ZPX_PRIM_TRIANGLES);
    EXPECT_EQ(commands[6].Value, 6);
    // Stream: length 4, 4 entries, length 3, 3 entries, then 6 list entries; u16 pairs in memory.
    ASSERT_EQ(primitive->Index_Count(), 1 + 4 + 1 + 3 + 6);
    EXPECT_EQ(primitive->Get_Indices()[0], 4u);
    EXPECT_EQ(primitive->Get_Indices()[5], 3u);
    EXPECT_EQ(primitive->Get_Index_Stream()[2 * 4], 3);
    EXPECT_EQ(primitive->Get_Index_Stream()[2 * 4 + 1], 7);
    EXPECT_EQ(Count(material), 2);

    // Alloc_Indices replaces the draws by one of the primitive's type and keeps the state commands.
    primitive->Set_Type(ZPX_PRIM_QUADS);
    ASSERT_NE(primitive->Alloc_Indices(8), nullptr);
    ASSERT_EQ(primitive->Command_Count(), 6);
    EXPECT_EQ(primitive->Get_Commands()[5].Op, ZPX_PRIM_QUADS);
    EXPECT_EQ(primitive->Get_Commands()[5].Value, 8);
    EXPECT_EQ(primitive->Index_Count(), 8);

    // Clear_Commands lets go of the commands without releasing: the caller releases their objects first.
    EXPECT_EQ(Count(texture), 2);
    material->Release(); // the material command's reference
    texture->Release();  // the stage-1 texture command's reference
    primitive->Clear_Commands();
    EXPECT_EQ(primitive->Command_Count(), 0);
    primitive->Release();
    EXPECT_EQ(Count(material), 1);
    EXPECT_EQ(Count(texture), 1);
    material->Release();
    texture->Release();
}

// A text with no glyphs asks for no indices: with no table yet, nothing is cleared or copied through a
// null pointer (the sanitizer build checks it).
TEST(Geometry, NoIndicesOnAnEmptyPrimitiveTouchNoMemory)
{
    auto* primitive = Make<ZPX_PRIMITIVE>(zpx_id::PRIM);
    primitive->Set_Type(ZPX_PRIM_QUADS);
    primitive->Alloc_Indices(0);
    primitive->Add_Indices(0);
    EXPECT_EQ(primitive->Index_Count(), 0);
    primitive->Release();
}

TEST(Geometry, MultiGeometryHoldsItsPartsAndMeshesHoldWhatTheyShow)
{
    Census census;
    auto* multi = Make<ZPX_MULTI_GEOM>(zpx_id::MTGM);
    auto* part = Make<ZPX_PRIMITIVE>(zpx_id::PRIM);
    EXPECT_EQ(part->Set_Components(0x22, 2), ZPX_OK);
    part->Get_Vertex_Data()->Positions[1] = ZPX_VECTOR(2, 0, 0);
    part->Finish();
    EXPECT_FLOAT_EQ(part->Get_Bounding_Sphere()->radius, 1);
    EXPECT_FLOAT_EQ(part->Get_Vertex_Data()->Sphere.centre.x, 1);
    census.Watch(multi);
    census.Watch(part);
    EXPECT_EQ(multi->Add_Part(part), 0);
    EXPECT_EQ(multi->Add_Part(multi), 1);
    EXPECT_EQ(multi->Add_Part(nullptr), 1);
    EXPECT_EQ(multi->Part_Count(), 1);
    EXPECT_EQ(multi->Finish(), 0);
    EXPECT_FLOAT_EQ(multi->Get_Bounding_Sphere()->radius, 1);
    auto* mesh = Make<ZPX_MESH>(zpx_id::MESH);
    auto* lights = Make<ZPX_LIGHT_SET>(zpx_id::LSET);
    auto* lamp = Make<ZPX_NODE>(zpx_id::NODE, "lamp");
    census.Watch(mesh);
    census.Watch(lamp);
    mesh->Set_Geometry(multi);
    mesh->Set_Light_Set(lights);
    EXPECT_EQ(lights->Add_Light(lamp), 0);
    EXPECT_EQ(lights->Add_Light(lamp), 0);
    EXPECT_EQ(lights->Light_Count(), 1);
    EXPECT_TRUE(lights->Has_Light(lamp));
    EXPECT_EQ(lights->Remove_Light_Object(mesh), 4);
    part->Release();
    multi->Release();
    lamp->Release();
    lights->Release();
    EXPECT_EQ(census.Alive(), 4); // all held through the mesh
    // Apply gives the set to every mesh below a node.
    auto* other = Make<ZPX_LIGHT_SET>(zpx_id::LSET);
    auto* root = Make<ZPX_NODE>(zpx_id::NODE);
    census.Watch(root);
    mesh->Set_Parent(root);
    mesh->Release();
    EXPECT_EQ(other->Apply(root), 0);
    EXPECT_EQ(mesh->Get_Light_Set(), other);
    other->Release();
    root->Release();
    EXPECT_EQ(census.Alive(), 0);
}
