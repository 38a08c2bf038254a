/*
 * Answers questions about a kind from a fixed table, and about a device from the store by its
 * network address. The name and community lookups need no connection handle: each opens the store
 * for that one call, turns the raw address bytes into a key, and copies the text found into the
 * caller's buffer, cut to that buffer's fixed size. A text that is asked for is emptied before the
 * store is opened, so a failed lookup leaves an empty string.
 */
#include "notebase/notebase.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "devstore/devstore.h"
#include "nodebase/nodebase.h"
#include "records.h"

namespace notebase {

namespace {

corlan::NetAddr AddrOf(const std::uint8_t* p) {
  corlan::NetAddr a;
  std::memcpy(a.bytes.data(), p, corlan::kNetAddrSize);
  return a;
}

// The size must be at least 1, since size - 1 would wrap at 0. With size 4, "BRIDGE" becomes "BRI"
// and a zero.
void CopyCut(char* out, std::size_t size, const std::string& text) {
  std::size_t n = std::min(size - 1, text.size());
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

struct Kind {
  WORD kind;
  const char* text;
  bool polled;
};
constexpr Kind kKinds[] = {
    {1, "FLATNET", false}, {2, "SEGMENT", false}, {3, "UNKNOWN", false},
    {4, "BRIDGE", true},   {5, "HUB", true},      {17, "ROUTER", true},
};

const Kind* KindOf(WORD kind, char* buffer) {
  if (buffer) buffer[0] = '\0';
  for (const Kind& k : kKinds)
    if (k.kind == kind) {
      if (buffer) CopyCut(buffer, kKindTextSize, k.text);
      return &k;
    }
  return nullptr;
}

}  // namespace

bool IsKnownKind(WORD kind) { return KindOf(kind, nullptr) != nullptr; }

BOOL GetKindText(WORD kind, char* buffer) { return buffer && KindOf(kind, buffer) ? TRUE : FALSE; }

// The text is filled in for unpolled kinds too: kind 2 gives "SEGMENT" and returns 0.
BOOL IsPolledKind(WORD kind, char* buffer) {
  const Kind* k = KindOf(kind, buffer);
  return k && k->polled ? 1 : 0;
}

int GetDeviceName(const std::uint8_t* addr, char* buffer) {
  if (!buffer) return 0;
  buffer[0] = '\0';
  if (!addr) return 0;
  std::unique_ptr<devstore::Store> store = devstore::Store::Open();
  if (!store) return 0;
  corlan::NetAddr a = AddrOf(addr);
  std::string name;
  // A box behind a flat network may be described with no name of its own.
  for (const devstore::Description& d : store->DescriptionsOf(a))
    if (!d.name.empty()) {
      name = d.name;
      break;
    }
  if (name.empty())
    if (auto id = store->DeviceByAddress(a))
      if (auto host = store->GetAttribute(*id, devstore::kAttrHostName); host && host->text)
        name.assign(host->bytes.begin(), host->bytes.end());
  // The attribute's bytes may include a zero; without one, find gives npos and the whole name
  // stays.
  name = name.substr(0, name.find('\0'));
  CopyCut(buffer, kNameSize, name);
  return int(std::strlen(buffer));
}

BOOL GetCommunity(const std::uint8_t* addr, WORD, WORD kind, char* community, WORD* deviceType) {
  std::size_t room = kind == kWriteCommunity ? kWriteCommunitySize : kReadCommunitySize;
  if (community && (kind == kReadCommunity || kind == kWriteCommunity)) community[0] = '\0';
  if (!addr || (kind != kReadCommunity && kind != kWriteCommunity && kind != kDeviceTypeOnly)) return FALSE;
  std::unique_ptr<devstore::Store> store = devstore::Store::Open();
  if (!store) return FALSE;
  std::optional<devstore::Description> d = store->DescriptionOf(AddrOf(addr));
  // On this path *deviceType keeps its old value.
  if (!d) return FALSE;
  if (community && kind != kDeviceTypeOnly)
    CopyCut(community, room, kind == kReadCommunity ? d->readCommunity : d->writeCommunity);
  if (deviceType) *deviceType = WORD(d->deviceType);
  return TRUE;
}

LONG OpenDescriptionDb() { return nodebase::OpenDeviceDb(); }

}  // namespace notebase
