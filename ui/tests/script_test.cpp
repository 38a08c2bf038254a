// The script player: a dialog driven end to end as a person would, boxes
// answered by the script, failing actions, and malformed lines. Clock: virtual.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ui/headless.h"
#include "ui/script.h"
#include "win/commdlg.h"
#include "win/fdwatch.h"
#include "win/dialog.h"
#include "win/msgbox.h"
#include "win/testing.h"
#include "win/tokens.h"
#include "win/windows.h"

namespace {

namespace fs = std::filesystem;
using win::testing::PumpUntil;

// What the program saw when its dialog closed.
struct Seen {
  int result = 0;
  std::string address;
  int selected = -1;
  UINT checked = 0;
  int saveAnswer = 0;
};
Seen& Result() {
  static Seen seen;
  return seen;
}

win::DialogTemplate Reserve() {
  win::DialogTemplate t;
  t.caption = "Reserve Blocks of IP Addresses";
  t.cx = 200;
  t.cy = 100;
  t.items = {
      {"STATIC", 0xFFFF, "Start:", 4, 6, 30, 10, WS_VISIBLE},
      {"EDIT", 1008, "0.0.0.0", 40, 4, 80, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER},
      {"LISTBOX", 1013, "", 4, 20, 80, 40, WS_VISIBLE | WS_TABSTOP | LBS_NOTIFY},
      {"BUTTON", 1004, "Multiple Subnets", 90, 20, 80, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
      {"BUTTON", 1015, "Class Level >>", 90, 34, 60, 14, WS_VISIBLE | WS_TABSTOP | WS_DISABLED},
      {"BUTTON", IDOK, "OK", 150, 80, 40, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
      {"BUTTON", IDCANCEL, "Cancel", 100, 80, 40, 14, WS_VISIBLE | WS_TABSTOP},
  };
  return t;
}

BOOL ReserveProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    for (const char* subnet : {"172.16.0.0", "172.16.64.0", "172.16.128.0"}) {
      win::ScopedFarToken token(subnet, DWORD(std::strlen(subnet) + 1));
      SendDlgItemMessage(hwnd, 1013, LB_ADDSTRING, 0, token.lParam());
    }
    return TRUE;
  }
  if (message == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL)) {
    if (wParam == IDOK) {
      Result().saveAnswer = MessageBox(hwnd, "IP Blocks changed, do you want to save before exit ?", "IpSeed",
                                       MB_YESNOCANCEL | MB_ICONQUESTION);
      if (Result().saveAnswer == IDCANCEL) return TRUE;  // the dialog stays open
      char text[32];
      GetDlgItemText(hwnd, 1008, text, sizeof text);
      Result().address = text;
      Result().selected = int(SendDlgItemMessage(hwnd, 1013, LB_GETCURSEL, 0, 0));
      Result().checked = IsDlgButtonChecked(hwnd, 1004);
    }
    EndDialog(hwnd, int(wParam));
    return TRUE;
  }
  return FALSE;
}

int FormApp(HINSTANCE instance, HINSTANCE, const char*, int) {
  win::RegisterDialogTemplate("formapp", 101, Reserve());
  Result().result = DialogBox(instance, WORD(101), HWND(), ReserveProc);
  return 0;
}

// A program that lives as an icon; restoring it opens the dialog modally.
LRESULT IconProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_QUERYOPEN) {
    Result().result = DialogBox(HINSTANCE(GetWindowWord(hwnd, GWW_HINSTANCE)), WORD(101), hwnd, ReserveProc);
    return FALSE;  // stays an icon
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProc(hwnd, message, wParam, lParam);
}

int IconApp(HINSTANCE instance, HINSTANCE, const char*, int) {
  win::RegisterDialogTemplate("iconapp", 101, Reserve());
  WNDCLASS wc;
  wc.lpfnWndProc = IconProc;
  wc.hInstance = instance;
  wc.lpszClassName = "IconApp";
  RegisterClass(&wc);
  CreateWindow("IconApp", "Hub", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_MINIMIZE, 0, 0, 100, 100, HWND(), HMENU(),
               instance, nullptr);
  MSG msg;
  while (GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
  return 0;
}

class Script : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    Result() = Seen();
    win::RegisterProgram("formapp", FormApp);
    char name[] = "/tmp/h8uiXXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    win::testing::ResetDesktop();
    fs::remove_all(dir_);
  }
  // Plays a script to its end and returns its outcome.
  ui::ScriptOutcome Play(const std::string& text) {
    ui::ParsedScript parsed = ui::ParseScript(text);
    EXPECT_FALSE(parsed.error) << parsed.error->message;
    EXPECT_TRUE(ui::StartScript(parsed.actions));
    EXPECT_TRUE(PumpUntil([] { return !ui::LastScriptOutcome().running; }));
    // The program ends its task once its dialog is gone.
    PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(5));
    return ui::LastScriptOutcome();
  }
  std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

TEST_F(Script, DialogDrivenEndToEnd) {
  const fs::path rendering = dir_ / "reserve.txt";
  ui::ScriptOutcome outcome = Play(
      "# a person fills the reserve dialog\n"
      "start formapp\n"
      "wait window \"Reserve Blocks of IP Addresses\" 5\n"
      "type \"Reserve Blocks of IP Addresses\" 1008 \"192.1.2.10\"\n"
      "choose \"Reserve Blocks of IP Addresses\" 1013 \"172.16.64.0\"\n"
      "click \"Reserve Blocks of IP Addresses\" 1004\n"
      "render \"Reserve Blocks of IP Addresses\" to \"" + rendering.string() + "\"\n"
      "click \"Reserve Blocks of IP Addresses\" 1\n"
      "answer box Cancel\n"
      "click \"Reserve Blocks of IP Addresses\" 1\n"
      "answer box Yes\n");
  ASSERT_FALSE(outcome.error) << outcome.error->message;
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(Slurp(rendering),
            "window \"Reserve Blocks of IP Addresses\"\n"
            "  static 65535 \"Start:\"\n"
            "  edit 1008 \"192.1.2.10\"\n"
            "  list 1013\n"
            "      \"172.16.0.0\"\n"
            "    * \"172.16.64.0\"\n"
            "      \"172.16.128.0\"\n"
            "  check 1004 [x] \"Multiple Subnets\" focus\n"
            "  button 1015 \"Class Level >>\" disabled\n"
            "  button 1 \"OK\" default\n"
            "  button 2 \"Cancel\"\n");
  EXPECT_EQ(Result().result, IDOK);
  EXPECT_EQ(Result().address, "192.1.2.10");
  EXPECT_EQ(Result().selected, 1);
  EXPECT_EQ(Result().checked, UINT(BST_CHECKED));
  EXPECT_EQ(Result().saveAnswer, IDYES);
  // Two boxes, both answered by the script; the first kept the dialog open.
  auto boxes = win::RecordedRequests();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].button, IDCANCEL);
  EXPECT_EQ(boxes[1].button, IDYES);
  EXPECT_EQ(boxes[1].answeredBy, win::UiRequest::AnsweredBy::Script);
}

// A line break typed into a dialog's edit is the Enter key, which presses the
// default button as a person's would.
TEST_F(Script, TypedLineBreakPressesTheDefaultButton) {
  ui::ScriptOutcome outcome = Play(
      "start formapp\n"
      "wait window \"Reserve Blocks of IP Addresses\" 5\n"
      "type \"Reserve Blocks of IP Addresses\" 1008 \"10.1.1.1\\n\"\n"
      "answer box No\n");
  ASSERT_FALSE(outcome.error) << outcome.error->message;
  EXPECT_EQ(Result().result, IDOK);
  EXPECT_EQ(Result().address, "10.1.1.1");
  EXPECT_EQ(Result().saveAnswer, IDNO);
}

TEST_F(Script, RestoreAnIconRenderToStandardOutputAndClose) {
  win::RegisterProgram("iconapp", IconApp);
  ::testing::internal::CaptureStdout();
  ui::ScriptOutcome outcome = Play(
      "start iconapp\n"
      "wait window Hub\n"
      "render Hub\n"
      "restore Hub\n"
      "wait text \"Reserve Blocks of IP Addresses\" \"0.0.0.0\"\n"
      "click \"Reserve Blocks of IP Addresses\" 2\n"
      "close Hub\n");
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(outcome.error) << outcome.error->message;
  EXPECT_EQ(printed, "window \"Hub\" class IconApp iconic\n");
  EXPECT_EQ(Result().result, IDCANCEL);
  EXPECT_EQ(GetNumTasks(), 0);  // the close ended the program
}

// A popup without caption that goes at the first press in its client area.
int PopupApp(HINSTANCE instance, HINSTANCE, const char*, int) {
  WNDCLASS wc;
  wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_LBUTTONDOWN) DestroyWindow(hwnd);
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProc(hwnd, message, wParam, lParam);
  };
  wc.hInstance = instance;
  wc.lpszClassName = "Plain Popup Class";
  RegisterClass(&wc);
  CreateWindow("Plain Popup Class", "", WS_POPUP | WS_VISIBLE, 50, 40, 400, 180, HWND(), HMENU(), instance, nullptr);
  MSG msg;
  while (GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
  return 0;
}

TEST_F(Script, AWindowNamedByItsClassIsPressedInItsClientArea) {
  win::RegisterProgram("popapp", PopupApp);
  ui::ScriptOutcome outcome = Play(
      "start popapp\n"
      "wait window \"class=plain popup class\"\n"
      "click \"class=Plain Popup Class\" 0\n");
  ASSERT_FALSE(outcome.error) << outcome.error->message;
  EXPECT_EQ(GetNumTasks(), 0);  // the press closed the popup, which ended the program
}

TEST_F(Script, FailingActionsStopWithTheirLine) {
  struct Case {
    std::string line;
    std::string error;
  };
  const Case cases[] = {
      {"click \"Reserve Blocks of IP Addresses\" 1015", "line 3: control 1015 is disabled"},
      {"click \"Reserve Blocks of IP Addresses\" 4242", "line 3: window \"Reserve Blocks of IP Addresses\" has no control 4242"},
      {"choose \"Reserve Blocks of IP Addresses\" 1013 \"10.0.0.0\"", "line 3: control 1013 has no item \"10.0.0.0\""},
      {"choose \"Reserve Blocks of IP Addresses\" 1008 \"x\"", "line 3: control 1008 is not a list or combo box"},
      {"wait window \"Nowhere\" 2", "line 3: no window \"Nowhere\" appeared in time"},
      {"answer box OK 1", "line 3: no message box opened in time"},
      {"restore \"Reserve Blocks of IP Addresses\"", "line 3: window \"Reserve Blocks of IP Addresses\" is not an icon"},
  };
  for (const Case& c : cases) {
    win::testing::ResetDesktop();
    win::RegisterProgram("formapp", FormApp);
    std::string line = c.line;
    if (line.rfind("answer box OK 1", 0) == 0) line = "answer box OK";
    ui::ParsedScript parsed = ui::ParseScript("start formapp\nwait window \"Reserve Blocks of IP Addresses\"\n" + line + "\n");
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    ASSERT_TRUE(ui::StartScript(parsed.actions));
    ASSERT_TRUE(PumpUntil([] { return !ui::LastScriptOutcome().running; }));
    ui::ScriptOutcome outcome = ui::LastScriptOutcome();
    ASSERT_TRUE(outcome.error) << c.line;
    EXPECT_EQ(outcome.error->message, c.error);
    EXPECT_EQ(outcome.error->line, 3);
  }
}

TEST_F(Script, MalformedLinesAreRefusedBeforeAnythingRuns) {
  struct Case {
    std::string script;
    std::string error;
  };
  const Case cases[] = {
      {"clik \"A\" 1", "line 1: unknown action \"clik\": clik \"A\" 1"},
      {"start formapp\n\n# note\nclick \"A\"", "line 4: click needs a window title and a control id: click \"A\""},
      {"click \"A\" 70000", "line 1: the control id must be a number from 0 to 65535: click \"A\" 70000"},
      {"click \"A\" -1", "line 1: the control id must be a number from 0 to 65535: click \"A\" -1"},
      {"type \"A 1 \"x\"", "line 1: a quoted text runs into the next word: type \"A 1 \"x\""},
      {"type \"A\" 1 \"x", "line 1: a quoted text is not closed: type \"A\" 1 \"x"},
      {"wait window \"A\" 0", "line 1: the time must be whole seconds from 1 to 3600: wait window \"A\" 0"},
      {"wait text \"A\"", "line 1: wait needs: window \"<title>\" [seconds], or text \"<title>\" \"<text>\" [seconds]: wait text \"A\""},
      {"answer box Maybe", "line 1: unknown button \"Maybe\" (OK, Cancel, Yes, No, Abort, Retry, Ignore): answer box Maybe"},
      {"answer file", "line 1: answer needs: box <button>, file \"<path>\", file cancel, or file button <id>: answer file"},
      {"dblclick \"A\" 102 1", "line 1: dblclick needs a window title, a control id, a column and a row: dblclick \"A\" 102 1"},
      {"render \"A\" into \"f\"", "line 1: render needs a window title [detail] [to \"<file>\"]: render \"A\" into \"f\""},
      {"render \"A\" detail to", "line 1: render needs a window title [detail] [to \"<file>\"]: render \"A\" detail to"},
      {"choose \"A\" 1 \"x\" also", "line 1: choose needs a window title, a control id, an item [add]: choose \"A\" 1 \"x\" also"},
      {"start", "line 1: start needs one command line (quote it when it has blanks): start"},
  };
  for (const Case& c : cases) {
    ui::ParsedScript parsed = ui::ParseScript(c.script);
    ASSERT_TRUE(parsed.error) << c.script;
    EXPECT_EQ(parsed.error->message, c.error);
    EXPECT_TRUE(parsed.actions.empty());
  }
  // Quoting: escapes inside quotes, comments and blank lines skipped, CR LF endings.
  ui::ParsedScript good = ui::ParseScript("  # c\r\ntype \"Say \\\"hi\\\"\" 7 \"a\\\\b\"\r\n\r\nanswer file \"/tmp/x y.tab\"\r\n");
  ASSERT_FALSE(good.error);
  ASSERT_EQ(good.actions.size(), 2u);
  EXPECT_EQ(good.actions[0].window, "Say \"hi\"");
  EXPECT_EQ(good.actions[0].text, "a\\b");
  EXPECT_EQ(good.actions[0].line, 2);
  EXPECT_EQ(good.actions[1].text, "/tmp/x y.tab");
}

// A script with a bad line does not start; one that fails before its first
// wait fails before the program opened its window, so the program must not
// open one and wait for a person: both end the program's start.
TEST_F(Script, EnvironmentScriptThatCannotStartOrFailsAtOnceStopsTheProgramsStart) {
  struct Case {
    const char* text;
    int line;
  } const cases[] = {{"start formapp\nfrobnicate\n", 2}, {"render \"NoSuch\"\n", 1}};
  for (const Case& c : cases) {
    const fs::path file = dir_ / "early.script";
    std::ofstream(file) << c.text;
    ::setenv("TESSARON_UI_SCRIPT", file.c_str(), 1);
    EXPECT_FALSE(ui::StartScriptFromEnvironment()) << c.text;
    ::unsetenv("TESSARON_UI_SCRIPT");
    ASSERT_TRUE(ui::LastScriptOutcome().error);
    EXPECT_EQ(ui::LastScriptOutcome().error->line, c.line);
    EXPECT_FALSE(ui::LastScriptOutcome().running);
    EXPECT_EQ(GetNumTasks(), 0);  // nothing was started, or nothing is left
  }
  EXPECT_TRUE(ui::StartScriptFromEnvironment());  // no script: nothing to do
}

// Run as a program (from the environment), a failing script closes the
// windows it leaves behind, so the run ends; played by a test it does not.
TEST_F(Script, FailedEnvironmentScriptClosesTheProgramsWindows) {
  win::RegisterProgram("iconapp", IconApp);
  const fs::path file = dir_ / "fails.script";
  std::ofstream(file) << "start iconapp\nwait window Hub\nwait window Nowhere 2\n";
  ::setenv("TESSARON_UI_SCRIPT", file.c_str(), 1);
  ASSERT_TRUE(ui::StartScriptFromEnvironment());
  ::unsetenv("TESSARON_UI_SCRIPT");
  ASSERT_TRUE(PumpUntil([] { return !ui::LastScriptOutcome().running; }));
  ASSERT_TRUE(ui::LastScriptOutcome().error);
  EXPECT_EQ(ui::LastScriptOutcome().error->line, 3);
  EXPECT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(5)));

  win::testing::ResetDesktop();
  win::RegisterProgram("iconapp", IconApp);
  ASSERT_TRUE(ui::StartScript(ui::ParseScript("start iconapp\nwait window Hub\nwait window Nowhere 2\n").actions));
  ASSERT_TRUE(PumpUntil([] { return !ui::LastScriptOutcome().running; }));
  EXPECT_TRUE(ui::FindTopWindow("Hub"));
}

// A save dialog whose answer names an existing file asks before replacing
// it; the script's next line answers that box at once, not after the
// answer's wait ran out.
struct Saved {
  BOOL first = -1, second = -1;
  std::string path;
};
Saved& SaveResult() {
  static Saved saved;
  return saved;
}

int SaveApp(HINSTANCE, HINSTANCE, const char*, int) {
  char file[260] = {};
  OPENFILENAME ofn;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrTitle = "Save to Tab File";
  ofn.Flags = OFN_OVERWRITEPROMPT;
  SaveResult().first = GetSaveFileName(&ofn);
  SaveResult().second = GetSaveFileName(&ofn);
  SaveResult().path = file;
  return 0;
}

TEST_F(Script, AnswerThatOpensABoxIsFollowedAtOnce) {
  SaveResult() = Saved();
  win::RegisterProgram("saveapp", SaveApp);
  const fs::path existing = dir_ / "old.tab";
  std::ofstream(existing) << "kept\n";
  const DWORD started = GetTickCount();
  ui::ScriptOutcome outcome = Play("start saveapp\n"
                                   "answer file \"" + existing.string() + "\"\n"
                                   "answer box No\n"
                                   "answer file cancel\n"
                                   "answer file \"" + existing.string() + "\"\n"
                                   "answer box Yes\n");
  ASSERT_FALSE(outcome.error) << outcome.error->message;
  EXPECT_EQ(SaveResult().first, FALSE);
  EXPECT_EQ(SaveResult().second, TRUE);
  EXPECT_EQ(SaveResult().path, existing.string());
  // Desktop time: no answer waited out its 10 s.
  EXPECT_LT(GetTickCount() - started, 10000u);
}

// A program that shows its window only once a datagram reached its watched
// socket, as the installer serves its raw socket; with `fromEnvironment` it
// starts the script itself first, as a program run with TESSARON_UI_SCRIPT.
int g_pair[2] = {-1, -1};
bool g_fromEnvironment = false;
constexpr UINT kReadable = WM_USER + 7;
LRESULT ListenerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kReadable) {
    char datagram[16];
    if (::recv(int(wParam), datagram, sizeof datagram, MSG_DONTWAIT) > 0 && !FindWindow(nullptr, "Later")) {
      HWND shown = CreateWindow("Listener", "Later", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 60, HWND(), HMENU(),
                                HINSTANCE(GetWindowWord(hwnd, GWW_HINSTANCE)), nullptr);
      CreateWindow("STATIC", "datagram read", WS_CHILD | WS_VISIBLE, 4, 4, 90, 12, shown, HMENU(WORD(100)),
                   HINSTANCE(GetWindowWord(hwnd, GWW_HINSTANCE)), nullptr);
    }
    return 0;
  }
  if (message == WM_CLOSE) {
    PostQuitMessage(0);
    return DefWindowProc(hwnd, message, wParam, lParam);
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

int ListenerApp(HINSTANCE instance, HINSTANCE, const char*, int) {
  if (g_fromEnvironment) {
    const bool started = ui::StartScriptFromEnvironment();
    ::unsetenv("TESSARON_UI_SCRIPT");
    if (!started) return 1;
  }
  WNDCLASS wc{};
  wc.lpfnWndProc = ListenerProc;
  wc.hInstance = instance;
  wc.lpszClassName = "Listener";
  RegisterClass(&wc);
  HWND hidden = CreateWindow("Listener", "", WS_OVERLAPPED, 0, 0, 10, 10, HWND(), HMENU(), instance, nullptr);
  if (!WatchFd(g_pair[0], hidden, kReadable)) return 1;
  MSG msg;
  while (GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
  UnwatchFd(g_pair[0]);
  return 0;
}

// While a script waits for a text of a window that is not there yet, the
// desktop still serves descriptors: the datagram that makes the window is
// read. Under the real clock the wait lasts its whole time, however many
// turns the desktop takes meanwhile (a long wait once ended after a count of
// turns, a few seconds here, and a program run by its script then closed).
TEST_F(Script, WaitingForAWindowsTextLeavesDescriptorsServed) {
  const struct {
    bool fromEnvironment;
    std::chrono::milliseconds after;
  } cases[] = {{false, std::chrono::milliseconds(300)}, {true, std::chrono::seconds(6)}};
  for (const auto& c : cases) {
    const bool fromEnvironment = c.fromEnvironment;
    SCOPED_TRACE(fromEnvironment ? "started by the program" : "played by the test");
    win::testing::ResetDesktop(win::ClockKind::Real);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, g_pair), 0);
    g_fromEnvironment = fromEnvironment;
    win::RegisterProgram("listener", ListenerApp);
    const std::string waits = "wait text \"Later\" \"datagram read\" 30\n";
    if (fromEnvironment) {
      const fs::path file = dir_ / "waits.script";
      std::ofstream(file) << waits;
      ::setenv("TESSARON_UI_SCRIPT", file.c_str(), 1);
      win::testing::StartTask([] { WinExec("listener", SW_SHOW); });
      ASSERT_TRUE(PumpUntil([] { return ui::LastScriptOutcome().running; }, std::chrono::seconds(5)));
    } else {
      win::testing::StartTask([] { WinExec("listener", SW_SHOW); });
      ASSERT_TRUE(ui::StartScript(ui::ParseScript(waits).actions));
    }
    // The datagram comes once the script is waiting.
    std::thread sender([after = c.after] {
      std::this_thread::sleep_for(after);
      (void)::send(g_pair[1], "x", 1, 0);
    });
    const bool ended = PumpUntil([] { return !ui::LastScriptOutcome().running; }, std::chrono::seconds(40));
    sender.join();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(ui::LastScriptOutcome().error) << ui::LastScriptOutcome().error->message;
    EXPECT_TRUE(ui::LastScriptOutcome().finished);
    win::testing::ResetDesktop();
    ::close(g_pair[0]);
    ::close(g_pair[1]);
  }
}

}  // namespace
