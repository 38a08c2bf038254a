#include "gridreq/gridreq.h"

#include <cstring>
#include <mutex>

#include "corlan/corlan.h"
#include "win/memory.h"
#include "win/messages.h"
#include "win/task_hooks.h"
#include "win/testing.h"
#include "win/window.h"

namespace gridreq {

namespace {

// Library data, shared by every task of the desktop as Win16 DLL data was.
struct Registration {
  HWND window;
  HTASK task;  // the window's task at registration: a recycled handle of another task does not match
};
Registration& Registered() {
  static Registration registration;
  return registration;
}

void InstallHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    win::detail::AddTaskExitHook([](HTASK task) {
      if (Registered().task == task) Registered() = Registration{};
    });
    win::testing::AddResetHook([] { Registered() = Registration{}; });
  });
}

}  // namespace

BOOL RegisterPopupServer(HWND server) {
  InstallHooks();
  if (!server) {
    Registered() = Registration{};
    return TRUE;
  }
  if (!IsWindow(server)) return FALSE;
  Registered() = Registration{server, GetWindowTask(server)};
  return TRUE;
}

HWND PopupServerWindow() {
  const Registration& r = Registered();
  if (!r.window || !IsWindow(r.window) || GetWindowTask(r.window) != r.task) return HWND();
  return r.window;
}

int iCreateTblPopup(const std::uint8_t* request) {
  if (!request) return kNoBlock;
  HWND server = PopupServerWindow();
  if (!server) return kNoServer;
  const UINT message = RegisterWindowMessage(kCreateTblPopupMessage);
  HGLOBAL copy = corlan::TrackedAlloc(GMEM_MOVEABLE | GMEM_SHARE, kTblPopupRequestSize, __FILE__, __LINE__);
  if (!copy) return kNoMemory;
  void* p = corlan::TrackedLock(copy, __FILE__, __LINE__);
  if (!p) {
    corlan::TrackedFree(copy, __FILE__, __LINE__);
    return kNoMemory;
  }
  std::memcpy(p, request, kTblPopupRequestSize);
  corlan::TrackedUnlock(copy, __FILE__, __LINE__);
  const LPARAM lParam = MAKELPARAM(copy.value(), 0);
  if (!PostMessage(server, message, 0, lParam)) {
    // A full queue (a server busy with other popups' replies) must not lose
    // the request: hand it over at once instead; the server frees the copy.
    if (IsWindow(server)) {
      SendMessage(server, message, 0, lParam);
      return kDelivered;
    }
    // The copy holds the communities: wiped before the memory goes back.
    if (void* q = corlan::TrackedLock(copy, __FILE__, __LINE__)) {
      explicit_bzero(q, kTblPopupRequestSize);
      corlan::TrackedUnlock(copy, __FILE__, __LINE__);
    }
    corlan::TrackedFree(copy, __FILE__, __LINE__);
    return kNotDelivered;
  }
  return kDelivered;
}

LRESULT iDestroyTblPopups(WORD ownerId) {
  HWND server = PopupServerWindow();
  if (!server) return kNoServer;
  return SendMessage(server, RegisterWindowMessage(kDestroyTblPopupsMessage), ownerId, 0);
}

}  // namespace gridreq
