// The display label of a class record. Labelled records (ZPX_LABEL_CLASS_INFO) are those of every scene
// processor ('SCEP' and what derives from it), of the viewer configurations ('VCFG' and 'VP2C') and of
// 'HLPM'; the label word is read from those only, never past the nine words of the others.
#pragma once

#include "frame/ToolIds.h"
#include "zpx/records.h"

namespace zpx_tools
{
/// The label, or null for a record without one.
inline const char* Get_Class_Label(const ZPX_CLASS_INFO* info)
{
    if (info == nullptr)
        return nullptr;
    bool labelled = Zpx_Class_Derives(info, zpx_tools_id::SCEP) || Zpx_Class_Derives(info, zpx_tools_id::VCFG) ||
                    info->Id == zpx_tools_id::HLPM;
    return labelled ? static_cast<const ZPX_LABEL_CLASS_INFO*>(info)->Label : nullptr;
}
} // namespace zpx_tools
