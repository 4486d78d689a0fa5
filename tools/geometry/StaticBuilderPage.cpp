/*
 * Shows the static builder's settings in a dialog and brings the edited values back into its
 * fields. DoDataExchange serves both directions: it fills the controls while the dialog opens and
 * stores them when Take_Values asks for it. The page keeps no copy of the settings but works on
 * the processor's own fields through m_Processor. Create has to succeed first, since Take_Values
 * has nothing to read without a dialog.
 */
#include "geometry/StaticBuilderPage.h"

#include "frame/ToolContext.h"
#include "geometry/StaticBuilder.h"
#include "geometry/StripBuilder.h"

#include <cstdlib>
#include <cstring>
#include <string>

STATIC_BUILDER_PAGE::STATIC_BUILDER_PAGE(STATIC_BUILDER* processor) : m_Processor(processor) {}

const platform::DialogTemplate& STATIC_BUILDER_PAGE::Template()
{
    using platform::ControlKind;
    static const platform::DialogTemplate dialog_template = {
        "",
        186,
        200,
        "MS Sans Serif",
        8,
        {
            {-1, ControlKind::GroupBox, "Static builder"},
            {kCollision_Only, ControlKind::CheckBox, "Collision only", true, true, true},
            {kNo_Alpha_Sort, ControlKind::CheckBox, "No alpha sort"},
            {kDont_Convert_Dynamic, ControlKind::CheckBox, "Don't convert dynamics objects"},
            {-1, ControlKind::Static, "Name of created nodes :\n(use %s as sector name)"},
            {kNodes_Name, ControlKind::Edit, ""},
            {kStrip_Builder, ControlKind::PushButton, "Strip Builder Configuration"},
            {-1, ControlKind::GroupBox, "Collision"},
            {kUse_Memory_Limit, ControlKind::CheckBox, "Limit collision data memory"},
            {kCollision_Size_Label, ControlKind::Static, "Collisions data memory (KB)"},
            {kCollision_Size, ControlKind::Edit, ""},
            {kForce_Memory_Limit, ControlKind::CheckBox, "Reach memory limit"},
            {kWeld_Threshold_Label, ControlKind::Static, "Welding threshold"},
            {kWeld_Threshold, ControlKind::Edit, ""},
        },
    };
    return dialog_template;
}

// The page's own address goes along as the dialog's parameter, so the page must stay in place
// while the dialog exists.
bool STATIC_BUILDER_PAGE::Create()
{
    m_Dialog =
        platform::Dialog::Create(Template(), platform::DialogHandler::Procedure, reinterpret_cast<intptr_t>(this));
    return m_Dialog != nullptr;
}

bool STATIC_BUILDER_PAGE::Take_Values()
{
    return m_Dialog != nullptr && UpdateData(*m_Dialog, true);
}

// Reads the box in the dialog, not the processor's field, so the three controls follow a click
// that is not stored yet.
void STATIC_BUILDER_PAGE::Apply_Memory_Switch(platform::Dialog& dialog)
{
    const bool on = dialog.IsButtonChecked(kUse_Memory_Limit) != 0;
    for (int id : {kCollision_Size, kCollision_Size_Label, kForce_Memory_Limit})
        dialog.EnableItem(id, on);
}

bool STATIC_BUILDER_PAGE::OnInitDialog(platform::Dialog& dialog)
{
    // The base goes first: the switch below reads the box, which shows the stored setting only
    // after the load.
    const bool result = platform::DialogHandler::OnInitDialog(dialog); // loads the fields
    Apply_Memory_Switch(dialog);
    return result;
}

bool STATIC_BUILDER_PAGE::OnCommand(platform::Dialog& dialog, int id, int code)
{
    if (id == kUse_Memory_Limit)
    {
        Apply_Memory_Switch(dialog);
        return true;
    }
    if (id == kStrip_Builder)
    {
        STRIP_BUILDER* strips = m_Processor != nullptr ? m_Processor->Get_Strip_Builder() : nullptr;
        if (strips == nullptr)
        {
            zpx_tools::Tool_Log("STATIC_BUILDER: there is no strip builder to configure");
            return true;
        }
        // The strip builder's own dialog takes what its page shows after OK and after Cancel alike (nothing when
        // a value is refused); its answer changes nothing on this page.
        (void)strips->Edit(static_cast<ZPX_WINDOW_HANDLE>(&dialog), nullptr);
        return true;
    }
    return platform::DialogHandler::OnCommand(dialog, id, code);
}

// On loading this ends at the IsSaving test with the controls filled. On saving the locals take
// the controls' values, and an early return leaves the fields untouched.
void STATIC_BUILDER_PAGE::DoDataExchange(platform::DataExchange& exchange)
{
    if (m_Processor == nullptr)
        return;
    // Every control is exchanged through a local first; the fields change only once all were taken.
    STATIC_BUILDER& p = *m_Processor;
    // boxes and ids are parallel: entry i of both is one setting. Another check box needs the same
    // place in both, and the 5 of checked and of the two loops must grow too.
    int32_t* boxes[] = {&p.m_Collision_Only, &p.m_No_Alpha_Sort, &p.m_Dont_Convert_Dynamic, &p.m_Use_Memory_Limit,
                        &p.m_Force_Memory_Limit};
    const int ids[] = {kCollision_Only, kNo_Alpha_Sort, kDont_Convert_Dynamic, kUse_Memory_Limit, kForce_Memory_Limit};
    int checked[5];
    for (int i = 0; i < 5; ++i)
    {
        checked[i] = *boxes[i] != 0 ? 1 : 0;
        if (!exchange.Check(ids[i], checked[i]))
            return;
    }
    int size = p.m_Collision_Size;
    float threshold = p.m_Weld_Threshold;
    std::string name = p.m_Nodes_Name != nullptr ? p.m_Nodes_Name : "";
    if (!exchange.Text(kCollision_Size, size) || !exchange.Text(kNodes_Name, name) ||
        !exchange.Text(kWeld_Threshold, threshold))
        return;
    if (!exchange.IsSaving())
        return;
    // The name: a copy on the heap the field table frees, or no string for an empty text.
    char* copy = nullptr;
    if (!name.empty())
    {
        // Copied before the first field is written, so a failed allocation changes nothing. strdup
        // uses malloc, which matches std::free.
        copy = strdup(name.c_str());
        if (copy == nullptr)
        {
            zpx_tools::Tool_Log("STATIC_BUILDER: no memory for the node name; the settings were not taken");
            return;
        }
    }
    for (int i = 0; i < 5; ++i)
        *boxes[i] = checked[i] != 0 ? 1 : 0;
    p.m_Collision_Size = size;
    p.m_Weld_Threshold = threshold;
    std::free(p.m_Nodes_Name);
    p.m_Nodes_Name = copy;
}
