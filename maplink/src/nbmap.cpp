// The description database's calls for the adding and map-object code.
#include "nbmap.h"

#include "nodebase/nodebase.h"
#include "notebase/notebase.h"
#include "win/memory.h"

namespace maplink::nb {

namespace {
// Passes calls on to notebase and nodebase, filling in fixed arguments such as the application
// number and tidying up when a step fails. Write access comes as a pair: after a successful
// BeginAccess the caller may write descriptions and must then call EndAccess on the same
// connection. The device database is opened and closed within the one call that stores to it.
constexpr WORD kApplication = 2002;
}

LRESULT DefaultProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return notebase::DescriptionDialogDefault(dialog, message, wParam, lParam);
}

void KeepOpen(HWND dialog, bool warn) {
  if (warn) notebase::DescriptionWarning(dialog, notebase::kTextUnusableAddress, notebase::kTextCaption, 16);
  notebase::SetInputTaken(dialog, 0);
  notebase::SetDefaultButton(dialog, notebase::kOkButton, 0);
}

BOOL ReadDialog(HWND dialog, BYTE* record, WORD* kind) { return notebase::TakeDescriptionInput(dialog, record, kind); }

HWND ShowDescribeDialog(HWND owner, const std::string& action, const BYTE* address, PROCINSTANCE proc) {
  HGLOBAL description = notebase::NewDescription(owner, action.c_str(), kApplication, address, "", 0, 0, 1);
  if (!description) return HWND();
  HINSTANCE module = notebase::DescriptionModule();
  HWND dialog = module ? notebase::ShowDescriptionDialog(module, notebase::kDescribeDialog, owner, proc, description)
                       : HWND();
  // A missing module and a dialog that failed to open both arrive here with a null dialog, so this
  // one call frees the description in either case. Once a dialog exists the block must stay
  // allocated for it.
  if (!dialog) GlobalFree(description);
  return dialog;
}

BOOL StoreDevice(HWND owner, WORD kind, const BYTE* record) {
  LONG db = nodebase::OpenDeviceDb();
  // Zero and negative results both count as a failed open, and nothing needs closing then.
  if (db <= 0) return FALSE;
  notebase::StoreDevice(owner, db, 0, 0, kind, kApplication, record, "");
  nodebase::CloseDeviceDb(db);
  return TRUE;
}

BOOL KindText(WORD kind, char* text) { return notebase::GetKindText(kind, text); }
BOOL IsPolled(WORD kind) { return notebase::IsPolledKind(kind, nullptr); }
BOOL Lock(LONG connection) { return notebase::LockDescriptions(connection); }
void Release(LONG connection) { notebase::ReleaseDescriptions(connection); }

BOOL BeginAccess(LONG connection) {
  if (!notebase::BeginWriteRun(connection)) return FALSE;
  if (notebase::BeginAccess(connection)) return TRUE;
  // Undoes the first step, so a FALSE result leaves no write run open and the caller must not call
  // EndAccess.
  notebase::EndWriteRun(connection);
  return FALSE;
}

void EndAccess(LONG connection) {
  notebase::EndWriteRun(connection);
  notebase::ReleaseDescriptions(connection);
}

DWORD WriteDescription(LONG connection, WORD descriptionClass, WORD code, const BYTE* record) {
  return DWORD(notebase::WriteDescription(connection, descriptionClass, code, record));
}

BOOL ReadCommunity(LONG connection, const BYTE* address, char* community, WORD* value) {
  // The result tells only whether the community was found; the device value is asked for in either
  // case.
  BOOL found = notebase::ReadCommunity(connection, address, notebase::kReadCommunity, community, value);
  notebase::ReadDeviceValue(connection, address, value);
  return found;
}

}  // namespace maplink::nb
