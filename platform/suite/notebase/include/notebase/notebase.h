// NOTEBASE, the description database: one description per address and kind
// (a device, a flat network, a segment), each with a 32-bit record id, kept in
// the station's device store, and the description dialog "RC_DESCRIBE_DLG" in
// which a person describes a device. The communities are secrets: they are
// handed only to the caller's buffer or record, never traced or shown (the
// dialog's community edits are masked). A description stored by ordinal 74,
// or changed in NOTEBASE's own dialog, is announced with the registered
// message WM_CRLX_DB_CHANGE (wParam its kind, lParam its record id) posted to
// HWND_BROADCAST; the bulk writes of ordinal 28 announce nothing. Each call
// carries its ordinal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/tasks.h"
#include "win/types.h"

namespace notebase {

// Buffer sizes of the callers (with the zero).
constexpr std::size_t kNameSize = 40;
constexpr std::size_t kReadCommunitySize = 62;
constexpr std::size_t kWriteCommunitySize = 80;

// Kinds of ordinal 67.
constexpr WORD kReadCommunity = 1;
constexpr WORD kWriteCommunity = 2;
constexpr WORD kDeviceTypeOnly = 3;

// Ordinal 45: the device's name into a buffer of kNameSize -> its length; 0
// (and "") when the address has no description and no stored host name.
int GetDeviceName(const std::uint8_t* addr, char* buffer);

// Ordinal 67: address, 0, kind, community buffer (kind 1: kReadCommunitySize,
// kind 2: kWriteCommunitySize; may be null), out device type -> nonzero when
// the address has a description. Kinds 1 and 2 write the community (cut to
// the buffer) and the device type; kind 3 only the device type. Without a
// description the community becomes "" and the device type is left as it was.
BOOL GetCommunity(const std::uint8_t* addr, WORD reserved, WORD kind, char* community, WORD* deviceType);

// --- command-line values (ordinal 42) ---
// Ordinal 42: address, kind (kReadCommunity or kWriteCommunity), community
// buffer of kWriteCommunitySize, out number -> nonzero when the address has a
// description. The number is the device type (kind 1 only). Without a
// description the community is "" and the number 0.
BOOL GetCommandValues(const std::uint8_t* addr, WORD kind, char* community, WORD* number);

// Description kinds and their texts: 1 "FLATNET", 2 "SEGMENT", 3 "UNKNOWN",
// 4 "BRIDGE", 5 "HUB", 17 "ROUTER"; bridges, hubs and routers are polled.
constexpr std::size_t kKindTextSize = 16;  // a kind text's buffer, with the zero
// Ordinal 78: the kind's text into a buffer of kKindTextSize -> nonzero; 0
// (and "") for a kind not listed.
BOOL GetKindText(WORD kind, char* buffer);
// Ordinal 80: 1 when devices of the kind are polled, else 0; the kind's text
// goes into the buffer (kKindTextSize, may be null) as with ordinal 78.
BOOL IsPolledKind(WORD kind, char* buffer);

// Ordinal 22: a connection to the description database (a NODEBASE
// connection, above 0; closed with NODEBASE ordinal 3), 0 when it cannot be
// opened.
LONG OpenDescriptionDb();

// --- announcements ---
// The registered message of a stored or changed description.
constexpr char kDbChangeMessage[] = "WM_CRLX_DB_CHANGE";

// --- access to a connection (ordinal 22's) ---
// Ordinals 24 and 63 begin an access that may write, ordinal 25 a read lock
// (a consistent view; writes on the connection are refused meanwhile). Each
// is nonzero when the connection is open and nests; ordinal 26 ends the
// innermost read lock or access, ordinal 64 the run of ordinal 63.
BOOL BeginAccess(LONG db);       // 24
BOOL LockDescriptions(LONG db);  // 25
void ReleaseDescriptions(LONG db);  // 26
BOOL BeginWriteRun(LONG db);     // 63
void EndWriteRun(LONG db);       // 64

// --- records ---
// Ordinal 27 attributes.
constexpr WORD kAttrName = 20;     // text, into a buffer of kNameSize
constexpr WORD kAttrNetAddr = 25;  // 11 bytes
// Ordinal 27: connection, record id, attribute, buffer -> nonzero when the
// record exists and the attribute is one of the above (an empty name is "").
BOOL ReadDescriptionAttribute(LONG db, DWORD recordId, WORD attribute, void* buffer);

// Codes of ordinal 28.
constexpr WORD kWriteAdd = 30;
constexpr WORD kWriteReplace = 32;
// Ordinal 28: connection, class (1 flat network, 2 segment, 3 other device,
// 4 bridge, 5 box: the description kind), code, 304-byte record
// (notebase/record.h) -> the record id (nonzero) on success. kWriteAdd fails
// (0) when the address already has a description of that kind, kWriteReplace
// when it has none. Announces nothing.
LONG WriteDescription(LONG db, WORD kind, WORD code, const std::uint8_t* record);

// Ordinal 68: connection, NetAddr, kind (kReadCommunity or kWriteCommunity),
// community buffer of kRecCommunitySize (record.h), out value (the device
// type handed on with each request; may be null) -> nonzero when the address
// has a description.
BOOL ReadCommunity(LONG db, const std::uint8_t* addr, WORD kind, char* community, WORD* value);
// Ordinal 69: the same, the value only.
BOOL ReadDeviceValue(LONG db, const std::uint8_t* addr, WORD* value);

// Ordinal 74: owner window, device-database connection (NODEBASE ordinal 2),
// 0, 0, description kind, application number, 304-byte record, text -> the
// record id (nonzero) when the description was added, or replaced (keeping
// its id) when the address had one of that kind; the address joins the
// devices when the kind is a device's. Success posts kDbChangeMessage.
LONG StoreDevice(HWND owner, LONG deviceDb, WORD reserved1, WORD reserved2, WORD kind, WORD application,
                 const std::uint8_t* record, const char* text);

// --- the description dialog ---
constexpr char kDescribeDialog[] = "RC_DESCRIBE_DLG";
constexpr WORD kAddressEdit = 1006;
constexpr WORD kDeviceNameEdit = 1007;
constexpr WORD kKindList = 1008;           // drop-down list of the kinds
constexpr WORD kReadCommunityEdit = 1009;  // masked
constexpr WORD kWriteCommunityEdit = 1010; // masked
constexpr WORD kOkButton = 1020;           // IDOK (1) acts the same
constexpr WORD kCancelButton = 1021;       // IDCANCEL (2) acts the same
// Longest entries, bounded by the record's fields: the address text, the name
// (record 11), the read community (record 51; also what every reader of
// ordinal 67 takes whole) and the write community (record 131).
constexpr std::size_t kAddressTextMax = 24;  // an IPX address text takes 21
constexpr std::size_t kNameMax = kNameSize - 1;
constexpr std::size_t kReadCommunityMax = kReadCommunitySize - 1;
constexpr std::size_t kWriteCommunityMax = kWriteCommunitySize - 1;

// Texts of ordinal 7.
constexpr WORD kTextCaption = 49;        // "Device Description"
constexpr WORD kTextUnusableAddress = 61;

// Ordinal 18: owner window, action name ("OV_HUB_ADD", ...: it chooses the
// kind first shown), application number, default NetAddr (may be null), a
// text, 0, 0, mode -> a description handle (a global block), 0 on failure.
// The dialog of ordinal 19 takes it over and frees it when it is destroyed;
// until then the caller frees it with GlobalFree.
HGLOBAL NewDescription(HWND owner, const char* action, WORD application, const std::uint8_t* addr, const char* text,
                       WORD reserved1, WORD reserved2, WORD mode);
// Ordinal 20: NOTEBASE's module handle, which holds its dialogs; 0 when it
// cannot be loaded.
HINSTANCE DescriptionModule();
// Ordinal 19: module (ordinal 20), dialog name (kDescribeDialog), owner, the
// caller's dialog procedure (MakeProcInstance of a DLGPROC), description
// handle -> the modeless dialog, 0 on failure (the handle then stays the
// caller's). The procedure gets WM_INITDIALOG with the description handle in
// lParam and hands the messages it does not handle to ordinal 2.
HWND ShowDescriptionDialog(HINSTANCE module, const char* dialogName, HWND owner, PROCINSTANCE proc,
                           HGLOBAL description);
// Ordinal 2: the dialog's default processing -> the dialog procedure's
// result. WM_INITDIALOG fills the fields from the description handle;
// OK (1, 1020) takes the input as ordinal 10 does, stores it as ordinal 74
// does (announcing it) and destroys the dialog; Cancel (2, 1021) destroys it;
// WM_DESTROY clears the community edits. The description handle is freed
// once the caller's procedure has had WM_DESTROY.
BOOL DescriptionDialogDefault(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Ordinal 10: dialog, 304-byte record (zeroed by the caller), out kind ->
// nonzero when the input is complete (an address that parses and a kind): the
// record and kind are filled and the dialog's input is taken (its fields and
// buttons wait for ordinal 16). 0, with the focus on the entry that is
// missing, otherwise.
BOOL TakeDescriptionInput(HWND dialog, std::uint8_t* record, WORD* kind);
// Ordinal 16: dialog, taken: 0 gives the fields and buttons back to the user.
void SetInputTaken(HWND dialog, WORD taken);
// Ordinal 77: dialog, button id, focus: the button becomes the default push
// button; a nonzero focus also moves the focus to it.
void SetDefaultButton(HWND dialog, WORD button, WORD focus);
// Ordinal 7: dialog, text id, caption id, message-box style -> the box's
// answer; 0 (no box) for a text NOTEBASE does not have.
int DescriptionWarning(HWND dialog, WORD text, WORD caption, UINT style);

}  // namespace notebase
