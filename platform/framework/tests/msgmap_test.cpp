// Message-map dispatch: window messages, registered messages by name and by
// id function, commands and control notifications, ranges, the derived map
// before its base, and commands a frame passes to the application. Clock: virtual.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/frame.h"
#include "win/testing.h"
#include "win/windows.h"

namespace {

using Log = std::vector<std::string>;

// Registering the same name again returns the same id, so the map and the test can both call this
// and agree.
UINT ProbeById() { return RegisterWindowMessage("Map Test By Id"); }
// An id function whose message is not registered yet matches nothing.
UINT NotYet() { return 0; }

// The log is shared with the derived frame, so one list shows the order in which handlers of both
// classes ran.
class BaseFrame : public CFrameWnd {
 public:
  Log log;
  LRESULT OnUser1(WPARAM, LPARAM) { return 11; }
  LRESULT OnUser2(WPARAM w, LPARAM l) { return LRESULT(w) + l; }
  void OnBase100() { log.push_back("base 100"); }
  DECLARE_MESSAGE_MAP()
};

// 100 also has an entry in the derived map and 101 has none, which shows when the search goes on
// to the base.
BEGIN_MESSAGE_MAP(BaseFrame, CFrameWnd)
  ON_MESSAGE(WM_USER + 1, OnUser1)
  ON_MESSAGE(WM_USER + 2, OnUser2)
  ON_COMMAND(100, OnBase100)
  ON_COMMAND(101, OnBase100)
END_MESSAGE_MAP()

class DerivedFrame : public BaseFrame {
 public:
  // Runs inside Create, so the line is already in the log when Create returns.
  int OnCreate(LPCREATESTRUCT cs) {
    log.push_back(std::string("create ") + (cs ? cs->lpszName : "?"));
    return CFrameWnd::OnCreate(cs);
  }
  LRESULT OnUser1Derived(WPARAM, LPARAM) { return 22; }
  // The offsets tell which handler answered and that wParam arrived: 5 gives 1005 here, 6 gives
  // 2006 in OnById.
  LRESULT OnNamed(WPARAM w, LPARAM) { return 1000 + w; }
  LRESULT OnById(WPARAM w, LPARAM) { return 2000 + w; }
  LRESULT OnNever(WPARAM, LPARAM) { return -5; }
  void OnDerived100() { log.push_back("derived 100"); }
  void OnClicked() { log.push_back("clicked 200"); }
  void OnChanged() { log.push_back("changed 201"); }
  void OnRange(UINT id) { log.push_back("range " + std::to_string(id)); }
  void OnTimer(UINT id) { log.push_back("timer " + std::to_string(id)); }
  // Default processing answers TRUE to this message, so FALSE proves that the map was used.
  BOOL OnQueryOpen() { return FALSE; }
  DECLARE_MESSAGE_MAP()
};

// The NotYet entry, with id 0, stands ahead of the other registered ones, so the search has to
// pass over it and go on.
BEGIN_MESSAGE_MAP(DerivedFrame, BaseFrame)
  ON_WM_CREATE()
  ON_WM_TIMER()
  ON_WM_QUERYOPEN()
  ON_MESSAGE(WM_USER + 1, OnUser1Derived)
  ON_REGISTERED_MESSAGE(NotYet, OnNever)
  ON_REGISTERED_MESSAGE("Map Test Named", OnNamed)
  ON_REGISTERED_MESSAGE(ProbeById, OnById)
  ON_COMMAND(100, OnDerived100)
  ON_BN_CLICKED(200, OnClicked)
  ON_CONTROL(EN_CHANGE, 201, OnChanged)
  ON_COMMAND_RANGE(300, 302, OnRange)
END_MESSAGE_MAP()

class CommandApp : public CWinApp {
 public:
  Log log;
  void OnAppCommand() { log.push_back("app 400"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CommandApp, CWinApp)
  ON_COMMAND(400, OnAppCommand)
END_MESSAGE_MAP()

class MessageMaps : public ::testing::Test {
 protected:
  void SetUp() override { win::testing::ResetDesktop(win::ClockKind::Virtual); }
  void TearDown() override { win::testing::ResetDesktop(win::ClockKind::Virtual); }
};

TEST_F(MessageMaps, WindowAndRegisteredMessagesReachTheirHandlers) {
  win::testing::RunInTask([] {
    CommandApp app;
    // Frames are made with new because they delete themselves: DestroyWindow ends the window, and
    // AfxDeleteZombies then frees the object.
    auto* frame = new DerivedFrame;
    ASSERT_TRUE(frame->Create(nullptr, "Maps"));
    EXPECT_EQ(frame->log, (Log{"create Maps"}));
    struct Case {
      const char* name;
      UINT message;
      WPARAM wParam;
      LPARAM lParam;
      LRESULT expected;
    };
    // Registered names are compared without regard to case, so "map test named" finds the entry
    // for "Map Test Named".
    const Case cases[] = {
        {"derived entry before the base's", WM_USER + 1, 0, 0, 22},
        {"base entry with unpacked parameters", WM_USER + 2, 3, 4, 7},
        {"registered by name", RegisterWindowMessage("map test named"), 5, 0, 1005},
        {"registered by id function", ProbeById(), 6, 0, 2006},
        {"a registered message without entry: default", RegisterWindowMessage("Map Test Other"), 0, 0, 0},
        {"query open answered by the map", WM_QUERYOPEN, 0, 0, FALSE},
        {"unmapped message: default processing", WM_USER + 9, 0, 0, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(frame->SendMessage(c.message, c.wParam, c.lParam), c.expected);
    }
    frame->DestroyWindow();
    AfxDeleteZombies();
  });
}

TEST_F(MessageMaps, CommandsAndNotificationsByIdAndCode) {
  win::testing::RunInTask([] {
    CommandApp app;
    auto* frame = new DerivedFrame;
    ASSERT_TRUE(frame->Create(nullptr, "Commands"));
    // Drops the line written by OnCreate, leaving only the commands to compare.
    frame->log.clear();
    // One button serves as the sender of all notifications below, even the edit's, since an entry
    // is matched by id and code and not by the kind of control.
    HWND control = CreateWindow("BUTTON", "b", WS_CHILD, 0, 0, 10, 10, frame->m_hWnd, HMENU(WORD(200)),
                                win::CurrentInstance(), nullptr);
    ASSERT_TRUE(control);
    struct Case {
      WPARAM id;
      WORD code;
      bool fromControl;
    };
    // Of the nine cases six reach the frame's log and one the application's. The unmapped code for
    // 201 and the id 303 leave no trace.
    const Case cases[] = {
        {100, 0, false},           // menu command: derived entry
        {101, 0, false},           // only the base has it
        {200, BN_CLICKED, true},   // button click
        {201, EN_CHANGE, true},    // edit notification
        {201, EN_KILLFOCUS, true}, // a code without entry
        {301, 0, false},           // range
        {303, 0, false},           // past the range
        {400, 0, false},           // the application's command
        {200, 0, false},           // a menu command with a button's id matches the click entry (code 0)
    };
    // The id travels in wParam; lParam packs the control's handle and the code, and is 0 for a
    // menu command. BN_CLICKED is 0 as well, which is why the last case matches.
    for (const Case& c : cases)
      frame->SendMessage(WM_COMMAND, c.id, c.fromControl ? MAKELPARAM(control.value(), c.code) : 0);
    EXPECT_EQ(frame->log, (Log{"derived 100", "base 100", "clicked 200", "changed 201", "range 301", "clicked 200"}));
    EXPECT_EQ(app.log, (Log{"app 400"}));

    // Timers come through the map with their id.
    frame->SetTimer(7, 100);
    // Six lines are logged by now, so the loop pumps messages until the timer adds the seventh.
    MSG msg;
    while (frame->log.size() < 7 && GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
    EXPECT_EQ(frame->log.back(), "timer 7");
    frame->DestroyWindow();
    AfxDeleteZombies();
  });
}

// The log is held by pointer because the destructor writes to it, and the line must outlive the
// frame.
class Refusing : public CFrameWnd {
 public:
  explicit Refusing(Log* l) : log(l) {}
  ~Refusing() override { log->push_back("deleted"); }
  // A result of -1 from WM_CREATE refuses the window, which makes Create return false.
  int OnCreate(LPCREATESTRUCT) { return -1; }
  Log* log;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Refusing, CFrameWnd)
  ON_WM_CREATE()
END_MESSAGE_MAP()

TEST_F(MessageMaps, RefusedCreationFailsCreateAndDeletesTheFrameLater) {
  Log log;
  win::testing::RunInTask([&] {
    auto* frame = new Refusing(&log);
    EXPECT_FALSE(frame->Create(nullptr, "Refused"));
    // Still a valid object: its owner may look at it before the loop deletes it.
    EXPECT_FALSE(frame->m_hWnd);
    // An empty log shows that the destructor has not run yet; it runs in AfxDeleteZombies.
    EXPECT_TRUE(log.empty());
    AfxDeleteZombies();
    EXPECT_EQ(log, (Log{"deleted"}));
  });
}

}  // namespace
