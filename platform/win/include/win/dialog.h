// Dialogs. A dialog template is C++ data: the dialog's style, caption and
// rectangle, and one entry per control (class, id, text, rectangle in dialog
// units, style; for a VBX control its "MODULE;Class;Name" text, initial font
// and property values). A program registers its templates under its name, as
// its resources were, and CreateDialog/DialogBox find them from the instance.
//
// Dialog units are fixed at the base units of "MS Sans Serif" 8 (6 x 13
// pixels: x * 6 / 4, y * 13 / 8). DialogBox disables the owner and runs its own
// message loop until EndDialog: other windows of the task, and other tasks,
// are served meanwhile, as in Win16; a WM_QUIT ends the loop and is posted
// again for the task's own loop.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win/controls.h"
#include "win/messages.h"
#include "win/types.h"
#include "win/vbx.h"
#include "win/window.h"

using DLGPROC = BOOL (*)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog styles.
constexpr DWORD DS_ABSALIGN = 0x01;
constexpr DWORD DS_SYSMODAL = 0x02;
constexpr DWORD DS_LOCALEDIT = 0x20;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_NOIDLEMSG = 0x100;

constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr WORD DC_HASDEFID = 0x534B;

// Extra bytes of a dialog window (GetWindowLong/SetWindowLong).
constexpr int DWL_MSGRESULT = 0;
constexpr int DWL_USER = 8;
constexpr int DLGWINDOWEXTRA = 30;

// WM_GETDLGCODE answers.
constexpr LRESULT DLGC_WANTARROWS = 0x0001;
constexpr LRESULT DLGC_WANTTAB = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
constexpr LRESULT DLGC_HASSETSEL = 0x0008;
constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;
constexpr LRESULT DLGC_STATIC = 0x0100;
constexpr LRESULT DLGC_BUTTON = 0x2000;

// Virtual keys the dialog manager handles.
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_ESCAPE = 0x1B;
// The help key.
constexpr WPARAM VK_F1 = 0x70;

namespace win {

// The class of a template entry that is a VBX control; its text is
// "MODULE;Class;Name".
inline constexpr const char* kVbxItemClass = "VbxControl";
// The window class of dialogs.
inline constexpr const char* kDialogClass = "#32770";

struct DialogItem {
  std::string className;  // "BUTTON", "EDIT", "STATIC", "LISTBOX", "COMBOBOX", kVbxItemClass, or a program's class
  WORD id = 0;
  std::string text;
  short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  DWORD style = WS_VISIBLE;            // WS_CHILD is implied
  // VBX controls only.
  std::optional<VbxFont> font;
  std::vector<VbxInitialValue> initialValues;
};

struct DialogTemplate {
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  std::string caption;
  short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  std::string fontFace = "MS Sans Serif";
  WORD pointSize = 8;
  std::vector<DialogItem> items;
};

// Names compare without case, folder or extension, as string tables do.
// Registering a template id again replaces it.
void RegisterDialogTemplate(const std::string& module, WORD id, DialogTemplate dialog);
void RegisterDialogTemplate(const std::string& module, const std::string& name, DialogTemplate dialog);
void UnregisterDialogTemplates(const std::string& module);
// The template of an instance's program or module (null when it has none).
const DialogTemplate* FindDialogTemplate(HINSTANCE instance, WORD id);
const DialogTemplate* FindDialogTemplate(HINSTANCE instance, const std::string& name);

// Pixels of a rectangle in dialog units.
RECT DialogUnitsToPixels(short x, short y, short cx, short cy);

// The VBX control a dialog made for a template entry (null for other windows).
VbxControl* VbxControlOf(HWND hwnd);
// The backend's "a person clicked / double-clicked this cell" message for a VBX
// control window: wParam 0 click, 1 double click; lParam MAKELPARAM(column, row).
UINT VbxCellInputMessage();

// True while the dialog runs its modal loop (DialogBox).
bool IsModalDialog(HWND hwnd);

}  // namespace win

// Modeless dialogs; null when the template is missing or WM_INITDIALOG's
// creation fails. The dialog shows itself when its template says WS_VISIBLE.
HWND CreateDialog(HINSTANCE instance, WORD templateId, HWND parent, DLGPROC proc);
HWND CreateDialog(HINSTANCE instance, const char* templateName, HWND parent, DLGPROC proc);
HWND CreateDialogParam(HINSTANCE instance, WORD templateId, HWND parent, DLGPROC proc, LPARAM init);
HWND CreateDialogParam(HINSTANCE instance, const char* templateName, HWND parent, DLGPROC proc, LPARAM init);
HWND CreateDialogIndirectParam(HINSTANCE instance, const win::DialogTemplate& dialog, HWND parent, DLGPROC proc,
                               LPARAM init);

// Modal dialogs: the value given to EndDialog, or -1 when the dialog could not be made.
int DialogBox(HINSTANCE instance, WORD templateId, HWND parent, DLGPROC proc);
int DialogBox(HINSTANCE instance, const char* templateName, HWND parent, DLGPROC proc);
int DialogBoxParam(HINSTANCE instance, WORD templateId, HWND parent, DLGPROC proc, LPARAM init);
int DialogBoxParam(HINSTANCE instance, const char* templateName, HWND parent, DLGPROC proc, LPARAM init);
int DialogBoxIndirectParam(HINSTANCE instance, const win::DialogTemplate& dialog, HWND parent, DLGPROC proc,
                           LPARAM init);

BOOL EndDialog(HWND dialog, int result);
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Handles the dialog keys (Tab, Enter, Escape) and dispatches any message
// meant for the dialog or its controls; FALSE for other messages.
BOOL IsDialogMessage(HWND dialog, MSG* msg);

int GetDlgItemText(HWND dialog, int id, char* buffer, int size);
BOOL SetDlgItemText(HWND dialog, int id, const char* text);
// A decimal number (blanks before it allowed); *translated FALSE and 0 returned
// for anything else or a value outside 16 bits.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
UINT IsDlgButtonChecked(HWND dialog, int id);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
void MapDialogRect(HWND dialog, RECT* rect);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
