// The logs: the text stream and its buffer, the window log's text and colours, and the progress log's
// status, estimate, cancel flag and window thread.
#include "frame/Log.h"

#include "ToolsTestSupport.h"
#include "frame/FileBrowser.h"
#include "frame/ToolContext.h"
#include "frame/ToolIds.h"
#include "frame/WindowLog.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/temp_folder.h"
#include "zpx/errors.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace tools_test;

// A log that keeps the pieces its stream buffer hands to Write.
class Recording_Log final : public LOG
{
public:
    int Write(char* text, int length) override
    {
        Pieces.emplace_back(text, size_t(length));
        Terminated.push_back(text[length] == '\0');
        return 0;
    }
    std::vector<std::string> Pieces;
    std::vector<bool> Terminated;
};

TEST(LogTest, ALongLineReachesWriteInPiecesOfTheBufferSizeWithNothingLost)
{
    auto* log = new Recording_Log();
    log->Add_Ref();
    std::string line(600, 'x');
    line[0] = 'A';
    line[599] = 'Z';
    log->Get_Stream() << line;
    ASSERT_EQ(log->Pieces.size(), 1u);
    EXPECT_EQ(log->Pieces[0].size(), 512u);
    log->Get_Stream() << std::flush;
    ASSERT_EQ(log->Pieces.size(), 2u);
    EXPECT_EQ(log->Pieces[1].size(), 88u);
    EXPECT_EQ(log->Pieces[0] + log->Pieces[1], line);
    EXPECT_EQ(log->Terminated, (std::vector<bool>{true, true})); // the text is zero-terminated for Write
    log->Get_Stream() << std::flush;                             // nothing collected: no empty piece
    EXPECT_EQ(log->Pieces.size(), 2u);
    log->Release();
}

TEST(LogTest, APlainLogSendsItsTextToTheDebuggerOutputAndFlushesWhatIsLeftWhenItGoes)
{
    std::string output;
    zpx_tools::Set_Debug_Output_Sink([](const char* text, size_t length, void* context)
                                     { static_cast<std::string*>(context)->append(text, length); },
                                     &output);
    auto* log = new LOG();
    log->Add_Ref();
    log->Get_Stream() << "first line\r\n" << std::flush << "unfinished";
    EXPECT_EQ(output, "first line\r\n");
    log->Release();
    EXPECT_EQ(output, "first line\r\nunfinished");
    zpx_tools::Set_Debug_Output_Sink(nullptr, nullptr);
}

TEST(WindowLogTest, TextGoesToTheWindowOnlyWhileItIsOpen)
{
    auto* log = Create<WINDOW_LOG>(zpx_tools_id::WLOG);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->Get_Window(), nullptr);
    log->Get_Stream() << "dropped\r\n" << std::flush; // no window yet
    EXPECT_EQ(log->Set_Color(0xff0000), 0);

    ASSERT_EQ(log->Open_Window(nullptr), 0);
    LOG_WINDOW* window = log->Get_Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Get_Face_Name(), "Courier");
    // 3/4 of the screen's width and 1/4 of its height, at its bottom edge, centred: the display's screen, or a
    // screen of 1024 by 768 without a display.
    int screen_width = 0, screen_height = 0;
    const bool display = platform::DialogScreenSize(screen_width, screen_height);
    if (!display)
    {
        EXPECT_EQ(screen_width * 1000 + screen_height, 1024 * 1000 + 768);
    }
    ZPX_WINDOW_RECT rect = window->Get_Rect();
    EXPECT_EQ(rect.Width, screen_width * 3 / 4);
    EXPECT_EQ(rect.Height, screen_height / 4);
    EXPECT_EQ(rect.Y + rect.Height, screen_height);   // at the bottom of the screen
    EXPECT_EQ(rect.X * 2 + rect.Width, screen_width); // centred
    log->Get_Stream() << "one\r\ntwo" << std::endl;
    EXPECT_EQ(window->Get_Text(), "one\ntwo\n");
    EXPECT_EQ(window->Line_Count(), 2);

    // The user closes the window: later text is dropped, and a new window starts empty.
    window->Close();
    EXPECT_EQ(log->Get_Window(), nullptr);
    log->Get_Stream() << "lost\r\n" << std::flush;
    ASSERT_EQ(log->Open_Window(nullptr), 0);
    ASSERT_NE(log->Get_Window(), nullptr);
    EXPECT_EQ(log->Get_Window()->Get_Text(), "");
    log->Release();
}

TEST(WindowLogTest, ColourChangesApplyToTextWrittenAfterThemOnly)
{
    auto* log = Create<WINDOW_LOG>(zpx_tools_id::WLOG);
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(log->Open_Window(nullptr), 0);
    LOG_WINDOW* window = log->Get_Window();
    log->Get_Stream() << "a";               // not flushed: Set_Color flushes it first
    EXPECT_EQ(log->Set_Color(0xff0000), 1); // red 255, green 0, blue 0: the control's answer, set
    log->Get_Stream() << "r";
    log->Set_Color(0x0000ff); // blue
    log->Get_Stream() << "b";
    log->Set_Color(0); // back to the automatic colour
    log->Get_Stream() << "n" << std::flush;
    ASSERT_EQ(window->Get_Text(), "arbn");

    struct
    {
        size_t Offset;
        uint32_t Color; // system colour value 0x00BBGGRR
        bool Automatic;
    } expected[] = {{0, 0, true}, {1, 0x0000ff, false}, {2, 0xff0000, false}, {3, 0, true}};
    for (const auto& test : expected)
    {
        bool automatic = false;
        EXPECT_EQ(window->Get_Text_Color(test.Offset, &automatic), test.Color) << test.Offset;
        EXPECT_EQ(automatic, test.Automatic) << test.Offset;
    }
    // The same text run by run, as the window draws it.
    const std::vector<ZPX_LOG_TEXT_RUN> runs = window->Get_Text_Runs();
    ASSERT_EQ(runs.size(), 4u);
    for (size_t i = 0; i < runs.size(); ++i)
    {
        EXPECT_EQ(runs[i].Text, window->Get_Text().substr(i, 1)) << i;
        EXPECT_EQ(runs[i].Color, expected[i].Color) << i;
        EXPECT_EQ(runs[i].Automatic, expected[i].Automatic) << i;
    }
    log->Release();
}

TEST(ProgressEstimateTest, RemainingTimeTextsListTheNonZeroPartsAndAlwaysTheSeconds)
{
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "0s "}, {10, "10s "}, {60, "1m 0s "}, {125, "2m 5s "}, {3600, "1h 0s "}, {90061, "1d 1h 1m 1s "},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(zpx_tools::Format_Remaining_Time(seconds), text) << seconds;
}

class ProgressLogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        platform::SetManualClock(true, 100000);
        m_Log = Make_Open_Log();
        ASSERT_NE(m_Log, nullptr);
        m_Window = m_Log->Get_Window();
        ASSERT_NE(m_Window, nullptr);
    }
    void TearDown() override
    {
        if (m_Log != nullptr)
            m_Log->Release();
        platform::SetManualClock(false);
    }
    PROGRESS_LOG* m_Log = nullptr;
    LOG_WINDOW* m_Window = nullptr;
};

TEST_F(ProgressLogTest, TheEstimateAppearsAfterTheFirstSecondAndOnlyWhenTheBarMoves)
{
    EXPECT_EQ(m_Log->Set_Status("Stripify"), 0);
    EXPECT_EQ(m_Window->Get_Control_Text(ZPX_PROGRESS_STATUS_HI), "Stripify");
    EXPECT_EQ(m_Window->Get_Control_Text(ZPX_PROGRESS_TIME), "");
    EXPECT_EQ(m_Window->Get_Bar_Range(), 256);

    platform::AdvanceManualClock(500); // within the first second: no estimate yet
    EXPECT_EQ(m_Log->Set_Progress(0.25f), 0);
    EXPECT_EQ(m_Window->Get_Bar_Position(), 64);
    EXPECT_EQ(m_Window->Get_Control_Text(ZPX_PROGRESS_TIME), "");

    platform::AdvanceManualClock(9500); // ten seconds after Set_Status
    EXPECT_EQ(m_Log->Set_Progress(0.5f), 0);
    EXPECT_EQ(m_Window->Get_Bar_Position(), 128);
    EXPECT_EQ(m_Window->Get_Control_Text(ZPX_PROGRESS_TIME), "Estimated remaining time:\n10s ");

    platform::AdvanceManualClock(20000); // the same bar position: nothing is redrawn
    EXPECT_EQ(m_Log->Set_Progress(0.5015f), 0);
    EXPECT_EQ(m_Window->Get_Control_Text(ZPX_PROGRESS_TIME), "Estimated remaining time:\n10s ");

    // Fractions out of range keep the bar at its ends.
    m_Log->Set_Progress(7.0f);
    EXPECT_EQ(m_Window->Get_Bar_Position(), 256);
    m_Log->Set_Progress(-1.0f);
    EXPECT_EQ(m_Window->Get_Bar_Position(), 0);

    // A new status restarts the bar and the estimate; null keeps the status text.
    m_Log->Printf("%s", "node");
    EXPECT_EQ(m_Log->Set_Status(nullptr), 0);
    EXPECT_EQ(m_Window->Get_Control_Text(ZPX_PROGRESS_STATUS_HI), "Stripify");
    EXPECT_EQ(m_Window->Get_Control_Text(ZPX_PROGRESS_STATUS_LO), "");
    EXPECT_EQ(m_Window->Get_Control_Text(ZPX_PROGRESS_TIME), "");
    EXPECT_EQ(m_Window->Get_Bar_Position(), 0);
}

TEST_F(ProgressLogTest, PrintfShowsAtMostSeventyNineCharacters)
{
    std::string long_text(100, 'n');
    m_Log->Printf("%s", long_text.c_str());
    EXPECT_EQ(m_Window->Get_Control_Text(ZPX_PROGRESS_STATUS_LO), std::string(79, 'n'));
    m_Log->Printf("%s : %s", "mesh", "MESH");
    EXPECT_EQ(m_Window->Get_Control_Text(ZPX_PROGRESS_STATUS_LO), "mesh : MESH");
}

TEST_F(ProgressLogTest, CancelSetsTheBrokenFieldWhichProgressReportsFromThenOn)
{
    auto* broken = static_cast<int32_t*>(m_Log->Get_Field_Value(ZPX_MAKE_ID(0x01, 'b', 'r', 'k')));
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(*broken, 0);
    EXPECT_EQ(m_Log->Set_Progress(0.1f), 0);
    m_Window->Click(ZPX_PROGRESS_CANCEL); // handled on the window's thread before Click returns
    EXPECT_EQ(*broken, 9);
    EXPECT_EQ(m_Log->Set_Progress(0.2f), 9);
    EXPECT_EQ(m_Log->Set_Progress(0.2f), 9); // also when the bar does not move
    EXPECT_TRUE(m_Window->Is_Open());        // the window stays
    m_Log->Set_Status("next");
    EXPECT_EQ(m_Log->Set_Progress(0.0f), 9); // never reset
}

TEST_F(ProgressLogTest, ClosingTheWindowDuringProcessingCancelsAndLeavesTheLogWithoutWindow)
{
    m_Window->Close();
    EXPECT_EQ(m_Log->Get_Window(), nullptr);
    EXPECT_EQ(m_Log->Get_Broken(), 9);
    EXPECT_EQ(m_Log->Set_Progress(0.5f), 9);
    EXPECT_EQ(m_Log->Set_Status("ignored"), 0);
    m_Log->Get_Stream() << "dropped\r\n" << std::flush;
}

// Open_Window on a log whose window is open: a window log closes the first window and writes into the new one only
// (left open, its user's close would have left the log without the new one); a progress log keeps its one window, whose
// Cancel still sets the log's flag (a second window would have been left bound to the log, its thread never waited
// for).
TEST_F(ProgressLogTest, OpeningTheWindowAgainWhileItIsOpenLeavesOneWindowWritten)
{
    auto* window_log = Create<WINDOW_LOG>(zpx_tools_id::WLOG);
    ASSERT_NE(window_log, nullptr);
    ASSERT_EQ(window_log->Open_Window(nullptr), 0);
    window_log->Get_Stream() << "before\r\n" << std::flush;
    ASSERT_EQ(window_log->Open_Window(nullptr), 0); // the first window is gone with its text
    LOG_WINDOW* second = window_log->Get_Window();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->Is_Open());
    window_log->Get_Stream() << "after\r\n" << std::flush;
    EXPECT_EQ(second->Get_Text(), "after\n");
    window_log->Release();

    EXPECT_EQ(m_Log->Open_Window(nullptr), 0);
    EXPECT_EQ(m_Log->Get_Window(), m_Window);
    EXPECT_TRUE(m_Window->Is_Open());
    m_Window->Click(ZPX_PROGRESS_CANCEL);
    EXPECT_EQ(m_Log->Get_Broken(), 9);
}

TEST(ProgressLogLifeTest, WithoutWindowEveryCallDoesNothingAndProgressGivesTheFlag)
{
    auto* log = Create<PROGRESS_LOG>(zpx_tools_id::PLOG);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->Get_Window(), nullptr);
    EXPECT_EQ(log->Set_Status("x"), 0);
    log->Printf("%d", 1);
    EXPECT_EQ(log->Set_Progress(0.5f), 0);
    log->Release();
}

TEST(ProgressLogLifeTest, ALogOfOneLineClosesItsWindowAtOnceWhenDestroyed)
{
    // Kept, the window would stay until its user closed it (a limit no run reaches): the release returns by itself
    // only when the window is not kept.
    PROGRESS_LOG* log = Make_Open_Log(std::numeric_limits<uint32_t>::max());
    ASSERT_NE(log, nullptr);
    LOG_WINDOW* window = log->Get_Window();
    log->Get_Stream() << "Saved.\r\n" << std::flush;
    std::mutex mutex;
    std::condition_variable ended;
    bool released = false;
    std::thread release(
        [&]
        {
            log->Release();
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
            ended.notify_all();
        });
    bool at_once = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        at_once = ended.wait_for(lock, std::chrono::minutes(2), [&] { return released; });
    }
    EXPECT_TRUE(at_once) << "the release of a log of one line did not return within two minutes: its window was kept";
    if (!at_once)
        window->Click(ZPX_PROGRESS_CANCEL); // "Close" on the kept window, which ends the release
    release.join();
}

TEST(ProgressLogLifeTest, ALogOfSeveralLinesKeepsItsWindowWithACloseButtonUntilTheUserClosesIt)
{
    PROGRESS_LOG* log = Make_Open_Log(60000);
    ASSERT_NE(log, nullptr);
    LOG_WINDOW* window = log->Get_Window();
    log->Get_Stream() << "first\r\nsecond\r\n" << std::flush;
    log->Set_Status("Saved.");
    log->Set_Progress(0.5f);

    std::atomic<bool> saw_close{false};
    std::atomic<bool> saw_flash{false};
    std::thread user(
        [&]
        {
            // The user waits for the "Close" button, reads, then presses it (each wait a minute at most: the
            // window's own keep-open limit).
            auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (window->Get_Control_Text(ZPX_PROGRESS_CANCEL) != "Close" && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            saw_close = window->Get_Control_Text(ZPX_PROGRESS_CANCEL) == "Close";
            limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (window->Get_Flash_Count() == 0 && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            saw_flash = window->Get_Flash_Count() > 0 && window->Is_Open() && window->Get_Bar_Position() == 0 &&
                        window->Get_Control_Text(ZPX_PROGRESS_TIME).empty();
            window->Click(ZPX_PROGRESS_CANCEL); // in closing mode: closes the window
        });
    log->Release(); // returns once the user has closed the window
    user.join();
    EXPECT_TRUE(saw_close);
    EXPECT_TRUE(saw_flash);
}

TEST(ProgressLogLifeTest, AWindowNobodyClosesIsClosedWhenTheKeepOpenLimitPasses)
{
    PROGRESS_LOG* log = Make_Open_Log(100);
    ASSERT_NE(log, nullptr);
    log->Get_Stream() << "first\r\nsecond\r\nthird\r\n" << std::flush;
    log->Release(); // would wait for ever for a user who is not there
    SUCCEED();
}

// The window log's frame has the menu bar; the progress log's window has its menu removed, so nothing can be
// chosen from it.
TEST(ProgressLogLifeTest, TheAboutCommandShowsTheVersionBoxFromTheWindowLogsMenuOnly)
{
    auto* window_log = Create<WINDOW_LOG>(zpx_tools_id::WLOG);
    ASSERT_NE(window_log, nullptr);
    ASSERT_EQ(window_log->Open_Window(nullptr), 0);
    EXPECT_TRUE(window_log->Get_Window()->Has_Menu());
    EXPECT_EQ(window_log->Get_Window()->About(), 0);
    window_log->Release();

    PROGRESS_LOG* log = Make_Open_Log();
    ASSERT_NE(log, nullptr);
    LOG_WINDOW* window = log->Get_Window();
    EXPECT_FALSE(window->Has_Menu());
    EXPECT_EQ(window->About(), ZPX_ERROR_BAD_FIELD);
    for (const ZPX_LOG_MENU_ITEM& item : kLog_Window_Menu)
        EXPECT_EQ(window->Menu_Command(item.Command), ZPX_ERROR_BAD_FIELD) << item.Text;
    log->Release();
}

// The menu bar: "&File", "&Edit" and "&Help" with their items; About from the menu, the text saved through
// "Save As" (lines ended by CR LF), a cancelled Save writing nothing, Save on an empty name keeping the dialog, the
// items without a device doing nothing.
TEST(WindowLogTest, TheMenuBarSavesTheTextAndShowsTheAboutBox)
{
    std::vector<std::string> menus, texts;
    for (const ZPX_LOG_MENU_ITEM& item : kLog_Window_Menu)
    {
        if (menus.empty() || menus.back() != item.Menu)
            menus.push_back(item.Menu);
        texts.push_back(item.Text);
    }
    EXPECT_EQ(menus, (std::vector<std::string>{"&File", "&Edit", "&Help"}));
    for (const char* text : {"&Save", "Save &As...", "&Print...", "&Copy", "&Find...", "Find &Next", "&About..."})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;

    test::TempFolder folder;
    auto* log = Create<WINDOW_LOG>(zpx_tools_id::WLOG);
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(log->Open_Window(nullptr), 0);
    log->Get_Stream() << "first\r\nsecond\r\n" << std::flush;
    LOG_WINDOW* window = log->Get_Window();
    EXPECT_EQ(window->Menu_Command(ZPX_LOG_APP_ABOUT), 0);
    const std::string saved = folder.Path() + "/saved.log";
    platform::QueueDialogScript(
        {platform::DialogAction::Inspect([](platform::Dialog& dialog) { EXPECT_EQ(dialog.GetCaption(), "Save As"); }),
         platform::DialogAction::SetText(zpx_tools::kOpen_File_Name, saved),
         platform::DialogAction::Click(platform::kIdOk)});
    EXPECT_EQ(window->Menu_Command(ZPX_LOG_FILE_SAVE_AS), 0);
    EXPECT_EQ(folder.ReadFile("saved.log"), "first\r\nsecond\r\n");
    // A name with '\' is saved where it leads, as zpxjob's log file is.
    std::filesystem::create_directory(folder / "sub");
    std::string spelt = folder.Path() + "/sub/saved.log";
    std::replace(spelt.begin(), spelt.end(), '/', '\\');
    platform::QueueDialogScript({platform::DialogAction::SetText(zpx_tools::kOpen_File_Name, spelt),
                                 platform::DialogAction::Click(platform::kIdOk)});
    EXPECT_EQ(window->Menu_Command(ZPX_LOG_FILE_SAVE_AS), 0);
    EXPECT_EQ(folder.ReadFile("sub/saved.log"), "first\r\nsecond\r\n");
    EXPECT_FALSE(std::filesystem::exists(spelt));
    const std::string other = folder.Path() + "/other.log";
    platform::QueueDialogScript({platform::DialogAction::SetText(zpx_tools::kOpen_File_Name, other),
                                 platform::DialogAction::Click(platform::kIdCancel)});
    EXPECT_EQ(window->Menu_Command(ZPX_LOG_FILE_SAVE), 1);
    EXPECT_FALSE(std::filesystem::exists(other));
    // Save on an empty name chooses no file: the dialog stays open for one, and Cancel then leaves it.
    bool stayed = false;
    platform::QueueDialogScript({platform::DialogAction::Click(platform::kIdOk),
                                 platform::DialogAction::Inspect([&](platform::Dialog&) { stayed = true; }),
                                 platform::DialogAction::Click(platform::kIdCancel)});
    EXPECT_EQ(window->Menu_Command(ZPX_LOG_FILE_SAVE_AS), 1);
    EXPECT_TRUE(stayed);
    for (int command : {ZPX_LOG_FILE_PRINT, ZPX_LOG_EDIT_COPY, ZPX_LOG_EDIT_FIND, ZPX_LOG_EDIT_SELECT_ALL})
        EXPECT_EQ(window->Menu_Command(command), 0) << command;
    EXPECT_EQ(window->Menu_Command(1234), ZPX_ERROR_BAD_FIELD);
    EXPECT_EQ(window->Get_Text(), "first\nsecond\n");
    log->Release();
}
} // namespace
