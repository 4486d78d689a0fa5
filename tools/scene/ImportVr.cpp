#include "scene/ImportVr.h"

#include "frame/ClassLabel.h"
#include "frame/ProgressLog.h"
#include "frame/SettingsPage.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "zpx/geometry.h"
#include "zpx/gfx.h"
#include "zpx/kernel.h"
#include "zpx/scene.h"

#include <cstring>
#include <new>

namespace
{

const PATH_SETTINGS_PAGE::LAYOUT kPage_Layout = {
    IMPORT_VR::kTemplate_Id,
    "Warp Name",
    IMPORT_VR::kPath_Edit,
    IMPORT_VR::kBrowse,
    PATH_SETTINGS_PAGE::BROWSE::Prefix,
    zpx_tools_field::Frame_File_Path,
};

const char* const kFace_Names[IMPORT_VR::kFace_Count] = {"DN", "BK", "UP", "FT", "RT", "LF"};

// Quarters of a face picture: first row and column in units of half the face, and the digit of the name.
struct QUARTER
{
    int Row;
    int Column;
    char Digit;
};
constexpr QUARTER kQuarters[4] = {{1, 0, '0'}, {1, 1, '1'}, {0, 1, '3'}, {0, 0, '2'}};

constexpr float kVertices[26][3] = {
    {-255, -255, -255}, {255, -255, -255}, {255, 255, -255}, {-255, 255, -255}, {-255, -255, 255}, {255, -255, 255},
    {255, 255, 255},    {-255, 255, 255},  {0, -255, -255},  {255, 0, -255},    {0, 255, -255},    {-255, 0, -255},
    {0, 0, -255},       {255, -255, 0},    {255, 0, 255},    {255, 255, 0},     {255, 0, 0},       {0, -255, 255},
    {0, 255, 255},      {-255, 0, 255},    {0, 0, 255},      {-255, -255, 0},   {-255, 255, 0},    {-255, 0, 0},
    {0, -255, 0},       {0, 255, 0},
};

constexpr ZPX_UV kCoordinates[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

// Corners c0..c3 of quad k (texture unit k), going round the quad.
constexpr uint16_t kQuads[24][4] = {
    {3, 10, 12, 11}, {10, 2, 9, 12},  {12, 9, 1, 8},   {11, 12, 8, 0},  {4, 19, 23, 21}, {19, 7, 22, 23},
    {23, 22, 3, 11}, {21, 23, 11, 0}, {4, 17, 20, 19}, {17, 5, 14, 20}, {20, 14, 6, 18}, {19, 20, 18, 7},
    {6, 14, 16, 15}, {14, 5, 13, 16}, {16, 13, 1, 9},  {15, 16, 9, 2},  {7, 18, 25, 22}, {18, 6, 15, 25},
    {25, 15, 2, 10}, {22, 25, 10, 3}, {5, 17, 24, 13}, {17, 4, 21, 24}, {24, 21, 0, 8},  {13, 24, 8, 1},
};

template <class T> int Create_Held(ZPX_REF_PTR<T>& holder, ZPX_ID id)
{
    ZPX_KERNEL* kernel = zpx_tools::Get_Kernel();
    ZPX_REFERENCE* object = kernel != nullptr ? kernel->Create_Object(id) : nullptr;
    if (object == nullptr)
        return ZPX_ERROR_NOT_FOUND;
    if (!object->Is_Kind_Of(id))
    {
        object->Add_Ref();
        object->Release();
        return ZPX_ERROR_NOT_FOUND;
    }
    holder.Assign(static_cast<T*>(object));
    return ZPX_OK;
}

bool Four_Bytes_A_Pixel(ZPX_ID format)
{
    return format == zpx_format::RGB || format == zpx_format::RGBA || format == zpx_format::RGBP ||
           format == zpx_format::RGBU;
}
} // namespace

ZPX_FIELD_INFO IMPORT_VR::Fields[1] = {
    {ZPX_FIELD_OFFSET(IMPORT_VR, m_Path), zpx_tools_field::Frame_File_Path, "path", nullptr},
};

ZPX_LABEL_CLASS(IMPORT_VR, zpx_tools_id::IVRL, zpx_tools_id::SCEP, Fields, "Import VR");

IMPORT_VR::IMPORT_VR()
{
    Reset_Fields();
}

IMPORT_VR::~IMPORT_VR()
{
    delete m_Page;
}

void IMPORT_VR::Report(const std::string& line)
{
    zpx_tools::Tool_Log("%s", line.c_str());
    if (PROGRESS_LOG* log = Get_Log())
        log->Get_Stream() << line << "\r\n" << std::flush;
}

int IMPORT_VR::Load_Picture(const std::string& file, ZPX_REF_PTR<ZPX_IMAGE>& picture)
{
    ZPX_REF_PTR<ZPX_IMAGE> loaded;
    int result = Create_Held(loaded, zpx_id::IMAG);
    if (result == ZPX_OK)
        result = loaded->Load_File(file.c_str());
    if (result != ZPX_OK)
    {
        Report("Import VR: the face picture \"" + file + "\" cannot be read (code " + std::to_string(result) + ")");
        return result;
    }
    const ZPX_IMAGE_HEADER* header = loaded->Get_Header();
    if (!Four_Bytes_A_Pixel(header->Format))
    {
        ZPX_IMAGE_HEADER wide = {zpx_format::RGBA, header->Width, header->Height, 1, 0};
        ZPX_IMAGE* converted = loaded->Convert(&wide);
        if (converted == nullptr)
        {
            Report("Import VR: the face picture \"" + file + "\" has pixels that cannot be widened to 32 bits");
            return ZPX_ERROR_BAD_DATA;
        }
        loaded.Assign(converted);
    }
    picture.Assign(loaded.Get());
    return ZPX_OK;
}

int IMPORT_VR::Build(ZPX_SCENE* scene)
{
    const std::string prefix = m_Path;

    // The face size, from the "ft" picture.
    ZPX_REF_PTR<ZPX_IMAGE> first;
    int result = Load_Picture(prefix + "_ft.tga", first);
    if (result != ZPX_OK)
        return result;
    int width = 0, height = 0;
    if (first->Get_Size(&width, &height) != ZPX_OK || width < 2)
    {
        Report("Import VR: \"" + prefix + "_ft.tga\" is too small for a cube face");
        return ZPX_ERROR_BAD_DATA;
    }
    m_Face_Size = width;
    const int half = width / 2;

    // The material and the 24 textures.
    ZPX_REF_PTR<ZPX_MATERIAL> material;
    result = Create_Held(material, zpx_id::MATL);
    if (result != ZPX_OK || (result = material->Set_Flags(0x100)) != ZPX_OK)
        return result;
    for (ZPX_REF_PTR<ZPX_TEXTURE_UNIT>& slot : m_Textures)
    {
        ZPX_REF_PTR<ZPX_TEXTURE_UNIT> unit;
        ZPX_REF_PTR<ZPX_IMAGE> image;
        const int32_t mipmaps = 1;
        const ZPX_IMAGE_HEADER format = {zpx_format::RGB, half, half, 1, 0};
        if ((result = Create_Held(unit, zpx_id::TEXU)) != ZPX_OK || (result = unit->Set_Address_U(3)) != ZPX_OK ||
            (result = unit->Set_Address_V(3)) != ZPX_OK ||
            (result = unit->Set_Field_Value(zpx_field::Texture_Mipmap, &mipmaps)) != ZPX_OK ||
            (result = Create_Held(image, zpx_id::IMAG)) != ZPX_OK || (result = image->Set_Format(&format)) != ZPX_OK ||
            (result = image->Set_Data(nullptr)) != ZPX_OK || (result = unit->Set_Image(image.Get())) != ZPX_OK)
        {
            Report("Import VR: a texture of " + std::to_string(half) + " pixels could not be made (code " +
                   std::to_string(result) + ")");
            return result;
        }
        slot.Assign(unit.Get());
    }

    // The faces, each cut into its four quarters.
    for (int face = 0; face < kFace_Count; ++face)
    {
        const std::string file = prefix + "_" + kFace_Names[face] + ".tga";
        ZPX_REF_PTR<ZPX_IMAGE> picture;
        if ((result = Load_Picture(file, picture)) != ZPX_OK)
            return result;
        int face_width = 0, face_height = 0;
        if (picture->Get_Size(&face_width, &face_height) != ZPX_OK || face_width < 2 * half || face_height < 2 * half)
        {
            Report("Import VR: \"" + file + "\" is " + std::to_string(face_width) + " x " +
                   std::to_string(face_height) + " pixels, smaller than the cube face (" + std::to_string(2 * half) +
                   " x " + std::to_string(2 * half) + ")");
            return ZPX_ERROR_BAD_DATA;
        }
        for (int q = 0; q < 4; ++q)
        {
            ZPX_TEXTURE_UNIT* unit = m_Textures[face * 4 + q].Get();
            char name[512];
            std::snprintf(name, sizeof name, "%s_%s%c.tga", prefix.c_str(), kFace_Names[face], kQuarters[q].Digit);
            if ((result = unit->Set_Name(name)) != ZPX_OK)
                return result;
            ZPX_IMAGE* quarter = unit->Get_Image();
            int source_pitch = 0, target_pitch = 0;
            auto* source = static_cast<const uint8_t*>(picture->Lock(0, ZPX_LOCK_READ, &source_pitch));
            auto* target = static_cast<uint8_t*>(quarter->Lock(0, ZPX_LOCK_WRITE, &target_pitch));
            if (source != nullptr && target != nullptr)
            {
                source +=
                    size_t(kQuarters[q].Row * half) * size_t(source_pitch) + size_t(kQuarters[q].Column * half) * 4;
                for (int row = 0; row < half; ++row)
                    std::memcpy(target + size_t(row) * size_t(target_pitch),
                                source + size_t(row) * size_t(source_pitch), size_t(half) * 4);
            }
            int unlocked = picture->Unlock(0);
            int target_unlocked = quarter->Unlock(0);
            if (source == nullptr || target == nullptr || unlocked != ZPX_OK || target_unlocked != ZPX_OK)
            {
                Report("Import VR: the pixels of \"" + std::string(name) + "\" could not be copied");
                return ZPX_ERROR_FAILED;
            }
        }
    }

    // The cube: 26 positions, 4 texture coordinates, one quad per texture.
    ZPX_REF_PTR<ZPX_PRIMITIVE> primitive;
    if ((result = Create_Held(primitive, zpx_id::PRIM)) != ZPX_OK ||
        (result = primitive->Set_Vertex_Format(ZPX_VERTEX_POSITIONS, 26)) != ZPX_OK)
        return result;
    ZPX_VERTEX_DATA* data = primitive->Get_Vertex_Data();
    for (int i = 0; i < 26; ++i)
        data->Positions[i] = ZPX_VECTOR(kVertices[i][0], kVertices[i][1], kVertices[i][2]);
    if ((result = primitive->Finish()) != ZPX_OK || (result = primitive->Set_Vertex_Format(0x100, 4)) != ZPX_OK)
        return result;
    data = primitive->Get_Vertex_Data();
    for (int i = 0; i < 4; ++i)
        data->Uv[0].Items[i] = kCoordinates[i];
    if ((result = primitive->Set_Material(material.Get())) != ZPX_OK)
        return result;
    for (int k = 0; k < kTexture_Count; ++k)
    {
        if ((result = primitive->Set_Texture(m_Textures[k].Get(), 0)) != ZPX_OK ||
            (result = primitive->Begin_Command(ZPX_PRIM_QUADS)) != ZPX_OK)
            return result;
        uint32_t* entries = primitive->Add_Indices(4);
        if (entries == nullptr)
            return ZPX_ERROR_NO_MEMORY;
        const uint16_t* c = kQuads[k];
        entries[0] = c[0] | (0u << 16);
        entries[1] = c[3] | (3u << 16);
        entries[2] = c[1] | (1u << 16);
        entries[3] = c[2] | (2u << 16);
    }

    // The mesh under the scene, the textures on its device, the material in its list, then the camera. A call
    // on the mesh, the camera or the device that fails does not stop the others (the cube and its camera are
    // made as far as they can be); the first such failure is the build's result, so that it is reported.
    int problem = ZPX_OK;
    auto note = [&problem](int code)
    {
        if (problem == ZPX_OK && code != ZPX_OK)
            problem = code;
    };
    ZPX_REF_PTR<ZPX_MESH> mesh;
    if ((result = Create_Held(mesh, zpx_id::MESH)) != ZPX_OK)
        return result;
    note(mesh->Set_Geometry(primitive.Get()));
    note(mesh->Set_Name(m_Path));
    note(mesh->Set_Parent(scene));
    if (ZPX_GFX* device = scene->Get_Gfx())
        for (ZPX_REF_PTR<ZPX_TEXTURE_UNIT>& unit : m_Textures)
            if (device->Add_Texture(unit.Get()) != ZPX_OK)
                zpx_tools::Tool_Log("IMPORT_VR: a texture did not join the scene's device");
    note(scene->Add_Material(material.Get()));

    // The camera at the centre, looking towards +Y with a right angle of view.
    ZPX_REF_PTR<ZPX_CAMERA> camera;
    if ((result = Create_Held(camera, zpx_id::CAME)) != ZPX_OK)
        return result;
    // A right angle in radians, the float nearest to pi / 2 (1.5707964).
    const float fov = static_cast<float>(3.14159265358979 * (1.0 / 180.0) * 90.0);
    ZPX_TRANSFORM transform;
    transform.flags = 0;
    transform.Set_Lookat(ZPX_VECTOR_0, ZPX_VECTOR_Y, ZPX_LOOKAT_ROW_Z);
    note(camera->Set_Field_Value(zpx_field::Camera_Fov, &fov));
    note(camera->Set_Name("CameraVR"));
    note(camera->Set_Field_Value(zpx_field::Transform, &transform));
    note(camera->Set_Parent(scene));
    note(scene->Set_Camera(camera.Get()));
    if (problem != ZPX_OK)
        Report("Import VR: the cube or its camera was not made whole (code " + std::to_string(problem) + ")");
    return problem;
}

ZPX_SCENE* IMPORT_VR::Process(ZPX_SCENE* scene)
{
    m_Stop_Code = 0;
    if (scene == nullptr)
    {
        m_Stop_Code = ZPX_ERROR_FAILED;
        return nullptr;
    }
    if (m_Path == nullptr || m_Path[0] == 0)
        return scene;
    if (PROGRESS_LOG* log = Get_Log())
        log->Printf("%s", m_Path);
    // The scene goes on to the next processor whatever the build did, as the build left it. A failed build
    // is reported all the same (its line in the log, its code kept as the stop code, which the job takes as
    // a failure met on the way): passed on in silence, a missing face picture would end in a job reported
    // as done with no cube in its scene.
    int result = Build(scene);
    if (result != ZPX_OK)
    {
        Report("Import VR: no cube was made from \"" + std::string(m_Path) + "\" (code " + std::to_string(result) +
               ")");
        m_Stop_Code = result;
    }
    return scene;
}

void IMPORT_VR::List_Files(ZPX_SCENE* scene, std::vector<ZPX_JOB_FILE>& files)
{
    SCENE_PROCESSOR::List_Files(scene, files);
    if (m_Path == nullptr || m_Path[0] == 0)
        return;
    // The pictures Build opens, named as it names them: the "ft" face for the size, then the six faces. Only
    // the prefix was listed before, and an output naming a face picture replaced it with the saved scene.
    const std::string prefix = m_Path;
    const std::string what = std::string(Label()) + " face picture";
    Add_Picture_Input(files, what, prefix + "_ft.tga");
    for (const char* face : kFace_Names)
        Add_Picture_Input(files, what, prefix + "_" + face + ".tga");
}

int IMPORT_VR::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return zpx_tools::Open_Settings_Page(m_Page, "IMPORT_VR::Create_Dialog", this, kPage_Layout);
}

int IMPORT_VR::Close_Dialog(int save)
{
    return zpx_tools::Close_Settings_Page(m_Page, save);
}
