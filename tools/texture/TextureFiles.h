// TEXTURE_EXPORT ('TEXE', "Export Textures") and IMPORT_TEXTURE ('IMTX', "Import textures"): the scene
// processors that write every texture image of a scene into an output folder and read them back.
//
// File names: folder + title + suffix, where the folder is the "path" field prefixed unchanged (null: the
// working folder) and the title is the file name of the texture's name without folder and extension. Only
// the title of a name is ever used, so a name with folders, ".." or an absolute path still names a file in
// the folder; a title that is empty, "." or ".." is refused with a log line.
//
// Export ("Extract bitmap", "Standard picture format", "Save 1 TGA by mip in RGB(A)"): '.qst' (the image
// object through the kernel), or '.pvr' for Dreamcast images ('DCVQ', 'DCTW') and '.tga' for any other
// (32-bit, one file per level as title.mipN.tga when asked). Every file is written whole to a temporary file
// beside it and renamed into place, so an existing (even read-only) file is replaced and a failed write
// leaves the old file. A file that cannot be written gets a log line and leaves the texture's image in
// place even with "Extract bitmap".
//
// '.pvr': "PVRT", u32 data size, u32 texture type word, u16 width, u16 height (little-endian), then the data
// (for VQ layouts the codebook then the indices; for twiddled layouts the texels).
// '.tga': 18-byte header (type 2, 32 bits, origin bottom left), rows in memory order (bottom row first),
// pixels blue, green, red, alpha.
//
// Import ("path", "includemip"): without mipmaps each texture reloads from folder + title (then folder + title
// + extension); with mipmaps the level files title.ext, title.mip1.ext ... are joined into one image while
// each level has half the size of the one before and the level-0 format. A texture whose file cannot be
// read keeps the image it had, with a "Warning: can't load texture file " line.
#pragma once

#include "frame/SceneProcessor.h"
#include "zpx/classdecl.h"
#include "zpx/material.h"

#include <string>

namespace zpx_tools_field
{
constexpr ZPX_ID Texture_Folder = ZPX_MAKE_ID(ZPX_FIELD_STRING, 'd', 'i', 'r');
constexpr ZPX_ID Export_Extract = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 't', 'e', '0');
constexpr ZPX_ID Export_Standard = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 't', 'e', '1');
constexpr ZPX_ID Export_Tga_Levels = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 't', 'e', '2');
constexpr ZPX_ID Import_Mipmaps = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'm', 'i', 'p');
} // namespace zpx_tools_field

namespace zpx_tools
{
/// Title (file name without folder and extension) and extension (with its dot, possibly empty) of a name;
/// '/' and '\' both separate folders. False when the title is not usable as a file name in a folder.
bool Split_Texture_Name(const char* name, std::string& title, std::string& extension);

/// Codes of the texture file writers and readers.
enum : int
{
    kTextureFileOk = 0,
    kTextureFileNoName = 1, // no usable title
    kTextureFileCannotWrite = 2,
    kTextureFileNoData = 3,  // image without pixels, record or a data size its storage does not hold
    kTextureFileConvert = 4, // the image cannot be converted to 32-bit pixels
};
} // namespace zpx_tools

class TEXTURE_PROCESSOR_PAGE;

class TEXTURE_EXPORT : public SCENE_PROCESSOR
{
public:
    TEXTURE_EXPORT();
    ~TEXTURE_EXPORT() override;

    /// The scene (never null for a scene).
    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    /// The files Process writes for the scene's textures: their stored images, or their pictures (each level
    /// with "Save 1 TGA by mip"), in the folder of the "path" field.
    void List_Files(ZPX_SCENE* scene, std::vector<ZPX_JOB_FILE>& files) override;
    /// The settings page: made and shown by Create_Dialog (0, or 1 when it cannot be made), its values taken by
    /// Close_Dialog when save is set (1 when they did not validate) and destroyed.
    int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    int Close_Dialog(int save) override;
    TEXTURE_PROCESSOR_PAGE* Get_Page() const { return m_Page; }
    /// The kernel's save code.
    int Save_Qst(ZPX_IMAGE* image, const std::string& folder, const std::string& name);
    /// A kTextureFile code.
    int Save_Pvr(ZPX_IMAGE* image, const std::string& folder, const std::string& name);
    /// A kTextureFile code; all_levels writes one file per level.
    virtual int Save_Tga(ZPX_IMAGE* image, const std::string& folder, const std::string& name, bool all_levels);

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[4];

protected:
    char* m_Path = nullptr;
    int32_t m_Extract = 0;
    int32_t m_Standard = 0;
    int32_t m_Tga_Levels = 0;
    TEXTURE_PROCESSOR_PAGE* m_Page = nullptr;
};

class IMPORT_TEXTURE : public SCENE_PROCESSOR
{
public:
    IMPORT_TEXTURE();
    ~IMPORT_TEXTURE() override;

    /// The scene (never null for a scene).
    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    /// The settings page: made and shown by Create_Dialog (0, or 1 when it cannot be made), its values taken by
    /// Close_Dialog when save is set (1 when they did not validate) and destroyed.
    int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    int Close_Dialog(int save) override;
    TEXTURE_PROCESSOR_PAGE* Get_Page() const { return m_Page; }
    /// The image assembled from the level files of base + ext (new, held by the caller), or null with the
    /// warning line written.
    ZPX_IMAGE* Load_Mip_Chain(const std::string& base, const std::string& extension);
    /// The pictures Process reads for the scene's textures that exist: each name it tries, in the folder of
    /// the "path" field (and with "includemip" each level file, and the stored image of the title).
    void List_Files(ZPX_SCENE* scene, std::vector<ZPX_JOB_FILE>& files) override;

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[2];

protected:
    char* m_Path = nullptr;
    int32_t m_Mipmaps = 0;
    TEXTURE_PROCESSOR_PAGE* m_Page = nullptr;
};
