/*
 * Moves values between a settings page's controls and the fields of one processor, as a layout
 * table directs. Create makes the window, whose opening loads the controls and then settles the
 * switch; Take_Values runs the same DoDataExchange in the other direction. The processor and the
 * layout are only referred to, so both must outlive the page.
 */
#include "frame/FieldPage.h"

#include <cstdint>

FIELD_PAGE::FIELD_PAGE(ZPXC_DYNAMIC* processor, const LAYOUT& layout) : m_Processor(processor), m_Layout(layout) {}

bool FIELD_PAGE::Create()
{
    if (m_Layout.Template == nullptr)
        return false;
    // The window gets this page's address as its start parameter, so the page must stay at that
    // address while the window exists.
    m_Dialog = platform::Dialog::Create(*m_Layout.Template, platform::DialogHandler::Procedure,
                                        reinterpret_cast<intptr_t>(this));
    return m_Dialog != nullptr;
}

bool FIELD_PAGE::Take_Values()
{
    return m_Dialog != nullptr && UpdateData(*m_Dialog, true);
}

void FIELD_PAGE::Apply_Switch(platform::Dialog& dialog, bool opening)
{
    if (m_Layout.Switch == 0)
        return;
    // A stored switch leaves its controls enabled when the page opens, whatever it shows.
    bool on = (opening && m_Layout.Switch_Stored) || dialog.IsButtonChecked(m_Layout.Switch) != 0;
    for (int id : m_Layout.Switched)
        dialog.EnableItem(id, on);
}

bool FIELD_PAGE::OnInitDialog(platform::Dialog& dialog)
{
    bool result = platform::DialogHandler::OnInitDialog(dialog);
    // A switch that is not stored has to be cleared before Apply_Switch reads it, so that its
    // controls come out disabled.
    if (m_Layout.Switch != 0 && !m_Layout.Switch_Stored)
        dialog.CheckButton(m_Layout.Switch, 0);
    Apply_Switch(dialog, true);
    return result;
}

bool FIELD_PAGE::OnCommand(platform::Dialog& dialog, int id, int code)
{
    if (m_Layout.Switch != 0 && id == m_Layout.Switch)
    {
        Apply_Switch(dialog, false);
        return true;
    }
    // A button with an action counts as handled even when there is no function or processor to run
    // it with.
    for (const ACTION& action : m_Layout.Actions)
        if (action.Control == id)
        {
            if (action.Run != nullptr && m_Processor != nullptr)
                action.Run(m_Processor, dialog);
            return true;
        }
    return platform::DialogHandler::OnCommand(dialog, id, code);
}

void FIELD_PAGE::DoDataExchange(platform::DataExchange& exchange)
{
    if (m_Processor == nullptr)
        return;
    // Every control is exchanged through a local first; the fields change only once all were taken.
    struct SLOT
    {
        void* Field;
        int Checked; // check state, radio index or integer
        float Number;
    };
    std::vector<SLOT> slots;
    slots.reserve(m_Layout.Bindings.size());
    for (const BINDING& binding : m_Layout.Bindings)
    {
        // A binding whose field is not found still gets a slot with a null pointer, because the
        // second loop pairs slots[i] with Bindings[i] by index.
        SLOT slot = {m_Processor->Get_Field_Value(binding.Field), 0, 0.0f};
        if (slot.Field != nullptr)
        {
            bool taken = false;
            if (binding.Kind == VALUE::Check)
            {
                slot.Checked = *static_cast<int32_t*>(slot.Field) != 0 ? 1 : 0;
                taken = exchange.Check(binding.Control, slot.Checked);
            }
            else if (binding.Kind == VALUE::Radio)
            {
                slot.Checked = *static_cast<int32_t*>(slot.Field);
                taken = exchange.Radio(binding.Control, slot.Checked);
            }
            else if (binding.Kind == VALUE::Int)
            {
                slot.Checked = *static_cast<int32_t*>(slot.Field);
                // The range is tested only once the text was read as a number. The bounds are
                // doubles cut to int, so 0.5 to 2.9 would be tested as 0 to 2.
                taken = exchange.Text(binding.Control, slot.Checked) &&
                        (!binding.Ranged ||
                         exchange.MinMax(binding.Control, slot.Checked, int(binding.Minimum), int(binding.Maximum)));
            }
            else
            {
                slot.Number = *static_cast<float*>(slot.Field);
                taken = exchange.Text(binding.Control, slot.Number) &&
                        (!binding.Ranged ||
                         exchange.MinMax(binding.Control, slot.Number, float(binding.Minimum), float(binding.Maximum)));
            }
            // If the second of three values is refused, the first one exists only in its slot, so
            // leaving here changes no field.
            if (!taken)
                return;
        }
        slots.push_back(slot);
    }
    // When loading, the fields were only the source, so nothing is written back.
    if (!exchange.IsSaving())
        return;
    for (size_t i = 0; i < slots.size(); ++i)
    {
        if (slots[i].Field == nullptr)
            continue;
        if (m_Layout.Bindings[i].Kind == VALUE::Check)
            *static_cast<int32_t*>(slots[i].Field) = slots[i].Checked != 0 ? 1 : 0;
        else if (m_Layout.Bindings[i].Kind == VALUE::Radio)
        {
            if (slots[i].Checked >= 0) // no button checked (a value no button stands for): kept
                *static_cast<int32_t*>(slots[i].Field) = slots[i].Checked;
        }
        else if (m_Layout.Bindings[i].Kind == VALUE::Int)
            *static_cast<int32_t*>(slots[i].Field) = slots[i].Checked;
        else
            *static_cast<float*>(slots[i].Field) = slots[i].Number;
    }
}
