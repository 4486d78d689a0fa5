// Scene files: a scene built in code, saved and loaded back, is the same scene (tree, names, matrices,
// fields, geometry, pixels; an object shared in memory is one object again), and saving it again gives the
// same bytes.
#include "engine-core/CoreTestSupport.h"
#include "engine-core/scene/SceneFixture.h"
#include "platform/temp_folder.h"

#include <fstream>
#include <iterator>
#include <map>
#include <string>

using namespace scene_test;

namespace
{
using core_test::File_Bytes;

// Compares two object graphs; every pair of objects met is remembered, so an object shared by two holders
// on one side must be shared the same way on the other.
class Deep_Compare
{
public:
    // Two nulls match and one null alone fails. A known object only has its partner checked, and a
    // new one is paired and then handed to each comparison its kind calls for. Those comparisons
    // call Same again for each object they refer to. An ASSERT leaves only the function it stands
    // in, so after a mismatch the callers go on with the remaining objects.
    void Same(ZPX_REFERENCE* a, ZPX_REFERENCE* b)
    {
        if (a == nullptr || b == nullptr)
        {
            EXPECT_EQ(a == nullptr, b == nullptr);
            return;
        }
        auto found = m_Pairs.find(a);
        if (found != m_Pairs.end())
        {
            EXPECT_EQ(found->second, b) << "an object shared in the original is not shared in the copy";
            return;
        }
        // The pair is recorded before descending, so a path of references that leads back to this
        // object ends at the lookup above instead of recursing without end.
        m_Pairs[a] = b;
        // Equal class ids let the casts below test only a's kind and still cast b to the same
        // type.
        ASSERT_EQ(a->Get_Class_Info()->Id, b->Get_Class_Info()->Id);
        // The kind checks are not exclusive: a mesh in the scene tree goes through Node, and its
        // fields and plugs go through Fields as well.
        if (a->Is_Kind_Of(zpx_id::DYNA))
            Fields(static_cast<ZPXC_DYNAMIC*>(a), static_cast<ZPXC_DYNAMIC*>(b));
        if (a->Is_Kind_Of(zpx_id::BNOD))
            Node(static_cast<ZPX_NODE*>(a), static_cast<ZPX_NODE*>(b));
        if (a->Is_Kind_Of(zpx_id::GEOM))
            Geometry(static_cast<ZPX_GEOMETRY*>(a), static_cast<ZPX_GEOMETRY*>(b));
        if (a->Is_Kind_Of(zpx_id::TEXU))
            Same(static_cast<ZPX_TEXTURE_UNIT*>(a)->Get_Image(), static_cast<ZPX_TEXTURE_UNIT*>(b)->Get_Image());
        if (a->Is_Kind_Of(zpx_id::IMAG))
            Image(static_cast<ZPX_IMAGE*>(a), static_cast<ZPX_IMAGE*>(b));
        // Lights are matched by position, so a set that came back in another order fails even with
        // the same lights in it.
        if (a->Is_Kind_Of(zpx_id::LSET))
        {
            auto *x = static_cast<ZPX_LIGHT_SET*>(a), *y = static_cast<ZPX_LIGHT_SET*>(b);
            ASSERT_EQ(x->Light_Count(), y->Light_Count());
            for (int i = 0; i < x->Light_Count(); ++i)
                Same(x->Get_Light(i), y->Get_Light(i));
        }
        if (a->Is_Kind_Of(zpx_id::LOOK))
            Same(static_cast<ZPX_LOOK_CONTROL*>(a)->Get_Target(), static_cast<ZPX_LOOK_CONTROL*>(b)->Get_Target());
    }

private:
    // Starts at the object's own class and follows Parent up to the root, so inherited fields are
    // compared too. Values are compared as printed text, which lets one comparison serve fields of
    // every type.
    void Fields(ZPXC_DYNAMIC* a, ZPXC_DYNAMIC* b)
    {
        for (const ZPX_CLASS_INFO* info = a->Get_Class_Info(); info != nullptr; info = info->Parent)
            for (int i = 0; i < info->Field_Count; ++i)
            {
                char x[1024], y[1024];
                ZPX_ID id = info->Fields[i].Id;
                ASSERT_EQ(a->Print_Field_Value(id, x, sizeof x), 0);
                ASSERT_EQ(b->Print_Field_Value(id, y, sizeof y), 0);
                EXPECT_STREQ(x, y) << "field " << info->Fields[i].Name << " of " << info->Name;
            }
        // Plugs must agree in number, order and id. The plugged objects go back through Same, so
        // an object plugged in at two places must be one object in the copy as well.
        ASSERT_EQ(a->Plug_Count(), b->Plug_Count());
        for (int i = 0; i < a->Plug_Count(); ++i)
        {
            EXPECT_EQ(a->Get_Plug(i)->Id, b->Get_Plug(i)->Id);
            Same(a->Get_Plug(i)->Object, b->Get_Plug(i)->Object);
        }
    }

    void Node(ZPX_NODE* a, ZPX_NODE* b)
    {
        // Matrices are compared byte by byte with no tolerance, so each float has to come back
        // with exactly the same bits.
        EXPECT_EQ(std::memcmp(a->Get_Local_Matrix(), b->Get_Local_Matrix(), sizeof(ZPX_MATRIX)), 0);
        EXPECT_EQ(a->Has_Offset_Matrix(), b->Has_Offset_Matrix());
        // The EXPECT above does not stop the function, so both sides are checked again before
        // either offset matrix is read.
        if (a->Has_Offset_Matrix() && b->Has_Offset_Matrix())
        {
            EXPECT_EQ(std::memcmp(a->Get_Offset_Matrix(), b->Get_Offset_Matrix(), sizeof(ZPX_MATRIX)), 0);
        }
        EXPECT_EQ(a->Get_Pivot() != nullptr, b->Get_Pivot() != nullptr);
        EXPECT_EQ(a->Has_Extra(), b->Has_Extra());
        EXPECT_EQ(a->Get_Extra(), b->Get_Extra());
        Same(a->Get_Collision(), b->Get_Collision());
        // The count is asserted before the loop, because an index valid for a need not be valid
        // for b.
        ASSERT_EQ(a->Child_Count(), b->Child_Count()) << a->Get_Name();
        for (int i = 0; i < a->Child_Count(); ++i)
            Same(a->Get_Child(i), b->Get_Child(i));
        ASSERT_EQ(a->Member_List_Count(), b->Member_List_Count());
        for (int i = 0; i < a->Member_List_Count(); ++i)
            Same(a->Member_At(i), b->Member_At(i));
        // The three meshes of the test scene share one light set. Its lights are compared when the
        // first mesh is met, and for the other two only the pairing is checked.
        if (a->Is_Kind_Of(zpx_id::MESH))
        {
            auto *x = static_cast<ZPX_MESH*>(a), *y = static_cast<ZPX_MESH*>(b);
            Same(x->Get_Geometry(), y->Get_Geometry());
            Same(x->Get_Material(), y->Get_Material());
            Same(x->Get_Light_Set(), y->Get_Light_Set());
        }
        if (a->Is_Kind_Of(zpx_id::ANIM))
        {
            auto *x = static_cast<ZPX_ANIMATED_SECTOR*>(a), *y = static_cast<ZPX_ANIMATED_SECTOR*>(b);
            ASSERT_EQ(x->Material_Count(), y->Material_Count());
            for (int i = 0; i < x->Material_Count(); ++i)
                Same(x->Get_Material(i), y->Get_Material(i));
        }
        // The children were walked above, so a camera that is also a child already has its
        // partner. This then checks that the loaded scene points at that very node and not at a
        // second copy.
        if (a->Is_Kind_Of(zpx_id::SCEN))
            Same(static_cast<ZPX_SCENE*>(a)->Get_Camera(), static_cast<ZPX_SCENE*>(b)->Get_Camera());
    }

    // Compares counts first, then the raw bytes of na elements. An empty array skips memcmp, whose
    // pointers must be valid even for a length of zero.
    template <class T> void Same_Array(const T* a, int na, const T* b, int nb, const char* what)
    {
        ASSERT_EQ(na, nb) << what;
        if (na > 0)
        {
            EXPECT_EQ(std::memcmp(a, b, sizeof(T) * size_t(na)), 0) << what;
        }
    }

    void Geometry(ZPX_GEOMETRY* a, ZPX_GEOMETRY* b)
    {
        const ZPX_VERTEX_DATA *x = a->Get_Vertex_Data(), *y = b->Get_Vertex_Data();
        EXPECT_EQ(x->Components, y->Components);
        EXPECT_EQ(x->Update_Flags, y->Update_Flags);
        EXPECT_EQ(x->Last_Word, y->Last_Word);
        Same_Array(x->Positions, x->Position_Count, y->Positions, y->Position_Count, "positions");
        Same_Array(x->Normals, x->Normal_Count, y->Normals, y->Normal_Count, "normals");
        Same_Array(x->Colors, x->Color_Count, y->Colors, y->Color_Count, "colours");
        for (int k = 0; k < 8; ++k)
            Same_Array(x->Uv[k].Items, x->Uv[k].Count, y->Uv[k].Items, y->Uv[k].Count, "texture coordinates");
        EXPECT_EQ(std::memcmp(&x->Sphere, &y->Sphere, sizeof x->Sphere), 0);
        if (a->Is_Kind_Of(zpx_id::CXGM))
        {
            auto *p = static_cast<ZPX_COMPLEX_GEOM*>(a), *q = static_cast<ZPX_COMPLEX_GEOM*>(b);
            ASSERT_EQ(p->Face_Count(), q->Face_Count());
            for (int i = 0; i < p->Face_Count(); ++i)
            {
                // The material and texture pointers hold different addresses in the two scenes, so
                // they are compared as objects through Same. Only the part of the face from
                // Wire_Color on can be compared as bytes.
                ZPX_FACE *f = p->Get_Face(i), *g = q->Get_Face(i);
                Same(f->Material, g->Material);
                for (int k = 0; k < 8; ++k)
                    Same(f->Textures[k], g->Textures[k]);
                // Everything after the pointers is plain data.
                size_t from = offsetof(ZPX_FACE, Wire_Color);
                EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(f) + from, reinterpret_cast<char*>(g) + from,
                                      sizeof(ZPX_FACE) - from),
                          0);
            }
        }
        if (a->Is_Kind_Of(zpx_id::PRIM))
        {
            auto *p = static_cast<ZPX_PRIMITIVE*>(a), *q = static_cast<ZPX_PRIMITIVE*>(b);
            EXPECT_EQ(p->Get_Type(), q->Get_Type());
            ASSERT_EQ(p->Command_Count(), q->Command_Count());
            for (int i = 0; i < p->Command_Count(); ++i)
            {
                // The low 16 bits of Op choose the operation and so whether the command carries an
                // object or a plain value: an Op of 0x20003 has the low word 3. The whole Op is
                // compared first, upper bits included.
                const ZPX_PRIMITIVE_COMMAND &c = p->Get_Commands()[i], &d = q->Get_Commands()[i];
                EXPECT_EQ(c.Op, d.Op);
                int low = c.Op & 0xffff;
                if (low == ZPX_PRIM_TEXTURE || low == ZPX_PRIM_MATERIAL)
                    Same(c.Object, d.Object);
                else
                    EXPECT_EQ(c.Value, d.Value);
            }
            Same_Array(p->Get_Indices(), p->Index_Count(), q->Get_Indices(), q->Index_Count(), "index stream");
        }
        // Each part is a geometry of its own and comes back to Geometry through Same, so parts may
        // be of different kinds.
        if (a->Is_Kind_Of(zpx_id::MTGM))
        {
            auto *p = static_cast<ZPX_MULTI_GEOM*>(a), *q = static_cast<ZPX_MULTI_GEOM*>(b);
            ASSERT_EQ(p->Part_Count(), q->Part_Count());
            for (int i = 0; i < p->Part_Count(); ++i)
                Same(p->Get_Part(i), q->Get_Part(i));
        }
    }

    void Image(ZPX_IMAGE* a, ZPX_IMAGE* b)
    {
        EXPECT_EQ(std::memcmp(a->Get_Header(), b->Get_Header(), sizeof(ZPX_IMAGE_HEADER)), 0);
        // The sizes must agree before the pixels are compared, because memcmp below reads a's size
        // from both buffers.
        ASSERT_EQ(a->Get_Data_Size(), b->Get_Data_Size());
        int pa = 0, pb = 0;
        auto* x = static_cast<const uint8_t*>(a->Lock(0, ZPX_LOCK_READ, &pa));
        auto* y = static_cast<const uint8_t*>(b->Lock(0, ZPX_LOCK_READ, &pb));
        if (x != nullptr && y != nullptr)
        {
            EXPECT_EQ(std::memcmp(x, y, a->Get_Data_Size()), 0) << "pixels";
        }
        // Conversions, such as the palette of an indexed image, are matched by position. Their
        // sizes are asserted equal before the bytes are read.
        ASSERT_EQ(a->Conversion_Count(), b->Conversion_Count());
        for (int i = 0; i < a->Conversion_Count(); ++i)
        {
            ZPX_IMAGE_CONVERSION *c = a->Get_Conversion_At(i), *d = b->Get_Conversion_At(i);
            EXPECT_EQ(c->Get_Format(), d->Get_Format());
            ASSERT_EQ(c->Get_Size(), d->Get_Size());
            EXPECT_EQ(std::memcmp(c->Lock(), d->Lock(), c->Get_Size()), 0);
        }
    }

    // Maps each object of the first graph to its partner in the second. The pointers hold no
    // references, so both graphs must stay alive while Same is in use: a freed address taken by a
    // new object would be found here as an old pair.
    std::map<ZPX_REFERENCE*, ZPX_REFERENCE*> m_Pairs;
};
} // namespace

// Extends the fixture scene, saves it, loads it, compares the two graphs, then saves the loaded
// scene and compares the two files. Additions must come before the first save, since both the
// comparison and the second file are measured against it.
TEST(RoundTrip, ASavedSceneLoadsBackTheSameAndSavesToTheSameBytes)
{
    test::TempFolder folder;
    Test_Scene t;
    t.Build();
    // Everything the chunks carry: optional matrices, a controller, a palette image, several UV channels.
    ZPX_MATRIX offset;
    offset.Set_Translation(ZPX_VECTOR(0, 0, 2));
    t.Box->Set_Offset_Matrix(&offset);
    // Elements 12 to 14 of a matrix hold the translation, so this moves the pivot by 4 along y.
    t.Strip->Create_Pivot()->m[13] = 4;
    t.Strip->Set_Extra(9);
    t.Strip->Hide();
    t.Parts->Set_Flag_Word(0x1400);
    auto* look = Make<ZPX_LOOK_CONTROL>(zpx_id::LOOK);
    look->Set_Target(t.Box);
    t.Camera->Set_Control(zpx_plug::Transform, look);
    look->Release();
    auto* palette = Make<ZPX_IMAGE_CONVERSION>(zpx_id::IMCV);
    palette->Set_Format(zpx_format::PAL8);
    palette->Allocate(0);
    static_cast<uint8_t*>(palette->Lock())[7] = 0x80;
    // One byte per pixel holds the palette index x + y, so the indices run from 0 at the first
    // corner to 4 at (2, 2).
    ZPX_IMAGE* indices =
        Make_Image(zpx_format::PAL8, 3, 3, [](int x, int y, uint8_t* row) { row[x] = uint8_t(x + y); });
    indices->Set_Conversion(palette);
    auto* unit = Make<ZPX_TEXTURE_UNIT>(zpx_id::TEXU, "palette texture");
    unit->Set_Image(indices);
    auto* box = static_cast<ZPX_COMPLEX_GEOM*>(t.Box->Get_Geometry());
    // The slot is a plain pointer and counts nothing by itself, so the face's reference is taken
    // by hand on the next line. Without it the Release loop below would drop a reference the face
    // still relies on.
    box->Get_Face(1)->Textures[2] = unit;
    unit->Add_Ref();
    // The channels have to exist before Uv[2] is written, and the vertex data is fetched only
    // after this call. Item 3 is the last of the 4 vertices.
    box->Set_Vertex_Components(0x300, 4);
    box->Get_Vertex_Data()->Uv[2].Items[3] = {0.25f, 0.75f};
    box->Get_Vertex_Data()->Last_Word = 0x1234;
    for (ZPX_REFERENCE* object : std::initializer_list<ZPX_REFERENCE*>{palette, indices, unit})
        object->Release();
    // Lights of every kind, with fields off their defaults, in the shared light set.
    const float blue[4] = {0.0f, 0.25f, 1.0f, 1.0f}, two = 2.0f, fade = 7.5f, cone = 0.3f;
    // The order matters: the check after loading finds the spot light by counting back from the
    // end of the set.
    for (ZPX_ID kind : {zpx_id::LOMN, zpx_id::LSPO, zpx_id::LAMB, zpx_id::LDIR})
    {
        auto* light = Make<ZPX_LIGHT>(kind, "Light");
        light->Set_Field_Value(zpx_field::Light_Color, blue);
        light->Set_Field_Value(zpx_field::Light_Multiplier, &two);
        // Is_Kind_Of also accepts derived classes. The spot light gets its fade start here, which
        // is why 7.5 is expected of it after loading.
        if (light->Is_Kind_Of(zpx_id::LOMN))
            light->Set_Field_Value(zpx_field::Light_Fade_Start, &fade);
        if (light->Is_Kind_Of(zpx_id::LSPO))
            light->Set_Field_Value(zpx_field::Light_Cone, &cone);
        // Each light is held by the scene as a child and by the light set, so the file has to
        // bring back one object with two holders.
        light->Set_Parent(t.Scene);
        t.Lights->Add_Light(light);
        light->Release();
    }

    std::string first = folder / "scene.qs3", second = folder / "again.qs3";
    ASSERT_EQ(Kernel()->Save_Object(t.Scene, first.c_str()), 0);
    ZPX_REFERENCE* object = Kernel()->Load_Object(first.c_str(), 0);
    ASSERT_NE(object, nullptr);
    // The test takes its own reference to the loaded scene, as Make does for a created object. The
    // Release near the end gives it back.
    object->Add_Ref();
    ASSERT_TRUE(object->Is_Class(zpx_id::SCEN));
    auto* loaded = static_cast<ZPX_SCENE*>(object);

    Deep_Compare compare;
    compare.Same(t.Scene, loaded);
    // Shared in memory, one object again after loading.
    auto* loaded_box = static_cast<ZPX_MESH*>(loaded->Find_Child("Box"));
    auto* loaded_strip = static_cast<ZPX_MESH*>(loaded->Find_Child("Strip"));
    ASSERT_TRUE(loaded_box && loaded_strip);
    auto* faces = static_cast<ZPX_COMPLEX_GEOM*>(loaded_box->Get_Geometry());
    EXPECT_EQ(faces->Get_Face(0)->Material, loaded->Get_Material(0));
    EXPECT_EQ(faces->Get_Face(0)->Textures[0], faces->Get_Face(1)->Textures[0]);
    EXPECT_EQ(loaded_strip->Get_Light_Set(), loaded_box->Get_Light_Set());
    EXPECT_EQ(loaded->Get_Camera(), loaded->Find_Child("Camera"));
    // One reference each from Box, Strip and Parts. A higher count would mean that loading left a
    // reference behind.
    EXPECT_EQ(Count(loaded_box->Get_Light_Set()), 3);
    EXPECT_EQ(Count(faces->Get_Face(0)->Material), 4); // face, strip command, mesh "Parts", scene list
    ZPX_LIGHT_SET* lights = loaded_box->Get_Light_Set();
    ASSERT_GE(lights->Light_Count(), 4);
    // The loop above added four lights, the spot second, so it stands third from the end: with 4
    // lights that is index 1. The assertion before keeps the index from going negative.
    auto* spot = static_cast<ZPX_LIGHT*>(lights->Get_Light(lights->Light_Count() - 3));
    ASSERT_TRUE(spot->Is_Class(zpx_id::LSPO));
    EXPECT_FLOAT_EQ(spot->Get_Color().g, 0.25f);
    EXPECT_FLOAT_EQ(spot->Get_Multiplier(), 2.0f);
    EXPECT_FLOAT_EQ(spot->Get_Fade_Start(), 7.5f);
    EXPECT_FLOAT_EQ(spot->Get_Cone(), 0.3f);

    ASSERT_EQ(Kernel()->Save_Object(loaded, second.c_str()), 0);
    std::vector<char> a = File_Bytes(first), b = File_Bytes(second);
    // Two empty or nearly empty files would also be equal, so the size is checked first.
    EXPECT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == b) << "saving the loaded scene gives other bytes";

    loaded->Release();
    t.Release();
}

// Merging adds to what the target already holds: its own child stays first, and the saved scene's
// children, members, materials and textures follow.
TEST(RoundTrip, MergeReadsTheSceneAStorageIsOpenOn)
{
    test::TempFolder folder;
    Test_Scene t;
    t.Build();
    std::string path = folder / "merge.qs3";
    ASSERT_EQ(Kernel()->Save_Object(t.Scene, path.c_str()), 0);
    auto* target = Make<ZPX_SCENE>(zpx_id::SCEN, "target");
    auto* existing = Make<ZPX_NODE>(zpx_id::NODE, "Existing");
    existing->Set_Parent(target);
    existing->Release();
    auto* storage = Make<ZPX_STORAGE>(zpx_id::STOR);
    ASSERT_EQ(storage->Open_File(path.c_str()), 0);
    ASSERT_EQ(target->Merge(storage), 0);
    storage->Release();
    // "Existing" plus Camera, Group and Prune make 4. The sector is counted as a member below, not
    // as a child.
    ASSERT_EQ(target->Child_Count(), 4);
    EXPECT_STREQ(target->Get_Child(0)->Get_Name(), "Existing");
    EXPECT_STREQ(target->Get_Child(1)->Get_Name(), "Camera");
    EXPECT_EQ(target->Member_Count(), 1);
    EXPECT_EQ(target->Material_Count(), 2);
    EXPECT_EQ(target->Get_Camera(), nullptr); // the camera stays as it was
    ASSERT_EQ(target->Get_Gfx()->Texture_Count(), 1);
    EXPECT_STREQ(target->Get_Gfx()->Get_Texture(0)->Get_Name(), "brick");
    // A file that is not there, or a storage opened on nothing, merges nothing.
    auto* empty = Make<ZPX_STORAGE>(zpx_id::STOR);
    EXPECT_NE(target->Merge(empty), 0);
    empty->Release();
    EXPECT_EQ(target->Load_File((folder / "none.qs3").c_str()), 4);
    // Loading the same file again adds its three children once more, 4 + 3 = 7. Nodes with names
    // already present are neither replaced nor skipped.
    EXPECT_EQ(target->Load_File(path.c_str()), 0);
    EXPECT_EQ(target->Child_Count(), 7);
    target->Release();
    t.Release();
}
