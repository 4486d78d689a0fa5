// The input controller: controller files read into modes (and refused with clear codes), scripted input
// traces through a pad file and a keyboard file driving the mode stack and the orders, the stack
// operations with their callbacks, and the stack's save record.
#include "World/GEControllerInput.h"

#include "Foundation/GEEngineHooks.h"
#include "Foundation/GEFile.h"
#include "Foundation/GEGameSave.h"
#include "Foundation/GEParser.h"
#include "Foundation/GESaveLoad.h"
#include "GameEngine/World/ControllerFixture.h"
#include "GameEngine/World/SaveFileSupport.h"
#include "World/GEWorldHooks.h"

#include <cstring>
#include <fstream>
#include <iterator>

using save_test::FreeRecords;

using namespace controller_test;

namespace
{
std::string StackNames(const GEControllerInput& controller)
{
    std::vector<std::string> names;
    for (int index : controller.GetStack())
        names.push_back(controller.GetMode(index).name);
    return Joined(names);
}

struct CallbackLog
{
    std::vector<std::string> calls;
    int result = 0;
};

template <int Tag> int Record(void* argument)
{
    auto* log = static_cast<CallbackLog*>(argument);
    static const char* const kNames[] = {"open", "close", "frame"};
    log->calls.push_back(kNames[Tag]);
    return log->result;
}

class GEControllerInputTest : public ControllerTest
{
};
} // namespace

TEST_F(GEControllerInputTest, PadTraceDrivesTheModeStackOrdersClicksAndGestures)
{
    const int id = input::InjectPadAttach("Test pad");
    ASSERT_EQ(GEInitPads(nullptr), 0);
    GEPad pad;
    ASSERT_EQ(pad.Init(0, 0, nullptr), 0);

    GEControllerInput controller(false);
    ASSERT_EQ(controller.Load(Write("Datas/Controllers/PersoPad.ctl", kPadFile).c_str()), 0);
    ASSERT_EQ(controller.GetModeCount(), 3);
    EXPECT_EQ(StackNames(controller), "NORMAL");
    GEActor hero(false), companion(false);
    controller.AddActor(&companion);
    controller.AddActor(&hero); // front: served first

    // Per frame: buttons held, left stick x, what the game code does before Handle (a left flick of the
    // stick opens the lock-picking mode), then the stack (top first) and the hero's orders of the frame.
    struct Frame
    {
        std::vector<int> held;
        float stickX;
        const char* stack;
        const char* orders;
    };
    const Frame frames[] = {
        {{}, 0.0f, "NORMAL", "ATTENDRE"},
        {{}, 0.6f, "NORMAL", "MARCHER ATTENDRE"},       // stick beyond the dead zone
        {{3}, 0.0f, "NORMAL", "ATTENDRE"},              // square held: no click yet
        {{}, 0.0f, "NORMAL", "FRAPPER CRIER ATTENDRE"}, // released: one click
        {{}, 0.0f, "NORMAL", "ATTENDRE"},               // the click is gone
        {{2}, 0.0f, "NORMAL", "ATTENDRE"},              // cross held
        {{}, 0.0f, "BAISSER NORMAL", ""},               // cross clicked: opened
        {{4}, 0.0f, "BAISSER NORMAL", "RAMPER"},        // L2 held in a group: every frame
        {{4}, 0.0f, "BAISSER NORMAL", "RAMPER"},        //
        {{1}, 0.0f, "BAISSER NORMAL", ""},              // circle held
        {{}, 0.0f, "NORMAL", ""},                       // circle clicked: closed at once
        {{}, 0.0f, "NORMAL", "ATTENDRE"},               // stick neutral: gesture armed
        {{2}, -1.0f, "NORMAL", "MARCHER ATTENDRE"},     // flick left, cross held
        {{}, 0.0f, "CROCHETAGE NORMAL", ""},            // flick done: game opens; the cross
                                                        // click waits (no scan this frame)
        {{}, 0.0f, "BAISSER CROCHETAGE NORMAL", ""},    // the waiting click opens
        {{1}, 0.0f, "BAISSER CROCHETAGE NORMAL", ""},   //
        {{}, 0.0f, "CROCHETAGE NORMAL", ""},            // circle clicked
        {{11}, 0.0f, "CROCHETAGE NORMAL", ""},          // start held
        {{}, 0.0f, "NORMAL", ""},                       // start clicked
        {{}, 0.0f, "NORMAL", "ATTENDRE"},               //
    };
    int index = 0;
    for (const Frame& frame : frames)
    {
        SCOPED_TRACE(index++);
        for (int button = 0; button < 16; ++button)
            input::InjectPadButton(id, button, false);
        for (int button : frame.held)
            input::InjectPadButton(id, button, true);
        input::InjectPadAxis(id, 0, static_cast<int>(frame.stickX * 32767.0f + 32768.0f));
        ASSERT_EQ(pad.Update(), 0);
        if (pad.TestSequence(0) == 0)
        {
            EXPECT_EQ(controller.OpenMode("crochetage"), 0);
        }
        ASSERT_EQ(controller.Handle(), 0);
        EXPECT_EQ(StackNames(controller), frame.stack);
        const std::vector<std::string> orders = TakeOrders(hero);
        EXPECT_EQ(Joined(orders), frame.orders);
        EXPECT_EQ(TakeOrders(companion), orders);
        EXPECT_EQ(controller.m_bOpenedThisFrame, 0);
    }

    // Without a pad, pad groups are skipped without error; the group without stimuli still sends.
    pad.Close();
    EXPECT_EQ(controller.Handle(), 0);
    EXPECT_EQ(Joined(TakeOrders(hero)), "ATTENDRE");
}

TEST_F(GEControllerInputTest, KeyboardTraceOpensWhileHeldAndSendsEveryFrame)
{
    GEControllerInput controller(false);
    ASSERT_EQ(controller.Load(Write("Datas/Controllers/PersoKeyboard.ctl", kKeyboardFile).c_str()), 0);
    GEActor hero(false);
    controller.AddActor(&hero);
    CallbackLog normal, crouch;
    ASSERT_EQ(controller.SetModeCallback("normal", Record<2>, &normal), 0);
    ASSERT_EQ(controller.SetOpenModeCallback("Baisser", Record<0>, &crouch), 0);
    ASSERT_EQ(controller.SetCloseModeCallback("BAISSER", Record<1>, &crouch), 0);
    ASSERT_EQ(controller.SetModeCallback("BAISSER", Record<2>, &crouch), 0);

    constexpr int kShift = 42, kUp = 200, kC = 46, kSpace = 57;
    struct Frame
    {
        std::vector<int> held;
        const char* stack;
        const char* orders;
        const char* crouchCalls;
        size_t normalCalls;
    };
    const Frame frames[] = {
        {{}, "NORMAL", "", "", 1},
        {{kShift}, "NORMAL", "", "", 1}, // one of two keys: not accomplished
        {{kShift, kUp}, "NORMAL", "COURIR AVANCER", "", 1},
        {{kShift, kUp}, "NORMAL", "COURIR AVANCER", "", 1},               // every frame while held
        {{kC, kUp}, "BAISSER NORMAL", "RAMPER", "open frame", 0},         // opened and served in one frame
        {{kC, kUp}, "BAISSER BAISSER NORMAL", "RAMPER", "open frame", 0}, // still held: pushed again
        {{kSpace}, "BAISSER NORMAL", "", "close", 0},                     // closed: nothing else this frame
        {{kSpace}, "NORMAL", "", "close", 0},
        {{kSpace}, "NORMAL", "", "", 1}, // the base mode is never closed by its stimuli
    };
    int index = 0;
    for (const Frame& frame : frames)
    {
        SCOPED_TRACE(index++);
        for (int key : {kShift, kUp, kC, kSpace})
            input::InjectKey(key, false);
        for (int key : frame.held)
            input::InjectKey(key, true);
        GEKeyboardManager::Handle();
        crouch.calls.clear();
        normal.calls.clear();
        ASSERT_EQ(controller.Handle(), 0);
        EXPECT_EQ(StackNames(controller), frame.stack);
        EXPECT_EQ(Joined(TakeOrders(hero)), frame.orders);
        EXPECT_EQ(Joined(crouch.calls), frame.crouchCalls);
        EXPECT_EQ(normal.calls.size(), frame.normalCalls);
    }

    // The mouse entry is always accomplished.
    ASSERT_EQ(controller.OpenMode("INVENTAIRE"), 0);
    ASSERT_EQ(controller.Handle(), 0);
    EXPECT_EQ(Joined(TakeOrders(hero)), "REGARDER");
    ASSERT_EQ(controller.CloseCurrentMode(), 0);

    // A per-frame callback that fails stops the frame with its code, before any order is sent.
    normal.result = 177;
    EXPECT_EQ(controller.Handle(), 177);
    EXPECT_TRUE(TakeOrders(hero).empty());
}

TEST_F(GEControllerInputTest, ModeStackOperationsAndCallbacks)
{
    GEControllerInput controller(false);
    ASSERT_EQ(controller.Load(Write("Datas/Controllers/PersoKeyboard.ctl", kKeyboardFile).c_str()), 0);
    CallbackLog crouch, inventory;
    ASSERT_EQ(controller.SetCloseModeCallback("BAISSER", Record<1>, &crouch), 0);
    ASSERT_EQ(controller.SetOpenModeCallback("INVENTAIRE", Record<0>, &inventory), 0);
    EXPECT_EQ(controller.SetModeCallback("NAGER", Record<2>, &crouch), GE_CONTROLLER_MODE_NOT_FOUND);
    EXPECT_EQ(controller.OpenMode("NAGER"), GE_CONTROLLER_MODE_NOT_FOUND);

    // Opening ignores case, the current-mode test does not.
    EXPECT_EQ(controller.OpenMode("baisser"), 0);
    EXPECT_EQ(controller.m_bOpenedThisFrame, 1);
    EXPECT_TRUE(controller.IsCurrentMode("BAISSER"));
    EXPECT_FALSE(controller.IsCurrentMode("baisser"));
    EXPECT_TRUE(controller.IsPreviousMode("NORMAL"));
    // A failing open callback keeps the push.
    inventory.result = 5;
    EXPECT_EQ(controller.OpenMode("Inventaire"), 5);
    EXPECT_EQ(StackNames(controller), "INVENTAIRE BAISSER NORMAL");

    // Closing by name: the base mode and absent names give 72 and change nothing; B under A goes.
    EXPECT_EQ(controller.CloseMode("NORMAL"), GE_CONTROLLER_MODE_NOT_FOUND);
    EXPECT_EQ(controller.CloseMode("NAGER"), GE_CONTROLLER_MODE_NOT_FOUND);
    crouch.result = 9;
    EXPECT_EQ(controller.CloseMode("Baisser"), 9); // a failing close callback keeps the entry
    EXPECT_EQ(StackNames(controller), "INVENTAIRE BAISSER NORMAL");
    crouch.result = 0;
    EXPECT_EQ(controller.CloseMode("Baisser"), 0);
    EXPECT_EQ(StackNames(controller), "INVENTAIRE NORMAL");
    // A mode under the base mode is out of reach by name.
    ASSERT_EQ(controller.CloseCurrentMode(), 0);
    ASSERT_EQ(controller.CloseCurrentMode(), 0);
    EXPECT_EQ(controller.OpenMode("INVENTAIRE"), 5);
    EXPECT_EQ(controller.OpenMode("NORMAL"), 0);
    EXPECT_EQ(controller.CloseMode("INVENTAIRE"), GE_CONTROLLER_MODE_NOT_FOUND);

    // CloseCurrentMode removes the entry even when the callback fails; 73 on an empty stack.
    ASSERT_EQ(controller.OpenMode("BAISSER"), 0);
    crouch.result = 4;
    EXPECT_EQ(controller.CloseCurrentMode(), 4);
    EXPECT_EQ(StackNames(controller), "NORMAL INVENTAIRE");
    ASSERT_EQ(controller.CloseCurrentMode(), 0);
    ASSERT_EQ(controller.CloseCurrentMode(), 0);
    EXPECT_EQ(controller.CloseCurrentMode(), GE_NO_CONTROLLER_MODE_OPEN);
    EXPECT_EQ(controller.GetCurrentModeName(), nullptr);
    EXPECT_FALSE(controller.IsCurrentMode("NORMAL"));
    EXPECT_FALSE(controller.IsPreviousMode("NORMAL"));
}

TEST_F(GEControllerInputTest, AModeOpenedByGameCodeSuppressesTheFramesAutomaticOpening)
{
    GEControllerInput controller(false);
    ASSERT_EQ(controller.Load(Write("Datas/Controllers/PersoKeyboard.ctl", kKeyboardFile).c_str()), 0);
    controller.m_bOpenedThisFrame = 0;
    input::InjectKey(46, true); // C: BAISSER's open stimulus
    GEKeyboardManager::Handle();
    ASSERT_EQ(controller.OpenMode("INVENTAIRE"), 0);
    ASSERT_EQ(controller.Handle(), 0);
    EXPECT_EQ(StackNames(controller), "INVENTAIRE NORMAL");
    ASSERT_EQ(controller.Handle(), 0);
    EXPECT_EQ(StackNames(controller), "BAISSER INVENTAIRE NORMAL");
}

TEST_F(GEControllerInputTest, StimuliGiveTheirCodes)
{
    const int id = input::InjectPadAttach("Test pad");
    GEControllerInput controller(false);
    GEStimulus s;
    struct Case
    {
        int device, kind, code, expected;
    };
    // Without a pad.
    for (const Case& c : {Case{1, 0, 7, 38}, Case{1, 0, 18, 38}, Case{0, 0, 255, 29}, Case{0, 2, 16, 30},
                          Case{2, 0, 0, 0}, Case{3, 0, 0, 39}})
    {
        s.device = c.device, s.kind = c.kind, s.code = c.code;
        EXPECT_EQ(controller.TestStimulus(s), c.expected) << c.device << " " << c.code;
    }
    ASSERT_EQ(GEInitPads(nullptr), 0);
    GEPad pad;
    ASSERT_EQ(pad.Init(0, 0, nullptr), 0);
    input::InjectPadButton(id, 4, true);
    input::InjectPadAxis(id, 2, 65535); // right stick x: full
    ASSERT_EQ(pad.Update(), 0);
    for (const Case& c : {Case{1, 0, 18, 37}, Case{1, 0, 10, 0}, Case{1, 1, 10, 38}, Case{1, 2, 10, 20},
                          Case{1, 5, 10, 70}, Case{1, 0, 17, 0}, Case{1, 0, 16, 38}, Case{1, 0, 7, 38}})
    {
        s.device = c.device, s.kind = c.kind, s.code = c.code;
        EXPECT_EQ(controller.TestStimulus(s), c.expected) << c.kind << " " << c.code;
    }
    // A test function answering 0 means "not accomplished" whatever the device said.
    s.device = 2;
    s.test = [](void*) { return 0; };
    EXPECT_EQ(controller.TestStimulus(s), GE_STIMULUS_CALLBACK_FALSE);
    s.test = [](void*) { return 1; };
    EXPECT_EQ(controller.TestStimulus(s), 0);
    pad.Close();
}

TEST_F(GEControllerInputTest, DamagedControllerFilesAreRefusedWithClearCodes)
{
    const std::string good = kKeyboardFile;
    auto replaced = [&good](const std::string& from, const std::string& to)
    {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case
    {
        const char* name;
        std::string text;
        int expected;
        int modes; // modes read (what was read before the failure stays)
    };
    const Case cases[] = {
        {"no mode count", "", 13, 0},
        {"negative mode count", "[NB_MODE] -2\n", 7, 0},
        {"mode count beyond the text", "[NB_MODE] 4000\n[OPEN_STIMULI] 0\n", 7, 0},
        {"negative stimulus count", replaced("[OPEN_STIMULI] 1", "[OPEN_STIMULI] -1"), 7, 3},
        {"unknown type", replaced("[TYPE] PRESSED\n[KEY] C", "[TYPE] TWICE\n[KEY] C"), GE_INPUT_TYPE_UNKNOWN, 3},
        {"unknown key name", replaced("[KEY] Space", "[KEY] space"), 27, 3},
        {"unknown pad event", replaced("[KEY] C\n", "[PAD] TRIANGLE2\n"), 27, 3},
        {"truncated groups", good.substr(0, good.find("[MODE] BAISSER")), 13, 3},
        {"missing order name", replaced("[NAME] RAMPER", "[NOM] RAMPER"), 13, 3},
        {"no device key", replaced("[KEY] C\n", ""), 13, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GEParser parser;
        ASSERT_EQ(parser.LoadFromMemory(c.text.data(), c.text.size()), 0);
        GEControllerInput controller(false);
        EXPECT_EQ(controller.Load(parser), c.expected);
        EXPECT_EQ(controller.GetModeCount(), c.modes);
        EXPECT_TRUE(controller.GetStack().empty());
        EXPECT_EQ(controller.Handle(), 0);
    }
    GEControllerInput controller(false);
    EXPECT_EQ(controller.Load("Datas\\Controllers\\Missing.ctl"), 4);

    // No modes: loads, opens nothing, Handle only clears the opened flag.
    GEParser parser;
    ASSERT_EQ(parser.LoadFromMemory("[NB_MODE] 0\n", 12), 0);
    ASSERT_EQ(controller.Load(parser), 0);
    EXPECT_TRUE(controller.GetStack().empty());
    controller.m_bOpenedThisFrame = 1;
    EXPECT_EQ(controller.Handle(), 0);
    EXPECT_EQ(controller.m_bOpenedThisFrame, 0);
}

TEST_F(GEControllerInputTest, StackSavesAndRestoresWithoutCallbacksAndRefusesForeignIndices)
{
    GEControllerInput controller(false);
    ASSERT_EQ(controller.Load(Write("Datas/Controllers/PersoKeyboard.ctl", kKeyboardFile).c_str()), 0);
    ASSERT_EQ(controller.OpenMode("INVENTAIRE"), 0);
    ASSERT_EQ(controller.OpenMode("BAISSER"), 0);
    CallbackLog log;
    ASSERT_EQ(controller.SetOpenModeCallback("BAISSER", Record<0>, &log), 0);
    ASSERT_EQ(controller.SetCloseModeCallback("BAISSER", Record<1>, &log), 0);

    GESaveRecordCounter = 0;
    GEMultiList records;
    ASSERT_EQ(controller.PushContext(records), 0);
    GERewindList(records);
    const std::string path = m_Folder / "controller.sav";
    {
        GEFile file;
        ASSERT_EQ(file.Open(path.c_str(), 1), 1);
        ASSERT_EQ(controller.SaveContext(records, file), 0);
        EXPECT_EQ(controller.SaveContext(records, file), GE_NO_RESTORE_ELEMENT_LEFT);
        ASSERT_EQ(file.Close(), 1);
    }
    // 28 bytes (id 0, 24 ignored), then the count and the indices, top first.
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<unsigned char> expected(28, 0);
    for (int32_t value : {3, 1, 2, 0})
        for (int i = 0; i < 4; ++i)
            expected.push_back(static_cast<unsigned char>(value >> (8 * i)));
    EXPECT_EQ(bytes, expected);

    // Change the stack, then restore from memory and from the file: same stack, no callback, flag kept.
    ASSERT_EQ(controller.CloseCurrentMode(), 0);
    log.calls.clear();
    controller.m_bOpenedThisFrame = 0;
    GERewindList(records);
    ASSERT_EQ(controller.RestoreContext(records), 0);
    EXPECT_EQ(StackNames(controller), "BAISSER INVENTAIRE NORMAL");
    EXPECT_EQ(controller.RestoreContext(records), GE_NO_RESTORE_ELEMENT_LEFT);
    FreeRecords(records);

    ASSERT_EQ(controller.CloseCurrentMode(), 0);
    log.calls.clear();
    GEFile file;
    ASSERT_EQ(file.Open(path.c_str(), 0), 1);
    ASSERT_EQ(controller.LoadContext(records, file), 0);
    GERewindList(records);
    ASSERT_EQ(controller.RestoreContext(records), 0);
    EXPECT_EQ(StackNames(controller), "BAISSER INVENTAIRE NORMAL");
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(controller.m_bOpenedThisFrame, 0);
    FreeRecords(records);

    // Damaged records: a mode index the file does not have, a negative one, a count beyond the file, a cut
    // record. Each is refused with 1 and nothing is added.
    auto withTail = [](std::vector<int32_t> tail)
    {
        std::vector<unsigned char> out(28, 0);
        for (int32_t value : tail)
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<unsigned char>(uint32_t(value) >> (8 * i)));
        return out;
    };
    const std::vector<unsigned char> damaged[] = {withTail({2, 1, 3}), withTail({1, -1}), withTail({50, 0}),
                                                  withTail({2, 1}), std::vector<unsigned char>(20, 0)};
    for (const auto& bad : damaged)
    {
        const std::string badPath = m_Folder / "bad.sav";
        std::ofstream(badPath, std::ios::binary).write(reinterpret_cast<const char*>(bad.data()), bad.size());
        GEFile badFile;
        ASSERT_EQ(badFile.Open(badPath.c_str(), 0), 1);
        EXPECT_EQ(controller.LoadContext(records, badFile), 1);
        EXPECT_EQ(records.GetCount(), 0);
    }

    // A record made elsewhere (another controller file) is refused by the restore, the stack kept.
    auto* foreign = new GEControllerInputSave();
    foreign->m_Modes.AddEnd(new int32_t(7));
    GEAddRecord(records, foreign);
    GERewindList(records);
    EXPECT_EQ(controller.RestoreContext(records), 1);
    EXPECT_EQ(StackNames(controller), "BAISSER INVENTAIRE NORMAL");
    FreeRecords(records);
}

TEST_F(GEControllerInputTest, TheGameSaveCarriesTheStackOfARegisteredController)
{
    // A registered controller stands on the game save's controller list; a second controller stands in for
    // the actors, whose records the restore needs.
    GEControllerInput controller(true);
    ASSERT_EQ(gSaveableControllers.GetHead()->data, static_cast<GESaveable*>(&controller));
    ASSERT_EQ(controller.Load(Write("Datas/Controllers/PersoKeyboard.ctl", kKeyboardFile).c_str()), 0);
    GEControllerInput standIn(false);
    ASSERT_EQ(standIn.Load(Write("Datas/Controllers/PersoKeyboard.ctl", kKeyboardFile).c_str()), 0);
    GEMultiList actors;
    actors.AddEnd(static_cast<GESaveable*>(&standIn));
    GEGameSave save;
    save.SetSaveables(&actors, &gSaveableControllers);

    ASSERT_EQ(controller.OpenMode("BAISSER"), 0);
    ASSERT_EQ(controller.OpenMode("INVENTAIRE"), 0);
    ASSERT_EQ(save.PushContext(), 0);
    const std::string first = m_Folder / "first.sav", second = m_Folder / "second.sav";
    ASSERT_EQ(save.Save(first.c_str()), 0);
    ASSERT_EQ(controller.CloseCurrentMode(), 0);
    ASSERT_EQ(controller.CloseCurrentMode(), 0);

    GEGameSave loaded;
    loaded.SetSaveables(&actors, &gSaveableControllers);
    ASSERT_EQ(loaded.Load(first.c_str()), 0);
    ASSERT_EQ(loaded.RestoreContext(), 0);
    EXPECT_EQ(StackNames(controller), "INVENTAIRE BAISSER NORMAL");
    ASSERT_EQ(loaded.PushContext(), 0);
    ASSERT_EQ(loaded.Save(second.c_str()), 0);
    auto bytes = [](const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(bytes(first), bytes(second));

    // The same file with a mode index the controller file does not have is refused.
    std::vector<char> damaged = bytes(first);
    damaged[damaged.size() - 4] = 9; // the bottom entry of the last record: the base mode, now mode 9
    const std::string bad = m_Folder / "bad.sav";
    std::ofstream(bad, std::ios::binary).write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
    ASSERT_EQ(controller.CloseCurrentMode(), 0);
    GEGameSave refused;
    refused.SetSaveables(&actors, &gSaveableControllers);
    EXPECT_EQ(refused.Load(bad.c_str()), 1);
    EXPECT_EQ(StackNames(controller), "BAISSER NORMAL");
    actors.RemoveAll();
}

namespace
{
/// A controller that counts its frames, answers a given code and says when it is deleted.
class CountingController final : public GEController
{
public:
    CountingController(int result, std::vector<int>* handled, int* deleted, int id)
        : GEController(true), m_Result(result), m_pHandled(handled), m_pDeleted(deleted), m_Id(id)
    {
    }
    ~CountingController() override { ++*m_pDeleted; }
    int Handle() override
    {
        m_pHandled->push_back(m_Id);
        return m_Result;
    }
    int PushContext(GEMultiList&) override { return 0; }
    int RestoreContext(GEMultiList&) override { return 0; }
    int SaveContext(GEMultiList&, GEFile&) override { return 0; }
    int LoadContext(GEMultiList&, GEFile&) override { return 0; }

private:
    int m_Result;
    std::vector<int>* m_pHandled;
    int* m_pDeleted;
    int m_Id;
};
} // namespace

TEST_F(GEControllerInputTest, TheFramesControllerStepHandlesEveryControllerAndTheReleaseDeletesThem)
{
    GEResetEngineHooks();
    GEInstallWorldHooks();
    std::vector<int> handled;
    int deleted = 0;
    new CountingController(0, &handled, &deleted, 1);
    new CountingController(12, &handled, &deleted, 2);
    new CountingController(34, &handled, &deleted, 3);
    ASSERT_EQ(GEControllerList.GetCount(), 3);
    // Newest first; every controller is handled and the first failure is answered.
    EXPECT_EQ(gEngineHooks.HandleControllers(), 34);
    EXPECT_EQ(handled, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(gEngineHooks.ReleaseWorld(), 0);
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(GEControllerList.GetCount(), 0);
    EXPECT_EQ(gSaveableControllers.GetCount(), 0);
    GEResetEngineHooks();
}
