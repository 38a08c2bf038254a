// The map synchronisation: the full synchronisation when a map is opened, the
// network-only pass, the node enumeration in posted batches, the passes that
// write changed table entries back into the platform's address database, the
// map-open step with its yields, restart and watchdog, and the ARP utility.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "bridge.h"
#include "corlan/corlan.h"
#include "maplink/maplink.h"
#include "maplink/ovdevice.h"
#include "mplkstor/mplkstor.h"
#include "mplkstor/records.h"
#include "nodebase/nodebase.h"
#include "noderec/noderec.h"
#include "openview/ov.h"
#include "ovmap.h"
#include "ticksvc/ticksvc.h"
#include "win/cursor.h"
#include "win/gdi.h"
#include "win/msgbox.h"
#include "win/profile.h"
#include "win/strings.h"
#include "win/tasks.h"
#include "win/trace.h"
#include "win/window.h"

namespace maplink {

namespace {

constexpr UINT kWatchdogTimer = 100;
constexpr UINT kArpTimer = 101;
constexpr WORD kRequestWithHostDb = 7;  // requests below it need HOSTDB.NMS
constexpr DWORD kBatchCalls = 100;
constexpr WORD kEntriesPerPass = 10;
constexpr WORD kProgressIcon = 1000;
constexpr const char* kTablesReady = "MPLK_TABLES_READY";
constexpr const char* kDbChanged = "MPLK_DB_CHANGED";
constexpr const char* kEnumerateDevices = "WM_ENUMERATE_DEVICES";

bool IsAfterMark(DWORD mark, DWORD stamp) { return mplkstor::StampDifference(mark, stamp) > 0.0; }

bool Lock() { return mplkstor::LockTables(B().tableHandle) != 0; }
void Unlock() { mplkstor::UnlockTables(B().tableHandle); }

bool Reopen() {
  BridgeState& b = B();
  if (b.tableHandle < 0) b.tableHandle = mplkstor::OpenTables();
  if (b.tableHandle >= 0) return true;
  vSyncMessage(IDS_DB_OPEN_ERROR, MB_OK);
  return false;
}

void Broadcast(const char* name) { mplkstor::BroadcastChange(B().hInstance, name); }

void PostEnumerate() { PostMessage(B().keptWindow, RegisterWindowMessage(kEnumerateDevices), 0, 0); }

// A network's address text as the platform gives it, as a NetAddr.
bool NetworkAddr(const std::string& text, BYTE* out) { return bOvTextToNetAddr(out, text.c_str()) != 0; }

std::string NetworkName(const std::string& text) {
  DWORD id = 0;
  std::string name;
  if (ov::AdlFindNetwork(text, &id) == 0) ov::AdlNetworkName(id, text, &name);
  return name;
}

// Steps 8c-8f of a full synchronisation for one network.
void vTakeNetwork(const BYTE* addr, const std::string& name, DWORD position) {
  bAddArpSubnet(addr);
  BYTE repeater[corlan::kNetAddrSize] = {};
  bReadRepeaterAddr(addr, repeater);
  vWriteNetworkEntry(B().tableHandle, addr, name, position, repeater);
}

// Each network of the address database whose address converts, with its
// name (empty when it has none) and its position.
template <class F>
void ForEachNetwork(F f) {
  DWORD position = 0;
  std::string text;
  while (ov::AdlNextNetwork(&position, &text) == 0) {
    BYTE addr[corlan::kNetAddrSize] = {};
    if (NetworkAddr(text, addr)) f(addr, NetworkName(text), position);
  }
}

// Progress of a write-back: the status window when the debug display is on,
// else the kept window shown without activation with the progress icon.
void vProgress(const std::string& text) {
  BridgeState& b = B();
  if (b.debugDisplay == 1) {
    vShowStatus(text);
    return;
  }
  ShowWindow(b.keptWindow, SW_SHOWNA);
  if (HDC dc = GetDC(b.keptWindow)) {
    if (HICON icon = LoadIconId(b.hInstance, kProgressIcon)) DrawIcon(dc, 0, 0, icon);
    ReleaseDC(b.keptWindow, dc);
  }
}

void vEndProgress() {
  BridgeState& b = B();
  if (b.debugDisplay == 1)
    vHideStatus();
  else
    ShowWindow(b.keptWindow, SW_HIDE);
}

// The wanted type of a poll entry's node: its type code, else the type whose
// device-type entry carries its object identifier; dropped without an entry in
// either table; else the kind's DEFAULT_ setting. 0 when none is left; the
// entry found in *entry.
WORD wWantedType(const mplkstor::PollEntryRef& p, BYTE* entry, bool forNewNode) {
  WORD words[mplkstor::kPollObjectIdMax] = {};
  WORD count = std::min<WORD>(p.object_id_count(), WORD(mplkstor::kPollObjectIdMax));
  for (WORD i = 0; i < count; ++i) words[i] = p.object_id(i);
  auto entryOf = [&](WORD type) {
    return type && (bGetTypeEntry(kTypeTable1, type, entry) || bGetTypeEntry(kTypeTable2, type, entry));
  };
  WORD type = p.type();
  for (int table : {kTypeTable1, kTypeTable2}) {
    if (type != 0 || count == 0) break;
    // Asked for no type, the check gives the type of the first entry that
    // carries the object identifier.
    char description[kDteDescriptionSize] = {};
    WORD found = 0;
    bCheckTypeOfOid(table, words, count, 0, description, &found);
    type = found;
  }
  if (entryOf(type)) return type;
  if (forNewNode && (type == 8976 || type == 8977 || type == 8981)) {
    if (entryOf(8976)) return 8976;
    std::memset(entry, 0, kDteSize);
    std::strcpy(reinterpret_cast<char*>(entry + kDteSymbol), "Router");
    translator::WriteLe16(entry + kDteType, 8976);
    return 8976;
  }
  char symbol[kDteSymbolSize] = {};
  WORD fallback = 0;
  std::string kind(p.kind());
  if (bDefaultSymbol(symbol, &fallback, kind.c_str(), sizeof symbol) && entryOf(fallback)) return fallback;
  return 0;
}

WORD wPollFlag(const mplkstor::PollEntryRef& p) {
  if (strcasecmp(std::string(p.kind()).c_str(), "BOX") != 0) return 0;
  return p.poll_class() == 0 ? 2 : p.poll_class() == 1 ? 1 : 0;
}

// The symbol of the node being written from its device-type entry, with the
// object identifier's text when the entry has one; then the description and
// type.
bool bSetSymbol(const mplkstor::PollEntryRef& p, const BYTE* entry, WORD type) {
  WORD words[mplkstor::kPollObjectIdMax] = {};
  WORD count = std::min<WORD>(p.object_id_count(), WORD(mplkstor::kPollObjectIdMax));
  for (WORD i = 0; i < count; ++i) words[i] = p.object_id(i);
  char oid[256] = {};
  if (!count || !corlan::ObjectIdToText(count, words, sizeof oid, oid)) oid[0] = '\0';
  auto text = [&](std::size_t at, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(entry + at), strnlen(reinterpret_cast<const char*>(entry + at), size - 1));
  };
  return ov::AdlSetSymbol(text(kDteSymbol, kDteSymbolSize), oid) == 0 &&
         ov::AdlSetDescription(text(kDteDescription, kDteDescriptionSize), type) == 0;
}

void vTraceUserName(int result, const char* which) {
  OutputDebugString(win::Format(" ADD USERNAME - %s (%s)\n", result == 0 ? "SUCCESSFUL" : "FAILED", which).c_str());
}

// Writes one poll entry into the address database; true when written.
bool bWriteEntryToOv(BYTE* entry) {
  mplkstor::PollEntryRef p(entry);
  BYTE ovAddress[openview::kAdlAddressSize] = {};
  if (!bMakeOvAddress(ovAddress, p.address().data())) return false;
  if (p.change() == mplkstor::kChangeRemove) return ov::AdlBeginWrite(ovAddress, 1) == 1;
  ov::AdlBeginWrite(ovAddress, 0);
  DWORD id = 0;
  BYTE typeEntry[kDteSize] = {};
  if (ov::AdlFindNode(ovAddress, &id) == 0 && id) {
    ov::AdlNode node;
    WORD current = 0;
    if (ov::AdlNodeDetails(id, &node) != 0 || ov::AdlNodeType(id, &current) != 0) return false;
    WORD wanted = wWantedType(p, typeEntry, false);
    if (!wanted) return false;
    if (current != wanted && bMayChangeType(current) && !bSetSymbol(p, typeEntry, wanted)) return false;
    if (ov::AdlWriteNode(wPollFlag(p)) != 0) return false;
    vTraceUserName(ov::AdlSetUserName(id, entry), "EXISTING");
    return true;
  }
  WORD wanted = wWantedType(p, typeEntry, true);
  if (!wanted) {
    // A kind without a default symbol is written as an unknown device.
    p.set_kind("UNKNOWN");
    char symbol[kDteSymbolSize] = {};
    WORD fallback = 0;
    if (!bDefaultSymbol(symbol, &fallback, "UNKNOWN", sizeof symbol) ||
        !(bGetTypeEntry(kTypeTable1, fallback, typeEntry) || bGetTypeEntry(kTypeTable2, fallback, typeEntry)))
      return false;
    wanted = fallback;
  }
  if (!bSetSymbol(p, typeEntry, wanted) || ov::AdlWriteNode(wPollFlag(p)) != 0) return false;
  if (ov::AdlFindNode(ovAddress, &id) != 0 || !id) return false;
  vTraceUserName(ov::AdlSetUserName(id, entry), "NEW");
  return true;
}

// Writes each network entry changed since the mark into the address database.
void vNetworkWriteBack() {
  BridgeState& b = B();
  if (!Lock()) return vSyncMessage(IDS_DB_OPEN_ERROR, MB_OK);
  BYTE entry[mplkstor::kNetworkEntrySize] = {};
  mplkstor::NetworkEntryRef n(entry);
  for (BOOL more = mplkstor::FirstNetworkEntry(b.tableHandle, entry); more;
       more = mplkstor::NextNetworkEntry(b.tableHandle, entry)) {
    if (!IsAfterMark(b.mark, n.stamp())) continue;
    std::string text = strAddrText(n.address().data());
    Unlock();
    vProgress(win::Format("Writing %s To HP DB", text.c_str()));
    if (!Lock()) {
      vEndProgress();
      return vSyncMessage(IDS_DB_OPEN_ERROR, MB_OK);
    }
    BYTE ovAddress[openview::kAdlAddressSize] = {};
    if (!bMakeOvAddress(ovAddress, n.address().data())) continue;
    DWORD id = 0;
    bool there = ov::AdlFindNetwork(text, &id) == 0 ||
                 (ov::AdlCheckNewNetwork(ovAddress) == 0 && ov::AdlCreateNetwork(ovAddress, &id) == 0);
    if (there && !n.name().empty()) {
      int r = ov::AdlSetNetworkName(id, std::string(n.name()));
      OutputDebugString(r == 0 ? " ADD USERNAME(NETWORK) - SUCCESSFUL (EXISTING)\n"
                               : " ADD USERNAME(NETWORK) - FAILED (EXISTING)\n");
    }
  }
  Unlock();
  vEndProgress();
}

// Where the last pass that stopped part way stopped: the count of changed
// entries it had reached and the address of the last one.
struct Resume {
  DWORD matched = 0;
  BYTE address[corlan::kNetAddrSize] = {};
};
// The bridge task's own, like the rest of its state.
Resume& LastStop() {
  static const win::TaskLocal<Resume> stop;
  return *stop;
}

// Writes the poll entries changed since the mark, from the position-th on;
// true with *next when ten were written and a continuation is due. A
// continuation walks on from the address where its pass stopped: walking from
// the first entry each time made a write-back of n entries take n * n / 10
// table reads.
bool bPollWriteBack(DWORD position, DWORD* next) {
  BridgeState& b = B();
  if (!Lock()) {
    vSyncMessage(IDS_DB_OPEN_ERROR, MB_OK);
    return false;
  }
  BYTE entry[mplkstor::kPollEntrySize] = {};
  mplkstor::PollEntryRef p(entry);
  WORD processed = 0;
  DWORD matched = 0;
  bool more = false;
  Resume& stop = LastStop();
  const bool resume = position != 0 && stop.matched == position;
  // The walk starts again at the entry the pass stopped at, counted as the
  // one before the position, as the walk from the first entry would find it.
  BOOL ok = resume ? mplkstor::PollEntryFrom(b.tableHandle, stop.address, entry)
                   : mplkstor::FirstPollEntry(b.tableHandle, entry);
  if (resume) matched = position - 1;
  stop.matched = 0;
  for (; ok; ok = mplkstor::NextPollEntry(b.tableHandle, entry)) {
    if (!IsAfterMark(b.mark, p.stamp())) continue;
    ++matched;
    if (matched < position) continue;
    std::string text = strAddrText(p.address().data());
    Unlock();
    vProgress(win::Format("Writing %s To HP DB", text.c_str()));
    if (!Lock()) {
      vEndProgress();
      vSyncMessage(IDS_DB_OPEN_ERROR, MB_OK);
      return false;
    }
    if (p.label().empty()) p.set_label(text);
    if (!bWriteEntryToOv(entry)) continue;
    if (p.change() == mplkstor::kChangeRemove) mplkstor::WritePollEntry(b.tableHandle, entry, mplkstor::kChangeRemove);
    if (++processed == kEntriesPerPass) {
      *next = matched;
      more = true;
      stop.matched = matched;
      corlan::CopyNetAddr(stop.address, p.address().data());
      break;
    }
  }
  Unlock();
  vEndProgress();
  return more;
}

// The kind of a node: by its type, else by the type its object identifier
// text names in the first device-type table.
bool bKindOfNode(WORD type, const std::string& objectId, char* kind) {
  if (bPollKindOfType(type, kind)) return true;
  WORD words[mplkstor::kPollObjectIdMax] = {};
  WORD count = 0;
  std::istringstream parts(objectId);
  for (std::string part; count < mplkstor::kPollObjectIdMax && std::getline(parts, part, '.');) {
    if (part.empty()) continue;
    char* end = nullptr;
    long v = std::strtol(part.c_str(), &end, 10);
    if (*end || v < 0 || v > 65535) return false;
    words[count++] = WORD(v);
  }
  WORD byOid = 0;
  return count && bTypeOfOid(words, count, &byOid) && byOid != type && bPollKindOfType(byOid, kind);
}

// The nodes of one buffered network into the poll table; the number of node
// steps made (nodes + 1), 0 when the network is not found.
DWORD dwEnumerateNetwork(const BYTE* network) {
  BYTE ovAddress[openview::kAdlAddressSize] = {};
  DWORD id = 0;
  if (!bMakeOvAddress(ovAddress, network) || ov::AdlFindNetwork(strAddrText(network), &id) != 0) return 0;
  DWORD calls = 0, node = 0;
  for (;;) {
    ++calls;
    if (ov::AdlNextNode(id, &node) != 0) break;
    ov::AdlNode details;
    WORD type = 0;
    if (ov::AdlNodeDetails(node, &details) != 0 || ov::AdlNodeType(node, &type) != 0) continue;
    BYTE addr[corlan::kNetAddrSize] = {};
    if (!NetworkAddr(details.address, addr)) continue;
    BYTE entry[mplkstor::kPollEntrySize] = {};
    mplkstor::PollEntryRef p(entry);
    corlan::CopyNetAddr(p.address().data(), addr);
    p.set_origin(mplkstor::kOriginBridge);
    p.set_node_id(node);
    p.set_change(mplkstor::kChangeAdd);
    p.set_poll_class(2);
    p.set_type(type);
    char kind[kKindFieldSize] = {};
    if (!bKindOfNode(type, details.objectId, kind)) continue;
    p.set_kind(kind);
    if (strcasecmp(kind, "BOX") == 0) {
      if (details.flags == 2) continue;
      p.set_poll_class(details.flags == 1 ? 1 : 2);
    }
    std::vector<WORD> objects;
    if (ov::ObjectsWithAddress(type, details.address, &objects) == 0)
      for (WORD object : objects) {
        std::string label;
        if (ov::Label(object, &label) == 0 && label.size() <= 42) {
          p.set_label(label);
          break;
        }
      }
    mplkstor::WritePollEntry(B().tableHandle, entry, mplkstor::kChangeAdd);
  }
  return calls;
}

// The ARP utility's schedule in the platform's settings: true to start it
// without asking.
bool bDiscoveryRuns() {
  char settings[256] = {};
  GetProfileString("OpenView", "OViniString", "", settings, sizeof settings);
  // A missing state asks: nothing said the utility may start on its own.
  int state = GetPrivateProfileInt("Discovery", "SchedState", -1, settings);
  if (state == 0) return true;
  if (state != 1) return false;
  char timers[60] = {};
  GetPrivateProfileString("Discovery", "SchedTimers", "", timers, sizeof timers, settings);
  std::istringstream tokens(timers);
  for (std::string token; tokens >> token;)
    if (token[0] != '0') return true;
  return false;
}

void vOnWatchdog(HWND hwnd) {
  BridgeState& b = B();
  if (bStartMplkProc(hwnd))
    PostMessage(hwnd, WM_USER + 103, b.syncWParam, 0);
  else
    PostMessage(hwnd, WM_USER + 113, 1, 0);
  TICKKILLTIMER(hwnd, kWatchdogTimer);
}

}  // namespace

BOOL vFullSync(HWND, WORD request) {
  BridgeState& b = B();
  if (!Reopen()) return FALSE;
  b.mark = mplkstor::CurrentStamp(0);
  const DWORD mark = b.mark;
  LONG db = nodebase::OpenDeviceDb();
  if (db <= 0) {
    vSyncMessage(IDS_DB_OPEN_ERROR, MB_OK);
    return FALSE;
  }
  noderec::CountDevices(db);
  noderec::CountDescriptions(db);
  nodebase::CloseDeviceDb(db);
  vPurgeBufferedDone();
  vShowStatus("Enumerating Flat Networks");
  if (!Lock()) {
    vHideStatus();
    vSyncMessage(IDS_DB_OPEN_ERROR, MB_OK);
    return FALSE;
  }
  BYTE poll[mplkstor::kPollEntrySize] = {};
  for (BOOL ok = mplkstor::FirstPollEntry(b.tableHandle, poll); ok; ok = mplkstor::NextPollEntry(b.tableHandle, poll))
    if (IsAfterMark(mark, mplkstor::PollEntryRef(poll).stamp()))
      mplkstor::WritePollEntry(b.tableHandle, poll, mplkstor::kChangeRemove);
  bClearArpInput();
  ForEachNetwork([](const BYTE* addr, const std::string& name, DWORD position) {
    bAddBufferedNetwork(addr, 0, name.c_str(), position);
    vTakeNetwork(addr, name, position);
  });
  Unlock();
  vHideStatus();
  if (!Lock()) {
    vSyncMessage(IDS_DB_OPEN_ERROR, MB_OK);
    return FALSE;
  }
  BOOL enumerated = TRUE;
  if (b.bufferedCount == 0) {
    vShowStatus("Enumerating The Map");
    b.flatNetsFound = 0;
    enumerated = vEnumerateMap(request, b.tableHandle);
    vHideStatus();
  }
  BYTE net[mplkstor::kNetworkEntrySize] = {};
  for (BOOL ok = mplkstor::FirstNetworkEntry(b.tableHandle, net); ok; ok = mplkstor::NextNetworkEntry(b.tableHandle, net))
    if (IsAfterMark(mark, mplkstor::NetworkEntryRef(net).stamp()))
      mplkstor::WriteNetworkEntry(b.tableHandle, net, mplkstor::kChangeRemove);
  bLoadPollList(b.tableHandle);
  Unlock();
  vCollectRouters();
  Broadcast(kDbChanged);
  if (b.bufferedCount > 0)
    PostEnumerate();
  else
    Broadcast(kTablesReady);
  if (request < kRequestWithHostDb && !enumerated) vSyncMessage(IDS_NO_HOSTDB, MB_OK);
  return TRUE;
}

BOOL bSyncNetworksOnly(HWND) {
  BridgeState& b = B();
  vPurgeBufferedDone();
  vShowStatus("Enumerating Flat Networks");
  if (b.tableHandle < 0 || !Lock()) {
    vHideStatus();
    vSyncMessage(IDS_DB_OPEN_ERROR, MB_OK);
    return FALSE;
  }
  bClearArpInput();
  ForEachNetwork([&](const BYTE* addr, const std::string& name, DWORD position) {
    bAddBufferedNetwork(addr, 0, name.c_str(), position);
    BYTE found[mplkstor::kNetworkEntrySize] = {};
    if (!mplkstor::FindNetworkEntry(b.tableHandle, addr, found)) vTakeNetwork(addr, name, position);
  });
  Unlock();
  vHideStatus();
  vFixAllNetsSegments();
  vCollectRouters();
  if (b.bufferedCount > 0) PostEnumerate();
  return TRUE;
}

BOOL bEnumerateDeviceBatch(HWND) {
  BridgeState& b = B();
  if (b.bufferedCount == 0) return FALSE;
  vShowStatus("Enumerating Devices");
  if (b.tableHandle < 0 || !Lock()) {
    vSyncMessage(IDS_DB_OPEN_ERROR, MB_OK);
    vHideStatus();
    return FALSE;
  }
  DWORD sum = 0, last = 0;
  BYTE addr[corlan::kNetAddrSize] = {};
  while (sum < kBatchCalls && bNextBufferedAddress(addr)) {
    last = dwEnumerateNetwork(addr);
    bMarkBufferedDone(addr);
    sum += last;
  }
  Unlock();
  if (last != 0) Broadcast(kDbChanged);
  if (b.bufferedCount > 0)
    PostEnumerate();
  else
    Broadcast(kTablesReady);
  vHideStatus();
  return TRUE;
}

BOOL bProcessMplkTables(HWND window, DWORD position) {
  BridgeState& b = B();
  if (!Reopen()) return FALSE;
  if (position == 0 && b.passRunning) return FALSE;
  b.passRunning = true;
  HCURSOR previous = SetCursor(LoadCursor(HINSTANCE(), IDC_WAIT));
  SetCapture(window);
  if (position == 0) vNetworkWriteBack();
  DWORD next = 0;
  bool more = bPollWriteBack(position, &next);
  if (position == 0) vFlushAllNets();
  SetCursor(previous);
  ReleaseCapture();
  if (more) {
    if (UINT message = RegisterWindowMessage("WM_PROCESS_MPLKTABLES")) {
      Yield();
      Yield();
      if (PostMessage(window, message, next, 0)) return TRUE;
    }
  }
  SetWindowLong(window, 4, LONG(mplkstor::CurrentStamp(0)));
  b.mark = mplkstor::CurrentStamp(0);
  b.passRunning = false;
  return TRUE;
}

BOOL bRunArpUtility(HWND window, UINT question) {
  BridgeState& b = B();
  if (b.arpGate == 0) return FALSE;
  if (!bDiscoveryRuns() &&
      MessageBox(window, strLoad(question).c_str(), kSyncCaption, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDNO) {
    bStartSyncTimer(window, kArpTimer);
    return FALSE;
  }
  bool started = bStartTask(window, "ARP -g0", SW_SHOW, &b.arp);
  bool timer = bStartSyncTimer(window, kArpTimer);
  return started && timer ? TRUE : FALSE;
}

void vOnArpTimer(HWND window) {
  if (bIsTaskAlive(B().arp)) return;
  TICKKILLTIMER(window, kArpTimer);
  ov::AdlArpEnded(window);
}

void vOnSyncTimer(HWND hwnd, UINT id) {
  if (id == kWatchdogTimer) vOnWatchdog(hwnd);
  if (id == kArpTimer) vOnArpTimer(hwnd);
}

void vSyncStep(HWND hwnd, WPARAM wParam) {
  BridgeState& b = B();
  // Every request's code is kept, so the watchdog's restart carries the last
  // one also when no yields are made.
  b.syncWParam = WORD(wParam);
  if (b.synced) {
    b.synced = 0;
    b.yieldCount = 0;
    PostMessage(HWND_BROADCAST, RegisterWindowMessage(kShutdownMessage), 0, 0);
    // The handle goes back before it is forgotten, so the reopen after the
    // restart does not leave one behind.
    if (b.tableHandle >= 0) mplkstor::ReleaseTables(b.tableHandle);
    b.tableHandle = -1;
    if (bStartSyncTimer(hwnd, kWatchdogTimer)) b.restartPending = 1;
    return;
  }
  if (b.yieldCount < b.numberOfYields) {
    PostMessage(hwnd, WM_USER + 103, wParam, 0);
    Yield();
    ++b.yieldCount;
    return;
  }
  if (bIsMplkProcAlive()) {
    vFullSync(hwnd, WORD(wParam));
    b.syncedMapName = strMapPath();
    b.synced = 1;
    b.restartPending = 0;
    return;
  }
  if (b.restartPending) return;
  MessageBox(hwnd, strLoad(IDS_MPLKPROC_GONE).c_str(), kSyncCaption, MB_OK | MB_ICONSTOP);
  PostMessage(hwnd, WM_USER + 113, 1, 0);
}

void vCollectRouters() {
  DWORD cursor = 0;
  std::string text;
  while (ov::AdlNextRouter(&cursor, &text) == 0) {
    BYTE addr[corlan::kNetAddrSize] = {};
    if (!NetworkAddr(text, addr)) break;
    bAddArpRouter(addr);
  }
}

}  // namespace maplink
