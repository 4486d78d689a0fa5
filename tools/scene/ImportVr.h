// IMPORT_VR ('IVRL', "Import VR"): six face pictures of a panorama made into a textured cube around the
// origin, with a camera "CameraVR" at its centre that becomes the scene's camera.
//
// Field: '@pth' "path" (string, no default), the common prefix of the face pictures, a data path: the
// faces are prefix + "_DN.tga", "_BK.tga", "_UP.tga", "_FT.tga", "_RT.tga" and "_LF.tga" (z = -255,
// x = -255, z = +255, x = +255, y = +255, y = -255), and the prefix names the cube's mesh. The face size is
// the width of the "_ft" picture; each face is cut into four quarter textures of half that size (a picture
// of 255 pixels gives quarters of 127: the last row and column are not used), named prefix + "_" + face +
// digit + ".tga" ('RGB ', clamped on both axes, mipmaps wanted), one texture per quad of the 24-quad cube.
//
// Without a path the scene passes unchanged. A face picture that is missing or unreadable, or smaller than
// the face size, stops the job with a log line and the scene as it was (no mesh, no camera); pictures of
// 16 bits are widened to 32 first.
#pragma once

#include "frame/PathSettingsPage.h"
#include "frame/RefPtr.h"
#include "frame/SceneProcessor.h"
#include "zpx/classdecl.h"
#include "zpx/material.h"

#include <string>

class IMPORT_VR : public SCENE_PROCESSOR
{
public:
    static constexpr int kTemplate_Id = 2012;
    static constexpr int kPath_Edit = 1062;
    static constexpr int kBrowse = 1061;
    static constexpr int kFace_Count = 6;
    static constexpr int kTexture_Count = 24;

    IMPORT_VR();
    ~IMPORT_VR() override;

    /// Builds the cube when a path is set; the scene, or null when the build failed (see above).
    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    /// The page (dialog 2012): group "Warp Name", edit 1062 and "Browse..." 1061 (a chosen face picture
    /// gives its prefix).
    [[nodiscard]] int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    [[nodiscard]] int Close_Dialog(int save) override;
    /// The path field, and the face pictures the build reads from its prefix that exist.
    void List_Files(ZPX_SCENE* scene, std::vector<ZPX_JOB_FILE>& files) override;

    /// Builds the cube into the scene. 0, or the code of the first failure (logged).
    [[nodiscard]] int Build(ZPX_SCENE* scene);

    ZPX_TEXTURE_UNIT* Get_Texture(int index) const
    {
        return index >= 0 && index < kTexture_Count ? m_Textures[index].Get() : nullptr;
    }
    int Get_Face_Size() const { return m_Face_Size; }
    PATH_SETTINGS_PAGE* Get_Page() const { return m_Page; }

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[1];

protected:
    /// Writes a line to the job's log (and the diagnostics).
    void Report(const std::string& line);
    /// Loads a face picture as 32-bit pixels; held in picture. 0 or a code (logged).
    [[nodiscard]] int Load_Picture(const std::string& file, ZPX_REF_PTR<ZPX_IMAGE>& picture);

    char* m_Path = nullptr;
    ZPX_REF_PTR<ZPX_TEXTURE_UNIT> m_Textures[kTexture_Count];
    int m_Face_Size = 0;
    PATH_SETTINGS_PAGE* m_Page = nullptr;
};
