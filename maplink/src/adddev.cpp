// Adding a device placed on the map: the kind of the object's type, the
// description dialog, the identification queue that asks the device what it
// is, the checks against the device-type tables with their questions, and the
// completion in the map platform and the suite's tables. The queue also
// places repeater agents in their flat network's submap and keeps the
// segments to register under "ALL NETS".
//
// The questions are modal boxes: results, pump requests and new adds are
// dispatched while one is open. A pump request during a run is kept and
// re-posted when the run ends, so only one run at a time walks, frees or
// moves entries; each dialog keeps its own add state.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bridge.h"
#include "corlan/corlan.h"
#include "maplink/identify.h"
#include "maplink/maplink.h"
#include "maplink/ovdevice.h"
#include "mplkstor/mplkstor.h"
#include "mplkstor/records.h"
#include "nbmap.h"
#include "nodekind/nodekind.h"
#include "notebase/record.h"
#include "ovmap.h"
#include "translator/bytes.h"
#include "translator/hpd.h"
#include "translator/xltr.h"
#include "varpack/varpack.h"
#include "varsess/varsess.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/memory.h"
#include "win/msgbox.h"
#include "win/strings.h"
#include "win/window.h"

namespace maplink {

namespace {

// An add starts in vAddDeviceDialog, which checks the spot on the map and parks an AddState until
// the dialog's OK step turns it into a queue entry. vPumpIdentifyQueue then moves entries through
// send, waiting, answered and done: vSendRequest posts a question, iOnIdentifyResult stores the
// reply by its tag, and vEvaluate leads through the type and level checks to the platform and
// table steps. All of it shares BridgeState: the handle table with queueCount, the pump flags and
// the table and database handles. A placed object whose entry is marked failed is dropped when the
// pump removes the entry.
constexpr char kModule[] = "ADDDEV";
constexpr UINT kBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE;
constexpr std::size_t kAllNetsSize = 88;  // 16 type, address text 65, name 21
// The offsets follow from the sizes: the type word ends at 2, the address text at 2 + 65 = 67 and
// the name at 67 + 21 = 88, which is kAllNetsSize. Changing one size moves everything after it.
constexpr std::size_t kAnType = 0, kAnAddress = 2, kAnAddressSize = 65, kAnName = 67, kAnNameSize = 21;
constexpr WORD kCtlAddress = 1006;

// An inclusive range of object types. A null kind marks types that get no dialog; strKindOfType
// reports them through its handled flag.
struct TypeKind {
  WORD first, last;
  const char* kind;
};
// Searched from the top, first hit wins; the ranges do not overlap, so their order is free. For
// example 8985 lies in 8982 to 8987 and gives HUB, while 4900 lies in the null range.
constexpr TypeKind kTypeKinds[] = {
    {4898, 4898, "FLATNET"},  {4899, 4902, nullptr},    {8966, 8966, "UNKNOWN"}, {8980, 8981, "UNKNOWN"},
    {8968, 8968, "EFLATNET"}, {8969, 8969, "ESEGMENT"}, {8970, 8970, "TFLATNET"}, {8971, 8972, "TSEGMENT"},
    {8973, 8973, "HUB"},      {8978, 8979, "HUB"},      {8982, 8987, "HUB"},      {8990, 8990, "HUB"},
    {8974, 8975, "BRIDGE"},   {8988, 8988, "BRIDGE"},   {8976, 8977, "ROUTER"},   {8989, 8989, "52KHUB"},
    {8991, 8991, "52KHUB"},   {8992, 8992, "SWITCH"},   {8997, 8998, "SWITCH"},   {9024, 9026, "SWITCH"},
    {9040, 9040, "SWITCH"},   {9042, 9043, "SWITCH"},
};

struct KindAction {
  const char* kind;
  const char* action;
};
// Each kind named in kTypeKinds needs a row here: a built-in kind without an action is refused by
// vAddDeviceDialog and its object dropped.
constexpr KindAction kActions[] = {
    {"FLATNET", "OV_FLATNET_ADD"}, {"EFLATNET", "OV_FLATNET_ADD"}, {"TFLATNET", "OV_FLATNET_ADD"},
    {"ESEGMENT", "OV_SEGMENT_ADD"}, {"TSEGMENT", "OV_SEGMENT_ADD"}, {"BRIDGE", "OV_BRIDGE_ADD"},
    {"HUB", "OV_HUB_ADD"},         {"SWITCH", "OV_SWITCH_ADD"},    {"52KHUB", "OV_52KHUB_ADD"},
    {"UNKNOWN", "OV_UNKNOWN_ADD"}, {"ROUTER", "OV_ROUTER_ADD"},
};

// Case is ignored because a kind may come from the settings file as well as from kTypeKinds.
bool KindIs(const std::string& kind, const char* name) { return strcasecmp(kind.c_str(), name) == 0; }

void Box(UINT id, const char* caption, UINT type) { MessageBox(B().hwndClient, strLoad(id).c_str(), caption, type); }

// The loaded string is itself the format, so its placeholders must agree with the arguments in
// number, order and type. Returns the button pressed.
template <class... A>
int BoxWith(UINT id, const char* caption, UINT type, const A&... args) {
  return MessageBox(B().hwndClient, win::Format(strLoad(id).c_str(), args...).c_str(), caption, type);
}

// The handle table of the identification queue.
WORD QueueCount() { return B().queueCount; }

// Gives the handle rather than a pointer, so the table is unlocked again before the entry is
// worked on. The caller keeps i below QueueCount(); a table that cannot be locked gives a null
// handle.
HGLOBAL QueueAt(WORD i) {
  auto* t = static_cast<BYTE*>(corlan::TrackedLock(B().identifyTable, kModule, __LINE__));
  if (!t) return HGLOBAL();
  HGLOBAL h(translator::ReadLe16(t + 2 * i));
  corlan::TrackedUnlock(B().identifyTable, kModule, __LINE__);
  return h;
}

// Frees entry i and moves the later handles down one place.
void QueueRemove(WORD i) {
  BridgeState& b = B();
  auto* t = static_cast<BYTE*>(corlan::TrackedLock(b.identifyTable, kModule, __LINE__));
  if (!t) return;
  HGLOBAL h(translator::ReadLe16(t + 2 * i));
  // With 5 entries and i = 1, 2 * (5 - 1 - 1) = 6 bytes move, so places 2 to 4 become 1 to 3. For
  // the last entry nothing moves.
  std::memmove(t + 2 * i, t + 2 * (i + 1), 2 * std::size_t(b.queueCount - i - 1));
  // The vacated last place must become zero: the cleanup of the queue frees every non-zero handle
  // in the whole table, not just the first queueCount, and would free this one twice.
  translator::WriteLe16(t + 2 * (b.queueCount - 1), 0);
  --b.queueCount;
  corlan::TrackedUnlock(b.identifyTable, kModule, __LINE__);
  if (h) corlan::TrackedFree(h, kModule, __LINE__);
}

// Runs f on the locked entry.
template <class F>
void WithEntry(HGLOBAL h, F f) {
  // When the block cannot be locked f is skipped silently, so callers that must know set a flag
  // inside f, such as ok, done or taken. The block stays locked while f runs, even across a modal
  // box, so nothing dispatched meanwhile may free the entry.
  auto* p = static_cast<BYTE*>(corlan::TrackedLock(h, kModule, __LINE__));
  if (!p) return;
  IdentifyEntryRef e(p);
  f(e);
  corlan::TrackedUnlock(h, kModule, __LINE__);
}

// The network address of an address under the local subnet mask.
void NetworkOf(const BYTE* addr, BYTE* out) { bMaskNetAddr(addr, B().subnetMask.bytes.data(), out); }

// The address text the platform takes: an IPX text has '-' for its first ':'.
std::string OvAddressText(const BYTE* addr) {
  std::string text = strAddrText(addr);
  if (addr[0] == corlan::kNetAddrIpx) {
    std::size_t colon = text.find(':');
    if (colon != std::string::npos) text[colon] = '-';
  }
  return text;
}

// A null handle finds the pending add, whose dialog is not yet known. The pointer leads into the
// adds container, so do not hold it across an insertion or an erase.
AddState* StateOf(HWND dialog) {
  for (AddState& s : B().adds)
    if (s.dialog == dialog) return &s;
  return nullptr;
}

// Given a null handle, this removes the pending add whose dialog never came up.
void ForgetState(HWND dialog) {
  auto& adds = B().adds;
  adds.erase(std::remove_if(adds.begin(), adds.end(), [&](const AddState& s) { return s.dialog == dialog; }),
             adds.end());
}

// Cancelling an add drops the object the user placed.
void vCancelAdd(WORD currentObject, WORD objectId, WORD objectType) {
  // The platform drops an object by the name of the submap that holds it, so the current object's
  // id is turned into a name first. If that fails, nothing is dropped.
  std::string name;
  if (ov::ObjectName(currentObject, &name) == 0) ov::DropObject(name, objectId, objectType);
}

}  // namespace

bool bIsFlatNetKind(const std::string& kind) {
  return KindIs(kind, "FLATNET") || KindIs(kind, "EFLATNET") || KindIs(kind, "TFLATNET");
}
bool bIsSegmentKind(const std::string& kind) { return KindIs(kind, "ESEGMENT") || KindIs(kind, "TSEGMENT"); }

// An empty result has two meanings. With handled false the type is not to be added here; with
// handled true it has its own line in the settings file, which vAddDeviceDialog reads again for
// kind and action. A type found in neither place is UNKNOWN.
std::string strKindOfType(WORD type, bool* handled) {
  if (handled) *handled = true;
  for (const TypeKind& t : kTypeKinds)
    if (type >= t.first && type <= t.last) {
      if (!t.kind && handled) *handled = false;
      return t.kind ? t.kind : "";
    }
  // The key is the type in lower-case hex without a prefix: 9050 is looked up as "235a". Four
  // digits and the zero are the most a WORD needs.
  char key[8], value[80] = {};
  std::snprintf(key, sizeof key, "%x", unsigned(type));
  bReadMapLinkIni(IDS_ADD_DEVICE_SECTION, key, value, sizeof value);
  return value[0] ? "" : "UNKNOWN";
}

std::string strActionOfKind(const std::string& kind) {
  for (const KindAction& a : kActions)
    if (KindIs(kind, a.kind)) return a.action;
  return {};
}

// "HUB,OV_HUB_ADD" splits into HUB and OV_HUB_ADD. Without a comma the whole value is the kind and
// the action is empty; blanks and later commas are kept as they are.
void vSplitAddDevice(const std::string& value, std::string* kind, std::string* action) {
  std::size_t comma = value.find(',');
  *kind = value.substr(0, comma);
  *action = comma == std::string::npos ? std::string() : value.substr(comma + 1);
}

HWND hOnAddDevice(HWND client, WORD type, WORD object) {
  bool handled = true;
  std::string kind = strKindOfType(type, &handled);
  // The object stays on the map here: an unhandled type is left alone, not refused.
  if (!handled) return HWND();
  return vAddDeviceDialog(client, object, type, kind.c_str());
}

// Returns the dialog, or a null handle after a refusal, by which time the new object has been
// dropped. An empty kindName means a type defined in the settings file; a null one is refused.
HWND vAddDeviceDialog(HWND client, WORD object, WORD type, const char* kindName) {
  BridgeState& b = B();
  AddState s;
  s.objectId = object;
  s.objectType = type;
  // The current object is asked for first, so a refusal drops the new object.
  WORD current = 0;
  bool haveCurrent = ov::CurrentObject(&current) == 0;
  s.currentObject = current;
  auto refuse = [&](UINT id, const char* caption, UINT style) {
    if (id) Box(id, caption, style);
    vCancelAdd(s.currentObject, object, type);
    return HWND();
  };
  if (!object || !type || !kindName) return refuse(IDS_BAD_PARAMETER, kSyncCaption, MB_OK | MB_ICONSTOP);
  s.kind = kindName;
  bool customised = s.kind.empty();
  if (customised) {
    char key[8], value[80] = {};
    std::snprintf(key, sizeof key, "%x", unsigned(type));
    bReadMapLinkIni(IDS_ADD_DEVICE_SECTION, key, value, sizeof value);
    if (!value[0]) return refuse(IDS_BAD_PARAMETER, kSyncCaption, MB_OK | MB_ICONSTOP);
    vSplitAddDevice(value, &s.kind, &s.action);
  }
  std::string label;
  WORD word = 0;
  if (!haveCurrent || ov::ObjectLabelWord(current, &label, &word) != 0)
    return refuse(IDS_OV_API, "", MB_OK);
  // The current object's label is tried as an address first, then as a name whose first known
  // address is used. If neither works, the placement checks are skipped and defaultAddr keeps its
  // initial value.
  BYTE found[corlan::kNetAddrSize] = {};
  bool any = corlan::TextToNetAddr(found, label.c_str()) != 0;
  if (!any) {
    std::vector<std::string> addresses;
    if (ov::AddressesOfName(label, &addresses) == 0 && !addresses.empty())
      any = corlan::TextToNetAddr(found, addresses.front().c_str()) != 0;
  }
  if (any) {
    if (bIsFlatNetKind(s.kind)) return refuse(IDS_FLATNET_IN_SUBMAP, kSyncCaption, MB_OK | MB_ICONSTOP);
    if (bIsSegmentKind(s.kind) && found[0] == corlan::kNetAddrIp && found[4] != 0)
      return refuse(IDS_SEGMENT_IN_SUBMAP, kSyncCaption, MB_OK | MB_ICONSTOP);
    NetworkOf(found, s.defaultAddr.data());
  }
  // A customised kind took its action from its settings line; only a built-in kind is looked up in
  // kActions.
  if (!customised) {
    s.action = strActionOfKind(s.kind);
    if (s.action.empty()) return refuse(IDS_BAD_PARAMETER, kSyncCaption, MB_OK | MB_ICONSTOP);
  }
  // The dialog gets a copy whose type byte says IP, so it opens on an IP address even when none
  // was found, while the add state keeps defaultAddr unchanged.
  BYTE address[corlan::kNetAddrSize];
  std::memcpy(address, s.defaultAddr.data(), sizeof address);
  address[0] = corlan::kNetAddrIp;
  // The dialog's first messages find their add state as the pending one.
  s.dialog = HWND();
  // The list holds a copy. From here the dialog procedure works on that one, while refuse still
  // uses the ids in s.
  b.adds.push_back(s);
  HWND dialog = nb::ShowDescribeDialog(client, s.action, address, b.addDeviceProc);
  // A dialog procedure that has seen WM_INITDIALOG has already claimed the state, and then nothing
  // is pending here. What remains is a dialog not yet claimed, or one that failed before that
  // message.
  AddState* pending = StateOf(HWND());
  if (!dialog) {
    if (pending) ForgetState(HWND());
    // Id 0 means no box from here; only the placed object is dropped.
    return refuse(0, "", 0);
  }
  if (pending) pending->dialog = dialog;
  return dialog;
}

// Returns 1 once the entry is in the table. On 0 (queue full, null record or no memory) nothing is
// left behind, and the caller must drop any placed object itself. The record is copied whole, so
// the caller may wipe its own, and the caller also posts the message that starts the pump.
int iIdentifyQueueAdd(const BYTE* record, const char* kind, WORD objectType, WORD objectId, WORD currentObject,
                      WORD descKind, WORD purpose) {
  BridgeState& b = B();
  if (b.queueCount >= kMaxQueued || !record) return 0;
  HGLOBAL h = corlan::TrackedAlloc(kBlockFlags, kIdentifyEntrySize, kModule, __LINE__);
  if (!h) return 0;
  bool ok = false;
  WithEntry(h, [&](IdentifyEntryRef e) {
    std::memcpy(e.record(), record, notebase::kRecordSize);
    e.set_kind(kind ? kind : "");
    e.set_object_type(objectType);
    // Starts equal to the object type. vTypeCheck changes it when the user accepts another type,
    // and iOvStep takes a difference to mean that a new object is needed.
    e.set_type_used(objectType);
    e.set_desc_kind(descKind);
    e.set_object_id(objectId);
    e.set_current_object(currentObject);
    // Every entry begins by asking for sysObjectID. Fields not set here, such as the failed flag
    // and the result, are zero because the block is allocated zeroed.
    e.set_state(kStateSend);
    e.set_variable(kVarObjectId);
    e.set_accepted(0);
    e.set_purpose(purpose);
    ok = true;
  });
  auto* t = ok ? static_cast<BYTE*>(corlan::TrackedLock(b.identifyTable, kModule, __LINE__)) : nullptr;
  if (!t) {
    corlan::TrackedFree(h, kModule, __LINE__);
    return 0;
  }
  translator::WriteLe16(t + 2 * b.queueCount, h.value());
  ++b.queueCount;
  corlan::TrackedUnlock(b.identifyTable, kModule, __LINE__);
  return 1;
}

namespace {

// The OK step: 2 keeps the dialog open, 0 and 1 end it.
int iOnAddOk(HWND dialog, AddState& s) {
  BYTE record[notebase::kRecordSize] = {};
  WORD descKind = 0;
  if (!nb::ReadDialog(dialog, record, &descKind)) {
    nb::KeepOpen(dialog, false);
    return 2;
  }
  if (bIsAddrEmpty(record)) {
    nb::KeepOpen(dialog, true);
    SetFocus(GetDlgItem(dialog, kCtlAddress));
    return 2;
  }
  std::string text = strAddrText(record);
  bool exists = false;
  std::string currentName;
  ov::ObjectName(s.currentObject, &currentName);
  // Nets and segments are looked up by their network address within the current submap. A device
  // is a duplicate only if an object of the same type and address sits under the same submap name,
  // so the same address in another submap is accepted.
  if (bIsFlatNetKind(s.kind) || bIsSegmentKind(s.kind)) {
    WORD id = 0;
    exists = bFindNetObject(record, bIsFlatNetKind(s.kind) ? 1 : 2, &id, currentName.c_str());
  } else {
    long cursor = -1;
    WORD id = 0;
    std::string name;
    // The cursor starts at -1 and is moved on by each call; the guard ends the walk after 10000
    // steps even if the platform never reports an end.
    for (int guard = 0; !exists && guard < 10000 && ov::NextOfType(s.objectType, text, &cursor, &id, &name) == 0;
         ++guard)
      exists = strcasecmp(name.c_str(), currentName.c_str()) == 0;
  }
  if (exists) {
    // The object goes before the box opens, so the map no longer shows it while the user reads the
    // message.
    vCancelAdd(s.currentObject, s.objectId, s.objectType);
    BoxWith(IDS_DEVICE_EXISTS, "", MB_OK, text.c_str());
    return 0;
  }
  if (!iIdentifyQueueAdd(record, s.kind.c_str(), s.objectType, s.objectId, s.currentObject, descKind,
                         kPurposePlaced)) {
    vCancelAdd(s.currentObject, s.objectId, s.objectType);
    Box(IDS_OV_API, "", MB_OK);
    return 0;
  }
  // Posting instead of calling the pump lets this dialog close before any question about the entry
  // can open.
  PostMessage(B().hwndClient, B().wmProcessCrlxBuffers, 0, 0);
  ov::TellQueued(1);
  return 1;
}

}  // namespace

// Sits in front of the description dialog's own processing. The add state is claimed on
// WM_INITDIALOG and erased on WM_DESTROY; OK and Cancel act only while it exists, and otherwise go
// to the default processing.
BOOL BADDDEVDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      if (AddState* pending = StateOf(HWND())) pending->dialog = dialog;
      nb::DefaultProc(dialog, message, wParam, lParam);
      return TRUE;
    case WM_DESTROY:
      nb::DefaultProc(dialog, message, wParam, lParam);
      ForgetState(dialog);
      return TRUE;
    case WM_COMMAND: {
      AddState* s = StateOf(dialog);
      WORD id = WORD(wParam);
      if (s && (id == IDOK || id == 1020)) {
        // Works on a copy because iOnAddOk can open a box, and an add started while it is open may
        // move the elements of adds.
        AddState copy = *s;
        int r = iOnAddOk(dialog, copy);
        if (r != 2) DestroyWindow(dialog);
        return TRUE;
      }
      if (s && (id == IDCANCEL || id == 1021)) {
        // The object is dropped before the default processing, which may destroy the window;
        // WM_DESTROY then erases the state s points to.
        vCancelAdd(s->currentObject, s->objectId, s->objectType);
        nb::DefaultProc(dialog, message, wParam, lParam);
        // The add is over whatever the default processing did with the dialog.
        if (IsWindow(dialog)) DestroyWindow(dialog);
        return TRUE;
      }
      nb::DefaultProc(dialog, message, wParam, lParam);
      return TRUE;
    }
    default:
      return BOOL(nb::DefaultProc(dialog, message, wParam, lParam));
  }
}

// --- the pump ---

namespace {

const char* VariableName(WORD variable) {
  switch (variable) {
    case kVarObjectId:
      return "sysObjectID";
    case kVarMibLevel:
      return "hqAgentMibLevel";
    case kVarInactInterval:
      return "hvEnNodeInactInterval";
    default:
      return nullptr;
  }
}

// Asks the device for the entry's current variable. Each failure leaves the entry answered with
// kResultNone, the same as a reply from which no value could be read.
void vSendRequest(IdentifyEntryRef e) {
  BridgeState& b = B();
  auto fail = [&] {
    e.set_state(kStateAnswered);
    e.set_result(kResultNone);
  };
  const char* name = VariableName(e.variable());
  if (!name) return fail();
  // Ownership moves along a chain: until the HPD is built, the name list and the descriptor are
  // freed one by one on failure; after that only FreeHpd is called, here if the post fails or in
  // iOnIdentifyResult once the reply is read.
  HGLOBAL list;
  varsess::LockSession(b.session, 0);
  int listed = varsess::MakeNameList(b.session, 0, name, 0, 1, &list);
  varsess::UnlockSession(b.session);
  if (listed != 0 || !list) return fail();
  WORD id = corlan::NewRequestTag();
  e.set_request_id(id);
  HGLOBAL descriptor = varpack::MakeDescriptor(nullptr, list, -1, 1, 0);
  if (!descriptor) {
    varsess::FreeNameList(list);
    return fail();
  }
  notebase::DescriptionRecordRef r = e.description();
  std::string community(r.read_community());
  HGLOBAL hpd = varpack::BuildHpd(nullptr, list, descriptor, HGLOBAL(), id, b.hwndClient, 1, 1, 0, e.record(),
                                  community.c_str(), r.device_type());
  // The community is a secret: nothing of it stays on the stack.
  std::fill(community.begin(), community.end(), '\0');
  if (!hpd) {
    varsess::FreeNameList(list);
    corlan::TrackedFree(descriptor, kModule, __LINE__);
    return fail();
  }
  if (iPostXltrRequest(hpd) != 0) {
    varpack::FreeHpd(hpd);
    return fail();
  }
  // Reached only after a successful post. iOnIdentifyResult gives a reply only to an entry that is
  // waiting and carries the same tag.
  e.set_state(kStateWaiting);
}

void vTableStep(IdentifyEntryRef e, bool* ok);

// The platform's part of an add; 1 when the step succeeded.
int iOvStep(IdentifyEntryRef e) {
  // Set before anything else, so each way out of this step leaves an entry that the pump will
  // remove.
  e.set_state(kStateDone);
  // The bridge ended while a question was open: nothing more is written.
  if (B().queueClosed) return 0;
  const std::string kind(e.kind());
  BYTE addr[corlan::kNetAddrSize];
  std::memcpy(addr, e.record(), sizeof addr);
  // A flat network is registered under its network address, while the record keeps the address the
  // user typed; vTableStep stores that one as the network's repeater.
  if (bIsFlatNetKind(kind)) NetworkOf(e.record(), addr);
  std::string text = OvAddressText(addr);
  BYTE ovAddress[ov::kNetAddress] = {};
  bool converted = ov::TextToNetAddress(text, ovAddress) == 0;
  std::string name(e.description().name());
  if (name.empty()) name = text;
  if (!bIsFlatNetKind(kind) && !bIsSegmentKind(kind)) {
    // Equal types mean the placed object itself becomes the device. Otherwise a new object of the
    // accepted type is made at the same position, and the pump later drops the placed one.
    if (e.type_used() == e.object_type()) {
      ov::SetObjectText(e.object_id(), text);
      if (converted) ov::RegisterAddress(ovAddress, e.object_type(), text);
      ov::SetObjectLabel(e.object_id(), name);
    } else {
      ov::Position position{};
      std::string submap;
      if (ov::ObjectPosition(e.object_id(), &position) == 0 && ov::ObjectName(e.current_object(), &submap) == 0 &&
          ov::CreateObject(submap, e.type_used(), position, 28, text, name) == 0 && converted)
        ov::RegisterAddress(ovAddress, e.type_used(), text);
    }
    return 1;
  }
  std::string network = strUpper(name).substr(0, 21);
  int named = ov::NetworkName(network, e.object_type());
  // The terms run from left to right and stop at the first failure, so the address is registered
  // only after the network name and the object text were taken. On 0 the caller sets the failed
  // flag, which makes the pump drop the object.
  bool failed = (named != 0 && named != 309) || ov::SetObjectText(e.object_id(), network) != 0 || !converted ||
                ov::RegisterAddress(ovAddress, e.object_type(), network) != 0;
  if (failed) {
    Box(IDS_COMPOUND_SYMBOL, kSyncCaption, MB_OK | MB_ICONSTOP);
    return 0;
  }
  // A segment is kept for "ALL NETS" in two cases: its submap's name contains those words, or a
  // flat network object (4898, 8968 or 8970) bearing the submap's name is found under a name that
  // does.
  if (bIsSegmentKind(kind)) {
    std::string current;
    ov::ObjectName(e.current_object(), &current);
    bool allNets = strUpper(current).find("ALL NETS") != std::string::npos;
    for (WORD type : {WORD(4898), WORD(8968), WORD(8970)}) {
      long cursor = -1;
      WORD id = 0;
      std::string found;
      for (int guard = 0; !allNets && guard < 10000 && ov::NextOfType(type, current, &cursor, &id, &found) == 0; ++guard)
        allNets = strUpper(found).find("ALL NETS") != std::string::npos;
    }
    if (allNets) bDeferAllNets(e.object_type(), text.c_str(), std::string(e.description().name()).c_str());
  }
  return 1;
}

// Adds the entry once its checks passed.
void vAdd(IdentifyEntryRef e) {
  if (iOvStep(e) != 1) {
    e.set_state(kStateDone);
    e.set_failed(1);
    return;
  }
  bool ok = false;
  vTableStep(e, &ok);
  e.set_state(kStateDone);
  const std::string kind(e.kind());
  // Devices alone go on the poll list here; vLevelCheck runs the same platform and table steps for
  // nets and segments without it.
  if (!bIsFlatNetKind(kind) && !bIsSegmentKind(kind)) bAddToPollList(e.record(), e.type_used(), kind.c_str());
}

// Stores the description first, without the table lock, then writes the shared tables under it. ok
// becomes true only at the end, so every early return reports false.
void vTableStep(IdentifyEntryRef e, bool* ok) {
  *ok = false;
  BridgeState& b = B();
  if (b.queueClosed) return;
  if (!nb::StoreDevice(b.hwndClient, e.desc_kind(), e.record())) {
    vSyncMessage(IDS_DB_OPEN_ERROR, MB_OK);
    return;
  }
  char kindText[16] = {};
  if (!nb::KindText(e.desc_kind(), kindText)) return;
  if (!mplkstor::LockTables(b.tableHandle)) {
    vSyncMessage(IDS_DB_OPEN_ERROR, MB_OK);
    return;
  }
  const std::string kind(e.kind());
  BYTE found[mplkstor::kPollEntrySize] = {};
  std::string name(e.description().name());
  // A polled kind gets a poll entry only if it has none yet. If it has one, control falls through
  // to the flat-network test instead of writing a second entry.
  if (nb::IsPolled(e.desc_kind()) && !mplkstor::FindPollEntry(b.tableHandle, e.record(), found)) {
    BYTE entry[mplkstor::kPollEntrySize] = {};
    mplkstor::PollEntryRef p(entry);
    p.set_label(name);
    corlan::CopyNetAddr(p.address().data(), e.record());
    p.set_kind(kindText);
    p.set_type(e.type_used());
    p.set_poll_class(2);
    p.set_change(mplkstor::kChangeAdd);
    p.set_origin(mplkstor::kOriginBridge);
    mplkstor::WritePollEntry(b.tableHandle, entry, mplkstor::kChangeAdd);
  } else if (bIsFlatNetKind(kind)) {
    BYTE network[corlan::kNetAddrSize];
    // The entry is found by the masked network address and names the typed address as its
    // repeater. iOnRepeaterAgentAdded relies on this pair to get from an agent's network to the
    // address it queries.
    NetworkOf(e.record(), network);
    BYTE known[mplkstor::kNetworkEntrySize] = {};
    if (!mplkstor::FindNetworkEntry(b.tableHandle, network, known)) {
      BYTE entry[mplkstor::kNetworkEntrySize] = {};
      mplkstor::NetworkEntryRef n(entry);
      n.set_name(name);
      corlan::CopyNetAddr(n.address().data(), network);
      corlan::CopyNetAddr(n.repeater().data(), e.record());
      n.set_change(mplkstor::kChangeAdd);
      n.set_origin(mplkstor::kOriginBridge);
      mplkstor::WriteNetworkEntry(b.tableHandle, entry, mplkstor::kChangeAdd);
    }
  }
  mplkstor::UnlockTables(b.tableHandle);
  // Sent after the unlock, so a program that reads the tables on this notice does not meet our
  // lock.
  mplkstor::BroadcastChange(b.hInstance, "MPLK_DB_CHANGED");
  *ok = true;
}

void vRepeaterPlacement(IdentifyEntryRef e);

// Devices need no level and go straight to vAdd. A net or segment fails when the MIB level is
// below 400 or the device does not know the inactivity variable: 399 is refused, while the 401
// stored by vTypeCheck passes.
void vLevelCheck(IdentifyEntryRef e) {
  const std::string kind(e.kind());
  if (!bIsFlatNetKind(kind) && !bIsSegmentKind(kind)) return vAdd(e);
  if ((e.variable() == kVarMibLevel && e.answer(0) < 400) ||
      (e.variable() == kVarInactInterval && e.result() == kResultNoSuchName)) {
    e.set_state(kStateDone);
    e.set_failed(1);
    Box(IDS_NOT_ADVANCED, "", MB_OK | MB_ICONSTOP);
    return;
  }
  if (iOvStep(e) == 1) {
    bool ok = false;
    vTableStep(e, &ok);
    e.set_state(kStateDone);
  } else {
    e.set_state(kStateDone);
    e.set_failed(1);
  }
}

// Refuses an entry with a message about its address.
void vRefuse(IdentifyEntryRef e, UINT id, const std::string& text) {
  e.set_state(kStateDone);
  e.set_failed(1);
  BoxWith(id, "", MB_OK | MB_ICONSTOP, text.c_str());
}

// Judges the sysObjectID reply. A device is compared with the type tables; a net or segment must
// answer as a hub on the right medium and may then need a second question. With accepted set the
// user has already agreed to go on without an answer, so there is nothing to compare.
void vTypeCheck(IdentifyEntryRef e) {
  if (e.accepted()) return vAdd(e);
  const std::string kind(e.kind());
  const std::string text = strAddrText(e.record());
  WORD words[kIeAnswerWords];
  WORD count = e.CopyAnswer(words);
  if (!bIsFlatNetKind(kind) && !bIsSegmentKind(kind)) {
    for (int table : {kTypeTable1, kTypeTable2}) {
      char description[kDteDescriptionSize] = {};
      // A type no entry has, so an entry of another type shows.
      constexpr WORD kNone = 0xFFFF;
      WORD entryType = kNone;
      // True means the table lists the answer under the object's own type. False with entryType
      // filled in means it is known as another type; with entryType untouched this table does not
      // know it and the next is tried.
      if (bCheckTypeOfOid(table, words, count, e.object_type(), description, &entryType)) return vAdd(e);
      if (entryType == kNone) continue;
      e.set_state(kStateDone);
      e.set_failed(1);
      if (BoxWith(IDS_OTHER_TYPE, "", MB_YESNO | MB_ICONSTOP, text.c_str(), description) != IDYES) return;
      // The failed flag stays: the pump drops the object of the old type and
      // the one made with the type used remains.
      e.set_type_used(entryType);
      return vAdd(e);
    }
    if (BoxWith(IDS_TYPE_UNKNOWN, "", MB_YESNO | MB_ICONSTOP, text.c_str()) != IDYES) {
      e.set_state(kStateDone);
      e.set_failed(1);
      return;
    }
    return vAdd(e);
  }
  WORD media = 0;
  bool mediaKnown = corlan::MediaOfObjectId(count, words, &media) != 0;
  // Media 2 is required of the E kinds and 3 of the T kinds. Plain FLATNET passes with any medium,
  // even an unknown one.
  auto mediaOk = [&]() {
    bool ethernet = KindIs(kind, "EFLATNET") || KindIs(kind, "ESEGMENT");
    bool tokenRing = KindIs(kind, "TFLATNET") || KindIs(kind, "TSEGMENT");
    if (ethernet && (!mediaKnown || media != 2)) {
      vRefuse(e, IDS_EXPECTED_ETHERNET, text);
      return false;
    }
    if (tokenRing && (!mediaKnown || media != 3)) {
      vRefuse(e, IDS_EXPECTED_TOKENRING, text);
      return false;
    }
    return true;
  };
  auto hubOk = [&]() {
    if (bIsHubOid(words, count)) return true;
    vRefuse(e, IDS_NOT_HUB, text);
    return false;
  };
  // Both tests must pass for either kind; the order only picks the message. When both would fail,
  // a flat network is told that the device is not a hub and a segment that the medium is wrong,
  // and the short circuit keeps it to one box.
  if (bIsFlatNetKind(kind) ? !(hubOk() && mediaOk()) : !(mediaOk() && hubOk())) return;
  char deviceType[8] = {};
  nodekind::GetDeviceKindText(words, count, "DeviceType", deviceType, 5);
  if (!corlan::IsFamilyDeviceType("52000", deviceType)) {
    // Back in the send state, the entry makes the pump's second walk post another run, and that
    // run asks this question.
    e.set_variable(kVarMibLevel);
    e.set_state(kStateSend);
  } else if (bIsBasicListed(deviceType)) {
    e.set_variable(kVarInactInterval);
    e.set_state(kStateSend);
  } else {
    // Other members of this family are not asked: 401 stands in for the reply so that the level
    // check, which wants at least 400, lets them through.
    e.set_answer(0, 401);
    e.set_variable(kVarMibLevel);
    e.set_state(kStateAnswered);
    vLevelCheck(e);
  }
}

void vEvaluate(IdentifyEntryRef e) {
  if (e.purpose() == kPurposeRepeater) return vRepeaterPlacement(e);
  // The inactivity interval is exempt because a missing variable is itself the answer vLevelCheck
  // looks for.
  if (e.result() != kResultValue && e.variable() != kVarInactInterval) {
    // Marked as failed before the question opens, so a No can simply return. A Yes clears the
    // flag, and accepted tells vTypeCheck to add without comparing types.
    e.set_state(kStateDone);
    e.set_failed(1);
    const std::string text = strAddrText(e.record());
    if (e.result() == kResultTimeout || e.result() == kResultNoSuchName) {
      UINT id = e.result() == kResultTimeout ? IDS_TIMED_OUT : IDS_NO_DEVICE;
      if (BoxWith(id, "", MB_YESNO | MB_ICONSTOP, text.c_str()) != IDYES) return;
      e.set_failed(0);
      e.set_accepted(1);
    } else {
      Box(IDS_XLTR_ERROR, "", MB_OK | MB_ICONSTOP);
      return;
    }
  }
  switch (e.variable()) {
    case kVarObjectId:
      return vTypeCheck(e);
    case kVarMibLevel:
    case kVarInactInterval:
      return vLevelCheck(e);
    default:
      e.set_state(kStateDone);
      e.set_failed(1);
  }
}

}  // namespace

// Walks the queue twice: the first walk sends and evaluates, the second removes what is done.
// Keeping removal apart means no handle changes place while the first walk has an entry locked or
// a box open.
void vPumpIdentifyQueue(HWND client) {
  BridgeState& b = B();
  if (b.pumpRunning) {
    b.pumpAgain = true;
    return;
  }
  b.pumpRunning = true;
  // The count is read anew on each turn, since an add made while a box is open appends an entry
  // that this walk should still reach.
  for (WORD i = 0; i < QueueCount() && !b.queueClosed; ++i) {
    WithEntry(QueueAt(i), [&](IdentifyEntryRef e) {
      if (e.state() == kStateSend) vSendRequest(e);
      else if (e.state() == kStateAnswered) vEvaluate(e);
    });
  }
  // vCloseIdentifyQueue ran while a box was open and left the entries to this run. The session and
  // the translator are already closed, so the entries are freed and nothing more is asked or
  // posted.
  if (b.queueClosed) {
    b.pumpRunning = b.pumpAgain = false;
    vFreeIdentifyEntries();
    return;
  }
  bool again = false, removed = false;
  for (WORD i = 0; i < QueueCount();) {
    bool done = false;
    WithEntry(QueueAt(i), [&](IdentifyEntryRef e) {
      if (e.state() == kStateSend) again = true;
      if (e.state() != kStateDone) return;
      done = true;
      // A repeater entry has object id 0 and no placed object to drop. The drop uses the original
      // object type, so an object made with type_used stays on the map.
      if (e.failed() && e.object_id()) vCancelAdd(e.current_object(), e.object_id(), e.object_type());
    });
    if (!done) {
      ++i;
      continue;
    }
    // QueueRemove shifts the next handle into place i, so i must not advance here; if entries 0
    // and 1 are both done, both are removed at i = 0.
    QueueRemove(i);
    removed = true;
  }
  if (removed) ov::TellQueued(0);
  // Another run is posted rather than looped, so replies and user input are handled in between.
  if (again || b.pumpAgain) PostMessage(client, b.wmProcessCrlxBuffers, 0, 0);
  b.pumpAgain = false;
  b.pumpRunning = false;
}

// Owns hpd and frees it on every path, also when it is invalid or matches no entry. The answer is
// copied to locals first, so the entries are touched only after the block is gone.
int iOnIdentifyResult(HWND client, HGLOBAL hpd) {
  BridgeState& b = B();
  WORD tag = 0, result = kResultNone, length = 0;
  WORD words[kIeAnswerWords] = {};
  if (auto* p = static_cast<BYTE*>(GlobalLock(hpd))) {
    translator::HpdRef r(p, GlobalSize(hpd));
    if (r.Valid()) {
      tag = r.hpd_tag();
      result = r.hpd_status();
      HGLOBAL hd(r.hpd_descriptor());
      auto* d = hd ? static_cast<BYTE*>(GlobalLock(hd)) : nullptr;
      LONG value = 0;
      const BYTE* at = nullptr;
      WORD type = 0, n = 0;
      char name[48], text[48];
      // Status 0 becomes kResultValue or kResultNone, depending on whether a value can be read;
      // any other status is kept as the result.
      if (result == 0 && d && varpack::GetResultValue(p, d, &value, &at, &type, &n, name, text) == 0) {
        result = kResultValue;
        if (type == 8 && at) {
          // Answers over 40 words keep their first 40.
          length = std::min<WORD>(n, WORD(kIeAnswerWords));
          for (WORD i = 0; i < length; ++i) words[i] = translator::ReadLe16(at + 2 * i);
        } else {
          // A plain number is stored as two words, low word first: a level of 401 becomes 401 and
          // 0, so answer(0) can be compared directly.
          words[0] = WORD(DWORD(value));
          words[1] = WORD(DWORD(value) >> 16);
          length = 2;
        }
      } else if (result == 0) {
        result = kResultNone;
      }
      if (d) GlobalUnlock(hd);
    }
    GlobalUnlock(hpd);
  }
  varpack::FreeHpd(hpd);
  // The tag stays 0 when the block could not be read, and then no entry is searched for.
  if (tag) {
    for (WORD i = 0; i < QueueCount(); ++i) {
      bool taken = false;
      WithEntry(QueueAt(i), [&](IdentifyEntryRef e) {
        // A repeated reply finds its entry no longer waiting and is ignored.
        if (e.state() != kStateWaiting || e.request_id() != tag) return;
        e.set_state(kStateAnswered);
        e.set_result(result);
        e.set_answer_length(length);
        // All 40 words are written, not just length of them: words starts zeroed, so a short
        // answer also clears what a longer earlier one left.
        if (result == kResultValue)
          for (std::size_t w = 0; w < kIeAnswerWords; ++w) e.set_answer(w, words[w]);
        taken = true;
      });
      if (taken) break;
    }
  }
  PostMessage(client, b.wmProcessCrlxBuffers, 0, 0);
  return 0;
}

// --- repeater agents ---

int iOnRepeaterAgentAdded(HGLOBAL block) {
  // The agent's address only serves to find its network; what gets queued is the repeater recorded
  // for that network. A non-null block is freed whatever happens, and the result is 0 in every
  // case.
  BridgeState& b = B();
  if (!block) return 0;
  BYTE agent[corlan::kNetAddrSize] = {};
  // The block comes from another program: one smaller than a NetAddr is freed
  // and ignored.
  bool usable = GlobalSize(block) >= corlan::kNetAddrSize;
  if (usable) {
    auto* p = static_cast<const BYTE*>(GlobalLock(block));
    usable = p != nullptr;
    if (p) {
      std::memcpy(agent, p, sizeof agent);
      GlobalUnlock(block);
    }
  }
  GlobalFree(block);
  if (!usable) return 0;
  if (!mplkstor::LockTables(b.tableHandle)) return 0;
  // Locks are taken tables first, then the description database, and released in reverse. A
  // failure here must give the tables back.
  if (b.descriptionDb <= 0 || !nb::Lock(b.descriptionDb)) {
    mplkstor::UnlockTables(b.tableHandle);
    return 0;
  }
  BYTE network[corlan::kNetAddrSize] = {};
  NetworkOf(agent, network);
  BYTE known[mplkstor::kNetworkEntrySize] = {};
  bool found = mplkstor::FindNetworkEntry(b.tableHandle, network, known);
  BYTE record[notebase::kRecordSize] = {};
  mplkstor::NetworkEntryRef n(known);
  if (found) {
    notebase::DescriptionRecordRef r(record);
    corlan::CopyNetAddr(record, n.repeater().data());
    char community[notebase::kRecCommunitySize] = {};
    WORD value = 0;
    nb::ReadCommunity(b.descriptionDb, n.repeater().data(), community, &value);
    r.set_read_community(community);
    r.set_device_type(value);
    std::memset(community, 0, sizeof community);
  }
  nb::Release(b.descriptionDb);
  mplkstor::UnlockTables(b.tableHandle);
  if (!found) return 0;
  // n refers to the local copy in known, so it can still be read after the tables are unlocked.
  bWriteRepeaterAddr(n.address().data(), n.repeater().data());
  if (iIdentifyQueueAdd(record, "", 0, 0, 0, 0, kPurposeRepeater))
    PostMessage(b.hwndClient, b.wmProcessCrlxBuffers, 0, 0);
  // The record holds the read community; the queue has its own copy, so this one is wiped.
  std::memset(record, 0, sizeof record);
  return 0;
}

namespace {

void vCreateAgent(const std::string& submap, WORD type, const ov::Position& position, const std::string& text,
                  const std::string& label, const BYTE* ovAddress) {
  if (ov::CreateObject(submap, type, position, 28, text, label) == 0) ov::RegisterAddress(ovAddress, type, text);
}

// Places the agent in the submap of its flat network. No user placed it, so an unusable answer or
// an unknown network ends the entry without a box or the failed flag.
void vRepeaterPlacement(IdentifyEntryRef e) {
  BridgeState& b = B();
  e.set_state(kStateDone);
  WORD words[kIeAnswerWords];
  WORD count = e.CopyAnswer(words);
  WORD media = 0;
  if (e.result() != kResultValue || e.variable() != kVarObjectId || !corlan::MediaOfObjectId(count, words, &media) ||
      (media != 2 && media != 3))
    return;
  BYTE network[corlan::kNetAddrSize];
  NetworkOf(e.record(), network);
  WORD flat = 0;
  if (!bFindNetObject(network, 1, &flat, nullptr)) return;
  // The icon follows the medium, 2 for Ethernet and otherwise token ring, and is set even if the
  // agent's own type turns out to be unknown below.
  ov::SetIcon(flat, b.symbolDir + (media == 2 ? b.flatnetIconE : b.flatnetIconT));
  WORD type = 0;
  if (!bTypeOfOid(words, count, &type)) return;
  std::string flatLabel, flatName;
  WORD word = 0, submap = 0;
  if (ov::ObjectLabelWord(flat, &flatLabel, &word) != 0 || ov::ObjectName(flat, &flatName) != 0 ||
      ov::SubmapOfName(flatName, &submap) != 0)
    return;
  std::string text = OvAddressText(e.record());
  BYTE ovAddress[ov::kNetAddress] = {};
  // Checked before the tables are written, so an agent whose address the platform cannot take
  // leaves no poll entry.
  if (ov::TextToNetAddress(text, ovAddress) != 0) return;
  if (!mplkstor::LockTables(b.tableHandle)) return;
  BYTE entry[mplkstor::kPollEntrySize] = {}, had[mplkstor::kPollEntrySize] = {};
  mplkstor::PollEntryRef p(entry);
  corlan::CopyNetAddr(p.address().data(), e.record());
  p.set_kind("BOX");
  p.set_type(type);
  p.set_poll_class(0);
  WORD code = mplkstor::FindPollEntry(b.tableHandle, e.record(), had) ? mplkstor::kChangeRewrite : mplkstor::kChangeAdd;
  p.set_change(code);
  p.set_origin(mplkstor::kOriginBridge);
  p.set_object_id(0, words[0]);
  mplkstor::WritePollEntry(b.tableHandle, entry, code);
  mplkstor::UnlockTables(b.tableHandle);
  std::vector<WORD> objects;
  if (ov::SubmapObjects(submap, &objects) != 0 || objects.empty())
    return vCreateAgent(flatName, type, {20, 20, 20, 20}, text, text, ovAddress);
  ov::Position last{};
  // Looks for an object whose first address is the agent's. One of the same type means there is
  // nothing to do; one of another type is replaced at its position with its label.
  for (WORD object : objects) {
    WORD objectType = 0;
    std::string name, label;
    ov::Position position{};
    if (ov::TypeAndName(object, &objectType, &name) != 0) continue;
    ov::Label(object, &label);
    ov::ObjectPosition(object, &position);
    last = position;
    std::vector<std::string> addresses;
    ov::AddressesOf(objectType, name, &addresses);
    if (addresses.empty() || strcasecmp(addresses.front().c_str(), text.c_str()) != 0) continue;
    if (objectType == type) return;
    ov::DropObject(flatName, object, objectType);
    return vCreateAgent(flatName, type, position, text, label, ovAddress);
  }
  // No object had this address, so the agent goes beside the last one that could be read: {20, 20,
  // 20, 20} gives {120, 20, 120, 20}.
  last[0] = short(last[0] + 100);
  last[2] = short(last[2] + 100);
  vCreateAgent(flatName, type, last, text, text, ovAddress);
}

}  // namespace

// --- "ALL NETS" ---

BOOL bDeferAllNets(WORD type, const char* address, const char* name) {
  // Keeps a segment until vFlushAllNets hands it over. FALSE when 100 are already waiting or
  // memory cannot be had, and then nothing is kept.
  BridgeState& b = B();
  if (b.allNetsCount >= kMaxQueued) return FALSE;
  HGLOBAL h = corlan::TrackedAlloc(kBlockFlags, kAllNetsSize, kModule, __LINE__);
  auto* p = static_cast<BYTE*>(corlan::TrackedLock(h, kModule, __LINE__));
  auto* t = p ? static_cast<BYTE*>(corlan::TrackedLock(b.allNetsTable, kModule, __LINE__)) : nullptr;
  if (!t) {
    if (p) corlan::TrackedUnlock(h, kModule, __LINE__);
    if (h) corlan::TrackedFree(h, kModule, __LINE__);
    return FALSE;
  }
  translator::WriteLe16(p + kAnType, type);
  // Copying at most size - 1 characters into a zeroed block leaves a closing zero: 64 characters
  // of address and 20 of name survive, longer texts are cut.
  std::strncpy(reinterpret_cast<char*>(p + kAnAddress), address ? address : "", kAnAddressSize - 1);
  std::strncpy(reinterpret_cast<char*>(p + kAnName), name ? name : "", kAnNameSize - 1);
  corlan::TrackedUnlock(h, kModule, __LINE__);
  translator::WriteLe16(t + 2 * b.allNetsCount, h.value());
  ++b.allNetsCount;
  corlan::TrackedUnlock(b.allNetsTable, kModule, __LINE__);
  return TRUE;
}

void vFlushAllNets() {
  BridgeState& b = B();
  auto* t = static_cast<BYTE*>(corlan::TrackedLock(b.allNetsTable, kModule, __LINE__));
  if (!t) return;
  for (WORD i = 0; i < b.allNetsCount; ++i) {
    HGLOBAL h(translator::ReadLe16(t + 2 * i));
    if (auto* p = static_cast<const BYTE*>(corlan::TrackedLock(h, kModule, __LINE__))) {
      auto text = [&](std::size_t at, std::size_t size) {
        return std::string(reinterpret_cast<const char*>(p + at), strnlen(reinterpret_cast<const char*>(p + at), size));
      };
      ov::AdlAllNets(text(kAnAddress, kAnAddressSize), text(kAnName, kAnNameSize), translator::ReadLe16(p + kAnType));
      corlan::TrackedUnlock(h, kModule, __LINE__);
    }
    if (h) corlan::TrackedFree(h, kModule, __LINE__);
    // Zeroed at once because the table itself lives on, and the cleanup at close would otherwise
    // free the handle again.
    translator::WriteLe16(t + 2 * i, 0);
  }
  b.allNetsCount = 0;
  corlan::TrackedUnlock(b.allNetsTable, kModule, __LINE__);
}

// Goes through the platform's list for segment types and sets the text and address of matching
// objects under an "ALL NETS" name again. Each list entry starts its own walk at cursor -1, which
// goes on past the first match so that every such object is reached.
void vFixAllNetsSegments() {
  std::vector<ov::AdlEntry> entries;
  if (ov::AdlEntries(&entries) != 0) return;
  for (const ov::AdlEntry& a : entries) {
    if (a.type != 8969 && a.type != 8971 && a.type != 8972) continue;
    long cursor = -1;
    WORD object = 0;
    std::string name;
    for (int guard = 0; guard < 10000 && ov::NextOfType(a.type, a.address, &cursor, &object, &name) == 0; ++guard) {
      if (strUpper(name).find("ALL NETS") == std::string::npos) continue;
      ov::SetObjectText(object, a.address);
      BYTE ovAddress[ov::kNetAddress] = {};
      if (ov::TextToNetAddress(a.address, ovAddress) == 0) ov::RegisterAddress(ovAddress, a.type, a.address);
    }
  }
}

}  // namespace maplink
