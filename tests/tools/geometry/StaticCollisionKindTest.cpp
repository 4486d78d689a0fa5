// The static collision ('CSTC') is a collision of its own kind, not a source of the static builder: a level built
// for its collision alone and run through the builder again keeps each static collision as it was.
#include "GeometryTestSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/collision.h"
#include "zpx/sector.h"

#include <cstdlib>
#include <string>
#include <sys/wait.h>

using namespace geometry_test;

namespace
{
struct KIND_COUNTS
{
    int64_t Source_Faces = 0; // triangles of the 'CLMH' collision objects
    int64_t Static_Faces = 0; // faces of the static collisions
    int Statics = 0;          // static collisions
};

void Kind_Count(ZPX_NODE* node, KIND_COUNTS& counts)
{
    if (ZPX_REFERENCE* collision = node->Get_Collision(); collision != nullptr)
    {
        if (collision->Is_Kind_Of(zpx_id::CLMH))
            counts.Source_Faces += static_cast<ZPX_COLLISION_MESH*>(collision)->Face_Count();
        if (collision->Is_Kind_Of(zpx_id::CSTC))
        {
            counts.Static_Faces += static_cast<ZPX_STATIC_COLLISION*>(collision)->Get_Static().Face_Count;
            ++counts.Statics;
        }
    }
    for (int i = 0; i < node->Child_Count(); ++i)
        Kind_Count(node->Get_Child(i), counts);
    if (node->Is_Kind_Of(zpx_id::SECT))
        for (int i = 0; i < static_cast<ZPX_SECTOR*>(node)->Member_Count(); ++i)
            Kind_Count(static_cast<ZPX_SECTOR*>(node)->Get_Member(i), counts);
}

KIND_COUNTS Kind_Count_In(const std::string& path)
{
    KIND_COUNTS counts;
    ZPX_REFERENCE* object = Kernel()->Load_Object(path.c_str(), 0);
    EXPECT_NE(object, nullptr) << path;
    if (object == nullptr)
        return counts;
    object->Add_Ref();
    if (object->Is_Kind_Of(zpx_id::NODE))
        Kind_Count(static_cast<ZPX_NODE*>(object), counts);
    object->Release();
    return counts;
}
} // namespace

TEST(StaticCollisionKind, ZpxjobKeepsTheStaticCollisionsOfALevelBuiltBefore)
{
    test::TempFolder folder;
    const std::string bin = platform::ExecutableFolder();
    const std::string make =
        bin + "/zpx_make_sample --generated --lit 3 2 16 8 '" + (folder / "in.qs3") + "' >/dev/null";
    int status = std::system(make.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << make;
    const KIND_COUNTS source = Kind_Count_In(folder / "in.qs3");
    ASSERT_GT(source.Source_Faces, 0);
    ASSERT_EQ(source.Statics, 0);

    auto run = [&](const char* in, const char* out, const char* log)
    {
        const std::string line = "cd '" + folder.Path() + "' && " + bin +
                                 "/zpxjob -q --proc STBD --set CollisionOnly=1 -o " + out + " --log " + log + " " + in +
                                 " 2>/dev/null";
        return std::system(line.c_str());
    };
    status = run("in.qs3", "once.qs3", "once.log");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << folder.ReadFile("once.log");
    const KIND_COUNTS once = Kind_Count_In(folder / "once.qs3");
    EXPECT_EQ(once.Source_Faces, 0) << "every source left its node";
    EXPECT_EQ(once.Static_Faces, source.Source_Faces);
    EXPECT_GT(once.Statics, 0);

    // The second run finds no source: each node keeps the static collision it carries, none is welded again.
    status = run("once.qs3", "twice.qs3", "twice.log");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << folder.ReadFile("twice.log");
    const KIND_COUNTS twice = Kind_Count_In(folder / "twice.qs3");
    EXPECT_EQ(twice.Source_Faces, 0);
    EXPECT_EQ(twice.Static_Faces, once.Static_Faces);
    EXPECT_EQ(twice.Statics, once.Statics);
}
