/*
 * Shrinks the tracks of interpolators plugged into a scene's objects, and takes the controller
 * away where a track is constant. Process_Object walks the plugs, recursing into dynamic plug-ins,
 * and passes each interpolator's track to Optimize_Keys, which picks a reducer by track class. The
 * reducer copies the keys into flat rows, thins the rows in place and builds a new track from
 * them; the source track's keys are not edited. Load must come before Reduce and Store, because
 * Store compares the rows left with the count Load recorded.
 */
#include "geometry/KeyframeOptimizer.h"

#include "frame/Log.h"
#include "frame/ProgressLog.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "zpx/kernel.h"
#include "zpx/value_keys.h"

#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <vector>

namespace
{
// The field table keeps the addresses of these defaults, so each has the type of its member: float
// for the tolerances, int32_t for the switches. The header repeats the same numbers as member
// initialisers.
constexpr float kPosition_Default = 0.075f;
constexpr float kRotation_Default = 0.00375f;
constexpr int32_t kReduce_Default = 1;
constexpr int32_t kCompress_Default = 0;

} // namespace

ZPX_FIELD_INFO KEYFRAME_OPTIMIZER::Fields[4] = {
    {ZPX_FIELD_OFFSET(KEYFRAME_OPTIMIZER, m_Position_Error), zpx_tools_field::Position_Error, "PositionError",
     &kPosition_Default},
    {ZPX_FIELD_OFFSET(KEYFRAME_OPTIMIZER, m_Rotation_Error), zpx_tools_field::Rotation_Error, "RotationError",
     &kRotation_Default},
    {ZPX_FIELD_OFFSET(KEYFRAME_OPTIMIZER, m_Reduce), zpx_tools_field::Reduce, "Reduce", &kReduce_Default},
    {ZPX_FIELD_OFFSET(KEYFRAME_OPTIMIZER, m_Compress), zpx_tools_field::Compress, "Compress", &kCompress_Default},
};

ZPX_LABEL_CLASS(KEYFRAME_OPTIMIZER, zpx_tools_id::KOPT, zpx_tools_id::SCEP, Fields, "Keyframe Optimizer");

// ---------------------------------------------------------------------------------------------------------
// KEY_REDUCER

void KEY_REDUCER::Set_Log(LOG* log, const char* owner)
{
    m_Log = log;
    // Only the pointer is kept, so the caller's string must outlive the reducer's use of it.
    m_Owner = owner != nullptr ? owner : "";
}

// Copies 1 + Dimension floats per key, so the track must really store unpacked float keys of that
// width. On a failure part way, rows already copied stay in m_Keys while m_Source_Count remains 0,
// so the rows must not be used.
int KEY_REDUCER::Load_Rows(ZPX_KEY_TRACK* track)
{
    m_Keys.Values.clear();
    m_Source_Count = 0;
    if (track == nullptr)
        return ZPX_ERROR_FAILED;
    const int count = track->Key_Count();
    const size_t stride = size_t(m_Keys.Stride());
    try
    {
        m_Keys.Values.reserve(size_t(count > 0 ? count : 0) * stride);
        for (int i = 0; i < count; ++i)
        {
            const auto* key = static_cast<const float*>(track->Get_Key(i));
            if (key == nullptr)
                return ZPX_ERROR_FAILED;
            m_Keys.Values.insert(m_Keys.Values.end(), key, key + stride);
        }
    }
    catch (const std::bad_alloc&)
    {
        return ZPX_ERROR_NO_MEMORY;
    }
    // Set only once every key is copied. Reduction changes m_Keys but not this count, which is how
    // Store_Track sees that keys were removed.
    m_Source_Count = count;
    return ZPX_OK;
}

int KEY_REDUCER::Reduce_Rows(float tolerance)
{
    return zpx_geometry::Reduce_Keys(m_Keys, tolerance);
}

// Builds a packed track from the current rows, or returns null if the object cannot be made, is no
// track, or refuses a key; a half-filled track is released, not returned.
ZPX_KEY_TRACK* KEY_REDUCER::Pack(ZPX_ID packed_class)
{
    ZPX_REFERENCE* object = zpx_tools::Get_Kernel()->Create_Object(packed_class);
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::TRAK))
    {
        if (object != nullptr)
            object->Release();
        return nullptr;
    }
    auto* track = static_cast<ZPX_KEY_TRACK*>(object);
    // The records are worked out over all rows at once and given to the track before its first
    // key, since the codes mean nothing without them.
    zpx_geometry::PACKED_KEYS packed = zpx_geometry::Pack_Keys(m_Keys);
    (void)track->Set_Packing(&packed.Records[0].Scale); // a track of this class always takes its records
    // Three values and a time at 8 bits each make 32 bits, one word; four values at 14 bits plus
    // an 8-bit time make 64 bits, two words.
    const size_t words = m_Keys.Dimension == 4 ? 2 : 1;
    for (size_t i = 0; i + words <= packed.Words.size(); i += words)
        if (track->Add_Key(&packed.Words[i]) != ZPX_OK)
        {
            track->Release();
            return nullptr;
        }
    // Keys whose times fall on one packed time code collapse to the first of them, which changes the motion the
    // track plays. Left unsaid, the user could not tell which tracks to export with keys further apart; one line
    // per track says so (a line per key gave hundreds of lines for one long track).
    if (m_Log != nullptr && !packed.Dropped.empty())
        m_Log->Get_Stream() << "Warning : " << packed.Dropped.size() << " of " << m_Keys.Count()
                            << " keys of a track of \"" << m_Owner
                            << "\" share their packed time with the key before them and are dropped (the first at time "
                            << m_Keys.Time(packed.Dropped.front()) << ")\r\n"
                            << std::flush;
    return track;
}

int KEY_REDUCER::Store_Track(ZPX_REF_PTR<ZPX_KEY_TRACK>& holder, int compress, ZPX_ID packed_class)
{
    ZPX_KEY_TRACK* old = holder.Get();
    if (old == nullptr)
        return ZPX_ERROR_FAILED;
    // Reduction only removes keys, so an equal count means unchanged rows. With 10 keys loaded and
    // 10 left the holder keeps its track; with compress set the track is rewritten even then.
    if (compress == 0 && m_Keys.Count() == m_Source_Count)
        return ZPX_OK;
    ZPX_KEY_TRACK* made = nullptr;
    if (compress != 0)
        made = Pack(packed_class);
    else
    {
        // The copy takes the old track's own class, so the rows can be added in the layout they
        // were read in.
        ZPX_REFERENCE* object = zpx_tools::Get_Kernel()->Create_Object(old->Get_Class_Info()->Id);
        if (object != nullptr && object->Is_Kind_Of(zpx_id::TRAK))
        {
            made = static_cast<ZPX_KEY_TRACK*>(object);
            for (int i = 0; i < m_Keys.Count(); ++i)
                if (made->Add_Key(&m_Keys.Values[size_t(i) * size_t(m_Keys.Stride())]) != ZPX_OK)
                {
                    made->Release();
                    made = nullptr;
                    break;
                }
        }
        else if (object != nullptr)
            object->Release();
    }
    // The holder has not been touched yet, so on failure it still has the old track.
    if (made == nullptr)
        return ZPX_ERROR_FAILED;
    // The old track stays held by the caller's own reference until the modes are copied.
    ZPX_REF_PTR<ZPX_KEY_TRACK> keep(old);
    holder.Assign(made);
    for (int side : {-1, 1})
        (void)made->Set_Out_Of_Range(side, old->Get_Out_Of_Range(side)); // modes of the same kinds
    return ZPX_OK;
}

// The packed class has to agree with the reducer's dimension, because Pack derives the words per
// key from the dimension and not from the class.
int POSITION_KEY_REDUCER::Store(ZPX_REF_PTR<ZPX_KEY_TRACK>& holder, int compress)
{
    return Store_Track(holder, compress, zpx_id::P3KY);
}

int ROTATION_KEY_REDUCER::Store(ZPX_REF_PTR<ZPX_KEY_TRACK>& holder, int compress)
{
    return Store_Track(holder, compress, zpx_id::P4KY);
}

// ---------------------------------------------------------------------------------------------------------
// KEYFRAME_OPTIMIZER

KEYFRAME_OPTIMIZER::KEYFRAME_OPTIMIZER()
{
    Reset_Fields();
}

// The control numbers 1129 and 1127 tie the two tables together and must match in both. The layout
// points at the template, so both are static. The two tolerances have no control on this page.
const FIELD_PAGE::LAYOUT& KEYFRAME_OPTIMIZER::Page_Layout()
{
    static const platform::DialogTemplate dialog_template = {
        "",
        186,
        60,
        "MS Sans Serif",
        8,
        {
            {1129, platform::ControlKind::CheckBox, "Reduce"},
            {1127, platform::ControlKind::CheckBox, "Compress"},
        },
    };
    static const FIELD_PAGE::LAYOUT layout = {
        &dialog_template,
        {
            {1129, zpx_tools_field::Reduce, FIELD_PAGE::VALUE::Check},
            {1127, zpx_tools_field::Compress, FIELD_PAGE::VALUE::Check},
        },
        0,
        {},
    };
    return layout;
}

int KEYFRAME_OPTIMIZER::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return m_Page.Open(this, Page_Layout(), "KEYFRAME_OPTIMIZER::Create_Dialog");
}

int KEYFRAME_OPTIMIZER::Close_Dialog(int save)
{
    return m_Page.Close(save);
}

int KEYFRAME_OPTIMIZER::Process_Node(ZPX_NODE* node)
{
    if (node == nullptr)
        return 0;
    // Borrowed from the node for the warning lines, so it is good only while the node keeps that
    // name.
    m_Owner = node->Get_Name() != nullptr ? node->Get_Name() : "";
    (void)Process_Object(node); // always 0
    return 0;
}

int KEYFRAME_OPTIMIZER::Optimize_Keys(ZPX_KEY_TRACK* track, ZPX_KEY_TRACK** out)
{
    // Cleared before any test, so every early return leaves the caller with null.
    if (out != nullptr)
        *out = nullptr;
    if (track == nullptr)
        return ZPX_ERROR_BAD_FIELD;
    std::unique_ptr<KEY_REDUCER> reducer;
    float tolerance = 0.0f;
    // LIN4 is the class with three values and LIND the one with four. Any other class, packed
    // tracks included, is turned down and stays as it is.
    if (track->Is_Class(zpx_id::LIN4))
    {
        reducer.reset(new (std::nothrow) POSITION_KEY_REDUCER());
        tolerance = m_Position_Error;
    }
    else if (track->Is_Class(zpx_id::LIND))
    {
        reducer.reset(new (std::nothrow) ROTATION_KEY_REDUCER());
        tolerance = m_Rotation_Error;
    }
    else
        return ZPX_ERROR_BAD_FIELD;
    if (reducer == nullptr)
        return ZPX_ERROR_NO_MEMORY;
    // Without a log the reducer still drops keys that share a packed time, but writes no warning.
    reducer->Set_Log(m_Log != nullptr || m_Parent != nullptr ? Get_Log() : nullptr, m_Owner);
    if (reducer->Load(track) != ZPX_OK)
        return ZPX_ERROR_BAD_FIELD;
    int result = 0;
    if (m_Reduce != 0)
    {
        result = reducer->Reduce(tolerance, 0);
        // Returns before Store, so out stays null and the caller takes the constant from the
        // unreduced track. With Reduce off this result never arises, and constant tracks keep
        // their controllers.
        if (result == zpx_geometry::KEYS_CONSTANT)
            return result;
    }
    if (reducer->Keys().Count() == 0)
        return result; // a track without keys stays as it is
    // Store swaps the track in this local holder, not in the controller. The holder lets go on
    // return, hence the extra reference for out. If Store fails, out stays null and the result is
    // unchanged, so the caller keeps the old track.
    ZPX_REF_PTR<ZPX_KEY_TRACK> holder(track);
    if (reducer->Store(holder, m_Compress) == ZPX_OK && holder.Get() != track && out != nullptr)
    {
        *out = holder.Get();
        (*out)->Add_Ref();
    }
    return result;
}

int KEYFRAME_OPTIMIZER::Process_Object(ZPXC_DYNAMIC* object)
{
    if (object == nullptr)
        return 0;
    // Going from the last plug to the first keeps the indexes still to come valid if clearing a
    // control takes a plug out.
    for (int i = object->Plug_Count(); i-- > 0;)
    {
        ZPX_PLUG* plug = object->Get_Plug(i);
        if (plug == nullptr || plug->Object == nullptr)
            continue;
        // Object and id are read out here, so nothing below touches the plug again once the
        // control may have been cleared.
        ZPX_REFERENCE* plugin = plug->Object;
        const ZPX_ID field = plug->Id;
        if (plugin->Is_Kind_Of(zpx_id::IERP))
        {
            auto* controller = static_cast<ZPX_INTERPOLATOR*>(plugin);
            ZPX_KEY_TRACK* track = controller->Get_Keys();
            if (track == nullptr)
                continue;
            ZPX_REF_PTR<ZPX_KEY_TRACK> source(track); // the controller may let it go below
            ZPX_KEY_TRACK* made = nullptr;
            const int result = Optimize_Keys(track, &made);
            if (result == zpx_geometry::KEYS_CONSTANT)
            {
                // The field keeps the value halfway between the first two keys of the unreduced track. A field
                // too small for the track's values would be overrun: the controller then stays.
                const int values = Zpx_Track_Value_Count(track);
                void* value = object->Get_Field_Value(field);
                const auto* k0 = static_cast<const float*>(track->Get_Key(0));
                const auto* k1 = static_cast<const float*>(track->Get_Key(1));
                // Evaluate writes all the values straight into the field's memory; three values
                // need at least 12 bytes there.
                if (value == nullptr || Zpx_Field_Value_Bytes(field) < values * int(sizeof(float)) || k0 == nullptr ||
                    k1 == nullptr)
                {
                    if (PROGRESS_LOG* log = Get_Log())
                        log->Get_Stream() << "Warning : a constant track of \"" << m_Owner
                                          << "\" drives a field that cannot hold its " << values
                                          << " values; its controller stays\r\n"
                                          << std::flush;
                }
                else
                {
                    // These are the first two source keys, not the two that survived: keys at
                    // times 0, 1 and 10 reduced to 0 and 10 are evaluated at 0.5.
                    int cursor = 0;
                    (void)track->Evaluate((k0[0] + k1[0]) * 0.5f, value, &cursor); // keys exist: always 0
                    (void)object->Set_Control(field, nullptr);
                }
            }
            else if (made != nullptr)
                (void)controller->Set_Keys(made);
            // Gives back the reference Optimize_Keys added for its caller.
            if (made != nullptr)
                made->Release();
        }
        else if (plugin->Is_Kind_Of(zpx_id::DYNA))
            (void)Process_Object(static_cast<ZPXC_DYNAMIC*>(plugin));
    }
    return 0;
}

int KEYFRAME_OPTIMIZER::Optimize_Node_Table(KEYFRAME_NODE_TABLE* table)
{
    if (table == nullptr)
        return 0;
    const int rows = table->Row_Count();
    const int columns = table->Column_Count();
    if (rows <= 0 || columns < 0)
        return 0;
    struct ROW
    {
        ZPX_REF_PTR<ZPX_REFERENCE> Object;
        std::vector<ZPX_REF_PTR<ZPX_NODE>> Nodes;
    };
    std::vector<ROW> kept(static_cast<size_t>(rows));
    // Rows are taken out from the last to the first, so removing row i does not shift those still
    // to be read. Each is kept under its old index, which preserves the order when they are put
    // back.
    for (int i = rows - 1; i >= 0; --i)
    {
        ROW& row = kept[size_t(i)];
        // The reference held here keeps the row's object alive after Remove_Row.
        row.Object.Assign(table->Get_Row_Object(i));
        for (int j = 0; j < columns; ++j)
        {
            ZPX_REFERENCE* made = zpx_tools::Get_Kernel()->Create_Object(zpx_id::BNOD);
            if (made == nullptr)
                continue;
            auto* node = static_cast<ZPX_NODE*>(made);
            row.Nodes.emplace_back(node);
            (void)table->Read_Cell(i, j, node);
            (void)Process_Object(node);
        }
        (void)table->Remove_Row(i);
    }
    for (int i = 0; i < rows; ++i)
    {
        // The new row is addressed as i below, which relies on Add_Row appending to the table
        // emptied above.
        const int row = table->Add_Row();
        (void)row;
        (void)table->Set_Row_Object(i, kept[size_t(i)].Object.Get());
        for (size_t j = 0; j < kept[size_t(i)].Nodes.size(); ++j)
            (void)table->Write_Cell(i, int(j), kept[size_t(i)].Nodes[j].Get());
    }
    return 0;
}
