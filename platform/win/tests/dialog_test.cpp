// Dialogs and controls: templates, the modal loop, item helpers, the edit's
// limit and styles, list and combo boxes, notifications in order. Clock: virtual.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "win/controls.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/testing.h"
#include "win/tokens.h"
#include "win/windows.h"

namespace {

using win::testing::RunInTask;
using Lines = std::vector<std::string>;

// Shared by the dialog procedure and the tests. Tests clear it just before the step they check, to
// drop the notifications that creating the dialog caused.
Lines& Log() {
  static Lines log;
  return log;
}

std::string Code(WORD id, WORD code) { return std::to_string(id) + ":" + std::to_string(code); }

// Records what the dialog hears, in order. WM_COMMAND carries the control id in wParam and the
// notification code in the high word of lParam. OK and Cancel end the dialog with ten times their
// id, so a result that passed through EndDialog differs from the bare id.
BOOL LoggingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    Log().push_back(Code(WORD(wParam), HIWORD(DWORD(lParam))));
    if (wParam == IDOK || wParam == IDCANCEL) EndDialog(hwnd, int(wParam) * 10);
    return TRUE;
  }
  if (message == WM_PARENTNOTIFY) {
    Log().push_back("parentnotify");
    return TRUE;
  }
  return message == WM_INITDIALOG;
}

// The form that most tests build on. Items are created in this order, which is also the tab order:
// 100 is the first tab stop and IDCANCEL the last. The radio buttons 103 and 104 form a group that
// WS_GROUP opens, the list box is unsorted and the combo box sorted.
win::DialogTemplate Form() {
  win::DialogTemplate t;
  t.caption = "Form";
  t.cx = 200;
  t.cy = 120;
  t.items = {
      {"EDIT", 100, "start", 4, 4, 80, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER},
      {"EDIT", 101, "", 4, 20, 80, 12, WS_VISIBLE | WS_TABSTOP | ES_PASSWORD},
      {"BUTTON", 102, "Check", 4, 36, 80, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
      {"BUTTON", 103, "One", 4, 48, 40, 10, WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON},
      {"BUTTON", 104, "Two", 44, 48, 40, 10, WS_VISIBLE | BS_AUTORADIOBUTTON},
      {"LISTBOX", 105, "", 90, 4, 60, 60, WS_VISIBLE | LBS_NOTIFY | LBS_MULTIPLESEL | LBS_USETABSTOPS},
      {"COMBOBOX", 106, "", 90, 70, 60, 40, WS_VISIBLE | CBS_DROPDOWNLIST | CBS_SORT},
      {"BUTTON", IDOK, "OK", 150, 100, 40, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
      {"BUTTON", IDCANCEL, "Cancel", 100, 100, 40, 14, WS_VISIBLE | WS_TABSTOP},
  };
  return t;
}

// The desktop is reset before and after each test, so windows, timers and classes left by a failed
// test do not reach the next one.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    Log().clear();
  }
  void TearDown() override { win::testing::ResetDesktop(); }
};

TEST_F(Dialogs, TemplateMakesControlsInDialogUnits) {
  RunInTask([] {
    win::RegisterDialogTemplate("TEST", 7, Form());
    HWND dlg = CreateDialog(win::CurrentInstance(), WORD(7), HWND(), LoggingProc);
    ASSERT_TRUE(dlg);
    RECT r;
    GetClientRect(dlg, &r);
    EXPECT_EQ(r.right, 300);   // 200 * 6 / 4
    EXPECT_EQ(r.bottom, 195);  // 120 * 13 / 8
    HWND ok = GetDlgItem(dlg, IDOK);
    GetWindowRect(ok, &r);
    RECT d;
    GetWindowRect(dlg, &d);
    // GetWindowRect gives screen coordinates, so the dialog's corner is subtracted to get the
    // button's place: 150 * 6 / 4 = 225.
    EXPECT_EQ(r.left - d.left, 225);
    // 100 * 13 / 8 is 162.5, cut to 162.
    EXPECT_EQ(r.top - d.top, 162);
    EXPECT_EQ(SendMessage(dlg, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
    char text[16];
    // The count returned leaves out the terminator.
    EXPECT_EQ(GetDlgItemText(dlg, 100, text, sizeof text), 5);
    EXPECT_STREQ(text, "start");
    // A template name that is not registered makes no dialog.
    EXPECT_FALSE(CreateDialog(win::CurrentInstance(), WORD(8), HWND(), LoggingProc));
    DestroyWindow(dlg);
  });
}

TEST_F(Dialogs, ModalLoopServesInputUntilEndDialog) {
  int result = 0;
  RunInTask([&] {
    HWND owner = CreateWindow("STATIC", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, HWND(), HMENU(), HINSTANCE(),
                              nullptr);
    win::DialogTemplate t = Form();
    // A timer of the owner's task fires while the dialog runs; it clicks OK
    // the way a person would.
    struct Clicker {
      static void Tick(HWND, UINT, UINT id, DWORD) {
        // Stops the timer first, so the click happens only once.
        KillTimer(HWND(), id);
        HWND dlg = FindWindow(win::kDialogClass, "Form");
        HWND ok = GetDlgItem(dlg, IDOK);
        // The owner must be disabled while the modal dialog runs, and the check after the loop
        // shows it enabled again.
        EXPECT_FALSE(IsWindowEnabled(FindWindow("STATIC", "owner")));
        // Posted and not sent, so the dialog's own loop has to fetch and dispatch the click.
        PostMessage(ok, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        PostMessage(ok, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
      }
    };
    SetTimer(HWND(), 1, 500, Clicker::Tick);
    // Returns only after EndDialog, so the timer is set beforehand.
    result = DialogBoxIndirectParam(win::CurrentInstance(), t, owner, LoggingProc, 0);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_FALSE(FindWindow(win::kDialogClass, "Form"));
  });
  // Read after the task has run; the lambda stored it through its reference.
  EXPECT_EQ(result, IDOK * 10);
  // The first tab stop had the focus; the click takes it away before the command.
  EXPECT_EQ(Log(), (Lines{Code(100, EN_SETFOCUS), "parentnotify", Code(100, EN_KILLFOCUS), Code(IDOK, BN_CLICKED)}));
}

TEST_F(Dialogs, ItemIntegersAreCheckedAsWin16Did) {
  struct Case {
    const char* text;
    BOOL isSigned;
    BOOL translated;
    UINT value;
  };
  // Each case gives the text, whether a sign is allowed, and the expected flag and value. Values
  // are 16 bits wide: 65535 passes unsigned but 65536 does not, 32768 is one above the signed
  // maximum, and -5 comes back as 65531.
  const Case cases[] = {
      {"42", FALSE, TRUE, 42},      {"  7 ", FALSE, TRUE, 7},    {"-5", TRUE, TRUE, UINT(-5) & 0xFFFF},
      {"-5", FALSE, FALSE, 0},      {"65535", FALSE, TRUE, 65535}, {"65536", FALSE, FALSE, 0},
      {"32768", TRUE, FALSE, 0},    {"12a", FALSE, FALSE, 0},    {"", FALSE, FALSE, 0},
      {"99999999999", FALSE, FALSE, 0},
  };
  RunInTask([&] {
    HWND dlg = CreateDialogIndirectParam(win::CurrentInstance(), Form(), HWND(), LoggingProc, 0);
    for (const Case& c : cases) {
      SetDlgItemText(dlg, 100, c.text);
      // Neither TRUE nor FALSE, so the check below also proves that the call wrote the flag.
      BOOL translated = 2;
      UINT value = GetDlgItemInt(dlg, 100, &translated, c.isSigned);
      EXPECT_EQ(translated, c.translated) << c.text;
      EXPECT_EQ(value, c.value) << c.text;
    }
    // -12 in 16 bits is 65524; with the signed flag it must be written as "-12" again.
    SetDlgItemInt(dlg, 100, UINT(-12) & 0xFFFF, TRUE);
    char text[8];
    GetDlgItemText(dlg, 100, text, sizeof text);
    EXPECT_STREQ(text, "-12");
    DestroyWindow(dlg);
  });
}

TEST_F(Dialogs, EditLimitPasswordAndNotifications) {
  RunInTask([] {
    HWND dlg = CreateDialogIndirectParam(win::CurrentInstance(), Form(), HWND(), LoggingProc, 0);
    HWND edit = GetDlgItem(dlg, 100);
    SendMessage(edit, EM_LIMITTEXT, 7, 0);
    // Selects the whole text, as the end 0xFFFF lies beyond it, so the first typed character
    // replaces "start".
    SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(0, WORD(-1)));
    Log().clear();
    // Nine characters against a limit of seven: "abc def" fits, then "g" and "h" are each refused
    // with one EN_MAXTEXT and one beep.
    for (char c : std::string("abc defgh")) SendMessage(edit, WM_CHAR, WPARAM(c), 0);
    char text[32];
    GetWindowText(edit, text, sizeof text);
    EXPECT_STREQ(text, "abc def");  // the limit refuses the rest
    EXPECT_EQ(std::count(Log().begin(), Log().end(), Code(100, EN_MAXTEXT)), 2);
    EXPECT_EQ(win::Beeps().size(), 2u);
    SendMessage(edit, WM_CHAR, '\b', 0);
    GetWindowText(edit, text, sizeof text);
    EXPECT_STREQ(text, "abc de");
    // Selection replaced by typing.
    SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(1, 3));
    // Positions 1 to 3 cover "bc", so "abc de" becomes "aX de".
    SendMessage(edit, WM_CHAR, 'X', 0);
    GetWindowText(edit, text, sizeof text);
    EXPECT_STREQ(text, "aX de");
    // Focus moves: the old edit hears it leaving before the new one gets it.
    SetFocus(edit);
    Log().clear();
    SetFocus(GetDlgItem(dlg, 101));
    EXPECT_EQ(Log(), (Lines{Code(100, EN_KILLFOCUS), Code(101, EN_SETFOCUS)}));
    HWND password = GetDlgItem(dlg, 101);
    for (char c : std::string("pw")) SendMessage(password, WM_CHAR, WPARAM(c), 0);
    // The control state holds what is shown, while GetWindowText returns what was typed.
    EXPECT_EQ(win::GetControlState(password).text, "**");
    GetWindowText(password, text, sizeof text);
    EXPECT_STREQ(text, "pw");
    DestroyWindow(dlg);
  });
}

// A dialog that closes itself when an edit reports its limit: the edit is
// gone before its own message ends, and nothing of it is touched after.
BOOL ClosesOnMaxText(HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_COMMAND && HIWORD(DWORD(lParam)) == EN_MAXTEXT) {
    DestroyWindow(hwnd);
    return TRUE;
  }
  return message == WM_INITDIALOG;
}

TEST_F(Dialogs, EditDestroyedByItsLimitNotificationIsLeftAlone) {
  RunInTask([] {
    HWND dlg = CreateDialogIndirectParam(win::CurrentInstance(), Form(), HWND(), ClosesOnMaxText, 0);
    HWND edit = GetDlgItem(dlg, 100);
    SendMessage(edit, EM_LIMITTEXT, 7, 0);
    // Ten characters and the terminator make 11 bytes. The text is longer than the limit of 7, so
    // EN_MAXTEXT arrives while EM_REPLACESEL is still being handled.
    win::ScopedFarToken text("abcdefghij", 11);
    SendMessage(edit, EM_REPLACESEL, 0, text.lParam());
    // The notification destroyed the dialog, and the edit went with it as its child.
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_FALSE(IsWindow(edit));
  });
}

TEST_F(Dialogs, ButtonsCheckAndRadioGroups) {
  RunInTask([] {
    HWND dlg = CreateDialogIndirectParam(win::CurrentInstance(), Form(), HWND(), LoggingProc, 0);
    // Sends press and release directly, so the click is complete when the lambda returns and no
    // message loop is needed.
    auto click = [&](int id) {
      HWND b = GetDlgItem(dlg, id);
      SendMessage(b, WM_LBUTTONDOWN, MK_LBUTTON, 0);
      SendMessage(b, WM_LBUTTONUP, 0, 0);
    };
    click(102);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 102), BST_CHECKED);
    click(102);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 102), BST_UNCHECKED);
    // Checking 104 must clear 103, as both belong to one group.
    click(103);
    click(104);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 103), 0u);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 104), 1u);
    // The first two ids give the range to clear, the last one the button to check.
    CheckRadioButton(dlg, 103, 104, 103);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 103), 1u);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 104), 0u);
    // A disabled button hears nothing and tells nothing.
    EnableWindow(GetDlgItem(dlg, 102), FALSE);
    Log().clear();
    click(102);
    // The press still reaches the dialog as WM_PARENTNOTIFY, but no BN_CLICKED follows and the
    // check mark stays as it was.
    EXPECT_EQ(Log(), (Lines{"parentnotify"}));
    EXPECT_EQ(IsDlgButtonChecked(dlg, 102), BST_UNCHECKED);
    DestroyWindow(dlg);
  });
}

// A group box frames its group: a click reaches nobody and moves no focus.
TEST_F(Dialogs, GroupBoxTakesNoInput) {
  RunInTask([] {
    win::DialogTemplate t = Form();
    // Given WS_TABSTOP on purpose: even with that style the box must not take the focus from edit
    // 100.
    t.items.insert(t.items.begin(), {"BUTTON", 110, "Subnets", 2, 2, 190, 60, WS_VISIBLE | WS_TABSTOP | BS_GROUPBOX});
    HWND dlg = CreateDialogIndirectParam(win::CurrentInstance(), t, HWND(), LoggingProc, 0);
    HWND group = GetDlgItem(dlg, 110);
    ASSERT_TRUE(group);
    EXPECT_EQ(win::GetControlState(group).text, "Subnets");
    SetFocus(GetDlgItem(dlg, 100));
    Log().clear();
    SendMessage(group, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    SendMessage(group, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(Log(), (Lines{"parentnotify"}));  // no BN_CLICKED
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 100);
    EXPECT_EQ(SendMessage(group, WM_GETDLGCODE, 0, 0), 0x0100);  // static, as Win16's
    DestroyWindow(dlg);
  });
}

TEST_F(Dialogs, ListBoxItemsSelectionDataAndBounds) {
  RunInTask([] {
    HWND dlg = CreateDialogIndirectParam(win::CurrentInstance(), Form(), HWND(), LoggingProc, 0);
    HWND list = GetDlgItem(dlg, 105);
    // Wraps the text in a token that lives until SendMessage has returned, and gives back the
    // list's answer, which is the new item's index or an error.
    auto add = [&](UINT message, int index, const char* text) {
      win::ScopedFarToken token(text, DWORD(std::strlen(text) + 1));
      return SendMessage(list, message, WPARAM(index), token.lParam());
    };
    EXPECT_EQ(add(LB_ADDSTRING, 0, "b"), 0);
    EXPECT_EQ(add(LB_ADDSTRING, 0, "a"), 1);  // not sorted: appended
    EXPECT_EQ(add(LB_INSERTSTRING, 0, "first"), 0);
    // Index 9 lies past the three items, so nothing is inserted and the count below stays at 3.
    EXPECT_EQ(add(LB_INSERTSTRING, 9, "x"), LB_ERR);
    EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 3);
    // Index 2 is "a" now, since "first" was inserted ahead of "b" and "a".
    EXPECT_EQ(SendMessage(list, LB_SETITEMDATA, 2, 0x12345678), LB_OKAY);
    EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 2, 0), 0x12345678);
    SendMessage(list, LB_SETSEL, TRUE, 0);
    SendMessage(list, LB_SETSEL, TRUE, 2);
    EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), 2);
    int selected[1] = {-1};
    win::ScopedFarToken items(selected, sizeof selected);
    // The array holds one entry: no more than that is written, whatever wParam says.
    EXPECT_EQ(SendMessage(list, LB_GETSELITEMS, 10, items.lParam()), 1);
    EXPECT_EQ(selected[0], 0);
    // A text longer than the caller's buffer is cut to it.
    char small[3];
    win::ScopedFarToken buffer(small, sizeof small);
    // Three bytes hold two characters and the terminator, so "first" is cut to "fi" and 2 is
    // returned.
    EXPECT_EQ(SendMessage(list, LB_GETTEXT, 0, buffer.lParam()), 2);
    EXPECT_STREQ(small, "fi");
    EXPECT_EQ(SendMessage(list, LB_GETTEXT, 7, buffer.lParam()), LB_ERR);
    // Tab stops in dialog units, and redrawing off and on.
    int stops[] = {6, 89, 121};
    win::ScopedFarToken tabs(stops, sizeof stops);
    EXPECT_TRUE(SendMessage(list, LB_SETTABSTOPS, 3, tabs.lParam()));
    EXPECT_EQ(win::GetControlState(list).tabStops, (std::vector<int>{6, 89, 121}));
    SendMessage(list, WM_SETREDRAW, FALSE, 0);
    EXPECT_FALSE(win::GetControlState(list).redraw);
    SendMessage(list, WM_SETREDRAW, TRUE, 0);
    // The answer is the number of items left. "a" moves down from index 2 to 1.
    EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 0, 0), 2);
    EXPECT_EQ(SendMessage(list, LB_GETSEL, 1, 0), 1);  // "a", formerly index 2, kept its selection
    // A person's choice replaces the selection and tells the parent.
    Log().clear();
    SendMessage(list, win::ChooseItemMessage(), 0, 0);
    EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), 1);
    // Edit 100 had the focus since the dialog was created, so it reports the loss before the list
    // reports its gain and the new selection.
    EXPECT_EQ(Log(), (Lines{Code(100, EN_KILLFOCUS), Code(105, LBN_SETFOCUS), Code(105, LBN_SELCHANGE)}));
    DestroyWindow(dlg);
  });
}

TEST_F(Dialogs, ComboBoxSortsAndShowsItsSelection) {
  RunInTask([] {
    HWND dlg = CreateDialogIndirectParam(win::CurrentInstance(), Form(), HWND(), LoggingProc, 0);
    HWND combo = GetDlgItem(dlg, 106);
    // Added out of order, so the sorted result below comes from CBS_SORT.
    for (const char* text : {"Net Address", "Hostname", "Mac Address"}) {
      win::ScopedFarToken token(text, DWORD(std::strlen(text) + 1));
      SendMessage(combo, CB_ADDSTRING, 0, token.lParam());
    }
    std::vector<std::string> items;
    for (const auto& item : win::GetControlState(combo).items) items.push_back(item.text);
    EXPECT_EQ(items, (std::vector<std::string>{"Hostname", "Mac Address", "Net Address"}));
    // Adding items selects none of them.
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 2, 0), 2);
    // The selected item's text is also stored as the combo box's title.
    EXPECT_EQ(win::StoredWindowTitle(combo), "Net Address");
    Log().clear();
    SendMessage(combo, win::ChooseItemMessage(), 0, 0);
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 0);
    // A person's choice yields the full sequence: focus change, list opened, selection changed,
    // list closed. CB_SETCURSEL above is made before the log is cleared.
    EXPECT_EQ(Log(), (Lines{Code(100, EN_KILLFOCUS), Code(106, CBN_SETFOCUS), Code(106, CBN_DROPDOWN), Code(106, CBN_SELCHANGE),
                            Code(106, CBN_CLOSEUP)}));
    // -1 clears the selection. CB_ERR is the expected answer here, and the empty title shows that
    // the call worked.
    EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, WPARAM(-1), 0), CB_ERR);
    EXPECT_EQ(win::StoredWindowTitle(combo), "");
    DestroyWindow(dlg);
  });
}

TEST_F(Dialogs, DialogKeysReachDefaultAndCancel) {
  int result = 0;
  RunInTask([&] {
    struct Keys {
      static void Tick(HWND, UINT, UINT id, DWORD) {
        KillTimer(HWND(), id);
        HWND dlg = FindWindow(win::kDialogClass, "Form");
        // The key goes to the edit and not to the dialog, so the modal loop has to turn Escape
        // into a Cancel command.
        PostMessage(GetDlgItem(dlg, 100), WM_KEYDOWN, VK_ESCAPE, 0);
      }
    };
    SetTimer(HWND(), 1, 100, Keys::Tick);
    result = DialogBoxIndirectParam(win::CurrentInstance(), Form(), HWND(), LoggingProc, 0);
  });
  EXPECT_EQ(result, IDCANCEL * 10);
  // There is no mouse press, so neither "parentnotify" nor a loss of focus comes before the
  // command.
  EXPECT_EQ(Log(), (Lines{Code(100, EN_SETFOCUS), Code(IDCANCEL, BN_CLICKED)}));
}

}  // namespace

namespace {

// A program's edit that refuses blanks: the edit class subclassed, as the
// user-name fields are.
WNDPROC& EditDefault() {
  // Holds the edit's former procedure. It is static because a window procedure is a plain function
  // and cannot carry the value itself.
  static WNDPROC proc = nullptr;
  return proc;
}

LRESULT NoBlankEdit(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The blank is dropped before the edit's own procedure sees it, so the text does not change.
  // Everything else is forwarded.
  if (message == WM_CHAR && wParam == ' ') {
    MessageBeep(0);
    return 0;
  }
  return CallWindowProc(EditDefault(), hwnd, message, wParam, lParam);
}

TEST_F(Dialogs, SubclassedEditAndTabOrder) {
  RunInTask([] {
    HWND dlg = CreateDialogIndirectParam(win::CurrentInstance(), Form(), HWND(), LoggingProc, 0);
    HWND edit = GetDlgItem(dlg, 100);
    SendMessage(edit, EM_LIMITTEXT, 43, 0);
    // The old procedure must be stored before the next message is sent, since NoBlankEdit forwards
    // to it.
    EditDefault() = win::SetWindowProc(edit, NoBlankEdit);
    SetWindowText(edit, "");
    // Three characters are typed and the blank is refused, which leaves "ab" and one beep.
    for (char c : std::string("a b")) SendMessage(edit, WM_CHAR, WPARAM(c), 0);
    char text[8];
    GetWindowText(edit, text, sizeof text);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(win::Beeps().size(), 1u);
    // Tab moves along the controls with WS_TABSTOP, disabled ones skipped.
    SetFocus(edit);
    EnableWindow(GetDlgItem(dlg, 101), FALSE);
    MSG msg{edit, WM_KEYDOWN, VK_TAB, 0};
    EXPECT_TRUE(IsDialogMessage(dlg, &msg));
    // Edit 101 is next in order but disabled, so Tab goes from 100 on to 102.
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 102));
    EXPECT_EQ(GetNextDlgTabItem(dlg, GetDlgItem(dlg, IDCANCEL), FALSE), edit);  // wraps
    // A message for another window is not the dialog's.
    HWND other = CreateWindow("STATIC", "x", WS_POPUP, 0, 0, 1, 1, HWND(), HMENU(), HINSTANCE(), nullptr);
    MSG foreign{other, WM_KEYDOWN, VK_TAB, 0};
    EXPECT_FALSE(IsDialogMessage(dlg, &foreign));
    DestroyWindow(other);
    DestroyWindow(dlg);
  });
}

TEST_F(Dialogs, ProgramControlClassInATemplate) {
  RunInTask([] {
    WNDCLASS wc;
    // The default procedure is enough for a control, because it answers TRUE to WM_NCCREATE and so
    // lets the window be created.
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = win::CurrentInstance();
    wc.lpszClassName = "Swatch";
    ASSERT_TRUE(RegisterClass(&wc));
    win::DialogTemplate t = Form();
    t.items.push_back({"Swatch", 300, "colour", 4, 70, 20, 10, WS_VISIBLE});
    HWND dlg = CreateDialogIndirectParam(win::CurrentInstance(), t, HWND(), LoggingProc, 0);
    ASSERT_TRUE(dlg);
    char name[16];
    GetClassName(GetDlgItem(dlg, 300), name, sizeof name);
    EXPECT_STREQ(name, "Swatch");
    // The class comes from the program, so the control has no built-in kind.
    EXPECT_EQ(win::GetControlState(GetDlgItem(dlg, 300)).kind, win::ControlState::Kind::None);
    // A program may set an edit's text past the typing limit.
    SendDlgItemMessage(dlg, 100, EM_LIMITTEXT, 3, 0);
    SetDlgItemText(dlg, 100, "192.1.2.10");
    EXPECT_EQ(win::StoredWindowTitle(GetDlgItem(dlg, 100)), "192.1.2.10");
    DestroyWindow(dlg);
  });
}

TEST_F(Dialogs, ControlFailureRefusesTheDialog) {
  RunInTask([] {
    win::DialogTemplate t = Form();
    // Two items fail for different reasons: an unknown window class and a control library that is
    // not there.
    t.items.push_back({"NoSuchClass", 300, "", 0, 0, 10, 10, WS_VISIBLE});
    t.items.push_back({win::kVbxItemClass, 301, "MISSING.VBX;Grid;G1", 0, 0, 10, 10, WS_VISIBLE});
    EXPECT_FALSE(CreateDialogIndirectParam(win::CurrentInstance(), t, HWND(), LoggingProc, 0));
    // The modal call reports a failed creation as -1.
    EXPECT_EQ(DialogBoxIndirectParam(win::CurrentInstance(), t, HWND(), LoggingProc, 0), -1);
    // No half-built dialog may remain after the refusal.
    EXPECT_FALSE(FindWindow(win::kDialogClass, "Form"));
    // Removes the item with the unknown class, the last but one, so the missing library alone must
    // now refuse the dialog.
    t.items.erase(t.items.end() - 2);
    EXPECT_FALSE(CreateDialogIndirectParam(win::CurrentInstance(), t, HWND(), LoggingProc, 0));
  });
}

}  // namespace
