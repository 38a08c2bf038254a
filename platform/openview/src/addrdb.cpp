// OVADL's networks and nodes, their map statements, and the client calls for
// the current submap and the main window.
#include "openview/addrdb.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <unordered_map>

#include "model.h"
#include "openview/ov.h"
#include "openview/traprecord.h"
#include "translator/bytes.h"
#include "win/profile.h"
#include "win/window.h"

namespace openview {

using detail::Field;
using detail::Log;
using detail::M;
using detail::PutField;
using testing::Network;
using testing::Node;

namespace {

std::string Text(const char* s) { return s ? s : ""; }
std::string Num(unsigned long v) { return std::to_string(v); }
std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// Gives the result a test has injected for this call, logged as "injected", or nothing when the
// call should really run. Callers ask before they touch the model, so a forced result leaves
// networks, nodes and any begun write as they were.
std::optional<int> Forced(const char* call) {
  if (std::optional<int> r = detail::Injected(call)) return Log(call, "injected", *r);
  return std::nullopt;
}

// The text of a 16-byte address form; empty when it is none.
std::string TextOf(const BYTE* address) {
  if (!address) return {};
  // The 16-byte form is a prefix of the 35-byte one that AddressText takes, so it is copied into a
  // zeroed buffer; passing the short form directly would let bytes beyond its end be read.
  BYTE a[kOvAddressSize] = {};
  std::memcpy(a, address, kAdlAddressSize);
  std::string text;
  return detail::AddressText(a, text) ? text : std::string();
}

// Two address texts name one address (an address text that is none only
// matches itself).
bool Same(const std::string& a, const std::string& b) {
  std::string ca = detail::CanonicalAddress(a), cb = detail::CanonicalAddress(b);
  return ca.empty() || cb.empty() ? detail::SameText(a, b) : ca == cb;
}

// The pointer leads into the model's vector, so it must not be kept across a call that adds a
// network.
Network* FindNetwork(DWORD id) {
  for (auto& n : M().networks)
    if (n.id == id) return &n;
  return nullptr;
}
// Node ids ascend through the list (a map's in order, a new one above all),
// so a node is found by halving: a walk of every node per call made a
// synchronisation of n nodes take n * n steps.
std::vector<Node>::iterator FirstNodeFrom(DWORD id) {
  auto& nodes = M().nodes;
  return std::lower_bound(nodes.begin(), nodes.end(), id, [](const Node& n, DWORD v) { return n.id < v; });
}
Node* FindNode(DWORD id) {
  // lower_bound gives the first id not below the wanted one, so the equality test is what rejects
  // an id whose node was removed.
  auto it = FirstNodeFrom(id);
  return it != M().nodes.end() && it->id == id ? &*it : nullptr;
}
// An address text's canonical form, each text parsed once.
const std::string& Canonical(const std::string& text) {
  // Texts that are no address are remembered too, with an empty form. References to the map's
  // elements survive rehashing, so a returned reference stays good while later calls add texts.
  static std::unordered_map<std::string, std::string> seen;
  auto it = seen.find(text);
  if (it == seen.end()) it = seen.emplace(text, detail::CanonicalAddress(text)).first;
  return it->second;
}

// The node of an address through an index of the nodes by canonical address;
// an entry is trusted only while its node still has that address, and the
// index is made afresh when an address is not in it. Parsing every node's
// address at each lookup made a synchronisation of n nodes n * n parses.
Node* NodeOfAddress(const std::string& text) {
  // Holds ids rather than pointers, because adding or removing a node moves the elements of the
  // node vector.
  static std::unordered_map<std::string, DWORD> index;
  const std::string canonical = Canonical(text);
  if (canonical.empty()) return nullptr;
  auto indexed = [&]() -> Node* {
    auto it = index.find(canonical);
    Node* n = it == index.end() ? nullptr : FindNode(it->second);
    // An id alone proves nothing: after the highest node is removed, NextNodeId gives its id to
    // the next new node, which may have another address.
    return n && Canonical(n->address) == canonical ? n : nullptr;
  };
  if (Node* n = indexed()) return n;
  index.clear();
  // emplace keeps the first entry of a key, so of two nodes with one canonical address the earlier
  // in the list is found. Nodes without a canonical form share the empty key, which is never
  // looked up because of the early return above.
  for (const auto& n : M().nodes) index.emplace(Canonical(n.address), n.id);
  return indexed();
}

// The network holds the address: an IP network's trailing zero bytes take
// any value, an IPX network's node part is zero and its number is the
// address's.
bool Holds(const std::string& network, const std::string& address) {
  BYTE n[kOvAddressSize], a[kOvAddressSize];
  if (!detail::ParseAddress(network, n) || !detail::ParseAddress(address, a)) return false;
  if (n[kOvAddrFamily] != a[kOvAddrFamily]) return false;
  const BYTE* nb = n + kOvAddrBytes;
  const BYTE* ab = a + kOvAddrBytes;
  // The first four bytes of an IPX address are the network number and the next six the node, which
  // must be zero for the address to stand for a whole network.
  if (n[kOvAddrFamily] == 2)
    return std::memcmp(nb, ab, 4) == 0 && std::all_of(nb + 4, nb + 10, [](BYTE b) { return b == 0; });
  int used = 4;
  while (used > 0 && nb[used - 1] == 0) --used;
  return used > 0 && std::memcmp(nb, ab, std::size_t(used)) == 0;
}

// One above the highest id in use, which keeps the list ascending when the node is appended, as
// the search by halving needs. An empty list starts at kFirstNodeId.
DWORD NextNodeId() {
  DWORD id = kFirstNodeId;
  for (const auto& n : M().nodes) id = std::max(id, n.id + 1);
  return id;
}

void Put(char* out, std::size_t size, const std::string& text) {
  if (out) PutField(reinterpret_cast<BYTE*>(out), size, text);
}

bool RouterType(short type) { return type == 8976 || type == 8977 || type == 8981; }

// Accepts a text only when the whole of it is a number that fits T: an empty text, "12x", a
// leading blank or plus sign, and a value out of range all fail, as does "-1" for an unsigned T.
template <class T>
bool Number(const std::string& s, T& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

// Steps through the networks by id, not by index: ids begin at 1, so a walk starts with *position
// 0, and each success stores the id to go on from. At the end *position is left alone.
int OVAdlNextNetwork(DWORD* position, char* address) {
  if (std::optional<int> r = Forced("OVADL 40")) return *r;
  if (!position) return Log("OVADL 40", "", 1);
  // Taken before *position is overwritten, so the log shows the value the caller passed in.
  const std::string args = Num(*position);
  for (const auto& n : M().networks)
    if (n.id > *position) {
      *position = n.id;
      Put(address, kAddressText, n.address);
      return Log("OVADL 40", args + " " + n.address, 0);
    }
  return Log("OVADL 40", args, 1);
}

// *network is zeroed before anything else, so the caller reads 0 after an unknown address and
// after an injected result alike.
int OVAdlFindNetwork(DWORD* network, const char* address) {
  if (network) *network = 0;
  if (std::optional<int> r = Forced("OVADL 10")) return *r;
  const std::string text = Text(address);
  for (const auto& n : M().networks)
    if (!text.empty() && Same(n.address, text)) {
      if (network) *network = n.id;
      return Log("OVADL 10", text + " " + Num(n.id), 0);
    }
  return Log("OVADL 10", text, 1);
}

int OVAdlFindNetwork(DWORD* network, const BYTE* address) {
  const std::string text = TextOf(address);
  if (text.empty()) {
    if (network) *network = 0;
    // Asked here only on the path that does not reach the text overload, which asks for itself;
    // asking on both would look for an injected result twice in one call.
    if (std::optional<int> r = Forced("OVADL 10")) return *r;
    return Log("OVADL 10", "no address", 2);
  }
  return OVAdlFindNetwork(network, text.c_str());
}

int OVAdlNetworkName(DWORD network, const char* address, char* name) {
  if (std::optional<int> r = Forced("OVADL 12")) return *r;
  const std::string args = Num(network) + " " + Text(address);
  const Network* n = FindNetwork(network);
  // Id and address must agree: the id of one network with the address of another fails like an
  // unknown id.
  if (!n || !Same(n->address, Text(address))) return Log("OVADL 12", args, 1);
  Put(name, kNameText, n->name);
  return Log("OVADL 12", args + " " + Quote(n->name), 0);
}

int OVAdlSetNetworkName(DWORD network, const char* name) {
  if (std::optional<int> r = Forced("OVADL 25")) return *r;
  const std::string text = Text(name), args = Num(network) + " " + Quote(text);
  Network* n = FindNetwork(network);
  if (!n) return Log("OVADL 25", args, 1);
  // A tab would split the name into two fields, since AdlText writes the map statements with tabs
  // between fields. Result 2 means a refused name, 1 an unknown network.
  if (text.empty() || text.size() > kNetworkNameMax || text.find('\t') != std::string::npos)
    return Log("OVADL 25", args, 2);
  n->name = text;
  detail::Refresh();
  return Log("OVADL 25", args, 0);
}

// Success means the address is not yet a network's; 1 says it is known and 2 that the bytes are no
// address. Nothing is added here, and OVAdlCreateNetwork makes the same test again.
int OVAdlCheckNewNetwork(const BYTE* address) {
  if (std::optional<int> r = Forced("OVADL 51")) return *r;
  const std::string text = TextOf(address);
  if (text.empty()) return Log("OVADL 51", "no address", 2);
  for (const auto& n : M().networks)
    if (Same(n.address, text)) return Log("OVADL 51", text + " known", 1);
  return Log("OVADL 51", text, 0);
}

int OVAdlCreateNetwork(DWORD* network, const BYTE* address) {
  if (network) *network = 0;
  if (std::optional<int> r = Forced("OVADL 4")) return *r;
  const std::string text = TextOf(address);
  if (text.empty()) return Log("OVADL 4", "no address", 2);
  for (const auto& n : M().networks)
    if (Same(n.address, text)) return Log("OVADL 4", text + " known", 1);
  // One above the highest id: networks 1, 2 and 3 give 4, an empty list gives 1. The name stays
  // empty until OVAdlSetNetworkName fills it.
  DWORD id = 1;
  for (const auto& n : M().networks) id = std::max(id, n.id + 1);
  M().networks.push_back({id, text, ""});
  if (network) *network = id;
  detail::Refresh();
  return Log("OVADL 4", text + " " + Num(id), 0);
}

int OVAdlNextNode(DWORD network, DWORD* position) {
  if (std::optional<int> r = Forced("OVADL 62")) return *r;
  if (!position) return Log("OVADL 62", Num(network), 1);
  const std::string args = Num(network) + " " + Num(*position);
  // Starts at the first node above *position, found by halving, so a node removed during the walk
  // does not disturb it. 0xFFFFFFFF ends the walk at once, because adding 1 would wrap to 0 and
  // begin it again.
  for (auto it = *position == 0xFFFFFFFF ? M().nodes.end() : FirstNodeFrom(*position + 1); it != M().nodes.end(); ++it)
    if (it->network == network) {
      *position = it->id;
      return Log("OVADL 62", args + " " + Num(it->id), 0);
    }
  return Log("OVADL 62", args, 1);
}

int OVAdlNextRouter(DWORD* cursor) {
  if (std::optional<int> r = Forced("OVADL 17")) return *r;
  if (!cursor) return Log("OVADL 17", "", 1);
  const std::string args = Num(*cursor);
  // Ids ascend through the list, so the first router type above *cursor is also the nearest one
  // and no router is passed over.
  for (const auto& n : M().nodes)
    if (RouterType(n.type) && n.id > *cursor) {
      *cursor = n.id;
      return Log("OVADL 17", args + " " + Num(n.id), 0);
    }
  return Log("OVADL 17", args, 1);
}

// Each output may be null and is then skipped. For an unknown node no output is written, so the
// caller's buffers keep their old content.
int OVAdlNodeDetails(DWORD node, DWORD* network, char* userName, char* address, char* objectId, WORD* flags,
                     WORD* pollFlag) {
  if (std::optional<int> r = Forced("OVADL 37")) return *r;
  const Node* n = FindNode(node);
  if (!n) return Log("OVADL 37", Num(node), 1);
  if (network) *network = n->network;
  Put(userName, kUserNameText, n->userName);
  Put(address, kAddressText, n->address);
  Put(objectId, kObjectIdText, n->objectId);
  if (flags) *flags = n->flags;
  if (pollFlag) *pollFlag = n->pollFlag;
  return Log("OVADL 37", Num(node) + " " + n->address, 0);
}

// Flag 0 begins a write that the OVAdlSet calls for symbol and description fill and OVAdlWriteNode
// carries out. Flag 1 removes the address's node at once, and its result reads differently: 1 when
// a node was removed, 0 when there was none or the bytes are no address.
int OVAdlBeginWrite(const BYTE* address, WORD flag) {
  if (std::optional<int> r = Forced("OVADL 44")) return *r;
  detail::Model& m = M();
  // An unfinished earlier write is dropped even when this call then fails, so later set calls
  // cannot add to the fields of another address.
  m.writing.reset();
  const std::string text = TextOf(address);
  const std::string args = (text.empty() ? std::string("no address") : text) + " " + Num(flag);
  if (text.empty()) return Log("OVADL 44", args, flag == 1 ? 0 : 2);
  if (flag == 1) {
    const Node* n = NodeOfAddress(text);
    if (!n) return Log("OVADL 44", args, 0);
    // Copied out first because erase_if shifts the elements, after which n no longer points at the
    // node that was found.
    const DWORD id = n->id;
    std::erase_if(m.nodes, [&](const Node& x) { return x.id == id; });
    detail::Refresh();
    return Log("OVADL 44", args + " removed " + Num(id), 1);
  }
  if (flag != 0) return Log("OVADL 44", args, kErrBadValue);
  m.writing = detail::NodeWrite{};
  m.writing->address = text;
  return Log("OVADL 44", args, 0);
}

namespace {
// Common part of the two symbol calls; a null objectId leaves an object id set earlier in the same
// write untouched. The values go into the pending write only, and the node changes in
// OVAdlWriteNode.
int SetSymbol(const char* call, const std::string& symbol, const std::string* objectId) {
  const std::string args = Quote(symbol) + (objectId ? " " + *objectId : "");
  detail::Model& m = M();
  if (!m.writing) return Log(call, args + " no write begun", 1);
  // The limits count the closing zero, so a text as long as its field is already refused. Both
  // texts are tested before either is stored, so a refusal changes nothing.
  if (symbol.empty() || symbol.size() >= kSymbolText || (objectId && objectId->size() >= kObjectIdText))
    return Log(call, args, 2);
  m.writing->symbol = symbol;
  if (objectId) m.writing->objectId = *objectId;
  return Log(call, args, 0);
}
}  // namespace

int OVAdlSetSymbol(const char* symbol) {
  if (std::optional<int> r = Forced("OVADL 42")) return *r;
  return SetSymbol("OVADL 42", Text(symbol), nullptr);
}

int OVAdlSetSymbolOfObjectId(const char* symbol, const char* objectId) {
  if (std::optional<int> r = Forced("OVADL 56")) return *r;
  const std::string oid = Text(objectId);
  return SetSymbol("OVADL 56", Text(symbol), &oid);
}

int OVAdlSetDescription(const char* description, short type) {
  if (std::optional<int> r = Forced("OVADL 63")) return *r;
  const std::string text = Text(description), args = Quote(text) + " " + std::to_string(type);
  detail::Model& m = M();
  if (!m.writing) return Log("OVADL 63", args + " no write begun", 1);
  if (text.size() >= kDescriptionText) return Log("OVADL 63", args, 2);
  m.writing->description = text;
  // Description and type are set together, so a write that never calls this leaves both of them as
  // the node has them.
  m.writing->type = type;
  return Log("OVADL 63", args, 0);
}

int OVAdlWriteNode(WORD pollFlag) {
  if (std::optional<int> r = Forced("OVADL 41")) return *r;
  detail::Model& m = M();
  if (!m.writing) return Log("OVADL 41", Num(pollFlag) + " no write begun", 1);
  // Copied before the reset, which destroys the pending record. Each begun write is thus used up
  // by one call, and a second call without a new begin gives 1.
  detail::NodeWrite w = *m.writing;
  m.writing.reset();
  Node* n = NodeOfAddress(w.address);
  std::string how = "changed";
  if (!n) {
    Node fresh;
    fresh.id = NextNodeId();
    fresh.address = w.address;
    for (const auto& net : m.networks)
      if (Holds(net.address, w.address)) {
        fresh.network = net.id;
        break;
      }
    m.nodes.push_back(fresh);
    // Taken after push_back, since the list now has its own copy and the fields below must reach
    // that one, not the local.
    n = &m.nodes.back();
    how = "new";
  }
  // Fields that were not set during the write stay empty optionals and leave a known node's values
  // alone; the poll flag is the exception and is written each time.
  if (w.symbol) n->symbol = *w.symbol;
  if (w.objectId) n->objectId = *w.objectId;
  if (w.description) n->description = *w.description;
  if (w.type) n->type = *w.type;
  n->pollFlag = pollFlag;
  const std::string args = w.address + " " + Num(pollFlag) + " " + how + " " + Num(n->id);
  detail::RefreshNode(n->id);
  return Log("OVADL 41", args, 0);
}

int OVAdlSetUserName(DWORD node, WORD reserved, const BYTE* pollEntry) {
  if (std::optional<int> r = Forced("OVADL 69")) return *r;
  const std::string name = Field(pollEntry, kUserNameText);
  const std::string args = Num(node) + " " + Num(reserved) + " " + Quote(name);
  Node* n = FindNode(node);
  if (!n || !pollEntry) return Log("OVADL 69", args, 1);
  if (reserved != 0 || name.size() >= kUserNameText || name.find('\t') != std::string::npos)
    return Log("OVADL 69", args, 2);
  n->userName = name;
  detail::RefreshNode(node);
  return Log("OVADL 69", args, 0);
}

// Changes nothing in the model: the notice is logged, and the result only tells whether the window
// exists.
int OVAdlDiscoveryEnded(HWND window) {
  if (std::optional<int> r = Forced("OVADL 47")) return *r;
  return Log("OVADL 47", Num(window.value()), IsWindow(window) ? 0 : 1);
}

// --- client calls ---

int OVGetCurrentSubmap(char* name, HWND* window) {
  // The answer record is the submap's name in a field of kAddressText bytes, followed by the
  // window handle as 16 bits; AdlCall writes the same layout.
  BYTE r[kAddressText + 2] = {};
  int result = int(OVCall(kCallCurrentSubmap, r, sizeof r));
  Put(name, kAddressText, result == kOk ? Field(r, kAddressText) : std::string());
  if (window) *window = result == kOk ? HWND(translator::ReadLe16(r + kAddressText)) : HWND();
  return result;
}

int OVGetMainWindow(HWND* window) {
  BYTE r[2] = {};
  int result = int(OVCall(kCallMainWindow, r, sizeof r));
  if (window) *window = result == kOk ? HWND(translator::ReadLe16(r)) : HWND();
  return result;
}

namespace detail {

// Answers the two calls handled here and gives nothing for other numbers, so the caller can tell
// "not mine" from a result. The record's size is tested before a byte is written into it.
std::optional<LRESULT> AdlCall(WORD number, BYTE* record, DWORD size, HWND platform) {
  const std::string name = "+" + std::to_string(number);
  if (number == kCallCurrentSubmap) {
    if (!record || size < kAddressText + 2) return Log(name, "", kErrBadValue);
    const std::string submap = CurrentSubmap(M());
    PutField(record, kAddressText, submap);
    translator::WriteLe16(record + kAddressText, platform.value());
    return Log(name, submap + " " + Num(platform.value()), kOk);
  }
  if (number == kCallMainWindow) {
    if (!record || size < 2) return Log(name, "", kErrBadValue);
    translator::WriteLe16(record, platform.value());
    return Log(name, Num(platform.value()), kOk);
  }
  return std::nullopt;
}

// The discovery schedule the platform keeps in its settings: once a day,
// asked for (state 1, a timer that begins with 0).
void PrepareDiscovery(const std::string& settings) {
  char buf[80] = {};
  // A length of 0 means the key is missing or empty. Only then is the starting value written, so a
  // schedule already in the settings is kept.
  if (GetPrivateProfileString("Discovery", "SchedState", "", buf, sizeof buf, settings.c_str()) == 0)
    WritePrivateProfileString("Discovery", "SchedState", "1", settings.c_str());
  if (GetPrivateProfileString("Discovery", "SchedTimers", "", buf, sizeof buf, settings.c_str()) == 0)
    WritePrivateProfileString("Discovery", "SchedTimers", "0", settings.c_str());
}

// network <address> <name>
// node <network id> <address> <type> <flags> <object id> <symbol> <user name> <description> <poll flag>
bool ParseAdlStatement(const std::vector<std::string>& f, Model& m, std::string& why) {
  // Returns true when the statement is a network or a node, even a faulty one; the fault is told
  // by why, which stays untouched on success. False means the keyword belongs to someone else. The
  // field list must not be empty.
  auto fits = [](const std::string& s, std::size_t size) { return s.size() < size; };
  if (f[0] == "network") {
    if (f.size() != 3) return why = "a network has an address and a name", true;
    if (f[1].empty() || !fits(f[1], kAddressText)) return why = "a network address has 1 to 65 characters", true;
    if (f[2].size() > kNetworkNameMax) return why = "a network name has at most 79 characters", true;
    // The id is the statement's place among the networks, starting with 1, and node statements
    // refer to it by that number.
    m.networks.push_back({DWORD(m.networks.size() + 1), f[1], f[2]});
    return true;
  }
  if (f[0] != "node") return false;
  if (f.size() != 10) return why = "a node has nine fields", true;
  Node n;
  // Numbered in file order, which gives the ascending ids that FirstNodeFrom relies on.
  n.id = kFirstNodeId + DWORD(m.nodes.size());
  // Networks must come before the nodes that name them: after two network statements 0, 1 and 2
  // pass and 3 fails. 0 stands for a node outside the listed networks.
  if (!Number(f[1], n.network) || n.network > m.networks.size()) return why = "a node of no network", true;
  n.address = f[2];
  if (n.address.empty() || !fits(n.address, kAddressText)) return why = "a node address has 1 to 65 characters", true;
  if (!Number(f[3], n.type)) return why = "bad object type", true;
  if (!Number(f[4], n.flags)) return why = "bad flag word", true;
  if (!Number(f[9], n.pollFlag)) return why = "bad poll flag", true;
  n.objectId = f[5];
  n.symbol = f[6];
  n.userName = f[7];
  n.description = f[8];
  if (!fits(n.objectId, kObjectIdText) || !fits(n.symbol, kSymbolText) || !fits(n.userName, kUserNameText) ||
      !fits(n.description, kDescriptionText))
    return why = "a node text is too long", true;
  m.nodes.push_back(n);
  return true;
}

// Writes the statements ParseAdlStatement reads, in its field order and networks first. Ids are
// not written: a reload numbers by place, so nodes close up after a removal, while a node's
// network number stays right only as long as network ids run 1, 2, 3 without a gap.
std::string AdlText(const Model& m) {
  std::string out;
  for (const auto& n : m.networks) out += "network\t" + n.address + "\t" + n.name + "\n";
  for (const auto& n : m.nodes)
    out += "node\t" + Num(n.network) + "\t" + n.address + "\t" + std::to_string(n.type) + "\t" + Num(n.flags) +
           "\t" + n.objectId + "\t" + n.symbol + "\t" + n.userName + "\t" + n.description + "\t" + Num(n.pollFlag) +
           "\n";
  return out;
}

// A node of the address database by address (OVADL 33) and its type (27).
std::optional<DWORD> AdlNodeOf(const std::string& address) {
  if (const Node* n = NodeOfAddress(address)) return n->id;
  return std::nullopt;
}
std::optional<short> AdlNodeType(DWORD id) {
  if (const Node* n = FindNode(id)) return n->type;
  return std::nullopt;
}

}  // namespace detail

namespace detail {
std::string NodeLine(const Node& n) {
  // A missing object id shows as "-", because it is not quoted and an empty text would leave no
  // visible field.
  return "node " + Num(n.id) + " " + n.address + " type " + std::to_string(n.type) + " symbol " + Quote(n.symbol) +
         " oid " + (n.objectId.empty() ? "-" : n.objectId) + " flags " + Num(n.flags) + " poll " + Num(n.pollFlag) +
         " user " + Quote(n.userName) + " " + Quote(n.description);
}
}  // namespace detail

namespace testing {

// This and Nodes return copies, so a test can keep a list and compare it after later calls have
// changed the model.
std::vector<Network> Networks() { return M().networks; }
std::vector<Node> Nodes() { return M().nodes; }
std::vector<std::string> NodeList() {
  std::vector<std::string> out;
  for (const auto& n : M().networks) out.push_back("network " + Num(n.id) + " " + n.address + " " + Quote(n.name));
  for (const auto& n : M().nodes) out.push_back(detail::NodeLine(n));
  return out;
}

}  // namespace testing

}  // namespace openview
