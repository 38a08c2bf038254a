// Single map objects: the map enumeration of a full synchronisation (with the
// host database for objects without an address), one object's poll entry,
// label changes, the lookup of network objects by address, and the address
// conversions.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "bridge.h"
#include "corlan/corlan.h"
#include "maplink/hostdb.h"
#include "maplink/ovdevice.h"
#include "mplkstor/mplkstor.h"
#include "mplkstor/records.h"
#include "nbmap.h"
#include "notebase/record.h"
#include "openview/ov.h"
#include "ovmap.h"
#include "translator/bytes.h"
#include "win/memory.h"
#include "win/msgbox.h"

namespace maplink {

namespace {

// Size of the buffers bMakeOvAddress fills. Buffers for ov::TextToNetAddress are larger and use
// ov::kNetAddress instead; the two must not be swapped.
constexpr std::size_t kOvAdlAddressSize = 16;
// Upper limit on the bytes bOnUpdateLabel takes from the block it is handed.
constexpr std::size_t kLabelMax = 65;

// These three groups decide how an object is stored: flat networks become network entries,
// segments become a hub's poll entry, and the rest become poll entries of their own.
// bFindNetObject repeats the first two lists as kFlat and kSegment, so a new type has to be added
// in both places.
bool IsFlatNetType(WORD t) { return t == 4898 || t == 8968 || t == 8970; }
bool IsSegmentType(WORD t) { return t == 8969 || t == 8971 || t == 8972; }
bool IsBoxType(WORD t) { return t == 8973 || t == 8978 || t == 8979; }

// The address of an object: a flat network's selection name is its address;
// otherwise the first network address the object has.
bool bObjectAddress(WORD type, const std::string& name, BYTE* out) {
  // The result is cleared first and again after a failed conversion, so a FALSE answer leaves no
  // half-written address behind.
  corlan::ClearNetAddr(out);
  // A flat network that was given a plain name does not parse here and falls through to the
  // addresses registered for it.
  if (IsFlatNetType(type) && corlan::TextToNetAddr(out, name.c_str())) return true;
  std::vector<std::string> addresses;
  if (ov::AddressesOf(type, name, &addresses) != 0 || addresses.empty()) return false;
  if (corlan::TextToNetAddr(out, addresses.front().c_str())) return true;
  corlan::ClearNetAddr(out);
  return false;
}

// Only the fields set here change, so the caller passes a zeroed record to leave the others empty.
// Each text is bounded twice: strnlen stops at the end of the host field, which may lack a
// terminator, and substr cuts it to what is kept, 39 or 79 characters.
void vFillFromHost(BYTE* description, const BYTE* host) {
  notebase::DescriptionRecordRef d(description);
  auto text = [&](std::size_t at, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(host + at), strnlen(reinterpret_cast<const char*>(host + at), size));
  };
  corlan::CopyNetAddr(description, host + kHostRecAddr);
  d.set_name(text(kHostRecName, kHostRecNameSize).substr(0, 39));
  d.set_read_community(text(kHostRecText97, 81).substr(0, 79));
  d.set_write_community(text(kHostRecText178, 243).substr(0, 79));
  d.set_word211(translator::ReadLe16(host + kHostRecWord86));
  d.set_byte213(host[kHostRecByte83]);
  d.set_device_type(translator::ReadLe16(host + kHostRecWord84));
  d.set_text220(text(kHostRecText421, 161).substr(0, 39));
}

// An add that returns 0 is followed by a rewrite, so an existing description is replaced. The
// description database must be open for access, which vEnumerateChildren sees to around its loop;
// the result of the rewrite is not reported.
void vWriteDescription(WORD descriptionClass, const BYTE* record) {
  LONG conn = B().descriptionDb;
  if (nb::WriteDescription(conn, descriptionClass, mplkstor::kChangeAdd, record) == 0)
    nb::WriteDescription(conn, descriptionClass, mplkstor::kChangeRewrite, record);
}

// The class and kind of an object found only by its label.
WORD wClassOf(WORD type, std::string* kind) {
  // For networks and segments the kind is left as the caller had it; only the later branches set
  // it.
  if (IsFlatNetType(type)) return 1;
  if (IsSegmentType(type)) return 2;
  if (IsBoxType(type)) {
    *kind = "BOX";
    return 5;
  }
  BYTE entry[kDteSize] = {};
  char found[kKindFieldSize] = {};
  // The remaining types go through the type table: type to symbol, then symbol to kind. BOX gives
  // class 5, BRIDGE class 4, and any other kind class 3. A type missing from the table, or a
  // symbol without a kind, ends as UNKNOWN with class 3.
  if (bGetTypeEntry(kTypeTable1, type, entry)) {
    std::string symbol(reinterpret_cast<const char*>(entry + kDteSymbol), strnlen(reinterpret_cast<const char*>(entry + kDteSymbol), kDteSymbolSize - 1));
    if (bKindOfSymbol(symbol.c_str(), found, type)) {
      *kind = found;
      if (strcasecmp(found, "BOX") == 0) return 5;
      if (strcasecmp(found, "BRIDGE") == 0) return 4;
      return 3;
    }
  }
  *kind = "UNKNOWN";
  return 3;
}

// Picks the symbol type for a hub at this address. The default type for BOX is used, or 8978 when
// there is none, unless the address database has a node at the address whose type carries the HUB
// symbol.
WORD wHubTypeOf(const BYTE* addr) {
  char symbol[kDteSymbolSize] = {};
  WORD type = 0;
  if (!bDefaultSymbol(symbol, &type, "BOX", sizeof symbol)) type = 8978;
  BYTE ovAddress[kOvAdlAddressSize] = {}, reserved[16] = {};
  DWORD node = 0;
  short nodeType = 0;
  // The order matters: the node's type is asked for only once a nonzero node was found, and a type
  // that isn't a HUB leaves the default standing.
  if (bMakeOvAddress(ovAddress, addr) && openview::OVAdlFindNode(ovAddress, reserved, &node) == 0 && node &&
      openview::OVAdlNodeType(node, &nodeType) == 0 && bTypeHasSymbol("HUB", WORD(nodeType)))
    type = WORD(nodeType);
  return type;
}

// Makes sure the segment shows a symbol of the given type for the address. When a child with that
// address and type exists already, nothing changes, so repeated enumerations do not pile up
// symbols.
void vPlaceHubOnSegment(const std::string& segmentName, const BYTE* addr, WORD type) {
  WORD segment = 0;
  std::string text = strAddrText(addr);
  BYTE ovAddress[ov::kNetAddress] = {};
  // Both the segment's object and the platform form of the address are needed, so nothing is drawn
  // when either is missing.
  if (ov::ObjectOfName(segmentName, &segment) != 0 || ov::TextToNetAddress(text, ovAddress) != 0) return;
  // The address is bound only after the symbol was created, since the binding refers to it by type
  // and name.
  auto create = [&](const ov::Position& at, const std::string& label) {
    if (ov::CreateSymbol(segment, type, at, label, text) == 0) ov::Bind(ovAddress, type, text, 0);
  };
  std::vector<WORD> children;
  if (ov::Children(segment, &children) != 0 || children.empty()) return create({20, 20, 20, 20}, text);
  // Holds the position of the last readable child, from which a new symbol's place is worked out.
  ov::Position last{};
  for (WORD child : children) {
    if (child == 0) continue;
    WORD childType = 0;
    std::string name, label;
    if (ov::TypeAndName(child, &childType, &name) != 0) continue;
    ov::Label(child, &label);
    ov::Position position{};
    ov::ObjectPosition(child, &position);
    last = position;
    std::vector<std::string> addresses;
    ov::AddressesOf(childType, name, &addresses);
    // Only the child's first address is compared, ignoring case; a child without an address can't
    // match but still moves the last position on.
    if (addresses.empty() || strcasecmp(addresses.front().c_str(), text.c_str()) != 0) continue;
    if (childType == type) return;
    ov::ChangeSymbolType(child, type);
    return create(position, label);
  }
  // The new symbol goes 100 units beside the last child: {20, 20, 20, 20} becomes {120, 20, 120,
  // 20}. The sum is an int, hence the cast back to short.
  last[0] = short(last[0] + 100);
  last[2] = short(last[2] + 100);
  create(last, text);
}

// Turns one child into a table entry. Its address comes from the map or, failing that, from the
// host database by label, in which case the object is also described and bound on the map. Flat
// networks then get a network entry, everything else a poll entry. Each early return leaves the
// child out without a message.
void vEnumerateChild(WORD child, LONG table, bool hostOpen) {
  BridgeState& b = B();
  std::string label, name;
  WORD type = 0;
  ov::Label(child, &label);
  if (ov::TypeAndName(child, &type, &name) != 0 || name.empty()) return;
  BYTE host[kHostRecordSize] = {}, description[notebase::kRecordSize] = {};
  BYTE addr[corlan::kNetAddrSize] = {}, repeater[corlan::kNetAddrSize] = {};
  if (bObjectAddress(type, name, addr)) {
    if (IsFlatNetType(type)) bReadRepeaterAddr(addr, repeater);
  } else {
    std::string kind;
    WORD descriptionClass = wClassOf(type, &kind);
    // The host lookup knows only three types here: networks (1), segments (2) and everything else,
    // so classes 3, 4 and 5 all search as 3.
    WORD hostType = descriptionClass == 1 || descriptionClass == 2 ? descriptionClass : 3;
    // A child without an address can only be used when the host database is open and holds its
    // label.
    if (!hostOpen || iFindHostByName(label.c_str(), hostType, host) == 0) return;
    vFillFromHost(description, host);
    vWriteDescription(descriptionClass, description);
    // Networks and segments are described twice: under their own class with the name, then under
    // class 5 with the name emptied by its first byte.
    if (hostType == 1 || hostType == 2) {
      description[notebase::kRecName] = 0;
      vWriteDescription(5, description);
    }
    corlan::CopyNetAddr(addr, host + kHostRecAddr);
    if (descriptionClass == 1) {
      corlan::CopyNetAddr(repeater, addr);
      bMaskNetAddr(repeater, b.subnetMask.bytes.data(), addr);
    }
    // Built after the masking, so for networks the binding uses the network's address and not the
    // host's.
    BYTE ovAddress[kOvAdlAddressSize] = {};
    if (!bMakeOvAddress(ovAddress, addr)) return;
    std::string text = strAddrText(addr);
    // Ordinary objects are renamed to their address text, and name must follow because the object
    // is known by it from then on. Networks and segments keep their name, which is registered
    // instead.
    if (hostType == 3) {
      if (ov::ChangeName(child, text) != 0 || ov::Bind(ovAddress, type, text, 0) != 0) return;
      name = text;
    } else if (ov::Bind(ovAddress, type, name, 0) != 0 || ov::RegisterName(name, type) != 0) {
      return;
    }
  }
  // Flat networks end here and get no poll entry; vWriteNetworkEntry leaves out a null repeater.
  if (IsFlatNetType(type)) {
    vWriteNetworkEntry(table, addr, label, 0, repeater);
    ++b.flatNetsFound;
    bAddArpSubnet(addr);
    return;
  }
  if (type == 8976 || type == 8977 || bIsRouterType(type)) bAddArpRouter(addr);
  BYTE entry[mplkstor::kPollEntrySize] = {};
  mplkstor::PollEntryRef p(entry);
  corlan::CopyNetAddr(p.address().data(), addr);
  p.set_origin(mplkstor::kOriginBridge);
  p.set_change(mplkstor::kChangeAdd);
  p.set_poll_class(2);
  p.set_type(type);
  // A label that does not fit together with its terminator is left out whole, not cut.
  if (label.size() < mplkstor::kPollLabelSize) p.set_label(label);
  // A segment stands for the hub on it: the hub's symbol is placed and the entry gets kind BOX and
  // type 0. Unlike other objects, it is not added to the poll list here.
  if (IsSegmentType(type)) {
    if (corlan::bIsAddrNull(addr)) return;
    vPlaceHubOnSegment(name, addr, wHubTypeOf(addr));
    p.set_kind("BOX");
    p.set_type(0);
  } else {
    char kind[kKindFieldSize] = {};
    if (!bPollKindOfType(type, kind)) std::strcpy(kind, "UNKNOWN");
    p.set_kind(kind);
    bAddToPollList(addr, type, kind);
  }
  // Runs after both branches have set the kind, so hubs of segments and objects of kind BOX both
  // move from poll class 2 to class 1.
  if (strcasecmp(std::string(p.kind()).c_str(), "BOX") == 0) p.set_poll_class(1);
  mplkstor::WritePollEntry(table, entry, mplkstor::kChangeAdd);
}

// Opens the description database once for all children of the object. vEnumerateChild relies on
// that access, and its early returns come back here, so EndAccess is reached after the loop.
void vEnumerateChildren(WORD object, LONG table, bool hostOpen) {
  BridgeState& b = B();
  std::vector<WORD> children;
  if (ov::Children(object, &children) != 0 || children.empty()) return;
  if (b.descriptionDb <= 0 || !nb::BeginAccess(b.descriptionDb)) {
    vSyncMessage(IDS_DB_OPEN_ERROR, MB_OK);
    return;
  }
  for (WORD child : children)
    if (child >= 1) vEnumerateChild(child, table, hostOpen);
  nb::EndAccess(b.descriptionDb);
}

}  // namespace

// Updates an entry in place: an existing one is read first, so fields not set here, such as the
// old repeater when none is given, survive the rewrite. The caller must have the tables ready for
// writing; this function takes no lock.
void vWriteNetworkEntry(LONG table, const BYTE* network, const std::string& name, DWORD position, const BYTE* repeater) {
  BYTE entry[mplkstor::kNetworkEntrySize] = {};
  mplkstor::NetworkEntryRef n(entry);
  bool found = mplkstor::FindNetworkEntry(table, network, entry);
  // A name that is too long leaves the stored name as it was.
  if (name.size() <= mplkstor::kNetNameMax) n.set_name(name);
  n.set_change(mplkstor::kChangeAdd);
  n.set_origin(mplkstor::kOriginBridge);
  n.set_position(position);
  corlan::CopyNetAddr(n.address().data(), network);
  if (repeater && !corlan::bIsAddrNull(repeater)) {
    corlan::CopyNetAddr(n.repeater().data(), repeater);
    n.set_repeater_flag(0);
  }
  mplkstor::WriteNetworkEntry(table, entry, found ? mplkstor::kChangeRewrite : mplkstor::kChangeAdd);
}

// Goes through two conversions: the platform turns the text into its network address text, which
// is then parsed. The output is cleared before either can fail; only null arguments leave it
// untouched.
BOOL bOvTextToNetAddr(BYTE* out, const char* text) {
  if (!out || !text) return FALSE;
  corlan::ClearNetAddr(out);
  std::string network;
  if (ov::AdlNetworkText(text, &network) != 0) return FALSE;
  return corlan::TextToNetAddr(out, network.c_str()) == 1 ? TRUE : FALSE;
}

// Reduces an address to its network. The result is built in a local buffer, so addr and out may be
// the same. An unknown kind, or an IP address without a mask, stores zeros and returns FALSE.
BOOL bMaskNetAddr(const BYTE* addr, const BYTE* mask, BYTE* out) {
  if (!out) return FALSE;
  BYTE result[corlan::kNetAddrSize] = {};
  bool ok = false;
  if (addr && mask && addr[0] == corlan::kNetAddrIp) {
    result[0] = corlan::kNetAddrIp;
    for (int i = 1; i <= 4; ++i) result[i] = BYTE(addr[i] & mask[i]);
    ok = true;
  } else if (addr && addr[0] == corlan::kNetAddrIpx) {
    result[0] = corlan::kNetAddrIpx;
    // For IPX the four network bytes are kept and the node stays zero; the mask is not used and
    // may be null.
    std::memcpy(result + 1, addr + 1, 4);
    ok = true;
  }
  std::memcpy(out, result, sizeof result);
  return ok ? TRUE : FALSE;
}

BOOL bIsAddrEmpty(const BYTE* addr) {
  if (!addr) return TRUE;
  if (addr[0] == corlan::kNetAddrIp) return addr[1] == 0 || addr[4] == 0;
  for (int i = 5; i <= 10; ++i)
    if (addr[i]) return FALSE;
  return TRUE;
}

BOOL vEnumerateMap(WORD request, LONG table) {
  bool hostOpen = bOpenHostDb();
  // Requests below 7 need the host database. From 7 on the walk goes ahead without it, and
  // children that have no address of their own are skipped.
  if (!hostOpen && request < 7) return FALSE;
  long cursor = -1;
  WORD object = 0;
  // The map is finite; the bound keeps a platform that never ends the walk
  // from holding the bridge.
  for (int guard = 0; guard < 65536 && ov::NextMapObject(&cursor, &object) == 0; ++guard)
    vEnumerateChildren(object, table, hostOpen);
  vCloseHostDb();
  return TRUE;
}

// Returns TRUE only when a new poll entry was added. Refreshing the label of an existing entry
// returns FALSE, as do failures, so the result does not tell those two apart.
BOOL bUpdatePollEntry(WORD object) {
  BridgeState& b = B();
  WORD type = 0;
  std::string name, label;
  if (ov::TypeAndName(object, &type, &name) != 0 || ov::Label(object, &label) != 0) return FALSE;
  if (IsFlatNetType(type) || IsSegmentType(type)) return FALSE;
  BYTE addr[corlan::kNetAddrSize] = {};
  if (!bObjectAddress(type, name, addr) || corlan::bIsAddrNull(addr)) return FALSE;
  // From here on each path has to unlock the tables before it returns.
  if (!mplkstor::LockTables(b.tableHandle)) return FALSE;
  BYTE entry[mplkstor::kPollEntrySize] = {};
  mplkstor::PollEntryRef p(entry);
  if (!mplkstor::FindPollEntry(b.tableHandle, addr, entry)) {
    corlan::CopyNetAddr(p.address().data(), addr);
    p.set_origin(mplkstor::kOriginBridge);
    p.set_change(mplkstor::kChangeAdd);
    p.set_poll_class(2);
    p.set_type(type);
    if (label.size() < mplkstor::kPollLabelSize) p.set_label(label);
    char kind[kKindFieldSize] = {};
    if (!bPollKindOfType(type, kind)) std::strcpy(kind, bIsRouterType(type) ? "ROUTER" : "UNKNOWN");
    p.set_kind(kind);
    mplkstor::WritePollEntry(b.tableHandle, entry, mplkstor::kChangeAdd);
    // Unlocked before the poll list is extended and the change announced, so this function holds
    // no lock while others react to the new entry.
    mplkstor::UnlockTables(b.tableHandle);
    bAddToPollList(addr, type, kind);
    mplkstor::BroadcastChange(b.hInstance, "MPLK_DB_CHANGED");
    return TRUE;
  }
  // A label that is too long leaves the stored one in place, while the change and origin marks are
  // still written.
  if (label.size() < mplkstor::kPollLabelSize) p.set_label(label);
  p.set_change(mplkstor::kChangeRewrite);
  p.set_origin(mplkstor::kOriginBridge);
  mplkstor::WritePollEntry(b.tableHandle, entry, mplkstor::kChangeRewrite);
  mplkstor::UnlockTables(b.tableHandle);
  return FALSE;
}

// Renames a network or segment together with its address binding and table entry. The new name is
// upper-cased first, and a name equal to the present one is refused, so nothing is written for it.
BOOL bRenameFlatNet(WORD object, const char* newName) {
  if (!newName) return FALSE;
  std::string name = strUpper(newName), old;
  WORD type = 0;
  if (ov::TypeAndName(object, &type, &old) != 0 || old == name) return FALSE;
  if (!IsFlatNetType(type) && !IsSegmentType(type)) return FALSE;
  // The object found under the old name need not be the one passed in, so both are renamed. If the
  // second rename fails, the first is undone, which keeps the two under one name.
  WORD first = 0;
  if (ov::ObjectOfName(old, &first) != 0 || ov::ChangeName(first, name) != 0) return FALSE;
  if (first != object && ov::ChangeName(object, name) != 0) {
    ov::ChangeName(first, old);
    return FALSE;
  }
  std::vector<std::string> addresses;
  // Looked up under the new name, as the rename is done by now. Without a registered address the
  // old name is tried, because a flat network's name can be its address text.
  std::string text = ov::AddressesOf(type, name, &addresses) == 0 && !addresses.empty() ? addresses.front() : old;
  BYTE addr[corlan::kNetAddrSize] = {};
  // The rename itself stands, so a name without a usable address is still a success; there is just
  // nothing to bind or store.
  if (!corlan::TextToNetAddr(addr, text.c_str())) return TRUE;
  BYTE ovAddress[ov::kNetAddress] = {};
  if (ov::TextToNetAddress(text, ovAddress) == 0) {
    ov::Bind(ovAddress, type, name, 0);
    ov::Bind(ovAddress, type, old, 1);
  }
  // This returns without writing for segments, so only flat networks have their table entry
  // renamed.
  bSetNetworkEntryName(addr, type, name.c_str());
  return TRUE;
}

// Takes ownership of the handle and frees it on each path. The text is copied out first, so the
// block is already gone when the map calls run.
BOOL bOnUpdateLabel(WORD object, HGLOBAL handle) {
  std::string text;
  auto* p = static_cast<const char*>(GlobalLock(handle));
  if (!p) {
    if (handle) GlobalFree(handle);
    return FALSE;
  }
  // Stops at the first zero byte, at 65 bytes or at the end of the block, whichever comes first,
  // so the text needs no terminator.
  text.assign(p, strnlen(p, std::min<std::size_t>(kLabelMax, GlobalSize(handle))));
  GlobalUnlock(handle);
  GlobalFree(handle);
  WORD type = 0;
  std::string name;
  if (ov::TypeAndName(object, &type, &name) != 0) return FALSE;
  // For a flat network a new label means a new name, with its bindings and table entry; other
  // objects only have their label changed.
  if (IsFlatNetType(type)) return bRenameFlatNet(object, text.c_str());
  return ov::SetLabel(object, text) == 0 ? TRUE : FALSE;
}

// Stores a flat network's name under its address, adding the entry when there is none. It locks
// the tables itself, unlike vWriteNetworkEntry, and marks the origin as a label.
BOOL bSetNetworkEntryName(const BYTE* addr, WORD type, const char* name) {
  if (!IsFlatNetType(type) || !addr || corlan::bIsAddrNull(addr)) return FALSE;
  BridgeState& b = B();
  if (!mplkstor::LockTables(b.tableHandle)) {
    vSyncMessage(IDS_DB_OPEN_ERROR, MB_OK);
    return FALSE;
  }
  BYTE entry[mplkstor::kNetworkEntrySize] = {};
  mplkstor::NetworkEntryRef n(entry);
  bool found = mplkstor::FindNetworkEntry(b.tableHandle, addr, entry);
  // The name is cut to 25 characters, and a null name is stored as an empty one.
  n.set_name(std::string(name ? name : "").substr(0, 25));
  corlan::CopyNetAddr(n.address().data(), addr);
  n.set_change(mplkstor::kChangeAdd);
  n.set_origin(mplkstor::kOriginLabel);
  mplkstor::WriteNetworkEntry(b.tableHandle, entry, found ? mplkstor::kChangeRewrite : mplkstor::kChangeAdd);
  mplkstor::UnlockTables(b.tableHandle);
  return TRUE;
}

// Labels the objects that have this address and a type of the given kind; a null or empty kind
// goes through all types of the first table.
BOOL bSetLabelsByAddress(const char* kindName, const char* label, const BYTE* addr) {
  if (!addr || !label) return FALSE;
  const std::string text = strAddrText(addr);
  auto labelType = [&](WORD type) {
    std::vector<WORD> objects;
    // SetLabel stands before the test of any, here and in the loop below, so one success does not
    // stop the remaining objects from being labelled.
    bool any = false;
    if (ov::ObjectsWithAddress(type, text, &objects) == 0)
      for (WORD o : objects) any = ov::SetLabel(o, label) == 0 || any;
    return any;
  };
  bool any = false;
  UINT cursor = 0;
  WORD type = 0;
  while (bNextTypeBySymbol(kTypeTable1, kindName && *kindName ? kindName : nullptr, &cursor, &type))
    any = labelType(type) || any;
  // Only routers get a second try, with the types of the second table, and only when the first
  // labelled nothing. That search ends at the first type that has a labelled object.
  if (any || !kindName || strcasecmp(kindName, "ROUTER") != 0) return any ? TRUE : FALSE;
  cursor = 0;
  while (bNextTypeBySymbol(kTypeTable2, nullptr, &cursor, &type))
    if (labelType(type)) return TRUE;
  return FALSE;
}

// Finds the map object of a network (class 1) or segment by address, and by label when a name is
// given. The map is walked once to collect ids and types, then searched per type.
BOOL bFindNetObject(const BYTE* addr, WORD netClass, WORD* id, const char* name) {
  if (!addr) return FALSE;
  BYTE wanted[corlan::kNetAddrSize] = {};
  // Both lists are searched in the order written, so an earlier type wins over an earlier place on
  // the map. They must keep the same length, because the choice between them in the loop below
  // needs one common array type.
  static const WORD kFlat[] = {4898, 8968, 8970}, kSegment[] = {8969, 8971, 8972};
  // For networks any host's address will do, as it is masked down to its network first; other
  // classes must match exactly.
  if (netClass == 1) bMaskNetAddr(addr, B().subnetMask.bytes.data(), wanted);
  else std::memcpy(wanted, addr, sizeof wanted);
  // The map's objects in the platform's order, once per type.
  std::vector<std::pair<WORD, WORD>> objects;  // id, type
  long cursor = -1;
  WORD object = 0;
  for (int guard = 0; guard < 65536 && ov::NextMapObject(&cursor, &object) == 0; ++guard) {
    WORD type = 0;
    // This name hides the parameter, which is the label to look for and is used again further
    // down.
    std::string name;
    if (ov::TypeAndName(object, &type, &name) == 0) objects.push_back({object, type});
  }
  for (WORD type : netClass == 1 ? kFlat : kSegment) {
    for (const auto& [candidate, candidateType] : objects) {
      if (candidateType != type) continue;
      WORD t = 0;
      std::string found;
      if (ov::TypeAndName(candidate, &t, &found) != 0) continue;
      BYTE at[corlan::kNetAddrSize] = {};
      std::vector<std::string> addresses;
      // An object with no registered address is compared by its name, which may be address text.
      std::string text = ov::AddressesOf(type, found, &addresses) == 0 && !addresses.empty() ? addresses.front() : found;
      if (!corlan::TextToNetAddr(at, text.c_str()) || !corlan::EqualNetAddr(at, wanted)) continue;
      std::string label;
      // A label that can't be read does not rule the candidate out; only a label that was read and
      // differs does.
      if (name && *name && ov::Label(candidate, &label) == 0 && strcasecmp(label.c_str(), name) != 0) continue;
      if (id) *id = candidate;
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace maplink
