// Dialogs: modal runs with data exchange through the task's filter, modeless
// and self-deleting dialogs, data checks that fail, a WM_QUIT inside the modal
// loop, and VBX events routed by name with their parameters written back.
// Clock: virtual.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/controls.h"
#include "framework/ddx.h"
#include "framework/dialog.h"
#include "framework/vbctrl.h"
#include "win/msgbox.h"
#include "win/testing.h"
#include "win/windows.h"

namespace {

using Log = std::vector<std::string>;
using win::testing::RunInTask;

constexpr WORD kDataDialog = 100;
constexpr int kName = 101, kAgree = 102, kList = 103, kCount = 104, kGrid = 105;

// A VBX control whose click raises "CLICK" with (row, flag) and keeps what the
// handler wrote into the flag.
class FakeVbx : public win::VbxControl {
 public:
  explicit FakeVbx(const win::VbxCreateInfo& info) : name_(info.name), window_(info.window), host_(info.host) {}
  const char* ClassName() const override { return "Fake"; }
  const std::string& Name() const override { return name_; }
  HWND Window() const override { return window_; }
  void SetWindow(HWND window) override { window_ = window; }
  void SetHost(win::VbxHost* host) override { host_ = host; }
  void SetFont(const win::VbxFont&) override {}
  win::VbxFont Font() const override { return {}; }
  void SetNumProperty(WORD property, short index, LONG value) override {
    if (property == 1 && index == 2) num_ = value;
  }
  void SetFloatProperty(WORD, short, float value) override { float_ = value; }
  void SetStrProperty(WORD, short, const char* value) override { text_ = value ? value : ""; }
  LONG GetNumProperty(WORD property, short index) const override { return property == 1 && index == 2 ? num_ : 0; }
  float GetFloatProperty(WORD, short) const override { return float_; }
  std::string GetStrProperty(WORD, short) const override { return text_; }
  std::optional<WORD> EventNumber(std::string_view name) const override {
    if (name == "CLICK") return WORD(3);
    return std::nullopt;
  }
  const char* EventName(WORD n) const override { return n == 3 ? "CLICK" : n == 4 ? "OTHER" : ""; }
  void ClickCell(LONG, LONG row) override { Fire(3, row); }
  void DoubleClickCell(LONG, LONG row) override { Fire(4, row); }
  std::string RenderText() const override { return "fake"; }

  WORD written = 0;

 private:
  void Fire(WORD event, LONG row) {
    LONG rowValue = row;
    WORD flag = 0;
    void* entries[] = {&rowValue, &flag};
    if (host_) host_->FireEvent(*this, event, win::VbxEventBlock{entries, 2});
    written = flag;
  }
  std::string name_;
  HWND window_;
  win::VbxHost* host_;
  LONG num_ = 0;
  float float_ = 0;
  std::string text_;
};

win::DialogItem Item(const char* cls, int id, const char* text, DWORD style) {
  win::DialogItem item;
  item.className = cls;
  item.id = WORD(id);
  item.text = text;
  item.x = 4;
  item.y = short(4 + 14 * (id % 10));
  item.cx = 80;
  item.cy = 12;
  item.style = style | WS_VISIBLE;
  return item;
}

void RegisterTemplates() {
  win::DialogTemplate data;
  data.caption = "Data Dialog";
  data.cx = 200;
  data.cy = 150;
  data.items = {
      Item("EDIT", kName, "", WS_BORDER | WS_TABSTOP),
      Item("BUTTON", kAgree, "Agree", BS_AUTOCHECKBOX | WS_TABSTOP),
      Item("LISTBOX", kList, "", LBS_NOTIFY | WS_BORDER),
      Item("EDIT", kCount, "", WS_BORDER | WS_TABSTOP),
      Item(win::kVbxItemClass, kGrid, "FAKE.VBX;Fake;Fake1", 0),
      Item("BUTTON", IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP),
      Item("BUTTON", IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP),
  };
  win::RegisterDialogTemplate("TEST", kDataDialog, data);
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop(win::ClockKind::Virtual);
    win::RegisterModule("FAKE.VBX", win::ModuleDefinition{});
    win::RegisterVbxClass("FAKE.VBX", "Fake", [](const win::VbxCreateInfo& info) {
      return std::unique_ptr<win::VbxControl>(new FakeVbx(info));
    });
    RegisterTemplates();
  }
  void TearDown() override {
    win::UnregisterVbxClass("FAKE.VBX", "Fake");
    win::testing::ResetDesktop(win::ClockKind::Virtual);
  }
};

// The dialog under test: data members bound to its controls, a message map
// with a click, a timer standing in for a person, and a VBX event handler.
class DataDialog : public CDialog {
 public:
  explicit DataDialog(Log* log, CWnd* parent = nullptr) : CDialog(kDataDialog, parent), m_log(log) {}
  ~DataDialog() override { m_log->push_back("dialog deleted"); }

  CString m_name = "initial";
  int m_agree = 0;
  int m_pick = 1;
  UINT m_count = 7;
  CListBox m_list;
  CVBControl* m_pGrid = nullptr;
  // What the timer does while the modal loop runs: the person's actions.
  void (*m_person)(DataDialog*) = nullptr;

  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Control(pDX, kList, m_list);
    DDX_VBControl(pDX, kGrid, m_pGrid);
    DDX_Text(pDX, kName, m_name);
    DDV_MaxChars(pDX, m_name, 10);
    DDX_Check(pDX, kAgree, m_agree);
    DDX_LBIndex(pDX, kList, m_pick);
    DDX_Text(pDX, kCount, m_count);
  }
  BOOL OnInitDialog() override {
    // The base binds the controls and loads the members; the list is filled after.
    CDialog::OnInitDialog();
    m_list.AddString("zero");
    m_list.AddString("one");
    m_list.AddString("two");
    m_list.SetCurSel(m_pick);
    m_log->push_back("init " + std::string(m_list.GetCurSel() == 1 ? "pick 1" : "pick ?"));
    if (m_person) SetTimer(1, 50);
    return TRUE;
  }
  void OnTimer(UINT) {
    KillTimer(1);
    if (m_person) m_person(this);
  }
  void OnAgree() { m_log->push_back("agree clicked"); }
  void OnGridClick(UINT nEvent, int nID, CWnd* pControl, LPVOID lpParams) {
    auto* event = static_cast<VBXEVENT*>(lpParams);
    LONG* row = AfxVbxEventArg<LONG>(event, 0);
    WORD* flag = AfxVbxEventArg<WORD>(event, 1);
    m_log->push_back("grid " + std::string(event->lpszEvent) + " event " + std::to_string(nEvent) + " control " +
                     std::to_string(nID) + " row " + std::to_string(row ? *row : -1) +
                     (pControl == m_pGrid ? " same object" : " other object"));
    if (flag) *flag = 7;
  }
  void OnCancel() override {
    m_log->push_back("cancel");
    CDialog::OnCancel();
  }
  Log* m_log;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DataDialog, CDialog)
  ON_WM_TIMER()
  ON_BN_CLICKED(kAgree, OnAgree)
  ON_VBXEVENT("click", kGrid, OnGridClick)
END_MESSAGE_MAP()

struct FilterApp : CWinApp {
  Log* log = nullptr;
  BOOL ProcessMessageFilter(int code, MSG* msg) override {
    if (code == MSGF_DIALOGBOX && msg->message == WM_COMMAND && msg->wParam == IDOK) log->push_back("filter saw OK");
    return CWinApp::ProcessMessageFilter(code, msg);
  }
};

win::UiAnswer OkAnswer() {
  win::UiAnswer answer;
  answer.button = IDOK;
  return answer;
}

void Click(CWnd* dialog, int id) {
  HWND button = ::GetDlgItem(dialog->m_hWnd, id);
  dialog->PostMessage(WM_COMMAND, WPARAM(id), MAKELPARAM(button.value(), BN_CLICKED));
}

TEST_F(Dialogs, ModalDialogExchangesDataThroughTheTasksFilter) {
  Log log;
  RunInTask([&] {
    FilterApp app;
    app.log = &log;
    app.EnableVBX();
    DataDialog dlg(&log);
    dlg.m_person = [](DataDialog* d) {
      // What a person leaves in the controls.
      CString before;
      EXPECT_EQ(d->GetDlgItemText(kName, before), 7);
      EXPECT_EQ(before, "initial");
      d->SetDlgItemText(kName, "typed");
      ::SendMessage(::GetDlgItem(d->m_hWnd, kAgree), WM_LBUTTONDOWN, MK_LBUTTON, 0);
      ::SendMessage(::GetDlgItem(d->m_hWnd, kAgree), WM_LBUTTONUP, 0, 0);
      d->m_list.SetCurSel(2);
      d->SetDlgItemText(kCount, " 42 ");
      ASSERT_NE(d->m_pGrid, nullptr);
      EXPECT_STREQ(d->m_pGrid->GetVBXClass(), "Fake");
      d->m_pGrid->SetNumProperty(1, 99, 2);
      EXPECT_EQ(d->m_pGrid->GetNumProperty(1, 2), 99);
      EXPECT_TRUE(d->m_pGrid->SetFloatProperty(4, 2.5f, 0));
      EXPECT_EQ(d->m_pGrid->GetFloatProperty(4, 0), 2.5f);
      // Text comes back as a CString, cut at its 32767-character limit.
      EXPECT_TRUE(d->m_pGrid->SetStrProperty(5, std::string(40000, 'x').c_str(), 0));
      EXPECT_EQ(d->m_pGrid->GetStrProperty(5, 0).GetLength(), 32767);
      EXPECT_TRUE(d->m_pGrid->SetStrProperty(5, "ifIndex", 0));
      EXPECT_EQ(d->m_pGrid->GetStrProperty(5, 0), "ifIndex");
      EXPECT_EQ(d->m_pGrid->GetCtrlName(), "Fake1");
      auto* fake = static_cast<FakeVbx*>(d->m_pGrid->GetControl());
      fake->ClickCell(1, 5);
      EXPECT_EQ(fake->written, 7);
      // An event without an entry reaches no handler.
      fake->DoubleClickCell(1, 6);
      EXPECT_EQ(fake->written, 0);
      Click(d, IDOK);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_FALSE(dlg.m_hWnd);
    EXPECT_EQ(dlg.m_name, "typed");
    EXPECT_EQ(dlg.m_agree, 1);
    EXPECT_EQ(dlg.m_pick, 2);
    EXPECT_EQ(dlg.m_count, 42u);
    AfxDeleteZombies();
  });
  EXPECT_EQ(log, (Log{"init pick 1", "agree clicked", "grid CLICK event 3 control 105 row 5 same object",
                      "filter saw OK", "dialog deleted"}));
}

TEST_F(Dialogs, FailedCheckKeepsTheDialogOpen) {
  Log log;
  RunInTask([&] {
    CWinApp app("Checker");
    DataDialog dlg(&log);
    dlg.m_person = [](DataDialog* d) {
      d->SetDlgItemText(kCount, "-3");
      win::QueueAnswer(OkAnswer());
      EXPECT_FALSE(d->UpdateData(TRUE));
      EXPECT_EQ(::GetFocus(), ::GetDlgItem(d->m_hWnd, kCount));
      // An edit's limit holds for typing only, so a program's text can pass it;
      // the length check then refuses it before the count is looked at.
      d->SetDlgItemText(kName, "far too long a name");
      d->SetDlgItemText(kCount, "4x");
      win::QueueAnswer(OkAnswer());
      // OK with a bad field leaves the dialog open; Cancel then ends it.
      d->SendMessage(WM_COMMAND, IDOK, 0);
      EXPECT_TRUE(::IsWindow(d->m_hWnd));
      Click(d, IDCANCEL);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // The members before the failing check took their values, the rest did not.
    EXPECT_EQ(dlg.m_count, 7u);
  });
  auto boxes = win::RecordedRequests();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Please enter a positive integer.");
  EXPECT_EQ(boxes[1].text, "Enter no more than 10 characters.");
  EXPECT_EQ(boxes[1].title, "Checker");
  EXPECT_EQ(log.back(), "dialog deleted");
}

// When a modal dialog closes, its owner takes input again and the focus is
// back in the control that had it, as activation gave it back.
TEST_F(Dialogs, OwnerIsEnabledAndHasItsFocusBackAfterAModalDialog) {
  Log log;
  RunInTask([&] {
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "Owner", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, HWND(), HMENU()));
    HWND edit = ::CreateWindow("EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 4, 4, 80, 12, owner.m_hWnd, HMENU(7),
                               HINSTANCE(), nullptr);
    ::SetFocus(edit);
    DataDialog dlg(&log, &owner);
    dlg.m_person = [](DataDialog* d) {
      EXPECT_FALSE(::IsWindowEnabled(d->GetParent()->m_hWnd));
      EXPECT_TRUE(::IsChild(d->m_hWnd, ::GetFocus()));
      Click(d, IDCANCEL);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_EQ(::GetFocus(), edit);
    owner.DestroyWindow();
  });
}

// A modal dialog made without a parent is owned by the main window, which
// takes no input while it runs (a person cannot start the same command twice).
TEST_F(Dialogs, DialogWithoutParentIsOwnedByTheMainWindow) {
  Log log;
  RunInTask([&] {
    CWinApp app("Owner");
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, "Main", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, HWND(), HMENU()));
    app.m_pMainWnd = &main;
    DataDialog dlg(&log);
    dlg.m_person = [](DataDialog* d) {
      EXPECT_FALSE(AfxGetMainWnd()->IsWindowEnabled());
      EXPECT_EQ(::GetWindow(d->m_hWnd, GW_OWNER), AfxGetMainWnd()->m_hWnd);
      Click(d, IDCANCEL);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(main.IsWindowEnabled());
    app.m_pMainWnd = nullptr;
    main.DestroyWindow();
  });
}

TEST_F(Dialogs, QuitInsideModalLoopEndsItAndReachesTheTasksLoop) {
  RunInTask([] {
    Log log;
    DataDialog dlg(&log);
    dlg.m_person = [](DataDialog*) { PostQuitMessage(5); };
    EXPECT_EQ(dlg.DoModal(), -1);
    MSG msg;
    EXPECT_FALSE(GetMessage(&msg, HWND(), 0, 0));
    EXPECT_EQ(msg.wParam, 5);
  });
}

TEST_F(Dialogs, ModelessDialogsEndByDestroyingAndSelfDeletingOnesGoLater) {
  Log log;
  RunInTask([&] {
    auto* dlg = new DataDialog(&log);
    dlg->m_bAutoDelete = TRUE;
    ASSERT_TRUE(dlg->Create(kDataDialog));
    HWND hWnd = dlg->m_hWnd;
    EXPECT_FALSE(dlg->IsModal());
    // Escape's command: the framework's cancel destroys a modeless dialog.
    dlg->SendMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(IsWindow(hWnd));
    // The object outlives the handler that destroyed it...
    EXPECT_EQ(log, (Log{"init pick 1", "cancel"}));
    AfxDeleteZombies();
    // ...and goes once the loop is back at its top.
    EXPECT_EQ(log.back(), "dialog deleted");

    DataDialog missing(&log);
    EXPECT_FALSE(missing.Create(999));
    CDialog absent(999);
    EXPECT_EQ(absent.DoModal(), -1);
  });
}

}  // namespace
