// GRIDPOP's messages to the user: its string table (ids 1 to 6) and the OK
// box that shows one of them.
#pragma once

#include <string>

#include "win/types.h"

namespace gridpop {

constexpr UINT IDS_GP_NO_MEMORY = 1;
constexpr UINT IDS_GP_NO_ARGUMENT = 2;
constexpr UINT IDS_GP_NEED_NETADDRESS = 3;
constexpr UINT IDS_GP_NO_GROUP = 4;
constexpr UINT IDS_GP_NO_MIB_DEFINITIONS = 5;
constexpr UINT IDS_GP_CANNOT_IDENTIFY = 6;

// The program's name: its string table and its boxes' caption.
constexpr char kGridPopName[] = "GRIDPOP";

// The text of a message id ("" for an unknown id).
const char* szGpMessageText(UINT id);
// Registers the string table under the program's name.
void vRegisterGridPopStrings();
// Shows the message (the running instance's string, else the built-in text)
// in a box with an OK button; returns what MessageBox returned.
int iShowGpMessage(HWND owner, UINT id);
// What is wrong in a table description, and where ("<file>: section [S] ..."),
// for the person who writes it: to the trace and to standard error.
void vReportDescriptionFault(const std::string& text);

}  // namespace gridpop
