// Control objects: texts read back within the caller's buffer, bitmap buttons
// choosing their image by state, and the file dialog answered as a person
// would. Clock: virtual.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/app.h"
#include "framework/bitmapbutton.h"
#include "framework/controls.h"
#include "framework/dialog.h"
#include "framework/filedialog.h"
#include "win/msgbox.h"
#include "win/testing.h"
#include "win/tokens.h"
#include "win/windows.h"

namespace {

using win::testing::RunInTask;

// Every case starts from an empty desktop with template 7 registered under the module name "TEST".
// The cases create their dialogs by that number alone, so the registration must come after the
// reset in SetUp.
class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop(win::ClockKind::Virtual);
    win::DialogTemplate t;
    t.caption = "Buttons";
    t.cx = 100;
    t.cy = 60;
    // Only 105 has LBS_MULTIPLESEL and LBS_USETABSTOPS; a list box without them refuses multiple
    // selection and tab stops. 103 is owner-drawn, as a bitmap button has to be.
    t.items = {
        {"BUTTON", 103, "Validate", 2, 2, 16, 14, WS_VISIBLE | BS_OWNERDRAW},
        {"LISTBOX", 104, "", 2, 20, 60, 30, WS_VISIBLE},
        {"LISTBOX", 105, "", 2, 52, 60, 30, WS_VISIBLE | LBS_MULTIPLESEL | LBS_USETABSTOPS},
    };
    win::RegisterDialogTemplate("TEST", 7, t);
  }
  void TearDown() override { win::testing::ResetDesktop(win::ClockKind::Virtual); }
};

TEST_F(Controls, BitmapButtonNamesItsImagesAndPicksThemByState) {
  RunInTask([] {
    CDialog dlg;
    ASSERT_TRUE(dlg.Create(7));
    CBitmapButton button;
    // AutoLoad attaches the object to the control and derives the image names from its text:
    // "Validate" in capitals plus U, D, F or X.
    ASSERT_TRUE(button.AutoLoad(103, &dlg));
    struct Case {
      UINT state;
      const char* image;
    };
    // The last case sets two state bits at once: disabled wins over focus, so the X image is
    // chosen and not the F one.
    const Case cases[] = {
        {0, "VALIDATEU"},
        {ODS_SELECTED, "VALIDATED"},
        {ODS_FOCUS, "VALIDATEF"},
        {ODS_DISABLED | ODS_FOCUS, "VALIDATEX"},
    };
    for (const Case& c : cases) EXPECT_EQ(button.ImageFor(c.state), c.image);
    CBitmapButton bare;
    // The up image is the one that must be named, since the others fall back to it.
    EXPECT_FALSE(bare.LoadBitmaps(nullptr));
    ASSERT_TRUE(bare.LoadBitmaps("PRINTU"));
    // Missing images fall back to the up image.
    EXPECT_EQ(bare.ImageFor(ODS_SELECTED), "PRINTU");
    dlg.DestroyWindow();
  });
}

TEST_F(Controls, ListTextsAreCutToTheCallersBuffer) {
  RunInTask([] {
    CDialog dlg;
    ASSERT_TRUE(dlg.Create(7));
    CListBox list;
    ASSERT_TRUE(list.SubclassDlgItem(104, &dlg));
    EXPECT_EQ(list.AddString("a rather long item"), 0);
    // Room for five characters and the terminator. The fill with 'x' keeps a stray zero byte from
    // hiding a terminator that was not written.
    char small[6];
    std::memset(small, 'x', sizeof small);
    // The result counts the characters copied, 5, and not the 18 of the whole item.
    EXPECT_EQ(list.GetText(0, small, int(sizeof small)), 5);
    EXPECT_STREQ(small, "a rat");
    CString whole;
    list.GetText(0, whole);
    EXPECT_EQ(whole, "a rather long item");
    // The list holds one item, at index 0, so index 3 is out of range.
    EXPECT_EQ(list.GetText(3, small, int(sizeof small)), LB_ERR);
    // A second object for the same control is refused.
    CListBox again;
    EXPECT_FALSE(again.SubclassDlgItem(104, &dlg));
    dlg.DestroyWindow();
    // Destroying the dialog destroys its child controls too, and the attached object loses its
    // handle with them.
    EXPECT_FALSE(list.m_hWnd);
  });
}

// Selected rows and tab stops cross as the control's int arrays.
TEST_F(Controls, MultipleSelectionAndTabStopsReachTheControl) {
  RunInTask([] {
    CDialog dlg;
    ASSERT_TRUE(dlg.Create(7));
    CListBox list;
    ASSERT_TRUE(list.SubclassDlgItem(105, &dlg));
    for (const char* item : {"a", "b", "c", "d"}) list.AddString(item);
    list.SetSel(1, TRUE);
    list.SetSel(3, TRUE);
    // -1 is no valid row, so a slot the control did not fill stays recognisable.
    int rows[4] = {-1, -1, -1, -1};
    EXPECT_EQ(list.GetSelItems(4, rows), 2);
    EXPECT_EQ(rows[0], 1);
    EXPECT_EQ(rows[1], 3);
    int one[1] = {-1};
    // With two rows selected but room for one, the count returned is what was stored, and the
    // lowest row comes first.
    EXPECT_EQ(list.GetSelItems(1, one), 1);
    EXPECT_EQ(one[0], 1);
    const int stops[] = {6, 89, 121};
    EXPECT_TRUE(list.SetTabStops(3, stops));
    // The control keeps the stops in the numbers given, without conversion.
    EXPECT_EQ(win::GetControlState(list.m_hWnd).tabStops, (std::vector<int>{6, 89, 121}));
    dlg.DestroyWindow();
  });
}

TEST_F(Controls, FileDialogGivesThePathChosen) {
  RunInTask([] {
    CWinApp app("Files");
    // FALSE asks for a save dialog. The filter is a description and a pattern separated by bars
    // and closed by two.
    CFileDialog save(FALSE, "tab", "", OFN_OVERWRITEPROMPT, "Tab Files (*.TAB)|*.tab||");
    save.m_ofn.lpstrTitle = "Save to Tab File";
    win::UiAnswer answer;
    answer.kind = win::UiAnswer::Kind::Path;
    answer.path = "/tmp/h12-table.tab";
    answer.forFileDialog = true;
    // The answer has to be queued before DoModal, which returns only when the dialog has been
    // answered.
    win::QueueAnswer(answer);
    ASSERT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.GetPathName(), "/tmp/h12-table.tab");
    EXPECT_EQ(save.GetFileName(), "h12-table.tab");
    EXPECT_EQ(save.GetFileExt(), "tab");
    EXPECT_EQ(save.GetFileTitle(), "h12-table");

    win::UiAnswer cancel;
    cancel.kind = win::UiAnswer::Kind::Cancel;
    cancel.forFileDialog = true;
    win::QueueAnswer(cancel);
    CFileDialog open(TRUE);
    EXPECT_EQ(open.DoModal(), IDCANCEL);
  });
  auto requests = win::RecordedRequests();
  // A cancelled dialog is recorded as well, so both runs count. The assertion also guards the
  // indexing below.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, win::UiRequest::Kind::SaveFile);
  EXPECT_EQ(requests[0].title, "Save to Tab File");
  EXPECT_EQ(requests[0].defaultExtension, "tab");
  EXPECT_EQ(requests[1].kind, win::UiRequest::Kind::OpenFile);
}

}  // namespace

namespace {

// A file dialog without a parent is owned by the main window, which takes no
// input until the dialog is answered.
TEST_F(Controls, FileDialogWithoutParentDisablesTheMainWindow) {
  RunInTask([] {
    CWinApp app("Files");
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, "Main", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, HWND(), HMENU()));
    app.m_pMainWnd = &main;
    CFileDialog open(TRUE);
    open.m_ofn.Flags |= OFN_ENABLEHOOK;
    // Starts as TRUE, so the FALSE expected at the end can come only from a hook that really ran.
    BOOL enabledMeanwhile = TRUE;
    // The hook is a plain function pointer and can capture nothing. The token stands for this
    // variable's address in a form that fits lCustData, and the hook resolves it back in two
    // steps: first the record from lParam, then the flag from the record.
    win::ScopedFarToken seen(&enabledMeanwhile, sizeof enabledMeanwhile);
    open.m_ofn.lCustData = seen.lParam();
    open.m_ofn.lpfnHook = [](HWND, UINT message, WPARAM, LPARAM lParam) -> BOOL {
      if (message != WM_INITDIALOG) return FALSE;
      auto* ofn = win::ResolveFar<OPENFILENAME>(DWORD(lParam));
      auto* enabled = ofn ? win::ResolveFar<BOOL>(DWORD(ofn->lCustData)) : nullptr;
      if (enabled) *enabled = AfxGetMainWnd()->IsWindowEnabled();
      return FALSE;
    };
    win::UiAnswer cancel;
    cancel.kind = win::UiAnswer::Kind::Cancel;
    cancel.forFileDialog = true;
    win::QueueAnswer(cancel);
    EXPECT_EQ(open.DoModal(), IDCANCEL);
    EXPECT_FALSE(enabledMeanwhile);
    EXPECT_TRUE(main.IsWindowEnabled());
    EXPECT_FALSE(open.m_ofn.hwndOwner);  // the program's record is as it left it
    // The application must not keep a pointer to a window object that is about to leave scope.
    app.m_pMainWnd = nullptr;
    main.DestroyWindow();
  });
}

}  // namespace
