// The network-map platform an application such as MAPLINK runs under, as its
// applications see it. The platform is a program of the desktop ("openview",
// window "Network Map") that keeps the map model: objects in submaps, the
// address database, alarms with their sources and categories, menus, symbol
// types and the applications it starts. An application talks to it through
// the client calls below, each a SendMessage of WM_USER + the call's number
// to the platform's window (wParam: the client window; lParam: a far token
// of the call's argument record, into which results are written), and
// through the libraries OVLIB, OVADL, OVSNMP, OVSNMPED and WINSNMP. The
// platform tells the client window of its notices with WM_USER+100 to +142
// and of waiting traps with WM_USER+601. Client state is the calling task's;
// the libraries' trap intake and counters are desktop-wide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "win/messages.h"
#include "win/tasks.h"
#include "win/types.h"

namespace openview {

inline constexpr const char* kProgramName = "openview";
inline constexpr const char* kWindowTitle = "Network Map";
inline constexpr const char* kWindowClass = "OVPlatformWindow";

// Client call numbers (WM_USER + n to the platform window).
enum Call : WORD {
  kCallStart = 200,
  kCallInitComplete = 202,
  kCallExit = 203,
  kCallMapName = 219,
  kCallSetObjectText = 222,
  kCallSetLabel = 224,
  kCallObjectOfAddress = 234,
  kCallNetworkName = 239,
  kCallDropObject = 241,
  kCallNextObject = 256,
  kCallNextObjectOfType = 257,
  kCallObjectLabel = 260,
  kCallSymbolType = 261,
  kCallAddMenu = 262,
  kCallFindMenu = 263,
  kCallAddMenuItem = 264,
  kCallAddSeparator = 265,
  kCallCurrentSubmap = 266,
  kCallAlarmSource = 271,
  kCallAlarmCategory = 272,
  kCallSubmap = 274,
  kCallCurrentObject = 275,
  kCallDeleteAlarm = 280,
  kCallMostCritical = 284,
  kCallSetIcon = 286,
  kCallAlarmEvent = 287,
  kCallGetLabel = 293,
  kCallCreateObject = 294,
  kCallPosition = 297,
};

// Requests of the map interface (WM_USER + n to the platform window, logged
// under the function's name).
enum MapRequest : WORD {
  kMapNextObject = 400,
  kMapObjectInfo,
  kMapAddresses,
  kMapChildren,
  kMapObjectOfName,
  kMapObjectsWithAddress,
  kMapSetLabel,
  kMapChangeName,
  kMapBindAddress,
  kMapCreateSymbol,
  kMapChangeSymbolType,
  kMapRegisterName,
  kAdlRegisterAddress,
  kAdlAddressesOfName,
  kMapRequestEnd
};

// Notices to the client window (WM_USER + n).
constexpr UINT kNoticeMenuItem = WM_USER + 100;
constexpr UINT kNoticeAppString = WM_USER + 101;
constexpr UINT kNoticeSync = WM_USER + 103;
constexpr UINT kNoticeMapRenamed = WM_USER + 106;  // wParam 0: the open map has a new path
constexpr UINT kNoticeObjectAdded = WM_USER + 116;  // wParam type, lParam kAddedByUser | object id
constexpr DWORD kAddedByUser = 0x00200000;
constexpr UINT kNoticeExit = WM_USER + 113;
constexpr UINT kNoticeAlarmDeleted = WM_USER + 118;
constexpr UINT kNoticeAlarmDetails = WM_USER + 122;
constexpr UINT kNoticeTrapWaiting = WM_USER + 601;

// Results.
constexpr int kOk = 0;
constexpr int kErrClass = 300;
constexpr int kErrWindow = 301;
constexpr int kErrNoPlatform = 302;
constexpr int kErrNoAlarm = 1409;
constexpr int kErrFailed = 212;   // OVInitComplete's failure code
constexpr int kErrNoSuchObject = 303;
constexpr int kErrBadValue = 304;     // a kind value, flag or sub-kind the platform does not know
constexpr int kErrNameKnown = 309;    // +239: the network name is known already

// Sizes of the texts in the argument records (with the zero).
constexpr std::size_t kAddressText = 66;
constexpr std::size_t kNameText = 80;
constexpr std::size_t kShortText = 10;
constexpr std::size_t kMapNameSize = 142;   // a map path of at most 141 characters
constexpr std::size_t kIconPathText = 260;
constexpr std::size_t kNetworkNameText = 22;  // +239
constexpr std::size_t kAdlAddressSize = 16;   // the address database's form (a prefix of kOvAddressSize)
constexpr std::size_t kAdlRecordSize = 510;   // OVADL ordinal 24
constexpr std::size_t kMaxListIds = 1000;     // ids in one list answer
constexpr std::size_t kMaxAddresses = 16;     // addresses in one answer

// The OpenView alarm record of WM_USER+118 and OVAlarmGetMostCritical.
constexpr std::size_t kAlarmInstance = 0;   // 16
constexpr std::size_t kAlarmSeverity = 2;   // 16
constexpr std::size_t kAlarmCategory = 4;   // 16
constexpr std::size_t kAlarmObjType = 6;    // 16
constexpr std::size_t kAlarmObjA = 8;       // 16
constexpr std::size_t kAlarmObjB = 10;      // 16
constexpr std::size_t kAlarmStatus = 12;    // 16
constexpr std::size_t kAlarmKey = 14;       // 8 bytes
constexpr std::size_t kAlarmAddress = 22;   // kAddressText
constexpr std::size_t kAlarmRecordSize = kAlarmAddress + kAddressText;

// --- client calls (each logged by the platform) ---
// Parses "%s %d %d %d %d" (path, two numbers, the platform window, a fourth
// number), registers a class named after the program and the second number
// (8 extra bytes) with `proc`, creates the hidden client window as a popup
// owned by the platform window and sends WM_USER+200. 0 and the window, or
// kErrClass, kErrWindow, kErrNoPlatform.
int OVClientStart(HINSTANCE instance, WNDPROC proc, const char* cmdLine, HWND* client);
// 0 tells the platform start-up succeeded. 212: the platform shows its text
// for 212 in a warning box and the client window is destroyed.
int OVInitComplete(int code);
// Destroys the client window, then tells the platform (WM_USER+203).
void OVClientExit();
// The open map's name and path (each cut to size - 1).
int OVGetMapName(char* name, char* path, std::size_t size);
// WM_USER+275: sub-kind 2 gives the current object's id in *value; sub-kind 1
// tells the platform a value.
int OVCurrentObject(WORD subKind, WORD* value);
// WM_USER+234: the object type of the map object with that address text; 0
// and *type, or kErrNoSuchObject.
int OVObjectTypeOf(const char* address, short* type);
// WM_USER+256: the next object after *cursor (start with -1); 0 with its id,
// type and selection name (kAddressText), else kErrNoSuchObject.
int OVNextObject(long* cursor, WORD* id, short* type, char* name);
// WM_USER+271: registers an alarm source; 0 and its id.
int OVRegisterAlarmSource(const char* name, WORD flags, const char* a, const char* b, const char* help, WORD* source);
// WM_USER+272: registers a category; 0 and its id.
int OVRegisterAlarmCategory(WORD source, WORD index, const char* name, WORD flags, DWORD value, WORD* category);
// WM_USER+287: raises an alarm; 0 and its instance.
int OVAlarmEvent(short objType, const char* address, WORD severity, WORD objA, WORD objB, WORD category,
                 DWORD value, const char* text, WORD flag, WORD* instance, BYTE* record);
// WM_USER+284: the most critical alarm of an object into `record`
// (kAlarmRecordSize): 0, or kErrNoAlarm.
int OVAlarmGetMostCritical(short objType, const char* address, WORD objA, WORD objB, BYTE* record);
// WM_USER+280: deletes an alarm by instance (key null) or by its 8-byte key.
int OVDeleteAlarm(WORD instance, const BYTE* key);
// WM_USER+261: registers a symbol type.
int OVRegisterSymbolType(WORD type);
// WM_USER+262 / 263: a top-level menu by text (parent -1), its id.
int OVAddMenu(short parent, const char* text, const char* status, short* menu);
int OVFindMenu(short parent, const char* text, short* menu);
// WM_USER+264 / 265.
int OVAddMenuItem(short menu, const char* text, WORD item, WORD kind, short symbolType, const char* status);
int OVAddSeparator(short menu);
// WM_USER+260: an object's label (kNameText) and its object type.
int OVObjectLabel(WORD id, char* label, WORD* word);
// WM_USER+274 sub-kind 3: an object's name (its selection name, which names
// its submap); sub-kind 2: the object whose submap has that name (selection
// name, else label); sub-kind 7: the objects in the submap of object `id`, as
// a movable block of 16-bit ids the caller frees (0 when there are none).
int OVObjectName(WORD id, char* name);
int OVSubmapOfName(const char* name, WORD* id);
int OVSubmapObjects(WORD id, WORD* count, HGLOBAL* list);
// WM_USER+241: drops object `id` of `type` from the submap `submap`
// (kErrNoSuchObject when it is not there with that type).
int OVDropObject(const char* submap, WORD id, short type, const char* text);
// WM_USER+257: the next object of `type` whose selection name is `text` or
// that carries the address `text`, after *cursor (start with -1): 0 with its
// id and the name of the submap it lies in; else kErrNoSuchObject.
int OVNextObjectOfType(short type, const char* text, long* cursor, WORD* id, char* submap);
// WM_USER+222: the object's text: its selection name becomes `text`.
int OVSetObjectText(WORD id, const char* text);
// WM_USER+224 / +293: set and read an object's label (kNameText).
int OVSetLabel(WORD id, const char* label);
int OVGetLabel(WORD id, char* label);
// WM_USER+297: the object's four position values.
int OVGetPosition(WORD id, short* position);
// WM_USER+294: a new object in the submap named `submap` with the type,
// position, kind value (only 28 is known; else kErrBadValue), selection name
// `address` and label; 0 and its id.
int OVCreateObject(const char* submap, short type, const short* position, WORD kind, const char* address,
                   const char* label, WORD* id);
// WM_USER+239: a network's name (at most 21 characters) with its object
// type: 0 when new, kErrNameKnown when the platform knows the name already.
int OVSetNetworkName(const char* name, short type);
// WM_USER+286: an object's icon file.
int OVSetIcon(WORD id, const char* path);
// Any call by number with an argument record the caller lays out.
LRESULT OVCall(WORD number, void* record, DWORD size);

// --- the map interface (each 0 on success; lists come back as movable
// blocks the caller frees) ---
// The object after *id in the open map (start with -1); 0 while objects remain.
int MapNextObject(long* id);
// An object's type and selection name (kAddressText).
int MapObjectInfo(WORD id, short* type, char* name);
// The addresses bound to (type, name): *count addresses of kOvAddressSize
// bytes each in *block (OVNetAddrToString reads them).
int MapAddresses(short type, const char* name, WORD* count, HGLOBAL* block);
// The objects in the submap of object `id` (16-bit ids).
int MapChildren(WORD id, WORD* count, HGLOBAL* list);
// The first object with that selection name.
int MapObjectOfName(const char* name, WORD* id);
// The objects of `type` that carry the address text (16-bit ids).
int MapObjectsWithAddress(short type, const char* address, WORD* count, HGLOBAL* list);
int MapSetLabel(WORD id, const char* label);
// Changes an object's selection name; only flag 2 is known (else kErrBadValue).
// Its submap keeps its objects once no object has the old name.
int MapChangeName(WORD id, const char* name, WORD flag);
// Binds (flag 0) or releases (flag 1) an address (kAdlAddressSize bytes) for
// (type, name).
int MapBindAddress(const BYTE* address, short type, const char* name, WORD flag);
// A new object in the submap of `parent` (kind value 28 only); 0 and its id.
int MapCreateSymbol(WORD parent, short type, const short* position, WORD kind, const char* label, const char* name,
                    WORD* id);
int MapChangeSymbolType(WORD id, short type);
// Registers an object name with its type (again is no fault).
int MapRegisterName(const char* name, short type);
// The address database: registers an address (kAdlAddressSize bytes) for
// (type, text); and the addresses registered or bound under a name, as
// MapAddresses gives them (kErrNoSuchObject when there are none).
int AdlRegisterAddress(const BYTE* address, short type, const char* text, WORD flags);
int AdlAddressesOfName(const char* name, WORD* count, HGLOBAL* block);

// The client window and platform window of the calling task (0 before the
// start).
HWND ClientWindow();
HWND PlatformWindow();

// --- OVLIB ---
// Ordinal 1: the platform's default processing of a client window message
// (trap datagrams arrive here); DefWindowProc for the rest.
LRESULT OVDefProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Ordinal 121: a 35-byte OpenView address as text ("10.1.2.3", or an IPX
// "network:node"); 0 on success.
int OVNetAddrToString(const BYTE* ovAddress, char* out, WORD size);
// Ordinal 122: text to an OpenView address (35 bytes); 0 on success.
int OVStringToNetAddr(const char* text, BYTE* ovAddress);

// --- OVADL (the address database) ---
// Ordinal 54: registers the client with the address database; nonzero fails.
int OVAdlRegister(HWND client, WORD flags);
// Ordinal 18: address text to the 16-byte address form; 0 on success.
int OVAdlAddress(const char* text, BYTE* out);
// Ordinal 33: the node of a 16-byte address: 0 with its id (nonzero).
int OVAdlFindNode(const BYTE* address, BYTE* reserved, DWORD* node);
// Ordinal 27: a node's object type; 0 on success.
int OVAdlNodeType(DWORD node, short* type);
// Ordinal 24: the network form of an address text into a kAdlRecordSize
// record, as text at its start ("10.1.2.3", "0000002A:00608C010203"); 0 on
// success.
int OVAdlAddressRecord(const char* text, BYTE* record);
// Ordinal 73: registers an address text for (name, type); 0 on success.
int OVAdlRegisterName(const char* address, const char* name, short type);
// Ordinal 75: the address database entry after *position (start with 0): 0
// with its type, address text and name (kAddressText each), nonzero at the end.
int OVAdlNextEntry(DWORD* position, short* type, char* address, char* name);

// --- OVSNMP (the SNMP session and trap registration) ---
using TrapCallback = void (*)(DWORD session, DWORD farRecord);
// Ordinal 12: opens the session; nonzero fails.
int OVSnmpOpen(HINSTANCE instance, const char* cmdLine);
// Ordinal 5: registers `client` for traps whose enterprise begins with the
// filter (count 32-bit sub-identifiers). The first registration binds the
// trap port (settings [SNMP] TrapPort, default 162); nonzero when it cannot.
int OVSnmpRegisterTraps(HWND client, const DWORD* filter, WORD count);
// Ordinal 3: hands the trap record announced by WM_USER+601 (its lParam) to
// the callback (a proc instance of TrapCallback), then wipes and frees it.
int OVSnmpTakeTrap(LPARAM announced, PROCINSTANCE callback);
// Ordinal 17: ends the client's trap registration (the port is closed).
int OVSnmpEndTraps(HWND client);
// Ordinal 6: closes the session.
int OVSnmpClose(HINSTANCE instance);

// --- OVSNMPED ---
// Ordinal 3: encodes a trap record as an SNMPv1 message into buffer; *length
// holds the room and gets the message's length. 0, 1 room too small, 2 the
// record cannot be encoded.
int OVSnmpEncode(DWORD session, const BYTE* record, BYTE* buffer, WORD* length);

// --- WINSNMP ---
// Ordinal 999.
int WinSnmpCleanup(int reserved);

// Registers the platform program with the desktop.
void RegisterPlatformProgram();

}  // namespace openview
