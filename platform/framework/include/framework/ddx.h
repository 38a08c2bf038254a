// Dialog data exchange: a dialog's DoDataExchange lists its bindings, and
// UpdateData runs them one way (FALSE: members to controls) or the other
// (TRUE: controls to members, with their checks). A check that fails shows its
// message in the application's message box, puts the focus on the control and
// stops the exchange (UpdateData returns FALSE); the members bound before it
// keep what they took.
//
// Controls are bound by id. DDX_Control attaches (and subclasses) a control
// object once; DDX_VBControl hands out the dialog's CVBControl of a VBX
// control (null when the application did not enable VBX support).
#pragma once

#include "framework/cstring.h"
#include "framework/exceptions.h"
#include "framework/wnd.h"

class CVBControl;

// Stops an exchange after its message was shown; UpdateData catches it.
class CUserException : public CException {
  DECLARE_DYNAMIC(CUserException)
 public:
  CUserException() = default;
};

class CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;

  // The control of nIDC, remembered for Fail; raises (after a message) when
  // the dialog has no such control.
  HWND PrepareCtrl(int nIDC);
  HWND PrepareEditCtrl(int nIDC);
  // Puts the focus on the last prepared control and stops the exchange.
  [[noreturn]] void Fail();
  HWND GetLastControl() const { return m_hWndLastControl; }

 private:
  HWND m_hWndLastControl;
  BOOL m_bEditLastControl = FALSE;
};

// Edits (and any control with a window text). Numbers read as decimal, with
// blanks around them allowed; text that is not a number of the type's range
// fails with "Please enter an integer." (or "Please enter a positive integer.").
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Text(CDataExchange* pDX, int nIDC, short& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value);
void DDX_Text(CDataExchange* pDX, int nIDC, long& value);
void DDX_Text(CDataExchange* pDX, int nIDC, DWORD& value);
// Check boxes: BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// A group of radio buttons from nIDC (WS_GROUP ends it): the index of the
// checked one, -1 for none.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
// List and combo boxes: the selected index (-1 for none), or its text (a
// saved text selects the first item that starts with it; a combo box with an
// edit takes the text as typed).
void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_LBString(CDataExchange* pDX, int nIDC, CString& value);
void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value);
// Attaches rControl to control nIDC the first time (subclassing it).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// The dialog's object for VBX control nIDC.
void DDX_VBControl(CDataExchange* pDX, int nIDC, CVBControl*& rpControl);

// Checks, run when saving: the text fits nChars ("Enter no more than %d
// characters."), the number lies in range ("Please enter an integer between
// %d and %d."). Limit the edit when loading.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal);
void DDV_MinMaxLong(CDataExchange* pDX, long value, long minVal, long maxVal);
