// The description dialog "RC_DESCRIBE_DLG" and the ordinals that drive it.
// A dialog made by ordinal 19 runs NOTEBASE's own procedure, which binds the
// caller's procedure on WM_INITDIALOG and calls it for every message after,
// so the caller sees its description handle in WM_INITDIALOG's lParam and
// NOTEBASE frees that handle when the dialog is destroyed.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "corlan/corlan.h"
#include "devstore/devstore.h"
#include "notebase/notebase.h"
#include "notebase/record.h"
#include "records.h"
#include "translator/bytes.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/memory.h"
#include "win/modules.h"
#include "win/msgbox.h"
#include "win/testing.h"
#include "win/tokens.h"
#include "win/window.h"

namespace notebase {

namespace {

constexpr char kModuleName[] = "NOTEBASE";
constexpr char kCaption[] = "Device Description";

// The description handle's block (NOTEBASE's own layout).
constexpr std::size_t kDescAddr = 0;  // NetAddr
// The fields follow without gaps: 11 + 80 is 91, 91 + 80 is 171, then three 16-bit words end at
// 177. Changing one size moves the later offsets.
constexpr std::size_t kDescAction = 11;
constexpr std::size_t kDescActionSize = 80;
constexpr std::size_t kDescText = 91;
constexpr std::size_t kDescTextSize = 80;
constexpr std::size_t kDescApplication = 171;  // u16
constexpr std::size_t kDescMode = 173;         // u16
constexpr std::size_t kDescOwner = 175;        // u16 window
constexpr std::size_t kDescSize = 177;

// NOTEBASE's texts.
constexpr WORD kTextNoAddress = 62;
constexpr WORD kTextNoKind = 63;
constexpr WORD kTextNotStored = 64;
struct Text {
  WORD id;
  const char* text;
};
constexpr Text kTexts[] = {
    {kTextCaption, kCaption},
    {kTextUnusableAddress, "The address cannot be used for a device."},
    {kTextNoAddress, "Enter the device's address: a dotted IP address or an IPX address (network:node)."},
    {kTextNoKind, "Choose the device's kind."},
    {kTextNotStored, "The description cannot be stored."},
};
const char* TextOf(WORD id) {
  for (const Text& t : kTexts)
    if (t.id == id) return t.text;
  return nullptr;
}

// The kind first shown for an action.
struct ActionKind {
  const char* action;
  WORD kind;
};
constexpr ActionKind kActionKinds[] = {
    {"OV_FLATNET_ADD", 1}, {"OV_SEGMENT_ADD", 2}, {"OV_UNKNOWN_ADD", 3}, {"OV_BRIDGE_ADD", 4},
    {"OV_SWITCH_ADD", 4},  {"OV_HUB_ADD", 5},     {"OV_52KHUB_ADD", 5},  {"OV_ROUTER_ADD", 17},
};
constexpr WORD kListedKinds[] = {1, 2, 3, 4, 5, 17};

// Case is ignored, so "ov_hub_add" gives 5; a null or unlisted action falls back to kind 3.
WORD KindOfAction(const char* action) {
  for (const ActionKind& a : kActionKinds)
    if (action && ::strcasecmp(action, a.action) == 0) return a.kind;
  return 3;
}

// Desktop-wide, as the library's data was: the dialogs of ordinal 19.
struct Dialog {
  PROCINSTANCE proc = 0;
  HGLOBAL description;
  bool ownsDescription = false;  // from ordinal 19's success on
  bool taken = false;
};
// Keyed by the window handle's value. Map entries do not move, so a Dialog pointer stays good
// while other dialogs come and go, until its own entry is erased.
std::map<WORD, Dialog>& Dialogs() {
  static std::map<WORD, Dialog> d;
  return d;
}
const bool kResetHook = [] {
  win::testing::AddResetHook([] { Dialogs().clear(); });
  return true;
}();

Dialog* DialogOf(HWND dlg) {
  auto it = Dialogs().find(dlg.value());
  return it == Dialogs().end() ? nullptr : &it->second;
}

// What ordinal 19 hands its own procedure through WM_INITDIALOG.
struct Pending {
  // An instance lives on ShowDescriptionDialog's stack and is reached by a token, so DescribeProc
  // must copy both fields during WM_INITDIALOG.
  PROCINSTANCE proc;
  HGLOBAL description;
};

win::DialogItem Label(const char* text, short y) { return {"STATIC", 0xFFFF, text, 8, y, 64, 10, WS_VISIBLE}; }
win::DialogItem Edit(WORD id, short y, DWORD extra) {
  return {"EDIT", id, "", 76, short(y - 2), 120, 12, WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | extra};
}
win::DialogItem Button(WORD id, const char* text, short x, DWORD extra) {
  return {"BUTTON", id, text, x, 98, 46, 14, WS_VISIBLE | WS_TABSTOP | extra};
}

win::DialogTemplate DescribeTemplate() {
  win::DialogTemplate d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
  d.caption = kCaption;
  d.cx = 206;
  d.cy = 120;
  d.items = {Label("Address:", 10),
             Edit(kAddressEdit, 10, 0),
             Label("Name:", 28),
             Edit(kDeviceNameEdit, 28, 0),
             Label("Kind:", 46),
             {"COMBOBOX", kKindList, "", 76, 44, 120, 60, WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST},
             Label("Read Community:", 64),
             Edit(kReadCommunityEdit, 64, ES_PASSWORD),
             Label("Write Community:", 82),
             Edit(kWriteCommunityEdit, 82, ES_PASSWORD),
             Button(kOkButton, "OK", 48, BS_DEFPUSHBUTTON),
             Button(kCancelButton, "Cancel", 110, BS_PUSHBUTTON)};
  return d;
}

// The text of an edit, read within `max` characters; the buffer is wiped,
// since it may hold a community.
std::string EditText(HWND dlg, WORD id, std::size_t max) {
  char buffer[kWriteCommunitySize + 1] = {};
  // The count includes the zero, hence max + 1: the address's 24 characters need 25, and the write
  // community's 79 need 80 of the buffer's 81 bytes.
  GetDlgItemText(dlg, id, buffer, int(std::min(max + 1, sizeof buffer)));
  std::string text(buffer);
  std::memset(buffer, 0, sizeof buffer);
  return text;
}

// Clearing alone would leave the characters in the string's storage, so they are overwritten
// first.
void Wipe(std::string& s) {
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
}

// The list is filled before the description is read, since a kind can be selected only once the
// list holds it. A null handle leaves the edits empty and selects kind 3.
void Fill(HWND dlg, HGLOBAL description) {
  SendDlgItemMessage(dlg, kAddressEdit, EM_LIMITTEXT, kAddressTextMax, 0);
  SendDlgItemMessage(dlg, kDeviceNameEdit, EM_LIMITTEXT, kNameMax, 0);
  SendDlgItemMessage(dlg, kReadCommunityEdit, EM_LIMITTEXT, kReadCommunityMax, 0);
  SendDlgItemMessage(dlg, kWriteCommunityEdit, EM_LIMITTEXT, kWriteCommunityMax, 0);
  for (WORD kind : kListedKinds) {
    char text[kKindTextSize];
    GetKindText(kind, text);
    // The list returns the new entry's position, negative on an error. The kind goes into the item
    // data because positions and kinds differ: 17 is the sixth kind listed.
    LRESULT at = SendDlgItemMessage(dlg, kKindList, CB_ADDSTRING, 0,
                                    LPARAM(win::ScopedFarToken(text, DWORD(std::strlen(text) + 1)).token()));
    if (at >= 0) SendDlgItemMessage(dlg, kKindList, CB_SETITEMDATA, WPARAM(at), kind);
  }
  const auto* p = description ? static_cast<const std::uint8_t*>(GlobalLock(description)) : nullptr;
  WORD kind = 3;
  if (p) {
    char action[kDescActionSize + 1] = {}, text[kDescTextSize + 1] = {};
    // Each array is zeroed and one byte longer than its field, so even a completely filled field
    // ends with a zero.
    std::memcpy(action, p + kDescAction, kDescActionSize);
    std::memcpy(text, p + kDescText, kDescTextSize);
    kind = KindOfAction(action);
    if (!corlan::bIsAddrNull(p + kDescAddr)) {
      char addr[corlan::kNetAddrTextMax + 1];
      corlan::NetAddrToText(p + kDescAddr, addr, sizeof addr);
      SetDlgItemText(dlg, kAddressEdit, addr);
    }
    // EM_LIMITTEXT bounds what is typed, not what the program sets, so a suggested name of 79
    // characters is cut to 39 here.
    std::string name(text, std::min(std::strlen(text), kNameMax));
    SetDlgItemText(dlg, kDeviceNameEdit, name.c_str());
    GlobalUnlock(description);
  }
  LRESULT count = SendDlgItemMessage(dlg, kKindList, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i)
    if (SendDlgItemMessage(dlg, kKindList, CB_GETITEMDATA, WPARAM(i), 0) == kind)
      SendDlgItemMessage(dlg, kKindList, CB_SETCURSEL, WPARAM(i), 0);
  SetFocus(GetDlgItem(dlg, kAddressEdit));
}

void Refuse(HWND dlg, WORD text, WORD focus) {
  DescriptionWarning(dlg, text, kTextCaption, MB_OK | MB_ICONEXCLAMATION);
  SetFocus(GetDlgItem(dlg, focus));
}

// NOTEBASE's own OK: the input is stored as ordinal 74 would, and announced.
void StoreFromDialog(HWND dlg) {
  std::uint8_t record[kRecordSize] = {};
  WORD kind = 0;
  if (!TakeDescriptionInput(dlg, record, &kind)) return;
  std::unique_ptr<devstore::Store> store = devstore::Store::Open();
  LONG id = store ? StoreDescribed(*store, kind, record) : 0;
  // The record holds both communities, so it is wiped on success and failure alike, before the
  // window goes or a message box waits for an answer.
  std::memset(record, 0, sizeof record);
  if (id) {
    DestroyWindow(dlg);
    return;
  }
  // Taking the input disabled the buttons; they are given back before the message, so the user can
  // correct the entry and press OK again.
  SetInputTaken(dlg, 0);
  Refuse(dlg, kTextNotStored, kAddressEdit);
}

// Messages that arrive before WM_INITDIALOG find no entry and get FALSE; the caller's procedure
// first runs with WM_INITDIALOG.
BOOL DescribeProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const Pending* pending = win::ResolveFar<Pending>(DWORD(lParam));
    if (!pending) return FALSE;
    // Bound before the caller's procedure runs, because that procedure may call functions that
    // look the dialog up. Ownership stays false until ShowDescriptionDialog succeeds.
    Dialogs()[dlg.value()] = Dialog{pending->proc, pending->description, false, false};
    lParam = LPARAM(pending->description.value());
  }
  Dialog* d = DialogOf(dlg);
  if (!d) return FALSE;
  BOOL result = win::CallProcInstance<DLGPROC>(d->proc, dlg, message, wParam, lParam);
  // Looked up afresh, since the call above may have erased the entry and left d dangling. Freeing
  // waits until after the call so the procedure can still read the handle; a dialog destroyed
  // before ownership passed leaves the handle to its creator.
  if (message == WM_DESTROY)
    if (Dialog* gone = DialogOf(dlg)) {
      if (gone->ownsDescription && gone->description) GlobalFree(gone->description);
      Dialogs().erase(dlg.value());
    }
  return result;
}

}  // namespace

HGLOBAL NewDescription(HWND owner, const char* action, WORD application, const std::uint8_t* addr, const char* text,
                       WORD, WORD, WORD mode) {
  // The block starts zeroed and each text is cut to its field less one, so both end with a zero: a
  // 100-character text keeps 79.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kDescSize);
  auto* p = h ? static_cast<std::uint8_t*>(GlobalLock(h)) : nullptr;
  if (!p) {
    if (h) GlobalFree(h);
    return HGLOBAL();
  }
  if (addr) std::memcpy(p + kDescAddr, addr, corlan::kNetAddrSize);
  if (action) std::memcpy(p + kDescAction, action, std::min(std::strlen(action), kDescActionSize - 1));
  if (text) std::memcpy(p + kDescText, text, std::min(std::strlen(text), kDescTextSize - 1));
  translator::WriteLe16(p + kDescApplication, application);
  translator::WriteLe16(p + kDescMode, mode);
  translator::WriteLe16(p + kDescOwner, owner.value());
  GlobalUnlock(h);
  return h;
}

// The template is registered before the module is looked for, so it is in place whichever way the
// handle is found. A LoadLibrary value of 32 or less is an error code and becomes a null handle.
HINSTANCE DescriptionModule() {
  win::RegisterDialogTemplate(kModuleName, kDescribeDialog, DescribeTemplate());
  if (HMODULE loaded = GetModuleHandle(kModuleName)) return loaded;
  win::RegisterModule(kModuleName, win::ModuleDefinition{});
  HINSTANCE module = LoadLibrary(kModuleName);
  return module.value() > 32 ? module : HINSTANCE();
}

HWND ShowDescriptionDialog(HINSTANCE module, const char* dialogName, HWND owner, PROCINSTANCE proc,
                           HGLOBAL description) {
  // The size check keeps out a block shorter than the fixed offsets that Fill reads.
  if (!module || !dialogName || !proc || !description || GlobalSize(description) < kDescSize) return HWND();
  Pending pending{proc, description};
  win::ScopedFarToken token(&pending, sizeof pending);
  HWND dlg = CreateDialogParam(module, dialogName, owner, DescribeProc, token.lParam());
  if (!dlg) return HWND();
  // WM_INITDIALOG has already been handled when CreateDialogParam returns, so a missing entry
  // means that binding failed or the dialog was closed meanwhile. Ownership passes only here,
  // which leaves the handle with the caller on failure.
  if (Dialog* d = DialogOf(dlg)) {
    d->ownsDescription = true;
    return dlg;
  }
  DestroyWindow(dlg);
  return HWND();
}

BOOL DescriptionDialogDefault(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      Fill(dlg, HGLOBAL(WORD(lParam)));
      return FALSE;  // the focus is set
    case WM_COMMAND:
      if (wParam == IDOK || wParam == kOkButton) {
        // The flag is checked as well as the button disabled, because IDOK can arrive without a
        // click on that button.
        if (Dialog* d = DialogOf(dlg); d && !d->taken) StoreFromDialog(dlg);
        return TRUE;
      }
      if (wParam == IDCANCEL || wParam == kCancelButton) {
        DestroyWindow(dlg);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      // Nothing of a community stays in a window's text after the dialog.
      SetDlgItemText(dlg, kReadCommunityEdit, "");
      SetDlgItemText(dlg, kWriteCommunityEdit, "");
      return TRUE;
    default:
      return FALSE;
  }
}

// Checks the address, then the kind, and writes to record and kind only when both pass. The input
// then stays taken until SetInputTaken(dlg, 0) or the dialog's end.
BOOL TakeDescriptionInput(HWND dlg, std::uint8_t* record, WORD* kind) {
  Dialog* d = DialogOf(dlg);
  if (!d || !record || !kind) return FALSE;
  std::uint8_t addr[corlan::kNetAddrSize] = {};
  std::string addrText = EditText(dlg, kAddressEdit, kAddressTextMax);
  std::optional<corlan::NetAddr> key;
  if (corlan::TextToNetAddr(addr, addrText.c_str()) == 1) key = KeyOf(addr);
  if (!key) {
    Refuse(dlg, kTextNoAddress, kAddressEdit);
    return FALSE;
  }
  // With no selection the position is negative and chosen becomes 0, which is refused. The upper
  // bound keeps the cast to WORD from cutting a value: 0x10005 would otherwise pass as 5.
  LRESULT at = SendDlgItemMessage(dlg, kKindList, CB_GETCURSEL, 0, 0);
  LRESULT chosen = at >= 0 ? SendDlgItemMessage(dlg, kKindList, CB_GETITEMDATA, WPARAM(at), 0) : 0;
  if (chosen <= 0 || chosen > 0xFFFF || !IsKnownKind(WORD(chosen))) {
    Refuse(dlg, kTextNoKind, kKindList);
    return FALSE;
  }
  // What the dialog does not show stays as stored for that address and kind.
  devstore::Description desc;
  // When the store does not open or has no such description, desc keeps its defaults and the input
  // is still taken.
  if (std::unique_ptr<devstore::Store> store = devstore::Store::Open())
    if (auto known = store->DescriptionOf(*key, int(chosen))) desc = *known;
  desc.name = EditText(dlg, kDeviceNameEdit, kNameMax);
  desc.readCommunity = EditText(dlg, kReadCommunityEdit, kReadCommunityMax);
  desc.writeCommunity = EditText(dlg, kWriteCommunityEdit, kWriteCommunityMax);
  // The record gets its communities before the strings are wiped; from here the caller has to wipe
  // the record, as StoreFromDialog does.
  RecordOfDescription(*key, desc, record);
  Wipe(desc.readCommunity);
  Wipe(desc.writeCommunity);
  *kind = WORD(chosen);
  SetInputTaken(dlg, 1);
  return TRUE;
}

void SetInputTaken(HWND dlg, WORD taken) {
  Dialog* d = DialogOf(dlg);
  if (!d) return;
  d->taken = taken != 0;
  // A taken input waits for its caller: a second OK meanwhile (a question
  // box serves the dialog's messages) would add the device twice.
  EnableWindow(GetDlgItem(dlg, kOkButton), !d->taken);
  EnableWindow(GetDlgItem(dlg, kCancelButton), !d->taken);
}

void SetDefaultButton(HWND dlg, WORD button, WORD focus) {
  HWND control = GetDlgItem(dlg, button);
  if (!DialogOf(dlg) || !control) return;
  SendMessage(dlg, DM_SETDEFID, button, 0);
  if (focus) SetFocus(control);
}

// An unknown text gives no box, while an unknown caption only gives an empty title.
int DescriptionWarning(HWND dlg, WORD text, WORD caption, UINT style) {
  const char* t = TextOf(text);
  if (!t) return 0;
  const char* c = TextOf(caption);
  return MessageBox(dlg, t, c ? c : "", style);
}

}  // namespace notebase
