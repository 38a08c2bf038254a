// The display backend under an Xvfb server of the test's own, driven by real
// X input through xdotool: a dialog clicked and typed into ends as the same
// actions played headless do, and its pixels change where the controls lie
// (check mark, selected item, pressed button); Tab and Shift+Tab move the
// focus; a message box is answered by a click; the window manager's close,
// resize, minimise and restore reach the window as messages. A screenshot of
// each case is kept in the test's build folder. Clock: real.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "grid/exports.h"
#include "grid/properties.h"
#include "grid/spreadsheet.h"
#include "ui/display.h"
#include "ui/headless.h"
#include "ui/display_testing.h"
#include "ui/script.h"
#include "win/commdlg.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/msgbox.h"
#include "win/testing.h"
#include "win/tokens.h"
#include "win/windows.h"

namespace {

using win::testing::PumpUntil;
using namespace std::chrono_literals;

constexpr char kTitle[] = "Display Check";
constexpr int kEdit = 101, kList = 102, kCheck = 103;
constexpr std::uint32_t kHighlight = 0x000080, kWhite = 0xFFFFFF, kBlack = 0x000000, kShadow = 0x808080;

// What the program saw when its dialog ended.
struct Seen {
  int result = 0;
  std::string text;
  int selected = -1;
  UINT checked = 0;
  friend bool operator==(const Seen&, const Seen&) = default;
};
Seen& Result() {
  static Seen seen;
  return seen;
}

win::DialogTemplate Check() {
  win::DialogTemplate t;
  t.caption = kTitle;
  t.cx = 200;
  t.cy = 90;
  t.items = {
      {"EDIT", kEdit, "", 10, 8, 100, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER},
      {"LISTBOX", kList, "", 10, 26, 80, 40, WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY},
      {"BUTTON", kCheck, "Verbose", 110, 28, 60, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
      {"BUTTON", IDOK, "OK", 100, 70, 40, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
      {"BUTTON", IDCANCEL, "Cancel", 150, 70, 40, 14, WS_VISIBLE | WS_TABSTOP},
  };
  return t;
}

BOOL CheckProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    for (const char* item : {"alpha", "beta", "gamma"}) {
      win::ScopedFarToken token(item, DWORD(std::strlen(item) + 1));
      SendDlgItemMessage(hwnd, kList, LB_ADDSTRING, 0, token.lParam());
    }
    return TRUE;
  }
  if (message == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL)) {
    char text[64] = {};
    GetDlgItemText(hwnd, kEdit, text, sizeof text);
    Result() = Seen{int(wParam), text, int(SendDlgItemMessage(hwnd, kList, LB_GETCURSEL, 0, 0)),
                    UINT(SendDlgItemMessage(hwnd, kCheck, BM_GETCHECK, 0, 0))};
    EndDialog(hwnd, int(wParam));
    return TRUE;
  }
  return FALSE;
}

std::string Shot(const std::string& name) { return (std::filesystem::current_path() / ("display-" + name + ".png")).string(); }

class Display : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    server_ = ui::testing::Xvfb::Start(&why).release();
    if (!server_) skip_ = why;
    if (server_ && !ui::testing::HaveProgram("xdotool")) skip_ = "xdotool is not installed (scripts/setup.sh installs it)";
  }
  static void TearDownTestSuite() {
    ui::StopDisplay();
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    win::testing::ResetDesktop(win::ClockKind::Real);
    std::string error;
    ASSERT_TRUE(ui::StartDisplay(server_->name(), &error)) << error;
    win::SetBoxPolicy(win::BoxPolicy::WaitForPerson);
    Result() = Seen{};
  }
  void TearDown() override {
    if (skip_.empty()) win::testing::ResetDesktop();
  }

  const std::string& X() const { return server_->name(); }

  // Opens the check dialog in a task of its own and waits until it is on the screen.
  HWND OpenCheck() {
    win::testing::StartTask([] { DialogBoxIndirectParam(HINSTANCE(), Check(), HWND(), CheckProc, 0); });
    HWND dialog;
    EXPECT_TRUE(PumpUntil([&] {
      dialog = ui::FindTopWindow(kTitle);
      return dialog && ui::DisplayWindowOf(dialog) && Mapped(dialog);
    }, 10s));
    return dialog;
  }
  bool Mapped(HWND top) const { return ui::testing::Capture(X(), ui::DisplayWindowOf(top)).has_value(); }

  // Real input at a control's point (control-relative pixels), then the desktop runs until it is handled.
  void Xdo(HWND top, std::vector<std::string> args) {
    for (std::string& a : args) {
      if (a == "%w") a = std::to_string(ui::DisplayWindowOf(top));
    }
    ASSERT_EQ(ui::testing::Xdotool(X(), args), 0);
    Settle();
  }
  void ClickAt(HWND top, HWND control, int x, int y, const std::string& what = "click") {
    RECT c{}, t{};
    GetWindowRect(control, &c);
    GetWindowRect(top, &t);
    Xdo(top, {"mousemove", "--window", "%w", std::to_string(c.left - t.left + x), std::to_string(c.top - t.top + y),
              what, "1"});
  }
  // Lets the desktop take the input and draw (a few idle turns).
  static void Settle() {
    const auto until = std::chrono::steady_clock::now() + 300ms;
    PumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, 1s);
    ui::DisplayDrawNow();
  }
  ui::testing::Picture Picture(HWND top, const std::string& name) {
    ui::DisplayDrawNow();
    std::optional<ui::testing::Picture> p = ui::testing::Capture(X(), ui::DisplayWindowOf(top));
    EXPECT_TRUE(p);
    if (!p) return {};
    p->WritePng(Shot(name));
    return *p;
  }
  // A pixel at a control's point.
  static POINT At(HWND top, HWND control, int x, int y) {
    RECT c{}, t{};
    GetWindowRect(control, &c);
    GetWindowRect(top, &t);
    return POINT{c.left - t.left + x, c.top - t.top + y};
  }
  static std::uint32_t Pixel(const ui::testing::Picture& p, POINT at) { return p.At(at.x, at.y); }

  static inline ui::testing::Xvfb* server_ = nullptr;
  static inline std::string skip_;
};

TEST(DisplayChoice, FollowsTheSettingThenTheDisplayAndTheScript) {
  struct Case {
    const char* setting;
    const char* display;
    bool script;
    std::optional<ui::Backend> backend;
  } cases[] = {
      {nullptr, ":0", false, ui::Backend::Display},   {nullptr, ":0", true, ui::Backend::Headless},
      {nullptr, nullptr, false, ui::Backend::Headless}, {"", "", false, ui::Backend::Headless},
      {"display", nullptr, true, ui::Backend::Display}, {"headless", ":0", false, ui::Backend::Headless},
      {"screen", ":0", false, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(ui::ChooseBackend(c.setting, c.display, c.script, &error), c.backend)
        << (c.setting ? c.setting : "(unset)") << " " << (c.display ? c.display : "(no display)") << " " << c.script;
    EXPECT_EQ(error.empty(), c.backend.has_value()) << error;
  }
}

// Clicked and typed into through X, the dialog ends in the state the same
// actions played by a headless script give; on the way the check mark and
// the selected item show where the controls lie.
TEST_F(Display, DialogThroughXEndsAsTheScriptedOne) {
  HWND dialog = OpenCheck();
  ASSERT_TRUE(dialog);
  HWND edit = GetDlgItem(dialog, kEdit), list = GetDlgItem(dialog, kList), check = GetDlgItem(dialog, kCheck);
  RECT box{};
  GetClientRect(check, &box);
  const POINT mark = At(dialog, check, 6, (box.bottom - 13) / 2 + 6);  // the check box's middle
  const POINT beta = At(dialog, list, 40, 1 + 13 + 6);  // the second item's row
  const ui::testing::Picture before = Picture(dialog, "dialog-before");
  EXPECT_EQ(Pixel(before, mark), kWhite);
  EXPECT_EQ(Pixel(before, beta), kWhite);

  ClickAt(dialog, edit, 10, 5);
  Xdo(dialog, {"type", "--delay", "20", "10.1.2.3"});
  ClickAt(dialog, list, 20, 1 + 13 + 6);
  ClickAt(dialog, check, 6, box.bottom / 2);
  const ui::testing::Picture after = Picture(dialog, "dialog-after");
  EXPECT_EQ(Pixel(after, mark), kBlack);
  EXPECT_EQ(Pixel(after, beta), kHighlight);
  Xdo(dialog, {"key", "Return"});
  ASSERT_TRUE(PumpUntil([] { return !ui::FindTopWindow(kTitle); }, 5s));
  const Seen viaX = Result();

  win::testing::ResetDesktop(win::ClockKind::Real);
  ui::StopDisplay();
  Result() = Seen{};
  win::testing::StartTask([] { DialogBoxIndirectParam(HINSTANCE(), Check(), HWND(), CheckProc, 0); });
  ui::ParsedScript script = ui::ParseScript(std::string("wait window \"") + kTitle + "\"\n" + "type \"" + kTitle +
                                            "\" 101 \"10.1.2.3\"\n" + "choose \"" + kTitle + "\" 102 \"beta\"\n" +
                                            "click \"" + kTitle + "\" 103\n" + "type \"" + kTitle + "\" 101 \"\\n\"\n");
  ASSERT_FALSE(script.error);
  ASSERT_TRUE(ui::StartScript(script.actions));
  ASSERT_TRUE(PumpUntil([] { return !ui::LastScriptOutcome().running; }, 10s));
  EXPECT_FALSE(ui::LastScriptOutcome().error);
  // The headless run typed over the edit's text too, so both show the same.
  EXPECT_EQ(viaX, (Seen{IDOK, "10.1.2.3", 1, BST_CHECKED}));
  EXPECT_EQ(Result(), viaX);
}

// Tab walks the tab stops in order and wraps; Shift+Tab walks back.
TEST_F(Display, TabMovesTheFocusAndShiftTabBack) {
  HWND dialog = OpenCheck();
  ASSERT_TRUE(dialog);
  Xdo(dialog, {"windowfocus", "--sync", "%w"});
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == GetDlgItem(dialog, kEdit); }, 2s));
  const struct {
    const char* key;
    int focus;
  } steps[] = {{"Tab", kList}, {"Tab", kCheck}, {"Tab", IDOK}, {"Tab", IDCANCEL}, {"Tab", kEdit},
               {"shift+Tab", IDCANCEL}, {"shift+Tab", IDOK}};
  for (const auto& step : steps) {
    Xdo(dialog, {"key", step.key});
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), step.focus) << step.key;
  }
  Picture(dialog, "tab");
  Xdo(dialog, {"key", "Escape"});
  ASSERT_TRUE(PumpUntil([] { return !ui::FindTopWindow(kTitle); }, 5s));
  EXPECT_EQ(Result().result, IDCANCEL);
}

// Keys edit the text (Home, End, the arrows, Delete, Backspace) and the
// space bar presses the focused button.
TEST_F(Display, KeysEditTheTextAndSpacePressesTheButton) {
  HWND dialog = OpenCheck();
  ASSERT_TRUE(dialog);
  ClickAt(dialog, GetDlgItem(dialog, kEdit), 10, 5);
  Xdo(dialog, {"type", "--delay", "20", "10.1.2.3"});
  const struct {
    std::vector<std::string> keys;
    const char* text;
  } steps[] = {{{"Home", "Delete"}, "0.1.2.3"}, {{"End", "Left", "BackSpace"}, "0.1.23"}, {{"Left", "Left", "x"}, "0.1x.23"}};
  for (const auto& step : steps) {
    std::vector<std::string> args{"key", "--delay", "20"};
    args.insert(args.end(), step.keys.begin(), step.keys.end());
    Xdo(dialog, args);
    char text[32] = {};
    GetWindowText(GetDlgItem(dialog, kEdit), text, sizeof text);
    EXPECT_STREQ(text, step.text) << step.keys.front();
  }
  Xdo(dialog, {"key", "shift+Tab"});
  ASSERT_EQ(GetDlgCtrlID(GetFocus()), IDCANCEL);
  Xdo(dialog, {"key", "space"});
  ASSERT_TRUE(PumpUntil([] { return !ui::FindTopWindow(kTitle); }, 5s));
  EXPECT_EQ(Result(), (Seen{IDCANCEL, "0.1x.23", -1, BST_UNCHECKED}));
}

// While the mouse holds a push button its face is sunken (shadow where the
// highlight was); released on it, the button is clicked.
TEST_F(Display, PressedButtonSinksAndReleasedClicks) {
  HWND dialog = OpenCheck();
  ASSERT_TRUE(dialog);
  HWND cancel = GetDlgItem(dialog, IDCANCEL);
  const POINT edge = At(dialog, cancel, 3, 1);  // inside the border: the face's top line
  EXPECT_EQ(Pixel(Picture(dialog, "button-up"), edge), kWhite);
  ClickAt(dialog, cancel, 20, 10, "mousedown");
  EXPECT_EQ(Pixel(Picture(dialog, "button-down"), edge), kShadow);
  Xdo(dialog, {"mouseup", "1"});
  ASSERT_TRUE(PumpUntil([] { return !ui::FindTopWindow(kTitle); }, 5s));
  EXPECT_EQ(Result().result, IDCANCEL);
}

// A grid longer than its window scrolls by the wheel, its scroll bar and the
// page keys; the first row (red) leaves the top and comes back.
BOOL GridProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    win::VbxControl* grid = win::VbxControlOf(GetDlgItem(hwnd, 102));
    if (!grid) return TRUE;
    grid->SetNumProperty(grid::prop::kActiveRow, 0, 1);
    grid->SetNumProperty(grid::prop::kActiveColumn, 0, 1);
    grid->SetNumProperty(grid::prop::kCellFillColor, 0, LONG(RGB(255, 0, 0)));
    return TRUE;
  }
  if (message == WM_COMMAND && wParam == IDCANCEL) EndDialog(hwnd, IDCANCEL);
  return FALSE;
}

TEST_F(Display, LongGridScrollsByWheelBarAndKeys) {
  grid::RegisterGridModule();
  win::testing::StartTask([] {
    win::DialogTemplate t;
    t.caption = "Grid Check";
    t.cx = 120;
    t.cy = 80;
    win::DialogItem item{win::kVbxItemClass, 102, "SSPP20.VBX;SpreadSheet;IDC_SPREAD1", 0, 0, 120, 70,
                         WS_VISIBLE | WS_BORDER | WS_TABSTOP};
    item.initialValues = {{grid::prop::kColumnCount, 2}, {grid::prop::kRowCount, 40}};
    t.items.push_back(item);
    DialogBoxIndirectParam(HINSTANCE(), t, HWND(), GridProc, 0);
  });
  HWND dialog;
  ASSERT_TRUE(PumpUntil([&] {
    dialog = ui::FindTopWindow("Grid Check");
    return dialog && ui::DisplayWindowOf(dialog) && Mapped(dialog);
  }, 10s));
  HWND gridWindow = GetDlgItem(dialog, 102);
  const grid::SpreadSheet* sheet = grid::FindSpreadSheet(gridWindow);
  ASSERT_TRUE(sheet);
  const int firstRow = 1 + sheet->RowHeightPx(0) + 2;
  RECT client{};
  GetClientRect(gridWindow, &client);
  const POINT cell = At(dialog, gridWindow, 3, firstRow);
  const POINT barBottom = At(dialog, gridWindow, client.right - 8, client.bottom - 8);
  constexpr std::uint32_t kRed = 0xFF0000;
  EXPECT_EQ(Pixel(Picture(dialog, "grid-top"), cell), kRed);
  const struct {
    std::vector<std::string> input;
    bool firstRowShown;
  } steps[] = {
      {{"mousemove", "--window", "%w", std::to_string(cell.x + 20), std::to_string(cell.y), "click", "5"}, false},
      {{"key", "Home"}, true},
      {{"mousemove", "--window", "%w", std::to_string(barBottom.x), std::to_string(barBottom.y), "click", "1"}, false},
      {{"mousemove", "--window", "%w", std::to_string(cell.x + 20), std::to_string(cell.y), "click", "4"}, true},
      {{"key", "Next"}, false},
      {{"key", "Prior"}, true},
  };
  for (const auto& step : steps) {
    Xdo(dialog, step.input);
    EXPECT_EQ(Pixel(Picture(dialog, "grid"), cell) == kRed, step.firstRowShown) << step.input.front() << " " << step.input.back();
  }
  Xdo(dialog, {"key", "Escape"});
  ASSERT_TRUE(PumpUntil([] { return !ui::FindTopWindow("Grid Check"); }, 5s));
}

// A message box on the screen waits for a person; a click on its button answers it.
TEST_F(Display, MessageBoxIsAnsweredByAClick) {
  static int answer = 0;
  answer = 0;
  win::testing::StartTask([] { answer = MessageBox(HWND(), "Delete the range?", "Confirm", MB_YESNO | MB_ICONQUESTION); });
  HWND box;
  ASSERT_TRUE(PumpUntil([&] {
    box = ui::FindTopWindow("Confirm");
    return box && ui::DisplayWindowOf(box) && Mapped(box);
  }, 10s));
  Settle();
  Picture(box, "messagebox");
  EXPECT_EQ(answer, 0);  // nobody answered: it waits
  ClickAt(box, GetDlgItem(box, IDNO), 10, 8);
  ASSERT_TRUE(PumpUntil([] { return answer != 0; }, 5s));
  EXPECT_EQ(answer, IDNO);
  EXPECT_EQ(win::RecordedRequests().back().answeredBy, win::UiRequest::AnsweredBy::Person);
}

// A save dialog on the screen takes the name a person types, and Enter saves.
TEST_F(Display, SaveDialogTakesATypedName) {
  static BOOL saved = -1;
  static char path[260];
  saved = -1;
  path[0] = '\0';
  const std::string folder = std::filesystem::temp_directory_path().string();
  win::testing::StartTask([folder] {
    OPENFILENAME ofn;
    ofn.lpstrFilter = "Tab Files (*.TAB)\0*.tab\0\0";
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.lpstrTitle = "Save to Tab File";
    ofn.lpstrInitialDir = folder.c_str();
    ofn.lpstrDefExt = "tab";
    saved = GetSaveFileName(&ofn);
  });
  HWND dialog;
  ASSERT_TRUE(PumpUntil([&] {
    dialog = ui::FindTopWindow("Save to Tab File");
    return dialog && ui::DisplayWindowOf(dialog) && Mapped(dialog);
  }, 10s));
  ClickAt(dialog, GetDlgItem(dialog, kFileNameEdit), 10, 5);
  Xdo(dialog, {"type", "--delay", "20", "ports"});
  Picture(dialog, "savedialog");
  Xdo(dialog, {"key", "Return"});
  ASSERT_TRUE(PumpUntil([] { return saved != -1; }, 5s));
  EXPECT_TRUE(saved);
  EXPECT_EQ(std::filesystem::path(path), std::filesystem::path(folder) / "ports.tab");
  EXPECT_EQ(win::RecordedRequests().back().answeredBy, win::UiRequest::AnsweredBy::Person);
}

// The window manager's requests: close is WM_SYSCOMMAND SC_CLOSE, a resize is
// WM_SIZE, an unmap makes the window an icon and a map restores it, unless
// it refuses WM_QUERYOPEN.
struct Probe {
  std::vector<UINT> commands;
  int width = 0, height = 0;
  bool mayOpen = true;
  bool closed = false;
};
Probe& P() {
  static Probe probe;
  return probe;
}

LRESULT ProbeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SYSCOMMAND: P().commands.push_back(UINT(wParam)); break;
    case WM_SIZE: P().width = LOWORD(DWORD(lParam)), P().height = HIWORD(DWORD(lParam)); break;
    case WM_QUERYOPEN: return P().mayOpen ? TRUE : FALSE;
    case WM_DESTROY: P().closed = true; PostQuitMessage(0); break;
    default: break;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

HWND OpenProbe(bool mayOpen) {
  P() = Probe{};
  P().mayOpen = mayOpen;
  win::testing::StartTask([] {
    WNDCLASS wc;
    wc.lpfnWndProc = ProbeProc;
    wc.hInstance = win::CurrentInstance();
    wc.hbrBackground = HBRUSH(GetStockObject(LTGRAY_BRUSH));
    wc.lpszClassName = "DisplayProbe";
    RegisterClass(&wc);
    HWND w = CreateWindow("DisplayProbe", "Probe", WS_OVERLAPPEDWINDOW, 40, 40, 240, 160, HWND(), HMENU(),
                          win::CurrentInstance(), nullptr);
    ShowWindow(w, SW_SHOWNORMAL);
    MSG msg;
    while (GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
  });
  HWND w;
  PumpUntil([&] {
    w = ui::FindTopWindow("Probe");
    return w && ui::DisplayWindowOf(w);
  }, 5s);
  return w;
}

TEST_F(Display, WindowManagerRequestsBecomeMessages) {
  HWND w = OpenProbe(true);
  ASSERT_TRUE(w);
  Settle();
  EXPECT_EQ(Pixel(Picture(w, "probe"), POINT{10, 10}), 0xC0C0C0u);  // the class brush

  Xdo(w, {"windowsize", "%w", "300", "200"});
  ASSERT_TRUE(PumpUntil([] { return P().width == 300; }, 3s));
  EXPECT_EQ(P().height, 200);
  RECT client{};
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 300);

  Xdo(w, {"windowunmap", "%w"});
  ASSERT_TRUE(PumpUntil([&] { return IsIconic(w) != FALSE; }, 3s));
  Xdo(w, {"windowmap", "%w"});
  ASSERT_TRUE(PumpUntil([&] { return !IsIconic(w); }, 3s));
  EXPECT_TRUE(Mapped(w));

  ASSERT_TRUE(ui::testing::SendDeleteWindow(X(), ui::DisplayWindowOf(w)));
  ASSERT_TRUE(PumpUntil([] { return P().closed; }, 3s));
  EXPECT_EQ(P().commands, (std::vector<UINT>{UINT(SC_MINIMIZE), UINT(SC_RESTORE), UINT(SC_CLOSE)}));
}

// A window that answers WM_QUERYOPEN with FALSE stays an icon: its X window goes again.
TEST_F(Display, RefusedRestoreStaysAnIcon) {
  HWND w = OpenProbe(false);
  ASSERT_TRUE(w);
  Settle();
  Xdo(w, {"windowunmap", "%w"});
  ASSERT_TRUE(PumpUntil([&] { return IsIconic(w) != FALSE; }, 3s));
  Xdo(w, {"windowmap", "%w"});
  Settle();
  EXPECT_TRUE(IsIconic(w));
  EXPECT_FALSE(Mapped(w));
  EXPECT_EQ(P().commands.back(), UINT(SC_RESTORE));
  PostMessage(w, WM_CLOSE, 0, 0);
  PumpUntil([] { return P().closed; }, 3s);
}

}  // namespace

namespace {

// On a screen, text extents come from the real font, sized so an average
// character keeps the dialog base unit's 6 pixels; headless every character
// is one base unit wide.
TEST_F(Display, TextExtentsComeFromTheRealFontSizedToTheBaseUnits) {
  constexpr char kSample[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  auto extent = [](const char* text) {
    HDC dc = CreateCompatibleDC(HDC());
    const int width = LOWORD(GetTextExtent(dc, text, int(std::strlen(text))));
    DeleteDC(dc);
    return width;
  };
  EXPECT_LT(extent("iiii"), extent("WWWW"));
  EXPECT_NEAR(extent(kSample), 6 * 52, 6 * 52 / 10);
  ui::StopDisplay();
  EXPECT_EQ(extent("iiii"), extent("WWWW"));
  EXPECT_EQ(extent(kSample), 6 * 52);
}

}  // namespace
