// FIELD_PAGE: a processor's settings page whose controls each stand for one field of the processor, found
// by its identifier. Check boxes exchange boolean fields (0 or 1), edits exchange float or int fields
// (optionally limited to a range: a value outside it is refused), a radio group exchanges an int field with
// the index of its checked button (a value with no button shows none checked; with none checked the field
// keeps its value). Opening loads every control from its field; Take_Values reads every control first and
// writes the fields only when all of them were valid, so a refused value leaves the processor as it was.
// A page may name one "switch" check box that enables a set of controls exactly while it is checked: a
// switch that is not stored is cleared on opening and its controls disabled; a stored one (bound to a field
// like any check box) keeps its state and leaves its controls enabled on opening, and each click then
// enables them exactly while it is checked. Push buttons may run an action of the page's processor (e.g.
// open the settings of an embedded processor).
#pragma once

#include "frame/SettingsPage.h"
#include "platform/dialog.h"
#include "zpx/reference.h"

#include <memory>
#include <vector>

class FIELD_PAGE : public platform::DialogHandler
{
public:
    enum class VALUE
    {
        Check, // int32_t field, 0 or 1
        Float, // float field, typed into an edit
        Radio, // int32_t field, the index of the checked button of the group starting at the control
        Int,   // int32_t field, typed into an edit
    };
    struct BINDING
    {
        int Control;
        ZPX_ID Field;
        VALUE Kind;
        bool Ranged = false; // Float and Int edits: a typed value outside [Minimum, Maximum] is refused
        double Minimum = 0.0;
        double Maximum = 0.0;
    };
    /// What a push button does: run with the page's processor and the page's window (the parent of whatever
    /// the action opens).
    using ACTION_FUNCTION = void (*)(ZPXC_DYNAMIC* processor, platform::Dialog& page);
    struct ACTION
    {
        int Control;
        ACTION_FUNCTION Run;
    };
    struct LAYOUT
    {
        const platform::DialogTemplate* Template;
        std::vector<BINDING> Bindings;
        int Switch = 0;                   // check box that enables the controls below (0: none)
        std::vector<int> Switched = {};   // controls enabled exactly while the switch is checked
        bool Switch_Stored = false;       // the switch is bound to a field: kept on opening, its controls enabled
        std::vector<ACTION> Actions = {}; // push buttons and what they run
    };

    /// A page for the processor (not held; it owns the page), laid out and bound by layout (not copied: it
    /// must outlive the page).
    FIELD_PAGE(ZPXC_DYNAMIC* processor, const LAYOUT& layout);
    ~FIELD_PAGE() override = default;
    /// Creates the page's window with the fields loaded; false when it cannot be made.
    bool Create();
    /// Moves the controls into the fields; false when a value was refused (nothing taken then).
    bool Take_Values();
    platform::Dialog* Get_Dialog() const { return m_Dialog.get(); }

protected:
    bool OnInitDialog(platform::Dialog& dialog) override;
    bool OnCommand(platform::Dialog& dialog, int id, int code) override;
    void DoDataExchange(platform::DataExchange& exchange) override;

private:
    void Apply_Switch(platform::Dialog& dialog, bool opening);
    ZPXC_DYNAMIC* m_Processor;
    const LAYOUT& m_Layout;
    std::unique_ptr<platform::Dialog> m_Dialog;
};

/// The open page of a processor (null while closed); the page goes with its processor.
class FIELD_PAGE_HOLDER
{
public:
    FIELD_PAGE_HOLDER() = default;
    FIELD_PAGE_HOLDER(const FIELD_PAGE_HOLDER&) = delete;
    FIELD_PAGE_HOLDER& operator=(const FIELD_PAGE_HOLDER&) = delete;
    ~FIELD_PAGE_HOLDER() { delete m_Page; }
    /// Replaces the page by a new one for processor; 0, or 1 when it cannot be made (logged under who).
    int Open(ZPXC_DYNAMIC* processor, const FIELD_PAGE::LAYOUT& layout, const char* who)
    {
        return zpx_tools::Open_Settings_Page(m_Page, who, processor, layout);
    }
    /// Takes the values when save is set, then destroys the page; 1 when a value was refused, else 0.
    int Close(int save) { return zpx_tools::Close_Settings_Page(m_Page, save); }
    FIELD_PAGE* Get() const { return m_Page; }

private:
    FIELD_PAGE* m_Page = nullptr;
};
