// Shadow objects: the tint and texture width are stored and read back, and the caster is held.
#include "zpx/shadow.h"

#include "engine-core/scene/SceneFixture.h"
#include "platform/temp_folder.h"

#include <gtest/gtest.h>
#include <string>

using namespace scene_test;
using test::TempFolder;

// Builds a shadow under a scene, sets its fields and caster, then checks them on the original, on
// a clone and after a save and load. The reference count of the caster shows when a shadow takes
// its hold and when it lets go. The caster is cleared before the save, so the loaded shadow is
// expected to have none.
TEST(ShadowTest, FieldsRoundTripAndTheCasterIsHeld)
{
    auto* scene = Make<ZPX_SCENE>(zpx_id::SCEN, "Scene");
    auto* shadow = Make<ZPX_SHADOW>(zpx_id::SHAD, "Shadow");
    ASSERT_TRUE(scene && shadow);
    EXPECT_EQ(shadow->Get_Texture_Width(), 128);
    const float tint[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const int32_t width = 256;
    ASSERT_EQ(shadow->Set_Field_Value(zpx_field::Shadow_Color, tint), 0);
    ASSERT_EQ(shadow->Set_Field_Value(zpx_field::Shadow_Texture_Width, &width), 0);
    ASSERT_EQ(shadow->Set_Parent(scene), 0);

    auto* caster = Make<ZPX_NODE>(zpx_id::NODE, "Caster");
    ASSERT_EQ(shadow->Set_Caster(caster), 0);
    // The test's own reference plus the shadow's make 2.
    EXPECT_EQ(Count(caster), 2);
    auto* copy = static_cast<ZPX_SHADOW*>(Kernel()->Clone(shadow));
    ASSERT_NE(copy, nullptr);
    copy->Add_Ref();
    EXPECT_EQ(copy->Get_Caster(), caster);
    EXPECT_EQ(copy->Get_Texture_Width(), 256);
    copy->Release();
    ASSERT_EQ(shadow->Set_Caster(nullptr), 0);
    // Back to 1 only if the released clone has dropped its hold too, since it had the same caster.
    EXPECT_EQ(Count(caster), 1);
    caster->Release();

    TempFolder folder;
    const std::string path = folder.Path() + "/shadow.qs3";
    ASSERT_EQ(Kernel()->Save_Object(scene, path.c_str()), 0);
    ZPX_REFERENCE* object = Kernel()->Load_Object(path.c_str(), 0);
    ASSERT_NE(object, nullptr);
    object->Add_Ref();
    auto* loaded = static_cast<ZPX_SHADOW*>(static_cast<ZPX_SCENE*>(object)->Find_Child("Shadow"));
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(loaded->Is_Kind_Of(zpx_id::SHAD));
    EXPECT_EQ(loaded->Get_Texture_Width(), 256);
    EXPECT_FLOAT_EQ(loaded->Get_Color().b, 0.3f);
    EXPECT_EQ(loaded->Get_Caster(), nullptr);
    object->Release();
    shadow->Release();
    scene->Release();
}
