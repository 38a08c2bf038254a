/*
 * Holds the program's message texts and shows them in a box, taking them from the string table if
 * it has them and from the built-in array if not. It also writes faults in the descriptions to the
 * trace and to standard error.
 */
#include "gridpop/gpmsg.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "win/msgbox.h"
#include "win/strings.h"
#include "win/trace.h"
#include "win/tasks.h"

namespace gridpop {

namespace {
// The position in this array is the message id, so entries must not be reordered. Entry 0 is a
// placeholder.
constexpr const char* kTexts[] = {
    "",
    "GP-001 : Not Enough Memory.",
    "GP-002 : No Argument.",
    "GP-003 : Need netaddress.",
    "GP-004 : Cannot find group name for this popup.",
    "GP-005 : Cannot find the MIB definitions.",
    "GP-006 : Cannot identify the device.",
};
constexpr UINT kTextCount = sizeof kTexts / sizeof kTexts[0];
}  // namespace

const char* szGpMessageText(UINT id) { return id < kTextCount ? kTexts[id] : ""; }

void vRegisterGridPopStrings() {
  std::vector<std::pair<UINT, std::string>> entries;
  // Starts at 1 to leave out the placeholder.
  for (UINT id = 1; id < kTextCount; ++id) entries.emplace_back(id, kTexts[id]);
  win::RegisterStringTable(kGridPopName, std::move(entries));
}

int iShowGpMessage(HWND owner, UINT id) {
  char text[128];
  // LoadString returns 0 when the id has no string, for instance before vRegisterGridPopStrings
  // has run.
  if (LoadString(win::CurrentInstance(), id, text, int(sizeof text)) <= 0) {
    std::string builtin = szGpMessageText(id);
    return MessageBox(owner, builtin.c_str(), kGridPopName, MB_OK);
  }
  return MessageBox(owner, text, kGridPopName, MB_OK);
}

void vReportDescriptionFault(const std::string& text) {
  const std::string line = "gridpop: " + text + "\n";
  OutputDebugString(line.c_str());
  // The trace may already go to standard error; the line is not written twice.
  if (!win::TraceToStandardError()) std::fputs(line.c_str(), stderr);
}

}  // namespace gridpop
