#include "imgserv/imgserv.h"

#include "win/desktop.h"
#include "win/messages.h"
#include "win/window.h"

namespace imgserv {

namespace {

LRESULT MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// A server that only needs to exist until it is closed.
int IconicServer(HINSTANCE instance, const char* className, const char* title) {
  WNDCLASS wc{};
  wc.lpfnWndProc = MainProc;
  wc.hInstance = instance;
  wc.lpszClassName = className;
  if (!RegisterClass(&wc)) return 1;
  if (!CreateWindow(className, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_MINIMIZE, CW_USEDEFAULT, CW_USEDEFAULT,
                    200, 100, HWND(), HMENU(), instance, nullptr))
    return 1;
  MSG msg;
  while (GetMessage(&msg, HWND(), 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return int(msg.wParam);
}

int ImgservEntry(HINSTANCE instance, HINSTANCE, const char*, int) {
  return IconicServer(instance, kImgservClass, kImgservTitle);
}

int FeederEntry(HINSTANCE instance, HINSTANCE, const char*, int) {
  return IconicServer(instance, kFeederClass, kFeederTitle);
}

}  // namespace

void RegisterImgserv() { win::RegisterProgram(kImgservName, ImgservEntry); }
void RegisterFeeder() { win::RegisterProgram(kFeederName, FeederEntry); }

}  // namespace imgserv
