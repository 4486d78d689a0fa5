// What the parts of the dialog model share: the whole-text number parser (controls and data exchange) and
// the queue of scripts that modal dialogs and property sheets play.
#pragma once

#include "platform/dialog.h"

#include <string>

namespace platform::dialog_internal
{
/// Whole-text number parser: "12abc" and "" are not numbers; spaces and tabs around are allowed.
bool ParseLong(const std::string& text, long long& value);

/// The next queued script (empty when none is queued), taken off the queue.
DialogScript TakeQueuedScript();
/// Counts one modal dialog or property sheet run.
void CountRun();
/// Shows a dialog in a window on the display, whatever scripts are queued, and gives its EndDialog code; false,
/// with nothing shown, when it cannot be shown (no display part, no display). For the message boxes.
bool ShowOnDisplayOnly(const DialogTemplate& dialogTemplate, Dialog::Procedure procedure, intptr_t param,
                       intptr_t& code);
} // namespace platform::dialog_internal
