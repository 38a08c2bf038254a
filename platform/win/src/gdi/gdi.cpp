// The GDI subset: objects, device contexts, headless metrics, and the paint
// log each window's drawing goes into.
#include "win/gdi.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "win/modules.h"
#include "win/task_hooks.h"
#include "win/testing.h"
#include "win/window.h"

namespace {

constexpr int kLogPixels = 96;
constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;
constexpr int kSystemFontHeight = 13;
// A window keeps at most this many drawings; the oldest go first.
constexpr std::size_t kPaintLogLimit = 4096;
// Created objects start here, above the stock objects, whose handles are their index plus one (1
// to 17).
constexpr WORD kFirstObject = 0x0100;
constexpr WORD kStockCount = 17;

enum class ObjKind { Brush, Pen, Font, Bitmap };

// One record serves all four kinds; kind decides which fields count. A brush uses color and
// hollow, a bitmap its name and size.
struct GdiObject {
  ObjKind kind = ObjKind::Brush;
  COLORREF color = 0;
  bool hollow = false;  // NULL_BRUSH, NULL_PEN
  int penStyle = PS_SOLID;
  int penWidth = 1;
  LOGFONT font;
  std::string bitmapName;
  int width = 0, height = 0;
  bool stock = false;
};

enum class DcKind { Window, Memory, Sink };

// The drawing state of one device context. Window contexts log to hwnd, sink contexts pass
// drawings to sink, and memory contexts record nothing.
struct DcState {
  DcKind kind = DcKind::Memory;
  HWND hwnd;
  // Not owned; it must outlive the device context that draws to it.
  win::detail::DrawSink* sink = nullptr;
  int logPixels = kLogPixels;
  COLORREF text = RGB(0, 0, 0);
  COLORREF background = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  HGDIOBJ brush;
  HGDIOBJ pen;
  HGDIOBJ font;
  HGDIOBJ bitmap;
  POINT pos;
  // Tells the drawings of this context from those made through earlier contexts of the same
  // window; set when the context is acquired.
  int session = 0;
  // The SaveDC stack, oldest first. Entries have empty stacks of their own.
  std::vector<DcState> saved;
};

struct LoggedOp {
  win::PaintOp op;
  int session = 0;
};

// session counts the contexts handed out for the window, so a higher number means a later one.
struct WindowLog {
  std::vector<LoggedOp> ops;
  int session = 0;
};

// All GDI state in one object, so a reset can replace it as a whole. Handles are keys of these
// maps, and 0 is not given out, as it is the null handle.
struct Gdi {
  std::map<WORD, GdiObject> objects;
  WORD nextObject = kFirstObject;
  std::map<WORD, DcState> dcs;
  WORD nextDc = 1;
  std::map<WORD, WindowLog> logs;
  std::map<WORD, std::string> icons;
  // Keyed by instance and name, so loading an icon twice gives the same handle.
  std::map<std::string, WORD> iconByName;
  WORD nextIcon = 1;
  std::map<std::string, std::pair<int, int>> bitmaps;  // "MODULE:NAME" -> size
};

// Brush is the default kind, so the brush cases set only a colour or hollow. Any index not listed
// becomes a font.
GdiObject MakeStock(int index) {
  GdiObject o;
  o.stock = true;
  switch (index) {
    case WHITE_BRUSH: o.color = RGB(255, 255, 255); break;
    case LTGRAY_BRUSH: o.color = RGB(192, 192, 192); break;
    case GRAY_BRUSH: o.color = RGB(128, 128, 128); break;
    case DKGRAY_BRUSH: o.color = RGB(64, 64, 64); break;
    case BLACK_BRUSH: o.color = RGB(0, 0, 0); break;
    case NULL_BRUSH: o.hollow = true; break;
    case WHITE_PEN: o.kind = ObjKind::Pen; o.color = RGB(255, 255, 255); break;
    case BLACK_PEN: o.kind = ObjKind::Pen; o.color = RGB(0, 0, 0); break;
    case NULL_PEN: o.kind = ObjKind::Pen; o.hollow = true; o.penStyle = PS_NULL; break;
    default:
      o.kind = ObjKind::Font;
      o.font.lfHeight = kSystemFontHeight;
      o.font.lfWeight = index == SYSTEM_FONT ? FW_BOLD : FW_NORMAL;
      std::strcpy(o.font.lfFaceName, index == ANSI_VAR_FONT ? "MS Sans Serif" : index == SYSTEM_FONT ? "System" : "Courier");
      break;
  }
  return o;
}

void Seed(Gdi& g) {
  for (WORD i = 0; i < kStockCount; ++i) {
    if (i == 9 || i == 15) continue;  // not stock objects
    // The handle is the index plus one, since index 0 (WHITE_BRUSH) would otherwise be the null
    // handle.
    g.objects[WORD(i + 1)] = MakeStock(i);
  }
}

// Built on first use, so static initialisers may call it in any order, with the stock objects
// already in place.
Gdi& G() {
  static std::unique_ptr<Gdi> gdi = [] {
    auto made = std::make_unique<Gdi>();
    Seed(*made);
    return made;
  }();
  return *gdi;
}

// Stale handles after a reset would name windows of the new desktop.
const bool kResetHook = [] {
  win::testing::AddResetHook([] {
    Gdi& g = G();
    // Registered bitmap sizes survive the reset, because Seed can rebuild the stock objects but
    // not these.
    auto bitmaps = std::move(g.bitmaps);
    g = Gdi();
    g.bitmaps = std::move(bitmaps);
    Seed(g);
  });
  // A task's windows are gone when it ends; so are their drawings.
  win::detail::AddTaskExitHook([](HTASK) {
    std::erase_if(G().logs, [](const auto& entry) { return !IsWindow(HWND(entry.first)); });
  });
  return true;
}();

GdiObject* Obj(HGDIOBJ h) {
  auto it = G().objects.find(h.value());
  return it == G().objects.end() ? nullptr : &it->second;
}

DcState* Dc(HDC h) {
  auto it = G().dcs.find(h.value());
  return it == G().dcs.end() ? nullptr : &it->second;
}

// Hands out numbers in rising order and wraps from 0xFFFF to kFirstObject, passing over those
// still in use. A freed handle is thus not reused at once; a null handle means that none is left.
HGDIOBJ NewObject(const GdiObject& o) {
  Gdi& g = G();
  for (int tries = 0; tries < 0x10000; ++tries) {
    WORD h = g.nextObject;
    g.nextObject = WORD(g.nextObject == 0xFFFF ? kFirstObject : g.nextObject + 1);
    if (!g.objects.count(h)) {
      g.objects[h] = o;
      return HGDIOBJ(h);
    }
  }
  return HGDIOBJ();
}

// Gives a context the usual defaults: white brush, black pen, system font and no bitmap. These
// replace whatever objects the given state names.
HDC NewDc(DcState state) {
  Gdi& g = G();
  state.brush = HGDIOBJ(WORD(WHITE_BRUSH + 1));
  state.pen = HGDIOBJ(WORD(BLACK_PEN + 1));
  state.font = HGDIOBJ(WORD(SYSTEM_FONT + 1));
  for (int tries = 0; tries < 0x10000; ++tries) {
    WORD h = g.nextDc;
    g.nextDc = WORD(g.nextDc == 0xFFFF ? 1 : g.nextDc + 1);
    if (!g.dcs.count(h)) {
      g.dcs[h] = std::move(state);
      return HDC(h);
    }
  }
  return HDC();
}

bool Intersects(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The one place all drawing passes through. Drawings to a memory context, or to a window that no
// longer exists, are dropped here.
void Record(DcState& dc, win::PaintOp op) {
  if (dc.kind == DcKind::Sink) {
    if (dc.sink) dc.sink->Draw(op);
    return;
  }
  if (dc.kind != DcKind::Window || !IsWindow(dc.hwnd)) return;
  WindowLog& log = G().logs[dc.hwnd.value()];
  log.ops.push_back(LoggedOp{std::move(op), dc.session});
  // One drawing is added per call, so removing one is enough to keep the limit.
  if (log.ops.size() > kPaintLogLimit) log.ops.erase(log.ops.begin());
}

// A paint session ends: what it drew replaces what earlier ones drew there.
void EndSession(DcState& dc) {
  if (dc.kind != DcKind::Window) return;
  auto it = G().logs.find(dc.hwnd.value());
  if (it == G().logs.end()) return;
  std::vector<LoggedOp>& ops = it->second.ops;
  std::optional<RECT> bounds;
  for (const LoggedOp& o : ops) {
    // Drawings with an empty rectangle cover nothing and must not stretch the bounds.
    if (o.session != dc.session || Empty(o.op.rect)) continue;
    if (!bounds) {
      bounds = o.op.rect;
    } else {
      bounds = RECT{std::min(bounds->left, o.op.rect.left), std::min(bounds->top, o.op.rect.top),
                    std::max(bounds->right, o.op.rect.right), std::max(bounds->bottom, o.op.rect.bottom)};
    }
  }
  if (!bounds) return;
  // Bounds are one box around the whole session. If it drew (0,0,50,20) and (0,30,50,40), an older
  // drawing at (5,22,45,28) goes too, though neither touches it. Later sessions are kept.
  std::erase_if(ops, [&](const LoggedOp& o) { return o.session < dc.session && Intersects(o.op.rect, *bounds); });
}

HDC AcquireWindowDc(HWND hwnd) {
  if (!IsWindow(hwnd)) return HDC();
  DcState state;
  state.kind = DcKind::Window;
  state.hwnd = hwnd;
  // Taking a number here also creates the window's log. The first session is 1.
  state.session = ++G().logs[hwnd.value()].session;
  return NewDc(std::move(state));
}

void ReleaseWindowDc(HWND, HDC dc) {
  if (DcState* state = Dc(dc)) {
    // The session has to end while the context still exists, as EndSession reads its window and
    // number.
    EndSession(*state);
    G().dcs.erase(dc.value());
  }
}

const bool kProvider = [] {
  // Gives the window code these two functions as its source of paint contexts, so painting shares
  // the log and sessions used by GetDC.
  win::detail::SetPaintDcProvider({AcquireWindowDc, ReleaseWindowDc});
  return true;
}();

const LOGFONT& FontOf(const DcState& dc) {
  // Used when the selected handle does not name a font. It is a copy, so it does not depend on the
  // object table, which a reset replaces.
  static const LOGFONT system = MakeStock(SYSTEM_FONT).font;
  GdiObject* o = Obj(dc.font);
  return (o && o->kind == ObjKind::Font) ? o->font : system;
}

// Derives all metrics from the font's height, without a real font. Height 13 gives ascent 10,
// descent 3 and an average width of (13 * 6 + 6) / 13 = 6.
TEXTMETRIC MetricsOf(const LOGFONT& font, int logPixels) {
  TEXTMETRIC tm;
  // A font's height is in the DC's own units; only the system font follows the device.
  int height = std::abs(font.lfHeight);
  // Height 0 asks for the default size and follows the resolution: at 300 pixels per inch it is 13
  // * 300 / 96 = 40.
  if (height == 0) height = kSystemFontHeight * logPixels / kLogPixels;
  if (height < 1) height = 1;
  tm.tmHeight = height;
  tm.tmAscent = height * 4 / 5;
  tm.tmDescent = height - tm.tmAscent;
  // Adding half the divisor rounds to the nearest width. The result is at least 1, which DrawText
  // relies on when it divides by it.
  tm.tmAveCharWidth = font.lfWidth > 0 ? font.lfWidth : std::max(1, (height * kBaseUnitX + kBaseUnitY / 2) / kBaseUnitY);
  tm.tmMaxCharWidth = tm.tmAveCharWidth * 2;
  tm.tmWeight = font.lfWeight ? font.lfWeight : FW_NORMAL;
  tm.tmPitchAndFamily = font.lfPitchAndFamily;
  return tm;
}

// Text form of a font as "face,height,weight", for example "System,13,700" for the system font.
// Without a face name it is empty, whatever the size.
std::string Describe(const LOGFONT& font) {
  if (!font.lfFaceName[0]) return "";
  return std::string(font.lfFaceName, strnlen(font.lfFaceName, LF_FACESIZE)) + "," + std::to_string(font.lfHeight) +
         "," + std::to_string(font.lfWeight);
}

std::string TextOf(const char* text, int count) {
  if (!text) return "";
  if (count < 0) return std::string(text);
  // A terminating zero inside the first count characters still ends the text, so a count that is
  // too large does not carry it further.
  return std::string(text, strnlen(text, std::size_t(count)));
}

std::string ExpandTabs(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c == '\t') {
      // Adds at least one space, then fills up to a multiple of 8: "ab" followed by a tab becomes
      // 8 characters, and a full 8 becomes 16.
      do out += ' '; while (out.size() % 8);
    } else {
      out += c;
    }
  }
  return out;
}

std::string StripPrefix(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skips the marker and keeps what follows: "&File" gives "File" and "A&&B" gives "A&B". A lone
    // marker at the end is dropped.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    else if (text[i] == '&') continue;
    out += text[i];
  }
  return out;
}

// Splits text into the lines DrawText places. Empty text still gives one empty line, and a newline
// at the end adds one. A widthChars of 0 turns wrapping off.
std::vector<std::string> BreakLines(const std::string& text, UINT format, int widthChars) {
  std::vector<std::string> lines;
  if (format & DT_SINGLELINE) {
    std::string one = text;
    std::replace(one.begin(), one.end(), '\n', ' ');
    std::erase(one, '\r');
    lines.push_back(one);
    return lines;
  }
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::erase(line, '\r');
    if ((format & DT_WORDBREAK) && widthChars > 0) {
      while (int(line.size()) > widthChars) {
        // The search includes position widthChars itself, so a word that exactly fills the line
        // stays whole. "hello world" at width 5 is cut at 5 into "hello" and "world".
        std::size_t cut = line.rfind(' ', std::size_t(widthChars));
        // A word longer than the line is cut at the width. The cut is then at least 1, so the loop
        // always moves on.
        if (cut == std::string::npos || cut == 0) cut = std::size_t(widthChars);
        lines.push_back(line.substr(0, cut));
        line.erase(0, cut);
        // The space at the break belongs to neither line.
        if (!line.empty() && line[0] == ' ') line.erase(0, 1);
      }
    }
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

HDC GetDC(HWND hwnd) {
  if (!hwnd) return NewDc(DcState{});  // the screen: draws nowhere
  return AcquireWindowDc(hwnd);
}

// The window must be the one the context was made for; for screen and memory contexts the argument
// is ignored. Sink contexts are refused and end through DeleteDC.
int ReleaseDC(HWND hwnd, HDC dc) {
  DcState* state = Dc(dc);
  if (!state || state->kind == DcKind::Sink) return 0;
  if (state->kind == DcKind::Window && state->hwnd != hwnd) return 0;
  // Must come before the erase, which destroys the state it reads.
  EndSession(*state);
  G().dcs.erase(dc.value());
  return 1;
}

HDC CreateCompatibleDC(HDC) { return NewDc(DcState{}); }

BOOL DeleteDC(HDC dc) {
  DcState* state = Dc(dc);
  // Window contexts have to go through ReleaseDC, which ends their paint session.
  if (!state || state->kind == DcKind::Window) return FALSE;
  G().dcs.erase(dc.value());
  // Runs after the context is gone, so SinkOfDC already returns null for the handle. The hook can
  // use the handle as a key but not draw to it.
  if (auto hook = win::detail::DeleteDcHook()) hook(dc);
  return TRUE;
}

// Returns the new depth of the stack, starting at 1, which RestoreDC accepts as its argument; 0
// means failure.
int SaveDC(HDC dc) {
  DcState* state = Dc(dc);
  if (!state) return 0;
  DcState copy = *state;
  // Without this, each save would hold copies of all earlier ones and the stack would double in
  // size with every call.
  copy.saved.clear();
  state->saved.push_back(std::move(copy));
  return int(state->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
  DcState* state = Dc(dc);
  if (!state || state->saved.empty()) return FALSE;
  // A negative number counts back from the latest save, a positive one names a level. With three
  // saves, -1 gives index 2, and so does 3. Zero wraps to a huge index and is refused below.
  std::size_t index = saved < 0 ? state->saved.size() - std::min<std::size_t>(state->saved.size(), std::size_t(-saved))
                                : std::size_t(saved - 1);
  if (index >= state->saved.size()) return FALSE;
  // Keeps the levels below the restored one; that level and those above it are discarded.
  std::vector<DcState> stack(state->saved.begin(), state->saved.begin() + std::ptrdiff_t(index));
  // Copied out first, because the assignment below replaces the stack it lies in.
  DcState restored = state->saved[index];
  restored.saved = std::move(stack);
  // Drawing goes on in the session that is open now.
  restored.session = state->session;
  *state = std::move(restored);
  return TRUE;
}

HGDIOBJ GetStockObject(int object) {
  if (object < 0 || object >= kStockCount) return HGDIOBJ();
  // The lookup turns the two unused indexes, 9 and 15, into null handles.
  return Obj(HGDIOBJ(WORD(object + 1))) ? HGDIOBJ(WORD(object + 1)) : HGDIOBJ();
}

HBRUSH CreateSolidBrush(COLORREF color) {
  GdiObject o;
  // Keeps the 24 colour bits and drops the high byte.
  o.color = color & 0xFFFFFF;
  return NewObject(o);
}

HPEN CreatePen(int style, int width, COLORREF color) {
  GdiObject o;
  o.kind = ObjKind::Pen;
  o.penStyle = style;
  o.penWidth = width;
  o.color = color & 0xFFFFFF;
  o.hollow = style == PS_NULL;
  return NewObject(o);
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                 BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                 BYTE pitchAndFamily, const char* face) {
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strikeOut;
  lf.lfCharSet = charSet;
  lf.lfOutPrecision = outPrecision;
  lf.lfClipPrecision = clipPrecision;
  lf.lfQuality = quality;
  lf.lfPitchAndFamily = pitchAndFamily;
  if (face) {
    // Copies at most LF_FACESIZE - 1 characters; CreateFontIndirect then sets the last one to
    // zero, so the name is always terminated.
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  }
  return CreateFontIndirect(&lf);
}

HFONT CreateFontIndirect(const LOGFONT* font) {
  if (!font) return HFONT();
  GdiObject o;
  o.kind = ObjKind::Font;
  o.font = *font;
  o.font.lfFaceName[LF_FACESIZE - 1] = '\0';
  return NewObject(o);
}

// The object's kind picks the slot, so one call changes one of the four. The old handle is
// returned for the caller to put back; it is null when no bitmap was selected before.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  DcState* state = Dc(dc);
  GdiObject* o = Obj(object);
  if (!state || !o) return HGDIOBJ();
  HGDIOBJ* slot = o->kind == ObjKind::Brush    ? &state->brush
                  : o->kind == ObjKind::Pen    ? &state->pen
                  : o->kind == ObjKind::Bitmap ? &state->bitmap
                                               : &state->font;
  HGDIOBJ old = *slot;
  *slot = object;
  return old;
}

BOOL DeleteObject(HGDIOBJ object) {
  GdiObject* o = Obj(object);
  if (!o || o->stock) return FALSE;
  // An object selected in a live context cannot be deleted. Programs have to select another one or
  // end the context first.
  for (auto& [h, dc] : G().dcs) {
    if (dc.brush == object || dc.pen == object || dc.font == object || dc.bitmap == object) return FALSE;
  }
  G().objects.erase(object.value());
  return TRUE;
}

// What is copied depends on the kind: a LOGFONT, a BITMAP, or the colour alone for brushes and
// pens. Returns the bytes written. A small buffer gets a cut LOGFONT or colour but no BITMAP.
int GetObject(HGDIOBJ object, int size, void* buffer) {
  GdiObject* o = Obj(object);
  if (!o || !buffer || size <= 0) return 0;
  if (o->kind == ObjKind::Font) {
    int n = std::min<int>(size, int(sizeof(LOGFONT)));
    std::memcpy(buffer, &o->font, std::size_t(n));
    return n;
  }
  if (o->kind == ObjKind::Bitmap) {
    if (size < int(sizeof(BITMAP))) return 0;
    BITMAP bm;
    bm.bmWidth = o->width;
    bm.bmHeight = o->height;
    // Bytes per row at 4 bits per pixel, rounded up to whole 16-bit words: width 10 needs 40 bits,
    // so 3 words or 6 bytes.
    bm.bmWidthBytes = ((o->width * 4 + 15) / 16) * 2;
    std::memcpy(buffer, &bm, sizeof bm);
    return int(sizeof bm);
  }
  int n = std::min<int>(size, int(sizeof(COLORREF)));
  std::memcpy(buffer, &o->color, std::size_t(n));
  return n;
}

// Returns the previous colour. A bad handle gives 0, which is also black, so the result does not
// tell the two apart.
COLORREF SetTextColor(HDC dc, COLORREF color) {
  DcState* s = Dc(dc);
  if (!s) return 0;
  COLORREF old = s->text;
  s->text = color & 0xFFFFFF;
  return old;
}
COLORREF GetTextColor(HDC dc) {
  DcState* s = Dc(dc);
  return s ? s->text : 0;
}
COLORREF SetBkColor(HDC dc, COLORREF color) {
  DcState* s = Dc(dc);
  if (!s) return 0;
  COLORREF old = s->background;
  s->background = color & 0xFFFFFF;
  return old;
}
COLORREF GetBkColor(HDC dc) {
  DcState* s = Dc(dc);
  return s ? s->background : 0;
}
int SetBkMode(HDC dc, int mode) {
  DcState* s = Dc(dc);
  // Other modes are refused and leave the old one in place.
  if (!s || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int old = s->bkMode;
  s->bkMode = mode;
  return old;
}
int GetBkMode(HDC dc) {
  DcState* s = Dc(dc);
  return s ? s->bkMode : 0;
}

BOOL TextOut(HDC dc, int x, int y, const char* text, int count) {
  DcState* s = Dc(dc);
  if (!s || !text || count < 0) return FALSE;
  std::string t = TextOf(text, count);
  TEXTMETRIC tm = MetricsOf(FontOf(*s), s->logPixels);
  win::PaintOp op;
  op.kind = win::PaintOp::Kind::Text;
  // The logged width is the average character width times the length, even when a text measurer is
  // set.
  op.rect = RECT{x, y, x + tm.tmAveCharWidth * int(t.size()), y + tm.tmHeight};
  op.text = std::move(t);
  op.color = s->text;
  op.background = s->background;
  op.transparent = s->bkMode == TRANSPARENT;
  op.font = Describe(FontOf(*s));
  Record(*s, std::move(op));
  return TRUE;
}

// Prepares the text, breaks it into lines and logs one drawing per visible line, or just measures
// under DT_CALCRECT. Returns the height of all lines, clipped ones included.
int DrawText(HDC dc, const char* text, int count, RECT* rect, UINT format) {
  DcState* s = Dc(dc);
  if (!s || !text || !rect) return 0;
  std::string t = TextOf(text, count);
  // Markers go before tabs are expanded and lines are broken, so they take up no columns.
  if (!(format & DT_NOPREFIX)) t = StripPrefix(t);
  if (format & DT_EXPANDTABS) t = ExpandTabs(t);
  TEXTMETRIC tm = MetricsOf(FontOf(*s), s->logPixels);
  const int cw = tm.tmAveCharWidth;
  const int width = rect->right - rect->left;
  std::vector<std::string> lines = BreakLines(t, format, width > 0 ? width / cw : 0);
  const int height = tm.tmHeight * int(lines.size());
  if (format & DT_CALCRECT) {
    std::size_t widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, line.size());
    // With word breaking, the given width was the limit for the lines and is kept; otherwise the
    // right edge moves to fit the longest line.
    if (!(format & DT_WORDBREAK) || rect->right <= rect->left) rect->right = rect->left + cw * int(widest);
    rect->bottom = rect->top + height;
    return height;
  }
  int top = rect->top;
  // Vertical placement applies to single lines. A 13-high font centred in a 30-high rectangle
  // starts 8 below its top.
  if (format & DT_SINGLELINE) {
    if (format & DT_BOTTOM) top = rect->bottom - tm.tmHeight;
    else if (format & DT_VCENTER) top = rect->top + (rect->bottom - rect->top - tm.tmHeight) / 2;
  }
  for (std::string& line : lines) {
    // Clips to whole characters: at width 50 and 6 per character, 8 remain. Clipping comes before
    // alignment, so the shortened text is what gets centred.
    if (!(format & DT_NOCLIP) && width >= 0 && int(line.size()) * cw > width) line.resize(std::size_t(width / cw));
    const int w = int(line.size()) * cw;
    int left = rect->left;
    if (format & DT_CENTER) left = rect->left + (width - w) / 2;
    else if (format & DT_RIGHT) left = rect->right - w;
    win::PaintOp op;
    op.kind = win::PaintOp::Kind::Text;
    op.rect = RECT{left, top, left + w, top + tm.tmHeight};
    if (!(format & DT_NOCLIP)) {
      op.rect.top = std::max(op.rect.top, rect->top);
      op.rect.bottom = std::min(op.rect.bottom, rect->bottom);
    }
    op.text = line;
    op.color = s->text;
    op.background = s->background;
    op.transparent = s->bkMode == TRANSPARENT;
    op.format = format;
    op.font = Describe(FontOf(*s));
    // Has to move on before the continue below, or the lines after a clipped one would be placed
    // too high.
    top += tm.tmHeight;
    if (!(format & DT_NOCLIP) && op.rect.bottom <= op.rect.top) continue;  // clipped away
    Record(*s, std::move(op));
  }
  return height;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  DcState* s = Dc(dc);
  GdiObject* o = Obj(brush);
  if (!s || !rect || !o || o->kind != ObjKind::Brush) return 0;
  // A hollow brush counts as success but leaves no drawing.
  if (o->hollow) return 1;
  win::PaintOp op;
  op.kind = win::PaintOp::Kind::Fill;
  op.rect = *rect;
  op.color = o->color;
  Record(*s, std::move(op));
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  DcState* s = Dc(dc);
  GdiObject* o = Obj(brush);
  if (!s || !rect || !o || o->kind != ObjKind::Brush) return 0;
  win::PaintOp op;
  op.kind = win::PaintOp::Kind::Frame;
  op.rect = *rect;
  op.color = o->color;
  Record(*s, std::move(op));
  return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  DcState* s = Dc(dc);
  if (!s) return FALSE;
  RECT r{left, top, right, bottom};
  // The fill is logged before the frame, so the log keeps the order in which they cover each
  // other.
  if (GdiObject* b = Obj(s->brush); b && !b->hollow) FillRect(dc, &r, s->brush);
  if (GdiObject* p = Obj(s->pen); p && !p->hollow) {
    win::PaintOp op;
    op.kind = win::PaintOp::Kind::Frame;
    op.rect = r;
    op.color = p->color;
    Record(*s, std::move(op));
  }
  return TRUE;
}

DWORD MoveTo(HDC dc, int x, int y) {
  DcState* s = Dc(dc);
  if (!s) return 0;
  POINT old = s->pos;
  s->pos = POINT{x, y};
  // The old position, x in the low word and y in the high word, each cut to 16 bits.
  return DWORD(MAKELONG(WORD(old.x), WORD(old.y)));
}

BOOL LineTo(HDC dc, int x, int y) {
  DcState* s = Dc(dc);
  if (!s) return FALSE;
  GdiObject* p = Obj(s->pen);
  if (p && !p->hollow) {
    win::PaintOp op;
    op.kind = win::PaintOp::Kind::Line;
    // The extra 1 keeps level and upright lines from having an empty rectangle, which EndSession
    // would ignore. From (10,5) to (40,5) gives (10,5,41,6).
    op.rect = RECT{std::min(s->pos.x, x), std::min(s->pos.y, y), std::max(s->pos.x, x) + 1, std::max(s->pos.y, y) + 1};
    op.color = p->color;
    Record(*s, std::move(op));
  }
  // The position moves even when a hollow pen draws nothing.
  s->pos = POINT{x, y};
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  DcState* s = Dc(dc);
  auto it = G().icons.find(icon.value());
  if (!s || it == G().icons.end()) return FALSE;
  win::PaintOp op;
  op.kind = win::PaintOp::Kind::Icon;
  // Icons take 32 by 32 pixels, matching SM_CXICON and SM_CYICON. The log names the icon, as no
  // image is held.
  op.rect = RECT{x, y, x + 32, y + 32};
  op.text = it->second;
  Record(*s, std::move(op));
  return TRUE;
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics) {
  DcState* s = Dc(dc);
  if (!s || !metrics) return FALSE;
  *metrics = MetricsOf(FontOf(*s), s->logPixels);
  return TRUE;
}

DWORD GetTextExtent(HDC dc, const char* text, int count) {
  SIZE size;
  if (!GetTextExtentPoint(dc, text, count, &size)) return 0;
  // Width in the low word and height in the high word, so larger sizes are cut to 16 bits;
  // GetTextExtentPoint returns them whole.
  return DWORD(MAKELONG(WORD(size.cx), WORD(size.cy)));
}

BOOL GetTextExtentPoint(HDC dc, const char* text, int count, SIZE* size) {
  DcState* s = Dc(dc);
  if (!s || !text || !size || count < 0) return FALSE;
  TEXTMETRIC tm = MetricsOf(FontOf(*s), s->logPixels);
  const std::string t = TextOf(text, count);
  auto measure = win::detail::TextMeasurer();
  // On a screen the real font's width; printers keep the fixed metric their layout uses.
  size->cx = (measure && s->kind != DcKind::Sink) ? measure(Describe(FontOf(*s)), t) : tm.tmAveCharWidth * int(t.size());
  size->cy = tm.tmHeight;
  return TRUE;
}

// Returns a reference to the function pointer, so it can be both read and set. While it is null,
// text is measured with the fixed average width.
int (*&win::detail::TextMeasurer())(const std::string&, const std::string&) {
  static int (*measure)(const std::string&, const std::string&) = nullptr;
  return measure;
}

// Builds the lookup key from the module's base name and the bitmap name, without regard to case:
// "C:\APP\Tool.exe" and "logo" give "TOOL:LOGO".
static std::string BitmapKey(const std::string& module, const std::string& name) {
  std::string m = module;
  std::size_t slash = m.find_last_of("\\/");
  if (slash != std::string::npos) m = m.substr(slash + 1);
  std::size_t dot = m.rfind('.');
  // Looked for after the folders are gone, so a dot in a folder name has no effect. A leading dot
  // does not count as an extension.
  if (dot != std::string::npos && dot > 0) m.resize(dot);
  std::string key = m + ":" + name;
  for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

HBITMAP LoadBitmap(HINSTANCE instance, const char* name) {
  if (!name || !*name) return HBITMAP();
  // Finds bitmaps made known through RegisterBitmap; for others the result is null. Each
  // successful call makes a new object, to be deleted on its own.
  auto it = G().bitmaps.find(BitmapKey(win::detail::ModuleNameOf(instance), name));
  if (it == G().bitmaps.end()) return HBITMAP();
  GdiObject o;
  o.kind = ObjKind::Bitmap;
  o.bitmapName = name;
  o.width = it->second.first;
  o.height = it->second.second;
  return NewObject(o);
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  if (width <= 0 || height <= 0) return HBITMAP();
  GdiObject o;
  o.kind = ObjKind::Bitmap;
  o.width = width;
  o.height = height;
  return NewObject(o);
}

// Logs the source's bitmap by name and target rectangle. The source rectangle and the raster
// operation are not recorded, and a bitmap made by CreateCompatibleBitmap has an empty name.
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int, int, int, int, DWORD) {
  DcState* d = Dc(dest);
  DcState* s = Dc(source);
  if (!d || !s) return FALSE;
  GdiObject* bitmap = Obj(s->bitmap);
  if (!bitmap || bitmap->kind != ObjKind::Bitmap) return TRUE;  // nothing selected: nothing to copy
  win::PaintOp op;
  op.kind = win::PaintOp::Kind::Bitmap;
  op.rect = RECT{x, y, x + width, y + height};
  op.text = bitmap->bitmapName;
  Record(*d, std::move(op));
  return TRUE;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
  return StretchBlt(dest, x, y, width, height, source, sourceX, sourceY, width, height, rop);
}

HICON LoadIcon(HINSTANCE instance, const char* name) {
  if (!name || !*name) return HICON();
  Gdi& g = G();
  std::string key = std::to_string(instance.value()) + ":" + name;
  auto it = g.iconByName.find(key);
  if (it != g.iconByName.end()) return HICON(it->second);
  // Icon numbers are not given back, so loading fails once they run out instead of wrapping onto
  // ones in use.
  if (g.nextIcon == 0xFFFF) return HICON();
  WORD h = g.nextIcon++;
  g.icons[h] = name;
  g.iconByName[key] = h;
  return HICON(h);
}

// A numeric id becomes a name such as "#5", so LoadIcon with that text returns the same handle.
HICON LoadIconId(HINSTANCE instance, WORD id) { return LoadIcon(instance, ("#" + std::to_string(id)).c_str()); }

// Loaded icons are shared resources, as Win16's were: destroying one is a no-op.
BOOL DestroyIcon(HICON icon) { return G().icons.count(icon.value()) ? TRUE : FALSE; }

int GetDeviceCaps(HDC dc, int index) {
  DcState* s = Dc(dc);
  // A bad or null handle is answered as if it were a screen context.
  const int dpi = s ? s->logPixels : kLogPixels;
  const bool printer = s && s->kind == DcKind::Sink;
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return dpi;
    case HORZRES: return printer ? dpi * 85 / 10 : 640;  // a Letter page less margins
    case VERTRES: return printer ? dpi * 11 : 480;
    case BITSPIXEL: return printer ? 1 : 4;
    case PLANES: return 1;
    case NUMCOLORS: return printer ? 2 : 16;
    default: return 0;
  }
}

// Fixed values for a 640 by 480 screen. The full-screen height is the screen's less the 20 of
// SM_CYCAPTION; unknown indexes give 0.
int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return 640;
    case SM_CYSCREEN: return 480;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 17;
    case SM_CYCAPTION: return 20;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 4;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 18;
    case SM_CXFULLSCREEN: return 640;
    case SM_CYFULLSCREEN: return 480 - 20;
    case SM_CXMIN: return 100;
    case SM_CYMIN: return 28;
    case SM_CXDOUBLECLK: return 4;
    case SM_CYDOUBLECLK: return 4;
    default: return 0;
  }
}

// A fixed colour scheme, so drawings look the same on any machine. Unknown indexes give 0, which
// is black.
COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_SCROLLBAR: return RGB(192, 192, 192);
    case COLOR_BACKGROUND: return RGB(192, 192, 192);
    case COLOR_ACTIVECAPTION: return RGB(0, 0, 128);
    case COLOR_INACTIVECAPTION: return RGB(255, 255, 255);
    case COLOR_MENU: return RGB(255, 255, 255);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(0, 0, 0);
    case COLOR_MENUTEXT: return RGB(0, 0, 0);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_CAPTIONTEXT: return RGB(255, 255, 255);
    case COLOR_ACTIVEBORDER: return RGB(192, 192, 192);
    case COLOR_INACTIVEBORDER: return RGB(192, 192, 192);
    case COLOR_APPWORKSPACE: return RGB(255, 255, 255);
    case COLOR_HIGHLIGHT: return RGB(0, 0, 128);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(192, 192, 192);
    case COLOR_BTNSHADOW: return RGB(128, 128, 128);
    case COLOR_GRAYTEXT: return RGB(128, 128, 128);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_INACTIVECAPTIONTEXT: return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    default: return 0;
  }
}

LONG GetDialogBaseUnits() { return MAKELONG(kBaseUnitX, kBaseUnitY); }

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
  if (!rect) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}
BOOL SetRectEmpty(RECT* rect) { return SetRect(rect, 0, 0, 0, 0); }
BOOL IsRectEmpty(const RECT* rect) { return (!rect || Empty(*rect)) ? TRUE : FALSE; }
BOOL InflateRect(RECT* rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left -= dx;
  rect->right += dx;
  rect->top -= dy;
  rect->bottom += dy;
  return TRUE;
}
BOOL OffsetRect(RECT* rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
  return TRUE;
}
BOOL PtInRect(const RECT* rect, POINT p) {
  // The left and top edges belong to the rectangle, the right and bottom ones do not; in
  // (0,0,10,10) the point (9,9) is inside and (10,9) is not.
  return (rect && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom) ? TRUE : FALSE;
}
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // Worked out in a local first, so out may be the same rectangle as a or b. (0,0,10,10) and
  // (5,5,20,20) give (5,5,10,10).
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (Empty(r)) {
    *out = RECT{};
    return FALSE;
  }
  *out = r;
  return TRUE;
}

namespace win {

// The drawings still in the log, oldest first, less those lying outside the client area. A stale
// window gives an empty list.
std::vector<PaintOp> PaintLog(HWND hwnd) {
  std::vector<PaintOp> out;
  if (!IsWindow(hwnd)) return out;
  auto it = G().logs.find(hwnd.value());
  if (it == G().logs.end()) return out;
  // Drawings that a shrunk client area no longer holds are not shown.
  RECT client{};
  GetClientRect(hwnd, &client);
  for (const LoggedOp& o : it->second.ops) {
    const RECT& r = o.op.rect;
    if (r.left >= client.right || r.top >= client.bottom || r.right < client.left || r.bottom < client.top) continue;
    out.push_back(o.op);
  }
  return out;
}

void ClearPaintLog(HWND hwnd) { G().logs.erase(hwnd.value()); }

TEXTMETRIC FontMetrics(HFONT font) {
  GdiObject* o = Obj(font);
  // Measured at the screen's resolution; a handle that is not a font is treated as the system
  // font.
  return MetricsOf((o && o->kind == ObjKind::Font) ? o->font : MakeStock(SYSTEM_FONT).font, kLogPixels);
}

std::string FontDescription(HFONT font) {
  GdiObject* o = Obj(font);
  return (o && o->kind == ObjKind::Font) ? Describe(o->font) : "";
}

void RegisterBitmap(const std::string& module, const std::string& name, int width, int height) {
  // Registering the same module and name again replaces the size. Bitmaps already loaded keep
  // theirs, as LoadBitmap copied it.
  G().bitmaps[BitmapKey(module, name)] = {width, height};
}

std::string IconName(HICON icon) {
  auto it = G().icons.find(icon.value());
  return it == G().icons.end() ? "" : it->second;
}

namespace detail {

HDC CreateSinkDC(DrawSink* sink, int logPixels) {
  DcState state;
  state.kind = DcKind::Sink;
  state.sink = sink;
  // A resolution of 0 or less falls back to the screen's.
  state.logPixels = logPixels > 0 ? logPixels : kLogPixels;
  return NewDc(std::move(state));
}

void (*&DeleteDcHook())(HDC) {
  static void (*hook)(HDC) = nullptr;
  return hook;
}

DrawSink* SinkOfDC(HDC dc) {
  DcState* s = Dc(dc);
  // Null for a stale handle and for window, screen and memory contexts.
  return (s && s->kind == DcKind::Sink) ? s->sink : nullptr;
}

}  // namespace detail
}  // namespace win
