// The translator's boxes: system-modal, error icon, titled "SNMP Translator",
// owned by the desktop (no owner window); each waits for the user.
#include "win/msgbox.h"
#include "xltr_state.h"

namespace translator {

void ShowXltrBox(const char* text) { MessageBox(HWND(), text, "SNMP Translator", MB_SYSTEMMODAL | MB_ICONERROR); }

}  // namespace translator
