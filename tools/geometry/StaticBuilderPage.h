// STATIC_BUILDER_PAGE (CStaticBuilderPage): the settings page of STATIC_BUILDER, dialog 110, a modeless child
// of the processor dialog. Controls and the fields they exchange: in "Static builder" the check boxes 1070
// "Collision only", 1076 "No alpha sort", 1080 "Don't convert dynamics objects", the edit 1159 the node name
// format ("NodesName": an empty text stores no string) and the button 1109 "Strip Builder Configuration",
// which opens the embedded strip builder's own settings; in "Collision" the check box 1077 "Limit collision
// data memory", the edit 1098 "Collisions data memory (KB)" ("CollisionSize", an integer), the check box 1078
// "Reach memory limit" and the edit 1099 "Welding threshold". The memory edit, its label 1101 and box 1078 are
// enabled exactly while box 1077 is checked, on opening and on each click of it; their values are stored
// whatever their state. Take_Values reads every control first and writes the fields only when all of them
// were valid, so a refused value leaves the processor as it was.
#pragma once

#include "platform/dialog.h"

#include <memory>

class STATIC_BUILDER;

class STATIC_BUILDER_PAGE final : public platform::DialogHandler
{
public:
    static constexpr int kTemplate_Id = 110;
    static constexpr int kCollision_Only = 1070;
    static constexpr int kNo_Alpha_Sort = 1076;
    static constexpr int kDont_Convert_Dynamic = 1080;
    static constexpr int kNodes_Name = 1159;
    static constexpr int kStrip_Builder = 1109;
    static constexpr int kUse_Memory_Limit = 1077;
    static constexpr int kCollision_Size = 1098;
    static constexpr int kCollision_Size_Label = 1101;
    static constexpr int kForce_Memory_Limit = 1078;
    static constexpr int kWeld_Threshold = 1099;
    static constexpr int kWeld_Threshold_Label = 1102;

    /// A page for the processor (not held; it owns the page).
    explicit STATIC_BUILDER_PAGE(STATIC_BUILDER* processor);
    /// Creates the page's window with the fields loaded; false when it cannot be made.
    bool Create();
    /// Moves the controls into the fields; false when a value was refused (nothing taken then).
    bool Take_Values();
    platform::Dialog* Get_Dialog() const { return m_Dialog.get(); }
    static const platform::DialogTemplate& Template();

protected:
    bool OnInitDialog(platform::Dialog& dialog) override;
    bool OnCommand(platform::Dialog& dialog, int id, int code) override;
    void DoDataExchange(platform::DataExchange& exchange) override;

private:
    void Apply_Memory_Switch(platform::Dialog& dialog);
    STATIC_BUILDER* m_Processor;
    std::unique_ptr<platform::Dialog> m_Dialog;
};
