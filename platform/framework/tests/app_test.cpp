// The application object: one per task with its own message filter, the start
// and exit sequence (ExitInstance also after a failed start), the end of Run
// with the main window, and self-deleting frames deleted only once no handler
// of theirs runs. Clock: virtual.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/frame.h"
#include "win/testing.h"
#include "win/windows.h"

namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;
using win::testing::PumpUntil;
using win::testing::RunInTask;
using win::testing::StartTask;

// Resets the desktop before and after each test, because the tests look windows up by title alone
// and could otherwise find one left by an earlier test.
class Framework : public ::testing::Test {
 protected:
  void SetUp() override { win::testing::ResetDesktop(win::ClockKind::Virtual); }
  void TearDown() override { win::testing::ResetDesktop(win::ClockKind::Virtual); }
};

// Registering the same string again gives the same number, so the message map, the filter and the
// posting test agree on the probe without sharing a stored value.
UINT ProbeMessage() { return RegisterWindowMessage("Framework Test Probe"); }

class LoggingApp;

class ProbeFrame : public CFrameWnd {
 public:
  explicit ProbeFrame(Log* log) : m_log(log) {}
  // Writing to the log here shows where the deletion falls in the exit sequence. The log must
  // therefore outlive the frame, and the tests declare it outside the task.
  ~ProbeFrame() override { m_log->push_back("frame deleted"); }
  LRESULT OnProbe(WPARAM wParam, LPARAM);
  Log* m_log;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ProbeFrame, CFrameWnd)
  ON_REGISTERED_MESSAGE(ProbeMessage, OnProbe)
END_MESSAGE_MAP()

class LoggingApp : public CWinApp {
 public:
  // initApp and initInstance are what the two start steps return, so a test can make either one
  // fail after it has logged its call.
  LoggingApp(const char* name, Log* log, bool initApp = true, bool initInstance = true)
      : CWinApp(name), m_log(log), m_initApp(initApp), m_initInstance(initInstance) {}
  BOOL InitApplication() override {
    m_log->push_back("InitApplication");
    return m_initApp;
  }
  BOOL InitInstance() override {
    m_log->push_back("InitInstance");
    // Nothing here deletes the frame: it deletes itself after its window is destroyed, which the
    // log records as "frame deleted".
    auto* frame = new ProbeFrame(m_log);
    // Set before Create, so the application already holds the frame if a later step of the start
    // fails.
    m_pMainWnd = frame;
    if (!frame->Create(nullptr, m_pszAppName)) return FALSE;
    // A false value reports a failed start although the window exists. The framework then has to
    // destroy the window, and the frame with it, before ExitInstance.
    return m_initInstance;
  }
  // Consumes probes with wParam 1; records every probe this task's loop takes.
  BOOL ProcessMessageFilter(int code, MSG* msg) override {
    if (msg->message == ProbeMessage()) {
      m_log->push_back(std::string("filter ") + (code == MSGF_MAINLOOP ? "main " : "modal ") +
                       std::to_string(msg->wParam));
      // TRUE tells the loop that the message is used up, so probe 1 leaves a "filter" entry but no
      // "dispatched" entry.
      if (msg->wParam == 1) return TRUE;
    }
    return CWinApp::ProcessMessageFilter(code, msg);
  }
  int ExitInstance() override {
    m_log->push_back("ExitInstance");
    return CWinApp::ExitInstance();
  }
  Log* m_log;
  bool m_initApp, m_initInstance;
};

// Logging the application name shows which task's application is current during dispatch: probe 2,
// posted to Alpha's frame, must log "dispatched 2 in Alpha".
LRESULT ProbeFrame::OnProbe(WPARAM wParam, LPARAM) {
  // The application this handler sees is its own task's.
  m_log->push_back(std::string("dispatched ") + std::to_string(wParam) + " in " + AfxGetAppName());
  return 0;
}

// A null prev stands for the first instance of a program, the case in which InitApplication is
// called. With another value the start goes straight to InitInstance.
void RunApp(LoggingApp& app, HINSTANCE prev = HINSTANCE()) {
  AfxWinMain(app, win::CurrentInstance(), prev, "", SW_HIDE);
}

TEST_F(Framework, TwoTasksEachRunTheirOwnApplicationAndFilter) {
  Log logA, logB;
  HTASK a = StartTask([&] {
    LoggingApp app("Alpha", &logA);
    RunApp(app);
  }, "ALPHA");
  HTASK b = StartTask([&] {
    LoggingApp app("Beta", &logB);
    RunApp(app);
  }, "BETA");
  // There is no pumping between the starts and these lookups, so both tasks must have created
  // their frames by the time the StartTask calls have returned.
  HWND frameA = FindWindow(nullptr, "Alpha");
  HWND frameB = FindWindow(nullptr, "Beta");
  ASSERT_TRUE(frameA);
  ASSERT_TRUE(frameB);
  PostMessage(frameA, ProbeMessage(), 1, 0);
  PostMessage(frameA, ProbeMessage(), 2, 0);
  PostMessage(frameB, ProbeMessage(), 3, 0);
  // Alpha reaches five entries: two start steps, two filter calls and one dispatch, as probe 1 is
  // consumed. Beta reaches four: two start steps, one filter call and one dispatch.
  ASSERT_TRUE(PumpUntil([&] { return logA.size() >= 5 && logB.size() >= 4; }));
  PostMessage(frameA, WM_CLOSE, 0, 0);
  PostMessage(frameB, WM_CLOSE, 0, 0);
  // The task lambdas hold references to the logs, and the last two entries of each are written
  // after WM_CLOSE. Both tasks must have ended before the logs are compared or go out of scope.
  ASSERT_TRUE(PumpUntil([&] { return !IsTask(a) && !IsTask(b); }));
  EXPECT_EQ(logA, (Log{"InitApplication", "InitInstance", "filter main 1", "filter main 2", "dispatched 2 in Alpha",
                       "frame deleted", "ExitInstance"}));
  EXPECT_EQ(logB, (Log{"InitApplication", "InitInstance", "filter main 3", "dispatched 3 in Beta", "frame deleted",
                       "ExitInstance"}));
}

// Runs the start with each step failing in turn, then as a later instance. ExitInstance must come
// last in all three, after the deletion of the frame if one was made.
TEST_F(Framework, ExitInstanceRunsAfterEveryStart) {
  struct Case {
    const char* name;
    bool prev, initApp, initInstance;
    Log expected;
  };
  const Case cases[] = {
      {"first instance fails in InitApplication", false, false, true, {"InitApplication", "ExitInstance"}},
      {"InitInstance fails with its main window made",
       false,
       true,
       false,
       {"InitApplication", "InitInstance", "frame deleted", "ExitInstance"}},
      {"a later instance skips InitApplication", true, true, false, {"InitInstance", "frame deleted", "ExitInstance"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    RunInTask([&] {
      LoggingApp app("Gamma", &log, c.initApp, c.initInstance);
      // The current instance serves here just as a non-null previous instance, which is enough to
      // make the start skip InitApplication.
      RunApp(app, c.prev ? win::CurrentInstance() : HINSTANCE());
      // Where InitInstance ran, it had set this pointer. Null now means it was cleared when the
      // frame went, so it does not point at a deleted object.
      EXPECT_EQ(app.m_pMainWnd, nullptr);
      EXPECT_FALSE(FindWindow(nullptr, "Gamma"));
    });
    EXPECT_EQ(log, c.expected);
  }
}

TEST_F(Framework, RunWithoutMainWindowEndsAtOnce) {
  RunInTask([] {
    struct Empty : CWinApp {
      // Succeeds without setting m_pMainWnd. With no window whose closing could end the loop, Run
      // has to return 0 by itself or this task would wait for ever.
      BOOL InitInstance() override { return TRUE; }
    } app;
    EXPECT_EQ(AfxWinMain(app, win::CurrentInstance(), HINSTANCE(), "", SW_SHOW), 0);
  });
}

TEST_F(Framework, NamesComeFromTheProgramAndTheConstructor) {
  RunInTask([] {
    struct Named : CWinApp {
      // Gives no name, so the application name falls back to the program name. The task is started
      // as "ipseed", and the names are expected in upper case.
      Named() : CWinApp() {}
      BOOL InitInstance() override {
        EXPECT_STREQ(m_pszExeName, "IPSEED");
        EXPECT_STREQ(m_pszAppName, "IPSEED");
        EXPECT_STREQ(m_pszProfileName, "IPSEED.INI");
        EXPECT_EQ(AfxGetApp(), this);
        EXPECT_EQ(AfxGetInstanceHandle(), win::CurrentInstance());
        // Reports a failed start, so AfxWinMain returns without running a message loop once the
        // names have been checked.
        return FALSE;
      }
    } app;
    AfxWinMain(app, win::CurrentInstance(), HINSTANCE(), "", SW_SHOW);
    EXPECT_NE(AfxGetMessageHookWord(), nullptr);
  }, 20s, "ipseed");
}

// A frame whose window is destroyed inside its own constructor (a start-up
// step failing after the window was made) stays a valid object until the
// application is done with it.
class SelfDestroyingFrame : public CFrameWnd {
 public:
  explicit SelfDestroyingFrame(Log* log) : m_log(log) {
    if (Create(nullptr, "Short-lived")) DestroyWindow();
    // Reads m_log and m_hWnd after the window has been destroyed. If DestroyWindow deleted the
    // frame at once, these would be reads from freed memory.
    m_log->push_back(m_hWnd ? "constructed with a window" : "constructed without a window");
  }
  ~SelfDestroyingFrame() override { m_log->push_back("deleted"); }
  Log* m_log;
};

TEST_F(Framework, FrameGoneInItsConstructorIsDeletedOnlyAfterwards) {
  Log log;
  RunInTask([&] {
    struct App : CWinApp {
      explicit App(Log* l) : log(l) {}
      BOOL InitInstance() override {
        m_pMainWnd = new SelfDestroyingFrame(log);
        // The pointer is used again after the constructor, so the deletion must wait longer still,
        // until InitInstance has returned. The expected log has "no window" before "deleted".
        log->push_back(m_pMainWnd->m_hWnd ? "has window" : "no window");
        return m_pMainWnd->m_hWnd ? TRUE : FALSE;
      }
      Log* log;
    } app(&log);
    AfxWinMain(app, win::CurrentInstance(), HINSTANCE(), "", SW_SHOW);
  });
  EXPECT_EQ(log, (Log{"constructed without a window", "no window", "deleted"}));
}

class BarFrame : public CFrameWnd {
 public:
  CToolBar toolBar;
  CStatusBar statusBar;
  int OnCreate(LPCREATESTRUCT cs) {
    // The base class goes first, and its failure is passed on. Returning -1 from WM_CREATE makes
    // the creation of the frame fail.
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    const UINT buttons[] = {32768, ID_SEPARATOR, 32769};
    const UINT indicators[] = {ID_SEPARATOR, ID_INDICATOR_CAPS};
    // The || chain runs from left to right, so the bar's window exists before its bitmap and
    // buttons are set, and the first failing step ends the creation.
    if (!toolBar.Create(this) || !toolBar.LoadBitmap(2) || !toolBar.SetButtons(buttons, 3)) return -1;
    if (!statusBar.Create(this) || !statusBar.SetIndicators(indicators, 2)) return -1;
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

// This map entry routes WM_CREATE to BarFrame's OnCreate, where the bars are made.
BEGIN_MESSAGE_MAP(BarFrame, CFrameWnd)
  ON_WM_CREATE()
END_MESSAGE_MAP()

TEST_F(Framework, ViewCommandsToggleTheBarsAndExitClosesTheMainWindow) {
  Log log;
  RunInTask([&] {
    struct App : CWinApp {
      BOOL InitInstance() override {
        auto* frame = new BarFrame;
        m_pMainWnd = frame;
        if (!frame->Create(nullptr, "Bars", WS_OVERLAPPEDWINDOW | WS_VISIBLE)) return FALSE;
        // The separator counts as an item: two commands and one separator give 3, and the second
        // command has index 2.
        EXPECT_EQ(frame->toolBar.GetCount(), 3);
        EXPECT_EQ(frame->toolBar.GetItemID(2), 32769u);
        EXPECT_TRUE(frame->statusBar.SetPaneText(0, "Ready"));
        // There are two panes, with indexes 0 and 1, so index 5 is refused by a FALSE return.
        EXPECT_FALSE(frame->statusBar.SetPaneText(5, "x"));
        EXPECT_EQ(frame->statusBar.GetPaneText(0), "Ready");
        HWND bar = frame->toolBar.m_hWnd;
        EXPECT_TRUE(IsWindowVisible(bar));
        // SendMessage returns after the command is handled, so the visibility can be checked on
        // the next line. The second send must undo the first.
        frame->SendMessage(WM_COMMAND, ID_VIEW_TOOLBAR, 0);
        EXPECT_FALSE(IsWindowVisible(bar));
        frame->SendMessage(WM_COMMAND, ID_VIEW_TOOLBAR, 0);
        EXPECT_TRUE(IsWindowVisible(bar));
        // The exit command is the application's: the frame passes it on.
        frame->PostMessage(WM_COMMAND, ID_APP_EXIT, 0);
        // The exit command was posted, not sent, so it waits in the queue until Run starts after
        // this return. AfxWinMain comes back because that command closes the window.
        return TRUE;
      }
    } app;
    AfxWinMain(app, win::CurrentInstance(), HINSTANCE(), "", SW_SHOW);
    EXPECT_FALSE(FindWindow(nullptr, "Bars"));
  });
}

}  // namespace
