/*
 * Answers questions about devices by resolving the connection number to its device store on each
 * call, so a closed connection is noticed at once. Lookups and attribute reads go straight to the
 * store, while counting and the search by name walk its addresses in order. FirstDevice and
 * NextDevice share a cursor per connection that remembers an address, not a record. FirstDevice
 * must therefore come before NextDevice, and two walks on one connection would disturb each other.
 */
#include "noderec/noderec.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "devstore/devstore.h"
#include "nodebase/nodebase.h"

namespace noderec {

LONG DeviceByAddress(LONG db, const std::uint8_t* addr) {
  devstore::Store* store = nodebase::StoreOf(db);
  if (!store || !addr) return 0;
  corlan::NetAddr a;
  std::memcpy(a.bytes.data(), addr, corlan::kNetAddrSize);
  std::optional<std::int64_t> id = store->DeviceByAddress(a);
  // Ids outside 1 to 0x7FFFFFFF are given as 0, since a larger one would not fit a positive LONG.
  return id && *id > 0 && *id <= 0x7FFFFFFF ? LONG(*id) : 0;
}

int ReadAttribute(LONG db, LONG device, WORD attribute, void* buffer, WORD size) {
  devstore::Store* store = nodebase::StoreOf(db);
  if (!store || !buffer || size == 0 || device <= 0) return 0;
  std::optional<devstore::Attribute> value = store->GetAttribute(device, attribute);
  auto* out = static_cast<std::uint8_t*>(buffer);
  if (!value) {
    out[0] = 0;
    return 0;
  }
  // A text gives up one byte for its zero: "hub1" with size 4 copies "hub", puts the zero at
  // out[3] and returns 3.
  std::size_t room = value->text ? std::size_t(size) - 1 : size;
  std::size_t n = std::min(room, value->bytes.size());
  if (n) std::memcpy(out, value->bytes.data(), n);
  if (value->text) out[n] = 0;
  return int(n);
}

LONG CountDevices(LONG db) {
  devstore::Store* store = nodebase::StoreOf(db);
  if (!store) return -1;
  LONG n = 0;
  for (auto a = store->FirstAddress(); a && n < 0x7FFFFFFF; a = store->NextAddress(*a)) ++n;
  return n;
}

LONG CountDescriptions(LONG db) {
  devstore::Store* store = nodebase::StoreOf(db);
  return store ? LONG(store->DescribedAddresses().size()) : -1;
}

}  // namespace noderec

namespace noderec {

namespace {

struct Cursor {
  std::optional<corlan::NetAddr> last;
  int uses = 0;
};

// Desktop-wide, as the library's data was; a closed connection's entry is
// dropped at its next use.
std::map<LONG, Cursor>& Cursors() {
  static std::map<LONG, Cursor> cursors;
  return cursors;
}

// Checks the connection before touching the map, so a cursor is made only for an open one.
Cursor* CursorOf(LONG db) {
  if (!nodebase::StoreOf(db)) {
    Cursors().erase(db);
    return nullptr;
  }
  return &Cursors()[db];
}

LONG IdOf(devstore::Store& store, const corlan::NetAddr& a) {
  std::optional<std::int64_t> id = store.DeviceByAddress(a);
  return id && *id > 0 && *id <= 0x7FFFFFFF ? LONG(*id) : 0;
}

}  // namespace

BOOL BeginRecordUse(LONG db) {
  Cursor* c = CursorOf(db);
  if (!c) return FALSE;
  ++c->uses;
  return TRUE;
}

void EndRecordUse(LONG db) {
  // An end without a begin is ignored, which keeps the count from going below 0.
  if (Cursor* c = CursorOf(db); c && c->uses > 0) --c->uses;
}

LONG DeviceByName(LONG db, const char* name) {
  devstore::Store* store = nodebase::StoreOf(db);
  if (!store || !name || !*name) return 0;
  for (auto a = store->FirstAddress(); a; a = store->NextAddress(*a)) {
    LONG id = IdOf(*store, *a);
    std::optional<devstore::Attribute> host = id ? store->GetAttribute(id, devstore::kAttrHostName) : std::nullopt;
    if (!host || !host->text) continue;
    std::string text(host->bytes.begin(), host->bytes.end());
    // The stored bytes may hold a zero; the name ends there.
    text = text.substr(0, text.find('\0'));
    if (strcasecmp(text.c_str(), name) == 0) return id;
  }
  return 0;
}

LONG FirstDevice(LONG db) {
  Cursor* c = CursorOf(db);
  if (!c) return 0;
  devstore::Store* store = nodebase::StoreOf(db);
  c->last = store->FirstAddress();
  return c->last ? IdOf(*store, *c->last) : 0;
}

LONG NextDevice(LONG db) {
  Cursor* c = CursorOf(db);
  if (!c || !c->last) return 0;
  devstore::Store* store = nodebase::StoreOf(db);
  // Past the last record the cursor becomes empty, so further calls keep giving 0 until
  // FirstDevice starts again.
  c->last = store->NextAddress(*c->last);
  return c->last ? IdOf(*store, *c->last) : 0;
}

}  // namespace noderec
