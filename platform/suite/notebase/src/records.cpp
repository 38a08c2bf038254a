// Ordinals over a connection: access, record reads and writes, the store of a
// described device and its announcement.
#include <cstring>
#include <map>

#include "devstore/devstore.h"
#include "nodebase/nodebase.h"
#include "notebase/notebase.h"
#include "notebase/record.h"
#include "records.h"
#include "win/messages.h"

namespace notebase {

namespace {

// Desktop-wide, as the library's data was: the nesting of each open
// connection's accesses. The store pointer tells a connection apart from a
// later one that got the same handle.
struct Access {
  devstore::Store* store = nullptr;
  int reads = 0;     // ordinal 25, innermost first to end
  int accesses = 0;  // ordinals 24 and 63
};
std::map<LONG, Access>& Accesses() {
  static std::map<LONG, Access> a;
  return a;
}

// Finds the counts for an open connection. A new entry has a null store and a reused handle has a
// different one, so both start again from zero; a handle without a store loses its entry. The
// pointer stays good while other handles come and go, because map nodes do not move.
Access* AccessOf(LONG db) {
  devstore::Store* store = nodebase::StoreOf(db);
  if (!store) {
    Accesses().erase(db);
    return nullptr;
  }
  Access& a = Accesses()[db];
  if (a.store != store) a = Access{store, 0, 0};
  return &a;
}

BOOL Begin(LONG db) {
  Access* a = AccessOf(db);
  if (!a) return FALSE;
  ++a->accesses;
  return TRUE;
}

std::optional<devstore::Description> Described(LONG db, const std::uint8_t* addr) {
  devstore::Store* store = nodebase::StoreOf(db);
  std::optional<corlan::NetAddr> a = KeyOf(addr);
  if (!store || !a) return std::nullopt;
  return store->DescriptionOf(*a);
}

}  // namespace

std::optional<corlan::NetAddr> KeyOf(const std::uint8_t* addr) {
  if (!addr || (addr[0] != corlan::kNetAddrIp && addr[0] != corlan::kNetAddrIpx)) return std::nullopt;
  corlan::NetAddr a;
  // The whole size is copied before an IP tail is cleared, so the caller must supply kNetAddrSize
  // readable bytes even for IP.
  std::memcpy(a.bytes.data(), addr, corlan::kNetAddrSize);
  // An IP address has four bytes; whatever a record holds behind them is no
  // part of the key.
  if (a.kind() == corlan::kNetAddrIp) std::memset(a.bytes.data() + 5, 0, corlan::kNetAddrSize - 5);
  return a;
}

devstore::Description DescriptionOfRecord(const std::uint8_t* record, WORD kind) {
  // The cast is only there because the record view takes a writable pointer; this function only
  // reads through it.
  DescriptionRecordRef r(const_cast<std::uint8_t*>(record));
  devstore::Description d;
  d.kind = kind;
  // A text that fills its field without a zero keeps one character less, as
  // a text written into the field would.
  auto cut = [](std::string_view v, std::size_t width) { return std::string(v.substr(0, width - 1)); };
  d.name = cut(r.name(), kRecNameSize);
  d.deviceType = r.device_type();
  d.readCommunity = cut(r.read_community(), kRecCommunitySize);
  d.writeCommunity = cut(r.write_community(), kRecCommunitySize);
  d.word211 = r.word211();
  d.byte213 = r.byte213();
  d.text220 = cut(r.text220(), kRecText220Size);
  return d;
}

void RecordOfDescription(const corlan::NetAddr& addr, const devstore::Description& d, std::uint8_t* record) {
  DescriptionRecordRef r(record);
  std::memcpy(record + kRecAddr, addr.bytes.data(), corlan::kNetAddrSize);
  r.set_name(d.name);
  r.set_device_type(WORD(d.deviceType));
  r.set_read_community(d.readCommunity);
  r.set_write_community(d.writeCommunity);
  r.set_word211(WORD(d.word211));
  r.set_byte213(BYTE(d.byte213));
  r.set_text220(d.text220);
}

void AnnounceChange(WORD kind, std::int64_t id) {
  UINT message = RegisterWindowMessage(kDbChangeMessage);
  // Posted rather than sent, so the caller does not wait for the windows that receive it.
  if (message) PostMessage(HWND_BROADCAST, message, kind, LPARAM(id));
}

LONG StoreDescribed(devstore::Store& store, WORD kind, const std::uint8_t* record) {
  // A null record is caught before the offset is added to it.
  std::optional<corlan::NetAddr> addr = record ? KeyOf(record + kRecAddr) : std::nullopt;
  if (!addr || !IsKnownKind(kind)) return 0;
  // Networks are described, not devices of the device database.
  bool device = kind != 1 && kind != 2;
  std::optional<std::int64_t> id =
      store.StoreDescription(*addr, DescriptionOfRecord(record, kind), devstore::Put::kAddOrReplace, device);
  if (!id) return 0;
  // Announced only after the store has taken the description, so a listener can look up the id it
  // receives.
  AnnounceChange(kind, *id);
  return LONG(*id);
}

BOOL BeginAccess(LONG db) { return Begin(db); }
BOOL BeginWriteRun(LONG db) { return Begin(db); }

// Only the outermost lock begins a read on the store; nested ones just count. If BeginRead fails
// the count stays 0, and the caller has nothing to release.
BOOL LockDescriptions(LONG db) {
  Access* a = AccessOf(db);
  if (!a) return FALSE;
  if (a->reads == 0 && !a->store->BeginRead()) return FALSE;
  ++a->reads;
  return TRUE;
}

// Undoes one lock or access, open reads first. After BeginAccess and two LockDescriptions calls,
// the first release leaves one read, the second ends the store's read, the third drops the access,
// and a fourth does nothing.
void ReleaseDescriptions(LONG db) {
  Access* a = AccessOf(db);
  if (!a) return;
  if (a->reads > 0) {
    if (--a->reads == 0) a->store->EndRead();
  } else if (a->accesses > 0) {
    --a->accesses;
  }
}

// Lowers only the access count, so a read that is still locked stays open.
void EndWriteRun(LONG db) {
  if (Access* a = AccessOf(db); a && a->accesses > 0) --a->accesses;
}

// The buffer needs kNetAddrSize bytes for the address or kNameSize for the name, which is cut to
// fit.
BOOL ReadDescriptionAttribute(LONG db, DWORD recordId, WORD attribute, void* buffer) {
  devstore::Store* store = nodebase::StoreOf(db);
  if (!store || !buffer || (attribute != kAttrName && attribute != kAttrNetAddr)) return FALSE;
  auto found = store->DescriptionById(std::int64_t(recordId));
  if (!found) return FALSE;
  if (attribute == kAttrNetAddr) {
    std::memcpy(buffer, found->first.bytes.data(), corlan::kNetAddrSize);
  } else {
    std::size_t n = std::min(found->second.name.size(), kNameSize - 1);
    std::memcpy(buffer, found->second.name.data(), n);
    static_cast<char*>(buffer)[n] = '\0';
  }
  return TRUE;
}

// Takes kinds 1 to 5 only, so 17 gives 0 here although StoreDescribed accepts it. The code decides
// between adding and replacing, and no change is announced from here.
LONG WriteDescription(LONG db, WORD kind, WORD code, const std::uint8_t* record) {
  devstore::Store* store = nodebase::StoreOf(db);
  std::optional<corlan::NetAddr> addr = record ? KeyOf(record + kRecAddr) : std::nullopt;
  if (!store || !addr || kind < 1 || kind > 5 || (code != kWriteAdd && code != kWriteReplace)) return 0;
  std::optional<std::int64_t> id = store->StoreDescription(
      *addr, DescriptionOfRecord(record, kind), code == kWriteAdd ? devstore::Put::kAdd : devstore::Put::kReplace);
  return id ? LONG(*id) : 0;
}

BOOL ReadCommunity(LONG db, const std::uint8_t* addr, WORD kind, char* community, WORD* value) {
  if (community) community[0] = '\0';
  if (!community || (kind != kReadCommunity && kind != kWriteCommunity)) return FALSE;
  std::optional<devstore::Description> d = Described(db, addr);
  if (!d) return FALSE;
  const std::string& text = kind == kReadCommunity ? d->readCommunity : d->writeCommunity;
  // The same limit holds for both communities, so the caller's buffer must have kRecCommunitySize
  // bytes whichever is read.
  std::size_t n = std::min(text.size(), kRecCommunitySize - 1);
  std::memcpy(community, text.data(), n);
  community[n] = '\0';
  if (value) *value = WORD(d->deviceType);
  return TRUE;
}

// A null value pointer is allowed; the result then just tells whether the address is described.
BOOL ReadDeviceValue(LONG db, const std::uint8_t* addr, WORD* value) {
  std::optional<devstore::Description> d = Described(db, addr);
  if (!d) return FALSE;
  if (value) *value = WORD(d->deviceType);
  return TRUE;
}

// Only the connection, the kind and the record count; the unnamed arguments are ignored. A stored
// device is announced through StoreDescribed.
LONG StoreDevice(HWND, LONG deviceDb, WORD, WORD, WORD kind, WORD, const std::uint8_t* record, const char*) {
  devstore::Store* store = nodebase::StoreOf(deviceDb);
  return store ? StoreDescribed(*store, kind, record) : 0;
}

}  // namespace notebase
