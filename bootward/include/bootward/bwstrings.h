// BOOTWARD's string table and its shared boxes: the program-start error box
// used wherever the program starts another program, and the editor start
// (the configured editor, one blank, the file).
#pragma once

#include <string>

#include "win/types.h"

namespace bootward {

constexpr char kProgramName[] = "bootward";
constexpr char kAppName[] = "UNITKEEP";

constexpr UINT IDS_IMAGE_UPGRADE_PROMPT = 32768;
constexpr UINT IDS_PROFILE_PROMPT = 32769;
constexpr UINT IDS_INSTALLATION_PROMPT = 32771;
constexpr UINT IDS_UKP07 = 32800;
constexpr UINT IDS_CORLAN_INI = 32813;
constexpr UINT IDS_PREFERENCE = 32814;
constexpr UINT IDS_CONTEXT_HELP = 32815;
constexpr UINT IDS_UKP01 = 32816;
constexpr UINT IDS_UKP02 = 32817;
constexpr UINT IDS_UKP03 = 32818;
constexpr UINT IDS_REMOVE_FILE = 32822;
constexpr UINT IDS_CANNOT_REMOVE = 32823;
constexpr UINT IDS_NO_SUCH_FILE = 32824;
constexpr UINT IDS_VIEW_SUMMARY = 32826;
constexpr UINT IDS_UKP10 = 32827;
constexpr UINT IDS_VIEW_DEVICES = 32828;
constexpr UINT IDS_UKP11 = 32829;
constexpr UINT IDS_TRACE_PROCESSING = 35001;
constexpr UINT IDS_TRACE_SENDING = 35002;
constexpr UINT IDS_TRACE_SEND_ERROR = 35003;

constexpr char kLowMemoryUkp09[] = "Low Memory! (UKP-09)";

// The built-in text of a string id ("" for an unknown id).
const char* szBootWardText(UINT id);
// The running instance's string (else the built-in text).
std::string sLoadText(UINT id);
void vRegisterBootWardStrings();

// The text added for a start result below 32 ("" for results without one).
const char* szSpawnResultText(UINT result);
// "Application spawn failed - "<command>", <result text>" in a stop box titled "Error".
void vSpawnError(HWND owner, const char* command, UINT result);

// bootward.ini in the suite folder.
std::string sBootWardIni();
// [Preference] Editor (default "notepad.exe", at most 127 characters).
std::string sEditorCommand();
// Starts the editor on the file (a path with a blank is quoted), shown
// normally; a start error shows the spawn box. The start result.
UINT uOpenInEditor(HWND owner, const std::string& path);

}  // namespace bootward
