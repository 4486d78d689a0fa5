// LIGHT_STATIC_PAGE (CLightStaticPage): the settings page of LIGHT_STATIC, dialog 111 (no caption, "MS Sans
// Serif" 8, 186 by 150 units). Controls and the fields they exchange: the check boxes 1074 "Release unused
// lights" ("release unused light"), 1075 "Release unused normals" ("release unused normal"), 1076 "Automatic
// mode" ("automatic mode"); the radio buttons 1151 "1 sample", 1150 "4 samples", 1149 "16 samples" ("sample"
// 0, 1, 2); the integer edit 1147 under the label 1148 "Smooth shadow" ("smooth shadow"); the check box 1152
// "Auto Smooth" ("auto smooth") and the edit 1153 ("auto smooth value", a number from 0 to 90: others are
// refused). A click on 1152 enables 1153 exactly while 1152 is checked; on opening 1153 is enabled whatever
// 1152 shows. The button 1166 "Object Weld Configuration" opens the embedded weld object's own settings, the
// page as their parent. The page is modeless: Create shows it with the fields loaded, Take_Values moves the
// controls back into the fields (nothing when a value is refused).
#pragma once

#include "frame/FieldPage.h"

class LIGHT_STATIC;

class LIGHT_STATIC_PAGE final : public FIELD_PAGE
{
public:
    static constexpr int kTemplate_Id = 111;
    static constexpr int kRelease_Unused_Lights = 1074;
    static constexpr int kRelease_Unused_Normals = 1075;
    static constexpr int kAutomatic_Mode = 1076;
    static constexpr int kOne_Sample = 1151;
    static constexpr int kFour_Samples = 1150;
    static constexpr int kSixteen_Samples = 1149;
    static constexpr int kSmooth_Shadow = 1147;
    static constexpr int kSmooth_Shadow_Label = 1148;
    static constexpr int kAuto_Smooth = 1152;
    static constexpr int kAuto_Smooth_Value = 1153;
    static constexpr int kObject_Weld = 1166;

    /// A page for the processor (not held; it owns the page).
    explicit LIGHT_STATIC_PAGE(LIGHT_STATIC* processor);
    static const platform::DialogTemplate& Template();
    static const LAYOUT& Layout();
};
