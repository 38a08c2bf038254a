// Win16 widths. The records the suite exchanges pack handles and numbers into
// 16- and 32-bit fields, so handle types are 16 bits wide and distinct from one
// another: a window handle cannot be passed where a global handle is wanted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint16_t;   // Win16 UINT is 16 bits
using WPARAM = std::uint16_t;
using LPARAM = std::int32_t;
using LRESULT = std::int32_t;
using LONG = std::int32_t;
using BOOL = int;
using ATOM = std::uint16_t;
using COLORREF = std::uint32_t;
// Win16's far pointer names; our pointers are all flat.
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// A 16-bit handle of one kind. 0 is the null handle; anything else names an
// entry of a desktop-owned table (never a native pointer).
template <class Tag>
class Handle16 {
 public:
  constexpr Handle16() = default;
  constexpr Handle16(std::nullptr_t) {}
  constexpr explicit Handle16(WORD value) : value_(value) {}
  constexpr WORD value() const { return value_; }
  constexpr explicit operator WORD() const { return value_; }
  constexpr explicit operator bool() const { return value_ != 0; }
  constexpr bool operator!() const { return value_ == 0; }
  friend constexpr bool operator==(Handle16 a, Handle16 b) = default;
  friend constexpr bool operator==(Handle16 a, std::nullptr_t) { return a.value_ == 0; }

 private:
  WORD value_ = 0;
};

struct HwndTag;
struct HglobalTag;
struct HlocalTag;
struct HinstanceTag;
struct HtaskTag;
struct HdcTag;
struct HgdiobjTag;
struct HmenuTag;
struct HiconTag;
struct HcursorTag;

using HWND = Handle16<HwndTag>;
using HGLOBAL = Handle16<HglobalTag>;
using HLOCAL = Handle16<HlocalTag>;
using HINSTANCE = Handle16<HinstanceTag>;
using HMODULE = HINSTANCE;  // Win16 used one handle for both
using HTASK = Handle16<HtaskTag>;
using HDC = Handle16<HdcTag>;
using HGDIOBJ = Handle16<HgdiobjTag>;
using HBRUSH = HGDIOBJ;
using HPEN = HGDIOBJ;
using HFONT = HGDIOBJ;
using HBITMAP = HGDIOBJ;
using HMENU = Handle16<HmenuTag>;
using HICON = Handle16<HiconTag>;
using HCURSOR = Handle16<HcursorTag>;

template <class Tag>
struct std::hash<Handle16<Tag>> {
  std::size_t operator()(Handle16<Tag> h) const noexcept { return h.value(); }
};

constexpr WORD LOWORD(DWORD v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(DWORD v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(WORD v) { return static_cast<BYTE>(v & 0xFF); }
constexpr BYTE HIBYTE(WORD v) { return static_cast<BYTE>((v >> 8) & 0xFF); }
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
  return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
constexpr LONG MAKELONG(WORD lo, WORD hi) { return MAKELPARAM(lo, hi); }
constexpr WORD MAKEWORD(BYTE lo, BYTE hi) { return static_cast<WORD>(lo | (hi << 8)); }

struct POINT {
  int x = 0;
  int y = 0;
};
struct RECT {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};
struct MSG {
  HWND hwnd;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
};
