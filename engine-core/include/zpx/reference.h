// Core object bases.
//
// ZPX_REFERENCE is the interface of every core object. ZPXC_REFERENCE and ZPXC_PLUGIN are inline, so the
// game can derive its own core classes from them without linking the core. ZPXC_DYNAMIC (fields, plugs,
// custom slot) and ZPXC_NAMABLE (a name) are exported by zpx_core.
//
// Reference rule: an object made by Create_Object or Clone arrives unheld (count 0). Every holder calls
// Add_Ref once and Release when done; Release destroys the object when the count reaches 0 or below, also
// when it is called on a fresh object. Operations that hand out an object add no reference.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/errors.h"
#include "zpx/ids.h"
#include "zpx/records.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

class ZPX_STORE_BUILDER;
class ZPX_STORAGE;
class ZPX_CLONAGE;

class ZPX_REFERENCE
{
public:
    virtual ~ZPX_REFERENCE() = default;
    /// The object's class record; kind tests walk its parent links.
    virtual const ZPX_CLASS_INFO* Get_Class_Info() const = 0;
    /// Adds one holder; returns the new count.
    virtual int Add_Ref() = 0;
    /// Drops one holder; destroys the object at 0 or below and returns 0, else the new count.
    virtual int Release() = 0;
    /// Writes the object's chunks (fields, data, slots) through the builder; 0 or a code.
    [[nodiscard]] virtual int Save_Chunks(ZPX_STORE_BUILDER* builder) = 0;
    /// Reads one chunk (for a list: its type) of the object's body; 3 when the chunk is not the class's.
    [[nodiscard]] virtual int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) = 0;
    /// Makes this object a copy of source (same class), mapping references through the cloning context.
    [[nodiscard]] virtual int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) = 0;

    /// True when the object's class is id or derives from it.
    bool Is_Kind_Of(ZPX_ID id) const { return Zpx_Class_Derives(Get_Class_Info(), id); }
    /// True when the object's own class is id.
    bool Is_Class(ZPX_ID id) const
    {
        const ZPX_CLASS_INFO* info = Get_Class_Info();
        return info != nullptr && info->Id == id;
    }
};

/// Destroys an object whose last holder let go. Destruction often releases further objects (a node its
/// children, a look-at control its target, which may hold the next one...), and chains of such objects can
/// be as long as a scene is large: an object that reaches 0 while another is being destroyed on the same
/// thread is queued and destroyed after it, so the stack stays flat whatever the shape of the graph.
/// Objects are destroyed in the order they were let go. One thread drains at a time (the queue lives in no
/// thread-local storage, which libraries loaded and unloaded at run time must not leave behind); another
/// thread releasing meanwhile destroys its objects itself, nested as before.
inline void Zpx_Destroy_Released(ZPX_REFERENCE* object)
{
    struct Queue
    {
        std::atomic<std::thread::id> Owner{};
        std::vector<ZPX_REFERENCE*> Pending;
    };
    static Queue queue;
    const std::thread::id self = std::this_thread::get_id();
    if (queue.Owner.load(std::memory_order_relaxed) == self)
    {
        try
        {
            queue.Pending.push_back(object);
            return;
        }
        catch (...)
        {
            // Out of memory for the queue: destroy at once, as a plain nested release would.
            delete object;
            return;
        }
    }
    std::thread::id none{};
    if (!queue.Owner.compare_exchange_strong(none, self, std::memory_order_acquire))
    {
        delete object; // another thread is draining
        return;
    }
    delete object;
    // The destroyed front of the queue is cut off now and then, so that the queue holds only what waits
    // (a long chain keeps a few) rather than every object the release reached.
    size_t next = 0;
    while (next < queue.Pending.size())
    {
        if (next >= 256 && next * 2 >= queue.Pending.size())
        {
            queue.Pending.erase(queue.Pending.begin(), queue.Pending.begin() + static_cast<std::ptrdiff_t>(next));
            next = 0;
        }
        delete queue.Pending[next++];
    }
    queue.Pending.clear();
    if (queue.Pending.capacity() > 4096)
        queue.Pending.shrink_to_fit();
    queue.Owner.store(std::thread::id{}, std::memory_order_release);
}

/// Reference counting for every core object.
class ZPXC_REFERENCE : public ZPX_REFERENCE
{
public:
    int Add_Ref() override { return ++m_Count; }
    int Release() override
    {
        if (--m_Count <= 0)
        {
            Zpx_Destroy_Released(this);
            return 0;
        }
        return m_Count;
    }
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER*) override { return ZPX_OK; }
    [[nodiscard]] int Load_Chunk(ZPX_ID, ZPX_STORAGE*) override { return ZPX_NOT_HANDLED; }
    [[nodiscard]] int Copy(ZPX_REFERENCE*, ZPX_CLONAGE*) override { return ZPX_OK; }
    /// Current number of holders (for tests and diagnostics).
    [[nodiscard]] int Get_Ref_Count() const { return m_Count; }

protected:
    int m_Count = 0;
};

/// An object that can be attached to another (a controller on a field, a custom plug-in on a node).
class ZPXC_PLUGIN : public ZPXC_REFERENCE
{
public:
    /// Called when the object is attached to host under the plug identifier id; 0 accepts.
    [[nodiscard]] virtual int Attach(ZPX_ID /*id*/, ZPX_REFERENCE* /*host*/) { return ZPX_OK; }
    /// Recomputes the object (a controller evaluates itself).
    virtual void Update() {}
};

/// A plug: a controller object attached to a field or role of its host, and its identifier.
struct ZPX_PLUG
{
    ZPX_REFERENCE* Object;
    ZPX_ID Id;
};

/// An object with fields described by its class chain, plugs (controllers) and a custom plug-in slot.
/// String fields are owned char* allocated with malloc (strdup) and freed with free.
class ZPX_EXPORT ZPXC_DYNAMIC : public ZPXC_PLUGIN
{
public:
    ZPXC_DYNAMIC();
    ~ZPXC_DYNAMIC() override;

    /// As ZPXC_REFERENCE::Release; the last release also frees the string fields of the whole class chain
    /// (the destructor alone cannot see the derived classes' fields).
    int Release() override;

    ZPX_CLASS_RECORD;
    /// Field chunks, root class first, in table order (no chunk for a null string), then a 'plug' list per
    /// plug. The writer adds the custom plug-in itself (a 'cust' list after everything the object writes).
    [[nodiscard]] int Save_Chunks(ZPX_STORE_BUILDER* builder) override;
    /// Reads a field chunk (size checked) or a 'plug' list; 3 for any other chunk.
    [[nodiscard]] int Load_Chunk(ZPX_ID id, ZPX_STORAGE* storage) override;
    /// Copies the values of the fields both classes share (strings duplicated), and the plugs and custom
    /// plug-in through the cloning context.
    [[nodiscard]] int Copy(ZPX_REFERENCE* source, ZPX_CLONAGE* clonage) override;

    /// Updates every controller plug.
    void Update() override;
    /// The custom plug-in slot; the object holds one reference on it. Null clears.
    [[nodiscard]] virtual int Set_Custom(ZPX_REFERENCE* custom);
    virtual ZPX_REFERENCE* Get_Custom() const { return m_Custom; }

    /// Pointer to the value of a field of the class chain (for a string, to its char*), null if unknown.
    virtual void* Get_Field_Value(ZPX_ID id);
    /// Sets a field from a pointer to a value of its type (for a string, a pointer to a const char*,
    /// which is copied). 8 when the field is unknown.
    [[nodiscard]] virtual int Set_Field_Value(ZPX_ID id, const void* value);
    [[nodiscard]] virtual int Plug_Count() const { return m_Plug_Count; }
    /// The plug at index, null out of range.
    virtual ZPX_PLUG* Get_Plug(int index);
    /// Removes the plug at index, releasing its object; 4 out of range.
    [[nodiscard]] virtual int Remove_Plug(int index);
    /// The first plug with that identifier, null when none.
    virtual ZPX_PLUG* Find_Plug(ZPX_ID id);
    /// Puts the controller on the plug id, replacing (and releasing) the one there; null removes it.
    [[nodiscard]] virtual int Set_Control(ZPX_ID id, ZPX_REFERENCE* controller);
    /// Appends a plug {controller, id}; the object holds the controller.
    [[nodiscard]] virtual int Add_Control(ZPX_REFERENCE* controller, ZPX_ID id);

    /// Gives every field of the class chain its default, root class first, in table order. 0, or the code
    /// of the first field that could not take its default (logged here; the others still get theirs).
    /// Not [[nodiscard]]: constructors call it and have no way to report, the log line is the report.
    int Reset_Fields();
    /// Frees every string field of the class chain and sets it to null.
    void Free_String_Fields();
    /// The field entry with that identifier in the class chain, null when none.
    const ZPX_FIELD_INFO* Find_Field(ZPX_ID id) const;
    /// Writes a field's value as text ("1", "3.5", "0.1 0.2 0.3 1" ...); 8 for an unknown field.
    [[nodiscard]] int Print_Field_Value(ZPX_ID id, char* buffer, size_t size);
    /// Reads a field's value from the text Print_Field_Value writes; 8 for an unknown field or bad text.
    [[nodiscard]] int Scan_Field_Value(ZPX_ID id, const char* text);

protected:
    ZPX_REFERENCE* m_Custom = nullptr;
    ZPX_PLUG* m_Plugs = nullptr;
    int m_Plug_Count = 0;
    int m_Plug_Capacity = 0;
};

/// A dynamic object with a name (field '@nam').
class ZPX_EXPORT ZPXC_NAMABLE : public ZPXC_DYNAMIC
{
public:
    ZPXC_NAMABLE();
    ~ZPXC_NAMABLE() override;
    ZPX_CLASS_RECORD;
    /// Stores a copy of the name (null clears it).
    [[nodiscard]] virtual int Set_Name(const char* name);
    virtual const char* Get_Name() const { return m_Name; }

protected:
    char* m_Name = nullptr;
};
