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
constexpr int kSlot_Count = 7; // the widest pending class has 7 fields

enum class PENDING_KIND
{
    Processor, // derives from SCENE_PROCESSOR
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
constexpr float kFloat_30 = 30.0f;

constexpr ZPX_ID Field(unsigned char type, const char (&letters)[4])
{
    return ZPX_MAKE_ID(type, static_cast<unsigned char>(letters[0]), static_cast<unsigned char>(letters[1]),
                       static_cast<unsigned char>(letters[2]));
}
constexpr unsigned char kBool = ZPX_FIELD_BOOL;
constexpr unsigned char kInt = ZPX_FIELD_INT;
constexpr unsigned char kFloat = ZPX_FIELD_FLOAT;
constexpr unsigned char kString = ZPX_FIELD_STRING;

// Every class of the library is built. One example record stays, outside the registration order, so the
// tests can register it and check what a class not built yet does (its fields are LIGHT_STATIC's).
ZPX_FIELD_INFO g_Example_Fields[] = {
    {0, Field(kBool, "lsl"), "release unused light", &kFalse},
    {1, Field(kBool, "lsn"), "release unused normal", &kFalse},
    {2, Field(kBool, "ls2"), "automatic mode", &kFalse},
    {3, Field(kInt, "ls3"), "sample", &kInt_0},
    {4, Field(kInt, "ls4"), "smooth shadow", &kInt_0},
    {5, Field(kBool, "ls5"), "auto smooth", &kTrue},
    {6, Field(kFloat, "ls6"), "auto smooth value", &kFloat_30},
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

// clang-format off
PENDING_CLASS g_Pending[] = {
    ZPX_PENDING(-1, TNBY, "NOT_BUILT_EXAMPLE", SCEP, "Not Built Example", Processor, 0, g_Example_Fields),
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
