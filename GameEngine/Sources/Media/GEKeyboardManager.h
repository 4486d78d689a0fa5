// GEKeyboardManager: the keyboard, polled once a frame, with down, pending, clicked and latched bytes per key
// and a table of display names per key code (built in, replaceable from a keyboard names file).
//
// Key codes are the classic scan codes 0..255 that the platform's keyboard state uses (1 Escape, 16 Q,
// 28 Return, 200 Up ...). One global state; every operation is static.
//
// Query rules (all per key):
// - IsKeyPressedOnce (repeat false): true in the first frame of a press only; the key is latched until it
//   is seen up. With repeat true: every frame the key is down.
// - IsKeyClicked: true once the key is released after a click query saw it down (pending is set by the
//   query, not by the poll), and stays true until the next poll.
#pragma once

#include "platform/window.h"

#include <cstdint>

/// An owned name string (the key table's names).
class GEHashedName
{
public:
    GEHashedName() = default;
    ~GEHashedName();
    GEHashedName(const GEHashedName&) = delete;
    GEHashedName& operator=(const GEHashedName&) = delete;
    /// Stores a copy (null clears).
    void SetString(const char* text);
    /// The text, null when the entry has no name.
    const char* GetString() const { return m_pText; }

private:
    char* m_pText = nullptr;
};

struct GEKeyEntry
{
    int code;
    GEHashedName name;
};

class GEKeyboardManager
{
public:
    /// Create, its result ignored; 0.
    static int Initialize(void* instance, platform::WindowHandle window, bool exclusive);
    /// Opens the keyboard, builds the key table with its default names. 2 "Keyboard initialization error"
    /// when the keyboard cannot be opened, 26 when the table cannot be allocated.
    static int Create();
    /// Closes the keyboard and frees the key table (harmless when done already).
    static void Release();
    /// Acquired (true) or not; nothing without a keyboard. An unacquired keyboard is acquired again by the
    /// next poll.
    static void Acquire(bool acquire);
    /// The per-frame poll.
    static void Handle();
    /// down, pending, clicked and latched := 0.
    static void Reset();
    /// pending and clicked := 0: the presses not yet turned into clicks and the clicks not yet read are
    /// forgotten; the keys held stay down and latched.
    static void ClearClicks();

    static bool IsKeyDown(int code);
    static bool IsKeyPressedOnce(int code, bool repeat);
    static void LatchKey(int code);
    static bool IsKeyClicked(int code);
    /// The first of codes 0..254 that is clicked (the click rule applied to every code visited); false when
    /// none.
    static bool GetClickedKey(int* code);
    /// Loads a keyboard names file and replaces the names it gives. The parser's code when the file cannot be
    /// read or a key is missing (names given before stay).
    static int AssignKeyNamesFromFile(const char* file);

    /// The key table (256 entries), null before Create.
    static GEKeyEntry* GetKeyTable();
    /// The name of a key, null when it has none (or there is no table).
    static const char* GetKeyName(int code);
    static bool HasDevice();
};

/// The first entry 0..254 whose name equals name exactly: its code into *code and 0; 27 "Key name not found".
int GEGetKeyEnum(const char* name, int* code);
