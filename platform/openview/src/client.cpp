// The client calls: each a SendMessage to the platform window with the
// call's record behind a far token.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "calls.h"
#include "openview/ov.h"
#include "translator/bytes.h"
#include "win/memory.h"
#include "win/tokens.h"
#include "win/window.h"

namespace openview {

namespace {

using translator::ReadLe16;
using translator::ReadLe32;
using translator::WriteLe16;
using translator::WriteLe32;

// One task's connection to the platform, filled by OVClientStart and reset by OVClientExit. The
// handles may outlive their windows, so the calls test them with IsWindow before use. className is
// kept because UnregisterClass needs the same name again at exit.
struct ClientState {
  HWND client;
  HWND platform;
  HINSTANCE instance;
  std::string className;
};
// State is held per task, so functions take no connection argument. Before OVClientStart succeeds
// the platform handle is not a window, and a call then ends with kErrNoPlatform.
const win::TaskLocal<ClientState> kClient;

// Copies at most size - 1 characters and writes no terminator of its own. It relies on r being
// zero-filled, which leaves a zero after the text; a 10-byte field takes 9 characters, and longer
// text is cut silently. Null text leaves the field empty. The field must lie wholly inside r.
void Put(std::vector<BYTE>& r, std::size_t at, std::size_t size, const char* text) {
  if (!text) return;
  std::size_t n = strnlen(text, size - 1);
  std::memcpy(r.data() + at, text, n);
}

// Stops at the first zero or at the end of the field, so a field filled to its last byte without a
// terminator is still read within bounds.
std::string Get(const std::vector<BYTE>& r, std::size_t at, std::size_t size) {
  std::size_t n = 0;
  while (n < size && r[at + n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(r.data() + at), n);
}

// SendMessage returns after the receiver has handled the message, so on return r already holds the
// answer and the callers can read their output fields from the same buffer.
int Send(WORD number, std::vector<BYTE>& r) { return int(OVCall(number, r.data(), DWORD(r.size()))); }

// Writes n 16-bit values two bytes apart. A null v writes zeros, and negative values keep their
// bit pattern: -5 is stored as 0xFFFB and becomes -5 again when read back as a short.
void Words(std::vector<BYTE>& r, std::size_t at, const short* v, int n) {
  for (int i = 0; i < n; ++i) WriteLe16(r.data() + at + 2 * std::size_t(i), WORD(v ? v[i] : 0));
}

// A list answer (count at `countAt`, `each` bytes an item from `listAt`)
// becomes a movable block of the caller's; none when the count is 0.
void TakeList(const std::vector<BYTE>& r, std::size_t countAt, std::size_t listAt, std::size_t each,
              std::size_t most, WORD* count, HGLOBAL* block) {
  // The count comes from the answer, so it is capped at the number of items the record has room
  // for; otherwise the copy below could read past the end of r.
  WORD n = std::min<WORD>(ReadLe16(r.data() + countAt), WORD(most));
  // Both outputs get a defined value before any early return. A caller that passes no block still
  // learns the count.
  if (block) *block = HGLOBAL();
  if (count) *count = n;
  if (!block || n == 0) return;
  // The block holds the bare items with no header: 3 items of 35 bytes give 105 bytes. The caller
  // owns it and must release it with GlobalFree.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(n * each));
  if (auto* p = static_cast<BYTE*>(GlobalLock(h))) {
    std::memcpy(p, r.data() + listAt, n * each);
    GlobalUnlock(h);
    *block = h;
  } else {
    // Without a usable block the count goes back to 0, so a nonzero count together with a
    // requested block means that the block exists.
    if (h) GlobalFree(h);
    if (count) *count = 0;
  }
}

// out has no length argument. It must have room for the field's text plus a terminator, up to size
// + 1 bytes when the field contains no zero. A null out skips the read.
void GetText(const std::vector<BYTE>& r, std::size_t at, std::size_t size, char* out) {
  if (out) std::strcpy(out, Get(r, at, size).c_str());
}

}  // namespace

HWND ClientWindow() { return kClient->client; }
HWND PlatformWindow() { return kClient->platform; }

// Common path of the calls that carry a record. The message is WM_USER plus the call number,
// wParam names the client window and lParam carries the token, or 0 without a record. With no
// platform window nothing is sent and the record stays as the caller filled it, so outputs read
// from it are zeros or the caller's own inputs.
LRESULT OVCall(WORD number, void* record, DWORD size) {
  ClientState& c = *kClient;
  if (!IsWindow(c.platform)) return kErrNoPlatform;
  // The token must stay in scope until SendMessage has returned, since the receiver reaches the
  // record through it while handling the message.
  win::ScopedFarToken token(record, size);
  return SendMessage(c.platform, WM_USER + number, WPARAM(c.client.value()), LPARAM(record ? token.token() : 0));
}

// Parses the command line, registers a class, creates a hidden zero-size popup owned by the
// platform window, then announces it. A failure on the way returns an error with *client left
// null, and the task's window handles are stored just when the window exists.
int OVClientStart(HINSTANCE instance, WNDPROC proc, const char* cmdLine, HWND* client) {
  if (client) *client = HWND();
  char path[256] = {};
  int second = 0, platform = 0, fourth = 0, first = 0;
  // Five fields are required: a path without blanks, then four decimal numbers. The width 255
  // leaves room for the terminator in path.
  if (!cmdLine || std::sscanf(cmdLine, "%255s %d %d %d %d", path, &first, &second, &platform, &fourth) != 5)
    return kErrNoPlatform;
  // Handles are 16 bits wide, so the mask also accepts one printed as a signed number: -25536
  // becomes 40000.
  HWND owner(WORD(platform & 0xFFFF));
  if (!IsWindow(owner)) return kErrNoPlatform;
  ClientState& c = *kClient;
  // The class is named after the program (its file name without folder and
  // extension) and the second number.
  std::string name = path;
  // The folder goes first, so that a dot in a folder name cannot cut the result. With second = 7,
  // "C:\APPS.OLD\MON.EXE" becomes "MON.EXE", then "MON", and the class is "MON7".
  if (std::size_t slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
  if (std::size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  c.className = name + std::to_string(second);
  WNDCLASS wc{};
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = 8;
  wc.hInstance = instance;
  wc.lpszClassName = c.className.c_str();
  if (!RegisterClass(&wc)) return kErrClass;
  HWND w = CreateWindow(c.className.c_str(), "", WS_POPUP, 0, 0, 0, 0, owner, HMENU(), instance, nullptr);
  if (!w) {
    // The class was registered a moment ago; removing it lets a later start register the same name
    // again.
    UnregisterClass(c.className.c_str(), instance);
    return kErrWindow;
  }
  // The state is stored before the start message goes out, so client calls made while that message
  // is being handled already find the platform.
  c.client = w;
  c.platform = owner;
  c.instance = instance;
  // lParam packs two values: the instance in the low word and the command line's last number in
  // the high word. Instance 0x1234 with 2 gives 0x00021234.
  SendMessage(owner, WM_USER + kCallStart, WPARAM(w.value()), LPARAM(DWORD(instance.value()) | (DWORD(fourth) << 16)));
  if (client) *client = w;
  return kOk;
}

// Reports the outcome of the client's own initialisation. The platform's answer to the message is
// not passed on: the result is kOk whenever the platform window exists, even if code is an error.
// The stored state remains, so OVClientExit can still finish the cleanup.
int OVInitComplete(int code) {
  ClientState& c = *kClient;
  if (!IsWindow(c.platform)) return kErrNoPlatform;
  SendMessage(c.platform, WM_USER + kCallInitComplete, WPARAM(c.client.value()), LPARAM(code));
  // On 212 the platform has shown its warning; the client window goes.
  if (code == kErrFailed && IsWindow(c.client)) DestroyWindow(c.client);
  return kOk;
}

// The order matters: the window is destroyed before its class is unregistered, because Windows
// refuses to unregister a class that still has windows. The state is cleared last, since the steps
// before it need the platform handle, the class name and the instance. After OVInitComplete has
// destroyed the window, the IsWindow test skips that step.
void OVClientExit() {
  ClientState& c = *kClient;
  HWND client = c.client;
  if (IsWindow(client)) DestroyWindow(client);
  if (IsWindow(c.platform)) SendMessage(c.platform, WM_USER + kCallExit, WPARAM(client.value()), 0);
  if (!c.className.empty()) UnregisterClass(c.className.c_str(), c.instance);
  c = ClientState();
}

// Unlike the other calls, the texts travel in two shared global blocks whose 16-bit handles are
// put in the record. Both blocks are freed here. The single size applies to name and path alike,
// so each non-null buffer must hold that many bytes.
int OVGetMapName(char* name, char* path, std::size_t size) {
  HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, kMapNameSize);
  HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, kMapNameSize);
  std::vector<BYTE> r(rec::kMapNameRecord);
  WriteLe16(r.data() + rec::kMapNameHandle, a.value());
  WriteLe16(r.data() + rec::kMapPathHandle, b.value());
  // The call is made just when both allocations succeeded; the loop below still runs after a
  // failure, to empty the outputs and free whichever block exists.
  int result = a && b ? Send(kCallMapName, r) : kErrFailed;
  for (auto [h, out] : {std::pair{a, name}, std::pair{b, path}}) {
    // A size of 0 leaves the buffer untouched, which also keeps size - 1 from wrapping around.
    if (out && size) {
      out[0] = '\0';
      if (auto* p = static_cast<const char*>(GlobalLock(h))) {
        // Bounded by both buffers, with one byte kept for the terminator: a size of 20 copies at
        // most 19 characters. The blocks start zeroed, so an unanswered call yields an empty
        // string.
        std::size_t n = strnlen(p, std::min(size - 1, kMapNameSize - 1));
        std::memcpy(out, p, n);
        out[n] = '\0';
        GlobalUnlock(h);
      }
    }
    if (h) GlobalFree(h);
  }
  return result;
}

// value goes both ways: its content is sent, 0 if null, and then replaced by the field's content
// after the call. If the platform is gone it keeps its old value.
int OVCurrentObject(WORD subKind, WORD* value) {
  std::vector<BYTE> r(rec::kCurRecord);
  WriteLe16(r.data() + rec::kCurSubKind, subKind);
  WriteLe16(r.data() + rec::kCurValue, value ? *value : 0);
  int result = Send(kCallCurrentObject, r);
  if (value) *value = ReadLe16(r.data() + rec::kCurValue);
  return result;
}

// *type is written whatever the result, and is 0 when the call could not be sent, so check the
// result before using it.
int OVObjectTypeOf(const char* address, short* type) {
  std::vector<BYTE> r(rec::kOfAddrRecord);
  Put(r, rec::kOfAddrText, kAddressText, address);
  int result = Send(kCallObjectOfAddress, r);
  if (type) *type = short(ReadLe16(r.data() + rec::kOfAddrType));
  return result;
}

// To walk the objects, pass the same cursor variable again, as the answer overwrites it. A null
// cursor sends -1 on each call and so cannot advance.
int OVNextObject(long* cursor, WORD* id, short* type, char* name) {
  std::vector<BYTE> r(rec::kNextRecord);
  WriteLe32(r.data() + rec::kNextCursor, DWORD(cursor ? *cursor : -1));
  int result = Send(kCallNextObject, r);
  // The step through int32_t restores the sign where long is wider than 32 bits: 0xFFFFFFFF must
  // come back as -1, not 4294967295.
  if (cursor) *cursor = long(std::int32_t(ReadLe32(r.data() + rec::kNextCursor)));
  if (id) *id = ReadLe16(r.data() + rec::kNextId);
  if (type) *type = short(ReadLe16(r.data() + rec::kNextType));
  if (name) std::strcpy(name, Get(r, rec::kNextName, kAddressText).c_str());
  return result;
}

int OVObjectLabel(WORD id, char* label, WORD* word) {
  std::vector<BYTE> r(rec::kLblRecord);
  WriteLe16(r.data() + rec::kLblId, id);
  int result = Send(kCallObjectLabel, r);
  GetText(r, rec::kLblText, kNameText, label);
  if (word) *word = ReadLe16(r.data() + rec::kLblWord);
  return result;
}

namespace {
// One call number serves several queries, chosen by kind: 3 takes an id and gives a name, 2 takes
// a name and gives an id, 7 takes an id and gives a list. r is rebuilt zeroed here and left with
// the answer for the caller to unpack.
int Submap(WORD kind, WORD id, const char* name, std::vector<BYTE>& r) {
  r.assign(rec::kSubRecord, 0);
  WriteLe16(r.data() + rec::kSubKind, kind);
  WriteLe16(r.data() + rec::kSubId, id);
  Put(r, rec::kSubName, kAddressText, name);
  return Send(kCallSubmap, r);
}
}  // namespace

int OVObjectName(WORD id, char* name) {
  std::vector<BYTE> r;
  int result = Submap(3, id, nullptr, r);
  GetText(r, rec::kSubName, kAddressText, name);
  return result;
}

int OVSubmapOfName(const char* name, WORD* id) {
  std::vector<BYTE> r;
  int result = Submap(2, 0, name, r);
  if (id) *id = ReadLe16(r.data() + rec::kSubId);
  return result;
}

// The ids are 2 bytes each and at most kMaxListIds are returned. The caller frees the list; it is
// null when there are none.
int OVSubmapObjects(WORD id, WORD* count, HGLOBAL* list) {
  std::vector<BYTE> r;
  int result = Submap(7, id, nullptr, r);
  TakeList(r, rec::kSubCount, rec::kSubIds, 2, kMaxListIds, count, list);
  return result;
}

int OVDropObject(const char* submap, WORD id, short type, const char* text) {
  std::vector<BYTE> r(rec::kDropRecord);
  Put(r, rec::kDropName, kAddressText, submap);
  WriteLe16(r.data() + rec::kDropId, id);
  WriteLe16(r.data() + rec::kDropType, WORD(type));
  Put(r, rec::kDropText, kAddressText, text);
  return Send(kCallDropObject, r);
}

// The cursor works as in OVNextObject, while type and text must be supplied again on each step
// because the record is built anew.
int OVNextObjectOfType(short type, const char* text, long* cursor, WORD* id, char* submap) {
  std::vector<BYTE> r(rec::kOtRecord);
  WriteLe16(r.data() + rec::kOtType, WORD(type));
  Put(r, rec::kOtText, kAddressText, text);
  WriteLe32(r.data() + rec::kOtCursor, DWORD(cursor ? *cursor : -1));
  int result = Send(kCallNextObjectOfType, r);
  if (cursor) *cursor = long(std::int32_t(ReadLe32(r.data() + rec::kOtCursor)));
  if (id) *id = ReadLe16(r.data() + rec::kOtId);
  GetText(r, rec::kOtName, kAddressText, submap);
  return result;
}

int OVSetObjectText(WORD id, const char* text) {
  std::vector<BYTE> r(rec::kTextRecord);
  WriteLe16(r.data() + rec::kTextId, id);
  Put(r, rec::kTextText, kAddressText, text);
  return Send(kCallSetObjectText, r);
}

namespace {
// The same text field carries the label in and out. Setting passes no out, so the answer's text is
// ignored; getting passes no in, so the field is sent empty.
int Label(WORD number, WORD id, const char* in, char* out) {
  std::vector<BYTE> r(rec::kLabelRecord);
  WriteLe16(r.data() + rec::kLabelId, id);
  Put(r, rec::kLabelText, kNameText, in);
  int result = Send(number, r);
  GetText(r, rec::kLabelText, kNameText, out);
  return result;
}
}  // namespace

int OVSetLabel(WORD id, const char* label) { return Label(kCallSetLabel, id, label, nullptr); }
int OVGetLabel(WORD id, char* label) { return Label(kCallGetLabel, id, nullptr, label); }

// position must have room for four shorts, or be null to get the result alone.
int OVGetPosition(WORD id, short* position) {
  std::vector<BYTE> r(rec::kPosRecord);
  WriteLe16(r.data() + rec::kPosId, id);
  int result = Send(kCallPosition, r);
  for (std::size_t i = 0; position && i < 4; ++i) position[i] = short(ReadLe16(r.data() + rec::kPosValues + 2 * i));
  return result;
}

// position points to four shorts; null sends four zeros. Null texts go out as empty fields, and
// *id is 0 if the call could not be sent.
int OVCreateObject(const char* submap, short type, const short* position, WORD kind, const char* address,
                   const char* label, WORD* id) {
  std::vector<BYTE> r(rec::kCrRecord);
  Put(r, rec::kCrSubmap, kAddressText, submap);
  WriteLe16(r.data() + rec::kCrType, WORD(type));
  Words(r, rec::kCrPos, position, 4);
  WriteLe16(r.data() + rec::kCrKind, kind);
  Put(r, rec::kCrAddr, kAddressText, address);
  Put(r, rec::kCrLabel, kNameText, label);
  int result = Send(kCallCreateObject, r);
  if (id) *id = ReadLe16(r.data() + rec::kCrId);
  return result;
}

int OVSetNetworkName(const char* name, short type) {
  std::vector<BYTE> r(rec::kNetRecord);
  Put(r, rec::kNetName, kNetworkNameText, name);
  WriteLe16(r.data() + rec::kNetType, WORD(type));
  return Send(kCallNetworkName, r);
}

int OVSetIcon(WORD id, const char* path) {
  std::vector<BYTE> r(rec::kIconRecord);
  WriteLe16(r.data() + rec::kIconId, id);
  Put(r, rec::kIconPath, kIconPathText, path);
  return Send(kCallSetIcon, r);
}

// A single 32-bit field is both the id to continue from and the id found, so the caller feeds the
// result straight back in. Null sends -1.
int MapNextObject(long* id) {
  std::vector<BYTE> r(rec::kMnRecord);
  WriteLe32(r.data() + rec::kMnId, DWORD(id ? *id : -1));
  int result = Send(kMapNextObject, r);
  if (id) *id = long(std::int32_t(ReadLe32(r.data() + rec::kMnId)));
  return result;
}

int MapObjectInfo(WORD id, short* type, char* name) {
  std::vector<BYTE> r(rec::kInfoRecord);
  WriteLe16(r.data() + rec::kInfoId, id);
  int result = Send(kMapObjectInfo, r);
  if (type) *type = short(ReadLe16(r.data() + rec::kInfoType));
  GetText(r, rec::kInfoName, kAddressText, name);
  return result;
}

namespace {
// The record is allocated with room for kMaxAddresses items of 35 bytes, because the answer is
// written into the same buffer. The caller receives the items packed at that spacing.
int Addresses(WORD number, short type, const char* name, WORD* count, HGLOBAL* block) {
  std::vector<BYTE> r(rec::kAddrRecord);
  WriteLe16(r.data() + rec::kAddrType, WORD(type));
  Put(r, rec::kAddrName, kAddressText, name);
  int result = Send(number, r);
  TakeList(r, rec::kAddrCount, rec::kAddrList, rec::kAddrEach, kMaxAddresses, count, block);
  return result;
}
// key is a 16-bit field with two uses: an object id for MapChildren, a type for
// MapObjectsWithAddress.
int Ids(WORD number, WORD key, const char* text, WORD* count, HGLOBAL* list) {
  std::vector<BYTE> r(rec::kIdsRecord);
  WriteLe16(r.data() + rec::kIdsKey, key);
  Put(r, rec::kIdsText, kAddressText, text);
  int result = Send(number, r);
  TakeList(r, rec::kIdsCount, rec::kIdsList, 2, kMaxListIds, count, list);
  return result;
}
// address is binary, not text: kAdlAddressSize bytes are copied whatever they contain, so the
// caller's buffer must be that long. Null sends zeros.
int Bind(WORD number, const BYTE* address, short type, const char* name, WORD flag) {
  std::vector<BYTE> r(rec::kBindRecord);
  if (address) std::memcpy(r.data() + rec::kBindAddr, address, kAdlAddressSize);
  WriteLe16(r.data() + rec::kBindType, WORD(type));
  Put(r, rec::kBindName, kAddressText, name);
  WriteLe16(r.data() + rec::kBindFlag, flag);
  return Send(number, r);
}
}  // namespace

int MapAddresses(short type, const char* name, WORD* count, HGLOBAL* block) {
  return Addresses(kMapAddresses, type, name, count, block);
}
int MapChildren(WORD id, WORD* count, HGLOBAL* list) { return Ids(kMapChildren, id, nullptr, count, list); }

int MapObjectOfName(const char* name, WORD* id) {
  std::vector<BYTE> r(rec::kOnRecord);
  Put(r, rec::kOnName, kAddressText, name);
  int result = Send(kMapObjectOfName, r);
  if (id) *id = ReadLe16(r.data() + rec::kOnId);
  return result;
}

int MapObjectsWithAddress(short type, const char* address, WORD* count, HGLOBAL* list) {
  return Ids(kMapObjectsWithAddress, WORD(type), address, count, list);
}

int MapSetLabel(WORD id, const char* label) { return Label(kMapSetLabel, id, label, nullptr); }

int MapChangeName(WORD id, const char* name, WORD flag) {
  std::vector<BYTE> r(rec::kRnRecord);
  WriteLe16(r.data() + rec::kRnId, id);
  Put(r, rec::kRnName, kAddressText, name);
  WriteLe16(r.data() + rec::kRnFlag, flag);
  return Send(kMapChangeName, r);
}

int MapBindAddress(const BYTE* address, short type, const char* name, WORD flag) {
  return Bind(kMapBindAddress, address, type, name, flag);
}

int MapCreateSymbol(WORD parent, short type, const short* position, WORD kind, const char* label, const char* name,
                    WORD* id) {
  std::vector<BYTE> r(rec::kSymRecord);
  WriteLe16(r.data() + rec::kSymParent, parent);
  WriteLe16(r.data() + rec::kSymType, WORD(type));
  Words(r, rec::kSymPos, position, 4);
  WriteLe16(r.data() + rec::kSymKind, kind);
  Put(r, rec::kSymLabel, kNameText, label);
  Put(r, rec::kSymName, kAddressText, name);
  int result = Send(kMapCreateSymbol, r);
  if (id) *id = ReadLe16(r.data() + rec::kSymId);
  return result;
}

int MapChangeSymbolType(WORD id, short type) {
  std::vector<BYTE> r(rec::kStRecord);
  WriteLe16(r.data() + rec::kStId, id);
  WriteLe16(r.data() + rec::kStType, WORD(type));
  return Send(kMapChangeSymbolType, r);
}

int MapRegisterName(const char* name, short type) {
  std::vector<BYTE> r(rec::kRegRecord);
  Put(r, rec::kRegName, kAddressText, name);
  WriteLe16(r.data() + rec::kRegType, WORD(type));
  return Send(kMapRegisterName, r);
}

int AdlRegisterAddress(const BYTE* address, short type, const char* text, WORD flags) {
  return Bind(kAdlRegisterAddress, address, type, text, flags);
}

// Shares the record of MapAddresses; the type field has no use in this call and goes out as 0.
int AdlAddressesOfName(const char* name, WORD* count, HGLOBAL* block) {
  return Addresses(kAdlAddressesOfName, 0, name, count, block);
}

int OVRegisterAlarmSource(const char* name, WORD flags, const char* a, const char* b, const char* help, WORD* source) {
  std::vector<BYTE> r(rec::kSrcRecord);
  Put(r, rec::kSrcName, kShortText, name);
  WriteLe16(r.data() + rec::kSrcFlags, flags);
  Put(r, rec::kSrcA, kShortText, a);
  Put(r, rec::kSrcB, kShortText, b);
  Put(r, rec::kSrcHelp, kNameText, help);
  int result = Send(kCallAlarmSource, r);
  if (source) *source = ReadLe16(r.data() + rec::kSrcId);
  return result;
}

// value is a full 32 bits at offset 86, which is not a multiple of 4. Writing it bytewise avoids
// the padding a plain struct would put there.
int OVRegisterAlarmCategory(WORD source, WORD index, const char* name, WORD flags, DWORD value, WORD* category) {
  std::vector<BYTE> r(rec::kCatRecord);
  WriteLe16(r.data() + rec::kCatSource, source);
  WriteLe16(r.data() + rec::kCatIndex, index);
  Put(r, rec::kCatName, kNameText, name);
  WriteLe16(r.data() + rec::kCatFlags, flags);
  WriteLe32(r.data() + rec::kCatValue, value);
  int result = Send(kCallAlarmCategory, r);
  if (category) *category = ReadLe16(r.data() + rec::kCatId);
  return result;
}

int OVAlarmEvent(short objType, const char* address, WORD severity, WORD objA, WORD objB, WORD category, DWORD value,
                 const char*, WORD flag, WORD* instance, BYTE*) {
  std::vector<BYTE> r(rec::kEvRecord);
  WriteLe16(r.data() + rec::kEvType, WORD(objType));
  Put(r, rec::kEvAddr, kAddressText, address);
  WriteLe16(r.data() + rec::kEvSeverity, severity);
  WriteLe16(r.data() + rec::kEvA, objA);
  WriteLe16(r.data() + rec::kEvB, objB);
  WriteLe16(r.data() + rec::kEvCategory, category);
  WriteLe32(r.data() + rec::kEvValue, value);
  WriteLe16(r.data() + rec::kEvFlag, flag);
  int result = Send(kCallAlarmEvent, r);
  if (instance) *instance = ReadLe16(r.data() + rec::kEvInstance);
  return result;
}

// record must hold kAlarmRecordSize bytes. It is overwritten even on failure, with zeros when the
// platform window is gone.
int OVAlarmGetMostCritical(short objType, const char* address, WORD objA, WORD objB, BYTE* record) {
  std::vector<BYTE> r(rec::kCritRecord);
  WriteLe16(r.data() + rec::kCritType, WORD(objType));
  Put(r, rec::kCritAddr, kAddressText, address);
  WriteLe16(r.data() + rec::kCritA, objA);
  WriteLe16(r.data() + rec::kCritB, objB);
  int result = Send(kCallMostCritical, r);
  if (record) std::memcpy(record, r.data() + rec::kCritAlarm, kAlarmRecordSize);
  return result;
}

// The mode word tells how the following 8 bytes are read: 1 means a key of exactly 8 bytes, 0 an
// instance in the first two. Instance 5 without a key gives the bytes 0, 0, 5, 0 and then zeros.
// With a key, instance is ignored.
int OVDeleteAlarm(WORD instance, const BYTE* key) {
  std::vector<BYTE> r(rec::kDelRecord);
  WriteLe16(r.data() + rec::kDelMode, key ? 1 : 0);
  if (key) std::memcpy(r.data() + rec::kDelWhat, key, 8);
  else WriteLe16(r.data() + rec::kDelWhat, instance);
  return Send(kCallDeleteAlarm, r);
}

// The type itself travels in lParam, with no record, so this bypasses OVCall, which would send a
// token there, and repeats its window test.
int OVRegisterSymbolType(WORD type) {
  ClientState& c = *kClient;
  if (!IsWindow(c.platform)) return kErrNoPlatform;
  return int(SendMessage(c.platform, WM_USER + kCallSymbolType, WPARAM(c.client.value()), LPARAM(type)));
}

int OVAddMenu(short parent, const char* text, const char* status, short* menu) {
  std::vector<BYTE> r(rec::kMenuRecord);
  WriteLe16(r.data() + rec::kMenuParent, WORD(parent));
  Put(r, rec::kMenuText, kNameText, text);
  Put(r, rec::kMenuStatus, kNameText, status);
  int result = Send(kCallAddMenu, r);
  if (menu) *menu = short(ReadLe16(r.data() + rec::kMenuId));
  return result;
}

// Uses the same record as OVAddMenu, with the status text left empty; the id is read from the same
// place.
int OVFindMenu(short parent, const char* text, short* menu) {
  std::vector<BYTE> r(rec::kMenuRecord);
  WriteLe16(r.data() + rec::kMenuParent, WORD(parent));
  Put(r, rec::kMenuText, kNameText, text);
  int result = Send(kCallFindMenu, r);
  if (menu) *menu = short(ReadLe16(r.data() + rec::kMenuId));
  return result;
}

int OVAddMenuItem(short menu, const char* text, WORD item, WORD kind, short symbolType, const char* status) {
  std::vector<BYTE> r(rec::kItemRecord);
  WriteLe16(r.data() + rec::kItemMenu, WORD(menu));
  Put(r, rec::kItemText, kNameText, text);
  WriteLe16(r.data() + rec::kItemId, item);
  WriteLe16(r.data() + rec::kItemKind, kind);
  WriteLe16(r.data() + rec::kItemSymbol, WORD(symbolType));
  Put(r, rec::kItemStatus, kNameText, status);
  return Send(kCallAddMenuItem, r);
}

int OVAddSeparator(short menu) {
  ClientState& c = *kClient;
  if (!IsWindow(c.platform)) return kErrNoPlatform;
  // The cast to WORD stops sign extension: menu -1 arrives as 0x0000FFFF, the same 16 bits a
  // record field would carry.
  return int(SendMessage(c.platform, WM_USER + kCallAddSeparator, WPARAM(c.client.value()), LPARAM(WORD(menu))));
}

}  // namespace openview
