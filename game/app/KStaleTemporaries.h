// KStaleTemporaries: the game's clean-up of temporary files its own writers (saves, preferences) left behind
// when the program was killed in the middle of a write.
//
// Those writers put the new content in a temporary file ".~zpx" and six letters or digits beside the
// destination and rename it into place. A termination signal removes the temporaries of the running program
// (platform::RemoveTemporariesOnTermination); one the program could not clean up (killed outright, a power
// cut) stays, and is swept at the next start from the folders the game writes into.
#pragma once

#include <string>

/// True when name has the form of the writers' temporary files (".~zpx" and six letters or digits).
bool KIsTemporaryName(const std::string& name);

/// Removes from folder the regular files named as temporaries whose last change is at least minimumAge
/// seconds old (a younger one may belong to a write going on in another program). Each removal is logged.
/// The number removed; a missing folder removes nothing.
int KSweepStaleTemporaries(const std::string& folder, int minimumAge = 60);

/// The start-up sweep: the saves' folder of the data root and the folder of the preferences file.
void KSweepGameTemporaries();
