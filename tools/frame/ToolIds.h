// Class identifiers of the tool library, in the order the library registers them.
#pragma once

#include "zpx/errors.h"
#include "zpx/ids.h"

namespace zpx_tools_id
{
constexpr ZPX_ID SCEP = ZPX_ID_OF("SCEP"); // SCENE_PROCESSOR
constexpr ZPX_ID TLOG = ZPX_ID_OF("TLOG"); // LOG
constexpr ZPX_ID ECFG = ZPX_ID_OF("ECFG"); // EXPORT_CONFIG
constexpr ZPX_ID EMCF = ZPX_ID_OF("EMCF"); // EXPORT_MULTI_CONFIG
constexpr ZPX_ID WLOG = ZPX_ID_OF("WLOG"); // WINDOW_LOG
constexpr ZPX_ID PLOG = ZPX_ID_OF("PLOG"); // PROGRESS_LOG
constexpr ZPX_ID VERB = ZPX_ID_OF("VERB"); // VERSION_BOX
constexpr ZPX_ID JOBS = ZPX_ID_OF("JOBS"); // SCENE_JOB
constexpr ZPX_ID MTLM = ZPX_ID_OF("MTLM"); // MERGE_MATERIALS
constexpr ZPX_ID INCS = ZPX_ID_OF("INCS"); // INCLUDE_SCENE
constexpr ZPX_ID SBLP = ZPX_ID_OF("SBLP"); // STATIC_BUILDER_LIGHT_PREPROCESSING
constexpr ZPX_ID KSTU = ZPX_ID_OF("KSTU"); // KESTRANE
constexpr ZPX_ID RSCR = ZPX_ID_OF("RSCR"); // RUN_SCRIPT
constexpr ZPX_ID IVRL = ZPX_ID_OF("IVRL"); // IMPORT_VR
constexpr ZPX_ID TEXM = ZPX_ID_OF("TEXM"); // MERGE_TEXTURES
constexpr ZPX_ID STOB = ZPX_ID_OF("STOB"); // STORE_BUILDER
constexpr ZPX_ID SKIB = ZPX_ID_OF("SKIB"); // SKIN_BUILDER
constexpr ZPX_ID PROB = ZPX_ID_OF("PROB"); // PROGRESSIVE_BUILDER
constexpr ZPX_ID STPB = ZPX_ID_OF("STPB"); // STRIP_BUILDER
constexpr ZPX_ID SNAP = ZPX_ID_OF("SNAP"); // GLOBAL_SNAP_SMOOTH
constexpr ZPX_ID KOPT = ZPX_ID_OF("KOPT"); // KEYFRAME_OPTIMIZER
constexpr ZPX_ID OBWL = ZPX_ID_OF("OBWL"); // OBJECT_WELD
constexpr ZPX_ID IMTX = ZPX_ID_OF("IMTX"); // IMPORT_TEXTURE
constexpr ZPX_ID TWSD = ZPX_ID_OF("TWSD"); // TWO_SIDED
constexpr ZPX_ID LTSC = ZPX_ID_OF("LTSC"); // LIGHT_STATIC
constexpr ZPX_ID TEXE = ZPX_ID_OF("TEXE"); // TEXTURE_EXPORT
constexpr ZPX_ID SEBD = ZPX_ID_OF("SEBD"); // SECTOR_BUILDER
constexpr ZPX_ID SHLP = ZPX_ID_OF("SHLP"); // SCENE_HELPER
constexpr ZPX_ID COLB = ZPX_ID_OF("COLB"); // COLLISION_BUILDER
constexpr ZPX_ID VCFG = ZPX_ID_OF("VCFG"); // VIEWER_CONFIG
constexpr ZPX_ID VP2C = ZPX_ID_OF("VP2C"); // VIEWER_PS2_CONFIG
constexpr ZPX_ID HLPM = ZPX_ID_OF("HLPM"); // HELPER_MESH
constexpr ZPX_ID PSTL = ZPX_ID_OF("PSTL"); // PROGRESSIVE_OUTPUT
constexpr ZPX_ID PIML = ZPX_ID_OF("PIML"); // PROGRESSIVE_IMAGE_TOOL
constexpr ZPX_ID STBD = ZPX_ID_OF("STBD"); // STATIC_BUILDER
constexpr ZPX_ID MTCL = ZPX_ID_OF("MTCL"); // MATERIAL_CLEANER
constexpr ZPX_ID PSTO = ZPX_ID_OF("PSTO"); // PROGRESSIVE_STORE_BUILDER
constexpr ZPX_ID BSPB = ZPX_ID_OF("BSPB"); // BOUNDING_SPHERE_BUILDER
constexpr ZPX_ID IMGC = ZPX_ID_OF("IMGC"); // IMAGE_CONVERTER
constexpr ZPX_ID SNDE = ZPX_ID_OF("SNDE"); // SOUND_EXPORT
constexpr ZPX_ID PSMT = ZPX_ID_OF("PSMT"); // PS2_MIPMAP_TUNE
constexpr ZPX_ID SCCY = ZPX_ID_OF("SCCY"); // SCENE_COMPLEXIFY
constexpr ZPX_ID RXFR = ZPX_ID_OF("RXFR"); // RESET_XFORM
constexpr ZPX_ID ZIPW = ZPX_ID_OF("ZIPW"); // ZIP_SAVE
} // namespace zpx_tools_id

// Field identifiers the frame itself reads or writes.
namespace zpx_tools_field
{
constexpr ZPX_ID Broken = ZPX_MAKE_ID(0x01, 'b', 'r', 'k'); // PROGRESS_LOG: the cancel flag
} // namespace zpx_tools_field
