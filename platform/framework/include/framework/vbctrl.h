// The VBX control host. A dialog of an application that enabled VBX support
// makes one CVBControl for each VBX control of its template (they delete
// themselves with their windows); the program reaches it with DDX_VBControl or
// GetDlgItem. The object installs itself as the control's host: every event the
// control raises goes, by the event's name, to the VBX entries of the parent
// window's message map (ON_VBXEVENT), synchronously, with the event's
// parameter block, so a handler's writes through the block's entries are what
// the control reads back.
#pragma once

#include <string>

#include "framework/cstring.h"
#include "framework/wnd.h"
#include "win/vbx.h"

class CVBControl;

// What a VBX handler's lpParams points at.
struct VBXEVENT {
  CVBControl* pControl = nullptr;
  HWND hWnd;                  // the control's window
  int nID = 0;                // its control id
  WORD iEvent = 0;            // the control's event number
  const char* lpszEvent = "";  // its name ("CLICK")
  int cParams = 0;
  void** lpParams = nullptr;  // entry k: a pointer to parameter k's value (or a text handle)
};

// Entry k of an event as a pointer to T; null when k is not one of its entries.
template <class T>
T* AfxVbxEventArg(const VBXEVENT* pEvent, int k) {
  if (pEvent == nullptr || k < 0 || k >= pEvent->cParams || pEvent->lpParams == nullptr) return nullptr;
  return static_cast<T*>(pEvent->lpParams[k]);
}

class CVBControl : public CWnd, private win::VbxHost {
  DECLARE_DYNAMIC(CVBControl)
 public:
  CVBControl() = default;
  ~CVBControl() override;

  // Attaches to a VBX control window and becomes its host; FALSE when hWnd is
  // not a VBX control's window.
  BOOL AttachControl(HWND hWnd);

  // The VBX class ("SpreadSheet") and template name ("Spread1"); "" without a control.
  const char* GetVBXClass() const;
  std::string GetCtrlName() const;

  // Properties by index and array index; without a control the sets do
  // nothing and the gets return 0, 0.0 or "".
  BOOL SetNumProperty(int nPropIndex, LONG lValue, int index = 0);
  BOOL SetFloatProperty(int nPropIndex, float value, int index = 0);
  BOOL SetStrProperty(int nPropIndex, const char* lpszValue, int index = 0);
  LONG GetNumProperty(int nPropIndex, int index = 0) const;
  float GetFloatProperty(int nPropIndex, int index = 0) const;
  CString GetStrProperty(int nPropIndex, int index = 0) const;

  // The hosted control (null once its window is gone).
  win::VbxControl* GetControl() const;

  void PostNcDestroy() override;

 private:
  void FireEvent(win::VbxControl& control, WORD eventNumber, const win::VbxEventBlock& block) override;
  void InvalidateControl(win::VbxControl& control) override;
};

// Makes the CVBControl objects of a dialog's VBX controls (CDialog does this
// when the application enabled VBX support).
void AfxHostVbxControls(CWnd* pDialog);
