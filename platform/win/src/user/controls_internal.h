// What the control procedures share: one record per control window, kept
// desktop-wide by handle and dropped at WM_NCDESTROY, and the few calls every
// control makes (notify the parent, ask it for colours, set its own text).
#pragma once

#include <string>
#include <vector>

#include "win/controls.h"
#include "win/gdi.h"
#include "win/window.h"

namespace win::controls {

struct Item {
  std::string text;
  DWORD data = 0;
  bool selected = false;
};

struct Control {
  ControlState::Kind kind = ControlState::Kind::None;
  // Edit.
  int limit = kEditDefaultLimit;
  int selStart = 0;
  int selEnd = 0;
  bool modified = false;
  char passwordChar = '*';
  // Button.
  UINT check = BST_UNCHECKED;
  bool pushed = false;
  // List and combo boxes.
  std::vector<Item> items;
  int current = -1;  // list: caret; combo: selection
  int top = 0;
  std::vector<int> tabStops;
  bool redraw = true;
  bool dropped = false;
  // Colours from the last WM_CTLCOLOR.
  COLORREF textColor = 0;
  COLORREF backColor = 0xFFFFFF;
  bool colored = false;
};

// The record of a control window (made on first use); null for a window that is gone.
Control* Find(HWND hwnd);
Control& Get(HWND hwnd, ControlState::Kind kind);
void Drop(HWND hwnd);

void NotifyParent(HWND hwnd, WORD code);
// A person pressed the mouse on this control: the parent hears it first.
void ParentNotifyButtonDown(HWND hwnd, LPARAM point);
// Asks the parent for colours into `dc`, remembers them, returns the brush.
HBRUSH AskColours(HWND hwnd, HDC dc, WORD kind);
// Stores the window text without sending anything.
void StoreText(HWND hwnd, const std::string& text);
std::string Text(HWND hwnd);
// The text of a far token in lParam (empty when it does not resolve).
std::string TokenText(LPARAM lParam);
// Copies text into the far buffer in lParam, bounded by the token's block
// and by `capacity` (0: the block alone); returns the characters copied or -1.
int CopyToToken(const std::string& text, LPARAM lParam, std::size_t capacity);
int CompareNoCase(const std::string& a, const std::string& b);
bool StartsWithNoCase(const std::string& text, const std::string& prefix);

LRESULT StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ComboBoxProc(HWND, UINT, WPARAM, LPARAM);

// Item lists shared by list and combo boxes.
int AddItem(Control& c, const std::string& text, DWORD data, bool sorted);
int InsertItem(Control& c, int index, const std::string& text, DWORD data);
int FindItem(const Control& c, int after, const std::string& text, bool exact);

}  // namespace win::controls
