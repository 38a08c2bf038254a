/*
 * Shows a modeless dialog for one address and writes the edited name and communities back as a
 * description record. The entry function gathers the caller's values in a local Description and
 * passes it to the dialog procedure through a far token. WM_INITDIALOG copies it into a map keyed
 * by dialog handle, which Save reads later and WM_DESTROY erases. The communities are not kept in
 * that map; they live in the edit controls and in short-lived buffers.
 */
#include "labeldlg/labeldlg.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "corlan/corlan.h"
#include "nodebase/nodebase.h"
#include "notebase/notebase.h"
#include "notebase/record.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/msgbox.h"
#include "win/tasks.h"
#include "win/testing.h"
#include "win/tokens.h"
#include "win/window.h"

namespace labeldlg {

namespace {

struct Description {
  std::string key;
  std::uint8_t address[corlan::kNetAddrSize] = {};
  std::string name;
  WORD number = 0;
  // Read when the dialog opens and written back on Save; it has no field, so without this a save
  // would reset it to 0.
  WORD deviceType = 0;
};

// Desktop-wide, as the library's data was; keyed by dialog.
std::map<WORD, Description>& Dialogs() {
  static std::map<WORD, Description> dialogs;
  return dialogs;
}

// Registers the hook during static initialization. Entries left from before a desktop reset could
// otherwise match a new dialog that gets the same handle value.
const bool kResetHook = [] {
  win::testing::AddResetHook([] { Dialogs().clear(); });
  return true;
}();

win::DialogItem Label(const char* text, short y) { return {"STATIC", 0xFFFF, text, 8, y, 70, 10, WS_VISIBLE}; }
// Takes the y of its label and starts 2 units higher, so the 12-high edit ends level with the
// 10-high label: for 34 it spans 32 to 44.
win::DialogItem Edit(WORD id, short y, DWORD extra) {
  return {"EDIT", id, "", 80, short(y - 2), 120, 12, WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | extra};
}

const win::DialogTemplate& Template() {
  static const win::DialogTemplate t = [] {
    win::DialogTemplate d;
    d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    d.caption = kCaption;
    d.cx = 210;
    d.cy = 110;
    d.items = {{"STATIC", kKeyText, "", 8, 6, 190, 10, WS_VISIBLE},
               {"STATIC", kAddressText, "", 8, 18, 190, 10, WS_VISIBLE},
               Label("Name:", 34),
               Edit(kNameEdit, 34, 0),
               Label("Read Community:", 52),
               Edit(kReadCommunityEdit, 52, ES_PASSWORD),
               Label("Write Community:", 70),
               Edit(kWriteCommunityEdit, 70, ES_PASSWORD),
               {"BUTTON", kSaveButton, "Save", 50, 90, 46, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
               {"BUTTON", kCloseButton, "Close", 110, 90, 46, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON}};
    return d;
  }();
  return t;
}

// Searches for each word anywhere in the key, case-sensitively, and the first table entry that
// matches wins: "ROUTER HUB" gives 5, not 17. An empty or unknown key gives 3.
WORD KindOfKey(const std::string& key) {
  const struct {
    const char* word;
    WORD kind;
  } kKinds[] = {{"FLATNET", 1}, {"SEGMENT", 2}, {"BRIDGE", 4}, {"52KHUB", 5}, {"HUB", 5}, {"SWITCH", 5}, {"ROUTER", 17}};
  for (const auto& k : kKinds)
    if (key.find(k.word) != std::string::npos) return k.kind;
  return 3;
}

// An edit's text, which the caller wipes.
std::string Field(HWND dlg, WORD id, std::size_t size) {
  // One more than the longest text, because the count given to GetDlgItemText includes the
  // terminating null.
  std::vector<char> buffer(size + 1, '\0');
  GetDlgItemText(dlg, id, buffer.data(), int(buffer.size()));
  std::string text(buffer.data());
  std::fill(buffer.begin(), buffer.end(), '\0');
  return text;
}

void Wipe(std::string& s) {
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
}

void FillFields(HWND dlg, const Description& d) {
  SetDlgItemText(dlg, kKeyText, d.key.c_str());
  char address[corlan::kNetAddrTextMax + 1] = {};
  corlan::NetAddrToText(d.address, address, sizeof address);
  SetDlgItemText(dlg, kAddressText, (std::string("Address: ") + address).c_str());
  // The limits equal the sizes Save passes to Field, so typed text is not cut off on the way into
  // the record.
  SendDlgItemMessage(dlg, kNameEdit, EM_LIMITTEXT, notebase::kNameMax, 0);
  SendDlgItemMessage(dlg, kReadCommunityEdit, EM_LIMITTEXT, notebase::kReadCommunityMax, 0);
  SendDlgItemMessage(dlg, kWriteCommunityEdit, EM_LIMITTEXT, notebase::kWriteCommunityMax, 0);
  char name[notebase::kNameSize] = {};
  if (d.name.empty()) notebase::GetDeviceName(d.address, name);
  SetDlgItemText(dlg, kNameEdit, d.name.empty() ? name : d.name.c_str());
  char community[notebase::kWriteCommunitySize] = {};
  notebase::GetCommunity(d.address, 0, notebase::kReadCommunity, community, nullptr);
  SetDlgItemText(dlg, kReadCommunityEdit, community);
  notebase::GetCommunity(d.address, 0, notebase::kWriteCommunity, community, nullptr);
  SetDlgItemText(dlg, kWriteCommunityEdit, community);
  std::memset(community, 0, sizeof community);
}

// Builds the record from the edits and stores it while the device database is open. Returns false
// both when the database does not open and when StoreDevice returns 0.
bool Save(HWND dlg, const Description& d) {
  std::uint8_t record[notebase::kRecordSize] = {};
  // A view onto record: the setters below write straight into those bytes.
  notebase::DescriptionRecordRef r(record);
  std::memcpy(record + notebase::kRecAddr, d.address, corlan::kNetAddrSize);
  std::string name = Field(dlg, kNameEdit, notebase::kNameMax);
  std::string read = Field(dlg, kReadCommunityEdit, notebase::kReadCommunityMax);
  std::string write = Field(dlg, kWriteCommunityEdit, notebase::kWriteCommunityMax);
  r.set_name(name);
  r.set_read_community(read);
  r.set_write_community(write);
  r.set_device_type(d.deviceType);
  Wipe(read);
  Wipe(write);
  LONG db = nodebase::OpenDeviceDb();
  LONG id = db > 0 ? notebase::StoreDevice(dlg, db, 0, 0, KindOfKey(d.key), d.number, record, name.c_str()) : 0;
  if (db > 0) nodebase::CloseDeviceDb(db);
  std::memset(record, 0, sizeof record);
  return id != 0;
}

BOOL DescribeProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* d = win::ResolveFar<Description>(DWORD(lParam));
      // Without a description the dialog stays empty and gets no map entry, so its Save button
      // does nothing.
      if (!d) return TRUE;
      // A copy is needed because the token refers to a local of the opening call, while the dialog
      // lives on after that call returns.
      Dialogs()[dlg.value()] = *d;
      FillFields(dlg, *d);
      return TRUE;
    }
    case WM_COMMAND: {
      auto it = Dialogs().find(dlg.value());
      if (wParam == kSaveButton && it != Dialogs().end()) {
        if (Save(dlg, it->second)) {
          // WM_DESTROY erases the map entry, so the iterator must not be used after this call.
          DestroyWindow(dlg);
        } else {
          // The dialog stays open with what was typed, so the user can try again.
          MessageBox(dlg, "The description could not be stored.", kCaption, MB_OK | MB_ICONEXCLAMATION);
        }
        return TRUE;
      }
      // Needs no map entry, so a dialog that failed to get its description can still be closed.
      if (wParam == kCloseButton) {
        DestroyWindow(dlg);
        return TRUE;
      }
      return FALSE;
    }
    case WM_DESTROY:
      // The masked edits lose their secrets with the window.
      SetDlgItemText(dlg, kReadCommunityEdit, "");
      SetDlgItemText(dlg, kWriteCommunityEdit, "");
      Dialogs().erase(dlg.value());
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

HWND UIDESCDIALOGBOXMPLK(WORD, HWND owner, HWND, const char* key, WORD number, const std::uint8_t* address,
                         const char* name, WORD, WORD) {
  if (!address) return HWND();
  Description d;
  d.key = key ? key : "";
  std::memcpy(d.address, address, corlan::kNetAddrSize);
  d.name = name ? name : "";
  d.number = number;
  // Asks for the device type alone, hence the null text buffer.
  notebase::GetCommunity(d.address, 0, notebase::kDeviceTypeOnly, nullptr, &d.deviceType);
  const HINSTANCE instance = win::CurrentInstance();
  // The token and d must outlive the create call, during which WM_INITDIALOG resolves the token.
  win::ScopedFarToken token(&d, sizeof d);
  return CreateDialogIndirectParam(instance, Template(), IsWindow(owner) ? owner : HWND(), DescribeProc,
                                   LPARAM(token.token()));
}

}  // namespace labeldlg
