// ZPXC_VIEWER_APP ('VWAP', parent 'NAME'): the base of the engine's viewer programs and of the tool
// library's viewer configurations. It holds the viewer's settings as fields (display, observer, sound
// device, library) and reads them from a viewer's command line ("-Name=value", or "-Name" for a true
// bool). The viewer loop itself is not part of this core: the device and loop operations answer "not
// handled" (3) or null, and a scene can be loaded and handed out.
#pragma once

#include "zpx/classdecl.h"
#include "zpx/reference.h"

class ZPX_GFX;
class ZPX_SND;
class ZPX_SCENE;
class ZPX_CAMERA;
class ZPX_STORAGE;
class ZPX_INPUT_DEVICE_MANAGER;
class ZPX_INPUT_MAPPER;
class ZPX_VIEWER_APP;

namespace zpx_viewer_field
{
constexpr ZPX_ID Full_Screen = ZPX_MAKE_ID(0x01, 'f', 'u', 'l');
constexpr ZPX_ID Driver = ZPX_MAKE_ID(0x21, 'd', 'r', 'v');
constexpr ZPX_ID Width = ZPX_MAKE_ID(0x21, 'w', 'i', 'd');
constexpr ZPX_ID Height = ZPX_MAKE_ID(0x21, 'h', 'e', 'i');
constexpr ZPX_ID Depth = ZPX_MAKE_ID(0x21, 'd', 'e', 'p');
constexpr ZPX_ID Z_Buffer = ZPX_MAKE_ID(0x21, 'z', 'b', 'u');
constexpr ZPX_ID W_Buffer = ZPX_MAKE_ID(0x01, 'w', 'b', 'f');
constexpr ZPX_ID High_Quality = ZPX_MAKE_ID(0x01, 'h', 'q', 't');
constexpr ZPX_ID Collisions = ZPX_MAKE_ID(0x01, 'c', 'o', 'l');
constexpr ZPX_ID Verbose = ZPX_MAKE_ID(0x01, 'v', 'r', 'b');
constexpr ZPX_ID Auto_Camera = ZPX_MAKE_ID(0x01, 'a', 'c', 'a');
constexpr ZPX_ID Sound_Device = ZPX_MAKE_ID(0x21, 's', 'n', 'd');
constexpr ZPX_ID Speed = ZPX_MAKE_ID(0x41, 's', 'p', 'e');
constexpr ZPX_ID Library = ZPX_MAKE_ID(0x40, 'l', 'i', 'b');
constexpr ZPX_ID Scene_Path = ZPX_MAKE_ID(0x40, 's', 'p', 'a');
constexpr ZPX_ID Batch = ZPX_MAKE_ID(0x01, 'b', 'a', 't');
constexpr ZPX_ID Debug = ZPX_MAKE_ID(0x01, 'd', 'b', 'g');
} // namespace zpx_viewer_field

class ZPX_EXPORT ZPXC_VIEWER_APP : public ZPXC_NAMABLE
{
public:
    using RUN_CALLBACK = int (*)(ZPX_VIEWER_APP* viewer);

    ZPXC_VIEWER_APP();
    ~ZPXC_VIEWER_APP() override;
    ZPX_CLASS_RECORD;
    void Update() override {}

    [[nodiscard]] virtual int Init_Window(void* window);
    virtual void* Get_Window() { return m_Window; }
    [[nodiscard]] virtual int Run(RUN_CALLBACK callback);
    [[nodiscard]] virtual int Init_Gfx();
    virtual ZPX_GFX* Get_Gfx() { return nullptr; }
    virtual void Release_Gfx() {}
    [[nodiscard]] virtual int Init_Snd();
    [[nodiscard]] virtual int Init_Pad();
    virtual ZPX_INPUT_DEVICE_MANAGER* Get_IDM() { return nullptr; }
    virtual ZPX_INPUT_MAPPER* Get_Pad() { return nullptr; }
    virtual unsigned char Key_State(unsigned char /*key*/) { return 0; }
    virtual ZPX_SND* Get_Snd() { return nullptr; }
    virtual void Release_Snd() {}
    virtual void Release_Pad() {}
    /// Reads "-Name=value" and "-Name" (a true bool) arguments naming fields of the class chain, from the
    /// first on; returns the first argument it did not take (or the terminating null). Null arguments: null.
    virtual char** Init_From_Args(char** arguments);
    virtual void Init_Scene() {}
    /// Reads the scene of the storage's current object / of a scene file; 0 or a code (5: not a scene).
    [[nodiscard]] virtual int Load_Scene(ZPX_STORAGE* storage);
    [[nodiscard]] virtual int Load_Scene(const char* path);
    virtual ZPX_SCENE* Get_Scene() { return m_Scene; }
    virtual void Init_Viewer_Camera() {}
    virtual ZPX_CAMERA* Get_Viewer_Camera() { return nullptr; }
    virtual void Update_Viewer_Camera() {}
    virtual void Init_Camera_Switch() {}
    virtual void Update_Camera_Switch() {}
    virtual bool Run_Messages() { return false; }
    virtual void Force_Exit() {}
    virtual void Restore_Default_Pad() {}

protected:
    void Set_Scene(ZPX_REFERENCE* scene);

    int32_t m_Full_Screen = 0;
    int32_t m_Driver = 0;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Depth = 0;
    int32_t m_Z_Buffer = 0;
    int32_t m_W_Buffer = 0;
    int32_t m_High_Quality = 0;
    int32_t m_Collisions = 0;
    int32_t m_Verbose = 0;
    int32_t m_Auto_Camera = 0;
    int32_t m_Sound_Device = 0; // 0 A3d, 1 DirectSound, 2 no sound
    float m_Speed = 0.0f;
    char* m_Library = nullptr;
    char* m_Scene_Path = nullptr;
    int32_t m_Batch = 0;
    int32_t m_Debug = 0;
    void* m_Window = nullptr;
    ZPX_SCENE* m_Scene = nullptr; // held
};
