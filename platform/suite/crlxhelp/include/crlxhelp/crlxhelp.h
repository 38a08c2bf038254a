// CRLXHELP, the product family's help library: a program opens its help file
// at a context number, and asks whether a key asks for help. Here a help file
// is a plain window titled "Help - <file>" that reads "Context <n>"; opening
// the same file again raises that window and turns it to the new context.
// Each call carries its ordinal and is recorded for tests.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace crlxhelp {

// The window class of help windows and the id of the context text in them.
constexpr char kHelpClass[] = "CrlxHelp";
constexpr WORD kContextText = 100;

// Ordinal 2 (owner, file name, context): the help window, or 0 when it cannot be made.
HWND OpenHelp(HWND owner, const char* file, DWORD context);
// Ordinal 8 (virtual key, 0, 0, out word): nonzero, with *out set to 1, for
// the help key (F1); 0 and *out untouched for any other key.
BOOL IsHelpKey(WORD virtualKey, WORD reserved1, WORD reserved2, WORD* out);

// Each call as "OpenHelp(<file>,<context>)" or "IsHelpKey(<key>)", in order.
std::vector<std::string> Calls();
void ResetForTests();

}  // namespace crlxhelp
