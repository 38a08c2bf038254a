#include "noderec/noderec.h"

#include <algorithm>
#include <cstring>

#include "devstore/devstore.h"
#include "nodebase/nodebase.h"

namespace noderec {

LONG DeviceByAddress(LONG db, const std::uint8_t* addr) {
  devstore::Store* store = nodebase::StoreOf(db);
  if (!store || !addr) return 0;
  corlan::NetAddr a;
  std::memcpy(a.bytes.data(), addr, corlan::kNetAddrSize);
  std::optional<std::int64_t> id = store->DeviceByAddress(a);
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
