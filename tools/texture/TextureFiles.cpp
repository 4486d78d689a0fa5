// TEXTURE_EXPORT and IMPORT_TEXTURE: texture images to files of a folder and back.
#include "texture/TextureFiles.h"

#include "frame/FilePaths.h"
#include "frame/ProgressLog.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "platform/files.h"
#include "texture/TextureAdapters.h"
#include "texture/TexturePages.h"
#include "zpx/endian.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <ostream>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace
{
constexpr int32_t kFiles_False = 0;
// The extension of the pictures the texture export writes with "Standard picture format" (other than Dreamcast
// ones), level 0 and its ".mipN" levels alike.
constexpr char kExport_Picture_Extension[] = ".tga";

bool Is_Export_Picture_Extension(const std::string& extension)
{
    return strcasecmp(extension.c_str(), kExport_Picture_Extension) == 0;
}

void Log_Line(SCENE_PROCESSOR* processor, PROGRESS_LOG* log, const std::string& line)
{
    (void)processor;
    if (log != nullptr)
        log->Get_Stream() << line << "\r\n" << std::flush;
}

// A new held image read from a file, or null.
ZPX_IMAGE* Load_Image_File(const std::string& path)
{
    ZPX_REFERENCE* object = zpx_tools::Get_Kernel()->Create_Object(zpx_id::IMAG);
    if (object == nullptr || !object->Is_Kind_Of(zpx_id::IMAG))
        return nullptr;
    auto* image = static_cast<ZPX_IMAGE*>(object);
    image->Add_Ref();
    if (image->Load(zpx_tools::Tool_Path(path).c_str()) != ZPX_OK)
    {
        image->Release();
        return nullptr;
    }
    return image;
}

// An existing regular file without write permission is made writable, so that the export replaces it as
// the user asked (an output file left read-only by an earlier export or a version-control checkout).
void Make_Writable(const std::string& real)
{
    struct stat status;
    if (::stat(real.c_str(), &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) == 0)
        (void)::chmod(real.c_str(), (status.st_mode & 07777) | S_IRUSR | S_IWUSR);
}

bool Write_File(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::string real;
    if (!zpx_tools::Resolve_Tool_Output(path, real))
        return false;
    Make_Writable(real);
    return platform::WriteFileAtomically(real, bytes.data(), bytes.size());
}
} // namespace

namespace zpx_tools
{
bool Split_Texture_Name(const char* name, std::string& title, std::string& extension)
{
    title.clear();
    extension.clear();
    if (name == nullptr)
        return false;
    std::string file(name);
    size_t slash = file.find_last_of("/\\");
    if (slash != std::string::npos)
        file.erase(0, slash + 1);
    // A drive letter without a folder ("c:wall.tga").
    if (file.size() >= 2 && file[1] == ':')
        file.erase(0, 2);
    size_t dot = file.find_last_of('.');
    if (dot != std::string::npos && dot != 0)
    {
        extension = file.substr(dot);
        title = file.substr(0, dot);
    }
    else
        title = file;
    if (title.empty() || title == "." || title == "..")
        return false;
    for (char c : title)
        if (static_cast<unsigned char>(c) < 32 || c == ':')
            return false;
    return true;
}
} // namespace zpx_tools

// ---------------------------------------------------------------------------------------------------------
// TEXTURE_EXPORT

ZPX_FIELD_INFO TEXTURE_EXPORT::Fields[4] = {
    {ZPX_FIELD_OFFSET(TEXTURE_EXPORT, m_Path), zpx_tools_field::Texture_Folder, "path", nullptr},
    {ZPX_FIELD_OFFSET(TEXTURE_EXPORT, m_Extract), zpx_tools_field::Export_Extract, "Extract bitmap", &kFiles_False},
    {ZPX_FIELD_OFFSET(TEXTURE_EXPORT, m_Standard), zpx_tools_field::Export_Standard, "Standard picture format",
     &kFiles_False},
    {ZPX_FIELD_OFFSET(TEXTURE_EXPORT, m_Tga_Levels), zpx_tools_field::Export_Tga_Levels, "Save 1 TGA by mip in RGB(A)",
     &kFiles_False},
};

ZPX_LABEL_CLASS(TEXTURE_EXPORT, zpx_tools_id::TEXE, zpx_tools_id::SCEP, Fields, "Export Textures");

TEXTURE_EXPORT::TEXTURE_EXPORT()
{
    Reset_Fields();
}

TEXTURE_EXPORT::~TEXTURE_EXPORT()
{
    delete m_Page;
}

int TEXTURE_EXPORT::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return Open_Texture_Page(m_Page, this, TEXTURE_PROCESSOR_PAGE::KIND::Export);
}

int TEXTURE_EXPORT::Close_Dialog(int save)
{
    return Close_Texture_Page(m_Page, save);
}

int TEXTURE_EXPORT::Save_Qst(ZPX_IMAGE* image, const std::string& folder, const std::string& name)
{
    std::string path = folder + name + ".qst";
    std::string real;
    if (zpx_tools::Resolve_Tool_Output(path, real))
        Make_Writable(real);
    int result = zpx_tools::Get_Kernel()->Save_Object(image, zpx_tools::Tool_Path(path).c_str());
    if (result != ZPX_OK)
        Log_Line(this, Get_Log(), "Error: cannot write " + path + " (code " + std::to_string(result) + ")");
    return result;
}

int TEXTURE_EXPORT::Save_Pvr(ZPX_IMAGE* image, const std::string& folder, const std::string& name)
{
    const std::string path = folder + name + ".pvr";
    const ZPX_IMAGE_HEADER* header = image->Get_Header();
    ZPX_IMAGE_CONVERSION* record = image->Get_Conversion(header->Format);
    std::vector<uint8_t> bytes;
    int code = zpx_tools::kTextureFileOk;
    const auto* words =
        record != nullptr && record->Get_Size() >= 8 ? static_cast<const uint32_t*>(record->Lock()) : nullptr;
    if (words == nullptr)
        code = zpx_tools::kTextureFileNoData; // the file is left empty
    else
    {
        const uint32_t type_word = words[0], data_size = words[1];
        int pitch = 0;
        // The storage opens with the codebook (VQ layouts), then the data of the levels.
        const auto* data = static_cast<const uint8_t*>(image->Lock(0, ZPX_LOCK_READ, &pitch));
        if (data == nullptr || data_size > image->Get_Data_Size() || header->Width > 0xFFFF || header->Height > 0xFFFF)
            code = zpx_tools::kTextureFileNoData;
        else
        {
            bytes.resize(16 + size_t(data_size));
            std::memcpy(bytes.data(), "PVRT", 4);
            zpx_le::Put_U32(bytes.data() + 4, data_size);
            zpx_le::Put_U32(bytes.data() + 8, type_word);
            zpx_le::Put_U16(bytes.data() + 12, uint16_t(header->Width));
            zpx_le::Put_U16(bytes.data() + 14, uint16_t(header->Height));
            std::memcpy(bytes.data() + 16, data, data_size);
        }
        if (data != nullptr)
            image->Unlock(0);
        record->Unlock();
    }
    if (code != zpx_tools::kTextureFileOk)
        Log_Line(this, Get_Log(), "Warning: " + path + " holds no Dreamcast data");
    if (!Write_File(path, bytes))
    {
        Log_Line(this, Get_Log(), "Error: cannot write " + path);
        return zpx_tools::kTextureFileCannotWrite;
    }
    return code;
}

int TEXTURE_EXPORT::Save_Tga(ZPX_IMAGE* image, const std::string& folder, const std::string& name, bool all_levels)
{
    const ZPX_IMAGE_HEADER* header = image->Get_Header();
    ZPX_IMAGE_HEADER target = {zpx_format::RGBA, header->Width, header->Height,
                               all_levels ? std::max(header->Levels, 1) : 1, 0};
    // An image already in that form is written as it is, its own levels included.
    const bool same = header->Format == zpx_format::RGBA && header->Levels >= target.Levels;
    ZPX_IMAGE* converted = same ? image : image->Convert(&target);
    if (converted == nullptr)
    {
        Log_Line(this, Get_Log(), "Error: " + name + " cannot be converted to 32-bit pixels");
        return zpx_tools::kTextureFileConvert;
    }
    converted->Add_Ref();
    int code = zpx_tools::kTextureFileOk;
    for (int level = 0; level < target.Levels && code == zpx_tools::kTextureFileOk; ++level)
    {
        const int width = std::max(target.Width >> level, 1), height = std::max(target.Height >> level, 1);
        std::string path =
            folder + name + (level > 0 ? ".mip" + std::to_string(level) : std::string()) + kExport_Picture_Extension;
        int pitch = 0;
        const auto* pixels = static_cast<const uint8_t*>(converted->Lock(level, ZPX_LOCK_READ, &pitch));
        if (pixels == nullptr || width > 0xFFFF || height > 0xFFFF)
        {
            code = zpx_tools::kTextureFileNoData;
            break;
        }
        std::vector<uint8_t> bytes(18 + size_t(width) * size_t(height) * 4, 0);
        bytes[2] = 2;
        zpx_le::Put_U16(bytes.data() + 12, uint16_t(width));
        zpx_le::Put_U16(bytes.data() + 14, uint16_t(height));
        bytes[16] = 32;
        for (int row = 0; row < height; ++row)
            std::memcpy(bytes.data() + 18 + size_t(row) * size_t(width) * 4, pixels + size_t(row) * size_t(pitch),
                        size_t(width) * 4);
        converted->Unlock(level);
        if (!Write_File(path, bytes))
        {
            Log_Line(this, Get_Log(), "Error: cannot write " + path);
            code = zpx_tools::kTextureFileCannotWrite;
        }
    }
    converted->Release();
    return code;
}

ZPX_SCENE* TEXTURE_EXPORT::Process(ZPX_SCENE* scene)
{
    m_Stop_Code = 0;
    ZPX_GFX* gfx = scene != nullptr ? scene->Get_Gfx() : nullptr;
    if (gfx == nullptr)
        return scene;
    PROGRESS_LOG* log = Get_Log();
    const std::string folder = m_Path != nullptr ? m_Path : "";
    int failure = 0; // the first texture that could not be saved: the stop code beside the scene
    for (int i = gfx->Texture_Count() - 1; i >= 0; --i)
    {
        ZPX_TEXTURE_UNIT* texture = gfx->Get_Texture(i);
        if (texture == nullptr)
            continue;
        ZPX_IMAGE* image = texture->Get_Image();
        bool owned = false;
        if (image == nullptr)
        {
            if (texture->Get_Name() == nullptr)
                continue;
            image = Load_Image_File(texture->Get_Name());
            if (image == nullptr)
                continue;
            owned = true;
        }
        const char* source_name = texture->Get_Name() != nullptr ? texture->Get_Name() : image->Get_Name();
        std::string title, extension;
        if (source_name == nullptr)
            Log_Line(this, log, "an unnamed image could not be saved");
        else if (!zpx_tools::Split_Texture_Name(source_name, title, extension))
        {
            Log_Line(this, log, std::string("Error: \"") + source_name + "\" gives no file name; not saved");
            failure = failure != 0 ? failure : ZPX_ERROR_FAILED;
        }
        else
        {
            int code;
            const ZPX_ID format = image->Get_Header()->Format;
            if (m_Standard == 0)
                code = Save_Qst(image, folder, title);
            else if (format == zpx_format::DCVQ || format == zpx_format::DCTW)
                code = Save_Pvr(image, folder, title);
            else
                code = Save_Tga(image, folder, title, m_Tga_Levels != 0);
            // The image leaves the texture only once it is safely on disk.
            if (m_Extract != 0 && code == ZPX_OK && !owned)
                texture->Set_Image(nullptr);
            // A file that could not be written was logged as an error, yet the job once ended as done. (A
            // picture without pixels is a warning: its file is written empty.)
            const bool failed =
                m_Standard == 0 ? code != ZPX_OK
                                : code == zpx_tools::kTextureFileCannotWrite || code == zpx_tools::kTextureFileConvert;
            if (failed && failure == 0)
                failure = m_Standard == 0 ? code : ZPX_ERROR_FILE;
        }
        if (owned)
            image->Release();
    }
    m_Stop_Code = failure;
    return scene;
}

void TEXTURE_EXPORT::List_Files(ZPX_SCENE* scene, std::vector<ZPX_JOB_FILE>& files)
{
    ZPX_GFX* gfx = scene != nullptr ? scene->Get_Gfx() : nullptr;
    if (gfx == nullptr)
        return;
    const std::string folder = m_Path != nullptr ? m_Path : "";
    const std::string what = std::string(Label()) + " file";
    for (int i = 0; i < gfx->Texture_Count(); ++i)
    {
        ZPX_TEXTURE_UNIT* texture = gfx->Get_Texture(i);
        if (texture == nullptr)
            continue;
        // Named as Process names them: the texture's title in the folder. The image as the scene holds it (or
        // as its file holds it) tells its size; its format and levels may still change in an earlier processor
        // of the job (an image converter), so with standard pictures both kinds and every level of the size's
        // chain are listed.
        ZPX_IMAGE* image = texture->Get_Image();
        ZPX_IMAGE* loaded = nullptr;
        if (image == nullptr && texture->Get_Name() != nullptr && m_Standard != 0 && m_Tga_Levels != 0)
            image = loaded = Load_Image_File(texture->Get_Name());
        const char* source_name = texture->Get_Name();
        if (source_name == nullptr && image != nullptr)
            source_name = image->Get_Name();
        std::string title, extension;
        if (source_name != nullptr && (image != nullptr || texture->Get_Name() != nullptr) &&
            zpx_tools::Split_Texture_Name(source_name, title, extension))
        {
            if (m_Standard == 0)
                Add_File(files, what, (folder + title + ".qst").c_str(), true);
            else
            {
                Add_File(files, what, (folder + title + ".pvr").c_str(), true);
                Add_File(files, what, (folder + title + kExport_Picture_Extension).c_str(), true);
                int levels = 1;
                if (m_Tga_Levels != 0 && image != nullptr)
                {
                    const ZPX_IMAGE_HEADER* header = image->Get_Header();
                    for (int size = std::max(header->Width, header->Height); size > 1; size >>= 1)
                        ++levels;
                    levels = std::max(levels, header->Levels);
                }
                for (int level = 1; level < levels; ++level)
                    Add_File(files, what,
                             (folder + title + ".mip" + std::to_string(level) + kExport_Picture_Extension).c_str(),
                             true);
            }
        }
        if (loaded != nullptr)
            loaded->Release();
    }
}

// ---------------------------------------------------------------------------------------------------------
// IMPORT_TEXTURE

ZPX_FIELD_INFO IMPORT_TEXTURE::Fields[2] = {
    {ZPX_FIELD_OFFSET(IMPORT_TEXTURE, m_Path), zpx_tools_field::Texture_Folder, "path", nullptr},
    {ZPX_FIELD_OFFSET(IMPORT_TEXTURE, m_Mipmaps), zpx_tools_field::Import_Mipmaps, "includemip", &kFiles_False},
};

ZPX_LABEL_CLASS(IMPORT_TEXTURE, zpx_tools_id::IMTX, zpx_tools_id::SCEP, Fields, "Import textures");

IMPORT_TEXTURE::IMPORT_TEXTURE()
{
    Reset_Fields();
}

IMPORT_TEXTURE::~IMPORT_TEXTURE()
{
    delete m_Page;
}

int IMPORT_TEXTURE::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return Open_Texture_Page(m_Page, this, TEXTURE_PROCESSOR_PAGE::KIND::Import);
}

int IMPORT_TEXTURE::Close_Dialog(int save)
{
    return Close_Texture_Page(m_Page, save);
}

ZPX_IMAGE* IMPORT_TEXTURE::Load_Mip_Chain(const std::string& base, const std::string& extension)
{
    PROGRESS_LOG* log = Get_Log();
    const std::string first = base + extension;
    ZPX_IMAGE* top = Load_Image_File(first);
    // The texture export writes every picture as title + ".tga" and its levels as title + ".mipN.tga", whatever
    // the texture's own extension: a texture named without one ("checker", as every texture of an exported
    // scene) or with another (".png") looked for files the export never writes, and its edited pictures could
    // not be read back. When the texture's own name finds nothing, the export's names are read.
    std::string level_extension = extension;
    if (top == nullptr && !Is_Export_Picture_Extension(extension))
        if ((top = Load_Image_File(base + kExport_Picture_Extension)) != nullptr)
            level_extension = kExport_Picture_Extension;
    if (top == nullptr)
    {
        Log_Line(this, log, "Warning: can't load texture file " + first);
        return nullptr;
    }
    const ZPX_IMAGE_HEADER level0 = *top->Get_Header();
    const int w = level0.Width, h = level0.Height;
    if (w <= 0 || h <= 0 || ZPX_IMAGE::Level_Size(level0.Format, 1, 1, nullptr) == 0)
    {
        Log_Line(this, log, "Warning: can't load texture file " + first);
        top->Release();
        return nullptr;
    }
    // The chain: every level file read once, while each has half the size of the one before.
    std::vector<ZPX_IMAGE*> levels = {top};
    for (int l = 1; l < 31 && (h >> l) >= 1 && (w >> l) >= 1; ++l)
    {
        const std::string path = base + ".mip" + std::to_string(l) + level_extension;
        ZPX_IMAGE* level = Load_Image_File(path);
        if (level == nullptr)
            break;
        const ZPX_IMAGE_HEADER* lh = level->Get_Header();
        if (lh->Width != (w >> l) || lh->Height != (h >> l) || lh->Format != level0.Format)
        {
            Log_Line(this, log, "incorrect mip: " + path);
            level->Release();
            break;
        }
        levels.push_back(level);
    }
    ZPX_IMAGE* result = nullptr;
    ZPX_REFERENCE* object = zpx_tools::Get_Kernel()->Create_Object(zpx_id::IMAG);
    if (object != nullptr && object->Is_Kind_Of(zpx_id::IMAG))
    {
        result = static_cast<ZPX_IMAGE*>(object);
        result->Add_Ref();
        ZPX_IMAGE_HEADER header = {level0.Format, w, h, int32_t(levels.size()), level0.Word};
        bool ok = result->Set_Format(&header) == ZPX_OK && result->Allocate(0) == ZPX_OK;
        for (size_t l = 0; ok && l < levels.size(); ++l)
        {
            // Each level copies only what both sides hold at their own pitch.
            int from_pitch = 0, to_pitch = 0;
            const auto* from = static_cast<const uint8_t*>(levels[l]->Lock(0, ZPX_LOCK_READ, &from_pitch));
            auto* to = static_cast<uint8_t*>(result->Lock(int(l), ZPX_LOCK_WRITE, &to_pitch));
            const int rows = h >> l;
            ok = from != nullptr && to != nullptr && from_pitch == to_pitch &&
                 levels[l]->Get_Header()->Height == rows &&
                 uint64_t(rows) * uint64_t(from_pitch) <= levels[l]->Get_Data_Size();
            if (ok)
                std::memcpy(to, from, size_t(rows) * size_t(from_pitch));
            if (from != nullptr)
                levels[l]->Unlock(0);
            if (to != nullptr)
                result->Unlock(int(l));
        }
        if (!ok)
        {
            Log_Line(this, log, "Warning: can't load texture file " + first);
            result->Release();
            result = nullptr;
        }
    }
    for (ZPX_IMAGE* level : levels)
        level->Release();
    return result;
}

void IMPORT_TEXTURE::List_Files(ZPX_SCENE* scene, std::vector<ZPX_JOB_FILE>& files)
{
    // Its pictures were not listed: an output naming one (-o e6/rock.tga) replaced the user's picture with the
    // saved scene. Named as Process and Load_Mip_Chain name them, each that exists.
    ZPX_GFX* gfx = scene != nullptr ? scene->Get_Gfx() : nullptr;
    if (gfx == nullptr)
        return;
    const std::string folder = m_Path != nullptr ? m_Path : "";
    const std::string what = std::string(Label()) + " picture";
    for (int i = 0; i < gfx->Texture_Count(); ++i)
    {
        ZPX_TEXTURE_UNIT* texture = gfx->Get_Texture(i);
        std::string title, extension;
        if (texture == nullptr || !zpx_tools::Split_Texture_Name(texture->Get_Name(), title, extension))
            continue;
        const std::string base = folder + title;
        const bool export_extension = Is_Export_Picture_Extension(extension);
        if (m_Mipmaps == 0)
        {
            const std::string file = zpx_tools::Tool_Path(base);
            Add_Picture_Input(files, what, file);
            Add_Picture_Input(files, what, file + extension);
            if (!export_extension)
                Add_Picture_Input(files, what, file + kExport_Picture_Extension);
            continue;
        }
        Add_Picture_Input(files, what, title);
        Add_Picture_Input(files, what, base + extension);
        std::vector<std::string> level_extensions = {extension};
        if (!export_extension)
        {
            Add_Picture_Input(files, what, base + kExport_Picture_Extension);
            level_extensions.emplace_back(kExport_Picture_Extension);
        }
        // The levels are read while each exists; the sizes that end the chain are known only once read.
        for (const std::string& level_extension : level_extensions)
            for (int l = 1; l < 31; ++l)
                if (!Add_Picture_Input(files, what, base + ".mip" + std::to_string(l) + level_extension))
                    break;
    }
}

ZPX_SCENE* IMPORT_TEXTURE::Process(ZPX_SCENE* scene)
{
    m_Stop_Code = 0;
    ZPX_GFX* gfx = scene != nullptr ? scene->Get_Gfx() : nullptr;
    if (gfx == nullptr)
        return scene;
    PROGRESS_LOG* log = Get_Log();
    const std::string folder = m_Path != nullptr ? m_Path : "";
    const int count = gfx->Texture_Count();
    for (int i = 0; i < count; ++i)
    {
        if (log != nullptr)
            (void)log->Set_Progress(float(i) / float(count)); // cancelling does not stop the import
        ZPX_TEXTURE_UNIT* texture = gfx->Get_Texture(i);
        if (texture == nullptr)
            continue;
        std::string title, extension;
        const char* name = texture->Get_Name();
        if (!zpx_tools::Split_Texture_Name(name, title, extension))
        {
            Log_Line(this, log,
                     std::string("Warning: \"") + (name != nullptr ? name : "") +
                         "\" gives no file name; the texture is not imported");
            continue;
        }
        if (log != nullptr)
            log->Printf("Importing %s...", name);
        const std::string base = folder + title;
        if (m_Mipmaps == 0)
        {
            // The texture keeps its image unless a file was read: letting it go first would lose the picture
            // for good when a file is missing from the folder (the scene saved after the job has none).
            // Last, the name the texture export gives its picture (see Load_Mip_Chain).
            const std::string file = zpx_tools::Tool_Path(base);
            if (texture->Load(file.c_str()) != ZPX_OK && texture->Load((file + extension).c_str()) != ZPX_OK &&
                (Is_Export_Picture_Extension(extension) ||
                 texture->Load((file + kExport_Picture_Extension).c_str()) != ZPX_OK))
                Log_Line(this, log, "Warning: can't load texture file " + base);
            continue;
        }
        if (ZPX_REFERENCE* known = zpx_tools::Get_Kernel()->Load_Object(title.c_str(), 0))
        {
            known->Add_Ref();
            if (known->Is_Kind_Of(zpx_id::IMAG))
            {
                texture->Set_Image(static_cast<ZPX_IMAGE*>(known));
                known->Release();
                continue;
            }
            known->Release();
        }
        if (ZPX_IMAGE* image = Load_Mip_Chain(base, extension))
        {
            texture->Set_Image(image);
            image->Release();
        }
    }
    return scene;
}
