// A level source as a level author's exporter writes it, with every "Type = " word and its tricky cases,
// external objects that load and some that cannot (a missing file, a link leading out of the object
// reference path), built by zpxjob as a job runs it: the build reports each problem and goes on to the end,
// its octree file is the cube of the level's extent with consistent counts, and its debug build leaves the
// collision meshes in the level without collision object.
#include "LevelTestSupport.h"
#include "platform/paths.h"

#include <cstdlib>
#include <cstring>
#include <sys/wait.h>

using namespace level_test;

namespace
{
// The game folder: <game>/Datas/Decors/Town/town.qs3 (the source), <game>/Objects/ (the object reference
// path, with barrel.qs3 and crate.qs3), <game>/secret.qs3 (beside it, linked with "..") and the object texts of
// the two dynamic objects.
struct SOURCE_GAME
{
    test::TempFolder Folder;
    std::string Decor;
    std::string Reference;

    static void Save_Object_File(const std::string& path, const char* anchor_name, const char* mesh_name)
    {
        auto* object = Create<ZPX_SCENE>(zpx_id::SCEN);
        ZPX_NODE* anchor = Add_Node(object, zpx_id::NODE, anchor_name);
        Add_Mesh(anchor, mesh_name, Small_Box(), ZPX_VECTOR(0, 1, 0), 0xFF202020u);
        EXPECT_EQ(Kernel()->Save_Object(object, path.c_str()), 0);
        object->Release();
    }

    SOURCE_GAME()
    {
        Decor = Folder / "Datas/Decors/Town";
        Reference = Folder.Path() + "/Objects/";
        std::filesystem::create_directories(Folder / "Objects");
        Save_Object_File(Folder / "Objects/barrel.qs3", "Ecr_Barrel", "BarrelBody");
        Save_Object_File(Folder / "Objects/crate.qs3", "Ecr_Crate", "CrateBody");
        Save_Object_File(Folder / "secret.qs3", "Ecr_Secret", "SecretBody");
        Folder.WriteFile("Datas/Levels/Town/Barrel01.obj", "[NAME] Barrel\r\n[GEOM] barrel.qs3\r\n");
        Folder.WriteFile("Datas/Levels/Town/Secret.obj", "[NAME] Secret\r\n[GEOM] ..\\secret.qs3\r\n");

        auto* level = Create<ZPX_SCENE>(zpx_id::SCEN);
        Add_Mesh(level, "Sector_Hall", Box_Shape({{0, 0, 0}, {100, 100, 100}}), ZPX_VECTOR(0, 0, 0));
        struct TYPED
        {
            const char* Name;
            const char* Text; // null: no user text
            ZPX_VECTOR At;
        };
        // The level's smallest and largest coordinates (0 and 100) are on the two corner boxes; nothing else
        // comes near the largest corner.
        const TYPED meshes[] = {
            {"Corner_Low", "Type = OBJ_S\r", {1, 1, 1}},
            {"Corner_High", "Type = OBJ_S\r", {99, 99, 99}},
            {"Floor", "Type = OBJ_S\r", {50, 10, 50}},
            {"Obj_Sector_Word", "Type = OBJ_SECTOR\r", {30, 30, 30}}, // OBJ_S by substring
            {"Wall_Col", "Type = OBJ_C\r", {30, 60, 30}},
            {"Both_Words", "Type = OBJ_C OBJ_S\r", {40, 60, 30}}, // OBJ_C: searched first
            {"Door_Dyn", "Type = OBJ_DL\r", {70, 10, 20}},
            {"Rock_Ref", "Type = OBJ_R\r", {20, 10, 70}},
            {"Undefined_Tag", "Type = undefined OBJ_S\r", {20, 20, 20}},
            {"Notes_Lowercase", "Type = obj_s\r", {25, 25, 25}},
            {"Unknown_Word", "Type = OBJ_X\r", {35, 35, 35}},
            {"No_Text", nullptr, {45, 45, 45}},
            {"Out_Of_Sectors", "Type = OBJ_S\r", {300, 300, 300}},
        };
        for (const TYPED& mesh : meshes)
        {
            ZPX_MESH* made = Add_Mesh(level, mesh.Name, Small_Box(), mesh.At);
            if (mesh.Text != nullptr)
                Add_Text(made, {"Name = x\r", mesh.Text});
        }
        Add_Node(level, zpx_id::NODE, nullptr); // unnamed, untyped
        Add_Text(Add_Node(level, zpx_id::LOMN, "Lamp", ZPX_VECTOR(50, 80, 50)), {"Type = LIGHT_S\r"});
        Add_Text(Add_Node(level, zpx_id::LOMN, "Torch", ZPX_VECTOR(20, 30, 20)), {"Type = LIGHT_D\r"});
        Add_Text(Add_Node(level, zpx_id::LOMN, "Sun", ZPX_VECTOR(10, 20, 30)), {"Type = LIGHT_O\r"});
        Add_Node(level, zpx_id::LAMB, "Ambient"); // becomes LIGHT_S
        struct ANCHOR
        {
            const char* Name;
            const char* Link;
            const char* Type;
        };
        const ANCHOR anchors[] = {
            {"Ecr_Barrel01", "Link = barrel.qs3\r", "Type = OBJ_DL\r"},
            {"Ecr_Crate01", "Link = crate.qs3\r", "Type = OBJ_S\r"},
            {"Ecr_Missing", "Link = Missing\\crate.qs3\r", "Type = OBJ_S\r"},
            {"Ecr_Secret", "Link = ..\\secret.qs3\r", "Type = OBJ_DL\r"},
        };
        for (const ANCHOR& a : anchors)
        {
            ZPX_NODE* anchor = Add_Node(level, zpx_id::NODE, a.Name, ZPX_VECTOR(60, 10, 60));
            Add_Text(anchor, {a.Link});
            Add_Text(Add_Node(anchor, zpx_id::NODE, "Object"), {a.Type, "Collision = 0\r"});
        }
        Add_Node(level, zpx_id::NODE, "Ecr_Empty");
        Add_Text(Add_Node(Add_Node(level, zpx_id::NODE, "Ecr_Untyped"), zpx_id::NODE, "Plain_Child"),
                 {"Collision = 0\r"});
        std::filesystem::create_directories(Decor);
        EXPECT_EQ(Kernel()->Save_Object(level, (Decor + "/town.qs3").c_str()), 0);
        level->Release();
    }

    /// zpxjob's exit code for the build into out (the log into log).
    int Build(bool debug, const char* out, const char* log) const
    {
        const std::string run =
            "cd '" + Decor + "' && '" + platform::ExecutableFolder() +
            "/zpxjob' -q --proc KSTU --set 'object reference path=" + Reference +
            "' --set 'octree output file=level.oct' --set 'octree size=10' --set debug_mode=" + (debug ? "1" : "0") +
            " -o " + out + " --log " + log + " town.qs3 >/dev/null 2>&1";
        const int status = std::system(run.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    ZPX_SCENE* Load(const std::string& name) const
    {
        ZPX_REFERENCE* loaded = Kernel()->Load_Object((Decor + "/" + name).c_str(), 0);
        EXPECT_NE(loaded, nullptr) << name;
        if (loaded == nullptr)
            return nullptr;
        loaded->Add_Ref();
        return static_cast<ZPX_SCENE*>(loaded);
    }
};

size_t Count_Of(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(KestraneSource, EveryTypeWordAndBadLinkIsReportedAndTheLevelIsBuilt)
{
    SOURCE_GAME game;
    const std::string secret_before = game.Folder.ReadFile("secret.qs3");
    ASSERT_EQ(game.Build(false, "out.qs3", "job.log"), 0) << game.Folder.ReadFile("Datas/Decors/Town/job.log");
    const std::string log = game.Folder.ReadFile("Datas/Decors/Town/job.log");
    // The warnings, each a line ending with a carriage return and a line feed in the log file too.
    const std::string once[] = {
        "Warning : Node No_Text has No Type (Undefined) type\r\n",
        "Warning : Node <NONAME> has No Type (Undefined) type\r\n",
        "Warning : Node Undefined_Tag has Undefined type\r\n",
        "Warning : Can't sectorize node Out_Of_Sectors\r\n",
        "Warning : Can't load " + game.Reference + "Missing\\crate.qs3 for Xref Ecr_Missing...\r\n",
    };
    for (const std::string& line : once)
        EXPECT_EQ(Count_Of(log, line), 1u) << line << "\n" << log;
    // A link with ".." reaches a prop kept beside the reference path: loaded like the others.
    EXPECT_EQ(log.find("Can't load " + game.Reference + "..\\secret.qs3"), std::string::npos) << log;
    // The untyped first child of an anchor is looked at twice, with its warning each time.
    EXPECT_EQ(Count_Of(log, "Warning : Node Plain_Child has No Type (Undefined) type\r\n"), 2u) << log;
    // Words that are none of the types (lower case among them) drop the node without a word.
    for (const char* quiet : {"Notes_Lowercase", "Unknown_Word", "Ambient", "Ecr_Empty"})
        EXPECT_EQ(log.find(quiet), std::string::npos) << quiet << "\n" << log;
    EXPECT_NE(log.find("zpxjob: done"), std::string::npos);
    EXPECT_EQ(Count_Of(log, "\n"), Count_Of(log, "\r\n"));

    ZPX_SCENE* level = game.Load("out.qs3");
    ASSERT_NE(level, nullptr);
    for (const char* gone : {"No_Text", "Undefined_Tag", "Notes_Lowercase", "Unknown_Word", "Out_Of_Sectors",
                             "Ecr_Missing", "Ecr_Empty", "Ecr_Untyped"})
        EXPECT_EQ(level->Find_Node(gone), nullptr) << gone;
    EXPECT_NE(level->Get_Collision(), nullptr);
    ZPX_NODE* shadow = level->Find_Node("$$SHADOW$$");
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->Child_Count(), 1);
    level->Release();
    // The dynamic object that loads is written lit and its text patched; the object file beside the reference
    // path, read through "..", is never written.
    const std::string text = game.Folder.ReadFile("Datas/Levels/Town/Barrel01.obj");
    const std::string key = "[GEOM] datas\\levels\\town\\generated_barrel";
    const size_t named = text.find(key);
    ASSERT_NE(named, std::string::npos) << text;
    const size_t name_at = named + key.size() - std::strlen("generated_barrel");
    const std::string generated = text.substr(name_at, text.find('\r', name_at) - name_at);
    EXPECT_TRUE(std::filesystem::is_regular_file(game.Folder / ("Datas/Levels/Town/" + generated))) << generated;
    EXPECT_EQ(game.Folder.ReadFile("secret.qs3"), secret_before);
    EXPECT_NE(game.Folder.ReadFile("Datas/Levels/Town/Secret.obj").find("[GEOM] datas\\levels\\town\\generated_secret"),
              std::string::npos);
}

// One record of the octree file with its descendants.
struct SOURCE_CELL
{
    float Min[3], Max[3];
    uint32_t Count;
    std::vector<SOURCE_CELL> Children;
};

bool Read_Source_Cell(const std::string& bytes, size_t& at, SOURCE_CELL& cell)
{
    if (at + 45 > bytes.size() || bytes.compare(at, 4, "OCTR") != 0)
        return false;
    std::memcpy(cell.Min, bytes.data() + at + 4, 12);
    std::memcpy(cell.Max, bytes.data() + at + 16, 12);
    std::memcpy(&cell.Count, bytes.data() + at + 40, 4);
    const bool children = bytes[at + 44] != 0;
    at += 45;
    if (children && cell.Count != 0)
    {
        cell.Children.resize(8);
        for (SOURCE_CELL& child : cell.Children)
            if (!Read_Source_Cell(bytes, at, child))
                return false;
    }
    return true;
}

// The samples that entered the cell, from its counts: a leaf counts each of its samples twice; a cell that
// split counts twice those it kept before and the one it split on, once those it handed down after, and
// every sample it handed down entered exactly one of its children, which tile it. Fails the test where the
// counts do not fit that.
uint32_t Source_Arrivals(const SOURCE_CELL& cell, const std::string& where)
{
    if (cell.Children.empty())
    {
        EXPECT_EQ(cell.Count % 2, 0u) << where;
        return cell.Count / 2;
    }
    uint32_t below = 0;
    for (size_t k = 0; k < 8; ++k)
    {
        const SOURCE_CELL& child = cell.Children[k];
        for (int axis = 0; axis < 3; ++axis)
        {
            const float half = (cell.Max[0] - cell.Min[0]) * 0.5f;
            EXPECT_EQ(child.Min[axis], cell.Min[axis] + ((k >> axis) & 1 ? half : 0.0f)) << where;
        }
        below += Source_Arrivals(child, where + "/" + std::to_string(k));
    }
    EXPECT_GE(cell.Count, below + 1) << where;
    EXPECT_EQ((cell.Count - below) % 2, 1u) << where;
    return (cell.Count - below - 1) / 2 + below;
}

const SOURCE_CELL* Source_Leaf_At(const SOURCE_CELL& cell, float x, float y, float z)
{
    const float p[3] = {x, y, z};
    for (int axis = 0; axis < 3; ++axis)
        if (!(cell.Min[axis] <= p[axis] && p[axis] < cell.Max[axis]))
            return nullptr;
    for (const SOURCE_CELL& child : cell.Children)
        if (const SOURCE_CELL* found = Source_Leaf_At(child, x, y, z))
            return found;
    return &cell;
}

// Coloured vertices of the level as the octree samples them (meshes without colours and what lies below
// them left out): those strictly inside the box, and those on its largest coordinate on some axis.
void Count_Source_Vertices(ZPX_NODE* node, const float lo[3], const float hi[3], int& inside, int& on_top)
{
    if (node->Is_Kind_Of(zpx_id::MESH))
    {
        ZPX_GEOMETRY* geometry = static_cast<ZPX_MESH*>(node)->Get_Geometry();
        ZPX_VERTEX_DATA* data = geometry != nullptr ? geometry->Get_Vertex_Data() : nullptr;
        if (data == nullptr || data->Color_Count == 0)
            return;
        for (int i = 0; i < data->Position_Count; ++i)
        {
            ZPX_VECTOR p = data->Positions[i];
            p.w = 1.0f;
            p = p * *node->Get_World_Matrix();
            const float c[3] = {p.x, p.y, p.z};
            bool in = true, top = false;
            for (int axis = 0; axis < 3; ++axis)
            {
                in = in && lo[axis] <= c[axis] && c[axis] < hi[axis];
                top = top || c[axis] == 100.0f;
            }
            inside += in ? 1 : 0;
            on_top += top ? 1 : 0;
        }
    }
    for (int i = 0; i < node->Child_Count(); ++i)
        Count_Source_Vertices(node->Get_Child(i), lo, hi, inside, on_top);
    if (node->Is_Kind_Of(zpx_id::SECT))
        for (int i = 0; i < static_cast<ZPX_SECTOR*>(node)->Member_Count(); ++i)
            Count_Source_Vertices(static_cast<ZPX_SECTOR*>(node)->Get_Member(i), lo, hi, inside, on_top);
}

TEST(KestraneSource, TheOctreeIsTheLevelsCubeAndTheDebugBuildKeepsItsCollisionMeshesInTheLevel)
{
    SOURCE_GAME game;
    ASSERT_EQ(game.Build(true, "debug.qs3", "debug.log"), 0) << game.Folder.ReadFile("Datas/Decors/Town/debug.log");

    // Debug mode: the collision meshes built as visible geometry in the level, which has no collision object.
    ZPX_SCENE* level = game.Load("debug.qs3");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->Get_Collision(), nullptr);
    level->Release();

    // The root is the cube from the smallest coordinate (0) to the largest (100), exactly; cells of edge
    // 12.5 (size 10).
    const std::string bytes = game.Folder.ReadFile("Datas/Decors/Town/level.oct");
    SOURCE_CELL root;
    size_t at = 0;
    ASSERT_TRUE(Read_Source_Cell(bytes, at, root));
    EXPECT_EQ(at, bytes.size());
    for (int axis = 0; axis < 3; ++axis)
    {
        EXPECT_EQ(root.Min[axis], 0.0f);
        EXPECT_EQ(root.Max[axis], 100.0f);
    }
    const uint32_t arrivals = Source_Arrivals(root, "root");

    // The level as it was sampled (the debug copy after the static lighting; no gamma correction, and the
    // barrel's lit copy lies far from the top corner): every sample inside the root reached a cell, and none
    // on the largest coordinate did.
    ZPX_SCENE* lit = game.Load("debug/Before_GammaCorrection.qs3");
    ASSERT_NE(lit, nullptr);
    lit->Update();
    const float top_lo[3] = {87.5f, 87.5f, 87.5f}, top_hi[3] = {100, 100, 100};
    int top_inside = 0, on_top = 0;
    Count_Source_Vertices(lit, top_lo, top_hi, top_inside, on_top);
    EXPECT_GT(on_top, 0); // the level has vertices on its largest coordinate
    EXPECT_GT(top_inside, 0);
    const SOURCE_CELL* corner = Source_Leaf_At(root, 99.0f, 99.0f, 99.0f);
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->Max[0] - corner->Min[0], 12.5f);
    EXPECT_EQ(Source_Arrivals(*corner, "corner"), uint32_t(top_inside));
    EXPECT_GT(arrivals, uint32_t(top_inside));
    lit->Release();
}
} // namespace
