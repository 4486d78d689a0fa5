// PROGRESSIVE_IMAGE_TOOL ('PIML', "Progressive Textures"): turns the scene's textures into progressive JPEG
// images. Process gives every texture of the scene's renderer a progressive image of the core ('PROI', or
// 'PREI' with "external") holding a 32-bit copy of its top level, named after the texture with the extension
// ".jpg", and attaches itself to the running job's store builder as control 0; when the scene is then saved,
// each progressive image comes back to Save_Image, which codes it (ProgressiveJpeg.h) and writes 'jhea' and
// one 'jsca' chunk per scan between Begin_Progressive and End_Progressive, or, with "external", writes the
// stream to the file the image's name gives (resolved as every tool file: '\' a separator, a data path
// never leaving the data root) and stores only the name. In a job, those files are put in place with the
// job's other outputs: once the job and its save ended uncancelled (SCENE_JOB::Defer_Outputs).
//
// Fields: 0x01 'xtn' "external" (0), '!qua' "quality" (75, handed to the JPEG library).
// Codes of Save_Image: 0; 1 the JPEG file cannot be created (or its name leaves the data root); the
// JPEG coder's codes + 10 otherwise. The stream is coded in memory: no temporary file.
#pragma once

#include "frame/FieldPage.h"
#include "frame/SceneProcessor.h"
#include "zpx/classdecl.h"
#include "zpx/material.h"

namespace zpx_tools_field
{
constexpr ZPX_ID Progressive_External = ZPX_MAKE_ID(ZPX_FIELD_BOOL, 'x', 't', 'n');
constexpr ZPX_ID Progressive_Quality = ZPX_MAKE_ID(ZPX_FIELD_INT, 'q', 'u', 'a');
} // namespace zpx_tools_field

class PROGRESSIVE_IMAGE_TOOL : public SCENE_PROCESSOR, public ZPX_PROGRESSIVE_IMAGE_CODER
{
public:
    PROGRESSIVE_IMAGE_TOOL();
    ~PROGRESSIVE_IMAGE_TOOL() override;

    /// The scene (never null for a scene).
    ZPX_SCENE* Process(ZPX_SCENE* scene) override;
    /// The pictures of textures without an image it loads, and with "external" the JPEG files it writes.
    void List_Files(ZPX_SCENE* scene, std::vector<ZPX_JOB_FILE>& files) override;
    /// The settings page: "Extern image files" and "Quality :"; 0, or 1 when it cannot be made.
    int Create_Dialog(ZPX_WINDOW_HANDLE parent) override;
    /// Takes the page's values when save is set and closes it; 1 when a value was refused, else 0.
    int Close_Dialog(int save) override;
    FIELD_PAGE* Get_Page() const { return m_Page.Get(); }
    static const FIELD_PAGE::LAYOUT& Page_Layout();
    /// Codes one progressive image into the builder (see the codes above).
    int Save_Image(ZPX_IMAGE* image, ZPX_STORE_BUILDER* builder) override;
    void Convert_Texture(ZPX_TEXTURE_UNIT* texture, int index);

    ZPX_LABEL_CLASS_RECORD;
    static ZPX_FIELD_INFO Fields[2];

protected:
    /// Says that the JPEG file name cannot be created (the log and the job's log); 1.
    int Refuse_Jpeg_File(const char* name);

    int32_t m_External = 0;
    int32_t m_Quality = 75;
    FIELD_PAGE_HOLDER m_Page;
};
