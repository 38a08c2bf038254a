// Grid print jobs as PDF pages, with the abort window.
#include "ui/printing.h"

#include <map>
#include <string>

#include "win/dialog.h"
#include "win/gdi.h"
#include "win/print.h"
#include "win/tasks.h"

namespace ui {
namespace {

constexpr int kMargin = 36;     // points
constexpr int kLineHeight = 12;
constexpr WORD kMessageId = 100;

// The abort window's dialog; Cancel marks the job (the window's extra word).
BOOL AbortDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
  // The press is kept in the dialog itself, so AbortProc can read it back for its own DC and two
  // jobs cannot cancel each other. The window is not closed here: PrintGridJob still owns it.
  if (message == WM_COMMAND && wParam == IDCANCEL) {
    SetWindowLong(hwnd, DWL_USER, 1);
    EnableWindow(GetDlgItem(hwnd, IDCANCEL), FALSE);
    return TRUE;
  }
  return message == WM_INITDIALOG;
}

// The abort window of each printing DC (two tasks may print at once).
std::map<WORD, HWND>& AbortWindows() {
  static std::map<WORD, HWND> windows;
  return windows;
}

// A DC without an entry gives a null window, which AbortProc takes as a reason to stop.
HWND AbortWindowOf(HDC dc) {
  auto it = AbortWindows().find(dc.value());
  return it == AbortWindows().end() ? HWND() : it->second;
}

// The abort procedure: the printing task's messages (and the other tasks) run
// between pages; the job goes on until Cancel was pressed.
BOOL AbortProc(HDC dc, int) {
  HWND abort = AbortWindowOf(dc);
  MSG msg;
  // The bound of 1000 messages a call keeps a queue that refills itself from holding up the page.
  for (int n = 0; n < 1000 && PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE); ++n) {
    // PM_REMOVE has taken WM_QUIT off the queue, so it is posted again for the task's own message
    // loop to find.
    if (msg.message == WM_QUIT) {
      PostQuitMessage(int(msg.wParam));
      return FALSE;
    }
    if (!IsWindow(abort) || !IsDialogMessage(abort, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  return IsWindow(abort) && GetWindowLong(abort, DWL_USER) == 0;
}

void Line(HDC dc, int x, int y, const std::string& text) { TextOut(dc, x, y, text.c_str(), int(text.size())); }

}  // namespace

void InstallGridPrinting() { grid::SetPrintSink(PrintGridJob); }

BOOL PrintGridJob(const grid::PrintJob& job) {
  if (!GetCurrentTask()) return FALSE;
  win::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME;
  t.caption = kAbortWindowTitle;
  t.cx = 180;
  t.cy = 60;
  t.items = {{"STATIC", kMessageId, job.abortMessage, 8, 8, 164, 20, WS_VISIBLE | SS_CENTER | SS_NOPREFIX},
             {"BUTTON", IDCANCEL, "Cancel", 65, 36, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON}};
  HWND abort = CreateDialogIndirectParam(win::CurrentInstance(), t, HWND(), AbortDialogProc, 0);
  if (!abort) return FALSE;
  HDC dc = CreatePrinterDC();
  // AbortProc looks its window up by DC, so the entry must exist before StartDoc can lead to a
  // call of it.
  AbortWindows()[dc.value()] = abort;
  SetAbortProc(dc, AbortProc);
  DOCINFO info;
  info.lpszDocName = job.jobName.c_str();
  BOOL ok = StartDoc(dc, &info) > 0;
  const int width = GetDeviceCaps(dc, HORZRES);
  const int height = GetDeviceCaps(dc, VERTRES);
  // The negative height asks for a character height of 10 rather than a cell height.
  HFONT font = CreateFont(-10, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FIXED_PITCH | FF_MODERN,
                          "Courier New");
  HGDIOBJ old = SelectObject(dc, font);
  const std::size_t total = job.pages.size();
  for (std::size_t p = 0; ok && p < total; ++p) {
    if (StartPage(dc) <= 0) {
      ok = FALSE;
      break;
    }
    const grid::PrintPage& page = job.pages[p];
    RECT header{kMargin, kMargin, width - kMargin, kMargin + kLineHeight};
    DrawText(dc, job.header.c_str(), -1, &header, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    int y = kMargin + 2 * kLineHeight;
    for (const std::string& line : page.lines) {
      // With a height of 792 the last line may start at 792 - 36 - 24 = 732 and ends at 744, where
      // the footer begins. The first is at 60, so 57 lines fit; a page's further lines are not
      // printed.
      if (y > height - kMargin - 2 * kLineHeight) break;
      Line(dc, kMargin, y, line);
      y += kLineHeight;
    }
    RECT footer{kMargin, height - kMargin - kLineHeight, width - kMargin, height - kMargin};
    DrawText(dc, job.footer.c_str(), -1, &footer, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    // A page number of 0 means the page's place in the job, counted from 1.
    const std::string number = "Page " + std::to_string(page.number ? page.number : int(p + 1));
    DrawText(dc, number.c_str(), -1, &footer, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
    if (EndPage(dc) <= 0) ok = FALSE;
  }
  if (ok) {
    ok = EndDoc(dc) > 0;
  } else {
    AbortDoc(dc);
  }
  // A font must not be deleted while it is selected, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(font);
  // The entry goes before the DC does, as a later DC may get the same handle value.
  AbortWindows().erase(dc.value());
  DeleteDC(dc);
  if (IsWindow(abort)) DestroyWindow(abort);
  return ok;
}

}  // namespace ui
