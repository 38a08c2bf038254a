// Control objects: thin wrappers that send a control its messages. Attach one
// to a dialog's control with DDX_Control or SubclassDlgItem, or make a control
// with Create. Texts travel to the control as far tokens for the length of the
// call; a text read back is cut to what the caller's buffer holds.
#pragma once

#include "framework/cstring.h"
#include "framework/wnd.h"
#include "win/controls.h"

class CStatic : public CWnd {
  DECLARE_DYNAMIC(CStatic)
 public:
  BOOL Create(const char* lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID = 0xFFFF);
  HICON SetIcon(HICON hIcon);
  HICON GetIcon() const;
};

class CButton : public CWnd {
  DECLARE_DYNAMIC(CButton)
 public:
  BOOL Create(const char* lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
  UINT GetState() const;
  void SetState(BOOL bHighlight);
  int GetCheck() const;
  void SetCheck(int nCheck);
  UINT GetButtonStyle() const;
  void SetButtonStyle(UINT nStyle, BOOL bRedraw = TRUE);
  // An owner-drawn button draws itself: its parent's WM_DRAWITEM comes here
  // when the parent's map does not take it.
  virtual void DrawItem(DRAWITEMSTRUCT* lpDrawItemStruct);
};

class CEdit : public CWnd {
  DECLARE_DYNAMIC(CEdit)
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
  // Start in the low word, end in the high word.
  DWORD GetSel() const;
  void GetSel(int& nStartChar, int& nEndChar) const;
  // nEndChar -1 selects to the end.
  void SetSel(int nStartChar, int nEndChar, BOOL bNoScroll = FALSE);
  void ReplaceSel(const char* lpszNewText);
  void LimitText(int nChars = 0);
  BOOL GetModify() const;
  void SetModify(BOOL bModified = TRUE);
  void SetPasswordChar(char ch);
  BOOL SetReadOnly(BOOL bReadOnly = TRUE);
  // Line nIndex into lpszBuffer (at most nMaxLength characters, no terminator
  // added, as the edit did); returns the count copied.
  int GetLine(int nIndex, char* lpszBuffer, int nMaxLength) const;
};

class CListBox : public CWnd {
  DECLARE_DYNAMIC(CListBox)
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int nSelect);
  int GetSel(int nIndex) const;
  int SetSel(int nIndex, BOOL bSelect = TRUE);
  int GetSelCount() const;
  // At most nMaxItems indexes; returns how many were written.
  int GetSelItems(int nMaxItems, int* rgIndex) const;
  int SelItemRange(BOOL bSelect, int nFirstItem, int nLastItem);
  int GetTopIndex() const;
  int SetTopIndex(int nIndex);
  DWORD GetItemData(int nIndex) const;
  int SetItemData(int nIndex, DWORD dwItemData);
  // The item's text into a buffer of nMaxCount characters with its terminator
  // (cut to fit), or a string; LB_ERR for an index that is no item.
  int GetText(int nIndex, char* lpszBuffer, int nMaxCount) const;
  void GetText(int nIndex, CString& rString) const;
  int GetTextLen(int nIndex) const;
  // Tab stops in dialog units; none gives the default of 2 characters.
  BOOL SetTabStops(int nTabStops, const int* rgTabStops);
  BOOL SetTabStops();
  int AddString(const char* lpszItem);
  int InsertString(int nIndex, const char* lpszItem);
  int DeleteString(UINT nIndex);
  void ResetContent();
  int FindString(int nStartAfter, const char* lpszItem) const;
  int FindStringExact(int nIndexStart, const char* lpszFind) const;
  int SelectString(int nStartAfter, const char* lpszItem);
};

class CComboBox : public CWnd {
  DECLARE_DYNAMIC(CComboBox)
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int nSelect);
  DWORD GetEditSel() const;
  BOOL LimitText(int nMaxChars);
  BOOL SetEditSel(int nStartChar, int nEndChar);
  DWORD GetItemData(int nIndex) const;
  int SetItemData(int nIndex, DWORD dwItemData);
  int GetLBText(int nIndex, char* lpszText, int nMaxCount) const;
  void GetLBText(int nIndex, CString& rString) const;
  int GetLBTextLen(int nIndex) const;
  void ShowDropDown(BOOL bShowIt = TRUE);
  BOOL GetDroppedState() const;
  int AddString(const char* lpszString);
  int DeleteString(UINT nIndex);
  int InsertString(int nIndex, const char* lpszString);
  void ResetContent();
  int FindString(int nStartAfter, const char* lpszString) const;
  int FindStringExact(int nIndexStart, const char* lpszFind) const;
  int SelectString(int nStartAfter, const char* lpszString);
};
