// The dialog model drawn in a window: every control of a dialog (and of the pages shown inside it) at its
// place, through Dear ImGui on OpenGL 3.3 in an SDL window. What the user does becomes the model's actions
// (Perform), played after the frame that saw it, so a dialog the action opens (a nested modal run) draws in
// a window of its own with the outer frame complete. The injected input is in dialog_sdl_Input.cpp; the menu
// bar, the controls' own fonts and the pictures of picture controls in dialog_sdl_Resources.cpp.
#include "dialog_sdlParts.h"

#include <SDL_syswm.h>
#include <algorithm>
#include <array>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <imgui_internal.h>
#include <memory>
#include <sys/stat.h>

namespace platform::detail
{
bool DialogWindow::Open()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)
        return false;
    Dialog& front = m_session.Front();
    m_width = std::max(front.GetPlacement().width, 200);
    m_height = std::max(front.GetPlacement().height, 80);
    if (m_session.PageCount() > 0)
    {
        m_height += kDialogSheetTabHeight + kDialogSheetButtonRow;
        m_width = std::max(m_width, 320);
    }
    m_width = std::max(m_width, PagesReach());
    if (front.HasMenu() && m_session.PageCount() == 0)
    {
        m_menuHeight = kDialogMenuBarHeight;
        m_height += static_cast<int>(m_menuHeight);
    }
    // A dialog given its place on the screen (a frame window's rectangle, menu bar included) stands there.
    int windowX = SDL_WINDOWPOS_CENTERED, windowY = SDL_WINDOWPOS_CENTERED;
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (Dialog::Placement place; m_session.PageCount() == 0 && front.GetWindowPlace(place) && place.width > 0 &&
                                 place.height > static_cast<int>(m_menuHeight))
    {
        windowX = place.x;
        windowY = place.y;
        m_width = place.width;
        m_height = place.height;
        front.MoveWindow(0, 0, m_width, m_height - static_cast<int>(m_menuHeight));
        m_placed = true;
        m_place = place;
        if (front.IsWindowResizable())
            flags |= SDL_WINDOW_RESIZABLE;
    }
    m_outerContext = ImGui::GetCurrentContext();
    m_outerWindow = SDL_GL_GetCurrentWindow();
    m_outerGl = SDL_GL_GetCurrentContext();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    m_window = SDL_CreateWindow(DrawnText(m_session.Caption()).c_str(), windowX, windowY, m_width, m_height, flags);
    if (m_window == nullptr)
        return false;
    m_gl = SDL_GL_CreateContext(m_window);
    if (m_gl == nullptr)
        return false;
    SDL_GL_MakeCurrent(m_window, m_gl);
    SDL_GL_SetSwapInterval(1);
    m_context = ImGui::CreateContext();
    ImGui::SetCurrentContext(m_context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    struct stat info = {};
    if (::stat(kDialogFontFile, &info) == 0)
        io.Fonts->AddFontFromFileTTF(kDialogFontFile, kDialogFontPixels);
    ImGui::StyleColorsLight();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 0;
    style.FrameBorderSize = 1;
    style.WindowPadding = ImVec2(0, 0);
    style.Colors[ImGuiCol_WindowBg] = ImVec4(0.83f, 0.82f, 0.78f, 1.0f);
    if (!ImGui_ImplSDL2_InitForOpenGL(m_window, m_gl) || !ImGui_ImplOpenGL3_Init("#version 330"))
        return false;
    m_backendsUp = true;
    SDL_SysWMinfo system;
    SDL_VERSION(&system.version);
    if (SDL_GetWindowWMInfo(m_window, &system) == SDL_TRUE && system.subsystem == SDL_SYSWM_X11)
        m_systemWindow = static_cast<unsigned long>(system.info.x11.window);
    const char* trace = std::getenv("ZPX_DIALOG_TRACE");
    m_tracing = trace != nullptr && *trace != '\0';
    Trace("window\t" + m_session.Caption() + "\t" + std::to_string(m_systemWindow));
    return true;
}

void DialogWindow::Close()
{
    const bool wasOpen = m_window != nullptr;
    if (!m_textures.empty() && m_gl != nullptr)
    {
        SDL_GL_MakeCurrent(m_window, m_gl);
        DropPictureTextures(true);
    }
    if (m_context != nullptr)
    {
        ImGui::SetCurrentContext(m_context);
        if (m_backendsUp)
        {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplSDL2_Shutdown();
        }
        ImGui::DestroyContext(m_context);
        m_context = nullptr;
    }
    if (m_gl != nullptr)
        SDL_GL_DeleteContext(m_gl);
    m_gl = nullptr;
    if (m_window != nullptr)
    {
        // A window that a press closes (the second press of a double click on a list's item) waits for that
        // press's release, up to half a second: once the window is gone the system drops the events still
        // on their way to it, the release among them, and the next press, on the window below, would then be
        // taken for a button already down and lost.
        for (int wait = 0; wait < 50 && (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0; ++wait)
        {
            SDL_PumpEvents();
            if ((SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0)
                SDL_Delay(10);
        }
        SDL_DestroyWindow(m_window);
    }
    m_window = nullptr;
    // Told once the window is gone from the display (its destruction sent to the X server): a click a test
    // sends after reading this line reaches the window below, not this one.
    if (wasOpen)
        Trace("closed\t" + m_session.Caption() + "\t" + std::to_string(m_systemWindow));
    ImGui::SetCurrentContext(m_outerContext);
    if (m_outerWindow != nullptr && m_outerGl != nullptr)
        SDL_GL_MakeCurrent(m_outerWindow, m_outerGl);
}

void DialogWindow::Run()
{
    while (!m_session.IsEnded())
    {
        StepInput();
        SDL_Event event;
        m_mousePressed = false;
        bool any = false;
        bool textTaken = false;                // text typed reached ImGui in this frame's events
        std::vector<SDL_Scancode> keysPressed; // the keys pressed in this frame's events that reached ImGui
        const Uint32 own = SDL_GetWindowID(m_window);
        SDL_PumpEvents();
        while (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1)
        {
            // A frame sees one press of the left button, and a frame with the button up lies between two
            // presses: the clicks of a double click that arrive together (a slow frame, a loaded machine) stay
            // two clicks instead of merging into one. The press waits in the queue for a later frame.
            if (event.type == SDL_MOUSEBUTTONDOWN && event.button.windowID == own &&
                event.button.button == SDL_BUTTON_LEFT && (m_mousePressed || (m_lastFrameDown && !m_mouseDown)))
                break;
            // A click is seen where it was made and before what follows it: once the button went down and up
            // again, the mouse's next moves and the keys wait until a frame has shown the press and one the
            // release at that place (else the clicks made in one slow frame at two places would all land on the
            // last one, and what is typed just after a click in an edit box would come before the box has the
            // keyboard).
            const bool heldAfterClick =
                (event.type == SDL_MOUSEMOTION && event.motion.windowID == own) ||
                ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) && event.key.windowID == own) ||
                (event.type == SDL_TEXTINPUT && event.text.windowID == own);
            if (heldAfterClick && !m_mouseDown && (m_mousePressed || m_lastFrameDown))
                break;
            // The keys typed before the window's first frame, just after the keyboard went to an edit box, or
            // after the program moved the focus (a click that enables a box and gives it the focus) wait until a
            // frame has given the box the keys: ImGui would drop the text typed in the frame that gives it the
            // focus. ImGui gives it a frame after the frame that asked for it (m_requestedEdit), so the keys
            // wait for that frame too.
            const bool keyEvent =
                ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) && event.key.windowID == own) ||
                (event.type == SDL_TEXTINPUT && event.text.windowID == own);
            if (keyEvent &&
                (m_frame == 0 || m_activateEdit != nullptr || m_requestedEdit.first != nullptr || ModelFocusPending()))
                break;
            // Enter or Tab after text typed in the same frame waits for a frame: the edit box takes the text in
            // the frame, and the dialog's Enter (OK with the box's text) must come after it, not before.
            const bool dialogKey = event.type == SDL_KEYDOWN && event.key.windowID == own &&
                                   (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER ||
                                    event.key.keysym.sym == SDLK_TAB);
            if (dialogKey && textTaken)
                break;
            // A key let go in the frame that saw it pressed would never be seen down by ImGui, which reads the keys'
            // state once a frame: on a slow frame a key tapped quickly was lost (Escape, Backspace, the arrows and
            // Enter of an open drop-down list). Its release waits for the next frame.
            if (event.type == SDL_KEYUP && event.key.windowID == own &&
                std::find(keysPressed.begin(), keysPressed.end(), event.key.keysym.scancode) != keysPressed.end())
                break;
            if (event.type == SDL_TEXTINPUT && event.text.windowID == own)
                textTaken = true;
            SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
            any = true;
            switch (event.type)
            {
            case SDL_QUIT:
                Queue(DialogAction::Close());
                continue;
            case SDL_WINDOWEVENT:
                if (event.window.windowID == own && event.window.event == SDL_WINDOWEVENT_CLOSE)
                    Queue(DialogAction::Close());
                // A resizable window the user gave another size: the dialog fills it.
                if (event.window.windowID == own && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED &&
                    (SDL_GetWindowFlags(m_window) & SDL_WINDOW_RESIZABLE) != 0 && event.window.data1 > 0 &&
                    event.window.data2 > static_cast<int>(m_menuHeight))
                {
                    m_width = event.window.data1;
                    m_height = event.window.data2;
                    m_session.Front().MoveWindow(0, 0, m_width, m_height - static_cast<int>(m_menuHeight));
                }
                // Shown, uncovered, resized: what the window showed may be gone, it is drawn again.
                if (event.window.windowID == own)
                    m_redraw = true;
                break;
            case SDL_MOUSEMOTION:
                if (event.motion.windowID != own)
                    continue;
                m_mouseX = static_cast<float>(event.motion.x);
                m_mouseY = static_cast<float>(event.motion.y);
                m_pointerFrames = 2;
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (event.button.windowID != own)
                    continue;
                m_mouseX = static_cast<float>(event.button.x);
                m_mouseY = static_cast<float>(event.button.y);
                if (event.button.button == SDL_BUTTON_LEFT)
                {
                    m_mouseDown = event.type == SDL_MOUSEBUTTONDOWN;
                    m_mousePressed = m_mousePressed || m_mouseDown;
                    if (m_mouseDown)
                        m_pressClicks = event.button.clicks;
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
            {
                if (event.key.windowID != own)
                    continue;
                const SDL_Keycode sym = event.key.keysym.sym;
                if (sym == SDLK_LCTRL || sym == SDLK_RCTRL)
                    m_ctrl = event.type == SDL_KEYDOWN;
                if (sym == SDLK_LSHIFT || sym == SDLK_RSHIFT)
                    m_shift = event.type == SDL_KEYDOWN;
                if (sym == SDLK_LALT || sym == SDLK_RALT)
                    m_alt = event.type == SDL_KEYDOWN;
                if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)
                    m_enterDown = event.type == SDL_KEYDOWN;
                // The keys a dialog takes itself (Tab, Enter, Space, the arrows on a list, Alt+letter) are not
                // ImGui's, their release neither.
                auto taken = std::find(m_keysTaken.begin(), m_keysTaken.end(), sym);
                if (event.type == SDL_KEYUP && taken != m_keysTaken.end())
                {
                    m_keysTaken.erase(taken);
                    continue;
                }
                if (event.type == SDL_KEYDOWN && DialogKey(event.key))
                {
                    if (taken == m_keysTaken.end())
                        m_keysTaken.push_back(sym);
                    continue;
                }
                break;
            }
            default:
                break;
            }
            if (event.type == SDL_KEYDOWN)
                keysPressed.push_back(event.key.keysym.scancode);
            ImGui_ImplSDL2_ProcessEvent(&event);
        }
        // Messages posted to the shown dialogs from other threads (a window that shows the work of another
        // thread is told so): delivered before the frame draws what they changed.
        for (Dialog* dialog : Shown())
            if (!dialog->IsEnded())
                dialog->PumpMessages();
        if (m_session.IsEnded())
            break;
        Frame();
        // For the trace: where the pointer came to rest, told once the frame after the one that saw it has drawn
        // what the events before it did (their actions are played after the frame that saw them). A test that
        // moves the pointer after its keys and clicks knows, from this line, that the window has taken them all.
        if (m_pointerFrames > 0 && --m_pointerFrames == 0 && m_tracing)
            Trace("pointer\t" + m_session.Caption() + "\t" + std::to_string(static_cast<int>(m_mouseX)) + "\t" +
                  std::to_string(static_cast<int>(m_mouseY)));
        // What the user did, played once the frame is complete, on the dialog it was done in (when an
        // earlier action did not take that dialog away).
        std::vector<Pending> pending;
        pending.swap(m_pending);
        for (const Pending& entry : pending)
        {
            if (m_session.IsEnded())
                break;
            const DialogAction& action = entry.action;
            const std::vector<Dialog*> shown = Shown();
            // The dialog acted on is still shown (not a page opened since at the same address).
            const bool present = entry.dialog != nullptr &&
                                 std::find(shown.begin(), shown.end(), entry.dialog) != shown.end() &&
                                 entry.dialog->GetSerial() == entry.serial;
            // The dialog of the control the user acted on has the keyboard from now on.
            if (present && action.kind != DialogAction::Kind::Close && action.kind != DialogAction::Kind::Inspect &&
                action.kind != DialogAction::Kind::Menu &&
                (m_focusDialog != entry.dialog || m_focusSerial != entry.serial || m_sheetFocus != 0))
            {
                m_focusDialog = entry.dialog;
                m_focusSerial = entry.serial;
                m_sheetFocus = 0;
                Trace("focus\t" + m_session.Caption() + "\t" + std::to_string(entry.dialog->GetFocus()));
            }
            if (entry.dialog != nullptr && entry.dialog != &m_session.Front())
            {
                if (present)
                    entry.dialog->Perform(action);
            }
            else if (action.kind == DialogAction::Kind::Close)
            {
                if (m_session.PageCount() > 0)
                    m_session.PressEscape();
                else
                    m_session.Perform(action);
            }
            else if (action.kind == DialogAction::Kind::Inspect)
            {
                // Enter (index 0) and Escape (index 1) from the keyboard.
                if (action.index == 0)
                    m_session.PressEnter();
                else
                    m_session.PressEscape();
            }
            else
                m_session.Perform(action);
            SDL_GL_MakeCurrent(m_window, m_gl);
            ImGui::SetCurrentContext(m_context);
        }
        // Idle, the frames go on to see what changes without an event (a caret's blink, 30 a second while an edit
        // box takes the keys; else 10 a second); they are built, not drawn, unless something in them changed
        // (Frame). A message posted from another thread (a progress window told its job moved) ends the wait.
        if (!any && m_inputDone)
            WaitForEvents(ImGui::GetIO().WantTextInput ? kDialogTypingFrameMs : kDialogIdleFrameMs);
    }
}

void DialogWindow::WaitForEvents(Uint32 milliseconds)
{
    // Polled in short steps rather than waited for with SDL_WaitEventTimeout. That wait has SDL, when an event comes
    // in, send a wake-up event to a window over a second connection to the X server; the window it picks is the
    // newest, often a box the same key closes at once (Enter on "Couldn't save"). The server may take the window's
    // destruction, sent over the program's own connection, before the wake-up, answers the wake-up with BadWindow,
    // and the X library's default handler then ends the program (exit code 1), with the dialog under the box.
    const Uint32 start = SDL_GetTicks();
    const std::vector<Dialog*> shown = Shown();
    auto posted = [&shown]
    {
        for (Dialog* dialog : shown)
            if (dialog->HasPostedMessages())
                return true;
        return false;
    };
    do
    {
        SDL_Delay(kDialogIdleStepMs);
        SDL_PumpEvents();
    } while (!SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) && !posted() && SDL_GetTicks() - start < milliseconds);
}

int DialogWindow::PagesReach()
{
    // Pages (and their own pages) that reach past the dialog's right edge widen the window.
    int reachX = 0;
    std::vector<std::pair<Dialog*, int>> reach = {{&m_session.Front(), 0}};
    for (size_t i = 0; i < reach.size(); ++i)
        for (Dialog* page : reach[i].first->GetPages())
        {
            const int x = reach[i].second + page->GetPlacement().x;
            reachX = std::max(reachX, x + page->GetPlacement().width);
            reach.emplace_back(page, x);
        }
    return reachX;
}

std::vector<Dialog*> DialogWindow::Shown()
{
    std::vector<Dialog*> dialogs = {&m_session.Front()};
    for (size_t d = 0; d < dialogs.size(); ++d)
        for (Dialog* page : dialogs[d]->GetPages())
            dialogs.push_back(page);
    return dialogs;
}

void DialogWindow::FitPlacedFrame()
{
    // The window manager's frame (caption and borders) is known once the window is managed (its frame extents), and
    // may change: the window given a place has its outer frame there, inside the work area (the screen less the
    // panels), its client area what the frame leaves. Placed as a client area, a log window at the bottom of the
    // screen had its last line below it, under a frame's caption.
    if (!m_placed)
        return;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(m_window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    const std::array<int, 4> borders = {top, left, bottom, right};
    if (m_framed && borders == m_borders)
        return;
    m_framed = true;
    m_borders = borders;
    int x = m_place.x, y = m_place.y, width = m_place.width, height = m_place.height;
    SDL_Rect usable = {};
    const int display = SDL_GetWindowDisplayIndex(m_window);
    if (display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0 && usable.w > 0 && usable.h > 0)
    {
        width = std::min(width, usable.w);
        height = std::min(height, usable.h);
        x = std::clamp(x, usable.x, usable.x + usable.w - width);
        y = std::clamp(y, usable.y, usable.y + usable.h - height);
    }
    const int menu = static_cast<int>(m_menuHeight);
    const int clientWidth = std::max(width - left - right, 1);
    const int clientHeight = std::max(height - top - bottom, menu + 1);
    if (clientWidth != m_width || clientHeight != m_height)
    {
        m_width = clientWidth;
        m_height = clientHeight;
        SDL_SetWindowSize(m_window, m_width, m_height);
        m_session.Front().MoveWindow(0, 0, m_width, m_height - menu);
        m_redraw = true;
    }
    // SDL places a window by its client area, and moves its frame (the client less the frame's left and top) there.
    SDL_SetWindowPosition(m_window, x + left, y + top);
    Trace("placed\t" + m_session.Caption() + "\t" + std::to_string(x) + "\t" + std::to_string(y) + "\t" +
          std::to_string(width) + "\t" + std::to_string(height) + "\t" + std::to_string(top) + "\t" +
          std::to_string(left) + "\t" + std::to_string(bottom) + "\t" + std::to_string(right));
}

void DialogWindow::Frame()
{
    FitPlacedFrame();
    FollowModelFocus();
    FocusDialog();
    ++m_frame;
    m_drawnTexts.clear();
    // The caption as the dialog has it now (a dialog may rewrite it, as the export configurations' does with
    // the file it saved).
    if (const std::string caption = DrawnText(m_session.Caption()); caption != SDL_GetWindowTitle(m_window))
        SDL_SetWindowTitle(m_window, caption.c_str());
    // The program asked for the user's attention (FlashWindow): the window asks the system until the user brings it
    // to the front (on X the urgency hint and the demands-attention state).
    if (const unsigned flashes = m_session.Front().GetFlashCount(); flashes != m_flashesSeen)
    {
        m_flashesSeen = flashes;
        const bool flashed = SDL_FlashWindow(m_window, SDL_FLASH_UNTIL_FOCUSED) == 0;
        Trace(std::string("flash\t") + m_session.Caption() + "\t" + (flashed ? "1" : "0"));
    }
    // A page made since the window opened (a sheet's other page, a job's processor page) may need room.
    if (const int reach = PagesReach(); reach > m_width)
    {
        m_width = reach;
        SDL_SetWindowSize(m_window, m_width, m_height);
    }
    const size_t fonts = m_fonts.size();
    LoadControlFonts();
    if (m_fonts.size() != fonts)
        m_redraw = true; // the fonts' texture was made again
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(m_mouseX, m_mouseY);
    io.MouseDown[0] = m_mouseDown || m_mousePressed;
    m_lastFrameDown = io.MouseDown[0];
    // Whether a press is the second of a double click is the event's own count, taken when the event arrived
    // (the system's double-click time): ImGui's own test measures between frames, which a slow frame stretches
    // past its limit. The third press of a series is a single click again, as in any dialog.
    io.MouseDoubleClickTime = m_mousePressed && m_pressClicks >= 2 && m_pressClicks % 2 == 0 ? 1e9f : 0.0f;
    io.KeyCtrl = m_ctrl;
    io.KeyShift = m_shift;
    // In an open drop-down list Enter picks the item under the keyboard, as Space does.
    // (ImGui activates only an item its keyboard highlight shows: a list opened with the mouse and no arrow pressed
    // in it has the highlight hidden, and Enter there picked nothing.)
    if ((m_listOpen || m_menuOpen) && m_enterDown)
    {
        io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
        ImGui::GetCurrentContext()->NavDisableHighlight = false;
    }
    ImGui::NewFrame();
    if (m_clearActive && io.WantTextInput)
        ImGui::ClearActiveID(); // the keyboard's focus left the edit box that took the keys
    m_clearActive = false;
    m_fontsMade = true; // the backend made the atlas's texture in its first frame
    m_boxes.clear();
    m_itemBoxes.clear();
    m_tabBoxes.clear();
    m_menuBoxes.clear();
    m_submenuBoxes.clear();
    m_menuItemBoxes.clear();
    m_tracedLists.clear();
    m_tracedStates.clear();
    m_listKeyItem = {-1, 0};

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(m_width), static_cast<float>(m_height)));
    ImGui::Begin("dialog", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | (m_menuHeight > 0 ? ImGuiWindowFlags_MenuBar : 0));
    const int pages = m_session.PageCount();
    float top = m_menuHeight;
    if (m_menuHeight > 0)
        DrawMenuBar(m_session.Front());
    if (pages > 0)
    {
        // The sheet's tabs, its page in front, and its OK / Cancel.
        float x = 4;
        for (int i = 0; i < pages; ++i)
        {
            std::string title = m_session.PageTitle(i);
            if (title.empty())
                title = "Page " + std::to_string(i + 1);
            ImGui::SetCursorPos(ImVec2(x, 4));
            const bool active = i == m_session.ActivePage();
            if (active)
                ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyle().Colors[ImGuiCol_ButtonActive]);
            ImGui::PushID(10000 + i);
            if (ImGui::Button(title.c_str()) && !active)
                Queue(DialogAction::Page(i));
            ImGui::PopID();
            if (active)
                ImGui::PopStyleColor();
            m_tabBoxes[i] = DialogControlBox{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                                             ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y, true};
            x = ImGui::GetItemRectMax().x + 4;
        }
        top = kDialogSheetTabHeight;
    }
    Dialog& front = m_session.Front();
    const float bodyHeight =
        static_cast<float>(m_height) - top - (pages > 0 ? static_cast<float>(kDialogSheetButtonRow) : 0.0f);
    DrawDialog(front, 0, top, static_cast<float>(m_width), bodyHeight);
    if (pages > 0)
    {
        const float y = static_cast<float>(m_height) - kDialogSheetButtonRow + 8;
        ImGui::SetCursorPos(ImVec2(static_cast<float>(m_width) - 180, y));
        ImGui::PushID("sheet-ok");
        if (ImGui::Button("OK", ImVec2(80, 24)))
            Queue(DialogAction::Click(kSheetOk));
        ImGui::PopID();
        m_boxes[kSheetOk] = DialogControlBox{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                                             ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y, true};
        ImGui::SetCursorPos(ImVec2(static_cast<float>(m_width) - 92, y));
        ImGui::PushID("sheet-cancel");
        if (ImGui::Button("Cancel", ImVec2(80, 24)))
            Queue(DialogAction::Click(kSheetCancel));
        ImGui::PopID();
        m_boxes[kSheetCancel] = DialogControlBox{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                                                 ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y, true};
        // The sheet's button the keyboard is on shows the focus frame.
        if (m_sheetFocus != 0 && m_boxes.count(m_sheetFocus) != 0)
        {
            const DialogControlBox& box = m_boxes[m_sheetFocus];
            ImGui::GetWindowDrawList()->AddRect(ImVec2(box.x0 - 2, box.y0 - 2), ImVec2(box.x1 + 2, box.y1 + 2),
                                                IM_COL32(20, 20, 20, 255), 0.0f, 0, 1.0f);
        }
    }
    // Enter and Escape are the dialog's (DialogKey) unless a drop-down list is open (Enter picks its item, Escape
    // closes it) or a menu (Escape closes it).
    m_listOpen = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    m_openList = {nullptr, 0};
    // The release after the second press of a double click ends with the mouse up: no click waits any more.
    if (!io.MouseDown[0] && m_secondPressFrame != m_frame)
        m_secondPress = {nullptr, 0};
    ImGui::End();
    // An edit box armed for the keys that this frame did not draw (a box hidden since) does not hold them, nor
    // does one ImGui was asked to activate that the frame after the asking did not activate (the keys would wait
    // for it for ever).
    m_activateEdit = nullptr;
    if (m_requestedEdit.first != nullptr && m_frame > m_requestedFrame)
        m_requestedEdit = {nullptr, 0};
    ImGui::Render();
    // Drawn only when it shows something else than the window shows (or the window lost what it showed, or a
    // picture of it is asked for): an idle dialog costs the building of its frames, not their drawing, which the
    // software renderer makes many times dearer.
    const bool draw = DrawDataChanged() || m_redraw || !m_pictureFile.empty();
    m_redraw = false;
    if (draw)
        Render();
    if (!m_pictureFile.empty())
    {
        TakePicture(m_pictureFile);
        m_pictureFile.clear();
    }
    if (!m_textsFile.empty())
    {
        WriteDrawnTexts(m_textsFile);
        m_textsFile.clear();
    }
    TraceBoxes();
    if (draw)
        SDL_GL_SwapWindow(m_window);
    DropPictureTextures(false);
}

bool DialogWindow::DrawDataChanged()
{
    // The frame's draw lists byte for byte (vertices, indices, commands with their textures and clipping), against
    // those of the frame last drawn: the same lists draw the same pixels.
    std::string& lists = m_drawListsNext;
    lists.clear();
    const ImDrawData* data = ImGui::GetDrawData();
    auto add = [&lists](const void* bytes, size_t size) { lists.append(static_cast<const char*>(bytes), size); };
    if (data != nullptr)
    {
        add(&data->DisplayPos, sizeof data->DisplayPos);
        add(&data->DisplaySize, sizeof data->DisplaySize);
        add(&data->FramebufferScale, sizeof data->FramebufferScale);
        for (int n = 0; n < data->CmdListsCount; ++n)
        {
            const ImDrawList* list = data->CmdLists[n];
            const int counts[3] = {list->VtxBuffer.Size, list->IdxBuffer.Size, list->CmdBuffer.Size};
            add(counts, sizeof counts);
            add(list->VtxBuffer.Data, sizeof(ImDrawVert) * static_cast<size_t>(list->VtxBuffer.Size));
            add(list->IdxBuffer.Data, sizeof(ImDrawIdx) * static_cast<size_t>(list->IdxBuffer.Size));
            for (const ImDrawCmd& command : list->CmdBuffer)
            {
                add(&command.ClipRect, sizeof command.ClipRect);
                add(&command.TextureId, sizeof command.TextureId);
                add(&command.VtxOffset, sizeof command.VtxOffset);
                add(&command.IdxOffset, sizeof command.IdxOffset);
                add(&command.ElemCount, sizeof command.ElemCount);
                const bool callback = command.UserCallback != nullptr;
                add(&callback, sizeof callback);
            }
        }
    }
    if (lists == m_drawListsShown)
        return false;
    m_drawListsShown.swap(lists);
    return true;
}

void DialogWindow::Render()
{
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(m_window, &width, &height);
    using Viewport = void (*)(int, int, int, int);
    using ClearColor = void (*)(float, float, float, float);
    using Clear = void (*)(unsigned);
    static auto viewport = reinterpret_cast<Viewport>(SDL_GL_GetProcAddress("glViewport"));
    static auto clearColor = reinterpret_cast<ClearColor>(SDL_GL_GetProcAddress("glClearColor"));
    static auto clear = reinterpret_cast<Clear>(SDL_GL_GetProcAddress("glClear"));
    if (viewport != nullptr && clearColor != nullptr && clear != nullptr)
    {
        viewport(0, 0, width, height);
        clearColor(0.83f, 0.82f, 0.78f, 1.0f);
        clear(0x00004000 /* GL_COLOR_BUFFER_BIT */);
    }
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

namespace
{
// The width a button needs to show its whole text (the "&" of a mnemonic is not drawn) with its frame's padding.
float ButtonWidth(const std::string& text)
{
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != '&' || (i + 1 < text.size() && text[i + 1] == '&' && (++i, true)))
            shown += text[i];
    return ImGui::CalcTextSize(shown.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
}
} // namespace

// The width a button beside an edit box has; a button whose text needs more gets a row of its own.
constexpr float kBesideButtonWidth = 64.0f;

// Controls without a place of their own are laid out in rows: a label beside the box after it (the row as
// high as the label's wrapped lines), a button beside the edit box before it when its text fits there (else
// on the next row, as wide as its text), OK and Cancel at the bottom right.
void DialogWindow::DrawDialog(Dialog& dialog, float ox, float oy, float width, float height)
{
    // The controls as they stand: each is drawn with its own text and state, whatever its id (the group boxes
    // and labels of a page commonly share the id -1, which names only the first of them).
    const size_t count = static_cast<size_t>(dialog.GetControlCount());
    auto controlAt = [&dialog](size_t index) -> const ControlTemplate&
    { return *dialog.GetControlAt(static_cast<int>(index)); };
    const float row = static_cast<float>(DialogUnitsToPixelsY(kDialogRowUnits));
    const float margin = static_cast<float>(DialogUnitsToPixelsX(7));
    float y = oy + static_cast<float>(DialogUnitsToPixelsY(7));
    float bottomX = ox + width - margin;
    // The lowest control with a place of its own: automatic rows start below the ones placed above them.
    for (size_t i = 0; i < count; ++i)
    {
        const ControlTemplate& control = controlAt(i);
        if (!control.visible)
            continue;
        if (control.kind == ControlKind::RichText && (control.cx <= 0 || control.cy <= 0))
        {
            DrawControl(dialog, i, ox, oy, width, height); // a view fills its frame
            continue;
        }
        if (control.cx > 0 && control.cy > 0)
        {
            DrawControl(dialog, i, ox + static_cast<float>(DialogUnitsToPixelsX(control.x)),
                        oy + static_cast<float>(DialogUnitsToPixelsY(control.y)),
                        static_cast<float>(DialogUnitsToPixelsX(control.cx)),
                        static_cast<float>(DialogUnitsToPixelsY(control.cy)));
            continue;
        }
        const bool isButton = control.kind == ControlKind::PushButton || control.kind == ControlKind::DefPushButton;
        if (isButton && (control.id == kIdOk || control.id == kIdCancel))
        {
            const float w = static_cast<float>(DialogUnitsToPixelsX(50));
            bottomX -= w;
            DrawControl(dialog, i, bottomX, oy + height - row - margin / 2, w,
                        static_cast<float>(DialogUnitsToPixelsY(14)));
            bottomX -= margin;
            continue;
        }
        const ControlTemplate* next = i + 1 < count ? &controlAt(i + 1) : nullptr;
        const bool nextAutomatic = next != nullptr && next->cx == 0;
        const float full = width - 2 * margin;
        // A push button that fits beside the edit box before it.
        auto besideButton = [&](size_t at)
        {
            if (at >= count)
                return false;
            const ControlTemplate& button = controlAt(at);
            return button.cx == 0 && button.visible && button.kind == ControlKind::PushButton && button.id != kIdOk &&
                   button.id != kIdCancel && ButtonWidth(button.text) <= kBesideButtonWidth;
        };
        if (control.kind == ControlKind::Static && nextAutomatic &&
            (next->kind == ControlKind::Edit || next->kind == ControlKind::ComboBox))
        {
            const float labelWidth = full * 0.4f;
            const float labelHeight = ImGui::CalcTextSize(control.text.c_str(), nullptr, false, labelWidth).y;
            DrawControl(dialog, i, ox + margin, y + 3, labelWidth, std::max(row, labelHeight));
            const bool button = next->kind == ControlKind::Edit && besideButton(i + 2);
            const float fieldWidth = full * 0.6f - (button ? kBesideButtonWidth + 6.0f : 0.0f);
            DrawControl(dialog, i + 1, ox + margin + labelWidth, y, fieldWidth, row - 4);
            if (button)
            {
                DrawControl(dialog, i + 2, ox + margin + full - kBesideButtonWidth, y, kBesideButtonWidth, row - 4);
                ++i;
            }
            ++i;
            y += std::max(row, labelHeight + 6);
            continue;
        }
        if (control.kind == ControlKind::Edit && nextAutomatic && besideButton(i + 1))
        {
            DrawControl(dialog, i, ox + margin, y, full - kBesideButtonWidth - 6.0f, row - 4);
            DrawControl(dialog, i + 1, ox + margin + full - kBesideButtonWidth, y, kBesideButtonWidth, row - 4);
            ++i;
            y += row;
            continue;
        }
        float h = row - 4;
        float w = full;
        if (control.kind == ControlKind::ListBox)
            h = row * 6;
        else if (isButton)
            w = std::min(full, std::max(static_cast<float>(DialogUnitsToPixelsX(70)), ButtonWidth(control.text)));
        DrawControl(dialog, i, ox + margin, y, w, h);
        y += h + 4;
    }
    for (Dialog* page : dialog.GetPages())
    {
        const Dialog::Placement& placed = page->GetPlacement();
        DrawDialog(*page, ox + static_cast<float>(placed.x), oy + static_cast<float>(placed.y),
                   static_cast<float>(placed.width > 0 ? placed.width : static_cast<int>(width)),
                   static_cast<float>(placed.height > 0 ? placed.height : static_cast<int>(height)));
    }
}

void DialogWindow::DrawControl(Dialog& dialog, size_t index, float x, float y, float w, float h)
{
    const ControlTemplate& control = *dialog.GetControlAt(static_cast<int>(index));
    if (!control.visible)
        return;
    ImGui::PushID(&dialog);
    ImGui::PushID(static_cast<int>(index));
    ImGui::SetCursorPos(ImVec2(x, y));
    const bool enabled = control.enabled;
    if (!enabled)
        ImGui::BeginDisabled();
    const std::string text = control.text;
    // "&" marks a mnemonic in the texts; it is not drawn.
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != '&' || (i + 1 < text.size() && text[i + 1] == '&' && (++i, true)))
            shown += text[i];
    shown = DrawnText(shown);
    const int id = control.id;
    // The record of what is drawn: kind, the width the control has, the width its text needs, and the text.
    if (!shown.empty() && control.kind != ControlKind::Edit && control.kind != ControlKind::ComboBox &&
        control.kind != ControlKind::ListBox && control.kind != ControlKind::Picture &&
        control.kind != ControlKind::RichText)
    {
        const char kind = control.kind == ControlKind::GroupBox      ? 'G'
                          : control.kind == ControlKind::Static      ? 'L'
                          : control.kind == ControlKind::CheckBox    ? 'C'
                          : control.kind == ControlKind::RadioButton ? 'R'
                                                                     : 'B';
        char widths[64];
        std::snprintf(widths, sizeof widths, "\t%d\t%d\t", static_cast<int>(w),
                      static_cast<int>(ImGui::CalcTextSize(shown.c_str()).x + 0.5f));
        std::string line = std::string(1, kind) + widths;
        for (char c : shown)
            line += c == '\n' ? std::string("\\n") : std::string(1, c);
        m_drawnTexts.push_back(std::move(line));
    }
    const bool focused = dialog.GetFocus() == id && id != 0;
    ImFont* font = ControlFont(dialog.GetItemFontAt(static_cast<int>(index)));
    if (font != nullptr)
        ImGui::PushFont(font);
    switch (control.kind)
    {
    case ControlKind::Picture:
        if (const DialogPicture* picture = dialog.GetItemPictureAt(static_cast<int>(index)))
        {
            if (const unsigned texture = PictureTexture(*picture); texture != 0)
                ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)), ImVec2(w, h));
        }
        break;
    case ControlKind::RichText:
        DrawRichText(dialog, index, w, h);
        break;
    case ControlKind::Static:
        if (control.centered)
        {
            // Each line centred in the control, never wrapped: a line wider than the control (the dialog font is
            // wider than the one the template was laid out for) draws all the lines smaller, so that they fit.
            std::vector<std::string> lines(1);
            for (char c : shown)
                if (c == '\n')
                    lines.emplace_back();
                else
                    lines.back() += c;
            float widest = 0;
            for (const std::string& line : lines)
                widest = std::max(widest, ImGui::CalcTextSize(line.c_str()).x);
            const float scale = widest > w && widest > 0 ? w / widest : 1.0f;
            ImGui::SetWindowFontScale(scale);
            float lineY = y;
            for (const std::string& line : lines)
            {
                ImGui::SetCursorPos(ImVec2(x + (w - ImGui::CalcTextSize(line.c_str()).x) / 2, lineY));
                ImGui::TextUnformatted(line.c_str());
                lineY += ImGui::GetTextLineHeight();
            }
            ImGui::SetWindowFontScale(1.0f);
            break;
        }
        ImGui::PushTextWrapPos(x + w);
        ImGui::TextUnformatted(shown.c_str());
        ImGui::PopTextWrapPos();
        DrawMnemonic(text, x, y);
        break;
    case ControlKind::GroupBox:
    {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        ImVec2 origin = ImGui::GetWindowPos();
        const float lineY = origin.y + y + 7;
        draw->AddRect(ImVec2(origin.x + x, lineY), ImVec2(origin.x + x + w, origin.y + y + std::max(h, 14.0f)),
                      IM_COL32(128, 128, 128, 255));
        if (!shown.empty())
        {
            ImGui::SetCursorPos(ImVec2(x + 8, y));
            ImVec2 size = ImGui::CalcTextSize(shown.c_str());
            ImVec2 at = ImGui::GetCursorScreenPos();
            draw->AddRectFilled(at, ImVec2(at.x + size.x + 4, at.y + size.y), ImGui::GetColorU32(ImGuiCol_WindowBg));
            ImGui::TextUnformatted(shown.c_str());
            DrawMnemonic(text, x + 8, y);
        }
        break;
    }
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    {
        if (control.kind == ControlKind::DefPushButton)
            ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
        // A button whose whole text is "^" or "v" is an arrow button: an arrow drawn in it.
        const bool arrow = shown == "^" || shown == "v";
        const bool clicked = ImGui::Button(arrow ? "##arrow" : shown.empty() ? " " : shown.c_str(), ImVec2(w, h));
        const ImVec2 low = ImGui::GetItemRectMin(), high = ImGui::GetItemRectMax();
        if (arrow)
        {
            const float cx = (low.x + high.x) / 2, cy = (low.y + high.y) / 2;
            const float half = std::max(2.0f, std::min(high.x - low.x, high.y - low.y) * 0.3f);
            const ImU32 ink = ImGui::GetColorU32(enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled);
            if (shown == "^")
                ImGui::GetWindowDrawList()->AddTriangleFilled(ImVec2(cx, cy - half * 0.6f),
                                                              ImVec2(cx + half, cy + half * 0.6f),
                                                              ImVec2(cx - half, cy + half * 0.6f), ink);
            else
                ImGui::GetWindowDrawList()->AddTriangleFilled(ImVec2(cx - half, cy - half * 0.6f),
                                                              ImVec2(cx + half, cy - half * 0.6f),
                                                              ImVec2(cx, cy + half * 0.6f), ink);
        }
        else if (!shown.empty())
            DrawMnemonic(text, (low.x + high.x - ImGui::CalcTextSize(shown.c_str()).x) / 2 - ImGui::GetWindowPos().x,
                         (low.y + high.y - ImGui::GetFontSize()) / 2 - ImGui::GetWindowPos().y);
        // The second press of a double click is the button's double click (its first click was played as a
        // click); the release that ends it is no third click.
        if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0))
        {
            Queue(DialogAction::DoubleClick(id, kSecondClickOnly), &dialog);
            m_secondPress = {&dialog, id};
            m_secondPressFrame = m_frame;
        }
        else if (clicked && m_secondPress == std::make_pair(&dialog, id))
            m_secondPress = {nullptr, 0};
        else if (clicked)
            Queue(DialogAction::Click(id), &dialog);
        if (control.kind == ControlKind::DefPushButton)
            ImGui::PopStyleVar();
        break;
    }
    case ControlKind::CheckBox:
    {
        bool checked = dialog.IsButtonCheckedAt(static_cast<int>(index)) != kUnchecked;
        if (ImGui::Checkbox(shown.c_str(), &checked))
            Queue(DialogAction::Click(id), &dialog);
        DrawMnemonic(text, x + ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x,
                     y + ImGui::GetStyle().FramePadding.y);
        break;
    }
    case ControlKind::RadioButton:
        if (ImGui::RadioButton(shown.c_str(), dialog.IsButtonCheckedAt(static_cast<int>(index)) != kUnchecked))
            Queue(DialogAction::Click(id), &dialog);
        DrawMnemonic(text, x + ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x,
                     y + ImGui::GetStyle().FramePadding.y);
        break;
    case ControlKind::Edit:
    {
        // A click in the box selects its whole text, so what is typed replaces it.
        char buffer[1024];
        std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
        ImGui::SetNextItemWidth(w);
        // The focus given to the box from the keyboard or by the program: it takes the keys typed.
        if (m_activateEdit == &dialog && focused)
        {
            ImGui::SetKeyboardFocusHere();
            m_activateEdit = nullptr;
            m_requestedEdit = {&dialog, id};
            m_requestedFrame = m_frame;
        }
        if (ImGui::InputText("##edit", buffer, sizeof buffer, ImGuiInputTextFlags_AutoSelectAll))
            Queue(DialogAction::SetText(id, buffer), &dialog);
        // A box that took the keys from the keyboard (its dialog opened on it, Tab) and is clicked then: the click
        // selects its whole text, as the first click in a box does.
        if (m_keyboardEdit == std::pair<Dialog*, int>(&dialog, id) && ImGui::IsItemClicked(0))
        {
            if (ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetItemID()))
                state->SelectAll();
            m_keyboardEdit = {nullptr, 0};
        }
        if (ImGui::IsItemActivated())
        {
            // ImGui gives the box the keys a frame after it was asked to: when the keyboard has moved on since (Tab
            // pressed again in between), that late activation neither takes the keys nor pulls the focus back.
            const bool requested =
                m_requestedEdit == std::pair<Dialog*, int>(&dialog, id) && !ImGui::GetIO().MouseClicked[0];
            m_requestedEdit = {nullptr, 0};
            if (requested && (dialog.GetFocus() != id || m_focusDialog != &dialog || m_sheetFocus != 0))
                ImGui::ClearActiveID();
            else
                SetLayerFocus(dialog, id, false);
            m_keyboardEdit = requested ? std::pair<Dialog*, int>(&dialog, id) : std::pair<Dialog*, int>(nullptr, 0);
        }
        break;
    }
    case ControlKind::ComboBox:
    {
        ImGui::SetNextItemWidth(w);
        const int selected = dialog.ListGetSelection(id);
        m_tracedLists.push_back(std::to_string(id) + "\t" + std::to_string(dialog.ListCount(id)) + "\t" +
                                (selected >= 0 ? dialog.ListGetText(id, selected) : std::string()));
        // Opened from the keyboard (F4, Alt+Down): the popup a click on it opens.
        if (m_openList == std::pair<Dialog*, int>(&dialog, id))
        {
            ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, ImGui::GetID("##combo")));
            m_openList = {nullptr, 0};
        }
        const bool opened =
            ImGui::BeginCombo("##combo", selected >= 0 ? DrawnText(dialog.ListGetText(id, selected)).c_str() : "");
        if (ImGui::IsItemActivated())
            SetLayerFocus(dialog, id, true);
        if (opened)
        {
            const int count = dialog.ListCount(id);
            std::string keyed;
            for (int i = 0; i < count; ++i)
            {
                ImGui::PushID(i);
                if (ImGui::Selectable(DrawnText(dialog.ListGetText(id, i)).c_str(), i == selected) && i != selected)
                    Queue(DialogAction::Select(id, i), &dialog);
                if (ImGui::IsItemFocused())
                    keyed = std::to_string(i);
                // The keyboard starts from the selected item of the list that opens, not from its first, whether it
                // was opened from the keyboard or with the mouse (ImGui's default focus acts only for the keyboard: the
                // arrows of a list opened with a click started from one end).
                if (i == selected)
                {
                    ImGui::SetItemDefaultFocus();
                    if (ImGui::IsWindowAppearing())
                        ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
                }
                // Where the keyboard is in the open list: its arrows stop at the ends (DialogKey).
                if (ImGui::GetFocusID() == ImGui::GetItemID())
                    m_listKeyItem = {i, count};
                m_itemBoxes[{id, i}] = DialogControlBox{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                                                        ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y, true};
                ImGui::PopID();
            }
            // For the trace: the list drawn open ("open:ID"), the index of the item the keyboard is on as its text.
            if (m_tracing)
                m_tracedStates.push_back("open:" + std::to_string(id) + "\t1\t-\t" + keyed);
            ImGui::EndCombo();
        }
        break;
    }
    case ControlKind::ListBox:
    {
        // A list whose own text holds column titles between tabs is a report: its items' cells (between tabs)
        // stand in columns under those titles, each column as wide as its widest cell or title.
        const int count = dialog.ListCount(id);
        const std::vector<std::string> titles = DialogCells(text);
        std::vector<float> columnX;
        if (titles.size() > 1)
        {
            std::vector<float> widths(titles.size(), 0.0f);
            auto widen = [&](const std::vector<std::string>& cells)
            {
                for (size_t c = 0; c < cells.size() && c < widths.size(); ++c)
                    widths[c] = std::max(widths[c], ImGui::CalcTextSize(cells[c].c_str()).x);
            };
            widen(titles);
            for (int i = 0; i < count; ++i)
                widen(DialogCells(dialog.ListGetText(id, i)));
            float x = ImGui::GetStyle().FramePadding.x;
            for (float width : widths)
            {
                columnX.push_back(x);
                x += width + 16.0f;
            }
        }
        if (ImGui::BeginListBox("##list", ImVec2(w, h)))
        {
            if (!columnX.empty())
            {
                for (size_t c = 0; c < titles.size(); ++c)
                {
                    if (c > 0)
                        ImGui::SameLine(columnX[c]);
                    else
                        ImGui::SetCursorPosX(columnX[0]);
                    ImGui::TextUnformatted(titles[c].c_str());
                }
                ImGui::Separator();
            }
            for (int i = 0; i < count; ++i)
            {
                ImGui::PushID(i);
                const bool isSelected = dialog.ListIsSelected(id, i);
                const std::string itemText = DrawnText(dialog.ListGetText(id, i));
                if (ImGui::Selectable(columnX.empty() ? itemText.c_str() : "##row", isSelected,
                                      ImGuiSelectableFlags_AllowDoubleClick))
                {
                    ImGuiIO& io = ImGui::GetIO();
                    int& anchor = m_anchors.try_emplace({&dialog, id}, -1).first->second;
                    if (ImGui::IsMouseDoubleClicked(0))
                        Queue(DialogAction::DoubleClick(id, i), &dialog);
                    else if (!control.multiple)
                        Queue(DialogAction::Select(id, i), &dialog);
                    else
                    {
                        // Extended selection: a click selects the item alone, Ctrl adds or takes it away,
                        // Shift selects the run from the anchor (the item clicked last without Shift; the first
                        // selected item when none was).
                        std::vector<int> chosen = dialog.ListGetSelItems(id);
                        const int from0 = anchor >= 0 && anchor < count ? anchor : chosen.empty() ? i : chosen.front();
                        if (io.KeyCtrl)
                        {
                            auto at = std::find(chosen.begin(), chosen.end(), i);
                            if (at != chosen.end())
                                chosen.erase(at);
                            else
                                chosen.push_back(i);
                            std::sort(chosen.begin(), chosen.end());
                        }
                        else if (io.KeyShift)
                        {
                            const int from = std::min(from0, i), to = std::max(from0, i);
                            chosen.clear();
                            for (int k = from; k <= to; ++k)
                                chosen.push_back(k);
                        }
                        else
                            chosen = {i};
                        Queue(DialogAction::SelectMany(id, chosen), &dialog);
                    }
                    if (!io.KeyShift)
                        anchor = i;
                }
                m_itemBoxes[{id, i}] = DialogControlBox{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                                                        ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y, true};
                if (!columnX.empty())
                {
                    const std::vector<std::string> cells = DialogCells(itemText);
                    for (size_t c = 0; c < cells.size() && c < columnX.size(); ++c)
                    {
                        ImGui::SameLine(columnX[c]);
                        ImGui::TextUnformatted(cells[c].c_str());
                    }
                }
                ImGui::PopID();
            }
            ImGui::EndListBox();
        }
        break;
    }
    }
    if (id != 0)
    {
        ImVec2 origin = ImGui::GetWindowPos();
        m_boxes[id] =
            DialogControlBox{origin.x + x, origin.y + y, origin.x + x + w,
                             origin.y + y +
                                 (control.kind == ControlKind::ComboBox || control.kind == ControlKind::CheckBox ||
                                          control.kind == ControlKind::RadioButton
                                      ? ImGui::GetItemRectMax().y - origin.y - y
                                      : h),
                             true};
        if (control.kind == ControlKind::CheckBox || control.kind == ControlKind::RadioButton)
            m_boxes[id].x1 = ImGui::GetItemRectMax().x;
        if (focused)
            DrawFocusFrame(dialog, id, m_boxes[id]);
        // For the trace: whether the control takes the user's input, the check of a button, the control's text.
        if (m_tracing)
        {
            const bool button = control.kind == ControlKind::CheckBox || control.kind == ControlKind::RadioButton;
            std::string state = std::to_string(id) + "\t" + (enabled ? "1" : "0") + "\t" +
                                (button ? std::to_string(dialog.IsButtonCheckedAt(static_cast<int>(index))) : "-") +
                                "\t";
            for (char c : text)
                state += c == '\t' ? std::string("\\t") : c == '\n' ? std::string("\\n") : std::string(1, c);
            m_tracedStates.push_back(std::move(state));
        }
    }
    if (font != nullptr)
        ImGui::PopFont();
    if (!enabled)
        ImGui::EndDisabled();
    ImGui::PopID();
    ImGui::PopID();
}
bool ShowDialogInWindow(DialogSession& session)
{
    auto window = std::make_unique<DialogWindow>(session);
    if (!window->Open())
        return false;
    window->Run();
    return true;
}
} // namespace platform::detail
