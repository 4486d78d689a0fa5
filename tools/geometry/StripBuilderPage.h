// STRIP_BUILDER_PAGE (CStripBuilderPage): the settings page of STRIP_BUILDER, dialog 101 (no caption,
// "MS Sans Serif" 8, 178 by 126 units). Controls and the fields they exchange: edit 1012 in "Threshold" the
// "error threshold"; radio buttons 1006 "None", 1007 "Strips", 1008 "Groups" in "Highlight" the "highlight"
// (0, 1, 2); in "Generation" the check boxes 1026 "Fast (sub-optimal)" "fast flag", 1027 "Disable edge flipping"
// "no edge-flip flag", 1107 "Force Triangles", 1108 "Force Alpha Triangles", 1104 "PS2 Compatible". The page is
// modeless: Create shows it with the fields loaded, Take_Values moves the controls back into the fields.
#pragma once

#include "frame/FieldPage.h"

class STRIP_BUILDER;

class STRIP_BUILDER_PAGE final : public FIELD_PAGE
{
public:
    static constexpr int kTemplate_Id = 101;
    static constexpr int kThreshold = 1012;
    static constexpr int kHighlight_None = 1006;
    static constexpr int kHighlight_Strips = 1007;
    static constexpr int kHighlight_Groups = 1008;
    static constexpr int kFast = 1026;
    static constexpr int kNo_Edge_Flip = 1027;
    static constexpr int kForce_Triangles = 1107;
    static constexpr int kForce_Alpha_Triangles = 1108;
    static constexpr int kPs2 = 1104;

    /// A page for the processor (not held; it owns the page).
    explicit STRIP_BUILDER_PAGE(STRIP_BUILDER* processor);
    static const platform::DialogTemplate& Template();
    static const LAYOUT& Layout();
};
