/*
 * Turns a packed little-endian record into a popup window with three lines of text, and remembers
 * per window which owner and which memory block belong to it. Once the window exists, its map
 * entry owns the block, and PopupProc frees it on WM_DESTROY, so a close by the user and a close
 * through ClosePopupLaunchers share one clean-up. When the window can't be made, OpenPopupLauncher
 * frees the block itself. Nothing refers to the record after the call.
 */
#include "launchui/launchui.h"

#include <map>
#include <string>
#include <vector>

#include "corlan/corlan.h"
#include "translator/bytes.h"
#include "win/controls.h"
#include "win/memory.h"
#include "win/tasks.h"
#include "win/testing.h"
#include "win/tokens.h"
#include "win/window.h"

namespace launchui {

namespace {

constexpr WORD kKeyText = 100, kAddressText = 101, kClassText = 102;

// A nonzero token goes with a kept block; without one both fields are null. There is no
// destructor, so copies are harmless and FreeKept must be called explicitly.
struct Popup {
  HWND owner;
  HGLOBAL block;
  DWORD token = 0;
};

// Desktop-wide, as the library's data was; keyed by window.
std::map<WORD, Popup>& Popups() {
  static std::map<WORD, Popup> popups;
  return popups;
}

// The initialiser registers the hook once at program start; the bool itself carries no meaning.
const bool kResetHook = [] {
  win::testing::AddResetHook([] { Popups().clear(); });
  return true;
}();

void FreeKept(Popup& p) {
  // The far token goes first, so that it never names memory already freed. Clearing both fields
  // makes a second call do nothing.
  if (p.token) win::ReleaseFarToken(p.token);
  p.token = 0;
  if (p.block) {
    GlobalUnlock(p.block);
    GlobalFree(p.block);
  }
  p.block = HGLOBAL();
}

LRESULT PopupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    auto it = Popups().find(hwnd.value());
    if (it != Popups().end()) {
      FreeKept(it->second);
      Popups().erase(it);
    }
    return 0;
  }
  // WM_CLOSE ends up here too: the default handling destroys the window, which brings WM_DESTROY
  // back to this procedure.
  return DefWindowProc(hwnd, message, wParam, lParam);
}

bool EnsureClass(HINSTANCE instance) {
  WNDCLASS wc{};
  // Registering a class twice fails, so a later popup of the same instance reuses the first
  // registration.
  if (GetClassInfo(instance, kWindowClass, &wc)) return true;
  wc.lpfnWndProc = PopupProc;
  wc.hInstance = instance;
  wc.lpszClassName = kWindowClass;
  return RegisterClass(&wc) != 0;
}

std::string Text(const std::uint8_t* p, std::size_t size) {
  std::size_t n = 0;
  while (n < size && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

BOOL OpenPopupLauncher(const std::uint8_t* record) {
  if (!record) return FALSE;
  Popup popup;
  popup.owner = HWND(translator::ReadLe16(record + kPlOwner));
  if (DWORD token = translator::ReadLe32(record + kPlBlock)) {
    DWORD available = 0;
    void* data = win::ResolveFarToken(token, &available);
    // The record carries only a pointer, while freeing needs the handle. Memory of 19 bytes or
    // less is not kept, and the window opens without a block.
    popup.block = available >= kKeptBlockSize ? GlobalHandle(data) : HGLOBAL();
    if (popup.block) popup.token = token;
  }
  const HINSTANCE instance = win::CurrentInstance();
  const std::string key = Text(record + kPlKey, kPlKeySize);
  char address[corlan::kNetAddrTextMax + 1] = {};
  corlan::NetAddrToText(record + kPlAddress, address, sizeof address);
  const std::string lines[] = {"Key: " + key, std::string("Address: ") + address,
                               "Class: " + std::to_string(translator::ReadLe16(record + kPlClass))};
  HWND w;
  if (instance && EnsureClass(instance))
    w = CreateWindow(kWindowClass, ("Tessaron " + key).c_str(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                     CW_USEDEFAULT, CW_USEDEFAULT, 260, 110, IsWindow(popup.owner) ? popup.owner : HWND(), HMENU(),
                     instance, nullptr);
  if (!w) {
    // No map entry exists yet, so WM_DESTROY could not free the block.
    FreeKept(popup);
    return FALSE;
  }
  const WORD ids[] = {kKeyText, kAddressText, kClassText};
  for (int i = 0; i < 3; ++i)
    CreateWindow("STATIC", lines[i].c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, 8, 8 + 22 * i, 240, 20, w, HMENU(ids[i]),
                 instance, nullptr);
  Popups()[w.value()] = popup;
  return TRUE;
}

void ClosePopupLaunchers(HWND owner) {
  // Handles are collected first because DestroyWindow runs PopupProc, which erases map entries and
  // would break a loop over the map.
  std::vector<HWND> windows;
  for (const auto& [w, p] : Popups())
    if (p.owner == owner) windows.push_back(HWND(w));
  for (HWND w : windows) DestroyWindow(w);
}

}  // namespace launchui
