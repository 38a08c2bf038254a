// GDI subset. Device contexts draw into one of three places: a window (the
// headless desktop records each call in the window's paint log, which a UI
// backend renders or replays), a printer job (win/print.h: pages of a PDF), or
// nowhere (a memory DC, whose drawing only keeps its selections). Metrics are
// fixed, as on a 96-dpi VGA display running Windows 3.1: dialog base units of
// "MS Sans Serif" 8 (6 x 13 pixels), 17-pixel scroll bars, 32-pixel icons, and
// a character cell of the font's average width for every character.
//
// GDI objects are desktop-wide handles; stock objects are never deleted, and
// DeleteObject of an object still selected into a DC fails, as Win16's did.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16); }
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE((c >> 16) & 0xFF); }

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int OEM_FIXED_FONT = 10;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEVICE_DEFAULT_FONT = 14;
constexpr int SYSTEM_FIXED_FONT = 16;

// Pens.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_NULL = 5;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// DrawText formats.
constexpr UINT DT_TOP = 0x0000;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_EXPANDTABS = 0x0040;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;

// GetDeviceCaps.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMCOLORS = 24;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

// GetSystemMetrics.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CYVTHUMB = 9;
constexpr int SM_CXHTHUMB = 10;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_CYVSCROLL = 20;
constexpr int SM_CXHSCROLL = 21;
constexpr int SM_CXMIN = 28;
constexpr int SM_CYMIN = 29;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;

// GetSysColor.
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;

// WM_CTLCOLOR: wParam the control's DC, lParam MAKELPARAM(control, kind);
// the parent answers with a brush (0: the default one).
constexpr WORD CTLCOLOR_MSGBOX = 0;
constexpr WORD CTLCOLOR_EDIT = 1;
constexpr WORD CTLCOLOR_LISTBOX = 2;
constexpr WORD CTLCOLOR_BTN = 3;
constexpr WORD CTLCOLOR_DLG = 4;
constexpr WORD CTLCOLOR_SCROLLBAR = 5;
constexpr WORD CTLCOLOR_STATIC = 6;

// Fonts.
constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0x00;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;

constexpr int LF_FACESIZE = 32;

struct LOGFONT {
  int lfHeight = 0;
  int lfWidth = 0;
  int lfEscapement = 0;
  int lfOrientation = 0;
  int lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  char lfFaceName[LF_FACESIZE] = {};
};

struct TEXTMETRIC {
  int tmHeight = 0;
  int tmAscent = 0;
  int tmDescent = 0;
  int tmInternalLeading = 0;
  int tmExternalLeading = 0;
  int tmAveCharWidth = 0;
  int tmMaxCharWidth = 0;
  int tmWeight = 0;
  BYTE tmPitchAndFamily = 0;
};

struct BITMAP {
  int bmType = 0;
  int bmWidth = 0;
  int bmHeight = 0;
  int bmWidthBytes = 0;
  BYTE bmPlanes = 1;
  BYTE bmBitsPixel = 4;
  void* bmBits = nullptr;
};

constexpr DWORD SRCCOPY = 0x00CC0020;

struct SIZE {
  int cx = 0;
  int cy = 0;
};

// Device contexts.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// A DC that draws nowhere (bitmaps are not drawn headless).
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);

// Objects.
HGDIOBJ GetStockObject(int object);
HBRUSH CreateSolidBrush(COLORREF color);
HPEN CreatePen(int style, int width, COLORREF color);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                 BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                 BYTE pitchAndFamily, const char* face);
HFONT CreateFontIndirect(const LOGFONT* font);
// Returns the object it replaces in the DC (null for a stale DC or object).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
// A LOGFONT for a font, a COLORREF for a brush; returns the bytes written.
int GetObject(HGDIOBJ object, int size, void* buffer);

// State.
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);

// Drawing.
BOOL TextOut(HDC dc, int x, int y, const char* text, int count);
// `count` -1 for a zero-terminated text. Returns the height of the text drawn;
// DT_CALCRECT only measures, widening or heightening `rect`.
int DrawText(HDC dc, const char* text, int count, RECT* rect, UINT format);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
DWORD MoveTo(HDC dc, int x, int y);
BOOL LineTo(HDC dc, int x, int y);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
DWORD GetTextExtent(HDC dc, const char* text, int count);
BOOL GetTextExtentPoint(HDC dc, const char* text, int count, SIZE* size);

// Bitmaps: a program's named bitmaps (win::RegisterBitmap), drawn as their
// names; an unknown name loads nothing, as a missing resource did.
HBITMAP LoadBitmap(HINSTANCE instance, const char* name);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// Draws the bitmap selected into `source` (a memory DC).
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop);

// Icons: named icons of a program, made up as needed (headless icons are names).
HICON LoadIcon(HINSTANCE instance, const char* name);
HICON LoadIconId(HINSTANCE instance, WORD id);
BOOL DestroyIcon(HICON icon);

int GetDeviceCaps(HDC dc, int index);
int GetSystemMetrics(int index);
COLORREF GetSysColor(int index);
// LOWORD horizontal, HIWORD vertical dialog base units.
LONG GetDialogBaseUnits();

// Rectangles.
BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(RECT* rect);
BOOL IsRectEmpty(const RECT* rect);
BOOL InflateRect(RECT* rect, int dx, int dy);
BOOL OffsetRect(RECT* rect, int dx, int dy);
BOOL PtInRect(const RECT* rect, POINT point);
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);

namespace win {

// One recorded drawing call of a window.
struct PaintOp {
  enum class Kind { Text, Fill, Frame, Line, Icon, Bitmap };
  Kind kind = Kind::Text;
  RECT rect;            // where it lies in the window's client area
  std::string text;     // Text: the characters drawn; Icon, Bitmap: its name
  COLORREF color = 0;   // Text: text colour; Fill/Frame: brush; Line: pen
  COLORREF background = 0;
  bool transparent = false;
  UINT format = 0;      // DrawText format (0 for TextOut)
  std::string font;     // "Face,height,weight" ("" for the system font)
};

// What the window shows now: drawings of earlier paints that a later one
// covered are dropped, so the log does not grow with repaints.
std::vector<PaintOp> PaintLog(HWND hwnd);
void ClearPaintLog(HWND hwnd);

// Headless text metrics of a font (the system font for a null handle).
TEXTMETRIC FontMetrics(HFONT font);
// The font's description as a PaintOp carries it.
std::string FontDescription(HFONT font);

// A bitmap resource of a program or module (names compare without case).
void RegisterBitmap(const std::string& module, const std::string& name, int width, int height);

// The name an icon handle was loaded with ("" when stale).
std::string IconName(HICON icon);

}  // namespace win

namespace win::detail {
// For the printing layer: a DC that draws into a sink instead of a window.
class DrawSink {
 public:
  virtual void Draw(const PaintOp& op) = 0;

 protected:
  ~DrawSink() = default;
};
HDC CreateSinkDC(DrawSink* sink, int logPixels);
// Called after DeleteDC of any DC (the printing layer drops its job).
void (*&DeleteDcHook())(HDC);
// The sink a DC draws into (null for other DCs).
DrawSink* SinkOfDC(HDC dc);
// A UI backend's measure of a text in a font (as FontDescription gives it),
// in pixels; GetTextExtent uses it for screen DCs while it is set.
int (*&TextMeasurer())(const std::string& font, const std::string& text);
}  // namespace win::detail
