// The start of every test program of the game layer, as KestraneStatic's start: before the first test runs
// (gtest's main has begun, every global is made) the engine is wired and the one application is made
// (KStartGameLayer). A global of the game that reached the application while the program's globals were being
// made would have ended the program there (KestraneApp::Instance): no test would run.
#pragma once

namespace gametest
{
/// Whether an application existed when the program's main reached the first test, before this support made
/// one: false unless a global's initialiser made it.
bool ApplicationExistedBeforeMain();
} // namespace gametest
