// SCENE_JOB_PAGE (CSceneJobPage): the processing job's settings page, dialog 105 (no caption, "MS Sans
// Serif" 8, 312 by 289 units). It lists the job's processors by label, in job order, adds processors
// chosen in the "Add Scene Post-Processor" dialog, removes them, moves the selected one up or down (a
// double click on a button moves it to the top or the bottom) and shows the settings page of the selected
// processor inside itself. Every change reaches the job at once; the shown processor's page keeps or drops
// its values when it is closed.
//
// ADD_PROCESSOR_DIALOG (CAddPostProcessorDialog): the modal dialog 2001 listing every registered scene
// processor class by label, alphabetically (never the processor base or the job); OK gives the chosen
// class identifiers.
//
// The dialog model's lists hold one selection, so one item is chosen at a time.
#pragma once

#include "frame/ZpxArray.h"
#include "platform/dialog.h"
#include "zpx/ids.h"

#include <memory>

class SCENE_JOB;
class SCENE_PROCESSOR;

class ADD_PROCESSOR_DIALOG final : public platform::DialogHandler
{
public:
    static constexpr int kTemplate_Id = 2001;
    static constexpr int kList = 2001;

    /// Runs the dialog modally (the next queued dialog script plays the user): IDOK, IDCANCEL or -1.
    intptr_t Run();
    /// The chosen class identifiers, in list order (empty after Cancel).
    const ZPX_ARRAY<ZPX_ID>& Chosen() const { return m_Chosen; }
    static const platform::DialogTemplate& Template();

protected:
    bool OnInitDialog(platform::Dialog& dialog) override;
    bool OnCommand(platform::Dialog& dialog, int id, int code) override;

private:
    ZPX_ARRAY<ZPX_ID> m_Chosen;
};

class SCENE_JOB_PAGE final : public platform::DialogHandler
{
public:
    static constexpr int kTemplate_Id = 105;
    static constexpr int kList = 1505;
    static constexpr int kAdd = 1509;
    static constexpr int kRemove = 1507;
    static constexpr int kUp = 1054;
    static constexpr int kDown = 1055;
    /// The notification a button sends on a double click (BN_DOUBLECLICKED).
    static constexpr int kDouble_Clicked = 5;

    explicit SCENE_JOB_PAGE(SCENE_JOB* job); // not held: the job owns the page
    ~SCENE_JOB_PAGE() override;
    /// Creates the page's window; false when it cannot be made.
    bool Create();
    /// Closes the shown processor's page keeping its values: true when they were all taken.
    bool Take_Values();
    /// Closes the shown processor's page dropping what was typed into it.
    void Drop_Values();
    platform::Dialog* Get_Dialog() const { return m_Dialog.get(); }
    /// The processor whose page is shown (null when none).
    SCENE_PROCESSOR* Shown() const { return m_Shown; }
    static const platform::DialogTemplate& Template();

protected:
    bool OnInitDialog(platform::Dialog& dialog) override;
    bool OnCommand(platform::Dialog& dialog, int id, int code) override;

private:
    void Fill(platform::Dialog& dialog);
    void Selection_Changed(platform::Dialog& dialog);
    void Add(platform::Dialog& dialog);
    void Remove(platform::Dialog& dialog);
    void Move(platform::Dialog& dialog, int step);
    int Close_Shown(int save);

    SCENE_JOB* m_Job;
    SCENE_PROCESSOR* m_Shown = nullptr; // not held
    std::unique_ptr<platform::Dialog> m_Dialog;
};
