// Traps to alarms: the trap log (ring of the last alarms' details and the
// trace file), the alarm categories of the trap table, the traps from the
// platform's SNMP session and from the trap service, alarms deleted and
// cleared by the platform, and the trap popup with an alarm's details.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "alertdef/alertdef.h"
#include "alertsvc/alertsvc.h"
#include "bridge.h"
#include "corlan/corlan.h"
#include "farcoll/fararray.h"
#include "maplink/maplink.h"
#include "openview/ov.h"
#include "openview/traprecord.h"
#include "translator/bytes.h"
#include "translator/hpd.h"
#include "translator/traptable.h"
#include "translator/xltr.h"
#include "win/controls.h"
#include "win/cursor.h"
#include "win/gdi.h"
#include "win/memory.h"
#include "win/msgbox.h"
#include "win/profile.h"
#include "win/strings.h"
#include "win/tokens.h"
#include "win/trace.h"
#include "win/window.h"

namespace maplink {

namespace {

// Passed with the line number to the tracked memory calls, so a block can be traced to the place
// that took it.
constexpr char kModule[] = "OVTRAPS";
constexpr UINT kBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE;
constexpr UINT kCsSaveBits = 0x0800;
constexpr int kDefaultLogMax = 256;
// A setting above this falls back to kDefaultLogMax; it is not cut to the maximum.
constexpr int kMaxLogMax = 8192;
// Room for a whole ring element: the instance prefix, the detail text and the terminator share it.
constexpr std::size_t kDetailRoom = 272;
// The trap buffer holds the largest datagram the transports take.
constexpr WORD kTrapBufferSize = 2048;
// A trap of this severity also removes the alarms of its address, see vAddTrapToAlarm.
constexpr WORD kSeverityClear = 3;
// Used for traps whose descriptor matches none of the registered categories.
constexpr WORD kSeverityUnknown = 5;
constexpr UINT kWmMButtonDown = 0x0207;

using translator::ReadLe16;
using translator::ReadLe32;

std::string Clock() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// Text that came with a trap is traced with its control characters escaped,
// so a trap cannot forge lines of the trace.
std::string Escaped(const std::string& s) {
  std::string out;
  // The loop variable must be unsigned: as signed chars, bytes from 0x80 up would be negative and
  // count as control characters. A line feed comes out as the four characters \x0A.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

// An empty result means the directory is unknown, and vOpenTrapLog then keeps its defaults. The
// file name is appended directly, so the directory must end with its separator.
std::string CorlanIni() {
  char dir[256] = {};
  if (!corlan::GetSuiteDirectory(B().hInstance, dir, sizeof dir)) return {};
  return std::string(dir) + "CORLAN.INI";
}

// The instance number an element of the ring starts with (0 for an empty one).
unsigned InstanceOf(const char* element) { return element ? unsigned(std::strtoul(element, nullptr, 10)) : 0; }

// The ring element of an alarm instance, -1 when none.
int FindElement(WORD instance) {
  BridgeState& b = B();
  if (!b.ring) return -1;
  // Before the first wrap only elements up to nextIndex can be in use, afterwards the whole ring.
  // An empty element reads as 0, so a search for instance 0 finds the first empty one.
  int last = b.wrapped ? b.currentLogMax : b.nextIndex;
  for (int i = 0; i <= last && i < b.ring->GetSize(); ++i)
    if (InstanceOf(b.ring->GetAt(i)) == instance) return i;
  return -1;
}

// The object type of the agent's map object: through the address database,
// confirmed by the platform, else the first object named by the address.
short ObjectTypeOf(const BYTE* agent, const std::string& text) {
  BYTE ov[16];
  DWORD node = 0;
  short type = -1;
  // The address database's answer counts only when the platform confirms a type for the address
  // text; otherwise the walk below decides.
  if (bMakeOvAddress(ov, agent) && openview::OVAdlFindNode(ov, nullptr, &node) == 0 && node &&
      openview::OVAdlNodeType(node, &type) == 0) {
    short confirmed = -1;
    if (openview::OVObjectTypeOf(text.c_str(), &confirmed) == 0) return confirmed;
  }
  long cursor = -1;
  WORD id = 0;
  char name[openview::kAddressText] = {};
  // Names are compared exactly with the address text. When nothing matches, -1 is returned and
  // goes to the platform as the alarm's object type.
  while (openview::OVNextObject(&cursor, &id, &type, name) == 0)
    if (text == name) return type;
  return -1;
}

// The popup's text lives in a memory block whose handle is kept in window word 0. vShowTrapDetail
// stores it there after creating the window, and the window owns it until WM_DESTROY. Until then
// the word may be 0, and the text reads as empty.
LRESULT TrapPopupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto text = [&] {
    std::string s;
    HGLOBAL h(GetWindowWord(hwnd, 0));
    if (auto* p = static_cast<const char*>(GlobalLock(h))) {
      s.assign(p, strnlen(p, GlobalSize(h)));
      GlobalUnlock(h);
    }
    return s;
  };
  switch (message) {
    // Fits the window to its text and centres it on the screen.
    case WM_SIZE: {
      HDC dc = GetDC(hwnd);
      TEXTMETRIC tm;
      GetTextMetrics(dc, &tm);
      std::string t = text();
      // One line of text plus two widest characters of margin: 200 pixels of text with a width of
      // 14 give 228.
      int width = int(LOWORD(GetTextExtent(dc, t.c_str(), int(t.size())))) + 2 * tm.tmMaxCharWidth;
      int height = 2 * tm.tmHeight;
      ReleaseDC(hwnd, dc);
      RECT r;
      GetWindowRect(hwnd, &r);
      // MoveWindow brings another WM_SIZE; the comparison ends that, as the second pass finds the
      // size already right.
      if (r.right - r.left != width || r.bottom - r.top != height)
        MoveWindow(hwnd, (GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2,
                   width, height, FALSE);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      TEXTMETRIC tm;
      GetTextMetrics(dc, &tm);
      std::string t = text();
      TextOut(dc, tm.tmAveCharWidth, tm.tmHeight / 2, t.c_str(), int(t.size()));
      EndPaint(hwnd, &ps);
      // With the mouse captured, a click outside the popup reaches it as well and closes it. The
      // capture is released again before the window is destroyed.
      SetCapture(hwnd);
      return 0;
    }
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case kWmMButtonDown:
      ReleaseCapture();
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      // The word is zeroed after the block is freed, so a later message finds no stale handle.
      if (HGLOBAL h(GetWindowWord(hwnd, 0)); h) GlobalFree(h);
      SetWindowWord(hwnd, 0, 0);
      return 0;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

}  // namespace

// Writes to the trace file and the debug output when tracing is on, and does nothing otherwise. It
// does not escape its text, so callers pass anything that came with a trap through Escaped first.
void LogTrap(const std::string& text) {
  BridgeState& b = B();
  if (!b.traceOn) return;
  std::string line = "-- LogTrap(" + std::to_string(text.size()) + "): " + text + " --";
  if (b.trace) {
    std::fputs(line.c_str(), b.trace);
    std::fputs("\r\n", b.trace);
    // Flushed after each line, so the trace is complete up to the last call if the program stops
    // suddenly.
    std::fflush(b.trace);
  }
  OutputDebugString((line + "\n").c_str());
}

// Must run before traps are handled: it reads the settings, then creates the ring, and opens the
// trace file last. Without the ring vAddTrapToAlarm drops its traps.
void vOpenTrapLog(HWND) {
  BridgeState& b = B();
  b.currentLogMax = kDefaultLogMax;
  b.traceOn = false;
  std::string ini = CorlanIni();
  if (!ini.empty()) {
    int max = GetPrivateProfileInt("Trap Interface", "CurrentLogMax", kDefaultLogMax, ini.c_str());
    // The ring needs one element at least; more than it can sensibly hold is refused too.
    b.currentLogMax = max < 1 || max > kMaxLogMax ? kDefaultLogMax : max;
    b.traceOn = GetPrivateProfileInt("Trap Interface", "TraceLevel", 0, ini.c_str()) != 0;
  }
  b.ring = std::make_unique<CFarStringArray>();
  // A few elements more than the log uses, because FindElement looks up to and including index
  // currentLogMax; 256 gives 261 elements.
  b.ring->SetSize(b.currentLogMax + 5);
  b.nextIndex = 0;
  b.wrapped = 0;
  if (b.traceOn) {
    std::string dir = win::TaskWorkDir(GetCurrentTask());
    std::string path = (dir.empty() ? std::string(".") : dir) + "/" + kTraceFile;
    b.trace = std::fopen(path.c_str(), "wb");
    if (!b.trace) {
      // Without its file tracing is turned off altogether, the debug output included.
      b.traceOn = false;
      return;
    }
    std::string start = Clock() + " MAPLINK-OVTRAPS Starting ...";
    std::fputs((start + "\r\n").c_str(), b.trace);
    std::fflush(b.trace);
    OutputDebugString((start + "\n").c_str());
  }
}

// The registration for internal traps is withdrawn first, before the ring they are stored in goes
// away.
void vCloseTrapLog() {
  BridgeState& b = B();
  alertsvc::RegisterInternalTraps(HWND(), 0);
  if (b.trace) {
    std::fputs("\n\r--------", b.trace);
    std::fclose(b.trace);
    b.trace = nullptr;
  }
  b.traceOn = false;
  b.ring.reset();
}

// The handle is reset after the free, so the error paths and a later shutdown may both call this.
void vFreeTrapTable() {
  BridgeState& b = B();
  if (b.trapTable) alertdef::FreeTrapTable(b.trapTable);
  b.trapTable = HGLOBAL();
}

// Prepares the trap handling in steps that build on each other: trap table, alarm source, one
// category per trap code, internal trap message, and last the translator's table. A failure after
// the table was built frees it before returning FALSE.
BOOL bSetUpTraps(HWND client) {
  BridgeState& b = B();
  b.categories.fill(AlarmCategory());
  b.categoryCount = 0;
  HGLOBAL table;
  if (!alertsvc::BuildTrapTable(client, &table)) {
    MessageBox(HWND(), "Failed to start AlertSvc", "MAPLINK", MB_OK | MB_ICONSTOP);
    return FALSE;
  }
  // Stored before anything else can fail, since vFreeTrapTable frees the table through this field.
  b.trapTable = table;
  if (openview::OVRegisterAlarmSource("Tessaron", 0, "", "", "CORALARM.HLP", &b.alarmSource) != 0) {
    vFreeTrapTable();
    return FALSE;
  }
  auto* t = static_cast<BYTE*>(corlan::TrackedLock(table, kModule, __LINE__));
  if (!t) {
    vFreeTrapTable();
    return FALSE;
  }
  translator::TrapTableRef ref(t, GlobalSize(table));
  // ok ends the loops on an error, full when the category array is used up; both lead to FALSE
  // after the blocks are unlocked.
  bool ok = true, full = false;
  for (std::size_t i = 0; ok && !full && i < ref.count(); ++i) {
    // The table is nested: each entry has a block of codes, and each code a descriptor block with
    // the category's name, number and severity.
    auto* codes = static_cast<BYTE*>(corlan::TrackedLock(ref.codes_block(i), kModule, __LINE__));
    if (!codes) {
      ok = false;
      break;
    }
    for (WORD k = 0; ok && k < ref.code_count(i); ++k) {
      translator::TrapCodeEntryRef code(codes + k * translator::kTrapCodeEntrySize);
      HGLOBAL desc(code.descriptor());
      auto* d = static_cast<BYTE*>(corlan::TrackedLock(desc, kModule, __LINE__));
      if (!d) {
        ok = false;
        break;
      }
      const char* name = reinterpret_cast<const char*>(d + alertdef::kDescCategoryName);
      WORD id = 0;
      // categoryCount is both the number registered with the platform and the index of the next
      // array element, so it grows only after a successful registration.
      ok = openview::OVRegisterAlarmCategory(b.alarmSource, b.categoryCount, name, 0, ReadLe16(d + alertdef::kDescCategory),
                                             &id) == 0;
      // The descriptor's handle value is the key by which vAddTrapToAlarm finds the category of a
      // trap.
      if (ok) b.categories[b.categoryCount++] = {desc.value(), id, ReadLe16(d + alertdef::kDescSeverity)};
      corlan::TrackedUnlock(desc, kModule, __LINE__);
      // Checked right after the element was stored, so the index can't run past the array.
      // Reaching the limit counts as full even on the last code.
      if (ok && b.categoryCount >= kMaxCategories) {
        full = true;
        break;
      }
    }
    corlan::TrackedUnlock(ref.codes_block(i), kModule, __LINE__);
  }
  corlan::TrackedUnlock(table, kModule, __LINE__);
  if (full) MessageBox(HWND(), "Traps defined in MIB DB exceeds internal table size", "MAPLINK", MB_OK | MB_ICONSTOP);
  // The category for unknown traps takes the number after the last trap code. It is not registered
  // when the loops have failed already.
  if (full || !ok ||
      openview::OVRegisterAlarmCategory(b.alarmSource, b.categoryCount, "Unknown trap", 0, 0, &b.unknownCategory) != 0) {
    vFreeTrapTable();
    return FALSE;
  }
  b.internalTrapMessage = RegisterWindowMessage(kInternalTrapMessage);
  alertsvc::RegisterInternalTraps(client, b.internalTrapMessage);
  // On failure the steps are undone in reverse: translator, trap registration, then the table both
  // of them use.
  if (iSetTrapTable(table) < 0) {
    iDeInitXltr();
    MessageBox(HWND(), "Failed on iInitTrapServiceTemplate()", "OVTRAPS", MB_OK | MB_ICONSTOP);
    alertsvc::RegisterInternalTraps(HWND(), 0);
    vFreeTrapTable();
    return FALSE;
  }
  return TRUE;
}

// Takes a trap from the platform's SNMP session, encodes it again as a datagram and passes it to
// lDoRcvdTrap, so it is translated like a received one. A failure is logged and drops the trap.
void vOnSnmpTrap(DWORD session, DWORD farRecord) {
  DWORD avail = 0;
  // The token resolves to a pointer and the number of bytes behind it; a record that ends before
  // kTrapTailStart is ignored, as the fields read below could lie outside it.
  auto* record = static_cast<BYTE*>(win::ResolveFarToken(farRecord, &avail));
  if (!record || avail < openview::kTrapTailStart) return;
  translator::WriteLe16(record + openview::kTrapWordA, 0);
  translator::WriteLe16(record + openview::kTrapWordB, 0);
  HGLOBAL hAddr = corlan::TrackedAlloc(kBlockFlags, openview::kOvAddressSize, kModule, __LINE__);
  if (!hAddr) {
    LogTrap("Failed to hGLOBALALLOC() for NETADDR");
    return;
  }
  auto* addr = static_cast<BYTE*>(corlan::TrackedLock(hAddr, kModule, __LINE__));
  if (!addr) {
    LogTrap("Failed to hGLOBALLOCK() for NETADDR");
    corlan::TrackedFree(hAddr, kModule, __LINE__);
    return;
  }
  std::memcpy(addr, record + openview::kTrapAgent, openview::kOvAddressSize);
  char text[openview::kAddressText] = {};
  if (openview::OVNetAddrToString(addr, text, sizeof text) != 0)
    LogTrap("***OVNetAddrToString() failed, nError:" + std::to_string(ReadLe16(record + openview::kTrapError)));
  static const char* const kGeneric[] = {"Cold Start", "Warm Start", "Link Down", "Link Up", "Auth Failure",
                                         "Neighbor Loss"};
  WORD generic = ReadLe16(record + openview::kTrapGeneric);
  // In SNMP, generic type 6 means an enterprise-specific trap, so the specific number is logged.
  // Types 0 to 5 index the names above, and anything higher is logged without a name.
  if (generic == 6)
    LogTrap("Trap #" + std::to_string(ReadLe32(record + openview::kTrapSpecific)) + " from (" + Escaped(text) + ")");
  else
    LogTrap(std::string(generic < 6 ? kGeneric[generic] : "") + " Trap from (" + Escaped(text) + ")");
  HGLOBAL hBuf = corlan::TrackedAlloc(kBlockFlags, kTrapBufferSize, kModule, __LINE__);
  auto* buf = hBuf ? static_cast<BYTE*>(corlan::TrackedLock(hBuf, kModule, __LINE__)) : nullptr;
  if (!hBuf) LogTrap("Failed to hGLOBALALLOC() for hTrapBuf");
  else if (!buf) LogTrap("Failed to lpGLOBALLOCK() for lpTrapBuf");
  // Either failure above leaves buf null, so only the encoding is skipped and the clean-up below
  // still frees what was taken.
  if (buf) {
    // Goes in as the buffer's capacity and comes back as the length of the encoded trap.
    WORD length = kTrapBufferSize;
    if (int e = openview::OVSnmpEncode(session, record, buf, &length); e != 0)
      LogTrap("OVSnmpEncode() failed, nError:" + std::to_string(e));
    else
      lDoRcvdTrap(buf, length, record);
    // The encoded trap holds its community.
    std::memset(buf, 0, kTrapBufferSize);
    corlan::TrackedUnlock(hBuf, kModule, __LINE__);
  }
  if (hBuf) corlan::TrackedFree(hBuf, kModule, __LINE__);
  corlan::TrackedUnlock(hAddr, kModule, __LINE__);
  corlan::TrackedFree(hAddr, kModule, __LINE__);
}

// Translates an encoded trap into a message block and hands that block over to vAddTrapToAlarm,
// which is then responsible for freeing it. Returns 1 when the block was built, even if no alarm
// came of it, and 0 otherwise.
long lDoRcvdTrap(BYTE* buffer, WORD length, const BYTE* record) {
  char text[openview::kAddressText] = {};
  openview::OVNetAddrToString(record + openview::kTrapAgent, text, sizeof text);
  BYTE agent[corlan::kNetAddrSize] = {};
  // The platform's binary address and the suite's have different layouts, so the conversion goes
  // by way of the text.
  corlan::TextToNetAddr(agent, text);
  corlan::SetNetAddrKind(agent, 1);
  LogTrap("Converted netAgent Address:(" + Escaped(text) + ")");
  HGLOBAL h = hProcessSNMPDataServer(length, buffer, agent);
  if (!h) {
    LogTrap("hProcessSNMPDataServer(): unable to build HPD for trap from " + Escaped(text));
    return 0;
  }
  vAddTrapToAlarm(h);
  return 1;
}

// Owns hTrapMsg from the call on. It makes room in the ring, forwards the message to other
// applications, raises the alarm and stores the detail text under the alarm's instance. The block
// is freed on each path unless an application took it.
void vAddTrapToAlarm(HGLOBAL hTrapMsg) {
  BridgeState& b = B();
  auto* p = static_cast<BYTE*>(corlan::TrackedLock(hTrapMsg, kModule, __LINE__));
  if (!p) {
    LogTrap("Failed to GLOBALLOCK hTrapMsg, exiting");
    if (hTrapMsg) corlan::TrackedFree(hTrapMsg, kModule, __LINE__);
    return;
  }
  // With takers the block is only unlocked, since it is then theirs to use.
  auto release = [&](WORD takers) {
    corlan::TrackedUnlock(hTrapMsg, kModule, __LINE__);
    if (takers == 0) corlan::TrackedFree(hTrapMsg, kModule, __LINE__);
  };
  BYTE agent[corlan::kNetAddrSize] = {};
  if (!alertsvc::GetTrapNetAddr(p, GlobalSize(hTrapMsg), agent)) {
    LogTrap("Failed to GetTrapNetAddr from hTrapMsg, exiting");
    release(0);
    return;
  }
  char text[corlan::kNetAddrTextMax + 1] = {};
  corlan::NetAddrToText(agent, text, sizeof text);
  const std::string address = text;
  LogTrap("  " + Clock() + " Trap from:" + Escaped(address));
  // Without a descriptor the trap has no entry in the trap table, so it is neither forwarded nor
  // shown as an alarm.
  const WORD descriptor = ReadLe16(p + translator::kHpdDescriptor);
  if (descriptor == 0 || !b.ring) {
    LogTrap(" *** NO MIB data ***, exiting");
    release(0);
    return;
  }
  // The element about to be overwritten loses its alarm first, so the platform keeps none without
  // details here. With a maximum of 256, index 256 means element 0 is next; after a wrap, index 10
  // means element 10 is the oldest.
  if (b.wrapped || b.nextIndex >= b.currentLogMax) {
    int oldest = b.nextIndex >= b.currentLogMax ? 0 : b.nextIndex;
    unsigned instance = InstanceOf(b.ring->GetAt(oldest));
    LogTrap(" bump off old trap, inst=" + std::to_string(instance) + ", ");
    // An element whose alarm the platform deleted already reads as 0.
    if (instance) openview::OVDeleteAlarm(WORD(instance), nullptr);
  }
  // The number of takers is kept until the end, because the message is still read below for its
  // detail text.
  WORD takers = alertsvc::ForwardTrap(hTrapMsg, p, agent);
  LogTrap(" send to " + std::to_string(takers) + " appl, ");
  const AlarmCategory* category = nullptr;
  for (WORD i = 0; i < b.categoryCount; ++i)
    if (b.categories[i].descriptor == descriptor) category = &b.categories[i];
  WORD instance = 0;
  short type = -1;
  int result;
  WORD severity = kSeverityUnknown;
  // Captures by reference, so each call logs the result and instance as they stand at that moment.
  auto traceEvent = [&] {
    LogTrap("OVAlarmEvent()=" + std::to_string(result) + ", wObjType=" + std::to_string(WORD(type)) +
            ", wAlarmInst=" + std::to_string(instance) + ", DetailListCur=" + std::to_string(b.nextIndex));
  };
  if (!category) {
    LogTrap(" *** can NOT associate OV trap type");
    // The alarm is raised without an object type, under the category for unknown traps, and still
    // gets a ring element like any other.
    result = openview::OVAlarmEvent(-1, address.c_str(), kSeverityUnknown, WORD(-1), WORD(-1), b.unknownCategory, 0,
                                    nullptr, 0, &instance, nullptr);
  } else {
    type = ObjectTypeOf(agent, address);
    severity = category->severity;
    LogTrap("--->add trap to OV Alarm");
    result = openview::OVAlarmEvent(type, address.c_str(), severity, WORD(-1), WORD(-1), category->category, 0, nullptr,
                                    0, &instance, nullptr);
    // No instance means there is nothing to file the details under, so the alarm is tried once
    // more.
    if (!instance) {
      traceEvent();
      result = openview::OVAlarmEvent(type, address.c_str(), severity, WORD(-1), WORD(-1), category->category, 0,
                                      nullptr, 0, &instance, nullptr);
    }
    traceEvent();
    // A clearing trap removes the alarms of its address one by one: the most critical is fetched,
    // then deleted by the key in its record.
    if (severity == kSeverityClear) {
      BYTE alarm[openview::kAlarmRecordSize];
      // Ends when a delete removes nothing, so an alarm the platform keeps
      // cannot hold the bridge in this loop.
      while (openview::OVAlarmGetMostCritical(type, address.c_str(), WORD(-1), WORD(-1), alarm) == 0 &&
             openview::OVDeleteAlarm(0, alarm + openview::kAlarmKey) == 0) {
      }
    }
  }
  // Details are kept only for alarms the platform accepted.
  if (result == 0) {
    char prefix[16];
    // The instance goes in front of the text, separated by a caret, and FindElement searches by
    // it. Instance 42 gives "42^", which leaves 269 of the 272 bytes for the detail and its
    // terminator.
    std::snprintf(prefix, sizeof prefix, "%u^", instance);
    char detail[kDetailRoom] = {};
    alertsvc::TrapDetailText(hTrapMsg, WORD(kDetailRoom - std::strlen(prefix)), detail);
    std::string element = std::string(prefix) + detail;
    LogTrap("szTrapDetail: (" + Escaped(element) + ")");
    LogTrap("&szTrapDetail[" + std::to_string(std::strlen(prefix)) + "]: (" + Escaped(detail) + ")");
    // The index is reset here and not when it is increased, so between two traps it may equal
    // currentLogMax. The test for the oldest element above allows for that.
    if (b.nextIndex >= b.currentLogMax) {
      LogTrap("Reset CurrentAlarms index at " + std::to_string(b.nextIndex) + ", ");
      b.nextIndex = 0;
      b.wrapped = 1;
    }
    b.ring->SetAt(b.nextIndex, element.c_str());
    ++b.nextIndex;
  }
  release(takers);
}

// The element is emptied but stays in its place, so the others keep their positions. It then reads
// as instance 0, and vAddTrapToAlarm won't delete its alarm again.
void vOnAlarmDeleted(WORD instance) {
  BridgeState& b = B();
  LogTrap("  " + Clock() + " Delete:");
  LogTrap(" OV inst=" + std::to_string(instance));
  int at = FindElement(instance);
  if (at >= 0) b.ring->SetAt(at, "");
  else LogTrap("\n\rInternal Error: can't find alarm entry to be deleted");
}

// After an alarm is cleared, the poller is asked about the device. If it answers with a nonzero
// state, an alarm is raised again with the most critical severity left, or as clear when none is
// left.
void vOnAlarmCleared(const BYTE* record) {
  if (!record) return;
  WORD status = ReadLe16(record + openview::kAlarmStatus);
  // A record without a status, or one that was only a clear, needs no new alarm.
  if (status == 0 || status == kSeverityClear) return;
  char address[openview::kAddressText] = {};
  // One byte less than the buffer is copied, so the zero at its end remains as terminator.
  std::memcpy(address, record + openview::kAlarmAddress, openview::kAddressText - 1);
  short objType = short(ReadLe16(record + openview::kAlarmObjType));
  WORD objA = ReadLe16(record + openview::kAlarmObjA), objB = ReadLe16(record + openview::kAlarmObjB);
  DWORD poll = 0;
  if (HWND poller = FindWindow("POLClass", nullptr)) {
    BYTE addr[corlan::kNetAddrSize] = {};
    corlan::TextToNetAddr(addr, address);
    // The token must outlive the call that uses it. SendMessage returns only after the poller has
    // answered, and the token ends with this block.
    win::ScopedFarToken t(addr, sizeof addr);
    poll = DWORD(SendMessage(poller, WM_USER + 49, 0, LPARAM(t.token())));
  }
  OutputDebugString(win::Format("Clear alarm (status=%04x) for Device %s, Pol stat=%lx\n", status,
                                Escaped(address).c_str(), long(poll))
                        .c_str());
  // Reached also when no poller window exists, as poll then keeps its 0.
  if (poll == 0) return;
  BYTE alarm[openview::kAlarmRecordSize] = {};
  int rc = openview::OVAlarmGetMostCritical(objType, address, objA, objB, alarm);
  WORD critical = ReadLe16(alarm + openview::kAlarmStatus);
  OutputDebugString(win::Format("OVAlarmGetMostCritical(%04x,%s,%04x,%04x), rc=%d, return=(%04x,%s,%04x,%04x), status=%04x, ",
                                WORD(objType), Escaped(address).c_str(), objA, objB, rc,
                                ReadLe16(alarm + openview::kAlarmObjType), Escaped(address).c_str(),
                                ReadLe16(alarm + openview::kAlarmObjA), ReadLe16(alarm + openview::kAlarmObjB), critical)
                        .c_str());
  WORD severity = 0;
  // Only the answer that there is no alarm counts as clear; with other errors, or a zero status,
  // no event is sent.
  if (rc == 0 && critical) severity = critical;
  else if (rc == openview::kErrNoAlarm) severity = kSeverityClear;
  if (!severity) return;
  WORD instance = 0;
  openview::OVAlarmEvent(objType, address, severity, objA, objB, B().unknownCategory, 0, nullptr, 2, &instance, nullptr);
}

BOOL bRegisterTrapPopup(HINSTANCE instance) {
  WNDCLASS wc{};
  // Lets the system save the screen under the popup and restore it on closing, without repainting
  // the windows below.
  wc.style = kCsSaveBits;
  wc.lpfnWndProc = TrapPopupProc;
  // The extra bytes hold window word 0, where the popup keeps the handle of its text.
  wc.cbWndExtra = 10;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(HINSTANCE(), IDC_ARROW);
  wc.hbrBackground = GetStockObject(WHITE_BRUSH);
  wc.lpszClassName = kTrapPopupClass;
  return RegisterClass(&wc) ? TRUE : FALSE;
}

// Opens a popup for the alarm with this instance. The text comes from the ring, so an alarm whose
// element was overwritten or emptied is only logged.
void vShowTrapDetail(HWND client, WORD instance) {
  int at = FindElement(instance);
  if (at < 0) {
    LogTrap("\nInternal Error: can't find alarm entry to be detailed, wAlarmInst:" + std::to_string(instance));
    return;
  }
  std::string element = (const char*)B().ring->GetAt(at);
  // The first caret ends the instance number, so "42^Link Down" shows "Link Down" and carets
  // within the detail are kept.
  std::size_t caret = element.find('^');
  std::string detail = caret == std::string::npos ? std::string() : element.substr(caret + 1);
  HINSTANCE inst(GetWindowWord(client, GWW_HINSTANCE));
  HWND popup = CreateWindow(kTrapPopupClass, "", WS_POPUP | WS_DLGFRAME, 50, 40, 400, 180, HWND(), HMENU(), inst, nullptr);
  if (!popup) return;
  // Each popup keeps its own copy of the text.
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(detail.size() + 1));
  if (auto* p = static_cast<char*>(GlobalLock(copy))) {
    std::memcpy(p, detail.c_str(), detail.size() + 1);
    GlobalUnlock(copy);
  }
  // From here the window owns the block and frees it when destroyed. The handle has to be in place
  // before the window is shown and sized, as both read the text through it.
  SetWindowWord(popup, 0, copy.value());
  ShowWindow(popup, SW_SHOW);
  // Sent directly so the popup is fitted to its text now that the text is there, before the first
  // paint is forced.
  SendMessage(popup, WM_SIZE, 0, 0);
  UpdateWindow(popup);
}

}  // namespace maplink
