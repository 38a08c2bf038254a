// Owner-drawn buttons that show one of four bitmaps by state: up, down
// (pressed), focused and disabled. AutoLoad takes the names from the button's
// text with U, D, F and X appended ("Validate": VALIDATEU, VALIDATED, ...).
// The desktop draws no bitmaps, so a bitmap is kept by its name and the button
// paints that name, which is what a headless rendering shows.
#pragma once

#include <string>

#include "framework/controls.h"

class CBitmapButton : public CButton {
  DECLARE_DYNAMIC(CBitmapButton)
 public:
  // The up image is required; the others fall back to it.
  BOOL LoadBitmaps(const char* lpszBitmapResource, const char* lpszBitmapResourceSel = nullptr,
                   const char* lpszBitmapResourceFocus = nullptr, const char* lpszBitmapResourceDisabled = nullptr);
  // Subclasses button nID of pParent and loads its four images by its text.
  BOOL AutoLoad(UINT nID, CWnd* pParent);
  // Fits the button to its up image; without drawn bitmaps the size stays.
  void SizeToContent();

  // The image a state shows (ODS_* flags of WM_DRAWITEM).
  std::string ImageFor(UINT itemState) const;

  void DrawItem(DRAWITEMSTRUCT* lpDrawItemStruct) override;

 private:
  std::string m_up, m_down, m_focus, m_disabled;
};
