// Message boxes and file dialogs through the recorder: the modal loop keeps
// the desktop running, answers come from a queue, a script or nobody, and
// the file dialogs check what they are given. Clock: virtual.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "win/commdlg.h"
#include "win/dialog.h"
#include "win/msgbox.h"
#include "win/testing.h"
#include "win/windows.h"

namespace {

namespace fs = std::filesystem;
using win::testing::PumpUntil;
using win::testing::RunInTask;
using win::testing::StartTask;

class Boxes : public ::testing::Test {
 protected:
  void SetUp() override { win::testing::ResetDesktop(); }
  void TearDown() override { win::testing::ResetDesktop(); }
};

// Shared by the tests through a function because CountTick is a plain callback and cannot capture
// anything.
int& Ticks() {
  static int ticks = 0;
  return ticks;
}

void CountTick(HWND, UINT, UINT, DWORD) { ++Ticks(); }

TEST_F(Boxes, AnsweredWhileATimerFiresInAnotherTask) {
  Ticks() = 0;
  // With a script active the box stays open and waits, instead of failing at once as an unanswered
  // one does by default.
  win::SetScriptActive(true);  // the test answers as a script would
  StartTask([] {
    SetTimer(HWND(), 1, 100, CountTick);
    MSG msg;
    while (GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
  }, "TICKER");
  int answer = 0;
  bool servedMeanwhile = false;
  HTASK asker = StartTask([&] {
    HWND own = CreateWindow("STATIC", "own", WS_POPUP, 0, 0, 1, 1, HWND(), HMENU(), HINSTANCE(), nullptr);
    // The window procedure cannot capture, so it receives the address of the flag as a token in
    // lParam and resolves it back to a pointer.
    win::SetWindowProc(own, [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_USER + 5) *reinterpret_cast<bool*>(win::ResolveFarToken(DWORD(l))) = true;
      return DefWindowProc(h, m, w, l);
    });
    // The token must outlive the posted message. It does, because the message is served inside
    // MessageBox while this scope is still open.
    win::ScopedFarToken flag(&servedMeanwhile, sizeof servedMeanwhile);
    // Posted before the box opens and with no message loop of its own in this task, so only the
    // box's modal loop can deliver it.
    PostMessage(own, WM_USER + 5, 0, flag.lParam());
    answer = MessageBox(HWND(), "Deleting the selected range of IP address", "IpSeed", MB_OKCANCEL | MB_ICONQUESTION);
  }, "ASKER");
  ASSERT_TRUE(PumpUntil([] { return Ticks() >= 5; }));
  // Five ticks later the box is still open, and its task served its own message.
  ASSERT_EQ(win::OpenRequests().size(), 1u);
  EXPECT_TRUE(servedMeanwhile);
  // A copy, so its fields can still be checked while later calls change the list of open requests.
  const win::UiRequest open = win::OpenRequests().front();
  EXPECT_EQ(open.title, "IpSeed");
  EXPECT_EQ(open.buttons, (std::vector<int>{IDOK, IDCANCEL}));
  EXPECT_TRUE(IsWindowVisible(open.window));
  // A button the box does not have gives an error text and leaves the box open; an accepted answer
  // gives an empty string.
  EXPECT_EQ(win::AnswerOpenRequest({win::UiAnswer::Kind::Button, IDYES}), "the message box has no button Yes");
  EXPECT_EQ(win::AnswerOpenRequest({win::UiAnswer::Kind::Button, IDCANCEL}), "");
  ASSERT_TRUE(PumpUntil([&] { return !IsTask(asker); }));
  EXPECT_EQ(answer, IDCANCEL);
  const int ticksAtAnswer = Ticks();
  ASSERT_TRUE(PumpUntil([&] { return Ticks() > ticksAtAnswer + 2; }));  // the timer never stopped
  EXPECT_EQ(win::RecordedRequests().back().answeredBy, win::UiRequest::AnsweredBy::Script);
  win::SetScriptActive(false);
}

TEST_F(Boxes, UnansweredBoxFailsATestAtOnce) {
  EXPECT_EQ(win::GetBoxPolicy(), win::BoxPolicy::FailUnanswered);
  // Nothing is queued and no script is active, so the box cannot be answered. The exception leaves
  // the task and comes out of RunInTask, yet the request is recorded and closed. A null caption
  // becomes the title Error.
  EXPECT_THROW(RunInTask([] { MessageBox(HWND(), "Low Memory!", nullptr, MB_OK | MB_ICONSTOP); }),
               win::UnansweredBoxError);
  ASSERT_EQ(win::RecordedRequests().size(), 1u);
  EXPECT_EQ(win::RecordedRequests()[0].title, "Error");
  EXPECT_FALSE(win::RecordedRequests()[0].open);
  EXPECT_FALSE(FindWindow(win::kDialogClass, "Error"));  // the box's window is gone too
}

// Runs a box to its end with nobody present. Either a queued answer picks the button or the idle
// policy takes the default one, for example the second of Yes, No, Cancel with MB_DEFBUTTON2,
// which is No.
TEST_F(Boxes, QueuedAnswersAndTheDefaultButton) {
  struct Case {
    UINT type;
    int queued;  // 0: none, policy DefaultWhenIdle
    int expected;
  };
  const Case cases[] = {
      {MB_YESNOCANCEL, IDNO, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, 0, IDNO},
      {MB_OK, 0, IDOK},
      {MB_RETRYCANCEL | MB_DEFBUTTON3, 0, IDRETRY},  // no third button: the first
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, 0, IDIGNORE},
  };
  for (const Case& c : cases) {
    // Comes before the answer or the policy is set, so that one case cannot influence the next.
    win::testing::ResetDesktop();
    if (c.queued) {
      win::QueueAnswer({win::UiAnswer::Kind::Button, c.queued});
    } else {
      win::SetBoxPolicy(win::BoxPolicy::DefaultWhenIdle);
    }
    int result = 0;
    RunInTask([&] { result = MessageBox(HWND(), "text", "caption", c.type); });
    EXPECT_EQ(result, c.expected) << c.type;
    // Two sources can give the same button, so the record is asked which of them it was.
    EXPECT_EQ(win::RecordedRequests().back().answeredBy,
              c.queued ? win::UiRequest::AnsweredBy::Queue : win::UiRequest::AnsweredBy::Default);
  }
}

TEST_F(Boxes, DefaultWaitsUntilOtherQueuesAreIdle) {
  win::SetBoxPolicy(win::BoxPolicy::DefaultWhenIdle);
  // Static because the window procedure below is a lambda without captures; it is set to 0
  // separately so that a repeated run starts afresh.
  static int handled;
  handled = 0;
  HWND busy;
  StartTask([&] {
    busy = CreateWindow("STATIC", "busy", WS_POPUP, 0, 0, 1, 1, HWND(), HMENU(), HINSTANCE(), nullptr);
    win::SetWindowProc(busy, [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_USER) ++handled;
      return DefWindowProc(h, m, w, l);
    });
    MSG msg;
    while (GetMessage(&msg, HWND(), 0, 0)) DispatchMessage(&msg);
  });
  int seen = -1;
  RunInTask([&] {
    for (int i = 0; i < 6; ++i) PostMessage(busy, WM_USER, 0, 0);
    MessageBox(HWND(), "wait", "idle", MB_OK);
    // Read directly after the box returns. A check made later would prove nothing, since the busy
    // task would have caught up by then anyway.
    seen = handled;
  });
  EXPECT_EQ(seen, 6);  // every posted message was served before the default was taken
}

class FileDialogs : public Boxes {
 protected:
  void SetUp() override {
    Boxes::SetUp();
    // mkdtemp writes the chosen name over the six X characters, so this must be a writable array
    // and not a string literal.
    char name[] = "/tmp/h8fdXXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    // The desktop is reset first, so dialogs and tasks are gone before their directory is deleted.
    Boxes::TearDown();
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

// Three answers to one save dialog. The name grid becomes grid.tab in the initial directory, which
// exists, so a second queued answer has to confirm the overwrite. The name new becomes new.tab and
// raises no question, and Cancel leaves the buffer empty.
TEST_F(FileDialogs, SaveAsksBeforeOverwritingAndAddsTheExtension) {
  // The stream is a temporary and closes at the end of the statement, so the file is on disk
  // before a dialog looks for it.
  std::ofstream(dir_ / "grid.tab") << "old";
  struct Case {
    std::vector<win::UiAnswer> answers;
    BOOL result;
    std::string path;
    int boxes;  // overwrite questions asked
  };
  const std::string existing = (dir_ / "grid.tab").string();
  const Case cases[] = {
      {{{win::UiAnswer::Kind::Path, 0, "grid", true}, {win::UiAnswer::Kind::Button, IDYES}}, TRUE, existing, 1},
      {{{win::UiAnswer::Kind::Path, 0, "new", true}}, TRUE, (dir_ / "new.tab").string(), 0},
      {{{win::UiAnswer::Kind::Cancel, 0, "", true}}, FALSE, "", 0},
  };
  for (const Case& c : cases) {
    win::testing::ResetDesktop();
    for (const auto& a : c.answers) win::QueueAnswer(a);
    char file[260] = "";
    // Neither TRUE nor FALSE, so a call that never happened cannot pass for a result.
    BOOL result = -1;
    RunInTask([&] {
      OPENFILENAME ofn;
      // A filter is a list of pairs divided by null characters and ended by an empty string; the
      // literal's own terminator supplies that last null. The recorder shows the divider as a bar.
      ofn.lpstrFilter = "Tab Files (*.TAB)\0*.tab\0";
      ofn.lpstrFile = file;
      ofn.nMaxFile = sizeof file;
      ofn.lpstrTitle = "Save to Tab File";
      ofn.lpstrDefExt = "tab";
      ofn.lpstrInitialDir = dir_.c_str();
      ofn.Flags = OFN_OVERWRITEPROMPT;
      result = GetSaveFileName(&ofn);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(std::string(file), c.path);
    const auto requests = win::RecordedRequests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, win::UiRequest::Kind::SaveFile);
    EXPECT_EQ(requests[0].title, "Save to Tab File");
    EXPECT_EQ(requests[0].text, "Tab Files (*.TAB)|*.tab");
    // The first request is the file dialog itself, so what remains is the number of boxes it
    // raised.
    EXPECT_EQ(int(requests.size()) - 1, c.boxes);
  }
}

TEST_F(FileDialogs, PathLongerThanTheBufferIsNotCopied) {
  win::QueueAnswer({win::UiAnswer::Kind::Path, 0, (dir_ / "a-rather-long-file-name.tab").string(), true});
  char file[8] = "keep";
  BOOL result = TRUE;
  RunInTask([&] {
    OPENFILENAME ofn;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    result = GetSaveFileName(&ofn);
  });
  EXPECT_FALSE(result);
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  // On failure the first two bytes of the buffer hold the size needed, low byte first. The
  // directory has 15 characters, the slash 1 and the name 27, so with the terminator 44 is
  // expected: 44 in the first byte and 0 in the second. The BYTE casts keep a negative char from
  // spoiling the sum.
  const std::size_t need = (dir_ / "a-rather-long-file-name.tab").string().size() + 1;
  EXPECT_EQ(std::size_t(BYTE(file[0]) | (BYTE(file[1]) << 8)), need);
}

TEST_F(FileDialogs, OpenRefusesAMissingFileAndStaysOpen) {
  win::SetScriptActive(true);
  char file[260] = "";
  BOOL result = -1;
  HTASK task = StartTask([&] {
    OPENFILENAME ofn;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = dir_.c_str();
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    result = GetOpenFileName(&ofn);
  });
  ASSERT_TRUE(PumpUntil([] { return win::OpenRequests().size() == 1; }));
  // The answer itself is accepted, so the text is empty. The dialog then looks for the file and
  // raises a box of its own, which takes the open requests from 1 to 2.
  ASSERT_EQ(win::AnswerOpenRequest({win::UiAnswer::Kind::Path, 0, "missing.cfg", true}), "");
  ASSERT_TRUE(PumpUntil([] { return win::OpenRequests().size() == 2; }));  // the "not found" box
  EXPECT_NE(win::OpenRequests().back().text.find("File not found."), std::string::npos);
  // The oldest open request is the file dialog; the box is answered through its own window.
  HWND box = win::OpenRequests().back().window;
  PostMessage(box, WM_COMMAND, IDOK, 0);
  // Back to one request: closing the box returns to the dialog, which did not end with the refused
  // name.
  ASSERT_TRUE(PumpUntil([] { return win::OpenRequests().size() == 1; }));
  ASSERT_EQ(win::AnswerOpenRequest({win::UiAnswer::Kind::Cancel, 0, "", true}), "");
  ASSERT_TRUE(PumpUntil([&] { return !IsTask(task); }));
  EXPECT_FALSE(result);
  // Cancel and failure both return FALSE; only an extended error of 0 marks this as a plain
  // cancel.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  win::SetScriptActive(false);
}

TEST_F(FileDialogs, OwnerHasItsFocusBackWhenTheDialogCloses) {
  win::QueueAnswer({win::UiAnswer::Kind::Cancel, 0, "", true});
  HWND edit, during, after;
  BOOL enabled = FALSE;
  RunInTask([&] {
    HWND top = CreateWindow("STATIC", "top", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, HWND(), HMENU(), HINSTANCE(), nullptr);
    edit = CreateWindow("EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 40, 12, top, HMENU(5), HINSTANCE(), nullptr);
    SetFocus(edit);
    char file[64] = "";
    OPENFILENAME ofn;
    // The owner given is a child control, while the enabled state is checked on its top-level
    // window, the one that must be usable again afterwards.
    ofn.hwndOwner = edit;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    // Where the focus is while the dialog takes its answer.
    static HWND* seen;
    // The hook cannot capture, so it reaches the local variable through this static pointer, which
    // is valid only while the test runs.
    seen = &during;
    // Notes the focus when the queued Cancel arrives as WM_COMMAND. Returning FALSE leaves the
    // message to the dialog, which then closes as usual.
    ofn.lpfnHook = [](HWND, UINT message, WPARAM, LPARAM) -> BOOL {
      if (message == WM_COMMAND) *seen = GetFocus();
      return FALSE;
    };
    ofn.Flags = OFN_ENABLEHOOK;
    EXPECT_FALSE(GetOpenFileName(&ofn));
    // Read inside the task, while its windows still exist.
    after = GetFocus();
    enabled = IsWindowEnabled(top);
  });
  EXPECT_NE(during, edit);  // the dialog had it meanwhile
  EXPECT_EQ(after, edit);
  EXPECT_TRUE(enabled);
}

// A box that a file dialog raises is the one to answer while the dialog waits
// under it: "answer box" reaches it, not the dialog that opened first. Another
// task's older box still comes before both.
TEST_F(FileDialogs, BoxRaisedByAFileDialogIsAnsweredBeforeTheDialog) {
  win::SetScriptActive(true);
  int otherAnswer = 0;
  HTASK other = StartTask([&] { otherAnswer = MessageBox(HWND(), "first", "Other", MB_YESNO); }, "OTHER");
  char file[260] = "";
  BOOL result = -1;
  HTASK task = StartTask([&] {
    OPENFILENAME ofn;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = dir_.c_str();
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    result = GetOpenFileName(&ofn);
  });
  ASSERT_TRUE(PumpUntil([] { return win::OpenRequests().size() == 2; }));
  // Both requests are open here, the box of the other task being the older. A button answer fits
  // it, and the end of that task confirms who received it.
  ASSERT_EQ(win::AnswerOpenRequest({win::UiAnswer::Kind::Button, IDNO}), "");  // the older box of the other task
  ASSERT_TRUE(PumpUntil([&] { return !IsTask(other); }));
  EXPECT_EQ(otherAnswer, IDNO);
  ASSERT_EQ(win::AnswerOpenRequest({win::UiAnswer::Kind::Path, 0, "missing.cfg", true}), "");
  ASSERT_TRUE(PumpUntil([] { return win::OpenRequests().size() == 2; }));  // the "not found" box
  // A path is the wrong kind of answer for a box, so the error text shows which window was
  // addressed: the box on top, not the dialog under it. The box stays open for the OK that
  // follows.
  EXPECT_EQ(win::AnswerOpenRequest({win::UiAnswer::Kind::Path, 0, "again.cfg", true}),
            "the open window is a message box, not a file dialog");
  ASSERT_EQ(win::AnswerOpenRequest({win::UiAnswer::Kind::Button, IDOK}), "");
  ASSERT_TRUE(PumpUntil([] { return win::OpenRequests().size() == 1; }));
  EXPECT_EQ(win::OpenRequests().front().kind, win::UiRequest::Kind::OpenFile);  // still open after the refusal
  ASSERT_EQ(win::AnswerOpenRequest({win::UiAnswer::Kind::Cancel, 0, "", true}), "");
  ASSERT_TRUE(PumpUntil([&] { return !IsTask(task); }));
  EXPECT_FALSE(result);
  win::SetScriptActive(false);
}

}  // namespace

namespace {

int& HookCalls() {
  static int calls = 0;
  return calls;
}

// The hook of a file dialog with its own template: its extra button closes
// the dialog with Cancel after noting the press, as a hook would.
BOOL ExtraHook(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // At start-up lParam carries a token for the caller's structure, so the hook can read the custom
  // value 77 from it.
  if (message == WM_INITDIALOG) {
    auto* ofn = win::ResolveFar<OPENFILENAME>(DWORD(lParam));
    EXPECT_TRUE(ofn && ofn->lCustData == 77);
    return TRUE;
  }
  if (message == WM_COMMAND && wParam == 1200) {
    ++HookCalls();
    // Posted rather than sent, so the dialog closes after the hook has returned. TRUE tells the
    // dialog that the button press has been dealt with.
    PostMessage(hwnd, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
  }
  return FALSE;
}

TEST_F(FileDialogs, CustomTemplateExtraButtonReachesTheHook) {
  win::DialogTemplate layout;
  layout.cx = 200;
  layout.cy = 60;
  // The file name edit, OK and Cancel use the ids the dialog knows, which leaves 1200 as the only
  // extra button to be reported.
  layout.items = {{"EDIT", kFileNameEdit, "", 4, 4, 100, 12, WS_VISIBLE | WS_TABSTOP},
                  {"BUTTON", IDOK, "OK", 150, 4, 40, 14, WS_VISIBLE | BS_DEFPUSHBUTTON},
                  {"BUTTON", IDCANCEL, "Cancel", 150, 20, 40, 14, WS_VISIBLE},
                  {"BUTTON", 1200, "&Create", 150, 36, 40, 14, WS_VISIBLE}};
  win::RegisterDialogTemplate("TEST", 1536, layout);
  win::SetScriptActive(true);
  HookCalls() = 0;
  BOOL result = -1;
  HTASK task = StartTask([&] {
    char file[64] = "";
    OPENFILENAME ofn;
    ofn.hInstance = win::CurrentInstance();
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.Flags = OFN_ENABLETEMPLATE | OFN_ENABLEHOOK;
    ofn.templateId = 1536;
    ofn.lpfnHook = ExtraHook;
    ofn.lCustData = 77;
    result = GetOpenFileName(&ofn);
  });
  ASSERT_TRUE(PumpUntil([] { return win::OpenRequests().size() == 1; }));
  EXPECT_EQ(win::OpenRequests()[0].extraButtons, (std::vector<WORD>{1200}));
  // An id that is not in the template is refused with a text and the dialog stays open.
  EXPECT_EQ(win::AnswerOpenRequest({win::UiAnswer::Kind::Button, 1300, "", true}),
            "the file dialog has no button 1300");
  // The press reaches the hook, which counts it and posts Cancel, so the task ends with one hook
  // call and a result of FALSE.
  ASSERT_EQ(win::AnswerOpenRequest({win::UiAnswer::Kind::Button, 1200, "", true}), "");
  ASSERT_TRUE(PumpUntil([&] { return !IsTask(task); }));
  EXPECT_EQ(HookCalls(), 1);
  EXPECT_FALSE(result);
  win::SetScriptActive(false);
}

}  // namespace

namespace {

TEST_F(Boxes, FocusReturnsWhereItWasWhenTheBoxCloses) {
  win::SetScriptActive(true);
  HWND edit;
  HWND during;
  HWND after;
  HTASK task = StartTask([&] {
    HWND top = CreateWindow("STATIC", "top", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, HWND(), HMENU(), HINSTANCE(), nullptr);
    edit = CreateWindow("EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 40, 12, top, HMENU(5), HINSTANCE(), nullptr);
    SetFocus(edit);
    MessageBox(top, "Please enter a valid starting IP address", "IpSeed", MB_OK);
    // Taken as soon as the box returns, before the end of the task removes the windows.
    after = GetFocus();
  });
  ASSERT_TRUE(PumpUntil([] { return win::OpenRequests().size() == 1; }));
  // Asked from outside the task while the box is open, so it shows the focus as the box holds it.
  // The three stages are edit, the OK button, and edit again.
  during = GetFocus();
  EXPECT_EQ(GetDlgCtrlID(during), IDOK);  // the box's button took it
  ASSERT_EQ(win::AnswerOpenRequest({win::UiAnswer::Kind::Button, IDOK}), "");
  ASSERT_TRUE(PumpUntil([&] { return !IsTask(task); }));
  EXPECT_EQ(after, edit);
  win::SetScriptActive(false);
}

}  // namespace
