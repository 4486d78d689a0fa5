/*
 * Describes a page of four check boxes in two tables, each built on first use: one places the
 * controls, the other ties each control id to a processor field and points to the first, so the
 * constructor passes only the second to the base.
 */
#include "scene/ProgressiveOutputPage.h"

#include "frame/ProgressiveStoreBuilder.h"
#include "scene/ProgressiveOutput.h"

// Layout() is static, so it can run before the base is constructed.
PROGRESSIVE_OUTPUT_PAGE::PROGRESSIVE_OUTPUT_PAGE(ZPXC_DYNAMIC* processor) : FIELD_PAGE(processor, Layout()) {}

const platform::DialogTemplate& PROGRESSIVE_OUTPUT_PAGE::Template()
{
    static const platform::DialogTemplate dialog_template = {
        "",
        186,
        94,
        "MS Sans Serif",
        8,
        {
            {kCameras_First, platform::ControlKind::CheckBox, "Cameras first", true, true, false, false, 7, 7, 56, 10},
            {kSet_Active, platform::ControlKind::CheckBox, "Set active camera", true, true, false, false, 7, 22, 73,
             10},
            {kProg, platform::ControlKind::CheckBox, "Progressive chunks", true, true, false, false, 7, 44, 78, 10},
            {kZip, platform::ControlKind::CheckBox, "Zip file chunks", true, true, false, false, 7, 60, 62, 10},
        },
    };
    return dialog_template;
}

const FIELD_PAGE::LAYOUT& PROGRESSIVE_OUTPUT_PAGE::Layout()
{
    // The pointer from Template() stays valid because that table is a function-local static too.
    // The ids here repeat those in the template, so change both together.
    static const LAYOUT layout = {
        &Template(),
        {
            {kCameras_First, zpx_tools_field::Cameras_First, VALUE::Check},
            {kSet_Active, zpx_tools_field::Set_Active, VALUE::Check},
            {kProg, zpx_tools_field::Prog, VALUE::Check},
            {kZip, zpx_tools_field::Zip, VALUE::Check},
        },
    };
    return layout;
}
