// Modules: the libraries the programs load by name (template and link libraries,
// the profile library, the grid control) are in-process modules registered by
// name when the desktop starts, with usage counts. Instance handles of tasks and
// module handles share one handle space, and none is 32 or below.
#pragma once

#include <map>
#include <string>

#include "win/types.h"

using FARPROC = void (*)();

// Returns the module handle (above 32) or a Win16 error code (2 = not found).
HINSTANCE LoadLibrary(const char* name);
// Decrements the usage count; the module's exit runs when it reaches zero.
void FreeLibrary(HINSTANCE module);
// By export name, or by ordinal when the high word of name is 0 (MAKEINTRESOURCE style).
FARPROC GetProcAddress(HINSTANCE module, const char* name);
FARPROC GetProcAddressOrdinal(HINSTANCE module, WORD ordinal);
int GetModuleUsage(HINSTANCE module);
HMODULE GetModuleHandle(const char* name);

namespace win {

// What an in-process module offers: its exports by name and by ordinal, and
// optional calls made when its usage count goes from 0 to 1 and back to 0.
struct ModuleDefinition {
  std::map<std::string, FARPROC> exportsByName;  // names compare case-insensitively
  std::map<WORD, FARPROC> exportsByOrdinal;
  // Returns FALSE to refuse the load (LoadLibrary then returns 20, a DLL init failure).
  BOOL (*onLoad)() = nullptr;
  void (*onUnload)() = nullptr;
};

// Names compare case-insensitively, with or without folder part ("SSPP20.VBX").
void RegisterModule(const std::string& name, ModuleDefinition definition);
void UnregisterModule(const std::string& name);

namespace detail {
// Instance handles for tasks come from the same table as module handles.
HINSTANCE NewInstanceHandle(const std::string& programName);
void ReleaseInstanceHandle(HINSTANCE instance);
// The program or module name an instance or module handle belongs to ("" when stale).
std::string ModuleNameOf(HINSTANCE instance);
}  // namespace detail

}  // namespace win
