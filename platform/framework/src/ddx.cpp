/*
 * Moves values between a dialog's controls and its variables and checks them, with
 * m_bSaveAndValidate choosing the direction. The DDX functions look their control up through
 * PrepareCtrl or PrepareEditCtrl, which also remember it. A DDV check acts on that remembered
 * control, so it must directly follow the DDX call for the same one. A refused value shows a
 * message and throws CUserException, which CDialog::UpdateData turns into FALSE; variables
 * exchanged before that point keep their new values.
 */
#include "framework/ddx.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "framework/app.h"
#include "framework/vbctrl.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/msgbox.h"
#include "win/strings.h"
#include "win/tokens.h"

IMPLEMENT_DYNAMIC(CUserException, CException)

HWND CDataExchange::PrepareCtrl(int nIDC) {
  HWND hWndCtrl = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
  if (!hWndCtrl) {
    // Thrown directly rather than through Fail, since there is no control here to give the focus
    // to.
    AfxMessageBox(win::Format("Dialog control %d is missing.", nIDC).c_str(), MB_ICONEXCLAMATION);
    throw CUserException();
  }
  m_hWndLastControl = hWndCtrl;
  // Each lookup clears the edit mark, so Fail does not send an edit message to a control of
  // another kind.
  m_bEditLastControl = FALSE;
  return hWndCtrl;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
  HWND hWndCtrl = PrepareCtrl(nIDC);
  // Must come after PrepareCtrl, which clears the flag.
  m_bEditLastControl = TRUE;
  return hWndCtrl;
}

void CDataExchange::Fail() {
  // The focus moves only when saving; in the other direction the exception alone is raised.
  if (m_bSaveAndValidate && m_hWndLastControl) {
    ::SetFocus(m_hWndLastControl);
    // Selects the whole text, so that typing replaces the refused entry.
    if (m_bEditLastControl) ::SendMessage(m_hWndLastControl, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
  }
  throw CUserException();
}

namespace {

// The message box comes before Fail, so the focus is set after the box has closed. This function
// never returns because Fail throws on every path.
[[noreturn]] void FailWith(CDataExchange* pDX, const std::string& text) {
  AfxMessageBox(text.c_str(), MB_ICONEXCLAMATION);
  pDX->Fail();
}

CString WindowText(HWND hWnd) {
  CString text;
  CWnd::FromHandle(hWnd)->GetWindowText(text);
  return text;
}

// A decimal number with blanks around it, within [lo, hi].
bool ParseNumber(const char* text, long long lo, long long hi, long long* out) {
  while (*text == ' ' || *text == '\t') ++text;
  // Empty text and text of blanks alone are refused rather than read as zero.
  if (*text == '\0') return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  if (end == text || errno == ERANGE) return false;
  while (*end == ' ' || *end == '\t') ++end;
  // Only blanks may follow the digits: "12 " passes, "12a" does not. Both limits are inclusive.
  if (*end != '\0' || value < lo || value > hi) return false;
  *out = value;
  return true;
}

// Exchanges a whole number, taking the limits of T as the permitted range, so a 16-bit short
// refuses 40000. The variable is assigned only after parsing succeeds and keeps its old value on
// failure.
template <class T>
void ExchangeNumber(CDataExchange* pDX, int nIDC, T& value) {
  HWND hWndCtrl = pDX->PrepareEditCtrl(nIDC);
  // The limits are held as long long so that signed and unsigned types share one parser. A lower
  // limit of 0 also selects the message for unsigned types.
  constexpr long long lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
  if (pDX->m_bSaveAndValidate) {
    long long parsed = 0;
    if (!ParseNumber(WindowText(hWndCtrl), lo, hi, &parsed))
      FailWith(pDX, lo < 0 ? "Please enter an integer." : "Please enter a positive integer.");
    value = T(parsed);
  } else {
    std::string text = std::to_string(value);
    ::SetWindowText(hWndCtrl, text.c_str());
  }
}

}  // namespace

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
  HWND hWndCtrl = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    value = WindowText(hWndCtrl);
  } else {
    ::SetWindowText(hWndCtrl, value);
  }
}

void DDX_Text(CDataExchange* pDX, int nIDC, short& value) { ExchangeNumber(pDX, nIDC, value); }
void DDX_Text(CDataExchange* pDX, int nIDC, int& value) { ExchangeNumber(pDX, nIDC, value); }
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) { ExchangeNumber(pDX, nIDC, value); }
void DDX_Text(CDataExchange* pDX, int nIDC, long& value) {
  // A long is 32 bits on the machine the programs were written for.
  LONG narrow = (value < std::numeric_limits<LONG>::min() || value > std::numeric_limits<LONG>::max()) ? 0 : LONG(value);
  ExchangeNumber(pDX, nIDC, narrow);
  // The variable is written in both directions, so a value outside the range of LONG is shown as 0
  // and becomes 0 itself. A refused entry throws before this line and leaves it alone.
  value = narrow;
}
void DDX_Text(CDataExchange* pDX, int nIDC, DWORD& value) { ExchangeNumber(pDX, nIDC, value); }

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    value = int(::SendMessage(hWndCtrl, BM_GETCHECK, 0, 0));
  } else {
    // Corrects the caller's variable as well as the control: a value of 7 becomes 0, unchecked.
    if (value < 0 || value > 2) value = 0;
    ::SendMessage(hWndCtrl, BM_SETCHECK, WPARAM(value), 0);
  }
}

// Exchanges the zero-based position of the checked button in a group that starts at nIDC. With
// three radio buttons and the second one checked, value becomes 1.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  // This remains if no button is checked. It also marks value as unset, so the loop below keeps
  // the first checked button it meets.
  if (pDX->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (HWND h = hWndCtrl; h; h = ::GetWindow(h, GW_HWNDNEXT), ++index) {
    // A later sibling with WS_GROUP starts the next group and ends the walk. The first button is
    // exempt because it normally carries that style itself.
    if (h != hWndCtrl && (::GetWindowLong(h, GWL_STYLE) & LONG(WS_GROUP))) break;
    // The control is asked what it is, so other siblings in the group receive no button messages.
    if (::SendMessage(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) {
      if (pDX->m_bSaveAndValidate) {
        if (::SendMessage(h, BM_GETCHECK, 0, 0) != 0 && value < 0) value = index;
      } else {
        ::SendMessage(h, BM_SETCHECK, WPARAM(index == value), 0);
      }
    }
  }
}

// An index of -1 stands for no selection in both directions: the list reports it when nothing is
// selected, and sending it clears the selection.
void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    index = int(::SendMessage(hWndCtrl, LB_GETCURSEL, 0, 0));
  } else {
    ::SendMessage(hWndCtrl, LB_SETCURSEL, WPARAM(index), 0);
  }
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    index = int(::SendMessage(hWndCtrl, CB_GETCURSEL, 0, 0));
  } else {
    ::SendMessage(hWndCtrl, CB_SETCURSEL, WPARAM(index), 0);
  }
}

namespace {
CString ItemText(HWND hWndCtrl, UINT lenMessage, UINT textMessage, int index) {
  CString text;
  LRESULT n = ::SendMessage(hWndCtrl, lenMessage, WPARAM(index), 0);
  // A missing item gives an empty string.
  if (n < 0) return text;
  if (n > framework::kMaxStringLength) n = framework::kMaxStringLength;
  char* buffer = text.GetBuffer(int(n));
  win::ScopedFarToken token(buffer, DWORD(n + 1));
  LRESULT got = ::SendMessage(hWndCtrl, textMessage, WPARAM(index), token.lParam());
  // Sets the string's length to the count the control reported, or to 0 on an error, after the
  // direct write into its buffer.
  text.ReleaseBuffer(got < 0 ? 0 : int(got));
  return text;
}
}  // namespace

void DDX_LBString(CDataExchange* pDX, int nIDC, CString& value) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    int index = int(::SendMessage(hWndCtrl, LB_GETCURSEL, 0, 0));
    if (index < 0) {
      value.Empty();
    } else {
      value = ItemText(hWndCtrl, LB_GETTEXTLEN, LB_GETTEXT, index);
    }
  } else {
    win::ScopedFarToken token(static_cast<const char*>(value), DWORD(value.GetLength() + 1));
    // The search starts at the top and accepts an item that begins with the text, so "Red" may
    // select "Redwood". Without a match the old selection is cleared, so the list does not show a
    // value the variable lacks.
    if (::SendMessage(hWndCtrl, LB_SELECTSTRING, WPARAM(-1), token.lParam()) == LB_ERR)
      ::SendMessage(hWndCtrl, LB_SETCURSEL, WPARAM(-1), 0);
  }
}

void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  // The low four bits of the style hold the combo box type. A drop-down list has no edit field, so
  // its value must come from the selected item instead of the window text.
  const bool list = (DWORD(::GetWindowLong(hWndCtrl, GWL_STYLE)) & 0x0F) == CBS_DROPDOWNLIST;
  if (pDX->m_bSaveAndValidate) {
    if (!list) {
      value = WindowText(hWndCtrl);
      return;
    }
    int index = int(::SendMessage(hWndCtrl, CB_GETCURSEL, 0, 0));
    if (index < 0) {
      value.Empty();
    } else {
      value = ItemText(hWndCtrl, CB_GETLBTEXTLEN, CB_GETLBTEXT, index);
    }
  } else {
    win::ScopedFarToken token(static_cast<const char*>(value), DWORD(value.GetLength() + 1));
    // Text matching no item still goes into the edit field where there is one; a drop-down list is
    // left as it was.
    if (::SendMessage(hWndCtrl, CB_SELECTSTRING, WPARAM(-1), token.lParam()) == CB_ERR && !list)
      ::SetWindowText(hWndCtrl, value);
  }
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  // A data exchange runs many times in a dialog's life, and this makes every run after the first
  // do nothing for an attached control.
  if (rControl.m_hWnd) return;
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  // A window can belong to one permanent object only, so subclassing is tried just when no other
  // object holds it.
  if (CWnd::FromHandlePermanent(hWndCtrl) || !rControl.SubclassWindow(hWndCtrl)) {
    AfxMessageBox(win::Format("Dialog control %d is bound twice.", nIDC).c_str(), MB_ICONEXCLAMATION);
    throw CUserException();
  }
}

void DDX_VBControl(CDataExchange* pDX, int nIDC, CVBControl*& rpControl) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  // The pointer becomes null if the window has no permanent object or one of another class.
  // AfxDlgProc runs AfxHostVbxControls before OnInitDialog, ahead of the first exchange.
  rpControl = dynamic_cast<CVBControl*>(CWnd::FromHandlePermanent(hWndCtrl));
}

// Saving checks the length, with nChars itself allowed. Loading instead limits typing in the
// control last prepared, so the DDX_Text call must come just before.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
  if (pDX->m_bSaveAndValidate) {
    if (value.GetLength() > nChars) FailWith(pDX, win::Format("Enter no more than %d characters.", nChars));
  } else if (HWND hWndCtrl = pDX->GetLastControl()) {
    ::SendMessage(hWndCtrl, EM_LIMITTEXT, WPARAM(nChars), 0);
  }
}

// Checks only when saving, with both limits inclusive. A starting value outside the range is
// therefore shown without complaint.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
  if (pDX->m_bSaveAndValidate && (value < minVal || value > maxVal))
    FailWith(pDX, win::Format("Please enter an integer between %ld and %ld.", LONG(minVal), LONG(maxVal)));
}

void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) {
  if (pDX->m_bSaveAndValidate && (value < minVal || value > maxVal))
    FailWith(pDX, win::Format("Please enter an integer between %u and %u.", minVal, maxVal));
}

void DDV_MinMaxLong(CDataExchange* pDX, long value, long minVal, long maxVal) {
  if (pDX->m_bSaveAndValidate && (value < minVal || value > maxVal))
    FailWith(pDX, win::Format("Please enter an integer between %ld and %ld.", LONG(minVal), LONG(maxVal)));
}
