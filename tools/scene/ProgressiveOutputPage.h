// PROGRESSIVE_OUTPUT_PAGE (CProgressiveOutputPage): the settings page of PROGRESSIVE_OUTPUT, dialog 2010
// (no caption, "MS Sans Serif" 8, 186 by 94 units). Four check boxes exchange the processor's fields:
// 1057 "Cameras first", 1058 "Set active camera", 1060 "Progressive chunks", 1059 "Zip file chunks".
// The page is modeless: Create shows it, Take_Values moves the boxes back into the fields.
#pragma once

#include "frame/FieldPage.h"

class PROGRESSIVE_OUTPUT_PAGE final : public FIELD_PAGE
{
public:
    static constexpr int kTemplate_Id = 2010;
    static constexpr int kCameras_First = 1057;
    static constexpr int kSet_Active = 1058;
    static constexpr int kZip = 1059;
    static constexpr int kProg = 1060;

    /// A page for the processor (not held; it owns the page).
    explicit PROGRESSIVE_OUTPUT_PAGE(ZPXC_DYNAMIC* processor);
    static const platform::DialogTemplate& Template();
    static const LAYOUT& Layout();
};
