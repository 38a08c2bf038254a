#include "mplkstor/mplkstor.h"

#include <set>

#include "win/testing.h"

namespace mplkstor {

namespace {

struct Tables {
  std::set<LONG> handles;
  LONG next = 1;
};
Tables& T() {
  static Tables t;
  static const bool hooked = [] {
    win::testing::AddResetHook([] { t = Tables(); });
    return true;
  }();
  (void)hooked;
  return t;
}

}  // namespace

LONG OpenTables() {
  Tables& t = T();
  LONG h = t.next;
  while (t.handles.count(h)) h = h == 0x7FFFFFFF ? 1 : h + 1;
  t.next = h == 0x7FFFFFFF ? 1 : h + 1;
  t.handles.insert(h);
  return h;
}

void ReleaseTables(LONG handle) { T().handles.erase(handle); }

int OpenHandles() { return int(T().handles.size()); }

}  // namespace mplkstor
