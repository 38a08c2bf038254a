// The bridge's own state and the operations its modules share. All of it is
// the running task's (TaskLocal), as a program's data segment was.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "corlan/netaddr.h"
#include "win/strings.h"
#include "win/tasks.h"
#include "win/types.h"

class CFarStringArray;
class CBridgeFrame;

namespace maplink {

// String table ids.
enum : UINT {
  IDS_MAPLINK_INI = 1,
  IDS_DB_OPEN_ERROR = 1202,
  IDS_XLTR_INIT = 1210,
  IDS_TIMED_OUT = 1211,
  IDS_NO_DEVICE = 1212,
  IDS_XLTR_ERROR = 1213,
  IDS_BAD_PARAMETER = 1217,
  IDS_DEVICE_EXISTS = 1220,
  IDS_NOT_ADVANCED = 1222,
  IDS_OV_API = 1223,
  IDS_FLATNET_IN_SUBMAP = 1224,
  IDS_SEGMENT_IN_SUBMAP = 1225,
  IDS_MPLKPROC_GONE = 1226,
  IDS_NO_HOSTDB = 1233,
  IDS_ARP_QUESTION = 1234,
  IDS_EXPECTED_ETHERNET = 1228,
  IDS_EXPECTED_TOKENRING = 1229,
  IDS_COMPOUND_SYMBOL = 1230,
  IDS_OTHER_TYPE = 1231,
  IDS_TYPE_UNKNOWN = 1236,
  IDS_NOT_HUB = 1237,
  IDS_SNMP_OPEN = 1239,
  IDS_TRAP_PORT = 1240,
  IDS_FRAME_TITLE = 1402,
  IDS_BAD_PASSWORD = 2002,
  IDS_VERIFY_MISMATCH = 2003,
  IDS_PASSWORD_FILE = 2004,
  IDS_OPEN_PASSWORD_FILE = 2005,
  IDS_TOO_MANY_USERS = 2006,
  IDS_ADD_USER_ERROR = 2007,
  IDS_NO_SUCH_USER = 2008,
  IDS_DELETE_USER_ERROR = 2009,
  IDS_USER_EXISTS = 2011,
  IDS_DESCRIBE_SECTION = 3000,
  IDS_ADD_DEVICE_SECTION = 3001,
};

struct AlarmCategory {
  WORD descriptor = 0;
  WORD category = 0;
  WORD severity = 0;
};
constexpr std::size_t kMaxCategories = 256;

struct TaskTriple {
  HINSTANCE instance;
  HTASK task;
  HWND window;
};

// One add being described: each description dialog has its own, so an older
// dialog's OK or Cancel acts on its own object.
struct AddState {
  HWND dialog;  // 0 until the dialog's first message
  std::string kind, action;
  WORD objectId = 0, objectType = 0, currentObject = 0;
  std::array<BYTE, corlan::kNetAddrSize> defaultAddr{};
};

struct BridgeState {
  HWND hwndClient;
  HINSTANCE hInstance;
  CBridgeFrame* frame = nullptr;
  // The seven messages registered at start-up, 0 until then.
  UINT wmAddCrlxDevice = 0, wmProcessCrlxBuffers = 0, wmUpdateOvLable = 0, wmCrlxDbChange = 0, wmRepagcAdded = 0,
       wmProcessMplkTables = 0, wmUpdatePollList = 0;
  WORD wTrapRegistration = 1;
  PROCINSTANCE trapCallback = 0;
  int userLevel = -1;
  bool exited = false;

  // Traps to alarms.
  int currentLogMax = 256;
  std::unique_ptr<CFarStringArray> ring;
  WORD nextIndex = 0;
  WORD wrapped = 0;
  std::array<AlarmCategory, kMaxCategories> categories{};
  WORD categoryCount = 0;
  WORD alarmSource = 0;
  WORD unknownCategory = 0;
  HGLOBAL trapTable;
  UINT internalTrapMessage = 0;
  bool traceOn = false;
  std::FILE* trace = nullptr;

  // Identification queue.
  LONG session = 0;
  LONG descriptionDb = 0;
  bool xltrStarted = false;
  HWND hwndXltr;
  HGLOBAL identifyTable, allNetsTable;
  WORD queueCount = 0, allNetsCount = 0;
  // A pump request during a run is kept and posted again when the run ends.
  bool pumpRunning = false, pumpAgain = false, queueClosed = false;
  std::vector<AddState> adds;
  PROCINSTANCE addDeviceProc = 0;

  // Synchronisation.
  HWND keptWindow;
  LONG tableHandle = -1;
  HWND statusWindow;
  TaskTriple mplkproc, arp;
  int debugDisplay = 0, arpGate = 0;
  corlan::NetAddr subnetMask;
  std::string syncedMapName;
  WORD flatNetsFound = 0;
  // The map-open step: synced, a restart waiting for the watchdog, the
  // re-posts made so far and the request's wParam they carry.
  WORD synced = 0, restartPending = 0, yieldCount = 0, syncWParam = 0;
  // Entries stamped after the mark were changed by another program.
  DWORD mark = 0;
  bool passRunning = false;

  // Device buffer.
  HGLOBAL deviceBuffer;
  WORD bufferHeld = 0, bufferedCount = 0;

  // Device-type tables.
  HGLOBAL typeTable1, typeTable2, kindTable;
  WORD typeCount1 = 0, typeCount2 = 0, kindCount = 0;
  std::string flatnetIconE, flatnetIconT, pollList, symbolDir;
  int numberOfYields = 10;
};
BridgeState& B();

// --- messages ---
std::string strLoad(UINT id);
// An exclamation box captioned with the application's name, after the
// exclamation beep.
void vWarnText(const std::string& text);
template <class... A>
void vWarnMessage(UINT id, const A&... args) {
  vWarnText(win::Format(strLoad(id).c_str(), args...));
}
int iOutOfMemory();

// --- traps ---
void vOpenTrapLog(HWND client);
void vCloseTrapLog();
void LogTrap(const std::string& text);
BOOL bSetUpTraps(HWND client);
void vOnSnmpTrap(DWORD session, DWORD farRecord);
long lDoRcvdTrap(BYTE* buffer, WORD length, const BYTE* record);
void vAddTrapToAlarm(HGLOBAL hTrapMsg);
void vOnAlarmDeleted(WORD instance);
void vOnAlarmCleared(const BYTE* record);
void vShowTrapDetail(HWND client, WORD instance);
BOOL bRegisterTrapPopup(HINSTANCE instance);
void vFreeTrapTable();

// --- synchronisation ---
BOOL bInitMapSync(HWND client);
BOOL vEndMapSync();
BOOL bStartTask(HWND window, const char* command, int show, TaskTriple* out);
BOOL bIsTaskAlive(const TaskTriple& t);
BOOL bIsMplkProcAlive();
BOOL bStartMplkProc(HWND window);
BOOL bStartSyncTimer(HWND window, UINT id);
void vSyncMessage(UINT id, UINT type);
void vSyncStep(HWND hwnd, WPARAM wParam);
// Timers 100 (the watchdog) and 101 (the ARP utility's end).
void vOnSyncTimer(HWND hwnd, UINT id);
BOOL vFullSync(HWND hwnd, WORD request);
BOOL bSyncNetworksOnly(HWND hwnd);
BOOL bEnumerateDeviceBatch(HWND hwnd);
BOOL bProcessMplkTables(HWND window, DWORD position);
BOOL bRunArpUtility(HWND window, UINT question);
void vOnArpTimer(HWND window);
// Appends the platform's routers to ARPINPUT.INI.
void vCollectRouters();
void vShowStatus(const std::string& text);
void vHideStatus();

// --- identification queue ---
BOOL bOpenIdentifyQueue(HWND client);
void vCloseIdentifyQueue();
// Frees the queue's entries and table (the close's share a pump run left).
void vFreeIdentifyEntries();

// --- adding devices ---
bool bIsFlatNetKind(const std::string& kind);
bool bIsSegmentKind(const std::string& kind);
// The kind of an object type; *handled false for the types that get no
// dialog; "" for a type listed in [Add Device].
std::string strKindOfType(WORD type, bool* handled);
std::string strActionOfKind(const std::string& kind);
// An [Add Device] value: the kind before the first comma, the action after.
void vSplitAddDevice(const std::string& value, std::string* kind, std::string* action);
// The description dialog's procedure (exported).
BOOL BADDDEVDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
HWND hOnAddDevice(HWND client, WORD type, WORD object);
HWND vAddDeviceDialog(HWND client, WORD object, WORD type, const char* kindName);
int iIdentifyQueueAdd(const BYTE* record, const char* kind, WORD objectType, WORD objectId, WORD currentObject,
                      WORD descKind, WORD purpose);
void vPumpIdentifyQueue(HWND client);
int iOnIdentifyResult(HWND client, HGLOBAL hpd);
int iOnRepeaterAgentAdded(HGLOBAL block);
BOOL bDeferAllNets(WORD type, const char* address, const char* name);
void vFlushAllNets();
void vFixAllNetsSegments();

// --- device types ---
BOOL bLoadDeviceTypes(HINSTANCE instance);
void vFreeDeviceTypes();
// Table 1 holds the maker's and the named vendors' types, table 2 the rest.
enum : int { kTypeTable1 = 1, kTypeTable2 = 2 };
// Lookups in table 1.
BOOL bIsKnownType(WORD type);
BOOL bTypeHasSymbol(const char* symbol, WORD type);
BOOL bTypeOfOid(const WORD* words, WORD count, WORD* type);
BOOL bIsHubOid(const WORD* words, WORD count);
BOOL bIsHubType(WORD type);
// The first entry of the type in table 1, else in table 2, is a router.
BOOL bIsRouterType(WORD type);
// Per table: 1 when the first entry matching the answer has the given type;
// 0 with that entry's description (41 bytes) and type when it has another;
// 0 with the outputs untouched when none matches.
BOOL bCheckTypeOfOid(int table, const WORD* words, WORD count, WORD type, char* description, WORD* entryType);
// Per table: the whole first entry of the type (kDteSize bytes).
BOOL bGetTypeEntry(int table, WORD type, BYTE* entry);
// Per table: the next entry from the cursor (0 starts a walk) with that
// symbol, any entry for a null symbol; moves the cursor past it.
BOOL bNextTypeBySymbol(int table, const char* symbol, UINT* cursor, WORD* type);
// Kinds are 41-byte texts.
BOOL bPollKindOfType(WORD type, char* kind);
BOOL bKindOfSymbol(const char* symbol, char* kind, WORD type);
BOOL bSetSymbolKind(const char* symbol, const char* kind);
// The DEFAULT_<kind> setting: "symbol,type-in-hex"; 1 when the type is not 0.
BOOL bDefaultSymbol(char* symbol, WORD* type, const char* kind, int symbolSize);
BOOL bMayChangeType(WORD type);
// The value of a result's first object in a new tracked block, locked, that
// the caller unlocks and frees; 1 whenever the HPD locks.
BOOL bGetResultValue(HGLOBAL hpd, HGLOBAL* block, BYTE** pointer);

// --- map objects ---
BOOL bMakeOvAddress(BYTE* ovAddress, const BYTE* netAddr);
BOOL bCreateDeviceBuffer();
BOOL bFreeDeviceBuffer();
BOOL bAddBufferedNetwork(const BYTE* netAddr, DWORD value, const char* name, DWORD position);
BOOL bNextBufferedAddress(BYTE* out);
BOOL bMarkBufferedDone(const BYTE* netAddr);
// Frees the records already enumerated, keeping the waiting ones in order.
void vPurgeBufferedDone();

BOOL bOvTextToNetAddr(BYTE* out, const char* text);
BOOL bMaskNetAddr(const BYTE* addr, const BYTE* mask, BYTE* out);
BOOL bIsAddrEmpty(const BYTE* addr);
BOOL vEnumerateMap(WORD request, LONG table);
BOOL bUpdatePollEntry(WORD object);
BOOL bOnUpdateLabel(WORD object, HGLOBAL handle);
BOOL bRenameFlatNet(WORD object, const char* newName);
BOOL bSetNetworkEntryName(const BYTE* addr, WORD type, const char* name);
BOOL bSetLabelsByAddress(const char* kindName, const char* label, const BYTE* addr);
BOOL bFindNetObject(const BYTE* addr, WORD netClass, WORD* id, const char* name);
// The network table entry of a network found: its name (when it fits), the
// position and the repeater address when there is one.
void vWriteNetworkEntry(LONG table, const BYTE* network, const std::string& name, DWORD position, const BYTE* repeater);

// --- side files ---
// A NetAddr's text (CORLAN 13), and a text in upper case.
std::string strAddrText(const BYTE* addr);
std::string strUpper(std::string s);
// The open map's path ("UNTITLED" for a new map), "" when it cannot be read.
std::string strMapPath();
BOOL bAddToPollList(const BYTE* addr, WORD type, const char* kind);
BOOL bCopyPollList(const char* previousPath);
BOOL bLoadPollList(LONG table);
// The platform's lookup of a poll list line: an object of the type carries
// the address.
BOOL bObjectOfTypeHasAddress(WORD type, const char* address);
BOOL bReadRepeaterAddr(const BYTE* network, BYTE* repeater);
BOOL bWriteRepeaterAddr(const BYTE* network, const BYTE* repeater);
BOOL bMoveRepeaterAddrs(const char* previousPath);
BOOL bClearArpInput();
BOOL bAddArpSubnet(const BYTE* addr);
BOOL bAddArpRouter(const BYTE* addr);

// --- settings ---
BOOL bReadSyncSettings();
BOOL bReadMapLinkIni(UINT sectionId, const char* key, char* out, int size);
BOOL bIsBasicListed(const char* text);

}  // namespace maplink
