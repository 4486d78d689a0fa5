// STRIP_BUILDER: the PlayStation 2 pass over the primitives of a result (geometry/Ps2Batches.h does the cutting).
#include "frame/ToolContext.h"
#include "geometry/StripBuilder.h"
#include "zpx/geometry.h"
#include "zpx/kernel.h"
#include "zpx/material.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// Cuts the primitives of a finished geometry into PlayStation 2 batches and hands back either a
// new geometry or the one it was given. Apply_Ps2 checks the two limits, then sends a single
// primitive, or the primitives among the parts of a multi-geometry, through Convert_Ps2. That
// method flattens the commands, lets Ps2_Batches compute a list of steps into m_Ps2_Output, and
// replays the steps on an emptied clone. A null from Convert_Ps2 means "keep the original", so a
// source object is dropped only once its replacement is complete.
void Ps2_Drop(ZPX_REFERENCE* object)
{
    if (object != nullptr)
    {
        // The pair leaves the count where it was: an object with other holders survives, while one
        // that nobody holds yet rises to one and falls back to zero in Release.
        object->Add_Ref();
        object->Release();
    }
}

// The texture query returns this code and Convert_Ps2 looks for it in the result of Ps2_Batches,
// so that a texture failure, which already has its own log line, is not reported a second time.
constexpr int kCannot_Load = ZPX_ERROR_NOT_FOUND;

struct QUERY_CONTEXT
{
    STRIP_BUILDER* Builder;
    std::vector<std::string> Lines; // log lines, written in order by the builder
};
} // namespace

ZPX_GEOMETRY* STRIP_BUILDER::Apply_Ps2(ZPX_GEOMETRY* result)
{
    // The negated comparison also turns away a NaN, which a plain "<= 0" would let through;
    // infinity passes "> 0" and needs its own test.
    if (m_Max_Ps2_Entries < 4 || !(m_Max_Ps2_Uv > 0.0f) || std::isinf(m_Max_Ps2_Uv))
    {
        // Batches below 4 entries never end and a window of no width divides by zero: the primitives stay whole.
        zpx_tools::Tool_Log("STRIP_BUILDER: %s: \"max PS2 vertex-count\" %d (at least 4) or \"max PS2 UV\" %g (above "
                            "0) is out of range; the primitives are not cut into PlayStation 2 batches",
                            m_Geometry_Name.c_str(), int(m_Max_Ps2_Entries), double(m_Max_Ps2_Uv));
        // Said in the job's log as well: the user set the value and would otherwise not learn it was not used.
        char line[256];
        // A long geometry name cuts the message off at 255 characters instead of overrunning the
        // buffer.
        std::snprintf(line, sizeof line,
                      "STRIP_BUILDER Warning : %s : \"max PS2 vertex-count\" %d (at least 4) or \"max PS2 UV\" %g "
                      "(above 0) is out of range; the primitives are not cut into PlayStation 2 batches",
                      m_Geometry_Name.c_str(), int(m_Max_Ps2_Entries), double(m_Max_Ps2_Uv));
        Log_Line(line);
        return result;
    }
    if (result->Is_Kind_Of(zpx_id::PRIM))
    {
        ZPX_PRIMITIVE* copy = Convert_Ps2(static_cast<ZPX_PRIMITIVE*>(result));
        if (copy == nullptr)
            return result;
        // From here on the caller may use only the returned pointer.
        Ps2_Drop(result);
        return copy;
    }
    if (!result->Is_Kind_Of(zpx_id::MTGM))
        return result;
    auto* multi = static_cast<ZPX_MULTI_GEOM*>(result);
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* made = kernel != nullptr ? kernel->Create_Object(zpx_id::MTGM) : nullptr;
    if (made == nullptr || !made->Is_Kind_Of(zpx_id::MTGM))
    {
        Ps2_Drop(made);
        return result;
    }
    // The parts in their order, each replaced by its converted copy (or kept when its conversion gave up).
    auto* converted = static_cast<ZPX_MULTI_GEOM*>(made);
    // Parts that are not primitives go over as they are; a nested multi-geometry is not descended
    // into.
    for (int i = 0; i < multi->Part_Count(); ++i)
    {
        ZPX_GEOMETRY* part = multi->Get_Part(i);
        ZPX_GEOMETRY* copy = part != nullptr && part->Is_Kind_Of(zpx_id::PRIM)
                                 ? Convert_Ps2(static_cast<ZPX_PRIMITIVE*>(part))
                                 : nullptr;
        converted->Add_Part(copy != nullptr ? copy : part);
    }
    converted->Finish();
    // The old container goes last, because the kept parts are read from it until the loop ends.
    Ps2_Drop(multi);
    return converted;
}

// Returns a new primitive, or null when the pass, the clone or the replay fails; the source
// primitive is left unchanged in either case.
ZPX_PRIMITIVE* STRIP_BUILDER::Convert_Ps2(ZPX_PRIMITIVE* primitive)
{
    using namespace zpx_geometry;
    // Texture and material pointers travel through the pass as integers in Value; the query and
    // the replay below cast them back.
    std::vector<PS2_COMMAND> commands(size_t(primitive->Command_Count()));
    const ZPX_PRIMITIVE_COMMAND* source = primitive->Get_Commands();
    for (size_t i = 0; i < commands.size(); ++i)
        commands[i] = {source[i].Op, source[i].Value};
    const ZPX_VERTEX_DATA* data = primitive->Get_Vertex_Data();
    const bool has_channel = (data->Components & ZPX_VERTEX_UV_MASK) != 0 && data->Uv[0].Items != nullptr;
    const float* uv = has_channel ? &data->Uv[0].Items[0].u : nullptr;
    const size_t uv_count = has_channel && data->Uv[0].Count > 0 ? size_t(data->Uv[0].Count) : 0;
    PS2_SETTINGS settings;
    settings.Max_Entries = m_Max_Ps2_Entries;
    settings.Max_Uv = m_Max_Ps2_Uv;

    // The query captures nothing and reaches the builder and the collected lines through its user
    // pointer.
    QUERY_CONTEXT context{this, {}};
    auto query = [](void* user, intptr_t value, PS2_TEXTURE* texture) -> int
    {
        auto* context = static_cast<QUERY_CONTEXT*>(user);
        auto* object = reinterpret_cast<ZPX_REFERENCE*>(value);
        if (object == nullptr || !object->Is_Kind_Of(zpx_id::TEXU))
            return 0; // no unit: nothing bound
        auto* unit = static_cast<ZPX_TEXTURE_UNIT*>(object);
        const char* name = unit->Get_Name() != nullptr ? unit->Get_Name() : "";
        ZPX_IMAGE* image = unit->Get_Image();
        // The result of the load is ignored because asking for the image again shows whether it
        // worked.
        if (image == nullptr)
        {
            (void)unit->Load_Image(0);
            image = unit->Get_Image();
        }
        if (image == nullptr)
        {
            context->Lines.push_back(std::string("Strip Builder error : can't load ") + name);
            return kCannot_Load;
        }
        int width = 0, height = 0;
        image->Get_Size(&width, &height);
        if (width <= 0 || height <= 0)
        {
            context->Lines.push_back(std::string("Strip Builder error : the image of ") + name + " has no size");
            return kCannot_Load;
        }
        texture->Bound = true;
        texture->Width = width;
        texture->Height = height;
        const std::string& object_name = context->Builder->Object_Name();
        // A unit mirrored on both axes adds two lines. Mirroring does not stop the conversion;
        // such an axis is simply passed on as not clamped.
        for (int mode : {unit->Get_Address_U(), unit->Get_Address_V()})
            if (mode == 2)
                context->Lines.push_back("Warning : PS2 doesn't handle mirror ! (object : " + object_name + " )");
        texture->Clamp_U = unit->Get_Address_U() == 3;
        texture->Clamp_V = unit->Get_Address_V() == 3;
        return 0;
    };
    // m_Ps2_Output is a member shared by successive conversions, so its steps must be replayed
    // before the next primitive is converted.
    const int code =
        Ps2_Batches(commands.data(), commands.size(), primitive->Get_Indices(), size_t(primitive->Index_Count()), uv,
                    uv_count, settings, query, &context, m_Ps2_Output);
    // Written before the code is looked at, so that the reason for a failed load still reaches the
    // log.
    for (const std::string& line : context.Lines)
        Log_Line(line);
    if (code != PS2_OK)
    {
        if (code != kCannot_Load)
            zpx_tools::Tool_Log("STRIP_BUILDER: %s: the PlayStation 2 pass gave up with %d (%s); the primitive is "
                                "kept whole",
                                m_Geometry_Name.c_str(), code,
                                code == PS2_BEYOND_FORMAT ? "more than 65536 texture coordinates"
                                                          : "its index stream does not match its commands");
        return nullptr;
    }

    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* made = kernel != nullptr ? kernel->Clone(primitive) : nullptr;
    if (made == nullptr || !made->Is_Kind_Of(zpx_id::PRIM))
    {
        Ps2_Drop(made);
        return nullptr;
    }
    auto* copy = static_cast<ZPX_PRIMITIVE*>(made);
    ZPX_PRIMITIVE_COMMAND* held = copy->Get_Commands();
    // The clone's references to textures and materials are given back before its commands are
    // cleared. The operation is in the low 16 bits of Op, hence the mask.
    for (int i = 0; i < copy->Command_Count(); ++i)
    {
        const int32_t low = held[i].Op & 0xffff;
        if ((low == ZPX_PRIM_TEXTURE || low == ZPX_PRIM_MATERIAL) && held[i].Object != nullptr)
        {
            ZPX_REFERENCE* object = held[i].Object;
            held[i].Object = nullptr;
            object->Release();
        }
    }
    copy->Clear_Commands();
    copy->Clear_Indices();
    size_t next = 0;
    // A step either begins a command, adds a run of indices or changes a state. Object pointers in
    // the steps come from the source primitive's commands, so that primitive must stay alive
    // throughout the replay.
    for (const PS2_STEP& step : m_Ps2_Output.Steps)
    {
        if (step.Begin)
        {
            copy->Begin_Command(step.Op);
            continue;
        }
        if (step.Add)
        {
            uint32_t* entries = copy->Add_Indices(int(step.Value));
            // With 10 entries and next at 6, a run of 4 ends exactly at 10 and is copied; a run of
            // 5 would read past the end, so the half-built copy is dropped.
            if (entries == nullptr || next + size_t(step.Value) > m_Ps2_Output.Entries.size())
            {
                Ps2_Drop(copy);
                return nullptr;
            }
            std::memcpy(entries, m_Ps2_Output.Entries.data() + next, sizeof(uint32_t) * size_t(step.Value));
            next += size_t(step.Value);
            continue;
        }
        auto* object = reinterpret_cast<ZPX_REFERENCE*>(step.Value);
        switch (step.Op)
        {
        case ZPX_PRIM_TEXTURE:
            // An object of another kind is replayed as no texture.
            copy->Set_Texture(object != nullptr && object->Is_Kind_Of(zpx_id::TEXU)
                                  ? static_cast<ZPX_TEXTURE_UNIT*>(object)
                                  : nullptr,
                              0);
            break;
        case ZPX_PRIM_MATERIAL:
            copy->Set_Material(
                object != nullptr && object->Is_Kind_Of(zpx_id::MATL) ? static_cast<ZPX_MATERIAL*>(object) : nullptr);
            break;
        case ZPX_PRIM_BLEND:
            // Both blend values are packed into one: 0x00060005 gives 5 from the low half and 6
            // from the high half.
            copy->Set_Blend(uint32_t(step.Value) & 0xffff, uint32_t(step.Value) >> 16, 0);
            break;
        case ZPX_PRIM_ADDRESS_U:
            copy->Set_Layer_Param_A(uint32_t(step.Value), 0);
            break;
        case ZPX_PRIM_ADDRESS_V:
            copy->Set_Layer_Param_B(uint32_t(step.Value), 0);
            break;
        default:
            break;
        }
    }
    // Uv holds u and v in turn, so 300 floats are 150 coordinates. If that equals the source's
    // count, the clone keeps its own array; otherwise the array is resized and written in full.
    const size_t coordinates = m_Ps2_Output.Uv.size() / 2;
    if (has_channel && coordinates != uv_count)
    {
        if (copy->Set_Vertex_Format(0x100, int(coordinates)) != ZPX_OK)
        {
            Ps2_Drop(copy);
            return nullptr;
        }
        std::memcpy(copy->Get_Vertex_Data()->Uv[0].Items, m_Ps2_Output.Uv.data(), sizeof(float) * 2 * coordinates);
    }
    copy->Finish();
    return copy;
}
