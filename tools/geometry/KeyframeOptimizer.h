// KEYFRAME_OPTIMIZER ('KOPT', "Keyframe Optimizer"): shrinks the keyframe animation of a scene.
//
// On every node, every interpolator plugged into it (and, inside dynamic plug-ins, theirs) whose track is a
// position track ('LIN\x04', three values, tolerance "PositionError") or a four-value track ('LIND',
// tolerance "RotationError") loses the keys that the straight line between their neighbours reproduces
// within the tolerance (KeyReduce.h). A track reduced to two keys within the tolerance of each other is
// constant: the field takes the track's value halfway between its first two keys and the controller goes.
// With "Compress" every handled track is rewritten as 'P3KY' or 'P4KY'. Keys that packing drops (their time code equals
// the last one added) are each named in a warning line. Fields: 'Apos' "PositionError" (0.075), 'Arot' "RotationError"
// (0.00375),
// '\x01red' "Reduce" (true), '\x01pak' "Compress" (false).
#pragma once

#include "frame/FieldPage.h"
#include "frame/RefPtr.h"
#include "frame/SceneProcessor.h"
#include "geometry/KeyReduce.h"
#include "zpx/classdecl.h"

class ZPX_KEY_TRACK;
class LOG;

namespace zpx_tools_field
{
constexpr ZPX_ID Position_Error = ZPX_MAKE_ID(ZPX_FIELD_FLOAT, 'p', 'o', 's'); // KEYFRAME_OPTIMIZER
constexpr ZPX_ID Rotation_Error = ZPX_MAKE_ID(ZPX_FIELD_FLOAT, 'r', 'o', 't'); // KEYFRAME_OPTIMIZER
constexpr ZPX_ID Reduce = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'r', 'e', 'd');          // KEYFRAME_OPTIMIZER
constexpr ZPX_ID Compress = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'p', 'a', 'k');        // KEYFRAME_OPTIMIZER
} // namespace zpx_tools_field

/// The keys of one track while it is reduced and stored again.
class KEY_REDUCER
{
public:
    virtual ~KEY_REDUCER() = default;
    /// Copies every key of the track. 0, or 1 when the track's keys cannot be read.
    virtual int Load(ZPX_KEY_TRACK* track) = 0;
    /// KEYS_CONSTANT (3) when the track is constant within tolerance, else 0. The second argument is unused.
    virtual int Reduce(float tolerance, int unused) = 0;
    /// Rewrites the holder's track when keys were removed or compress is set (the old out-of-range modes
    /// kept); leaves it alone otherwise. 0, or a code when the new track cannot be made.
    virtual int Store(ZPX_REF_PTR<ZPX_KEY_TRACK>& holder, int compress) = 0;

    /// Where the reducer reports what it leaves out (keys of equal time, keys packing drops); may be null.
    void Set_Log(LOG* log, const char* owner);
    const zpx_geometry::KEY_ROWS& Keys() const { return m_Keys; }

protected:
    explicit KEY_REDUCER(int dimension) { m_Keys.Dimension = dimension; }
    int Load_Rows(ZPX_KEY_TRACK* track);
    int Reduce_Rows(float tolerance);
    int Store_Track(ZPX_REF_PTR<ZPX_KEY_TRACK>& holder, int compress, ZPX_ID packed_class);
    ZPX_KEY_TRACK* Pack(ZPX_ID packed_class);

    zpx_geometry::KEY_ROWS m_Keys;
    int m_Source_Count = 0;
    LOG* m_Log = nullptr;
    const char* m_Owner = "";
};

/// Keys of 16 bytes {time, x, y, z}; packs into 'P3KY'.
class POSITION_KEY_REDUCER : public KEY_REDUCER
{
public:
    POSITION_KEY_REDUCER() : KEY_REDUCER(3) {}
    int Load(ZPX_KEY_TRACK* track) override { return Load_Rows(track); }
    int Reduce(float tolerance, int /*unused*/) override { return Reduce_Rows(tolerance); }
    int Store(ZPX_REF_PTR<ZPX_KEY_TRACK>& holder, int compress) override;
    ZPX_KEY_TRACK* Pack_P3KY() { return Pack(zpx_id::P3KY); }
};

/// Keys of 20 bytes {time, four values}; packs into 'P4KY'.
class ROTATION_KEY_REDUCER : public KEY_REDUCER
{
public:
    ROTATION_KEY_REDUCER() : KEY_REDUCER(4) {}
    int Load(ZPX_KEY_TRACK* track) override { return Load_Rows(track); }
    int Reduce(float tolerance, int /*unused*/) override { return Reduce_Rows(tolerance); }
    int Store(ZPX_REF_PTR<ZPX_KEY_TRACK>& holder, int compress) override;
    ZPX_KEY_TRACK* Pack_P4KY() { return Pack(zpx_id::P4KY); }
};

/// A table of rows for Optimize_Node_Table: each row an object and Column_Count node cells.
class KEYFRAME_NODE_TABLE
{
public:
    virtual ~KEYFRAME_NODE_TABLE() = default;
    virtual int Row_Count() = 0;
    virtual int Column_Count() = 0;
    virtual ZPX_REFERENCE* Get_Row_Object(int row) = 0;
    virtual int Read_Cell(int row, int column, ZPX_NODE* node) = 0;
    virtual int Remove_Row(int row) = 0;
    virtual int Add_Row() = 0;
    virtual int Set_Row_Object(int row, ZPX_REFERENCE* object) = 0;
    virtual int Write_Cell(int row, int column, ZPX_NODE* node) = 0;
};

class KEYFRAME_OPTIMIZER : public SCENE_PROCESSOR
{
public:
    KEYFRAME_OPTIMIZER();
    int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    int Close_Dialog(int save) override;
    FIELD_PAGE* Get_Page() const { return m_Page.Get(); }
    static const FIELD_PAGE::LAYOUT& Page_Layout();

    /// Process_Object (node); always 0.
    int Process_Node(ZPX_NODE* node) override;

    /// Optimises every interpolator plugged into the object, plugs from the last to the first, and recurses
    /// into dynamic plug-ins. 0.
    virtual int Process_Object(ZPXC_DYNAMIC* object);
    /// The reduced (or packed) copy of the track in out, held for the caller, or null when the track stays.
    /// 0, 3 when the track is constant (out stays null), 8 for a track class that is not handled.
    virtual int Optimize_Keys(ZPX_KEY_TRACK* track, ZPX_KEY_TRACK** out);
    /// Runs Process_Object on every node cell of the table, taking the rows out and putting them back. 0.
    virtual int Optimize_Node_Table(KEYFRAME_NODE_TABLE* table);

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[4];

protected:
    int32_t m_Reduce = 1;
    int32_t m_Compress = 0;
    float m_Position_Error = 0.075f;
    float m_Rotation_Error = 0.00375f;
    FIELD_PAGE_HOLDER m_Page;
    const char* m_Owner = ""; // name of the node being worked on, for the log lines
};
