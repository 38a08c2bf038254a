// Request tags (46) and SNMP request ids (47), desktop-wide as the library's
// data was shared by all its users.
#include <sys/random.h>

#include <chrono>

#include "corlan/corlan.h"

namespace corlan {
namespace {

constexpr DWORD kMaxId = 0x7FFFFFFF;

struct Counters {
  WORD tag = 0;
  DWORD id = 0;
  Counters() {
    DWORD seed = 0;
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != ssize_t(sizeof seed))
      seed = DWORD(std::chrono::steady_clock::now().time_since_epoch().count());
    id = seed % kMaxId;  // the next id is id + 1, within 1..kMaxId
  }
};

Counters& C() {
  static Counters counters;
  return counters;
}

}  // namespace

WORD NewRequestTag() {
  WORD& tag = C().tag;
  tag = WORD(tag + 1);
  if (tag == 0) tag = 1;
  return tag;
}

DWORD NewRequestId() {
  DWORD& id = C().id;
  id = id >= kMaxId ? 1 : id + 1;
  return id;
}

}  // namespace corlan
