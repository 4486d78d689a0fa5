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
} // namespace platform::dialog_internal
