#include "mplkproc/mplkproc.h"

#include "win/desktop.h"
#include "win/window.h"

namespace mplkproc {

namespace {

LRESULT ProcWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == RegisterWindowMessage(kShutdownMessage)) {
    DestroyWindow(hwnd);
    return 0;
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProc(hwnd, message, wParam, lParam);
}

int Entry(HINSTANCE instance, HINSTANCE previous, const char*, int show) {
  if (previous) return 0;
  WNDCLASS wc{};
  wc.lpfnWndProc = ProcWindow;
  wc.hInstance = instance;
  wc.lpszClassName = kWindowClass;
  RegisterClass(&wc);
  HWND w = CreateWindow(kWindowClass, "MPLKPROC", WS_OVERLAPPEDWINDOW, 0, 0, 200, 80, HWND(), HMENU(), instance, nullptr);
  if (!w) return 1;
  ShowWindow(w, show);
  MSG msg;
  while (GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
  return 0;
}

}  // namespace

void RegisterMplkProcProgram() { win::RegisterProgram(kProgramName, Entry); }

}  // namespace mplkproc
