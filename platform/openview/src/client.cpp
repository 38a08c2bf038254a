// The client calls: each a SendMessage to the platform window with the
// call's record behind a far token.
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

struct ClientState {
  HWND client;
  HWND platform;
  HINSTANCE instance;
  std::string className;
};
const win::TaskLocal<ClientState> kClient;

void Put(std::vector<BYTE>& r, std::size_t at, std::size_t size, const char* text) {
  if (!text) return;
  std::size_t n = strnlen(text, size - 1);
  std::memcpy(r.data() + at, text, n);
}

std::string Get(const std::vector<BYTE>& r, std::size_t at, std::size_t size) {
  std::size_t n = 0;
  while (n < size && r[at + n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(r.data() + at), n);
}

int Send(WORD number, std::vector<BYTE>& r) { return int(OVCall(number, r.data(), DWORD(r.size()))); }

}  // namespace

HWND ClientWindow() { return kClient->client; }
HWND PlatformWindow() { return kClient->platform; }

LRESULT OVCall(WORD number, void* record, DWORD size) {
  ClientState& c = *kClient;
  if (!IsWindow(c.platform)) return kErrNoPlatform;
  win::ScopedFarToken token(record, size);
  return SendMessage(c.platform, WM_USER + number, WPARAM(c.client.value()), LPARAM(record ? token.token() : 0));
}

int OVClientStart(HINSTANCE instance, WNDPROC proc, const char* cmdLine, HWND* client) {
  if (client) *client = HWND();
  char path[256] = {};
  int second = 0, platform = 0, fourth = 0, first = 0;
  if (!cmdLine || std::sscanf(cmdLine, "%255s %d %d %d %d", path, &first, &second, &platform, &fourth) != 5)
    return kErrNoPlatform;
  HWND owner(WORD(platform & 0xFFFF));
  if (!IsWindow(owner)) return kErrNoPlatform;
  ClientState& c = *kClient;
  // The class is named after the program (its file name without folder and
  // extension) and the second number.
  std::string name = path;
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
    UnregisterClass(c.className.c_str(), instance);
    return kErrWindow;
  }
  c.client = w;
  c.platform = owner;
  c.instance = instance;
  SendMessage(owner, WM_USER + kCallStart, WPARAM(w.value()), LPARAM(DWORD(instance.value()) | (DWORD(fourth) << 16)));
  if (client) *client = w;
  return kOk;
}

int OVInitComplete(int code) {
  ClientState& c = *kClient;
  if (!IsWindow(c.platform)) return kErrNoPlatform;
  SendMessage(c.platform, WM_USER + kCallInitComplete, WPARAM(c.client.value()), LPARAM(code));
  // On 212 the platform has shown its warning; the client window goes.
  if (code == kErrFailed && IsWindow(c.client)) DestroyWindow(c.client);
  return kOk;
}

void OVClientExit() {
  ClientState& c = *kClient;
  HWND client = c.client;
  if (IsWindow(client)) DestroyWindow(client);
  if (IsWindow(c.platform)) SendMessage(c.platform, WM_USER + kCallExit, WPARAM(client.value()), 0);
  if (!c.className.empty()) UnregisterClass(c.className.c_str(), c.instance);
  c = ClientState();
}

int OVGetMapName(char* name, char* path, std::size_t size) {
  HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, kMapNameSize);
  HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, kMapNameSize);
  std::vector<BYTE> r(rec::kMapNameRecord);
  WriteLe16(r.data() + rec::kMapNameHandle, a.value());
  WriteLe16(r.data() + rec::kMapPathHandle, b.value());
  int result = a && b ? Send(kCallMapName, r) : kErrFailed;
  for (auto [h, out] : {std::pair{a, name}, std::pair{b, path}}) {
    if (out && size) {
      out[0] = '\0';
      if (auto* p = static_cast<const char*>(GlobalLock(h))) {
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

int OVCurrentObject(WORD subKind, WORD* value) {
  std::vector<BYTE> r(rec::kCurRecord);
  WriteLe16(r.data() + rec::kCurSubKind, subKind);
  WriteLe16(r.data() + rec::kCurValue, value ? *value : 0);
  int result = Send(kCallCurrentObject, r);
  if (value) *value = ReadLe16(r.data() + rec::kCurValue);
  return result;
}

int OVObjectTypeOf(const char* address, short* type) {
  std::vector<BYTE> r(rec::kOfAddrRecord);
  Put(r, rec::kOfAddrText, kAddressText, address);
  int result = Send(kCallObjectOfAddress, r);
  if (type) *type = short(ReadLe16(r.data() + rec::kOfAddrType));
  return result;
}

int OVNextObject(long* cursor, WORD* id, short* type, char* name) {
  std::vector<BYTE> r(rec::kNextRecord);
  WriteLe32(r.data() + rec::kNextCursor, DWORD(cursor ? *cursor : -1));
  int result = Send(kCallNextObject, r);
  if (cursor) *cursor = long(std::int32_t(ReadLe32(r.data() + rec::kNextCursor)));
  if (id) *id = ReadLe16(r.data() + rec::kNextId);
  if (type) *type = short(ReadLe16(r.data() + rec::kNextType));
  if (name) std::strcpy(name, Get(r, rec::kNextName, kAddressText).c_str());
  return result;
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

int OVDeleteAlarm(WORD instance, const BYTE* key) {
  std::vector<BYTE> r(rec::kDelRecord);
  WriteLe16(r.data() + rec::kDelMode, key ? 1 : 0);
  if (key) std::memcpy(r.data() + rec::kDelWhat, key, 8);
  else WriteLe16(r.data() + rec::kDelWhat, instance);
  return Send(kCallDeleteAlarm, r);
}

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
  return int(SendMessage(c.platform, WM_USER + kCallAddSeparator, WPARAM(c.client.value()), LPARAM(WORD(menu))));
}

}  // namespace openview
