// Dynamic libraries, opened by absolute path only: never through the library search path, so a library
// of the same name elsewhere on the system is never picked up.
#pragma once

#include <string>

namespace platform
{
/// Opens the library at an absolute path; null when the path is relative or the library cannot be loaded
/// (the reason is in LibraryError()).
void* OpenLibrary(const std::string& absolutePath);
/// Address of an exported symbol, null when absent.
void* FindLibrarySymbol(void* library, const char* name);
void CloseLibrary(void* library);
/// Folder holding the loaded module that contains the address (for a module's own folder); empty when
/// the address is in no module.
std::string ModuleFolderOf(const void* address);
/// Full path of the loaded module that contains the address; empty when the address is in no module.
std::string ModulePathOf(const void* address);
/// The engine's library folder: the default value of the registry key
/// "Software\Qestral Systems\Zephrane 3D" (the engine's install folder) plus "/bin". Only a string value
/// naming an absolute folder counts; false for anything else.
bool EngineBinFolder(std::string& folder);
/// Text of the last failure of OpenLibrary on this thread (kept until the next failure).
std::string LibraryError();
} // namespace platform
