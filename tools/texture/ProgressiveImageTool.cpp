// PROGRESSIVE_IMAGE_TOOL: progressive images for the textures, coded when the scene is saved.
#include "texture/ProgressiveImageTool.h"

#include "frame/FilePaths.h"
#include "frame/ProgressLog.h"
#include "frame/SceneJob.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "texture/ProgressiveJpeg.h"
#include "zpx/gfx.h"
#include "zpx/scene.h"
#include "zpx/storage.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <ostream>
#include <string>

namespace
{
constexpr int32_t kFalse = 0;
constexpr int32_t kQuality_Default = 75;
constexpr ZPX_ID kHeader_Chunk = ZPX_ID_OF("jhea");
constexpr ZPX_ID kScan_Chunk = ZPX_ID_OF("jsca");

// The name with its extension (Get_File_Extension: the last '.' after the last '/', ':' or '\') replaced by
// ".jpg", or ".jpg" appended.
std::string Jpeg_Name(const std::string& name)
{
    const char* extension = zpx_tools::Get_File_Extension(name.c_str());
    return name.substr(0, size_t(extension - name.c_str())) + ".jpg";
}

// The name of an external image's file: the texture's name with its folders while each is a plain folder name,
// reduced to its title when it is absolute or holds a drive, ".." or an empty part. The file is the image's
// name taken as a path: kept whole, a scene's texture named "/elsewhere/victim/photo.tga" or
// "../../victim/photo.tga" had the job write its JPEG over any file of that name outside the output's folder.
// The scene stores the same name, so the image is read back from where it was written.
bool Is_Confined_Name(const std::string& name)
{
    const char* title = zpx_tools::Get_File_Title(name.c_str());
    const std::string folders = name.substr(0, size_t(title - name.c_str()));
    size_t start = 0;
    while (start < folders.size())
    {
        const size_t end = folders.find_first_of("/\\", start);
        if (!platform::IsSafeFileName(std::string_view(folders).substr(start, end - start)))
            return false;
        start = end == std::string::npos ? folders.size() : end + 1;
    }
    return *title != '\0' && platform::IsSafeFileName(title);
}

std::string External_Name(const std::string& name)
{
    return Is_Confined_Name(name) ? name : std::string(zpx_tools::Get_File_Title(name.c_str()));
}
} // namespace

ZPX_FIELD_INFO PROGRESSIVE_IMAGE_TOOL::Fields[2] = {
    {ZPX_FIELD_OFFSET(PROGRESSIVE_IMAGE_TOOL, m_External), zpx_tools_field::Progressive_External, "external", &kFalse},
    {ZPX_FIELD_OFFSET(PROGRESSIVE_IMAGE_TOOL, m_Quality), zpx_tools_field::Progressive_Quality, "quality",
     &kQuality_Default},
};

ZPX_LABEL_CLASS(PROGRESSIVE_IMAGE_TOOL, zpx_tools_id::PIML, zpx_tools_id::SCEP, Fields, "Progressive Textures");

const FIELD_PAGE::LAYOUT& PROGRESSIVE_IMAGE_TOOL::Page_Layout()
{
    using platform::ControlKind;
    static const platform::DialogTemplate dialog_template = {
        "",
        186,
        60,
        "MS Sans Serif",
        8,
        {
            {1079, ControlKind::CheckBox, "Extern image files"},
            {-1, ControlKind::Static, "Quality :"},
            {1097, ControlKind::Edit, ""},
        },
    };
    static const FIELD_PAGE::LAYOUT layout = {
        &dialog_template,
        {
            {1079, zpx_tools_field::Progressive_External, FIELD_PAGE::VALUE::Check},
            {1097, zpx_tools_field::Progressive_Quality, FIELD_PAGE::VALUE::Int},
        },
    };
    return layout;
}

int PROGRESSIVE_IMAGE_TOOL::Create_Dialog(ZPX_WINDOW_HANDLE /*parent*/)
{
    return m_Page.Open(this, Page_Layout(), "PROGRESSIVE_IMAGE_TOOL::Create_Dialog");
}

int PROGRESSIVE_IMAGE_TOOL::Close_Dialog(int save)
{
    return m_Page.Close(save);
}

PROGRESSIVE_IMAGE_TOOL::PROGRESSIVE_IMAGE_TOOL()
{
    Reset_Fields();
}

PROGRESSIVE_IMAGE_TOOL::~PROGRESSIVE_IMAGE_TOOL() = default;

void PROGRESSIVE_IMAGE_TOOL::Convert_Texture(ZPX_TEXTURE_UNIT* texture, int index)
{
    const char* texture_name = texture->Get_Name();
    ZPX_IMAGE* image = texture->Get_Image();
    // A texture that already has the progressive image asked for (a scene this processor made, loaded again)
    // keeps it: a new one would code the pixels decoded from its JPEG stream a second time, losing detail at
    // every run, and a second run would change the file. Save_Image stores its stream as it was read.
    if (image != nullptr && image->Get_Class_Info() != nullptr &&
        image->Get_Class_Info()->Id == (m_External != 0 ? zpx_id::PREI : zpx_id::PROI))
        return;
    if (image != nullptr)
        image->Add_Ref();
    else
    {
        if (texture_name == nullptr)
            return;
        ZPX_REFERENCE* object = zpx_tools::Get_Kernel()->Create_Object(zpx_id::IMAG);
        if (object == nullptr || !object->Is_Kind_Of(zpx_id::IMAG))
            return;
        image = static_cast<ZPX_IMAGE*>(object);
        image->Add_Ref();
        if (image->Load(texture_name) != ZPX_OK)
        {
            image->Release();
            return;
        }
    }
    std::string name;
    if (texture_name != nullptr)
        name = texture_name;
    else if (image->Get_Name() != nullptr)
        name = image->Get_Name();
    else
    {
        char number[16];
        std::snprintf(number, sizeof number, "%02d", index);
        name = number;
    }
    const int alpha = image->Get_Alpha_Type();
    ZPX_IMAGE_HEADER target = *image->Get_Header();
    target.Format = alpha == 0 ? zpx_format::RGB : alpha == 1 ? zpx_format::RGBP : zpx_format::RGBA;
    target.Levels = 1;
    target.Word = 0;
    ZPX_IMAGE* converted = image->Convert(&target);
    if (converted == nullptr)
    {
        image->Release();
        return;
    }
    converted->Add_Ref();
    ZPX_REFERENCE* object = zpx_tools::Get_Kernel()->Create_Object(m_External != 0 ? zpx_id::PREI : zpx_id::PROI);
    if (object != nullptr && object->Is_Kind_Of(zpx_id::PROI))
    {
        auto* progressive = static_cast<ZPX_IMAGE*>(object);
        progressive->Add_Ref();
        int from_pitch = 0, to_pitch = 0;
        const uint8_t* from = nullptr;
        uint8_t* to = nullptr;
        if (progressive->Set_Format(&target) == ZPX_OK && progressive->Allocate(0) == ZPX_OK &&
            (from = static_cast<const uint8_t*>(converted->Lock(0, ZPX_LOCK_READ, &from_pitch))) != nullptr &&
            (to = static_cast<uint8_t*>(progressive->Lock(0, ZPX_LOCK_WRITE, &to_pitch))) != nullptr)
        {
            for (int y = 0; y < target.Height; ++y)
                std::memcpy(to + size_t(y) * size_t(to_pitch), from + size_t(y) * size_t(from_pitch),
                            size_t(target.Width) * 4);
            progressive->Set_Name(Jpeg_Name(m_External != 0 ? External_Name(name) : name).c_str());
            texture->Set_Image(progressive);
        }
        if (from != nullptr)
            converted->Unlock(0);
        if (to != nullptr)
            progressive->Unlock(0);
        progressive->Release();
    }
    converted->Release();
    image->Release();
}

void PROGRESSIVE_IMAGE_TOOL::List_Files(ZPX_SCENE* scene, std::vector<ZPX_JOB_FILE>& files)
{
    ZPX_GFX* gfx = scene != nullptr ? scene->Get_Gfx() : nullptr;
    if (gfx == nullptr)
        return;
    for (int i = 0; i < gfx->Texture_Count(); ++i)
    {
        ZPX_TEXTURE_UNIT* texture = gfx->Get_Texture(i);
        if (texture == nullptr)
            continue;
        const char* texture_name = texture->Get_Name();
        ZPX_IMAGE* image = texture->Get_Image();
        if (image == nullptr && texture_name != nullptr)
            Add_File(files, "texture picture", texture_name, false); // loaded by Convert_Texture
        if (m_External == 0)
            continue;
        // The JPEG file Save_Image will write for it, named as Convert_Texture names it.
        std::string name;
        if (texture_name != nullptr)
            name = texture_name;
        else if (image != nullptr && image->Get_Name() != nullptr)
            name = image->Get_Name();
        else
            continue; // a numbered name ("03.jpg") that no input of the job has
        const size_t listed = files.size();
        Add_File(files, "external progressive image", Jpeg_Name(External_Name(name)).c_str(), true);
        // The user names no JPEG file: each is the texture's name with ".jpg". Run again with "external" on its
        // own output, the processor would write the JPEG the scene reads as its external image; that file is
        // an input of the run (and of the earlier scene), never written over, and the refusal says why.
        if (files.size() > listed)
            files.back().Clash = "Progressive Textures names each JPEG file after its texture, and this run reads "
                                 "that file (an earlier run's JPEG, now the scene's external image, or the "
                                 "texture's own picture); run it with external=0, or on the scene as it was before "
                                 "its first run";
    }
}

ZPX_SCENE* PROGRESSIVE_IMAGE_TOOL::Process(ZPX_SCENE* scene)
{
    m_Stop_Code = 0;
    ZPX_GFX* gfx = scene != nullptr ? scene->Get_Gfx() : nullptr;
    if (gfx == nullptr)
        return scene;
    for (int i = 0; i < gfx->Texture_Count(); ++i)
        if (ZPX_TEXTURE_UNIT* texture = gfx->Get_Texture(i))
            Convert_Texture(texture, i);
    if (m_Parent != nullptr && m_Parent->Is_Kind_Of(zpx_tools_id::JOBS))
        if (ZPX_STORE_BUILDER* builder = static_cast<SCENE_JOB*>(m_Parent)->Get_Store_Builder())
            if (builder->Add_Control(this, 0) != ZPX_OK)
                zpx_tools::Tool_Log("PROGRESSIVE_IMAGE_TOOL: the job's store builder takes no control");
    return scene;
}

int PROGRESSIVE_IMAGE_TOOL::Refuse_Jpeg_File(const char* name)
{
    // 1 costs this image only: the scene's store goes on without its stream. The job's log names the file, as the
    // user otherwise finds the image empty with no word of why.
    zpx_tools::Tool_Log("PROGRESSIVE_IMAGE_TOOL: the JPEG file \"%s\" cannot be created", name != nullptr ? name : "");
    if (PROGRESS_LOG* log = Get_Log())
        log->Get_Stream() << "Warning: can't create the JPEG file " << (name != nullptr ? name : "")
                          << "; nothing stored for that image\r\n"
                          << std::flush;
    return 1;
}

int PROGRESSIVE_IMAGE_TOOL::Save_Image(ZPX_IMAGE* image, ZPX_STORE_BUILDER* builder)
{
    if (image == nullptr || builder == nullptr)
        return 1;
    std::vector<uint8_t> jpeg;
    int code = zpx_tools::kJpegOk;
    // An image read from a JPEG stream and not changed since is stored with that stream: coding its decoded
    // pixels again would store other bytes, with less detail, at every save.
    const auto* progressive = image->Is_Kind_Of(zpx_id::PROI) ? static_cast<ZPX_PROGRESSIVE_IMAGE*>(image) : nullptr;
    if (progressive != nullptr && !progressive->Get_Stored_Stream().empty())
        jpeg = progressive->Get_Stored_Stream();
    else
        code = zpx_tools::Encode_Progressive_Jpeg(image, m_Quality, jpeg);
    if (code != zpx_tools::kJpegOk)
        return 10 + code;
    const char* name = image->Get_Name();
    if (m_External != 0)
    {
        // The file is the image's name as a path, resolved as every tool file is ('\' a separator, an absolute
        // path as it stands, a data path inside the data root); the store keeps the name alone (the image's
        // name chunk, written by the core before this call).
        // An image that did not come through Convert_Texture keeps its name: one that would leave the output's
        // folder is not written (see External_Name).
        std::string real;
        if (name == nullptr || !Is_Confined_Name(name) || !zpx_tools::Resolve_Tool_Output(name, real))
            return Refuse_Jpeg_File(name);
        // A name the file cannot take (a folder stands there, a file the run read) costs the image its stream
        // now: found only when the deferred file is put in place, the scene would already hold the stream of a
        // file that is never written.
        std::string target;
        bool direct = false;
        if (!platform::CheckReplaceable(real, target, direct))
            return Refuse_Jpeg_File(name);
        // Written with the scene: the file is handed to the job, which puts it in place once the job and its
        // save ended uncancelled (at once in a job that holds nothing). Written here, a Ctrl-C later in the save
        // left some pictures replaced by a job that said nothing was written.
        SCENE_JOB* job = m_Parent != nullptr && m_Parent->Is_Kind_Of(zpx_tools_id::JOBS)
                             ? static_cast<SCENE_JOB*>(m_Parent)
                             : nullptr;
        if (job == nullptr)
            return platform::WriteFileAtomically(real, jpeg.data(), jpeg.size()) ? 0 : Refuse_Jpeg_File(name);
        const std::string shown = name;
        return job->Defer_Outputs(
                   [real, shown, bytes = std::move(jpeg)](bool keep, PROGRESS_LOG* log)
                   {
                       if (!keep || platform::WriteFileAtomically(real, bytes.data(), bytes.size()))
                           return 0;
                       zpx_tools::Tool_Log("PROGRESSIVE_IMAGE_TOOL: the JPEG file \"%s\" cannot be created",
                                           shown.c_str());
                       if (log != nullptr)
                           log->Get_Stream() << "Warning: can't create the JPEG file " << shown << "\r\n" << std::flush;
                       return int(ZPX_ERROR_FILE);
                   }) == 0
                   ? 0
                   : 1;
    }
    // The stream is cut from memory rather than written to "~" + name and read back: that temporary file
    // lands in the working folder (a name with a folder gives "~maps/wall.jpg", a folder that does not
    // exist, so the texture was lost), overwrites a user's file of that name, and stays behind when the
    // reading back fails. The chunks are the same bytes.
    std::vector<std::vector<uint8_t>> chunks;
    code = zpx_tools::Cut_Jpeg_Chunks(jpeg, chunks);
    if (code != zpx_tools::kJpegOk)
        return 10 + code;
    builder->Begin_Progressive();
    int result = ZPX_OK;
    for (size_t i = 0; i < chunks.size() && result == ZPX_OK; ++i)
    {
        builder->Begin_Chunk(i == 0 ? kHeader_Chunk : kScan_Chunk, 0);
        result = builder->Write(chunks[i].data(), uint32_t(chunks[i].size()));
        int end = builder->End_Chunk();
        if (result == ZPX_OK)
            result = end;
    }
    builder->End_Progressive();
    return result;
}
