// A framework dialog (message map and data exchange) driven end to end by the
// headless script player, as a person would: typing, a check box, a list
// choice, OK with a failing check answered in its box, then OK again.
// Clock: virtual.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/app.h"
#include "framework/controls.h"
#include "framework/ddx.h"
#include "framework/dialog.h"
#include "ui/script.h"
#include "win/msgbox.h"
#include "win/strings.h"
#include "win/testing.h"
#include "win/trace.h"
#include "win/windows.h"

namespace {

namespace fs = std::filesystem;
using win::testing::PumpUntil;

// Ties the registered template to the dialog: InitInstance registers it under this number and
// FormDialog passes it to CDialog.
constexpr WORD kTemplate = 120;

win::DialogTemplate Form() {
  win::DialogTemplate t;
  t.caption = "Script Form";
  t.cx = 200;
  t.cy = 100;
  t.items = {
      {"EDIT", 101, "", 40, 4, 80, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER},
      {"BUTTON", 102, "Agree", 4, 20, 80, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
      {"LISTBOX", 103, "", 4, 34, 80, 40, WS_VISIBLE | WS_TABSTOP | LBS_NOTIFY},
      {"EDIT", 104, "", 90, 34, 40, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER},
      {"BUTTON", IDOK, "OK", 150, 80, 40, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
      {"BUTTON", IDCANCEL, "Cancel", 100, 80, 40, 14, WS_VISIBLE | WS_TABSTOP},
  };
  return t;
}

class FormDialog : public CDialog {
 public:
  FormDialog() : CDialog(kTemplate) {}
  CString m_name = "nobody";
  int m_agree = 0;
  int m_pick = 0;
  int m_count = 1;
  CListBox m_list;

  // One routine serves both directions, as pDX says: members to controls when the dialog opens,
  // controls to members on OK. The range check comes straight after the exchange of m_count
  // because it tests the value just read.
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Control(pDX, 103, m_list);
    DDX_Text(pDX, 101, m_name);
    DDX_Check(pDX, 102, m_agree);
    DDX_LBIndex(pDX, 103, m_pick);
    DDX_Text(pDX, 104, m_count);
    DDV_MinMaxInt(pDX, m_count, 1, 9);
  }
  BOOL OnInitDialog() override {
    // The base call must come first, since its data exchange attaches m_list to the control. The
    // list is still empty at that point, so the selection has to be set again once the strings are
    // in.
    CDialog::OnInitDialog();
    for (const char* item : {"zero", "one", "two"}) m_list.AddString(item);
    m_list.SetCurSel(m_pick);
    return TRUE;
  }
  void OnAgree() { OutputDebugString("agree clicked\n"); }
  // Asks the control itself, because m_pick keeps its old value until the next exchange.
  void OnPick() { OutputDebugString(win::Format("picked %d\n", m_list.GetCurSel()).c_str()); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(FormDialog, CDialog)
  ON_BN_CLICKED(102, OnAgree)
  ON_LBN_SELCHANGE(103, OnPick)
END_MESSAGE_MAP()

class FormApp : public CWinApp {
 public:
  FormApp() : CWinApp("Form Application") {}
  BOOL InitInstance() override {
    // Has to precede DoModal, which looks the template up by number.
    win::RegisterDialogTemplate("formapp", kTemplate, Form());
    FormDialog dlg;
    int result = dlg.DoModal();
    OutputDebugString(win::Format("result %d name \"%s\" agree %d pick %d count %d\n", result,
                                  static_cast<const char*>(dlg.m_name), dlg.m_agree, dlg.m_pick, dlg.m_count)
                          .c_str());
    // FALSE ends the program without entering the main message loop, as the modal dialog was all
    // its work.
    return FALSE;
  }
};

class ScriptDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    win::RegisterProgram("formapp", AfxProgramEntry<FormApp>);
    // A writable array, because mkdtemp replaces the X characters in place.
    char name[] = "/tmp/h12uiXXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    win::testing::ResetDesktop();
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(ScriptDialog, FrameworkDialogDrivenByTheScript) {
  const fs::path rendering = dir_ / "form.txt";
  // Starts before the script so that no debug line is missed.
  win::TraceCapture trace;
  // The value 12 lies outside 1 to 9, so the first click on 1 (IDOK) brings up the box and leaves
  // the dialog open; after 3 is typed the second click closes it. The rendering is taken before
  // either click and so shows the form as filled in.
  ui::ParsedScript parsed = ui::ParseScript(
      "start formapp\n"
      "wait window \"Script Form\" 5\n"
      "type \"Script Form\" 101 \"from the script\"\n"
      "click \"Script Form\" 102\n"
      "choose \"Script Form\" 103 \"two\"\n"
      "type \"Script Form\" 104 \"12\"\n"
      "render \"Script Form\" to \"" + rendering.string() + "\"\n"
      "click \"Script Form\" 1\n"
      "answer box OK\n"
      "type \"Script Form\" 104 \"3\"\n"
      "click \"Script Form\" 1\n");
  ASSERT_FALSE(parsed.error) << parsed.error->message;
  ASSERT_TRUE(ui::StartScript(parsed.actions));
  ASSERT_TRUE(PumpUntil([] { return !ui::LastScriptOutcome().running; }));
  // The script can finish before the program does; this waits up to five seconds for the task to
  // end, so that its result line is traced.
  PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(5));
  ui::ScriptOutcome outcome = ui::LastScriptOutcome();
  ASSERT_FALSE(outcome.error) << outcome.error->message;
  EXPECT_TRUE(outcome.finished);

  // A single result line shows that the refused OK did not end the dialog.
  EXPECT_EQ(trace.Lines(), (std::vector<std::string>{"agree clicked", "picked 2",
                                                      "result 1 name \"from the script\" agree 1 pick 2 count 3"}));
  std::ifstream in(rendering);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("edit 101 \"from the script\""), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("check 102 [x] \"Agree\""), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("* \"two\""), std::string::npos) << text.str();

  auto boxes = win::RecordedRequests();
  // Exactly one box means the second OK passed the check; the assertion also guards the indexing
  // below.
  ASSERT_EQ(boxes.size(), 1u);
  // The title is the name given to CWinApp, not the dialog's caption.
  EXPECT_EQ(boxes[0].title, "Form Application");
  EXPECT_EQ(boxes[0].text, "Please enter an integer between 1 and 9.");
}

}  // namespace
