// Key states, desktop-wide as the keyboard is.
#include "win/keyboard.h"

#include <array>

#include "win/testing.h"

namespace {

// Built on first use, so it is ready even for callers that run during static initialisation.
std::array<BYTE, 256>& Keys() {
  static std::array<BYTE, 256> keys{};
  return keys;
}

const bool kResetHook = [] {
  win::testing::AddResetHook([] { Keys().fill(0); });
  return true;
}();

}  // namespace

short GetKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  const BYTE state = Keys()[std::size_t(virtualKey)];
  return short((state & 0x80 ? 0x8000 : 0) | (state & 0x01));
}

void win::detail::SetKeyDown(int virtualKey, bool down) {
  if (virtualKey < 0 || virtualKey > 255) return;
  BYTE& state = Keys()[std::size_t(virtualKey)];
  // Repeats while held do not toggle: from 0x00 a press gives 0x81, a repeat keeps it, release
  // leaves 0x01, and the next press gives 0x80.
  if (down && !(state & 0x80)) state ^= 0x01;  // each press toggles
  state = BYTE(down ? (state | 0x80) : (state & ~0x80));
}
