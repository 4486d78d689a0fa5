// VBScript's On Error Resume Next / On Error GoTo 0 with the Err object, With blocks and Class, in scripts run
// by zpxjob's Run Script on a scene made here: the saved scene shows what the script saw.
#include "SceneProcessorsTestSupport.h"
#include "ToolsTestSupport.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "zpx/scene.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace
{
using namespace tools_test;

// One script and what a job running it must leave behind. Logged also picks the expected end: null
// means the script ran through and the job ends with 0, a text means the script was stopped and
// the job ends with 2.
struct SCRIPT_CASE
{
    const char* What;
    const char* Text;
    // Null where the script is stopped; the name is then not compared.
    const char* Name;   // the saved scene's name
    // The stopped scripts expect 3, the value the input scene came with, even where the script set
    // clear to 1 before its error.
    uint32_t Clear;     // its clear flags
    const char* Logged; // a line of the log; null: none looked for
};

// Each case goes through the real program: the script is written to a file, zpxjob runs it on the
// saved scene, and the scene it saves is loaded again and compared. The cases share one folder and
// one input; the jobs write to out.qs3, so in.qs3 stays the same for the next case.
TEST(FrameProcessorsJob, VbscriptErrorHandlingWithBlocksAndClasses)
{
    test::TempFolder folder;
    {
        // The scene is needed only to make the input file, so it is released before any job runs.
        ZPX_SCENE* scene = Make_Sample_Scene();
        ASSERT_EQ(Kernel()->Save_Object(scene, (folder / "in.qs3").c_str()), 0);
        scene->Release();
    }
    // Results are gathered in the scene's name. In the loop case CInt(40000) overflows in each of
    // three passes, yet the next line still counts, so n is 3; i leaves the For as 4, becomes 5,
    // then 6, where Exit Do gives "loops 3 6". In the Class case m_Count goes from 10 to 15 by
    // Add, to 16 by the Let, and -3 is turned away, so Twice is 32 while Items(0) keeps 15;
    // reading the private m_Count from outside gives 438.
    const SCRIPT_CASE cases[] = {
        {"Resume Next fills Err, Clear empties it, GoTo 0 ends it",
         "On Error Resume Next\nx = 1 / 0\nn1 = Err.Number : d1 = Err.Description\nErr.Clear\nscene.colour = 4\n"
         "n2 = Err\nOn Error GoTo 0\nscene.name = n1 & \" \" & n2 & \" \" & d1\nscene.clear = 1\n",
         "11 438 Division by zero", 1, nullptr},
        {"an error of a called procedure comes back to the caller's handler, the rest of the procedure skipped",
         "Sub Fails()\n  y = 1 / 0\n  scene.clear = 7\nEnd Sub\nSub Guarded()\n  On Error Resume Next\n  Fails\n"
         "  If Err.Number = 11 Then scene.clear = 2\nEnd Sub\nGuarded\nscene.name = \"after \" & Err.Number\n",
         "after 11", 2, nullptr},
        {"Err.Raise with a number and a description",
         "On Error Resume Next\nErr.Raise 1000, \"me\", \"my own\"\nscene.name = Err.Number & \" \" & "
         "Err.Description\nscene.clear = 0\n",
         "1000 my own", 0, nullptr},
        {"errors inside loops are passed over and the loops end as written",
         "On Error Resume Next\nFor i = 1 To 3\n  z = CInt(40000)\n  n = n + 1\nNext\nDo While i < 10\n  i = i + 1\n"
         "  If i = 6 Then Exit Do\n  q = 1 / 0\nLoop\nscene.name = \"loops \" & n & \" \" & i\nscene.clear = 0\n",
         "loops 3 6", 0, nullptr},
        {"With: members of its object with a leading dot, nested",
         "With scene\n  .name = \"with\"\n  .clear = 5\n  With scene\n    .name = .name & \" nested\"\n  End With\n"
         "  .visible = False\nEnd With\n",
         "with nested", 5, nullptr},
        {"a Class: variables, Private, Class_Initialize, Sub, Function, Property Get/Let/Set, Me, New, Is",
         "Class Counter\n"
         "  Private m_Count\n"
         "  Public Label\n"
         "  Dim Items(2)\n"
         "  Private Sub Class_Initialize()\n"
         "    m_Count = 10\n"
         "    Label = \"c\"\n"
         "  End Sub\n"
         "  Public Sub Add(n)\n"
         "    m_Count = m_Count + n\n"
         "    Items(0) = m_Count\n"
         "  End Sub\n"
         "  Public Function Twice()\n"
         "    Twice = Me.Count * 2\n"
         "  End Function\n"
         "  Public Property Get Count()\n"
         "    Count = m_Count\n"
         "  End Property\n"
         "  Public Property Let Count(v)\n"
         "    If v < 0 Then Exit Property\n"
         "    m_Count = v\n"
         "  End Property\n"
         "  Property Set Target(o)\n"
         "    Set m_Target = o\n"
         "  End Property\n"
         "End Class\n"
         "Dim c, d\n"
         "Set c = New Counter\n"
         "c.Add 5\n"
         "c.Count = c.Count + 1\n"
         "c.Count = -3\n"
         "Set d = c\n"
         "d.Label = \"shared\"\n"
         "Set c.Target = scene\n"
         "ok = (c Is d) And Not (c Is Nothing)\n"
         "On Error Resume Next\n"
         "x = c.m_Count\n"
         "e = Err.Number\n"
         "On Error GoTo 0\n"
         "scene.name = c.Label & \" \" & c.Count & \" \" & c.Twice & \" \" & c.Items(0) & \" \" & ok & \" \" & e\n"
         "scene.clear = 4\n"
         "",
         "shared 16 32 15 True 438", 4, nullptr},
        {"a Class's private Sub is not reached from outside",
         "Class Box\n  Private Sub Hidden()\n  End Sub\nEnd Class\nSet b = New Box\nscene.clear = 1\nb.Hidden\n",
         nullptr, 3, "bad.vbs(7): runtime error: Object doesn't support this property or method: 'b.Hidden'"},
        {"New of a class not defined", "scene.clear = 1\nSet b = New Crate\n", nullptr, 3,
         "bad.vbs(2): runtime error: Class not defined: 'Crate'"},
        {"a Class declared inside a procedure is refused", "Sub A()\n  Class B\n  End Class\nEnd Sub\n", nullptr, 3,
         "bad.vbs(2): compilation error: A Class is declared only outside procedures and blocks"},
        {"without a handler an error still ends the script, its changes dropped",
         "On Error Resume Next\nOn Error GoTo 0\nscene.clear = 1\nx = 1 / 0\n", nullptr, 3,
         "bad.vbs(4): runtime error: Division by zero"},
        {"an uncaught Err.Raise gives its description", "scene.clear = 1\nErr.Raise 1000, \"me\", \"my own\"\n",
         nullptr, 3, "bad.vbs(2): runtime error: my own"},
        {"GoTo a label is refused", "On Error GoTo Handler\n", nullptr, 3,
         "bad.vbs(1): compilation error: Expected '0': On Error GoTo takes no label in VBScript"},
        {"a leading dot outside With is refused", "scene.clear = 1\n.name = \"x\"\n", nullptr, 3,
         "bad.vbs(2): compilation error: Expected statement"},
    };
    for (const SCRIPT_CASE& test : cases)
    {
        SCOPED_TRACE(test.What);
        // The expected log lines hold this file name and the line of the error in parentheses, so
        // renaming the file or adding a line to a script changes them.
        folder.WriteFile("bad.vbs", test.Text);
        // The job runs inside the folder, which lets the script, scenes and log go by bare names.
        // Its error output is dropped because the messages are looked for in job.log.
        std::string command = "cd '" + folder.Path() + "' && '" + platform::ExecutableFolder() +
                              "/zpxjob' -q --proc \"Run Script\" --set path=bad.vbs -o out.qs3 -l job.log in.qs3 "
                              "2>/dev/null";
        int status = std::system(command.c_str());
        // WEXITSTATUS below means something only after a normal exit.
        ASSERT_TRUE(WIFEXITED(status));
        // A script stopped by its error: the scene is saved as it came, and the job ends with 2.
        EXPECT_EQ(WEXITSTATUS(status), test.Logged != nullptr ? 2 : 0);
        const std::string log = folder.ReadFile("job.log");
        if (test.Logged != nullptr)
        {
            EXPECT_NE(log.find(test.Logged), std::string::npos) << log;
        }
        // The scene is saved and loaded even for a stopped script, since the unchanged flags are
        // part of what is tested.
        ZPX_REFERENCE* object = Kernel()->Load_Object((folder / "out.qs3").c_str(), 0);
        ASSERT_NE(object, nullptr);
        // Taken before the object is used and given back by the Release at the end of the pass.
        object->Add_Ref();
        // The cast below is unchecked, so the kind has to be right first.
        ASSERT_TRUE(object->Is_Kind_Of(zpx_id::SCEN));
        auto* scene = static_cast<ZPX_SCENE*>(object);
        if (test.Name != nullptr)
        {
            EXPECT_STREQ(scene->Get_Name(), test.Name) << log;
        }
        EXPECT_EQ(scene->Get_Clear_Flags(), test.Clear) << log;
        object->Release();
    }
}
} // namespace
