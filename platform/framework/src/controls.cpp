/*
 * Wraps the standard controls in classes whose methods mostly turn into one window message each,
 * with the reply cast to the return type. Numbers travel directly in the message parameters, while
 * text and arrays go through a win::ScopedFarToken that lives for the duration of the call.
 * SendText carries text to a control, and the two ReadItem overloads bring item text back for both
 * the list box and the combo box. Getters ask the control afresh, so the window must exist before
 * they are used.
 */
#include "framework/controls.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "win/tokens.h"

IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)

namespace {

// Sends a text to the control as a far token valid for the call.
LRESULT SendText(HWND hWnd, UINT message, WPARAM wParam, const char* text) {
  // A null text is sent as an empty one, so strlen below has a string to measure and the control
  // gets terminated text.
  if (text == nullptr) text = "";
  // The size counts the terminator, so "OK" makes a token of 3 bytes. The token is a named local
  // because it must outlive the SendMessage call that uses it.
  win::ScopedFarToken token(text, DWORD(std::strlen(text) + 1));
  return ::SendMessage(hWnd, message, wParam, token.lParam());
}

// An item's text: asks its length, reads it whole, then copies what fits.
int ReadItem(HWND hWnd, UINT lenMessage, UINT textMessage, int nIndex, char* buffer, int size) {
  // A negative reply means there is no such item. It is returned unchanged, so callers see the
  // control's own error code and their buffer stays untouched.
  LRESULT n = ::SendMessage(hWnd, lenMessage, WPARAM(nIndex), 0);
  if (n < 0) return int(n);
  // The text message carries no buffer size, so the control writes the whole item. Reading into a
  // buffer of the item's own length keeps a short caller's buffer from being overrun.
  std::vector<char> whole(std::size_t(n) + 1, '\0');
  win::ScopedFarToken token(whole.data(), DWORD(whole.size()));
  LRESULT got = ::SendMessage(hWnd, textMessage, WPARAM(nIndex), token.lParam());
  if (got < 0) return int(got);
  // Without a usable buffer the result is the item's full length; otherwise it is the number of
  // characters copied.
  if (buffer == nullptr || size <= 0) return int(got);
  // One place is kept for the terminator: an item of 10 characters read into a size of 6 copies 5,
  // puts the terminator at index 5 and returns 5.
  int copy = std::min(int(got), size - 1);
  std::memcpy(buffer, whole.data(), std::size_t(copy));
  buffer[copy] = '\0';
  return copy;
}

// Reads an item into a string by way of the overload above. A missing item empties the string, so
// text from an earlier call does not survive.
void ReadItem(HWND hWnd, UINT lenMessage, UINT textMessage, int nIndex, CString& rString) {
  LRESULT n = ::SendMessage(hWnd, lenMessage, WPARAM(nIndex), 0);
  if (n < 0) {
    rString.Empty();
    return;
  }
  // The string class has a maximum length, and longer items are cut to it.
  if (n > framework::kMaxStringLength) n = framework::kMaxStringLength;
  std::vector<char> buffer(std::size_t(n) + 1, '\0');
  // The inner call measures the item again and cuts it to this buffer, so at most n characters
  // plus the terminator arrive here.
  int got = ReadItem(hWnd, lenMessage, textMessage, nIndex, buffer.data(), int(buffer.size()));
  // The count is passed explicitly, and an error from the second read gives an empty string.
  rString = CString(buffer.data(), got < 0 ? 0 : got);
}

}  // namespace

// Static.

BOOL CStatic::Create(const char* lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  return CWnd::Create("STATIC", lpszText, dwStyle, rect, pParentWnd, nID);
}
// The icon's numeric handle goes out in wParam, and the low 16 bits of the reply are wrapped as
// the handle of the icon shown before.
HICON CStatic::SetIcon(HICON hIcon) { return HICON(WORD(SendMessage(STM_SETICON, WPARAM(hIcon.value())))); }
HICON CStatic::GetIcon() const { return HICON(WORD(SendMessage(STM_GETICON))); }

// Button.

BOOL CButton::Create(const char* lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  return CWnd::Create("BUTTON", lpszCaption, dwStyle, rect, pParentWnd, nID);
}
UINT CButton::GetState() const { return UINT(SendMessage(BM_GETSTATE)); }
void CButton::SetState(BOOL bHighlight) { SendMessage(BM_SETSTATE, WPARAM(bHighlight)); }
// The reply is 0 for unchecked, 1 for checked and 2 for the grayed third state.
int CButton::GetCheck() const { return int(SendMessage(BM_GETCHECK)); }
void CButton::SetCheck(int nCheck) { SendMessage(BM_SETCHECK, WPARAM(nCheck)); }
// Read from the window's style rather than by message. The mask keeps the low byte, where the
// button type lies, and drops the general window style bits.
UINT CButton::GetButtonStyle() const { return UINT(GetStyle() & 0xFF); }
void CButton::SetButtonStyle(UINT nStyle, BOOL bRedraw) { SendMessage(BM_SETSTYLE, WPARAM(nStyle), LPARAM(bRedraw)); }

void CButton::DrawItem(DRAWITEMSTRUCT*) {}

// Edit.

BOOL CEdit::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  return CWnd::Create("EDIT", "", dwStyle, rect, pParentWnd, nID);
}
DWORD CEdit::GetSel() const { return DWORD(SendMessage(EM_GETSEL)); }
void CEdit::GetSel(int& nStartChar, int& nEndChar) const {
  // Both positions come packed in one value, start in the low word and end in the high word:
  // 0x00050002 gives 2 and 5.
  DWORD sel = GetSel();
  nStartChar = LOWORD(sel);
  nEndChar = HIWORD(sel);
}
void CEdit::SetSel(int nStartChar, int nEndChar, BOOL bNoScroll) {
  // Any negative end becomes 0xFFFF, the largest value the high word can hold. SetSel(0, -1)
  // therefore selects the whole text.
  WORD end = nEndChar < 0 ? WORD(0xFFFF) : WORD(nEndChar);
  SendMessage(EM_SETSEL, WPARAM(bNoScroll), MAKELPARAM(WORD(nStartChar), end));
}
// With a null or empty text this deletes the selection.
void CEdit::ReplaceSel(const char* lpszNewText) { SendText(m_hWnd, EM_REPLACESEL, 0, lpszNewText); }
void CEdit::LimitText(int nChars) { SendMessage(EM_LIMITTEXT, WPARAM(nChars)); }
BOOL CEdit::GetModify() const { return BOOL(SendMessage(EM_GETMODIFY)); }
void CEdit::SetModify(BOOL bModified) { SendMessage(EM_SETMODIFY, WPARAM(bModified)); }
// The cast to BYTE stops a character above 127 from being sign-extended where char is signed: 0xB7
// stays 0xB7 in wParam.
void CEdit::SetPasswordChar(char ch) { SendMessage(EM_SETPASSWORDCHAR, WPARAM(BYTE(ch))); }
BOOL CEdit::SetReadOnly(BOOL bReadOnly) { return BOOL(SendMessage(EM_SETREADONLY, WPARAM(bReadOnly))); }
int CEdit::GetLine(int nIndex, char* lpszBuffer, int nMaxLength) const {
  if (lpszBuffer == nullptr || nMaxLength < 1) return 0;
  // The edit reads the buffer's size from its first word, as Win16's did.
  std::vector<char> buffer(std::max<std::size_t>(std::size_t(nMaxLength), 2), '\0');
  // The size goes in low byte first, so 300 is stored as 0x2C, 0x01. The buffer has at least 2
  // bytes, which leaves room for this word even when nMaxLength is 1.
  buffer[0] = char(nMaxLength & 0xFF);
  buffer[1] = char((nMaxLength >> 8) & 0xFF);
  win::ScopedFarToken token(buffer.data(), DWORD(buffer.size()));
  LRESULT n = SendMessage(EM_GETLINE, WPARAM(nIndex), token.lParam());
  // The reply is held within the caller's size before copying. No terminator is added, so the
  // caller must use the returned count to find the end of the line.
  int copy = std::clamp(int(n), 0, nMaxLength);
  std::memcpy(lpszBuffer, buffer.data(), std::size_t(copy));
  return copy;
}

// List box.

BOOL CListBox::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  return CWnd::Create("LISTBOX", "", dwStyle, rect, pParentWnd, nID);
}
int CListBox::GetCount() const { return int(SendMessage(LB_GETCOUNT)); }
int CListBox::GetCurSel() const { return int(SendMessage(LB_GETCURSEL)); }
int CListBox::SetCurSel(int nSelect) { return int(SendMessage(LB_SETCURSEL, WPARAM(nSelect))); }
int CListBox::GetSel(int nIndex) const { return int(SendMessage(LB_GETSEL, WPARAM(nIndex))); }
int CListBox::SetSel(int nIndex, BOOL bSelect) {
  // Here the selection flag is in wParam and the index in the low word of lParam, the reverse of
  // what the index-first messages do.
  return int(SendMessage(LB_SETSEL, WPARAM(bSelect), LPARAM(WORD(nIndex))));
}
int CListBox::GetSelCount() const { return int(SendMessage(LB_GETSELCOUNT)); }
int CListBox::GetSelItems(int nMaxItems, int* rgIndex) const {
  // Returning 0 here also keeps a negative count from becoming a huge vector size below.
  if (rgIndex == nullptr || nMaxItems <= 0) return 0;
  // The control writes an array of int (win/controls.h).
  std::vector<int> items(std::size_t(nMaxItems), 0);
  win::ScopedFarToken token(items.data(), DWORD(items.size() * sizeof(int)));
  LRESULT n = SendMessage(LB_GETSELITEMS, WPARAM(nMaxItems), token.lParam());
  int count = std::clamp(int(n), 0, nMaxItems);
  for (int i = 0; i < count; ++i) rgIndex[i] = items[std::size_t(i)];
  // An error reply is passed on as it is, with rgIndex untouched because count was clamped to 0.
  return n < 0 ? int(n) : count;
}
int CListBox::SelItemRange(BOOL bSelect, int nFirstItem, int nLastItem) {
  // First and last index share lParam as two words, so each is limited to 16 bits.
  return int(SendMessage(LB_SELITEMRANGE, WPARAM(bSelect), MAKELPARAM(WORD(nFirstItem), WORD(nLastItem))));
}
int CListBox::GetTopIndex() const { return int(SendMessage(LB_GETTOPINDEX)); }
int CListBox::SetTopIndex(int nIndex) { return int(SendMessage(LB_SETTOPINDEX, WPARAM(nIndex))); }
// An error reply of -1 arrives as 0xFFFFFFFF, which looks the same as an item storing that value.
DWORD CListBox::GetItemData(int nIndex) const { return DWORD(SendMessage(LB_GETITEMDATA, WPARAM(nIndex))); }
int CListBox::SetItemData(int nIndex, DWORD dwItemData) {
  return int(SendMessage(LB_SETITEMDATA, WPARAM(nIndex), LPARAM(dwItemData)));
}
int CListBox::GetText(int nIndex, char* lpszBuffer, int nMaxCount) const {
  return ReadItem(m_hWnd, LB_GETTEXTLEN, LB_GETTEXT, nIndex, lpszBuffer, nMaxCount);
}
void CListBox::GetText(int nIndex, CString& rString) const {
  ReadItem(m_hWnd, LB_GETTEXTLEN, LB_GETTEXT, nIndex, rString);
}
int CListBox::GetTextLen(int nIndex) const { return int(SendMessage(LB_GETTEXTLEN, WPARAM(nIndex))); }
BOOL CListBox::SetTabStops(int nTabStops, const int* rgTabStops) {
  // A null array is accepted only together with a count of zero.
  if (nTabStops < 0 || (nTabStops > 0 && rgTabStops == nullptr)) return FALSE;
  std::vector<int> stops(rgTabStops, rgTabStops + nTabStops);
  win::ScopedFarToken token(stops.data(), DWORD(stops.size() * sizeof(int)));
  // With zero stops the vector is empty and has no data to point at, so a plain 0 is sent instead
  // of the token.
  return BOOL(SendMessage(LB_SETTABSTOPS, WPARAM(nTabStops), nTabStops ? token.lParam() : 0));
}
// Zero stops and no array bring back the control's default tab spacing.
BOOL CListBox::SetTabStops() { return BOOL(SendMessage(LB_SETTABSTOPS, 0, 0)); }
int CListBox::AddString(const char* lpszItem) { return int(SendText(m_hWnd, LB_ADDSTRING, 0, lpszItem)); }
int CListBox::InsertString(int nIndex, const char* lpszItem) {
  return int(SendText(m_hWnd, LB_INSERTSTRING, WPARAM(nIndex), lpszItem));
}
int CListBox::DeleteString(UINT nIndex) { return int(SendMessage(LB_DELETESTRING, WPARAM(nIndex))); }
void CListBox::ResetContent() { SendMessage(LB_RESETCONTENT); }
// The search begins after nStartAfter and wraps round; -1 starts it at the first item. It matches
// items that begin with the text, while FindStringExact needs the whole text to agree.
int CListBox::FindString(int nStartAfter, const char* lpszItem) const {
  return int(SendText(m_hWnd, LB_FINDSTRING, WPARAM(nStartAfter), lpszItem));
}
int CListBox::FindStringExact(int nIndexStart, const char* lpszFind) const {
  return int(SendText(m_hWnd, LB_FINDSTRINGEXACT, WPARAM(nIndexStart), lpszFind));
}
int CListBox::SelectString(int nStartAfter, const char* lpszItem) {
  return int(SendText(m_hWnd, LB_SELECTSTRING, WPARAM(nStartAfter), lpszItem));
}

// Combo box.

BOOL CComboBox::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  return CWnd::Create("COMBOBOX", "", dwStyle, rect, pParentWnd, nID);
}
int CComboBox::GetCount() const { return int(SendMessage(CB_GETCOUNT)); }
int CComboBox::GetCurSel() const { return int(SendMessage(CB_GETCURSEL)); }
int CComboBox::SetCurSel(int nSelect) { return int(SendMessage(CB_SETCURSEL, WPARAM(nSelect))); }
DWORD CComboBox::GetEditSel() const { return DWORD(SendMessage(CB_GETEDITSEL)); }
BOOL CComboBox::LimitText(int nMaxChars) { return BOOL(SendMessage(CB_LIMITTEXT, WPARAM(nMaxChars))); }
BOOL CComboBox::SetEditSel(int nStartChar, int nEndChar) {
  // The words are cut from the ints directly, so an end of -1 becomes 0xFFFF but -2 becomes
  // 0xFFFE, unlike CEdit::SetSel, which maps every negative end to 0xFFFF.
  return BOOL(SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(WORD(nStartChar), WORD(nEndChar))));
}
DWORD CComboBox::GetItemData(int nIndex) const { return DWORD(SendMessage(CB_GETITEMDATA, WPARAM(nIndex))); }
int CComboBox::SetItemData(int nIndex, DWORD dwItemData) {
  return int(SendMessage(CB_SETITEMDATA, WPARAM(nIndex), LPARAM(dwItemData)));
}
int CComboBox::GetLBText(int nIndex, char* lpszText, int nMaxCount) const {
  // Follows the same path as CListBox::GetText with the combo box's messages: the copied count,
  // the full length when there is no buffer, or a negative code.
  return ReadItem(m_hWnd, CB_GETLBTEXTLEN, CB_GETLBTEXT, nIndex, lpszText, nMaxCount);
}
void CComboBox::GetLBText(int nIndex, CString& rString) const {
  ReadItem(m_hWnd, CB_GETLBTEXTLEN, CB_GETLBTEXT, nIndex, rString);
}
int CComboBox::GetLBTextLen(int nIndex) const { return int(SendMessage(CB_GETLBTEXTLEN, WPARAM(nIndex))); }
void CComboBox::ShowDropDown(BOOL bShowIt) { SendMessage(CB_SHOWDROPDOWN, WPARAM(bShowIt)); }
BOOL CComboBox::GetDroppedState() const { return BOOL(SendMessage(CB_GETDROPPEDSTATE)); }
int CComboBox::AddString(const char* lpszString) { return int(SendText(m_hWnd, CB_ADDSTRING, 0, lpszString)); }
int CComboBox::DeleteString(UINT nIndex) { return int(SendMessage(CB_DELETESTRING, WPARAM(nIndex))); }
int CComboBox::InsertString(int nIndex, const char* lpszString) {
  return int(SendText(m_hWnd, CB_INSERTSTRING, WPARAM(nIndex), lpszString));
}
void CComboBox::ResetContent() { SendMessage(CB_RESETCONTENT); }
int CComboBox::FindString(int nStartAfter, const char* lpszString) const {
  return int(SendText(m_hWnd, CB_FINDSTRING, WPARAM(nStartAfter), lpszString));
}
int CComboBox::FindStringExact(int nIndexStart, const char* lpszFind) const {
  return int(SendText(m_hWnd, CB_FINDSTRINGEXACT, WPARAM(nIndexStart), lpszFind));
}
// Finds by beginning of text as FindString does, and also makes the match the current selection.
int CComboBox::SelectString(int nStartAfter, const char* lpszString) {
  return int(SendText(m_hWnd, CB_SELECTSTRING, WPARAM(nStartAfter), lpszString));
}
