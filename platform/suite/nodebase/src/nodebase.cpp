/*
 * Hands out positive handles to device store connections, each owning its store and its place in
 * the address walk. The other calls look the handle up through Find, apart from closing, which
 * erases it directly. FirstDeviceAddress starts a walk and NextDeviceAddress goes on from the
 * address given last.
 */
#include "nodebase/nodebase.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "devstore/devstore.h"

namespace nodebase {

namespace {

struct Connection {
  std::unique_ptr<devstore::Store> store;
  std::optional<corlan::NetAddr> last;  // the address the walk gave last
};

// Desktop-wide, as the library's data was.
struct Connections {
  std::map<LONG, Connection> open;
  LONG next = 1;
};
Connections& State() {
  static Connections c;
  return c;
}

Connection* Find(LONG db) {
  auto it = State().open.find(db);
  return it == State().open.end() ? nullptr : &it->second;
}

}  // namespace

LONG OpenDeviceDb() {
  std::unique_ptr<devstore::Store> store = devstore::Store::Open();
  if (!store) return 0;
  Connections& c = State();
  // Handles stay positive; one still open is passed over after the wrap.
  LONG h = c.next;
  while (c.open.count(h)) h = h == 0x7FFFFFFF ? 1 : h + 1;
  // Wrapping to 1 keeps 0 free to mean a failed open.
  c.next = h == 0x7FFFFFFF ? 1 : h + 1;
  c.open[h] = Connection{std::move(store), std::nullopt};
  return h;
}

// Destroys the store as well, so a pointer got from StoreOf is dead afterwards.
void CloseDeviceDb(LONG db) { State().open.erase(db); }

BOOL ReadLockDeviceDb(LONG db) {
  Connection* c = Find(db);
  return c && c->store->BeginRead() ? TRUE : FALSE;
}

void UnlockDeviceDb(LONG db) {
  if (Connection* c = Find(db)) c->store->EndRead();
}

int HardwareAddressText(LONG db, const std::uint8_t* value, char* out) {
  if (!out) return 0;
  out[0] = '\0';
  if (!value || !Find(db)) return 0;
  // Six pairs and five colons make 17 characters, which with the zero fill the 18 bytes exactly.
  std::snprintf(out, kHwAddrTextSize, "%02X:%02X:%02X:%02X:%02X:%02X", value[0], value[1], value[2], value[3],
                value[4], value[5]);
  return int(std::strlen(out));
}

BOOL FirstDeviceAddress(LONG db, std::uint8_t* out) {
  Connection* c = Find(db);
  if (!c || !out) return FALSE;
  // Replaces the old position even when nothing is found, so Next then fails too.
  c->last = c->store->FirstAddress();
  if (!c->last) return FALSE;
  std::memcpy(out, c->last->bytes.data(), corlan::kNetAddrSize);
  return TRUE;
}

BOOL NextDeviceAddress(LONG db, std::uint8_t* out) {
  Connection* c = Find(db);
  if (!c || !out || !c->last) return FALSE;
  std::optional<corlan::NetAddr> next = c->store->NextAddress(*c->last);
  // The position stays on the last address, so a later call can find one stored after it since.
  if (!next) return FALSE;
  c->last = next;
  std::memcpy(out, next->bytes.data(), corlan::kNetAddrSize);
  return TRUE;
}

devstore::Store* StoreOf(LONG db) {
  Connection* c = Find(db);
  return c ? c->store.get() : nullptr;
}

}  // namespace nodebase
