// The "Browse..." action of the processors' settings pages: an open-file dialog whose choice goes into a
// path box relative to the current folder when it lies inside it.
//
// The platform has no file-open window of its own: the dialog is one of the dialog model (caption "Open",
// the file-name box and OK / Cancel), played by the user's script like every other dialog. A name typed
// without a folder is taken in the current folder, as the file dialog of the original platform did.
#pragma once

#include "platform/dialog.h"

#include <string>

namespace zpx_tools
{
/// Controls of the open-file dialog.
constexpr int kOpen_File_Name = 1152; // the "File name:" box
/// The open-file dialog: caption "Open", the file-name box, OK and Cancel.
const platform::DialogTemplate& Open_File_Template();

/// Runs the open-file dialog with initial as the file name, in folder. True with the chosen file's full
/// path (a relative name is taken inside folder); false when cancelled or nothing was named.
bool Get_Open_File_Name(const std::string& initial, const std::string& folder, std::string& chosen);

/// full with the leading folder taken off when full begins with folder (letters compared ignoring case)
/// and the folder is followed there by a separator ('/' or '\'), or ends with one itself; otherwise full
/// unchanged.
std::string Relative_To_Folder(const std::string& folder, const std::string& full);

/// Controls of the folder browser.
constexpr int kFolder_Title = 14145; // the title line above the folders
constexpr int kFolder_Name = 14146;  // the chosen folder
constexpr int kFolder_List = 14147;  // the folders inside it (a double click goes in)
/// The folder browser: its title line, the folder box, the folders inside it, OK and Cancel.
const platform::DialogTemplate& Browse_Folder_Template();
/// Runs the folder browser titled title, starting in start (the current folder when empty). True with the
/// chosen folder; false when cancelled or nothing was named.
bool Browse_For_Folder(const std::string& title, const std::string& start, std::string& chosen);

/// The current folder; empty when it cannot be read.
std::string Current_Folder();
} // namespace zpx_tools

/// Shows the open-file dialog with the edit box's text as the file name and the current folder as the
/// starting folder; the chosen file goes into the box relative to the current folder (Relative_To_Folder).
/// A cancelled dialog leaves the box as it was.
void Browse_File_Relative(platform::Dialog& dialog, int edit_id);

/// The "Path" buttons of the texture and sound pages: the folder browser titled "Current path : %s" with
/// the edit box's text ("<system>" when empty); a chosen folder goes into the box with a "\" at its end.
/// A cancelled browser leaves the box as it was.
void Browse_Folder_Into(platform::Dialog& dialog, int edit_id);
