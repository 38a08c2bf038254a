// Runs test code inside the Image Upgrade dialog's own task, where its
// tables and its agent object live: the dialog's window procedure is
// wrapped for one message of the test's while the body runs.
#pragma once

#include <functional>
#include <utility>

#include "bootward/upgrade.h"
#include "win/messages.h"
#include "win/testing.h"
#include "win/window.h"

namespace bootward::testing {

inline WNDPROC& DialogProc() {
  static WNDPROC proc = nullptr;
  return proc;
}
inline std::function<void(CUpgradeDlg*)>& DialogBody() {
  static std::function<void(CUpgradeDlg*)> body;
  return body;
}
constexpr UINT kInDialogMessage = WM_USER + 310;

inline void InDialog(HWND dialog, std::function<void(CUpgradeDlg*)> body) {
  DialogBody() = std::move(body);
  DialogProc() = win::SetWindowProc(dialog, [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message != kInDialogMessage) return CallWindowProc(DialogProc(), hwnd, message, wParam, lParam);
    if (auto* dlg = dynamic_cast<CUpgradeDlg*>(CWnd::FromHandlePermanent(hwnd))) DialogBody()(dlg);
    return 0;
  });
  win::testing::RunInTask([dialog] { SendMessage(dialog, kInDialogMessage, 0, 0); });
  win::SetWindowProc(dialog, DialogProc());
  DialogBody() = nullptr;
}

}  // namespace bootward::testing
