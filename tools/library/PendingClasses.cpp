#include "library/PendingClasses.h"

#include "frame/ClassLabel.h"
#include "frame/ProgressLog.h"
#include "frame/SceneProcessor.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"

#include <array>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

namespace
{
// ---------------------------------------------------------------------------------------------------------
// Field slots and the pending object kinds.

union PENDING_SLOT
{
    int32_t Int;
    float Float;
    char* String;
};
constexpr int kSlot_Count = 20; // the widest pending class ('ECFG') has 20 fields

enum class PENDING_KIND
{
    Processor, // derives from SCENE_PROCESSOR
    Namable,   // derives from ZPXC_NAMABLE (configurations, viewer configurations)
    Reference, // a bare reference object ('SELF')
};

struct PENDING_CLASS
{
    ZPX_LABEL_CLASS_INFO Record;
    PENDING_KIND Kind;
    int First_Slot; // slot of the first field: after the fields of a pending parent
    int Order;      // place in the library's registration order
};

void Not_Built_Line(const ZPX_CLASS_INFO* info, const char* what)
{
    zpx_tools::Tool_Log("%s ('%.4s'): %s is not built yet", info->Name, reinterpret_cast<const char*>(&info->Id), what);
}

class PENDING_PROCESSOR final : public SCENE_PROCESSOR
{
public:
    explicit PENDING_PROCESSOR(const ZPX_CLASS_INFO* info) : m_Info(info)
    {
        std::memset(m_Slots, 0, sizeof m_Slots);
        Reset_Fields();
    }
    const ZPX_CLASS_INFO* Get_Class_Info() const override { return m_Info; }

    ZPX_SCENE* Process(ZPX_SCENE* scene) override
    {
        Report();
        m_Stop_Code = ZPX_TOOLS_NOT_BUILT;
        (void)scene;
        return nullptr;
    }
    int Process_Node(ZPX_NODE* /*node*/) override
    {
        Report();
        return ZPX_TOOLS_NOT_BUILT;
    }

    static uint32_t Slot_Offset(int slot)
    {
        return ZPX_FIELD_OFFSET(PENDING_PROCESSOR, m_Slots) + uint32_t(slot) * uint32_t(sizeof(PENDING_SLOT));
    }

private:
    void Report()
    {
        Not_Built_Line(m_Info, "its processing");
        if (PROGRESS_LOG* log = Get_Log())
            log->Get_Stream() << Label() << " : this processor is not built yet; the processing stops here.\r\n"
                              << std::flush;
    }

    const ZPX_CLASS_INFO* m_Info;
    PENDING_SLOT m_Slots[kSlot_Count];
};

class PENDING_NAMABLE final : public ZPXC_NAMABLE
{
public:
    explicit PENDING_NAMABLE(const ZPX_CLASS_INFO* info) : m_Info(info)
    {
        std::memset(m_Slots, 0, sizeof m_Slots);
        Reset_Fields();
    }
    const ZPX_CLASS_INFO* Get_Class_Info() const override { return m_Info; }
    static uint32_t Slot_Offset(int slot)
    {
        return ZPX_FIELD_OFFSET(PENDING_NAMABLE, m_Slots) + uint32_t(slot) * uint32_t(sizeof(PENDING_SLOT));
    }

private:
    const ZPX_CLASS_INFO* m_Info;
    PENDING_SLOT m_Slots[kSlot_Count];
};

class PENDING_REFERENCE final : public ZPXC_REFERENCE
{
public:
    explicit PENDING_REFERENCE(const ZPX_CLASS_INFO* info) : m_Info(info) {}
    const ZPX_CLASS_INFO* Get_Class_Info() const override { return m_Info; }

private:
    const ZPX_CLASS_INFO* m_Info;
};

// ---------------------------------------------------------------------------------------------------------
// Field defaults and tables. In the tables, Offset holds the field's slot number relative to the class's
// first slot until the offsets are worked out at load time.

constexpr int32_t kFalse = 0;
constexpr int32_t kTrue = 1;
constexpr int32_t kInt_0 = 0;
constexpr int32_t kInt_56 = 56;
constexpr int32_t kInt_75 = 75;
constexpr int32_t kInt_100 = 100;
constexpr int32_t kInt_500 = 500;
constexpr int32_t kInt_3000 = 3000;
constexpr int32_t kInt_4096 = 4096;
constexpr float kFloat_0_005 = 0.005f;
constexpr float kFloat_0_01 = 0.01f;
constexpr float kFloat_1 = 1.0f;
constexpr float kFloat_4 = 4.0f;
constexpr float kFloat_30 = 30.0f;
constexpr float kFloat_2048 = 2048.0f;
const char* const kText_Empty = "";
const char* const kText_Static = "static";
const char* const kText_Viewer = "ZI3_Didi.exe";
const char* const kText_Elf = "viewer_ps2.elf";
const char* const kText_Ps2_Address = "192.168.0.2"; // the PlayStation 2 target's address: a site setting

constexpr ZPX_ID Field(unsigned char type, const char (&letters)[4])
{
    return ZPX_MAKE_ID(type, static_cast<unsigned char>(letters[0]), static_cast<unsigned char>(letters[1]),
                       static_cast<unsigned char>(letters[2]));
}
constexpr unsigned char kBool = ZPX_FIELD_BOOL;
constexpr unsigned char kInt = ZPX_FIELD_INT;
constexpr unsigned char kFloat = ZPX_FIELD_FLOAT;
constexpr unsigned char kString = ZPX_FIELD_STRING;

ZPX_FIELD_INFO g_Export_Config_Fields[] = {
    {0, Field(kInt, "typ"), "Type", &kInt_0},
    {1, Field(kBool, "nam"), "Name", &kTrue},
    {2, Field(kBool, "nod"), "Node", &kTrue},
    {3, Field(kBool, "ctl"), "Control", &kTrue},
    {4, Field(kBool, "mph"), "Morph", &kTrue},
    {5, Field(kBool, "snd"), "Sound", &kTrue},
    {6, Field(kBool, "skn"), "Skin", &kTrue},
    {7, Field(kBool, "piv"), "Pivot", &kTrue},
    {8, Field(kBool, "geo"), "Geometry", &kTrue},
    {9, Field(kBool, "lgt"), "Light", &kTrue},
    {10, Field(kBool, "cam"), "Camera", &kTrue},
    {11, Field(kBool, "mtl"), "Material", &kTrue},
    {12, Field(kBool, "tex"), "Texture", &kTrue},
    {13, Field(kBool, "img"), "Image", &kTrue},
    {14, Field(kBool, "lse"), "Lightset", &kTrue},
    {15, Field(kBool, "vis"), "OnlyVisible", &kFalse},
    {16, Field(kBool, "sel"), "OnlySelected", &kFalse},
    {17, Field(kBool, "prs"), "SamplePRS", &kFalse},
    {18, Field(kString, "vex"), "ViewerExe", &kText_Viewer},
    {19, Field(kString, "out"), "OutputFolder", nullptr},
};
ZPX_FIELD_INFO g_Export_Multi_Config_Fields[] = {
    {0, Field(kInt, "idx"), "ActiveIndex", &kInt_0},
};
ZPX_FIELD_INFO g_Merge_Materials_Fields[] = {
    {0, Field(kBool, "mk0"), "create_null", &kTrue},
    {1, Field(kBool, "rbl"), "rebuild_list", &kFalse},
    {2, Field(kBool, "mun"), "merge_unnamed", &kFalse},
};
ZPX_FIELD_INFO g_Include_Scene_Fields[] = {
    {0, Field(kString, "pth"), "path", nullptr},
    {1, Field(kBool, "mls"), "merge_lightsets", &kFalse},
};
ZPX_FIELD_INFO g_Light_Preprocessing_Fields[] = {
    {0, Field(kString, "pth"), "path", nullptr},
    {1, Field(kBool, "dbg"), "debug_mode", &kFalse},
};
ZPX_FIELD_INFO g_Run_Script_Fields[] = {
    {0, Field(kString, "pth"), "path", nullptr},
};
ZPX_FIELD_INFO g_Import_Vr_Fields[] = {
    {0, Field(kString, "pth"), "path", nullptr},
};
ZPX_FIELD_INFO g_Merge_Textures_Fields[] = {
    {0, Field(kBool, "rbl"), "rebuild_list", &kFalse},
};
ZPX_FIELD_INFO g_Progressive_Builder_Fields[] = {
    {0, Field(kFloat, "cli"), "color_influence", &kFloat_1},
    {1, Field(kFloat, "thr"), "uv_threshold", &kFloat_0_005},
    {2, Field(kFloat, "ver"), "visual_error", &kFloat_1},
    {3, Field(kInt, "slc"), "selective process", &kInt_0},
    {4, Field(kBool, "pam"), "export as mesh", &kFalse},
    {5, Field(kInt, "pfc"), "export mesh face count", &kInt_100},
};
ZPX_FIELD_INFO g_Strip_Builder_Fields[] = {
    {0, Field(kInt, "sb1"), "highlight", &kInt_0},
    {1, Field(kBool, "sb2"), "fast flag", &kTrue},
    {2, Field(kBool, "sb3"), "no edge-flip flag", &kFalse},
    {3, Field(kBool, "sb4"), "PS2 compatible flag", &kTrue},
    {4, Field(kInt, "sb5"), "max PS2 vertex-count", &kInt_56},
    {5, Field(kFloat, "sb8"), "max PS2 UV", &kFloat_2048},
    {6, Field(kBool, "sb6"), "force triangles", &kFalse},
    {7, Field(kBool, "sb7"), "force alpha triangles", &kFalse},
    {8, Field(kFloat, "sb0"), "error threshold", &kFloat_0_01},
};
ZPX_FIELD_INFO g_Snap_Smooth_Fields[] = {
    {0, Field(kFloat, "thr"), "weld_threshold", &kFloat_0_01},
    {1, Field(kBool, "sna"), "snap_points", &kTrue},
    {2, Field(kBool, "smo"), "smooth_normals", &kTrue},
    {3, Field(kBool, "grp"), "separate_groups", &kTrue},
};
ZPX_FIELD_INFO g_Object_Weld_Fields[] = {
    {0, Field(kFloat, "ow0"), "vertex weld threshold", &kFloat_0_01},
    {1, Field(kFloat, "ow1"), "normal weld threshold", &kFloat_1},
    {2, Field(kFloat, "ow2"), "color weld threshold", &kFloat_4},
    {3, Field(kFloat, "ow3"), "mapping weld threshold", &kFloat_0_01},
};
ZPX_FIELD_INFO g_Import_Texture_Fields[] = {
    {0, Field(kString, "dir"), "path", nullptr},
    {1, Field(kBool, "mip"), "includemip", nullptr},
};
ZPX_FIELD_INFO g_Light_Static_Fields[] = {
    {0, Field(kBool, "lsl"), "release unused light", &kFalse},
    {1, Field(kBool, "lsn"), "release unused normal", &kFalse},
    {2, Field(kBool, "ls2"), "automatic mode", &kFalse},
    {3, Field(kInt, "ls3"), "sample", &kInt_0},
    {4, Field(kInt, "ls4"), "smooth shadow", &kInt_0},
    {5, Field(kBool, "ls5"), "auto smooth", &kTrue},
    {6, Field(kFloat, "ls6"), "auto smooth value", &kFloat_30},
};
ZPX_FIELD_INFO g_Texture_Export_Fields[] = {
    {0, Field(kString, "dir"), "path", nullptr},
    {1, Field(kBool, "te0"), "Extract bitmap", &kFalse},
    {2, Field(kBool, "te1"), "Standard picture format", &kFalse},
    {3, Field(kBool, "te2"), "Save 1 TGA by mip in RGB(A)", &kFalse},
};
ZPX_FIELD_INFO g_Collision_Builder_Fields[] = {
    {0, Field(kInt, "cbt"), "collision_type", &kInt_0},
};
ZPX_FIELD_INFO g_Viewer_Config_Fields[] = {
    {0, Field(kBool, "cfg"), "Config", &kFalse},
    {1, Field(kString, "dir"), "lasOpenPath", &kText_Empty},
    {2, Field(kString, "nam"), "lasOpenName", &kText_Empty},
};
ZPX_FIELD_INFO g_Viewer_Ps2_Config_Fields[] = {
    {0, Field(kString, "ipa"), "IP", &kText_Ps2_Address}, {1, Field(kInt, "tim"), "TimeOut", &kInt_3000},
    {2, Field(kString, "elf"), "Elf", &kText_Elf},        {3, Field(kFloat, "aax"), "AntialiasX", &kFloat_1},
    {4, Field(kFloat, "aay"), "AntialiasY", &kFloat_1},   {5, Field(kInt, "int"), "Interlace", &kInt_0},
    {6, Field(kBool, "cul"), "Culling", &kTrue},
};
ZPX_FIELD_INFO g_Progressive_Image_Fields[] = {
    {0, Field(kBool, "xtn"), "external", &kFalse},
    {1, Field(kInt, "qua"), "quality", &kInt_75},
};
ZPX_FIELD_INFO g_Image_Converter_Fields[] = {
    {0, Field(kBool, "ic0"), "enable PC output format", &kTrue},
    {1, Field(kBool, "ic1"), "enable DC output format", &kFalse},
    {2, Field(kBool, "ic2"), "enable PS2 output format", &kFalse},
    {3, Field(kBool, "ic3"), "Fast flag", &kTrue},
    {4, Field(kBool, "ic4"), "Generate mipmap", &kTrue},
    {5, Field(kBool, "ic5"), "memory limit flag", &kFalse},
    {6, Field(kInt, "ic6"), "memory limit", &kInt_4096},
};
ZPX_FIELD_INFO g_Sound_Export_Fields[] = {
    {0, Field(kBool, "wve"), "Extract wav", &kFalse},
    {1, Field(kBool, "wvk"), "Convert to DreamCast", &kFalse},
    {2, Field(kBool, "wka"), "Convert to DreamCast ADPCM", &kFalse},
    {3, Field(kBool, "wkd"), "Convert to DreamCast downsample", &kFalse},
    {4, Field(kString, "dir"), "path", nullptr},
    {5, Field(kBool, "psa"), "Convert_To_Vag", &kFalse},
    {6, Field(kBool, "mer"), "Merge_Waveform", &kFalse},
};
ZPX_FIELD_INFO g_Mipmap_Tune_Fields[] = {
    {0, Field(kBool, "uto"), "tune unprocessed textures only", &kFalse},
};
ZPX_FIELD_INFO g_Complexify_Fields[] = {
    {0, Field(kBool, "sta"), "complexify_static", &kTrue},
    {1, Field(kBool, "pri"), "complexify_primitive", &kTrue},
    {2, Field(kBool, "pis"), "complexify_primitive_skin", &kTrue},
    {3, Field(kBool, "pgv"), "complexify_progressive", &kTrue},
    {4, Field(kBool, "pos"), "complexify_progressive_skin", &kTrue},
    {5, Field(kBool, "swi"), "show_wireframe", &kFalse},
};

// ---------------------------------------------------------------------------------------------------------
// The pending classes.

// One pending class: its place in the registration order, its record (label null for the unlabelled ones), its kind,
// its first slot and its field table (ZPX_PENDING_BARE: none).
#define ZPX_PENDING(order, id, name, parent, label, kind, first_slot, fields)                                          \
    {                                                                                                                  \
        {{ZPX_ID_OF(#id), nullptr, nullptr, name, int32_t(std::size(fields)), fields, nullptr, ZPX_ID_OF(#parent), 0}, \
         label},                                                                                                       \
            PENDING_KIND::kind, first_slot, order                                                                      \
    }
#define ZPX_PENDING_BARE(order, id, name, parent, label, kind)                                                         \
    {                                                                                                                  \
        {{ZPX_ID_OF(#id), nullptr, nullptr, name, 0, nullptr, nullptr, ZPX_ID_OF(#parent), 0}, label},                 \
            PENDING_KIND::kind, 0, order                                                                               \
    }

constexpr int kViewer_Config_Fields = int(std::size(g_Viewer_Config_Fields));

// clang-format off
PENDING_CLASS g_Pending[] = {
    ZPX_PENDING(2, ECFG, "EXPORT_CONFIG", NAME, nullptr, Namable, 0, g_Export_Config_Fields),
    ZPX_PENDING(3, EMCF, "EXPORT_MULTI_CONFIG", NAME, nullptr, Namable, 0, g_Export_Multi_Config_Fields),
    ZPX_PENDING(8, MTLM, "MERGE_MATERIALS", SCEP, "Merge Materials", Processor, 0, g_Merge_Materials_Fields),
    ZPX_PENDING(9, INCS, "INCLUDE_SCENE", SCEP, "Include Scene", Processor, 0, g_Include_Scene_Fields),
    ZPX_PENDING(10, SBLP, "STATIC_BUILDER_LIGHT_PREPROCESSING", SCEP, "Static Builder Light Preprocessing",
                Processor, 0, g_Light_Preprocessing_Fields),
    ZPX_PENDING(12, RSCR, "RUN_SCRIPT", SCEP, "Run Script", Processor, 0, g_Run_Script_Fields),
    ZPX_PENDING(13, IVRL, "IMPORT_VR", SCEP, "Import VR", Processor, 0, g_Import_Vr_Fields),
    ZPX_PENDING(14, TEXM, "MERGE_TEXTURES", SCEP, "Merge Textures", Processor, 0, g_Merge_Textures_Fields),
    ZPX_PENDING(17, PROB, "PROGRESSIVE_BUILDER", SCEP, "Progressive Mesh", Processor, 0, g_Progressive_Builder_Fields),
    ZPX_PENDING(18, STPB, "STRIP_BUILDER", SCEP, "Stripify", Processor, 0, g_Strip_Builder_Fields),
    ZPX_PENDING(19, SNAP, "GLOBAL_SNAP_SMOOTH", SCEP, "Global Snap & Smooth", Processor, 0, g_Snap_Smooth_Fields),
    ZPX_PENDING(21, OBWL, "OBJECT_WELD", SCEP, "Object Weld", Processor, 0, g_Object_Weld_Fields),
    ZPX_PENDING(22, IMTX, "IMPORT_TEXTURE", SCEP, "Import textures", Processor, 0, g_Import_Texture_Fields),
    ZPX_PENDING_BARE(23, TWSD, "TWO_SIDED", SCEP, "Two Sided", Processor),
    ZPX_PENDING(24, LTSC, "LIGHT_STATIC", SCEP, "Light Static", Processor, 0, g_Light_Static_Fields),
    ZPX_PENDING(25, TEXE, "TEXTURE_EXPORT", SCEP, "Export Textures", Processor, 0, g_Texture_Export_Fields),
    ZPX_PENDING_BARE(26, SEBD, "SECTOR_BUILDER", SCEP, "Sector Builder", Processor),
    ZPX_PENDING(28, COLB, "COLLISION_BUILDER", SCEP, "Collision Builder", Processor, 0, g_Collision_Builder_Fields),
    ZPX_PENDING(29, VCFG, "VIEWER_CONFIG", VWAP, "ZI3_Didi.exe", Namable, 0, g_Viewer_Config_Fields),
    ZPX_PENDING(30, VP2C, "VIEWER_PS2_CONFIG", VCFG, "ZI3_Didi_ps2.exe",
                Namable, kViewer_Config_Fields, g_Viewer_Ps2_Config_Fields),
    ZPX_PENDING(33, PIML, "PROGRESSIVE_IMAGE_TOOL", SCEP, "Progressive Textures", Processor, 0, g_Progressive_Image_Fields),
    ZPX_PENDING_BARE(35, MTCL, "MATERIAL_CLEANER", SCEP, "Material Cleaner", Processor),
    ZPX_PENDING(38, IMGC, "IMAGE_CONVERTER", SCEP, "Image Converter", Processor, 0, g_Image_Converter_Fields),
    ZPX_PENDING(39, SNDE, "SOUND_EXPORT", SCEP, "Sound Export", Processor, 0, g_Sound_Export_Fields),
    ZPX_PENDING(40, PSMT, "PS2_MIPMAP_TUNE", SCEP, "Ps2 mipmapping tune", Processor, 0, g_Mipmap_Tune_Fields),
    ZPX_PENDING(41, SCCY, "SCENE_COMPLEXIFY", SCEP, "Scene complexify", Processor, 0, g_Complexify_Fields),
};
// clang-format on
constexpr int kPending_Count = int(std::size(g_Pending));

ZPX_REFERENCE* Make_Pending(PENDING_CLASS& pending)
{
    const ZPX_CLASS_INFO* info = &pending.Record;
    switch (pending.Kind)
    {
    case PENDING_KIND::Processor:
        return new (std::nothrow) PENDING_PROCESSOR(info);
    case PENDING_KIND::Reference:
        return new (std::nothrow) PENDING_REFERENCE(info);
    case PENDING_KIND::Namable:
        // The viewer configurations are built on the core's viewer base when it has one; these stand-ins
        // are plain namable objects and cannot carry that base's fields.
        if (Zpx_Class_Derives(info, zpx_id::VWAP))
        {
            Not_Built_Line(info, "the viewer configuration on the core's viewer base");
            return nullptr;
        }
        return new (std::nothrow) PENDING_NAMABLE(info);
    }
    return nullptr;
}

template <int Index> ZPX_REFERENCE* Create_Pending()
{
    return Make_Pending(g_Pending[Index]);
}

template <int... Index> constexpr auto Make_Creators(std::integer_sequence<int, Index...>)
{
    return std::array<ZPX_CREATE_FUNCTION, sizeof...(Index)>{&Create_Pending<Index>...};
}

uint32_t Slot_Offset(PENDING_KIND kind, int slot)
{
    switch (kind)
    {
    case PENDING_KIND::Processor:
        return PENDING_PROCESSOR::Slot_Offset(slot);
    case PENDING_KIND::Namable:
        return PENDING_NAMABLE::Slot_Offset(slot);
    case PENDING_KIND::Reference:
        break;
    }
    return 0;
}

// Fills each record's create function and turns the tables' slot numbers into member offsets, once, when
// the library is loaded (before the core can call its entry).
struct Pending_Setup
{
    Pending_Setup()
    {
        static constexpr auto creators = Make_Creators(std::make_integer_sequence<int, kPending_Count>());
        for (int i = 0; i < kPending_Count; ++i)
        {
            PENDING_CLASS& pending = g_Pending[i];
            pending.Record.Create = creators[size_t(i)];
            ZPX_FIELD_INFO* fields = const_cast<ZPX_FIELD_INFO*>(pending.Record.Fields);
            for (int f = 0; f < pending.Record.Field_Count; ++f)
                fields[f].Offset = Slot_Offset(pending.Kind, pending.First_Slot + int(fields[f].Offset));
        }
    }
} g_Pending_Setup;
} // namespace

namespace zpx_tools
{
ZPX_CLASS_INFO* Pending_Class_Record(ZPX_ID id)
{
    for (PENDING_CLASS& pending : g_Pending)
        if (pending.Record.Id == id)
            return &pending.Record;
    return nullptr;
}

ZPX_CLASS_INFO* Pending_Class_At(int order)
{
    for (PENDING_CLASS& pending : g_Pending)
        if (pending.Order == order)
            return &pending.Record;
    return nullptr;
}
} // namespace zpx_tools
