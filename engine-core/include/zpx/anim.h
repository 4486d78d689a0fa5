// Animation: node animations ('HANM'), animation files ('ANFL') and the multi-animation ('MANI') that poses a
// node hierarchy with them.
//
// A node animation holds one track per animated node, found by the node's name: position keys (x, y, z),
// rotation keys (a unit quaternion x, y, z, w) and scale keys (x, y, z), each key at a time in frames. Between
// two keys positions and scales are interpolated linearly and rotations along the shorter arc; before the
// first key a track holds its first value and after the last key its last value. An animation also has a frame
// range (first and last frame), a frame rate ('Afps') and what happens to a time outside its range, chosen
// separately before the first frame and after the last one (Set_End_Mode).
//
// A multi-animation binds its animations to one node hierarchy (Init_Node_Hierarchy): the top node and every
// node below it, children in order, depth first. Pose computes the pose of one animation at a time, Blend
// mixes the poses of two animations, and Apply writes the pose into the nodes' local matrices. A node without
// a track in the posed animation keeps the matrix it had when the hierarchy was bound. A pose is kept as
// scale, rotation and translation per node; the local matrix is scale, then rotation, then translation.
//
// Clones of a multi-animation share its animations and have no hierarchy until they are bound to one.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/math.h"
#include "zpx/reference.h"

#include <cstdint>
#include <vector>

class ZPX_NODE;

namespace zpx_id
{
constexpr ZPX_ID MANI = ZPX_ID_OF("MANI");
constexpr ZPX_ID HANM = ZPX_ID_OF("HANM");
constexpr ZPX_ID ANFL = ZPX_ID_OF("ANFL");
constexpr ZPX_ID ATIM = ZPX_ID_OF("ATIM");
} // namespace zpx_id

namespace zpx_field
{
constexpr ZPX_ID Anim_Fps = ZPX_MAKE_ID('A', 'f', 'p', 's');        // HANM: frames per second (25)
constexpr ZPX_ID Anim_First = ZPX_MAKE_ID('A', 'f', 'r', '0');      // HANM: first frame of the range (0)
constexpr ZPX_ID Anim_Last = ZPX_MAKE_ID('A', 'f', 'r', '1');       // HANM: last frame of the range (0)
constexpr ZPX_ID Anim_End_Before = ZPX_MAKE_ID('!', 'e', 'n', 'b'); // HANM: end mode before the first frame
constexpr ZPX_ID Anim_End_After = ZPX_MAKE_ID('!', 'e', 'n', 'a');  // HANM: end mode after the last frame
constexpr ZPX_ID Clock_Time = ZPX_MAKE_ID('A', 't', 'i', 'm');      // ATIM: the current time (0)
} // namespace zpx_field

/// The animation clock of a scene ('ATIM', parent 'NAME'): a current time and a range {first, last}, fields
/// 'Atim', 'Afr0' and 'Afr1' (all 0 at first), stored with the clock.
class ZPX_EXPORT ZPX_ANIMATION : public ZPXC_NAMABLE
{
public:
    ZPX_ANIMATION();
    ZPX_CLASS_RECORD;

    virtual void Set_Time(float time) { m_Time = time; }
    virtual float Get_Time() const { return m_Time; }
    virtual void Get_Range(float* first, float* last) const;
    /// Sets the range as given (first may lie after last).
    [[nodiscard]] virtual int Set_Range(float first, float last);

protected:
    float m_Time = 0.0f;
    float m_First = 0.0f;
    float m_Last = 0.0f;
};

/// What a time outside an animation's range becomes.
enum : int
{
    ZPX_END_CLAMP = 0,     // the nearest end of the range
    ZPX_END_LOOP = 1,      // wrapped into the range
    ZPX_END_PING_PONG = 2, // reflected back and forth between the ends
};

/// Set_End_Mode selectors.
enum : int
{
    ZPX_END_BEFORE = -1, // times before the first frame
    ZPX_END_AFTER = 1,   // times after the last frame
};

/// One node's place: scale, rotation (unit quaternion x, y, z, w) and translation.
struct ZPX_NODE_POSE
{
    float Scale[3] = {1.0f, 1.0f, 1.0f};
    float Rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float Translation[3] = {0.0f, 0.0f, 0.0f};

    /// The local matrix: scale, then rotation, then translation (row vectors).
    ZPX_MATRIX To_Matrix() const;
    /// The pose of an affine matrix without shear (scales are the lengths of the first three rows).
    static ZPX_NODE_POSE From_Matrix(const ZPX_MATRIX& matrix);
    /// a where factor is 0, b where it is 1: scale and translation linearly, rotation along the shorter arc.
    static ZPX_NODE_POSE Mix(const ZPX_NODE_POSE& a, const ZPX_NODE_POSE& b, float factor);
};

/// A key of a track: a time in frames and up to four values.
struct ZPX_ANIM_KEY
{
    float Time = 0.0f;
    float Values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

/// Track kinds of a node track.
enum : int
{
    ZPX_TRACK_POSITION = 0, // 3 values
    ZPX_TRACK_ROTATION = 1, // 4 values: a quaternion x, y, z, w
    ZPX_TRACK_SCALE = 2,    // 3 values
    ZPX_TRACK_KINDS = 3,
};

/// A node animation ('HANM', parent 'NAME'). Fields 'Afps', 'Afr0', 'Afr1', '!enb', '!ena'.
class ZPX_EXPORT ZPX_NODE_ANIMATION : public ZPXC_NAMABLE
{
public:
    ZPX_NODE_ANIMATION();
    ~ZPX_NODE_ANIMATION() override;
    ZPX_CLASS_RECORD;
    int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// The first and last frame.
    virtual void Get_Range(float* first, float* last) const;
    [[nodiscard]] virtual int Set_Range(float first, float last);
    /// The end mode of one side (ZPX_END_BEFORE or ZPX_END_AFTER); 1 for another selector or mode.
    [[nodiscard]] virtual int Set_End_Mode(int selector, int mode);
    /// The end mode of one side; -1 for another selector.
    [[nodiscard]] virtual int Get_End_Mode(int selector) const;
    virtual float Get_Fps() const { return m_Fps; }

    /// Number of node tracks; the first is the root node's.
    [[nodiscard]] virtual int Track_Count() const { return static_cast<int>(m_Tracks.size()); }
    /// The node name of track index, null out of range.
    virtual const char* Get_Track_Name(int index) const;
    /// Adds a node track (empty) and returns its index; the name of an existing track returns that one.
    /// -1 for a null or empty name.
    [[nodiscard]] virtual int Add_Track(const char* node_name);
    /// Adds a key to one kind of a track, kept in time order (a key at a time already there replaces it).
    /// 4 for a track index out of range, 1 for an unknown kind.
    [[nodiscard]] virtual int Add_Key(int track, int kind, float time, const float* values);
    [[nodiscard]] virtual int Key_Count(int track, int kind) const;
    /// The key, null out of range.
    virtual const ZPX_ANIM_KEY* Get_Key(int track, int kind, int index) const;
    /// The name of the root node (the first track's), null without tracks.
    virtual const char* Get_Root_Name() const { return Get_Track_Name(0); }

    /// The time the tracks are read at for a time t: inside the range as it is, outside by the end modes.
    float Map_Time(float t) const;
    /// The pose of one track at time t (already mapped), starting from rest for kinds without keys.
    void Evaluate(int track, float t, const ZPX_NODE_POSE& rest, ZPX_NODE_POSE& out) const;

protected:
    struct Track
    {
        char* Name = nullptr;
        std::vector<ZPX_ANIM_KEY> Keys[ZPX_TRACK_KINDS];
    };
    void Clear_Tracks();

    float m_Fps;
    float m_First;
    float m_Last;
    int32_t m_End_Before;
    int32_t m_End_After;
    std::vector<Track> m_Tracks;
};

/// An animation file ('ANFL', parent 'NAME'): the animations of one exported file, held, in order.
class ZPX_EXPORT ZPX_ANIMATION_FILE : public ZPXC_NAMABLE
{
public:
    ~ZPX_ANIMATION_FILE() override;
    ZPX_CLASS_RECORD;
    int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    [[nodiscard]] virtual int Animation_Count() const { return static_cast<int>(m_Animations.size()); }
    virtual ZPX_NODE_ANIMATION* Get_Animation(int index) const;
    /// Appends the animation and holds it; 1 for null.
    [[nodiscard]] virtual int Add_Animation(ZPX_NODE_ANIMATION* animation);
    /// The first animation whose root node name equals name ignoring letter case; null when none.
    virtual ZPX_NODE_ANIMATION* Find_Animation(const char* root_name) const;

protected:
    std::vector<ZPX_NODE_ANIMATION*> m_Animations;
};

/// The multi-animation ('MANI', parent 'NAME'): animations (held) bound to one node hierarchy (held).
class ZPX_EXPORT ZPX_MULTI_ANIMATION : public ZPXC_NAMABLE
{
public:
    ~ZPX_MULTI_ANIMATION() override;
    ZPX_CLASS_RECORD;
    int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Shares the source's animations; the copy has no hierarchy.
    int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// Binds the hierarchy below top (top included, children in order, depth first) and every animation to
    /// it; the nodes' current local matrices become the rest pose and the current pose. 1 for a null top; 4
    /// when an animation has a track for a node the hierarchy lacks (the hierarchy is then left unbound).
    [[nodiscard]] virtual int Init_Node_Hierarchy(ZPX_NODE* top);
    [[nodiscard]] virtual int Animation_Count() const { return static_cast<int>(m_Animations.size()); }
    /// Appends the animation (held) and binds it to the hierarchy when there is one. 1 for an object that is
    /// not a node animation; 4 when a track names a node the hierarchy lacks (nothing added).
    [[nodiscard]] virtual int Add_Animation(ZPX_REFERENCE* animation);
    virtual ZPX_NODE_ANIMATION* Get_Animation(int index) const;
    /// The current pose := animation index at time t (in frames, mapped by its end modes). 4 for an index out
    /// of range; 1 without a hierarchy. The last two arguments are reserved (0).
    [[nodiscard]] virtual int Pose(int index, float time, int reserved_a, int reserved_b);
    /// The current pose := the pose of a at time ta mixed with the pose of b at tb by factor (0: all a, 1: all
    /// b). 4 for an index out of range; 1 without a hierarchy.
    [[nodiscard]] virtual int Blend(int a, float time_a, int b, float time_b, float factor, int reserved_a,
                                    int reserved_b);
    /// Writes the current pose into the local matrices of the hierarchy's nodes that some animation keys; a
    /// node no animation has a key for (the top node its owner places, a node the program moves) keeps its
    /// matrix. 1 without a hierarchy.
    [[nodiscard]] virtual int Apply();

    [[nodiscard]] virtual int Node_Count() const { return static_cast<int>(m_Nodes.size()); }
    virtual ZPX_NODE* Get_Node(int index) const;
    /// The current pose of node index, null out of range.
    virtual const ZPX_NODE_POSE* Get_Pose(int index) const;

protected:
    /// For each track of the animation, the index of its node in the hierarchy; false when one is missing.
    bool Bind(const ZPX_NODE_ANIMATION* animation, std::vector<int>& map) const;
    void Compute(int index, float time, std::vector<ZPX_NODE_POSE>& out) const;
    void Release_Nodes();

    std::vector<ZPX_NODE_ANIMATION*> m_Animations;
    std::vector<std::vector<int>> m_Maps; // per animation: track -> node index
    std::vector<ZPX_NODE*> m_Nodes;
    std::vector<ZPX_NODE_POSE> m_Rest;
    std::vector<ZPX_NODE_POSE> m_Pose;
};
