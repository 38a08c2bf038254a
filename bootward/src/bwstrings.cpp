/*
 * Supplies the program's texts by id, explains failed program starts and opens files in the user's
 * editor. One table of texts serves both as the registered string table and as the fallback when a
 * string cannot be loaded. Opening a file reads the editor command from the program's ini file,
 * runs it, and on failure shows a message built from the table of start results.
 */
#include "bootward/bwstrings.h"

#include <cstring>
#include <utility>
#include <vector>

#include "bootward/settings.h"
#include "corlan/corlan.h"
#include "win/msgbox.h"
#include "win/strings.h"
#include "win/tasks.h"

namespace bootward {

namespace {

struct Text {
  UINT id;
  const char* text;
};

// Several texts are format strings, so their placeholders and the callers' arguments must change
// together. IDS_TRACE_SEND_ERROR, for example, takes a number and then a string, while
// IDS_REMOVE_FILE takes one string.
constexpr Text kTexts[] = {
    {IDS_IMAGE_UPGRADE_PROMPT, "Agent Image Upgrade"},
    {IDS_PROFILE_PROMPT, "Configuration Profile Management"},
    {IDS_INSTALLATION_PROMPT, "New Device Installation"},
    {IDS_UKP07,
     "The setup for IMGSERV section in win.ini is not correct, Please exit BootWard and run setup again! (UKP-07)"},
    {IDS_CORLAN_INI, "CORLAN.INI"},
    {IDS_PREFERENCE, "Preference"},
    {IDS_CONTEXT_HELP, "ContextHelp"},
    {IDS_UKP01, "Cannot create xltr process (UKP-01)"},
    {IDS_UKP02, "Please use Browse to select a correct template. (UKP-02)"},
    {IDS_UKP03,
     "Cannot create configuration file. Please make sure filename for config and template are correct! (UKP-03)"},
    {IDS_REMOVE_FILE, "Remove file %s?"},
    {IDS_CANNOT_REMOVE, "File %s cannot be removed!"},
    {IDS_NO_SUCH_FILE, "File %s does not exist."},
    {IDS_VIEW_SUMMARY, "Device Summary Information is output to file %s, Do you want to view this file?"},
    {IDS_UKP10,
     "File doesn't exist, Please use \"Create\" to create the file or use \"Set\" to select anther file! (UKP-10)"},
    {IDS_VIEW_DEVICES, "Device Information is output to file %s. Do you want to view this file?"},
    {IDS_UKP11,
     "Total Device Number has reached the maximum number supported by UnitKeep. The Device list in the main window "
     "is not complete. (UKP-11)"},
    {IDS_TRACE_PROCESSING, "Processing = %d of %d Status = %d\n"},
    {IDS_TRACE_SENDING, "Sending Get sysObjectID request to %s\n"},
    {IDS_TRACE_SEND_ERROR, "Error %d sending Get sysObjectID request to %s\n"},
};

struct Result {
  UINT result;
  const char* text;
};

// Keyed by the WinExec results below 32, which stand for failure. The list has gaps, such as 1 and
// 4, for which the lookup gives an empty text.
constexpr Result kResults[] = {
    {0, "System was out of memory, executable file was corrupt, or relocations were invalid. "},
    {2, "File was not found. "},
    {3, "Path was not found. "},
    {5, "Attempt was made to dynamically link to a task, or there was a sharing or network-protection error."},
    {6, "Library required separate data segments for each task. "},
    {8, "There was insufficient memory to start the application. "},
    {10, "Windows version was incorrect. "},
    {11, "Executable file was invalid. Either it was not a Windows application or there was an error in the .EXE "
         "image. "},
    {12, "Application was designed for a different operating system. "},
    {13, "Application was designed for MS-DOS 4.0. "},
    {14, "Type of executable file was unknown. "},
    {15, "Attempt was made to load a real-mode application (developed for an earlier version of Windows). "},
    {16, "Attempt was made to load a second instance of an executable file containing multiple data segments that "
         "were not marked read-only. "},
    {19, "Attempt was made to load a compressed executable file. The file must be decompressed before it can be "
         "loaded. "},
    {20, "Dynamic-link library (DLL) file was invalid. One of the DLLs required to run this application was "
         "corrupt. "},
    {21, "Application requires Microsoft Windows 32-bit extensions. "},
};

}  // namespace

// An unknown id gives an empty string, not null, so the result can go straight into a std::string.
// The pointer refers to constant data and must not be freed.
const char* szBootWardText(UINT id) {
  for (const Text& t : kTexts)
    if (t.id == id) return t.text;
  return "";
}

// The loaded string wins over the built-in one. The buffer limits it to 511 characters, so a
// longer text would arrive cut.
std::string sLoadText(UINT id) {
  char text[512];
  if (LoadString(win::CurrentInstance(), id, text, int(sizeof text)) > 0) return text;
  return szBootWardText(id);
}

void vRegisterBootWardStrings() {
  std::vector<std::pair<UINT, std::string>> entries;
  for (const Text& t : kTexts) entries.emplace_back(t.id, t.text);
  win::RegisterStringTable(kProgramName, std::move(entries));
}

const char* szSpawnResultText(UINT result) {
  for (const Result& r : kResults)
    if (r.result == result) return r.text;
  return "";
}

void vSpawnError(HWND owner, const char* command, UINT result) {
  // At most 256 characters of the command are shown, and a null command appears as empty quotes.
  std::string shown = command ? std::string(command, strnlen(command, 256)) : std::string();
  std::string text = "Application spawn failed - \"" + shown + "\", ";
  // Results from 32 up mean success and have no reason to add. Result 2 for the command
  // notepad.exe a.cfg ends the message with "File was not found."
  if (result < 32) text += szSpawnResultText(result);
  MessageBox(owner, text.c_str(), "Error", MB_OK | MB_ICONSTOP);
}

// The name is appended directly, so the directory is expected to end in a separator. If no
// directory is found, the bare file name is used.
std::string sBootWardIni() {
  char dir[260] = {};
  if (corlan::GetSuiteDirectory(win::CurrentInstance(), dir, int(sizeof dir)) <= 0) return "bootward.ini";
  return std::string(dir) + "bootward.ini";
}

std::string sEditorCommand() {
  return sIniText("Preference", "Editor", "notepad.exe", 128, sBootWardIni());
}

UINT uOpenInEditor(HWND owner, const std::string& path) {
  // The file is one word of the command line even when its path holds a blank.
  const std::string file = path.find(' ') == std::string::npos ? path : "\"" + path + "\"";
  // Only the file is quoted, which leaves the Editor setting free to carry switches. The path
  // C:\MY CFG\A.CFG gives notepad.exe "C:\MY CFG\A.CFG" with the default editor.
  const std::string command = sEditorCommand() + " " + file;
  const UINT result = WinExec(command.c_str(), SW_SHOWNORMAL);
  // The failure is shown here, so a caller that gets a result below 32 need not report it again.
  if (result < 32) vSpawnError(owner, command.c_str(), result);
  return result;
}

}  // namespace bootward
