/*
 * A button that keeps up to four image names and, when asked to draw itself, writes the name
 * matching its state as centered text. The names come from LoadBitmaps, directly or through
 * AutoLoad, which builds them from the button's caption.
 */
#include "framework/bitmapbutton.h"

#include <algorithm>
#include <cctype>

#include "win/gdi.h"

IMPLEMENT_DYNAMIC(CBitmapButton, CButton)

BOOL CBitmapButton::LoadBitmaps(const char* lpszBitmapResource, const char* lpszBitmapResourceSel,
                                const char* lpszBitmapResourceFocus, const char* lpszBitmapResourceDisabled) {
  // A missing main name changes nothing: earlier names stay in use.
  if (lpszBitmapResource == nullptr || *lpszBitmapResource == '\0') return FALSE;
  m_up = lpszBitmapResource;
  m_down = lpszBitmapResourceSel ? lpszBitmapResourceSel : "";
  m_focus = lpszBitmapResourceFocus ? lpszBitmapResourceFocus : "";
  m_disabled = lpszBitmapResourceDisabled ? lpszBitmapResourceDisabled : "";
  Invalidate();
  return TRUE;
}

BOOL CBitmapButton::AutoLoad(UINT nID, CWnd* pParent) {
  // A button that already has its window is used as it is.
  if (!m_hWnd && !SubclassDlgItem(nID, pParent)) return FALSE;
  CString text;
  GetWindowText(text);
  std::string name(static_cast<const char*>(text));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  if (name.empty()) return FALSE;
  // The caption "ok" gives OKU, OKD, OKF and OKX.
  if (!LoadBitmaps((name + "U").c_str(), (name + "D").c_str(), (name + "F").c_str(), (name + "X").c_str()))
    return FALSE;
  SizeToContent();
  return TRUE;
}

void CBitmapButton::SizeToContent() {}

// Disabled wins over selected, and selected over focus. A state without a name falls through:
// selected and focused with an empty m_down gives m_focus, or m_up when that is empty too.
std::string CBitmapButton::ImageFor(UINT itemState) const {
  if ((itemState & ODS_DISABLED) && !m_disabled.empty()) return m_disabled;
  if ((itemState & ODS_SELECTED) && !m_down.empty()) return m_down;
  if ((itemState & ODS_FOCUS) && !m_focus.empty()) return m_focus;
  return m_up;
}

void CBitmapButton::DrawItem(DRAWITEMSTRUCT* lpDrawItemStruct) {
  if (lpDrawItemStruct == nullptr || !lpDrawItemStruct->hDC) return;
  std::string image = ImageFor(lpDrawItemStruct->itemState);
  // A copy, because DrawText takes a rectangle it may change.
  RECT rect = lpDrawItemStruct->rcItem;
  ::DrawText(lpDrawItemStruct->hDC, image.c_str(), int(image.size()), &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}
