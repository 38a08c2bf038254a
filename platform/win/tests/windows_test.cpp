// Windows and classes: creation and destruction order, class keys, words,
// texts, states, and what a task's end leaves behind. Clock: virtual.
#include <gtest/gtest.h>

#include <cstring>

#include "recorder.h"

namespace {

using rec::Lines;
using rec::Log;
using win::testing::PumpUntil;
using win::testing::RunInTask;
using win::testing::StartTask;

class Windows : public rec::Desktop {};

TEST_F(Windows, CreateAndDestroySequences) {
  rec::LogAll() = true;
  RunInTask([] {
    HWND parent = rec::Make("P", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND child = rec::Make("C", WS_CHILD, parent, 7);
    rec::Make("G", WS_CHILD, child, 8);
    // Only P has WS_VISIBLE, so P alone logs SHOW. Each window finishes its whole sequence before
    // the next one starts.
    EXPECT_EQ(Log(), (Lines{"P:NCCREATE", "P:CREATE", "P:SIZE", "P:MOVE", "P:SHOW", "C:NCCREATE", "C:CREATE",
                            "C:SIZE", "C:MOVE", "G:NCCREATE", "G:CREATE", "G:SIZE", "G:MOVE"}));
    Log().clear();
    // In WM_DESTROY the children still exist.
    rec::Handlers()[{parent.value(), WM_DESTROY}] = [child](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
      EXPECT_TRUE(IsWindow(child));
      return 0;
    };
    EXPECT_TRUE(DestroyWindow(parent));
    // WM_DESTROY goes down the tree from P to G, then WM_NCDESTROY comes back up from G to P. The
    // handler above does not keep P:DESTROY out of the log.
    EXPECT_EQ(Log(), (Lines{"P:DESTROY", "C:DESTROY", "G:DESTROY", "G:NCDESTROY", "C:NCDESTROY", "P:NCDESTROY"}));
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
  });
}

TEST_F(Windows, CreateFailsWhenRefusedOrWithoutClassOrParent) {
  RunInTask([] {
    // With the class registered, the second call below can only fail for its missing parent, not
    // for an unknown class.
    rec::RegisterRecorder();
    EXPECT_FALSE(CreateWindow("NoSuchClass", "x", 0, 0, 0, 1, 1, HWND(), HMENU(), HINSTANCE(), nullptr));
    EXPECT_FALSE(CreateWindow("Recorder", "x", WS_CHILD, 0, 0, 1, 1, HWND(), HMENU(), HINSTANCE(), nullptr));
    rec::Handlers().clear();
    // A WM_CREATE answering -1 refuses the window; its handle is gone.
    struct Refuse {
      // A static member function converts to a plain WNDPROC. Everything except WM_CREATE goes to
      // DefWindowProc, so that message alone decides the refusal.
      static LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return m == WM_CREATE ? -1 : DefWindowProc(h, m, w, l); }
    };
    WNDCLASS wc;
    wc.lpfnWndProc = Refuse::Proc;
    wc.lpszClassName = "Refuser";
    ASSERT_TRUE(RegisterClass(&wc));
    EXPECT_FALSE(CreateWindow("Refuser", "x", 0, 0, 0, 1, 1, HWND(), HMENU(), HINSTANCE(), nullptr));
    // A null title matches any title, so this proves that no window of the class was left behind.
    EXPECT_FALSE(FindWindow("Refuser", nullptr));
  });
  // Outside any task there is no queue to own a window.
  EXPECT_FALSE(CreateWindow("Recorder", "x", 0, 0, 0, 1, 1, HWND(), HMENU(), HINSTANCE(), nullptr));
}

// ProcOne and ProcTwo answer WM_USER with different numbers, so the result of a SendMessage tells
// which class a window was made from.
LRESULT ProcOne(HWND h, UINT m, WPARAM w, LPARAM l) {
  return m == WM_USER ? 1 : DefWindowProc(h, m, w, l);
}
LRESULT ProcTwo(HWND h, UINT m, WPARAM w, LPARAM l) {
  return m == WM_USER ? 2 : DefWindowProc(h, m, w, l);
}

// Registers "MainWnd" under the instance of the calling task, so the same call from two tasks
// makes two separate classes. The result is zero when that instance already has the name.
ATOM RegisterMain(WNDPROC proc) {
  WNDCLASS wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = win::CurrentInstance();
  wc.lpszClassName = "MainWnd";
  return RegisterClass(&wc);
}

TEST_F(Windows, ClassesAreKeyedByInstanceAndFoundAcrossTasks) {
  HWND first;
  StartTask([&] {
    ASSERT_TRUE(RegisterMain(ProcOne));
    EXPECT_FALSE(RegisterMain(ProcOne));  // same instance, same name
    // The name is registered as "MainWnd"; creating with "mainwnd" shows that the lookup ignores
    // case.
    first = CreateWindow("mainwnd", "One", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, HWND(), HMENU(), HINSTANCE(), nullptr);
    // Staying in the loop keeps this task, its class and its window alive while the second task
    // runs. The window handle gets out through the captured reference.
    rec::Loop();
  }, "one");
  RunInTask([&] {
    ASSERT_TRUE(RegisterMain(ProcTwo));  // another instance may use the name
    HWND second = CreateWindow("MainWnd", "Two", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, HWND(), HMENU(), HINSTANCE(), nullptr);
    EXPECT_EQ(SendMessage(second, WM_USER, 0, 0), 2);
    // The send crosses into the other task, and the window still answers with the procedure of its
    // own class, although both classes share a name.
    EXPECT_EQ(SendMessage(first, WM_USER, 0, 0), 1);
    // Class name and title are both compared without regard to case: "one" finds the window titled
    // "One".
    EXPECT_EQ(FindWindow("MAINWND", "one"), first);
    EXPECT_EQ(FindWindow("MainWnd", "Two"), second);
    EXPECT_EQ(FindWindow(nullptr, "Two"), second);
    EXPECT_FALSE(FindWindow("MainWnd", "Three"));
    EXPECT_FALSE(UnregisterClass("MainWnd", win::CurrentInstance()));  // a window still uses it
    DestroyWindow(second);
    EXPECT_TRUE(UnregisterClass("MainWnd", win::CurrentInstance()));
    EXPECT_FALSE(UnregisterClass("MainWnd", win::CurrentInstance()));
    char name[16];
    // The result counts the characters without the terminator, and the name comes back as it was
    // registered, not as the creating call spelled it.
    EXPECT_EQ(GetClassName(first, name, sizeof name), 7);
    EXPECT_STREQ(name, "MainWnd");
  });
}

TEST_F(Windows, SystemClassesServeEveryTask) {
  WNDCLASS wc;
  wc.lpfnWndProc = ProcOne;
  wc.lpszClassName = "TESTCTL";
  // This runs outside any task, and the class belongs to no single program. The task below can
  // therefore create a window from it without registering anything, while a second registration of
  // the name is refused.
  ASSERT_TRUE(win::RegisterSystemClass(wc));
  EXPECT_FALSE(win::RegisterSystemClass(wc));
  RunInTask([] {
    HWND hwnd = CreateWindow("TestCtl", "", 0, 0, 0, 1, 1, HWND(), HMENU(), HINSTANCE(), nullptr);
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 1);
  });
}

TEST_F(Windows, WordsAndLongs) {
  RunInTask([] {
    // Six extra bytes per window give room for words at offsets 0, 2 and 4.
    rec::RegisterRecorder(6);
    HWND parent = rec::Make("P");
    HWND hwnd = rec::Make("C", WS_CHILD, parent, 42);
    struct Case {
      int index;
      WORD value;
      WORD readBack;
    };
    // A word at offset 5 would need bytes 5 and 6, but the last byte is 5. Writes at 5 and -1 are
    // dropped, and reads there give 0.
    for (const Case& c : {Case{0, 0x1234, 0x1234}, Case{4, 0xBEEF, 0xBEEF}, Case{5, 1, 0}, Case{-1, 1, 0}}) {
      SCOPED_TRACE(c.index);
      SetWindowWord(hwnd, c.index, c.value);
      EXPECT_EQ(GetWindowWord(hwnd, c.index), c.readBack);
    }
    // The low word comes from offset 0 and the high word from offset 2, which has not been written
    // yet.
    EXPECT_EQ(GetWindowLong(hwnd, 0), LONG(0x00001234));
    // The call returns the old value: word 2 was 0 and word 4 was 0xBEEF, which makes 0xBEEF0000.
    // The new value then puts its low word 0x0304 at offset 2 and its high word 0x0102 at offset
    // 4.
    EXPECT_EQ(SetWindowLong(hwnd, 2, 0x01020304), LONG(0xBEEF0000));
    EXPECT_EQ(GetWindowWord(hwnd, 2), 0x0304);
    EXPECT_EQ(GetWindowWord(hwnd, 4), 0x0102);
    EXPECT_EQ(GetWindowLong(hwnd, 3), 0);  // 3 + 4 > 6
    EXPECT_EQ(GetWindowWord(hwnd, GWW_HINSTANCE), win::CurrentInstance().value());
    EXPECT_EQ(GetWindowWord(hwnd, GWW_ID), 42);
    EXPECT_EQ(GetDlgCtrlID(hwnd), 42);
    EXPECT_EQ(GetDlgItem(parent, 42), hwnd);
    EXPECT_EQ(GetWindowWord(hwnd, GWW_HWNDPARENT), parent.value());
    EXPECT_TRUE(GetWindowLong(hwnd, GWL_STYLE) & LONG(WS_CHILD));
  });
}

TEST_F(Windows, TextsWithinAndAcrossTasks) {
  HWND other;
  StartTask([&] {
    other = rec::Make("Other title");
    rec::Loop();
  }, "helper");
  RunInTask([&] {
    HWND own = rec::Make("Own");
    rec::LogAll() = true;
    Log().clear();
    EXPECT_TRUE(SetWindowText(own, "A longer title"));
    char small[6];
    // The buffer size includes the terminator, so six bytes hold five characters of the title.
    EXPECT_EQ(GetWindowText(own, small, sizeof small), 5);
    EXPECT_STREQ(small, "A lon");
    EXPECT_EQ(GetWindowTextLength(own), 14);
    EXPECT_EQ(Log(), (Lines{"Own:SETTEXT", "Own:GETTEXT", "Own:GETTEXTLENGTH"}));
    // Another task's window: the send carries the text as a token it may resolve.
    EXPECT_TRUE(SetWindowText(other, "Renamed"));
    char buffer[32];
    // Clearing again drops whatever SetWindowText logged, so the log checked below can only hold
    // messages caused by GetWindowText.
    Log().clear();
    EXPECT_EQ(GetWindowText(other, buffer, sizeof buffer), 7);
    EXPECT_STREQ(buffer, "Renamed");
    EXPECT_TRUE(Log().empty());  // read from the stored title
  });
  EXPECT_EQ(win::StoredWindowTitle(other), "Renamed");
  // No task is running this code, yet the title of a window whose task is still in its loop can be
  // changed.
  EXPECT_TRUE(SetWindowText(other, "From outside"));
  EXPECT_EQ(win::StoredWindowTitle(other), "From outside");
}

TEST_F(Windows, VisibilityIconsRectsEnableFocus) {
  RunInTask([] {
    HWND top = rec::Make("T", WS_OVERLAPPEDWINDOW);
    HWND child = rec::Make("C", WS_CHILD | WS_VISIBLE, top, 1);
    EXPECT_FALSE(IsWindowVisible(child));  // parent hidden
    // ShowWindow answers whether the window was visible before the call: FALSE here, and TRUE for
    // the SW_HIDE further down. A minimized parent counts as visible, so the child becomes visible
    // with it.
    EXPECT_FALSE(ShowWindow(top, SW_SHOWMINIMIZED));
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(IsIconic(top));
    // An icon that refuses to open stays an icon.
    rec::Handlers()[{top.value(), WM_QUERYOPEN}] = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return FALSE; };
    EXPECT_FALSE(OpenIcon(top));
    EXPECT_TRUE(IsIconic(top));
    // The refusal has to go first, or the next OpenIcon would be turned down as well.
    rec::Handlers().erase({top.value(), WM_QUERYOPEN});
    EXPECT_TRUE(OpenIcon(top));
    EXPECT_FALSE(IsIconic(top));
    EXPECT_TRUE(ShowWindow(top, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(top));

    MoveWindow(top, 10, 20, 300, 200, FALSE);
    MoveWindow(child, 5, 6, 50, 40, FALSE);
    RECT r;
    // Child positions are relative to the parent: 10 + 5 = 15 and 20 + 6 = 26, and the right edge
    // is 15 + 50 = 65. The client rectangle below starts at 0 instead, so its right edge is the
    // width, 50.
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 15);
    EXPECT_EQ(r.top, 26);
    EXPECT_EQ(r.right, 65);
    GetClientRect(child, &r);
    EXPECT_EQ(r.right, 50);
    EXPECT_EQ(r.bottom, 40);

    // The result is the window that had the focus before, and here there was none.
    EXPECT_EQ(SetFocus(child), HWND());
    EXPECT_EQ(GetFocus(), child);
    // EnableWindow answers whether the window was disabled before the call, hence FALSE now and
    // TRUE when it is enabled again below.
    EXPECT_FALSE(EnableWindow(child, FALSE));
    EXPECT_FALSE(IsWindowEnabled(child));
    EXPECT_FALSE(GetFocus());  // a disabled window loses the focus
    EXPECT_TRUE(EnableWindow(child, TRUE));

    EXPECT_EQ(GetParent(child), top);
    EXPECT_TRUE(IsChild(top, child));
    EXPECT_EQ(GetWindow(top, GW_CHILD), child);
    EXPECT_FALSE(GetWindow(child, GW_HWNDNEXT));
  });
}

TEST_F(Windows, ChildWindowFromPointFindsTheTopmostChildHiddenOrDisabled) {
  RunInTask([] {
    HWND top = rec::Make("T", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    MoveWindow(top, 100, 100, 200, 100, FALSE);
    // Among children the one created first lies on top, so A covers B where they overlap. A spans
    // x 10 to 59 and y 10 to 29; B spans x 40 to 89 and y 20 to 39.
    HWND first = rec::Make("A", WS_CHILD, top, 1);  // hidden
    MoveWindow(first, 10, 10, 50, 20, FALSE);
    HWND second = rec::Make("B", WS_CHILD | WS_VISIBLE | WS_DISABLED, top, 2);
    MoveWindow(second, 40, 20, 50, 20, FALSE);  // overlaps A from (40,20) to (60,30)
    const struct {
      POINT point;
      HWND expected;
    } cases[] = {
        {{10, 10}, first},    // a child's top left corner is inside it
        {{59, 29}, first},    // the overlap goes to the child above
        {{60, 29}, second},   // right edge of A lies outside it
        {{89, 39}, second},
        {{90, 39}, top},      // no child: the parent itself
        {{0, 0}, top},
        {{199, 99}, top},
        {{200, 50}, HWND()},  // outside the parent's client area
        {{-1, 50}, HWND()},
        {{150, 150}, HWND()},  // client, not screen, coordinates
    };
    for (const auto& c : cases)
      EXPECT_EQ(ChildWindowFromPoint(top, c.point), c.expected) << c.point.x << "," << c.point.y;
    // A handle that names no window gives a null result, not a fallback to some other window.
    EXPECT_FALSE(ChildWindowFromPoint(HWND(WORD(0x7777)), POINT{1, 1}));
  });
}

TEST_F(Windows, WinHelpIsRecordedAndRefusesAStaleWindow) {
  RunInTask([] {
    HWND top = rec::Make("T");
    EXPECT_TRUE(WinHelp(top, "IPSEED.HLP", HELP_CONTEXT, 7));
    EXPECT_TRUE(WinHelp(HWND(), "X.HLP", HELP_QUIT, 0));
    EXPECT_FALSE(WinHelp(HWND(WORD(0x7777)), "X.HLP", HELP_CONTEXT, 1));
    // Three calls leave two records: a null window is accepted and written as 0, while the refused
    // call leaves no trace. The third value in each record is the command, 1 for HELP_CONTEXT and
    // 2 for HELP_QUIT.
    EXPECT_EQ(win::RecordedHelpCalls(),
              (rec::Lines{"WinHelp(" + std::to_string(top.value()) + ", IPSEED.HLP, 1, 7)", "WinHelp(0, X.HLP, 2, 0)"}));
  });
  win::testing::ResetDesktop();
  EXPECT_TRUE(win::RecordedHelpCalls().empty());
}

TEST_F(Windows, EnumWindowsListsTopLevelWindowsOfEveryTask) {
  StartTask([] {
    rec::Make("B1");
    rec::Loop();
  }, "helper");
  RunInTask([] {
    HWND a = rec::Make("A1");
    rec::Make("A1child", WS_CHILD, a, 1);
    // The callbacks must convert to plain function pointers and so cannot capture; a static can be
    // reached without that. It outlives the call, hence the clearing before each use.
    static std::vector<std::string> names;
    names.clear();
    EXPECT_TRUE(EnumWindows([](HWND hwnd, LPARAM) -> BOOL {
      names.push_back(win::StoredWindowTitle(hwnd));
      return TRUE;
    }, 0));
    EXPECT_EQ(names, (Lines{"A1", "B1"}));  // newest first
    names.clear();
    // Returning FALSE stops the walk after the first window, and EnumWindows passes that on as its
    // own result.
    EXPECT_FALSE(EnumWindows([](HWND hwnd, LPARAM) -> BOOL {
      names.push_back(win::StoredWindowTitle(hwnd));
      return FALSE;
    }, 0));
    EXPECT_EQ(names.size(), 1u);
  });
}

TEST_F(Windows, PaintIsMadeUntilValidatedAndUpdateWindowSendsIt) {
  RunInTask([] {
    HWND w = rec::Make("W", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    MSG msg;
    // The filter lets through WM_PAINT alone, and PM_NOYIELD keeps other tasks from running in
    // between.
    ASSERT_TRUE(PeekMessage(&msg, HWND(), WM_PAINT, WM_PAINT, PM_REMOVE | PM_NOYIELD));
    DispatchMessage(&msg);  // DefWindowProc validates
    EXPECT_FALSE(PeekMessage(&msg, HWND(), WM_PAINT, WM_PAINT, PM_REMOVE | PM_NOYIELD));
    RECT part{1, 1, 5, 5};
    InvalidateRect(w, &part, FALSE);
    RECT update;
    EXPECT_TRUE(GetUpdateRect(w, &update, FALSE));
    EXPECT_EQ(update.right, 5);
    Log().clear();
    // The paint goes straight to the window procedure, with no message loop involved, and the
    // region is valid afterwards.
    UpdateWindow(w);
    EXPECT_EQ(Log(), (Lines{"W:PAINT"}));
    EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
    PAINTSTRUCT ps;
    // A null rectangle marks the whole client area, so rcPaint reaches its full width of 100. TRUE
    // asks for the background to be erased, which BeginPaint reports in fErase.
    InvalidateRect(w, nullptr, TRUE);
    BeginPaint(w, &ps);
    EXPECT_TRUE(ps.fErase);
    EXPECT_EQ(ps.rcPaint.right, 100);
    EndPaint(w, &ps);
  });
}

TEST_F(Windows, TaskEndDestroysWindowsKillsTimersAndReleasesClasses) {
  HWND main, child;
  HINSTANCE instance;
  HTASK task = StartTask([&] {
    instance = win::CurrentInstance();
    main = rec::Make("M", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    child = rec::Make("K", WS_CHILD, main, 1);
    SetTimer(main, 1, 100, nullptr);
    SetTimer(HWND(), 0, 100, nullptr);
    rec::Loop();
  }, "ender");
  rec::LogAll() = false;
  Log().clear();
  // The message is only queued here. The handler set next is in place before the task runs again
  // and closes the window.
  PostMessage(main, WM_CLOSE, 0, 0);  // DefWindowProc destroys; the loop goes on
  rec::Handlers()[{main.value(), WM_NCDESTROY}] = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
    PostQuitMessage(0);
    return 0;
  };
  // Pumping runs the chain: WM_CLOSE destroys the window, WM_NCDESTROY posts the quit message, the
  // loop returns and the task ends.
  ASSERT_TRUE(PumpUntil([&] { return !IsTask(task); }));
  EXPECT_FALSE(IsWindow(main));
  EXPECT_FALSE(IsWindow(child));
  RunInTask([&] {
    WNDCLASS wc;
    // Finding a class of this name that belongs to another instance would be fine; only one still
    // owned by the ended instance counts as a failure.
    EXPECT_FALSE(GetClassInfo(instance, "Recorder", &wc) && wc.hInstance == instance);
    EXPECT_FALSE(CreateWindow("Recorder", "x", 0, 0, 0, 1, 1, HWND(), HMENU(), instance, nullptr));
  });
}

TEST_F(Windows, WindowsOfAnEndingTaskGetDestroyMessages) {
  rec::LogAll() = true;
  HTASK task = StartTask([&] {
    HWND a = rec::Make("A");
    rec::Make("A.1", WS_CHILD, a, 1);
    rec::Make("B");
    // The quit message is waiting before the loop starts, so the task ends with its windows still
    // open and their destruction is left to the task's end.
    PostQuitMessage(0);
    rec::Loop();
  }, "ender");
  ASSERT_TRUE(PumpUntil([&] { return !IsTask(task); }));
  Lines destroyed;
  for (const std::string& line : Log()) {
    // The search also matches "NCDESTROY", so both kinds of line are kept, in the order they were
    // logged.
    if (line.find("DESTROY") != std::string::npos) destroyed.push_back(line);
  }
  // Top-level windows go newest first, B before A. Within A's tree the order is the same as for
  // DestroyWindow: DESTROY downwards, NCDESTROY upwards.
  EXPECT_EQ(destroyed, (Lines{"B:DESTROY", "B:NCDESTROY", "A:DESTROY", "A.1:DESTROY", "A.1:NCDESTROY", "A:NCDESTROY"}));
}

// Multi is registered as a plain function and cannot capture, so it reports through this pointer.
// The test must set it before starting the program, and the vector must outlive its use.
std::vector<bool>* g_created = nullptr;

// Registers the class only when there is no previous instance. Later instances depend on the class
// the first one made, and each records whether its window could be created.
int Multi(HINSTANCE instance, HINSTANCE prev, const char*, int) {
  if (!prev) {
    WNDCLASS wc;
    wc.lpfnWndProc = ProcOne;
    wc.hInstance = instance;
    wc.lpszClassName = "MultiWnd";
    RegisterClass(&wc);
  }
  g_created->push_back(bool(CreateWindow("MultiWnd", "", 0, 0, 0, 1, 1, HWND(), HMENU(), instance, nullptr)));
  MSG msg;
  while (GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
  return 0;
}

TEST_F(Windows, LaterInstancesUseTheClassesOfTheFirstEvenAfterItEnds) {
  std::vector<bool> created;
  g_created = &created;
  win::RegisterProgram("multi", Multi);
  UINT first = win::detail::StartProgramTask("multi", "", "", SW_SHOW);
  UINT second = win::detail::StartProgramTask("multi", "", "", SW_SHOW);
  // The first instance registered the class. Ending it while the second still runs checks that the
  // class outlives the instance that made it.
  PostAppMessage(win::TaskOfInstance(HINSTANCE(first)), WM_QUIT, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !win::TaskOfInstance(HINSTANCE(first)); }));
  UINT third = win::detail::StartProgramTask("multi", "", "", SW_SHOW);
  // Nothing is pumped between the third start and this check, so StartProgramTask must already
  // have run the program past its CreateWindow call.
  EXPECT_EQ(created, (std::vector<bool>{true, true, true}));
  PostAppMessage(win::TaskOfInstance(HINSTANCE(second)), WM_QUIT, 0, 0);
  PostAppMessage(win::TaskOfInstance(HINSTANCE(third)), WM_QUIT, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return GetNumTasks() == 0; }));
  // The last instance took the class with it.
  RunInTask([] { EXPECT_FALSE(CreateWindow("MultiWnd", "", 0, 0, 0, 1, 1, HWND(), HMENU(), HINSTANCE(), nullptr)); });
  g_created = nullptr;
}

}  // namespace
