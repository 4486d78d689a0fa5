// The viewer-application base 'VWAP': its fields and command line.
#include "kernel/CoreClasses.h"
#include "kernel/CoreLog.h"
#include "zpx/kernel.h"
#include "zpx/scene.h"
#include "zpx/storage.h"
#include "zpx/viewer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

namespace
{

// Keeps the viewer application's settings in a table of named fields with defaults, and fills them
// from command-line arguments. The table's offsets are put in during static initialization, and
// the constructor then resets the fields. The application also holds one counted reference to a
// scene, which both Load_Scene methods replace through Set_Scene. Window and device setup is only
// a base here: the window pointer is kept, while Run and the device methods report that nothing
// was handled.
const int32_t kFalse = 0;
const int32_t kTrue = 1;
const int32_t kZero = 0;
const int32_t kWidth = 640;
const int32_t kHeight = 480;
const int32_t kDepth = 32;
const int32_t kZ_Buffer = 24;
const int32_t kDirect_Sound = 1;
const float kSpeed = 1.0f;
const char* const kLibrary = "zpx_dx8";

using namespace zpx_viewer_field;
// Each row has its offset, id, name and a pointer to its default. The offsets start as 0 and are
// filled in by Viewer_Layout::Fill. For Library the default is itself a pointer, so the row holds
// the address of kLibrary.
ZPX_FIELD_INFO g_Viewer_Fields[] = {
    {0, Full_Screen, "FullScreen", &kFalse},
    {0, Driver, "Driver", &kZero},
    {0, Width, "Width", &kWidth},
    {0, Height, "Height", &kHeight},
    {0, Depth, "Depth", &kDepth},
    {0, Z_Buffer, "ZBuffer", &kZ_Buffer},
    {0, W_Buffer, "WBuffer", &kFalse},
    {0, High_Quality, "HighQualityTexture", &kFalse},
    {0, Collisions, "Collisions", &kTrue},
    {0, Verbose, "Verbose", &kFalse},
    {0, Auto_Camera, "AutoCameraSwitch", &kFalse},
    {0, Sound_Device, "SoundDevice", &kDirect_Sound},
    {0, Speed, "Speed", &kSpeed},
    {0, Library, "Library", &kLibrary},
    {0, Scene_Path, "ScenePath", nullptr},
    {0, Batch, "Batch", &kFalse},
    {0, Debug, "Debug", &kFalse},
};

class Viewer_Layout : public ZPXC_VIEWER_APP
{
public:
    static void Fill()
    {
        // Must list the members in the same order as the rows of g_Viewer_Fields, since they are
        // matched by position alone.
        const uint32_t offsets[] = {
            ZPX_FIELD_OFFSET(Viewer_Layout, m_Full_Screen), ZPX_FIELD_OFFSET(Viewer_Layout, m_Driver),
            ZPX_FIELD_OFFSET(Viewer_Layout, m_Width),       ZPX_FIELD_OFFSET(Viewer_Layout, m_Height),
            ZPX_FIELD_OFFSET(Viewer_Layout, m_Depth),       ZPX_FIELD_OFFSET(Viewer_Layout, m_Z_Buffer),
            ZPX_FIELD_OFFSET(Viewer_Layout, m_W_Buffer),    ZPX_FIELD_OFFSET(Viewer_Layout, m_High_Quality),
            ZPX_FIELD_OFFSET(Viewer_Layout, m_Collisions),  ZPX_FIELD_OFFSET(Viewer_Layout, m_Verbose),
            ZPX_FIELD_OFFSET(Viewer_Layout, m_Auto_Camera), ZPX_FIELD_OFFSET(Viewer_Layout, m_Sound_Device),
            ZPX_FIELD_OFFSET(Viewer_Layout, m_Speed),       ZPX_FIELD_OFFSET(Viewer_Layout, m_Library),
            ZPX_FIELD_OFFSET(Viewer_Layout, m_Scene_Path),  ZPX_FIELD_OFFSET(Viewer_Layout, m_Batch),
            ZPX_FIELD_OFFSET(Viewer_Layout, m_Debug),
        };
        // Catches a row added on one side only; two rows swapped would still compile.
        static_assert(sizeof offsets / sizeof offsets[0] == sizeof g_Viewer_Fields / sizeof g_Viewer_Fields[0]);
        for (size_t i = 0; i < sizeof offsets / sizeof offsets[0]; ++i)
            g_Viewer_Fields[i].Offset = offsets[i];
    }
};
// The constructor of this one global fills the offsets when the program or library is loaded. It
// has to stay below the table it writes to.
struct Viewer_Setup
{
    Viewer_Setup() { Viewer_Layout::Fill(); }
} g_Viewer_Setup;

ZPX_REGISTER_CORE_CLASS(ZPXC_VIEWER_APP::Class_Info);

// The field of the class chain named name (letter case ignored), null when none.
const ZPX_FIELD_INFO* Field_Named(const ZPX_CLASS_INFO* info, const std::string& name)
{
    // Starts at the most derived class, so its field wins over one of the same name in a parent.
    for (; info != nullptr; info = info->Parent)
        for (int i = 0; i < info->Field_Count; ++i)
            if (info->Fields[i].Name != nullptr && strcasecmp(info->Fields[i].Name, name.c_str()) == 0)
                return &info->Fields[i];
    return nullptr;
}
} // namespace

ZPXC_VIEWER_APP::ZPXC_VIEWER_APP()
{
    // While this runs the object is not yet of any derived class, so a derived class has to see to
    // its own fields.
    Reset_Fields();
}

ZPXC_VIEWER_APP::~ZPXC_VIEWER_APP()
{
    Set_Scene(nullptr);
    // Both strings are released with free, so whatever sets them must use malloc-style memory or
    // null.
    std::free(m_Library);
    std::free(m_Scene_Path);
    m_Library = nullptr;
    m_Scene_Path = nullptr;
}

ZPX_CLASS(ZPXC_VIEWER_APP, zpx_id::VWAP, zpx_id::NAME, g_Viewer_Fields);

int ZPXC_VIEWER_APP::Init_Window(void* window)
{
    // Only the pointer is kept; the destructor does not destroy the window.
    m_Window = window;
    return ZPX_OK;
}

int ZPXC_VIEWER_APP::Run(RUN_CALLBACK /*callback*/)
{
    // The callback is never called, so a caller that waits for it must look at the result instead.
    zpx_core::Core_Log("ZPXC_VIEWER_APP::Run: this core has no viewer loop");
    return ZPX_NOT_HANDLED;
}

int ZPXC_VIEWER_APP::Init_Gfx()
{
    // Sound and pad below answer the same way: not OK, so a caller can tell that no device was set
    // up.
    return ZPX_NOT_HANDLED;
}

int ZPXC_VIEWER_APP::Init_Snd()
{
    return ZPX_NOT_HANDLED;
}

int ZPXC_VIEWER_APP::Init_Pad()
{
    return ZPX_NOT_HANDLED;
}

// Applies leading options and returns the place of the first argument it did not take. For
// "-Width=800", "-fullscreen", "scene" it sets both fields and returns the place of "scene". The
// list must end with null, and options applied before a stop stay applied.
char** ZPXC_VIEWER_APP::Init_From_Args(char** arguments)
{
    if (arguments == nullptr)
        return nullptr;
    for (; *arguments != nullptr; ++arguments)
    {
        const char* argument = *arguments;
        // A program name would stop the scan right here, so the caller passes the list from the
        // first real argument on.
        if (argument[0] != '-')
            return arguments;
        const char* equals = std::strchr(argument, '=');
        // Splits at the first '=', so a value may contain more of them: "-ScenePath=a=b" gives the
        // value "a=b".
        std::string name = equals != nullptr ? std::string(argument + 1, equals) : std::string(argument + 1);
        const ZPX_FIELD_INFO* field = Field_Named(Get_Class_Info(), name);
        if (field == nullptr)
            return arguments;
        int result;
        if (equals == nullptr)
        {
            // Only a yes/no field may stand without a value; a bare "-Width" is handed back to the
            // caller.
            if (ZPX_FIELD_TYPE(field->Id) != ZPX_FIELD_BOOL)
                return arguments;
            const int32_t on = 1;
            result = Set_Field_Value(field->Id, &on);
        }
        else
            result = Scan_Field_Value(field->Id, equals + 1);
        if (result != ZPX_OK)
        {
            zpx_core::Core_Log("ZPXC_VIEWER_APP::Init_From_Args: \"%s\" is not a value of %s",
                               equals != nullptr ? equals + 1 : "", name.c_str());
            return arguments;
        }
    }
    // Here it points at the closing null, which tells the caller that every argument was used.
    return arguments;
}

void ZPXC_VIEWER_APP::Set_Scene(ZPX_REFERENCE* scene)
{
    // The new scene is referenced before the old one is released, or setting the same scene again
    // could destroy it. The cast below checks nothing, so callers must pass a scene or null.
    if (scene != nullptr)
        scene->Add_Ref();
    if (m_Scene != nullptr)
        m_Scene->Release();
    m_Scene = static_cast<ZPX_SCENE*>(scene);
}

int ZPXC_VIEWER_APP::Load_Scene(ZPX_STORAGE* storage)
{
    // The type is checked before the object is read, and the current scene stays in place on each
    // error return.
    if (storage == nullptr || !storage->Is_Object_Of(zpx_id::SCEN))
        return ZPX_ERROR_BAD_DATA;
    ZPX_REFERENCE* object = nullptr;
    int result = storage->Read_New_Object(&object);
    if (result != ZPX_OK)
        return result;
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::SCEN))
        return ZPX_ERROR_BAD_DATA;
    Set_Scene(object);
    return ZPX_OK;
}

int ZPXC_VIEWER_APP::Load_Scene(const char* path)
{
    ZPX_KERNEL* kernel = zpx_core::Get_Kernel();
    // A missing kernel or path ends the same way as a load that gives no object: ZPX_ERROR_FILE.
    ZPX_REFERENCE* object = kernel != nullptr && path != nullptr ? kernel->Load_Object(path, 0) : nullptr;
    if (object == nullptr)
        return ZPX_ERROR_FILE;
    if (!object->Is_Kind_Of(zpx_id::SCEN))
    {
        // Taking and dropping a reference destroys an object that nobody holds, while one held
        // elsewhere keeps its count.
        object->Add_Ref();
        object->Release();
        return ZPX_ERROR_BAD_DATA;
    }
    Set_Scene(object);
    return ZPX_OK;
}
