// The geometry processors' settings pages driven as a user drives them: real mouse and key events sent through
// the X server of a virtual display (xdotool), the program telling where it drew each control and how it drew it
// (ZPX_DIALOG_TRACE). The static builder and the progressive mesh in their own dialog ("zpxjob dialog
// processor"), the nine others inside the job page ("zpxjob dialog job"); what the pages left is read back from
// the configuration files the program wrote. One virtual display for every page, one program after the other.
#include "ToolsTestSupport.h"
#include "common/XEventResults.h"
#include "frame/ClassLabel.h"
#include "frame/ExportConfig.h"
#include "frame/ToolIds.h"
#include "geometry/StaticBuilder.h"
#include "geometry/StripBuilder.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>

namespace
{
std::string Read_Text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every field of one processor as text, "LABEL.field name" -> value (prefix before the label).
void Add_Fields(std::map<std::string, std::string>& fields, const std::string& prefix, ZPXC_DYNAMIC* object)
{
    const ZPX_CLASS_INFO* record = object->Get_Class_Info();
    const char* label = zpx_tools::Get_Class_Label(record);
    const std::string owner = prefix + (label != nullptr ? label : record->Name) + ".";
    for (const ZPX_CLASS_INFO* level = record; level != nullptr && level->Id != zpx_tools_id::SCEP;
         level = level->Parent)
        for (int f = 0; f < level->Field_Count; ++f)
        {
            const ZPX_FIELD_INFO& field = level->Fields[f];
            const void* value = object->Get_Field_Value(field.Id);
            char text[64] = "?";
            if (value != nullptr &&
                (ZPX_FIELD_TYPE(field.Id) == ZPX_FIELD_BOOL || ZPX_FIELD_TYPE(field.Id) == ZPX_FIELD_INT))
                std::snprintf(text, sizeof text, "%d", *static_cast<const int32_t*>(value));
            else if (value != nullptr && ZPX_FIELD_TYPE(field.Id) == ZPX_FIELD_FLOAT)
                std::snprintf(text, sizeof text, "%g", double(*static_cast<const float*>(value)));
            else if (value != nullptr && ZPX_FIELD_TYPE(field.Id) == ZPX_FIELD_STRING)
            {
                const char* string = *static_cast<const char* const*>(value);
                fields[owner + field.Name] = string != nullptr ? string : "(none)";
                continue;
            }
            fields[owner + field.Name] = text;
        }
}

// The fields of the processors of the active configuration of file, as the program saved them; the static
// builder's own strip builder under "Static Builder/".
std::map<std::string, std::string> Saved_Fields(const std::string& file)
{
    std::map<std::string, std::string> fields;
    auto* configs = tools_test::Create<EXPORT_MULTI_CONFIG>(zpx_tools_id::EMCF);
    if (configs == nullptr)
        return fields;
    EXPORT_CONFIG* config = configs->Load(file.c_str()) == ZPX_OK ? configs->Get_Active() : nullptr;
    SCENE_JOB* job = config != nullptr ? config->Get_Settings()->Job : nullptr;
    for (int i = 0; job != nullptr && i < job->Count(); ++i)
    {
        SCENE_PROCESSOR* processor = job->Get(i);
        Add_Fields(fields, "", processor);
        if (processor->Get_Class_Info()->Id == zpx_tools_id::STBD)
            if (STRIP_BUILDER* strips = static_cast<STATIC_BUILDER*>(processor)->Get_Strip_Builder())
                Add_Fields(fields, "Static Builder/", strips);
    }
    configs->Release();
    return fields;
}

TEST(GeometryPagesXEventsTest, EveryPageTakesItsValuesFromTheUserAsADialogDoes)
{
    if (std::system("command -v xvfb-run > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    test::TempFolder folder;
    const std::string script = R"SCRIPT(
set -u
source "$COMMON/dialog_x_events.sh"
F=$PWD
# What each control shows now: an edit box its text, a check box or radio button its check.
shows() {
    local c=$1 id out=""
    shift
    for id; do out="$out $(dx_state_line "$c" "$id" | awk -F'\t' '{print ($5 == "-" ? $6 : $5)}')"; done
    echo "${out# }"
}

# The static builder in its own dialog: "Limit collision data memory" frees and greys the memory, its label and
# "Reach memory limit"; a memory that is no integer is refused with the layer's box, the page staying with the
# focus on it and every other edit; the strip builder's own dialog opened by its button and left with Escape,
# which, as in every processor's dialog, keeps what its page shows and answers "not confirmed".
S="Static Builder"
timeout 240 "$ZPXJOB" dialog processor "$F/static.cfg" "$S" > "$F/static.out" 2>&1 &
pid=$!
echo "RESULT static-shows $(shows "$S" 1070 1076 1080 1077 1098 1078 1159 1099)"
echo "RESULT memory-shut $(dx_state "$S" 1098) $(dx_state "$S" 1101) $(dx_state "$S" 1078) $(dx_text "$S" 1098)"
dx_click "$S" 1077
echo "RESULT memory-open $(dx_state "$S" 1098) $(dx_state "$S" 1101) $(dx_state "$S" 1078)"
dx_click "$S" 1098; dx_type "$S" "12k"
dx_click "$S" 1078
dx_click "$S" 1159; dx_type "$S" "lvl_%s"
dx_click "$S" 1
dx_window Error > /dev/null && echo "RESULT refused-box shown"
dx_key Error Return; dx_gone Error; dx_settle "$S"
echo "RESULT refused-kept $(dx_focus "$S") $(dx_text "$S" 1098) $(dx_text "$S" 1159) $(dx_state "$S" 1078)"
dx_type "$S" "640"
dx_click "$S" 1077
echo "RESULT memory-shut-again $(dx_state "$S" 1098) $(dx_state "$S" 1078) $(dx_text "$S" 1098)"
dx_click "$S" 1109
echo "RESULT stripify-shows $(shows Stripify 1012 1006 1007 1008 1026 1027 1107 1108 1104)"
dx_click Stripify 1008; dx_key Stripify Escape; dx_gone Stripify
dx_click "$S" 1
wait $pid; echo "RESULT static $?"

# The progressive mesh: the face count greyed until "Export as mesh" is checked, and typing there then takes
# nothing; checked, a face count typed, "Only Included", and Enter in the face count's box confirms.
P="Progressive Mesh"
timeout 240 "$ZPXJOB" dialog processor "$F/progressive.cfg" "$P" > "$F/progressive.out" 2>&1 &
pid=$!
echo "RESULT progressive-shows $(shows "$P" 1067 1066 1068 1094 1097 1168 1167)"
echo "RESULT faces-shut $(dx_state "$P" 1167) $(dx_state "$P" 1169)"
dx_click "$P" 1167; dx_type "$P" "77"
echo "RESULT faces-untouched $(dx_text "$P" 1167)"
dx_click "$P" 1168
echo "RESULT faces-open $(dx_state "$P" 1167) $(dx_state "$P" 1169)"
dx_click "$P" 1097
dx_click "$P" 1167; dx_type "$P" "250"; dx_key "$P" Return
wait $pid; echo "RESULT progressive $?"

# The job page with the nine others: each processor chosen in the list shows its page inside with its values,
# where one is changed (controls of the same number on two pages are read as drawn after the page opened);
# choosing the next takes the values of the page left, OK writes them all. Object weld's lower thresholds are
# greyed until "Expert mode" is checked. A progressive mesh stored with "Export as mesh" opens with its face
# count free.
"$ZPXJOB" config add "$F/job.cfg" pages -p STPB -p COLB -p OBWL -p SNAP -p SHLP -p SCCY -p SKIB -p KOPT -p RXFR \
    -p PROB -s "export as mesh=1" -s "export mesh face count=40" > /dev/null
J="Scene Processing Job"
timeout 240 "$ZPXJOB" dialog job "$F/job.cfg" > "$F/job.out" 2>&1 &
pid=$!
dx_item "$J" 1505 0; echo "RESULT STPB-shows $(shows "$J" 1012 1006 1007 1008 1026 1027 1107 1108 1104)"
dx_click "$J" 1007
dx_item "$J" 1505 1; echo "RESULT COLB-shows $(shows "$J" 1080 1081 1082 1083 1084)"
dx_click "$J" 1083
dx_item "$J" 1505 2; echo "RESULT OBWL-shows $(shows "$J" 1033 1154 1035 1036 1034)"
echo "RESULT expert-shut $(dx_state "$J" 1154) $(dx_state "$J" 1033) $(dx_state "$J" 1035) $(dx_state "$J" 1156) $(dx_state "$J" 1034)"
dx_click "$J" 1154
echo "RESULT expert-open $(dx_state "$J" 1035) $(dx_state "$J" 1156) $(dx_state "$J" 1034)"
dx_click "$J" 1035; dx_type "$J" "12.5"
m=$(dx_mark); dx_item "$J" 1505 3; echo "RESULT SNAP-shows $(DX_FROM=$m shows "$J" 1012 1018 1019 1020)"
dx_click "$J" 1019
m=$(dx_mark); dx_item "$J" 1505 4; echo "RESULT SHLP-shows $(DX_FROM=$m shows "$J" 1035 1038)"
dx_click "$J" 1038
dx_item "$J" 1505 5; echo "RESULT SCCY-shows $(shows "$J" 1126 1127 1128 1129 1130 1131)"
dx_click "$J" 1126
dx_item "$J" 1505 6; echo "RESULT SKIB-shows $(shows "$J" 1021)"
dx_click "$J" 1021; dx_type "$J" "0.125"
m=$(dx_mark); dx_item "$J" 1505 7; echo "RESULT KOPT-shows $(DX_FROM=$m shows "$J" 1129 1127)"
dx_click "$J" 1127
dx_item "$J" 1505 8
dx_item "$J" 1505 9; echo "RESULT PROB-stored $(shows "$J" 1168 1167) $(dx_state "$J" 1167) $(dx_state "$J" 1169)"
dx_click "$J" 1
wait $pid; echo "RESULT job $?"
)SCRIPT";
    const std::string output = x_event_test::RunInVirtualDisplay(
        folder.Path(), script, ZPX_TEST_COMMON_DIR, "ZPXJOB='" + platform::ExecutableFolder() + "/zpxjob'");
    const std::map<std::string, std::string> results = x_event_test::Results(output);
    auto result = [&](const char* name) { return x_event_test::Result(results, name); };
    const std::string said = output + "\n--- static\n" + Read_Text(folder / "static.out") + "\n--- progressive\n" +
                             Read_Text(folder / "progressive.out") + "\n--- job\n" + Read_Text(folder / "job.out");

    // Each page opens showing its processor's values (here its defaults).
    EXPECT_EQ(result("static-shows"), "0 0 0 0 500 0 static 0.01") << said;
    EXPECT_EQ(result("stripify-shows"), "0.01 1 0 0 1 0 0 0 1") << said;
    EXPECT_EQ(result("progressive-shows"), "1 0.005 1 1 0 0 100") << said;
    EXPECT_EQ(result("STPB-shows"), "0.01 1 0 0 1 0 0 0 1") << said;
    EXPECT_EQ(result("COLB-shows"), "1 0 0 0 0") << said;
    EXPECT_EQ(result("OBWL-shows"), "0.01 0 1 4 0.01") << said;
    EXPECT_EQ(result("SNAP-shows"), "0.01 1 1 1") << said;
    EXPECT_EQ(result("SHLP-shows"), "0 0") << said;
    EXPECT_EQ(result("SCCY-shows"), "0 1 1 1 1 1") << said;
    EXPECT_EQ(result("SKIB-shows"), "0.01") << said;
    EXPECT_EQ(result("KOPT-shows"), "1 0") << said;

    // The static builder: the switch's three controls greyed on opening (the memory showing its default), free
    // once it is checked, greyed again when it is cleared, their values kept. The refused memory: the box, then
    // the page as the user left it, the focus on the memory; what was typed over it is taken.
    EXPECT_EQ(result("memory-shut"), "0 - 0 - 0 0 500") << said;
    EXPECT_EQ(result("memory-open"), "1 - 1 - 1 0") << said;
    EXPECT_EQ(result("refused-box"), "shown") << said;
    EXPECT_NE(Read_Text(folder / "static.out").find("Please enter an integer."), std::string::npos) << said;
    EXPECT_EQ(result("refused-kept"), "1098 12k lvl_%s 1 1") << said;
    EXPECT_EQ(result("memory-shut-again"), "0 - 0 1 640") << said;
    EXPECT_EQ(result("static"), "0") << said;
    std::map<std::string, std::string> saved = Saved_Fields(folder / "static.cfg");
    EXPECT_EQ(saved["Static Builder.UseMemoryLimit"], "0");
    EXPECT_EQ(saved["Static Builder.CollisionSize"], "640");
    EXPECT_EQ(saved["Static Builder.ForceMemoryLimit"], "1");
    EXPECT_EQ(saved["Static Builder.NodesName"], "lvl_%s");
    EXPECT_EQ(saved["Static Builder.collision weld threshold"], "0.01");
    // "Groups", chosen in the strip builder's own dialog left with Escape: its page's values are taken all the same.
    EXPECT_EQ(saved["Static Builder/Stripify.highlight"], "2");

    // The progressive mesh: the greyed face count took nothing; Enter confirmed what was typed once it was free.
    EXPECT_EQ(result("faces-shut"), "0 - 0 -") << said;
    EXPECT_EQ(result("faces-untouched"), "100") << said;
    EXPECT_EQ(result("faces-open"), "1 - 1 -") << said;
    EXPECT_EQ(result("progressive"), "0") << said;
    saved = Saved_Fields(folder / "progressive.cfg");
    EXPECT_EQ(saved["Progressive Mesh.export as mesh"], "1");
    EXPECT_EQ(saved["Progressive Mesh.export mesh face count"], "250");
    EXPECT_EQ(saved["Progressive Mesh.selective process"], "1");
    EXPECT_EQ(saved["Progressive Mesh.visual_error"], "1");

    // The job page: "Expert mode" opens cleared with the three lower thresholds and their labels greyed.
    EXPECT_EQ(result("expert-shut"), "1 0 1 - 0 - 0 - 0 -") << said;
    EXPECT_EQ(result("expert-open"), "1 - 1 - 1 -") << said;
    EXPECT_EQ(result("PROB-stored"), "1 40 1 - 1 -") << said;
    EXPECT_EQ(result("job"), "0") << said;
    saved = Saved_Fields(folder / "job.cfg");
    const std::map<std::string, std::string> expected = {
        {"Stripify.highlight", "1"},
        {"Stripify.fast flag", "1"},
        {"Collision Builder.collision_type", "3"},
        {"Object Weld.normal weld threshold", "12.5"},
        {"Object Weld.vertex weld threshold", "0.01"},
        {"Global Snap & Smooth.smooth_normals", "0"},
        {"Global Snap & Smooth.snap_points", "1"},
        {"Helper.show portals", "1"},
        {"Helper.bounding_sphere_flag", "0"},
        {"Scene complexify.show_wireframe", "1"},
        {"Scene complexify.complexify_static", "1"},
        {"Skin Objects.weld_threshold", "0.125"},
        {"Keyframe Optimizer.Compress", "1"},
        {"Keyframe Optimizer.Reduce", "1"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(saved[name], value) << name << "\n" << said;
}
} // namespace
