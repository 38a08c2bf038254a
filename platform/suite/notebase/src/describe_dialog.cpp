// The description dialog "RC_DESCRIBE_DLG" and the ordinals that drive it.
#include "notebase/notebase.h"

namespace notebase {

HGLOBAL NewDescription(HWND, const char*, WORD, const std::uint8_t*, const char*, WORD, WORD, WORD) {
  return HGLOBAL();
}
HINSTANCE DescriptionModule() { return HINSTANCE(); }
HWND ShowDescriptionDialog(HINSTANCE, const char*, HWND, PROCINSTANCE, HGLOBAL) { return HWND(); }
BOOL DescriptionDialogDefault(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
BOOL TakeDescriptionInput(HWND, std::uint8_t*, WORD*) { return FALSE; }
void SetInputTaken(HWND, WORD) {}
void SetDefaultButton(HWND, WORD, WORD) {}
int DescriptionWarning(HWND, WORD, WORD, UINT) { return 0; }

}  // namespace notebase
