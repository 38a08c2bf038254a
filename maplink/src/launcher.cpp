// The launcher's share of the bridge: its message-box utilities.
#include <string>

#include "bridge.h"
#include "framework/app.h"
#include "maplink/maplink.h"
#include "win/controls.h"
#include "win/msgbox.h"
#include "win/strings.h"

namespace maplink {

std::string strLoad(UINT id) {
  char text[512] = {};
  LoadString(B().hInstance, id, text, sizeof text);
  return text;
}

void vWarnText(const std::string& text) {
  MessageBeep(MB_ICONEXCLAMATION);
  MessageBox(HWND(), text.c_str(), kAppName, MB_OK | MB_ICONEXCLAMATION);
}

int iOutOfMemory() {
  MessageBeep(MB_ICONSTOP);
  return MessageBox(HWND(), "Out Of Memory!", kAppName, MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL);
}

}  // namespace maplink
