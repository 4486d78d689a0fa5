// Viewer configurations: VIEWER_CONFIG ('VCFG', "ZI3_Didi.exe") for the PC viewer and VIEWER_PS2_CONFIG
// ('VP2C', "ZI3_Didi_ps2.exe") for the viewer run on a PlayStation 2 development target, both on the
// core's viewer-application base. Every field of the class chain is kept as one string value in the
// registry, under "Software\Qestral Systems\Zephrane 3D\ZPX_<class name>", named after the field, except
// the scene path, the batch flag and Config. Both have a settings dialog; the PS2 class also builds the
// argument list of its target program.
#pragma once

#include "frame/WindowHandle.h"
#include "platform/dialog.h"
#include "zpx/classdecl.h"
#include "zpx/viewer.h"

#include <memory>
#include <string>

class VIEWER_CONFIG_PAGE;
class VIEWER_PS2_CONFIG_PAGE;

class VIEWER_CONFIG : public ZPXC_VIEWER_APP
{
public:
    VIEWER_CONFIG();
    ~VIEWER_CONFIG() override;

    /// The modal settings dialog (host 2006) titled with the class label (" - Configuration" added while
    /// Config is set). The page's values are taken when it closes, after Cancel too; 0 after OK with values the
    /// page took whole, 1 otherwise (the caller keeps them in the registry only on 0).
    [[nodiscard]] virtual int Edit(ZPX_WINDOW_HANDLE parent);
    /// Makes the settings page inside parent (a platform::Dialog). 0, or 1 when it cannot be made.
    [[nodiscard]] virtual int Create_Dialog(ZPX_WINDOW_HANDLE parent);
    /// Takes the page's values when save is set (else drops them), then destroys the page. 0 when the
    /// values were taken (or dropped), 1 when they did not validate.
    [[nodiscard]] virtual int Close_Dialog(bool save);
    /// The "Open Scene" dialog (the path typed into its box; the file must exist), starting from the scene
    /// chosen last. The full path, or null when cancelled; the text lives until the next call.
    virtual const char* Open_Scene_Dialog(ZPX_WINDOW_HANDLE owner);
    /// Reads every field of the class chain that has a value under the key; others keep theirs. 0.
    [[nodiscard]] virtual int Load_From_Registry();
    /// Writes every field of the class chain but the scene path, the batch flag and Config. 0, or 2 when the
    /// registry cannot be written.
    [[nodiscard]] virtual int Save_To_Registry();

    /// The registry key of this object's class.
    std::string Registry_Key() const;
    /// The page while it is open (null otherwise).
    VIEWER_CONFIG_PAGE* Page() const { return m_Page; }

    ZPX_LABEL_CLASS_RECORD;

protected:
    void Settle_Open_Name();

    VIEWER_CONFIG_PAGE* m_Page = nullptr;
    int32_t m_Config = 0;
    char* m_Last_Open_Path = nullptr;
    char* m_Last_Open_Name = nullptr;
};

class VIEWER_PS2_CONFIG : public VIEWER_CONFIG
{
public:
    VIEWER_PS2_CONFIG();
    ~VIEWER_PS2_CONFIG() override;
    [[nodiscard]] int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    [[nodiscard]] int Close_Dialog(bool save) override;
    /// The target program's arguments: "-Name" for a true bool, else "-Name=value", for collisions,
    /// automatic camera switching, width, height, colour depth, Z-buffer depth, speed, debug output, then
    /// AntialiasX, AntialiasY, Interlace and Culling. arguments gets room for max_arguments pointers into
    /// text (size bytes) and ends with a null entry. The number of arguments, or -1 when they do not fit.
    [[nodiscard]] virtual int Get_Arguments(char** arguments, int max_arguments, char* text, size_t size);

    VIEWER_PS2_CONFIG_PAGE* Ps2_Page() const { return m_Ps2_Page; }

    ZPX_LABEL_CLASS_RECORD;

protected:
    VIEWER_PS2_CONFIG_PAGE* m_Ps2_Page = nullptr;
    char* m_IP = nullptr;
    int32_t m_TimeOut = 0;
    char* m_Elf = nullptr;
    float m_AntialiasX = 0.0f;
    float m_AntialiasY = 0.0f;
    int32_t m_Interlace = 0;
    int32_t m_Culling = 0;
};

/// CViewerConfigPage (2002): the general page, exchanging the base's fields.
class VIEWER_CONFIG_PAGE final : public platform::DialogHandler
{
public:
    static constexpr int kFullscreen = 1032, kDriver = 1038, kWidth = 1028, kHeight = 1029, kDepth = 1030;
    static constexpr int kZ_Buffer = 1031, kCollisions = 1034, kSpeed = 1033, kLib = 1039, kAuto_Camera = 1035;
    static constexpr int kA3d = 1129, kDsound = 1130, kNo_Sound = 1132, kSound_Group = 1135;
    static constexpr int kW_Buffer = 1131, kHigh_Quality = 1134, kVerbose = 1133;
    static constexpr int kDriver_Label = 1162, kLib_Label = 1161;

    explicit VIEWER_CONFIG_PAGE(ZPXC_DYNAMIC* owner) : m_Owner(owner) {}
    bool Create();
    bool Take_Values();
    platform::Dialog* Get_Dialog() const { return m_Dialog.get(); }

protected:
    bool OnInitDialog(platform::Dialog& dialog) override;
    bool OnCommand(platform::Dialog& dialog, int id, int code) override;
    void DoDataExchange(platform::DataExchange& exchange) override;

private:
    void Enable_Depths(platform::Dialog& dialog);
    ZPXC_DYNAMIC* m_Owner;
    std::unique_ptr<platform::Dialog> m_Dialog;
};

/// CViewerPS2ConfigPage (2018): the target's settings.
class VIEWER_PS2_CONFIG_PAGE final : public platform::DialogHandler
{
public:
    static constexpr int kIP = 1112, kElf = 1114, kTimeOut = 1113, kAntialias_X = 1103, kAntialias_Y = 1104;
    static constexpr int kField_Mode = 1160, kFrame_Mode = 1161, kCulling = 1163;

    explicit VIEWER_PS2_CONFIG_PAGE(ZPXC_DYNAMIC* owner) : m_Owner(owner) {}
    bool Create();
    bool Take_Values();
    platform::Dialog* Get_Dialog() const { return m_Dialog.get(); }

protected:
    bool OnCommand(platform::Dialog& dialog, int id, int code) override;
    void DoDataExchange(platform::DataExchange& exchange) override;

private:
    ZPXC_DYNAMIC* m_Owner;
    std::unique_ptr<platform::Dialog> m_Dialog;
};
