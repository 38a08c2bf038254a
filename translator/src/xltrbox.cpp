// The translator's system-modal boxes ("SNMP Translator", error icon), owned
// by the desktop. They go through the desktop's message-box recorder once it
// is there; until then the text goes to the debug output and standard error
// so that nobody misses it.
#include <cstdio>
#include <string>

#include "win/windows.h"
#include "xltr_state.h"

namespace translator {

void ShowXltrBox(const char* text) {
  std::string line = std::string("SNMP Translator: ") + text + "\n";
  OutputDebugString(line.c_str());
  std::fputs(line.c_str(), stderr);
}

}  // namespace translator
