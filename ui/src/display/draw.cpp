// Scenes in the Windows 3.1 look: a 3-D grey button face with a black
// border (two pixels for the default button), white edit and list fields in a
// black frame, the selection in the highlight colour, focus as a dotted
// rectangle, group boxes as a black frame under their text, the grid with a
// grey title row. Everything is read from the desktop's state; nothing here
// sends a message.
#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "display_internal.h"
#include "grid/spreadsheet.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/window.h"

namespace ui::display {
namespace {

// Turns one top-level window into a flat list of drawing operations, in which order matters: what
// comes later lies over what came before. BuildScene starts a Builder, whose Window method lays
// down the background and the window's own painting, then sends each visible child through
// Control, which picks the drawing method for its kind and descends into plain child windows. All
// positions are in the top-level window's coordinates, so each level adds its offset before
// drawing. Grids take their geometry from LayoutGrid, which hit testing can use as well, so a
// change there moves both the picture and the clicks.
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

COLORREF Sys(int index) { return GetSysColor(index); }

DrawOp Op(DrawOp::Kind kind, int x, int y, int w, int h, COLORREF color) {
  DrawOp op;
  op.kind = kind;
  op.x = x, op.y = y, op.w = w, op.h = h;
  op.color = color;
  return op;
}

// Collects the scene. The grid views are held by reference and must outlive the builder, and
// dialogColour has to be set before Window runs, since Window reads it for the background. Each
// PushClip needs its PopClip on the same path, or later operations are cut to the wrong rectangle.
class Builder {
 public:
  explicit Builder(const GridViews& grids) : grids_(grids) {}
  Scene scene;
  std::optional<COLORREF> dialogColour;

  void Fill(int x, int y, int w, int h, COLORREF c) {
    // Empty and negative sizes are dropped here, so callers can pass results such as w - 2 for
    // tiny controls without checking them.
    if (w > 0 && h > 0) scene.push_back(Op(DrawOp::Kind::Fill, x, y, w, h, c));
  }
  void Frame(int x, int y, int w, int h, COLORREF c) {
    if (w > 0 && h > 0) scene.push_back(Op(DrawOp::Kind::Frame, x, y, w, h, c));
  }
  void HLine(int x, int y, int w, COLORREF c) { Fill(x, y, w, 1, c); }
  void VLine(int x, int y, int h, COLORREF c) { Fill(x, y, 1, h, c); }
  void Dotted(int x, int y, int w, int h) { scene.push_back(Op(DrawOp::Kind::Dotted, x, y, w, h, kBlack)); }
  void Text(int x, int y, int w, int h, const std::string& text, const Font& font, COLORREF c, int align,
            int valign = 1) {
    // Captions and cells may be empty; they add no operation.
    if (text.empty()) return;
    DrawOp op = Op(DrawOp::Kind::Text, x, y, w, h, c);
    op.text = text;
    op.font = font;
    op.align = align;
    op.valign = valign;
    scene.push_back(std::move(op));
  }
  void Triangle(int x, int y, int w, int h, int direction, COLORREF c) {
    DrawOp op = Op(DrawOp::Kind::Triangle, x, y, w, h, c);
    // A triangle has no text, so its align field carries the direction: 0 down, 1 up, 2 left, 3
    // right.
    op.align = direction;
    scene.push_back(op);
  }
  void PushClip(int x, int y, int w, int h) { scene.push_back(Op(DrawOp::Kind::PushClip, x, y, w, h, 0)); }
  void PopClip() { scene.push_back(Op(DrawOp::Kind::PopClip, 0, 0, 0, 0, 0)); }

  // A raised (or, pressed, sunken) 3-D face inside a one-pixel border.
  void Face(int x, int y, int w, int h, bool pressed) {
    Fill(x, y, w, h, Sys(COLOR_BTNFACE));
    if (pressed) {
      // The pressed face has shadow only along its top and left edges, which makes it look sunken.
      HLine(x, y, w, Sys(COLOR_BTNSHADOW));
      VLine(x, y, h, Sys(COLOR_BTNSHADOW));
      return;
    }
    // The highlight stops one pixel short so the corners belong to the shadow, which is drawn two
    // pixels thick at the bottom and right.
    HLine(x, y, w - 1, Sys(COLOR_BTNHIGHLIGHT));
    VLine(x, y, h - 1, Sys(COLOR_BTNHIGHLIGHT));
    HLine(x, y + h - 1, w, Sys(COLOR_BTNSHADOW));
    VLine(x + w - 1, y, h, Sys(COLOR_BTNSHADOW));
    HLine(x + 1, y + h - 2, w - 2, Sys(COLOR_BTNSHADOW));
    VLine(x + w - 2, y + 1, h - 2, Sys(COLOR_BTNSHADOW));
  }

  // Draws both arrow boxes and, if there is room, the thumb. The value first counts from 0, so
  // callers with 1-based rows or columns subtract one.
  void ScrollBar(int x, int y, int w, int h, bool vertical, int first, int shown, int total) {
    Fill(x, y, w, h, Sys(COLOR_SCROLLBAR));
    Frame(x, y, w, h, kBlack);
    // Arrow boxes are square, but never longer than half the bar, so the two cannot overlap in a
    // short one.
    const int arrow = vertical ? std::min(w, h / 2) : std::min(h, w / 2);
    if (vertical) {
      Frame(x, y, w, arrow, kBlack);
      Face(x + 1, y + 1, w - 2, arrow - 2, false);
      Triangle(x + w / 2 - 4, y + arrow / 2 - 2, 8, 4, 1, kBlack);
      Frame(x, y + h - arrow, w, arrow, kBlack);
      Face(x + 1, y + h - arrow + 1, w - 2, arrow - 2, false);
      Triangle(x + w / 2 - 4, y + h - arrow / 2 - 2, 8, 4, 0, kBlack);
    } else {
      Frame(x, y, arrow, h, kBlack);
      Face(x + 1, y + 1, arrow - 2, h - 2, false);
      Triangle(x + arrow / 2 - 2, y + h / 2 - 4, 4, 8, 2, kBlack);
      Frame(x + w - arrow, y, arrow, h, kBlack);
      Face(x + w - arrow + 1, y + 1, arrow - 2, h - 2, false);
      Triangle(x + w - arrow / 2 - 2, y + h / 2 - 4, 4, 8, 3, kBlack);
    }
    const int track = (vertical ? h : w) - 2 * arrow;
    // No thumb without entries, or when the track is no longer than the thumb, whose length equals
    // an arrow box.
    if (total <= 0 || track <= arrow) return;
    // The thumb travels track minus its own length. In a bar 17 wide and 200 high the track is 166
    // and the travel 149; with 50 entries, 10 shown and first at 20, it starts at 17 + 149 * 20 /
    // 41 = 89.
    const int thumbPos = arrow + int(long(track - arrow) * std::clamp(first, 0, total) / std::max(1, total - shown + 1));
    // The view may start so late that the thumb would run into the end arrow. In the same bar,
    // first at 49 gives 195, which is held at 166, so the thumb ends at 183 where the arrow
    // begins.
    const int at = std::min(thumbPos, arrow + track - arrow);
    if (vertical) {
      Frame(x, y + at, w, arrow, kBlack);
      Face(x + 1, y + at + 1, w - 2, arrow - 2, false);
    } else {
      Frame(x + at, y, arrow, h, kBlack);
      Face(x + at + 1, y + 1, arrow - 2, h - 2, false);
    }
  }

  void Window(HWND hwnd, HWND top, COLORREF background);

 private:
  void Control(HWND hwnd, HWND top, int x, int y, int w, int h, COLORREF background);
  void Painted(HWND hwnd, int x, int y);
  void Button(const win::ControlState& s, int x, int y, int w, int h, COLORREF background);
  void Static(const win::ControlState& s, int x, int y, int w, int h);
  void Edit(const win::ControlState& s, int x, int y, int w, int h);
  void List(const win::ControlState& s, int x, int y, int w, int h);
  void Combo(const win::ControlState& s, int x, int y, int w, int h);
  void Grid(HWND hwnd, int x, int y);
  void BitmapButton(const win::ControlState& s, int x, int y, int w, int h);
  void Icon(const std::string& name, int x, int y);

  const GridViews& grids_;
};

// Declared ahead because Control decides with it how an owner-drawn button is shown.
bool PaintsBitmapNames(HWND hwnd, const std::string& text);

// Removes the mnemonic marks: "&Save" gives "Save" and "A && B" gives "A & B". The character after
// a mark is copied unread, which is what keeps the second ampersand; a mark at the very end stays.
std::string StripPrefix(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// Greedy word wrap at blanks, honouring line breaks.
std::vector<std::string> Wrap(const std::string& text, const Font& font, int width) {
  std::vector<std::string> lines;
  std::istringstream paragraphs(text);
  for (std::string paragraph; std::getline(paragraphs, paragraph);) {
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
    std::string line;
    // Reading by words folds runs of blanks into one. A blank paragraph has no words and still
    // adds an empty line, while an empty text gives no lines at all.
    std::istringstream words(paragraph);
    for (std::string word; words >> word;) {
      std::string tryLine = line.empty() ? word : line + " " + word;
      // The check needs a word already on the line, so a single word wider than the field gets a
      // line to itself and is not broken.
      if (!line.empty() && TextWidth(font, tryLine) > width) {
        lines.push_back(line);
        line = word;
      } else {
        line = tryLine;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

COLORREF BrushColour(HBRUSH brush, COLORREF fallback) {
  if (!brush) return fallback;
  COLORREF c = fallback;
  // System colour brushes come as the colour index plus one.
  if (brush.value() <= COLOR_BTNHIGHLIGHT + 1) return GetSysColor(brush.value() - 1);
  // A brush that does not yield exactly one colour value falls back too.
  return GetObject(brush, sizeof c, &c) == int(sizeof c) ? c : fallback;
}

// What the window's background is: its class brush; a dialog takes the colour
// its parent gave its controls (the program's dialog colour), else the window colour.
COLORREF BackgroundOf(HWND hwnd) {
  char cls[64] = {};
  GetClassName(hwnd, cls, sizeof cls);
  WNDCLASS wc;
  HINSTANCE instance{GetWindowWord(hwnd, GWW_HINSTANCE)};
  // The class is looked up under the window's own instance first, then under the null instance.
  // Dialogs skip the class brush and go on to their children.
  if (std::string(cls) != win::kDialogClass && (GetClassInfo(instance, cls, &wc) || GetClassInfo(HINSTANCE(), cls, &wc))) {
    return BrushColour(wc.hbrBackground, Sys(COLOR_WINDOW));
  }
  // The first coloured static or button decides; coloured edits and lists are passed over.
  for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const win::ControlState s = win::GetControlState(child);
    if (s.colored && (s.kind == win::ControlState::Kind::Static || s.kind == win::ControlState::Kind::Button)) {
      return s.backColor;
    }
  }
  return Sys(COLOR_WINDOW);
}

// Draws the top-level window's ground and then its children. The background goes along to the
// children because group box captions and the corners of default buttons are filled with it.
void Builder::Window(HWND hwnd, HWND top, COLORREF background) {
  RECT client{};
  GetClientRect(hwnd, &client);
  if (hwnd == top) {
    // The answer the owner gave for its dialog background wins over the colour worked out from
    // class and children.
    background = dialogColour ? *dialogColour : BackgroundOf(hwnd);
    Fill(0, 0, client.right, client.bottom, background);
    // The window's own painting goes in before the children, so controls cover it.
    Painted(hwnd, 0, 0);
  }
  // Creation order: a group box goes under the controls inside it; an open
  // drop-down list goes over everything.
  std::vector<HWND> later;
  for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    const win::ControlState s = win::GetControlState(child);
    // Postponed to the second loop, as its list may reach over siblings created later.
    if (s.kind == win::ControlState::Kind::Combo && s.dropped) {
      later.push_back(child);
      continue;
    }
    const POINT at = OffsetInTop(child, top);
    RECT r{};
    GetClientRect(child, &r);
    Control(child, top, at.x, at.y, r.right, r.bottom, background);
  }
  for (HWND child : later) {
    const POINT at = OffsetInTop(child, top);
    RECT r{};
    GetClientRect(child, &r);
    Control(child, top, at.x, at.y, r.right, r.bottom, background);
  }
}

// Draws one control inside a clip of its own rectangle. A VBX control is recognised before the
// kind is looked at, because it is drawn from its sheet and not from the control state.
void Builder::Control(HWND hwnd, HWND top, int x, int y, int w, int h, COLORREF background) {
  const win::ControlState s = win::GetControlState(hwnd);
  using Kind = win::ControlState::Kind;
  PushClip(x, y, w, h);
  if (win::VbxControlOf(hwnd)) {
    Grid(hwnd, x, y);
  } else {
    switch (s.kind) {
      case Kind::Button: Button(s, x, y, w, h, background); break;
      case Kind::Static: Static(s, x, y, w, h); break;
      case Kind::Edit: Edit(s, x, y, w, h); break;
      case Kind::List: List(s, x, y, w, h); break;
      case Kind::Combo: Combo(s, x, y, w, h); break;
      case Kind::None: {
        Fill(x, y, w, h, BackgroundOf(hwnd));
        Painted(hwnd, x, y);
        break;
      }
    }
  }
  // Button adds nothing for the owner-drawn style, so the picture comes from here: a bitmap button
  // is drawn from its current state, any other from what its owner painted.
  if (s.kind == Kind::Button && (s.style & 0x0F) == BS_OWNERDRAW) {
    if (PaintsBitmapNames(hwnd, s.text)) {
      BitmapButton(s, x, y, w, h);
    } else {
      Painted(hwnd, x, y);
    }
  }
  PopClip();
  // A plain window can hold controls of its own. They are drawn after its clip is closed, and each
  // is bracketed by the parent's rectangle as well as by its own.
  if (s.kind == Kind::None) {
    // The children sit on this window's ground, so its colour replaces the one passed in.
    const COLORREF inside = BackgroundOf(hwnd);
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (!IsWindowVisible(child)) continue;
      const POINT at = OffsetInTop(child, top);
      RECT r{};
      GetClientRect(child, &r);
      PushClip(x, y, w, h);
      Control(child, top, at.x, at.y, r.right, r.bottom, inside);
      PopClip();
    }
  }
}

// Replays the window's paint log, shifting each operation from client coordinates by x and y.
void Builder::Painted(HWND hwnd, int x, int y) {
  for (const win::PaintOp& op : win::PaintLog(hwnd)) {
    const RECT& r = op.rect;
    const int w = r.right - r.left, h = r.bottom - r.top;
    switch (op.kind) {
      case win::PaintOp::Kind::Fill: Fill(x + r.left, y + r.top, w, h, op.color); break;
      case win::PaintOp::Kind::Frame: Frame(x + r.left, y + r.top, w, h, op.color); break;
      case win::PaintOp::Kind::Line:
        // Horizontal and vertical lines become one-pixel fills, with an empty extent raised to 1.
        // A slanted line ends on the last pixel inside its rectangle, hence the minus one: a width
        // of 10 spans offsets 0 to 9.
        if (w <= 1 || h <= 1) {
          Fill(x + r.left, y + r.top, std::max(w, 1), std::max(h, 1), op.color);
        } else {
          scene.push_back(Op(DrawOp::Kind::Line, x + r.left, y + r.top, w - 1, h - 1, op.color));
        }
        break;
      case win::PaintOp::Kind::Text: {
        const Font font = op.font.empty() ? DialogFont() : FontOfDescription(op.font);
        const int align = (op.format & DT_CENTER) ? 1 : (op.format & DT_RIGHT) ? 2 : 0;
        // Opaque text gets its background only behind the letters, so the fill has to follow the
        // alignment. In a rectangle from 10 to 110, text 40 wide starts at 40 when centred and at
        // 70 when set right.
        if (!op.transparent) {
          const int tw = TextWidth(font, op.text);
          const int left = align == 1 ? r.left + (w - tw) / 2 : align == 2 ? r.right - tw : r.left;
          Fill(x + left, y + r.top, tw, h, op.background);
        }
        // Centred text gets 200 more pixels on either side, which leaves its centre in place: 10
        // to 110 becomes -190 to 310, both centred on 60.
        Text(x + r.left - (align == 1 ? 200 : 0), y + r.top, w + (align == 1 ? 400 : 0), h, op.text, font, op.color,
             align, 1);
        break;
      }
      case win::PaintOp::Kind::Icon: Icon(op.text, x + r.left, y + r.top); break;
      case win::PaintOp::Kind::Bitmap: {
        // Bitmaps are names here: a button's picture is a face with the
        // name's first letter, pressed for "...D", greyed for "...X".
        const std::string& name = op.text;
        // The last letter of the name is the state, so "OKD" is a pressed button labelled O. An
        // empty name counts as up.
        const char state = name.empty() ? 'U' : name.back();
        Frame(x + r.left, y + r.top, w, h, kBlack);
        Face(x + r.left + 1, y + r.top + 1, w - 2, h - 2, state == 'D');
        Font font = DialogFont();
        font.bold = true;
        Text(x + r.left + (state == 'D' ? 1 : 0), y + r.top + (state == 'D' ? 1 : 0), w, h,
             name.substr(0, 1), font, state == 'X' ? Sys(COLOR_GRAYTEXT) : kBlack, 1);
        if (state == 'F') Dotted(x + r.left + 3, y + r.top + 3, w - 6, h - 6);
        break;
      }
    }
  }
}

// A bitmap button the framework draws by its bitmaps' names (its text in
// capitals with U, D, F or X): a face with the text's first letter, pressed,
// focused or greyed as the button is.
bool PaintsBitmapNames(HWND hwnd, const std::string& text) {
  std::string name;
  for (char c : text) name += char(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<win::PaintOp> ops = win::PaintLog(hwnd);
  // The empty log must be ruled out here, because all_of is true for an empty range.
  if (name.empty() || ops.empty()) return false;
  return std::all_of(ops.begin(), ops.end(), [&](const win::PaintOp& op) {
    // Each operation must be a text that begins like the button's own name, compared in capitals.
    // A button "Ok" accepts "OKU" and "OKD" but not "Cancel", and a single fill or frame in the
    // log makes the whole test fail, so the log is replayed instead.
    return op.kind == win::PaintOp::Kind::Text && !op.text.empty() && (name + "U").find(op.text.substr(0, name.size())) == 0;
  });
}

void Builder::BitmapButton(const win::ControlState& s, int x, int y, int w, int h) {
  Frame(x, y, w, h, kBlack);
  Face(x + 1, y + 1, w - 2, h - 2, s.pushed);
  Font font = DialogFont();
  font.bold = true;
  const int shift = s.pushed ? 1 : 0;
  // The mark is removed before the first letter is taken, or "&Open" would show an ampersand.
  Text(x + shift, y + shift, w, h, StripPrefix(s.text).substr(0, 1), font, s.enabled ? kBlack : Sys(COLOR_GRAYTEXT), 1);
  if (s.focused) Dotted(x + 3, y + 3, w - 6, h - 6);
}

// Each known name is drawn into a 32 by 32 square at x, y, with the sign over its coloured shape.
void Builder::Icon(const std::string& name, int x, int y) {
  // The message box icons in their usual colours; any other icon a framed tile.
  if (name == "stop") {
    scene.push_back(Op(DrawOp::Kind::Disc, x + 2, y + 2, 28, 28, RGB(255, 0, 0)));
    Text(x, y, 32, 32, "X", Font{"DejaVu Sans", 16, true}, kWhite, 1);
  } else if (name == "question" || name == "information") {
    scene.push_back(Op(DrawOp::Kind::Disc, x + 2, y + 2, 28, 28, name == "question" ? RGB(0, 128, 0) : RGB(0, 0, 255)));
    Text(x, y, 32, 32, name == "question" ? "?" : "i", Font{"DejaVu Sans", 18, true}, kWhite, 1);
  } else if (name == "exclamation") {
    Triangle(x + 1, y + 2, 30, 28, 1, RGB(255, 255, 0));
    Text(x, y + 3, 32, 29, "!", Font{"DejaVu Sans", 16, true}, kBlack, 1);
  } else {
    Fill(x + 2, y + 2, 28, 28, RGB(0, 128, 128));
    Frame(x + 2, y + 2, 28, 28, kBlack);
    // The tile shows two characters of the name, leaving out a leading number sign: "#12" shows
    // "12".
    Text(x, y, 32, 32, name.empty() ? "" : name.substr(name[0] == '#' ? 1 : 0, 2), Font{"DejaVu Sans", 12, true},
         kWhite, 1);
  }
}

void Builder::Button(const win::ControlState& s, int x, int y, int w, int h, COLORREF background) {
  const DWORD type = s.style & 0x0F;
  const Font font = DialogFont();
  const std::string text = StripPrefix(s.text);
  // Disabled grey takes precedence over a colour the program supplied.
  const COLORREF ink = s.enabled ? (s.colored ? s.textColor : Sys(COLOR_BTNTEXT)) : Sys(COLOR_GRAYTEXT);
  if (type == BS_OWNERDRAW) return;
  if (type == BS_GROUPBOX) {
    const int half = 7;
    // The frame starts 7 pixels down, half the caption's 14, so its top edge runs through the
    // middle of the text.
    Frame(x, y + half, w, h - half, kBlack);
    const int tw = TextWidth(font, text);
    // Erases the frame behind the caption, and so must come between the frame and the text.
    // Without a caption the edge stays unbroken.
    if (!text.empty()) Fill(x + 7, y, tw + 4, 14, background);
    Text(x + 9, y, tw + 2, 14, text, font, ink, 0);
    return;
  }
  const bool check = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
  const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
  if (check || radio) {
    if (s.colored) Fill(x, y, w, h, s.backColor);
    // The mark is centred vertically: in a control 20 high it starts 3 pixels down.
    const int box = 13, by = y + (h - box) / 2;
    if (check) {
      Fill(x, by, box, box, s.check == BST_INDETERMINATE ? Sys(COLOR_BTNFACE) : kWhite);
      Frame(x, by, box, box, kBlack);
      // The cross is two diagonals over offsets 2 to 10 of the 13-pixel box. The indeterminate
      // state gets no cross, only the grey ground chosen above.
      if (s.check == BST_CHECKED) {
        scene.push_back(Op(DrawOp::Kind::Line, x + 2, by + 2, box - 5, box - 5, kBlack));
        scene.push_back(Op(DrawOp::Kind::Line, x + 2, by + box - 3, box - 5, -(box - 5), kBlack));
      }
    } else {
      scene.push_back(Op(DrawOp::Kind::Ellipse, x, by, box - 1, box - 1, kBlack));
      if (s.check) scene.push_back(Op(DrawOp::Kind::Disc, x + 3, by + 3, box - 7, box - 7, kBlack));
    }
    const int tx = x + box + 4;
    Text(tx, y, w - (tx - x), h, text, font, ink, 0);
    // The focus rectangle follows the text but is held to the space right of the mark.
    if (s.focused) Dotted(tx - 1, y + (h - 15) / 2, std::min(TextWidth(font, text) + 3, w - (tx - x)), 15);
    return;
  }
  // Push buttons: a black border (two pixels round the default button), the face inside.
  const int border = s.defaultButton ? 2 : 1;
  // The whole area goes black first; the inset face then leaves the border standing.
  Fill(x, y, w, h, kBlack);
  Face(x + border, y + border, w - 2 * border, h - 2 * border, s.pushed);
  if (s.defaultButton) {
    // The corners of the rounded border stay the background.
    for (int cx : {x, x + w - 1})
      for (int cy : {y, y + h - 1}) Fill(cx, cy, 1, 1, background);
  }
  // A pressed button moves its text and focus rectangle one pixel right and down.
  const int shift = s.pushed ? 1 : 0;
  Text(x + shift, y + shift, w, h, text, font, ink, 1);
  if (s.focused) {
    const int tw = std::min(TextWidth(font, text) + 6, w - 8);
    Dotted(x + (w - tw) / 2 + shift, y + h / 2 - 8 + shift, tw, 16);
  }
}

void Builder::Static(const win::ControlState& s, int x, int y, int w, int h) {
  const DWORD type = s.style & 0x1F & ~SS_NOPREFIX;
  switch (type) {
    case SS_ICON: Icon(s.text, x, y); return;
    case SS_BLACKRECT: Fill(x, y, w, h, kBlack); return;
    case SS_GRAYRECT: Fill(x, y, w, h, Sys(COLOR_BTNSHADOW)); return;
    case SS_WHITERECT: Fill(x, y, w, h, kWhite); return;
    case SS_BLACKFRAME: Frame(x, y, w, h, kBlack); return;
    default: break;
  }
  if (s.colored) Fill(x, y, w, h, s.backColor);
  const Font font = DialogFont();
  // With SS_NOPREFIX an ampersand is ordinary text and must stay.
  const std::string text = (s.style & SS_NOPREFIX) ? s.text : StripPrefix(s.text);
  const COLORREF ink = s.enabled ? (s.colored ? s.textColor : kBlack) : Sys(COLOR_GRAYTEXT);
  const int align = type == SS_CENTER ? 1 : type == SS_RIGHT ? 2 : 0;
  // Only the left, centred and right types break into lines; other text types stay on one.
  const bool wrap = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
  const std::vector<std::string> lines = wrap ? Wrap(text, font, w) : std::vector<std::string>{text};
  int line = 0;
  // Lines are set 13 pixels apart from the top, and those past the bottom fall outside the clip
  // set by Control.
  for (const std::string& l : lines) Text(x, y + 13 * line++, w, 13, l, font, ink, align, 0);
}

void Builder::Edit(const win::ControlState& s, int x, int y, int w, int h) {
  const bool border = (s.style & WS_BORDER) != 0;
  Fill(x, y, w, h, s.colored ? s.backColor : kWhite);
  if (border) Frame(x, y, w, h, kBlack);
  const Font font = DialogFont();
  const COLORREF ink = s.enabled ? (s.colored ? s.textColor : kBlack) : Sys(COLOR_GRAYTEXT);
  const int pad = border ? 3 : 1;
  const int n = int(s.text.size());
  // The selection may run backwards or past the text. With selStart 8, selEnd 3 and five
  // characters, a is 3 and b is 5, so the substr calls below stay in range.
  const int a = std::clamp(std::min(s.selStart, s.selEnd), 0, n), b = std::clamp(std::max(s.selStart, s.selEnd), 0, n);
  const int caret = std::clamp(s.selEnd, 0, n);
  // Multi-line fields show their wrapped text from the top and leave before the scrolling,
  // selection and caret steps.
  if (s.style & ES_MULTILINE) {
    int line = 0;
    for (const std::string& l : Wrap(s.text, font, w - 2 * pad)) Text(x + pad, y + 1 + 13 * line++, w - 2 * pad, 13, l, font, ink, 0, 0);
    return;
  }
  // Scrolled so the caret shows.
  int shift = 0;
  const int caretX = TextWidth(font, s.text.substr(0, std::size_t(caret)));
  // Moves the text left by as much as the caret passes the usable width. In a bordered field 100
  // wide that width is 92, so a caret at 120 shifts the text by 28 and appears at 95, inside the
  // right border.
  if (caretX > w - 2 * pad - 2) shift = caretX - (w - 2 * pad - 2);
  const int tx = x + pad - shift, ty = y + (h - 13) / 2;
  // Shifted text begins left of the field, and this clip keeps it off the border.
  PushClip(x + 1, y + 1, w - 2, h - 2);
  Text(tx, ty, TextWidth(font, s.text) + 4, 13, s.text, font, ink, 0);
  if (s.focused && a < b) {
    const int sx = tx + TextWidth(font, s.text.substr(0, std::size_t(a)));
    const std::string selected = s.text.substr(std::size_t(a), std::size_t(b - a));
    const int sw = TextWidth(font, selected);
    // The selected part is drawn a second time over the plain text, placed by the width of what
    // precedes it.
    Fill(sx, ty, sw, 13, Sys(COLOR_HIGHLIGHT));
    Text(sx, ty, sw + 2, 13, selected, font, Sys(COLOR_HIGHLIGHTTEXT), 0);
  }
  // Comes last so the selection cannot cover the caret.
  if (s.focused) VLine(tx + caretX, ty, 13, kBlack);
  PopClip();
}

// An item's pieces between tabs at their pixel offsets; the stops are in
// dialog units (4 to a base unit of 6 pixels), every 32 beyond the last.
std::vector<std::pair<int, std::string>> TabPieces(const std::string& text, const std::vector<int>& stops,
                                                   const Font& font) {
  std::vector<std::pair<int, std::string>> pieces;
  int at = 0;
  std::size_t stop = 0;
  std::string piece;
  for (char c : text) {
    if (c != '\t') {
      piece += c;
      continue;
    }
    pieces.emplace_back(at, piece);
    at += TextWidth(font, piece);
    // Each tab uses up one stop: a stop of 40 units lies at 60 pixels. Past the list, stops fall
    // every 48 pixels, so a position of 50 moves to 96.
    const int next = stop < stops.size() ? stops[stop++] * 6 / 4 : (at / 48 + 1) * 48;
    // Text that already reaches past its stop still moves on by a pixel, so the next piece never
    // starts over the previous one.
    at = std::max(at + 1, next);
    piece.clear();
  }
  // The rest after the last tab is always added, so text without tabs comes back as one piece at
  // offset 0.
  pieces.emplace_back(at, piece);
  return pieces;
}

void Builder::List(const win::ControlState& s, int x, int y, int w, int h) {
  const bool border = (s.style & WS_BORDER) != 0;
  Fill(x, y, w, h, s.colored ? s.backColor : kWhite);
  if (border) Frame(x, y, w, h, kBlack);
  const int in = border ? 1 : 0;
  const int item = ListItemHeight();
  // Counts whole rows only, and at least one, even in a list lower than a single item.
  const int visible = std::max(1, (h - 2 * in) / item);
  const int count = int(s.items.size());
  const bool bar = (s.style & WS_VSCROLL) && count > visible;
  // The scroll bar lies over the list's right border, so that pixel is not subtracted twice. A
  // bordered list 100 wide keeps 82 pixels from offset 1, and the bar begins at 83.
  const int inner = w - 2 * in - (bar ? kScrollBar - in : 0);
  const Font font = DialogFont();
  const bool tabs = (s.style & LBS_USETABSTOPS) != 0;
  PushClip(x + in, y + in, inner, h - 2 * in);
  // Goes one row past the whole ones, so a partly visible item shows at the bottom and is cut by
  // the clip.
  for (int i = s.top, row = 0; i < count && row <= visible; ++i, ++row) {
    const int iy = y + in + row * item;
    const win::ListItemState& it = s.items[std::size_t(i)];
    const COLORREF ink = !s.enabled ? Sys(COLOR_GRAYTEXT) : it.selected ? Sys(COLOR_HIGHLIGHTTEXT) : kBlack;
    if (it.selected) Fill(x + in, iy, inner, item, Sys(COLOR_HIGHLIGHT));
    const std::vector<std::pair<int, std::string>> pieces =
        tabs ? TabPieces(it.text, s.tabStops, font) : std::vector<std::pair<int, std::string>>{{0, it.text}};
    // Pieces share the row's origin and differ only in their tab offset, with 2 pixels of margin
    // before the first.
    for (const auto& [offset, text] : pieces) Text(x + in + 2 + offset, iy, inner, item, text, font, ink, 0);
    if (s.focused && i == s.current) Dotted(x + in, iy, inner, item);
  }
  PopClip();
  // Drawn after the clip is closed, because the bar lies outside the item area.
  if (bar) ScrollBar(x + w - kScrollBar, y, kScrollBar, h, true, s.top, visible, count);
}

void Builder::Combo(const win::ControlState& s, int x, int y, int w, int h) {
  // The control's height includes the list when it is open, so the closed part is limited to its
  // own height.
  const int face = std::min(h, ComboFaceHeight());
  const bool list = (s.style & 0x03) == CBS_DROPDOWNLIST;
  const Font font = DialogFont();
  Fill(x, y, w, face, kWhite);
  Frame(x, y, w, face, kBlack);
  const int button = kScrollBar;
  Frame(x + w - button, y, button, face, kBlack);
  Face(x + w - button + 1, y + 1, button - 2, face - 2, false);
  Triangle(x + w - button / 2 - 4, y + face / 2 - 2, 8, 4, 0, kBlack);
  const COLORREF ink = s.enabled ? kBlack : Sys(COLOR_GRAYTEXT);
  // A focused drop-down list without an edit field highlights its text; the other styles show a
  // caret at the end of theirs.
  if (list && s.focused) {
    Fill(x + 2, y + 2, w - button - 4, face - 4, Sys(COLOR_HIGHLIGHT));
    Text(x + 3, y, w - button - 4, face, s.text, font, Sys(COLOR_HIGHLIGHTTEXT), 0);
  } else {
    Text(x + 3, y, w - button - 4, face, s.text, font, ink, 0);
    if (!list && s.focused) VLine(x + 3 + TextWidth(font, s.text), y + (face - 13) / 2, 13, kBlack);
  }
  if (!s.dropped || h <= face) return;
  const int item = ListItemHeight();
  // Only whole rows that fit under the face are shown. With height 100, a face of 21 and items of
  // 13, 77 pixels are left, which gives 5 rows and a list 67 high with its border.
  const int rows = std::min(int(s.items.size()), (h - face - 2) / item);
  const int lh = rows * item + 2;
  Fill(x, y + face, w, lh, kWhite);
  Frame(x, y + face, w, lh, kBlack);
  for (int i = 0; i < rows; ++i) {
    const int iy = y + face + 1 + i * item;
    const bool current = i == s.current;
    if (current) Fill(x + 1, iy, w - 2, item, Sys(COLOR_HIGHLIGHT));
    Text(x + 3, iy, w - 4, item, s.items[std::size_t(i)].text, font, current ? Sys(COLOR_HIGHLIGHTTEXT) : kBlack, 0);
  }
}

void Builder::Grid(HWND hwnd, int x, int y) {
  auto* sheet = dynamic_cast<grid::SpreadSheet*>(win::VbxControlOf(hwnd));
  // A VBX control that is not a spreadsheet adds nothing to the scene.
  if (!sheet) return;
  auto found = grids_.find(hwnd.value());
  // A grid nobody scrolled has no entry and starts at row 1, column 1.
  const GridLayout g = LayoutGrid(hwnd, found == grids_.end() ? GridView{} : found->second);
  const win::VbxFont vf = sheet->Font();
  const grid::metrics::FontMetric m = sheet->FontMetric();
  const Font font = FittedFont(vf.face, m.charHeightPx, m.avgCharWidthPx, vf.weight >= 600);
  Fill(x, y, g.width, g.height, kWhite);
  const COLORREF lines = Sys(COLOR_BTNFACE);
  // The edge lists hold one entry more than there are rows or columns, so the loops stop one early
  // and each size is the distance to the next edge. Index 0 is the title row.
  for (std::size_t ri = 0; ri + 1 < g.rowY.size(); ++ri) {
    const long row = g.rows[ri];
    const int ry = y + g.rowY[ri], rh = g.rowY[ri + 1] - g.rowY[ri];
    const bool selected = sheet->RowSelected(row);
    for (std::size_t ci = 0; ci + 1 < g.columnX.size(); ++ci) {
      const long column = g.columns[ci];
      const int cx = x + g.columnX[ci], cw = g.columnX[ci + 1] - g.columnX[ci];
      const grid::SpreadSheet::CellLook look = sheet->LookAt(column, row);
      // One clip for each cell keeps long text out of its neighbours.
      PushClip(cx, ry, cw, rh);
      if (row == 0) {
        Face(cx, ry, cw, rh, false);
        // The sort mark takes the title's right end.
        const int mark = look.titleMark ? 10 : 0;
        Text(cx, ry, cw - mark, rh, look.text, font, kBlack, 1);
        if (mark) Triangle(cx + cw - mark, ry + rh / 2 - 2, 7, 4, 1, kBlack);
      } else {
        // Selection is per row and overrides the cell's own fill and text colours.
        Fill(cx, ry, cw, rh, selected ? Sys(COLOR_HIGHLIGHT) : look.fill);
        Text(cx + 2, ry, cw - 3, rh, look.text, font, selected ? Sys(COLOR_HIGHLIGHTTEXT) : look.textColor, 0);
        // The lines take the cell's last pixel row and column, so they come after the fill.
        HLine(cx, ry + rh - 1, cw, lines);
        VLine(cx + cw - 1, ry, rh, lines);
      }
      PopClip();
    }
  }
  const int innerW = g.width - (g.vscroll ? kScrollBar : 0), innerH = g.height - (g.hscroll ? kScrollBar : 0);
  if (g.vscroll) {
    // Converted to a 0-based start, with the title row left out of the number shown.
    ScrollBar(x + innerW, y, kScrollBar, innerH, true, g.view.topRow - 1, int(g.rows.size()) - 1, int(g.rowCount));
  }
  if (g.hscroll) {
    ScrollBar(x, y + innerH, innerW, kScrollBar, false, g.view.leftColumn - 1, int(g.columns.size()),
              int(g.columnCount));
  }
  // The square where the two bars meet belongs to neither and would stay white.
  if (g.vscroll && g.hscroll) Fill(x + innerW, y + innerH, kScrollBar, kScrollBar, Sys(COLOR_BTNFACE));
  // Drawn last because cells and scroll bars reach over the outer edge.
  if (GetWindowLong(hwnd, GWL_STYLE) & WS_BORDER) Frame(x, y, g.width, g.height, kBlack);
}

}  // namespace

// Drawing and input both need this height, so a row is found by a click where it was drawn only
// while both use this function.
int ListItemHeight() { return win::FontMetrics(HFONT()).tmHeight; }
int ComboFaceHeight() { return win::FontMetrics(HFONT()).tmHeight + 8; }

// Subtracts two screen positions: a control at 62, 70 in a window at 50, 40 gives 12, 30. The
// top-level window itself gives 0, 0.
POINT OffsetInTop(HWND hwnd, HWND top) {
  RECT a{}, b{};
  GetWindowRect(hwnd, &a);
  GetWindowRect(top, &b);
  return POINT{a.left - b.left, a.top - b.top};
}

// Works out which rows and columns show and where their edges lie. The view passed in may be out
// of range; the corrected one is returned in the layout.
GridLayout LayoutGrid(HWND hwnd, const GridView& view) {
  GridLayout g;
  RECT r{};
  GetClientRect(hwnd, &r);
  g.width = r.right;
  g.height = r.bottom;
  auto* sheet = dynamic_cast<grid::SpreadSheet*>(win::VbxControlOf(hwnd));
  // Without a sheet only the size is set and the edge lists stay empty, so callers must not expect
  // an end edge.
  if (!sheet) return g;
  g.rowCount = sheet->RowCount();
  g.columnCount = sheet->ColumnCount();
  const int border = (GetWindowLong(hwnd, GWL_STYLE) & WS_BORDER) ? 1 : 0;
  long totalW = 0, totalH = 0;
  for (long c = 1; c <= g.columnCount; ++c) totalW += sheet->ColumnWidthPx(c);
  for (long row = 0; row <= g.rowCount; ++row) totalH += sheet->RowHeightPx(row);
  g.hscroll = totalW > g.width - 2 * border;
  g.vscroll = totalH > g.height - 2 * border - (g.hscroll ? kScrollBar : 0);
  // The vertical bar takes width, which can make a horizontal one necessary. In a bordered grid
  // 200 by 150 with content 190 by 160, the width fits 198 at first, but the vertical bar leaves
  // 181, so both bars appear.
  if (!g.hscroll && g.vscroll) g.hscroll = totalW > g.width - 2 * border - kScrollBar;
  // These are the right and bottom limits, not sizes: positions start at the border, so only the
  // far border is subtracted.
  const int innerW = g.width - border - (g.vscroll ? kScrollBar : 0);
  const int innerH = g.height - border - (g.hscroll ? kScrollBar : 0);
  // An empty sheet gives 1, since the upper bound is never below the lower one.
  g.view.topRow = int(std::clamp<long>(view.topRow, 1, std::max<long>(1, g.rowCount)));
  g.view.leftColumn = int(std::clamp<long>(view.leftColumn, 1, std::max<long>(1, g.columnCount)));
  int at = border;
  // A column that starts inside the limit is taken in full, so the last edge may lie beyond it.
  for (long c = g.view.leftColumn; c <= g.columnCount && at < innerW; ++c) {
    const int w = sheet->ColumnWidthPx(c);
    // Hidden columns are left out, so the listed column numbers can have gaps; use g.columns to
    // get from an index to a number.
    if (w <= 0) continue;
    g.columnX.push_back(at);
    g.columns.push_back(c);
    at += w;
  }
  // The closing edge gives the last column its width.
  g.columnX.push_back(at);
  at = border;
  // The title row is placed before the scrolled rows, so it stays on top wherever the view begins.
  g.rowY.push_back(at);
  g.rows.push_back(0);
  at += sheet->RowHeightPx(0);
  for (long row = g.view.topRow; row <= g.rowCount && at < innerH; ++row) {
    g.rowY.push_back(at);
    g.rows.push_back(row);
    at += sheet->RowHeightPx(row);
  }
  g.rowY.push_back(at);
  return g;
}

// A handle that is no longer a window gives an empty scene.
Scene BuildScene(HWND top, const GridViews& grids, std::optional<COLORREF> dialogColour) {
  Builder b(grids);
  b.dialogColour = dialogColour;
  if (IsWindow(top)) b.Window(top, top, GetSysColor(COLOR_WINDOW));
  // The scene is a member of the builder and would be copied without the explicit move.
  return std::move(b.scene);
}

}  // namespace ui::display
