// The desktop's wall clock (seconds since 1970), which follows the virtual
// clock in tests.
#include <chrono>

#include "desktop_state.h"
#include "win/testing.h"

std::int64_t win::DesktopWallTime() {
  detail::Desktop& d = detail::D();
  using namespace std::chrono;
  if (!d.virtualClock) return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  return (d.virtualWallBaseMs + std::int64_t(d.virtualNow)) / 1000;
}

void win::testing::SetVirtualWallTime(std::int64_t seconds) {
  detail::Desktop& d = detail::D();
  d.virtualWallBaseMs = seconds * 1000 - std::int64_t(d.virtualNow);
}
