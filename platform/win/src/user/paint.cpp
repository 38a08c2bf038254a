// Update regions and the paint calls. The region is kept as one bounding
// rectangle; the drawing belongs to the GDI module behind the DC provider.
#include <algorithm>

#include "desktop_state.h"

namespace win::detail {
namespace {

PaintDcProvider& Provider() {
  static PaintDcProvider provider;
  return provider;
}

// Moves the window's rectangle to the origin: 10, 20, 110, 70 becomes 0, 0, 100, 50.
RECT ClientOf(const Window* window) {
  return RECT{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
}

// Grows the pending rectangle to cover the new one, gap included: 0, 0, 10, 10 and 50, 50, 60, 60
// give 0, 0, 60, 60. A null rect means the whole client area. An erase request sticks until
// painting or validation clears it.
void Invalidate(Window* window, const RECT* rect, BOOL erase) {
  RECT add = rect ? *rect : ClientOf(window);
  if (window->updatePending) {
    RECT& u = window->update;
    u = RECT{std::min(u.left, add.left), std::min(u.top, add.top), std::max(u.right, add.right),
             std::max(u.bottom, add.bottom)};
  } else {
    window->update = add;
    window->updatePending = true;
  }
  if (erase) window->eraseOnPaint = true;
}

bool Contains(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

}  // namespace

void SetPaintDcProvider(PaintDcProvider provider) { Provider() = provider; }

}  // namespace win::detail

using namespace win::detail;

void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  // A null handle marks all windows of the desktop, each in full, so the given rectangle is not
  // used.
  if (!hwnd) {
    Desktop& d = D();
    for (WORD handle : d.windows.Handles()) Invalidate(d.windows.Find(handle), nullptr, erase);
    return;
  }
  if (Window* window = FindWindowRecord(hwnd)) Invalidate(window, rect, erase);
}

void ValidateRect(HWND hwnd, const RECT* rect) {
  Window* window = FindWindowRecord(hwnd);
  if (!window || !window->updatePending) return;
  // One rectangle cannot have a piece cut out, so a validation that covers only part of it changes
  // nothing.
  if (!rect || Contains(*rect, window->update)) {
    window->updatePending = false;
    window->eraseOnPaint = false;
  }
}

// With nothing pending, or for an unknown window, the rectangle is set to empty.
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
  Window* window = FindWindowRecord(hwnd);
  const bool pending = window && window->updatePending;
  if (rect) *rect = pending ? window->update : RECT{};
  return pending ? TRUE : FALSE;
}

void UpdateWindow(HWND hwnd) {
  Window* window = FindWindowRecord(hwnd);
  if (!window || !window->updatePending || !IsWindowVisible(hwnd)) return;
  Desktop& d = D();
  // Sent rather than posted, so the window has painted when the call returns.
  if (window->task == d.current || (d.running && d.running == d.current)) SendMessage(hwnd, WM_PAINT, 0, 0);
}

// Hands over the update rectangle and marks the window valid before the caller draws, so an
// invalidation made while drawing counts as a new one. Without a provider the DC is null, yet the
// update is still cleared.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  PAINTSTRUCT local;
  if (!paint) paint = &local;
  *paint = PAINTSTRUCT{};
  Window* window = FindWindowRecord(hwnd);
  if (!window) return HDC();
  if (window->updatePending) paint->rcPaint = window->update;
  paint->fErase = window->eraseOnPaint ? TRUE : FALSE;
  window->updatePending = false;
  window->eraseOnPaint = false;
  PaintDcProvider& provider = Provider();
  paint->hdc = provider.acquire ? provider.acquire(hwnd) : HDC();
  return paint->hdc;
}

void EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  PaintDcProvider& provider = Provider();
  if (paint && paint->hdc && provider.release) provider.release(hwnd, paint->hdc);
}
