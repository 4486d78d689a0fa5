// The class table: the records the processor folders build, each with its place in the registration order.
//
// A class takes one line here, in the block of the folder that builds it: {order, identifier,
// &CLASS::Class_Info}. Each folder declares its records in its <Folder>Classes.h, included here.
#include "library/ClassTable.h"

#include "frame/FrameClasses.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "geometry/GeometryClasses.h"
#include "level/LevelClasses.h"
#include "lighting/LightingClasses.h"
#include "scene/SceneClasses.h"
#include "sound/SoundClasses.h"
#include "texture/TextureClasses.h"

#include <array>
#include <iterator>
#include <mutex>

namespace zpx_tools
{
namespace
{
// One block per processor folder; keep each line in its folder's block so that folders built in parallel
// do not touch the same lines.
// clang-format off
constexpr CLASS_TABLE_ENTRY kBuilt_Classes[] = {
    // tools/frame
    {0, zpx_tools_id::SCEP, &SCENE_PROCESSOR::Class_Info},
    {1, zpx_tools_id::TLOG, &LOG::Class_Info},
    {2, zpx_tools_id::ECFG, &EXPORT_CONFIG::Class_Info},
    {3, zpx_tools_id::EMCF, &EXPORT_MULTI_CONFIG::Class_Info},
    {4, zpx_tools_id::WLOG, &WINDOW_LOG::Class_Info},
    {5, zpx_tools_id::PLOG, &PROGRESS_LOG::Class_Info},
    {6, zpx_tools_id::VERB, &VERSION_BOX::Class_Info},
    {7, zpx_tools_id::JOBS, &SCENE_JOB::Class_Info},
    {15, zpx_tools_id::STOB, &STORE_BUILDER::Class_Info},
    {29, zpx_tools_id::VCFG, &VIEWER_CONFIG::Class_Info},
    {30, zpx_tools_id::VP2C, &VIEWER_PS2_CONFIG::Class_Info},
    {36, zpx_tools_id::PSTO, &PROGRESSIVE_STORE_BUILDER::Class_Info},
    {43, zpx_tools_id::ZIPW, &ZIP_SAVE::Class_Info},

    // tools/scene
    {9, zpx_tools_id::INCS, &INCLUDE_SCENE::Class_Info},
    {12, zpx_tools_id::RSCR, &RUN_SCRIPT::Class_Info},
    {13, zpx_tools_id::IVRL, &IMPORT_VR::Class_Info},
    {32, zpx_tools_id::PSTL, &PROGRESSIVE_OUTPUT::Class_Info},

    // tools/texture
    {22, zpx_tools_id::IMTX, &IMPORT_TEXTURE::Class_Info},
    {25, zpx_tools_id::TEXE, &TEXTURE_EXPORT::Class_Info},
    {33, zpx_tools_id::PIML, &PROGRESSIVE_IMAGE_TOOL::Class_Info},
    {38, zpx_tools_id::IMGC, &IMAGE_CONVERTER::Class_Info},
    {8, zpx_tools_id::MTLM, &MERGE_MATERIALS::Class_Info},
    {14, zpx_tools_id::TEXM, &MERGE_TEXTURES::Class_Info},
    {35, zpx_tools_id::MTCL, &MATERIAL_CLEANER::Class_Info},
    {40, zpx_tools_id::PSMT, &PS2_MIPMAP_TUNE::Class_Info},

    // tools/sound
    {39, zpx_tools_id::SNDE, &SOUND_EXPORT::Class_Info},

    // tools/geometry
    {17, zpx_tools_id::PROB, &PROGRESSIVE_BUILDER::Class_Info},
    {18, zpx_tools_id::STPB, &STRIP_BUILDER::Class_Info},
    {19, zpx_tools_id::SNAP, &GLOBAL_SNAP_SMOOTH::Class_Info},
    {21, zpx_tools_id::OBWL, &OBJECT_WELD::Class_Info},
    {23, zpx_tools_id::TWSD, &TWO_SIDED::Class_Info},
    {26, zpx_tools_id::SEBD, &SECTOR_BUILDER::Class_Info},
    {28, zpx_tools_id::COLB, &COLLISION_BUILDER::Class_Info},
    {41, zpx_tools_id::SCCY, &SCENE_COMPLEXIFY::Class_Info},
    {16, zpx_tools_id::SKIB, &SKIN_BUILDER::Class_Info},
    {20, zpx_tools_id::KOPT, &KEYFRAME_OPTIMIZER::Class_Info},
    {27, zpx_tools_id::SHLP, &SCENE_HELPER::Class_Info},
    {31, zpx_tools_id::HLPM, &HELPER_MESH::Class_Info},
    {37, zpx_tools_id::BSPB, &BOUNDING_SPHERE_BUILDER::Class_Info},
    {42, zpx_tools_id::RXFR, &RESET_XFORM::Class_Info},
    {34, zpx_tools_id::STBD, &STATIC_BUILDER::Class_Info},

    // tools/lighting
    {24, zpx_tools_id::LTSC, &LIGHT_STATIC::Class_Info},
    {10, zpx_tools_id::SBLP, &STATIC_BUILDER_LIGHT_PREPROCESSING::Class_Info},

    // tools/level
    {11, zpx_tools_id::KSTU, &KESTRANE::Class_Info},

};
// clang-format on

constexpr bool Orders_Unique_And_In_Range()
{
    std::array<bool, kClass_Count> seen{};
    for (const CLASS_TABLE_ENTRY& entry : kBuilt_Classes)
    {
        // The records are not compared with null here: with the sanitizers on, the compiler does not take the
        // address of a static member as a constant; Resolve checks them when the table is first used.
        if (entry.Order < 0 || entry.Order >= kClass_Count || seen[size_t(entry.Order)])
            return false;
        seen[size_t(entry.Order)] = true;
    }
    return true;
}
static_assert(Orders_Unique_And_In_Range(), "every built class has its own place in 0..43");

// The whole registration order, resolved once: the record at each place.
struct Resolved_Table
{
    std::array<CLASS_TABLE_ENTRY, kClass_Count> Entries{};
    bool Complete = true;
};

const Resolved_Table& Resolve()
{
    static const Resolved_Table table = []
    {
        Resolved_Table resolved;
        for (int order = 0; order < kClass_Count; ++order)
            resolved.Entries[size_t(order)] = {order, 0, nullptr};
        for (const CLASS_TABLE_ENTRY& entry : kBuilt_Classes)
        {
            CLASS_TABLE_ENTRY& place = resolved.Entries[size_t(entry.Order)];
            if (entry.Record == nullptr)
            {
                Tool_Log("class table: place %d has no record", entry.Order);
                resolved.Complete = false;
                continue;
            }
            if (entry.Record->Id != entry.Id)
            {
                Tool_Log("class table: place %d names '%.4s' but its record is '%.4s'", entry.Order,
                         reinterpret_cast<const char*>(&entry.Id), reinterpret_cast<const char*>(&entry.Record->Id));
                resolved.Complete = false;
                continue;
            }
            place = entry;
        }
        for (const CLASS_TABLE_ENTRY& entry : resolved.Entries)
            if (entry.Record == nullptr)
            {
                Tool_Log("class table: place %d has no class", entry.Order);
                resolved.Complete = false;
            }
        return resolved;
    }();
    return table;
}
} // namespace

const CLASS_TABLE_ENTRY* Class_Table_Entry(int order)
{
    if (order < 0 || order >= kClass_Count)
        return nullptr;
    return &Resolve().Entries[size_t(order)];
}

bool Class_Table_Complete()
{
    return Resolve().Complete;
}
} // namespace zpx_tools
