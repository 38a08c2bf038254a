/*
 * Keeps the single model that the request handlers read and change, and converts it from and to
 * text. Addresses pass through ParseAddress and AddressText into one spelling, so the rest of the
 * code can compare them as strings. ParseMap fills a separate model and hands it over once the
 * whole text has been accepted; MapText writes the statements out again. The testing functions at
 * the end work on the same model: they load maps, queue results, return copies of its parts and
 * reset it. Two socket helpers there serve datagrams over loopback.
 */
#include "model.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "openview/ov.h"
#include "openview/traprecord.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "win/testing.h"

namespace openview::detail {

// Creates the model on first use and, just once, adds a hook that empties it on a platform reset.
// The reset assigns in place, so the reference stays good, but pointers to objects inside do not.
Model& M() {
  static Model model;
  static const bool hooked = [] {
    win::testing::AddResetHook([] { model = Model(); });
    return true;
  }();
  (void)hooked;
  return model;
}

// Takes the next queued result for a call, or nothing when none is left. After InjectResult("X",
// 5, 2), two requests for "X" get 5 and the third gets an empty optional.
std::optional<int> Injected(const std::string& call) {
  auto it = M().injected.find(call);
  if (it == M().injected.end() || it->second.empty()) return std::nullopt;
  int r = it->second.front();
  it->second.pop_front();
  return r;
}

// Hands the result back unchanged, so that a handler can log and return in one statement.
int Log(const std::string& call, const std::string& args, int result) {
  M().log.push_back({call, args, result});
  return result;
}

// Reads up to the first zero byte or to size, whichever comes first, so a field filled to the end
// needs no closing zero. A null pointer gives an empty string.
std::string Field(const BYTE* p, std::size_t size) {
  if (!p) return {};
  std::size_t n = 0;
  while (n < size && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Clears the whole field first, which wipes leftovers of a longer text and supplies the closing
// zero. At most size - 1 characters are copied: "abcd" into 4 bytes becomes "abc".
void PutField(BYTE* p, std::size_t size, const std::string& text) {
  if (!p || size == 0) return;
  std::memset(p, 0, size);
  std::memcpy(p, text.data(), std::min(text.size(), size - 1));
}

// Accepts a dotted address as family 1 or one of 21 characters as family 2. The buffer must have
// kOvAddressSize bytes; it is zeroed first, so unused bytes are zero and a failure leaves no
// family.
bool ParseAddress(const std::string& text, BYTE* a) {
  std::memset(a, 0, kOvAddressSize);
  unsigned v[10];
  char tail = 0;
  const char* t = text.c_str();
  if (std::sscanf(t, "%u.%u.%u.%u%c", &v[0], &v[1], &v[2], &v[3], &tail) == 4 && v[0] < 256 && v[1] < 256 &&
      v[2] < 256 && v[3] < 256 && std::isdigit(static_cast<unsigned char>(t[0]))) {
    a[kOvAddrFamily] = 1;
    for (int i = 0; i < 4; ++i) a[kOvAddrBytes + std::size_t(i)] = BYTE(v[i]);
    return true;
  }
  // Eight hex digits, a separator and twelve more make 21 characters. The character test is needed
  // because %2x would also take spaces and signs. The separator is skipped by %*c, which does not
  // count, so a full match gives 10.
  if (text.size() == 21 && (text[8] == ':' || text[8] == '-') &&
      std::all_of(text.begin(), text.end(), [](char c) { return c == ':' || c == '-' || std::isxdigit(static_cast<unsigned char>(c)); }) &&
      std::sscanf(t, "%2x%2x%2x%2x%*c%2x%2x%2x%2x%2x%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                  &v[8], &v[9]) == 10) {
    a[kOvAddrFamily] = 2;
    for (int i = 0; i < 10; ++i) a[kOvAddrBytes + std::size_t(i)] = BYTE(v[i]);
    return true;
  }
  std::memset(a, 0, kOvAddressSize);
  return false;
}

// The reverse of ParseAddress, with upper-case hex digits and a colon as separator. For any other
// family it returns false and leaves text as it was. The longest form has 21 characters, well
// within the buffer.
bool AddressText(const BYTE* a, std::string& text) {
  char out[40];
  const BYTE* b = a + kOvAddrBytes;
  if (a[kOvAddrFamily] == 1)
    std::snprintf(out, sizeof out, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  else if (a[kOvAddrFamily] == 2)
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X:%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4], b[5],
                  b[6], b[7], b[8], b[9]);
  else
    return false;
  text = out;
  return true;
}

std::string CanonicalAddress(const std::string& text) {
  BYTE a[kOvAddressSize];
  std::string out;
  if (!ParseAddress(text, a) || !AddressText(a, out)) return {};
  return out;
}

// The sizes are compared first, or equal could run past the end of b. The casts matter because
// tolower is undefined for negative char values.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Joins the addresses held by the objects, marked "map", with the entries of the database. Object
// addresses come first and repeats are kept; callers that want each address once must drop them.
std::vector<testing::AdlEntry> AddressEntries(const Model& m) {
  std::vector<testing::AdlEntry> out;
  for (const auto& o : m.objects)
    for (const auto& a : o.addresses) out.push_back({o.type, o.selection, a, "map"});
  out.insert(out.end(), m.adl.begin(), m.adl.end());
  return out;
}

// Matches type and exact name and keeps each address once, in the order of AddressEntries.
std::vector<std::string> AddressesOf(const Model& m, short type, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& e : AddressEntries(m))
    if (e.type == type && e.name == name && std::find(out.begin(), out.end(), e.address) == out.end())
      out.push_back(e.address);
  return out;
}

// True when the text is the object's selection or one of its addresses in any accepted spelling.
// Addresses bound to its type and name in the database count as well, not just those stored in the
// object.
bool Carries(const Model& m, const testing::Object& o, const std::string& text) {
  if (o.selection == text) return true;
  std::string want = CanonicalAddress(text);
  if (want.empty()) return false;
  std::vector<std::string> mine = AddressesOf(m, o.type, o.selection);
  return std::find(mine.begin(), mine.end(), want) != mine.end();
}

// The pointer leads into the object vector and must not be kept across an insertion or removal.
// Null means that no object has the id.
testing::Object* FindObject(Model& m, WORD id) {
  for (auto& o : m.objects)
    if (o.id == id) return &o;
  return nullptr;
}

// Falls back to "Root" when there is no current object or its id is not in the map.
std::string CurrentSubmap(const Model& m) {
  for (const auto& o : m.objects)
    if (o.id == m.currentObject) return o.selection;
  return "Root";
}

// One above the highest id in use: objects 3 and 7 give 8, so gaps are not filled. An empty map
// starts at 1, as 0 stands for no object.
WORD NextId(const Model& m) {
  WORD top = 0;
  for (const auto& o : m.objects) top = std::max(top, o.id);
  return WORD(top + 1);
}

std::string ObjectLine(const testing::Object& o, const std::string& addresses) {
  std::string line =
      std::to_string(o.id) + " " + std::to_string(o.type) + " " + o.selection + " [" + o.label + "] in " + o.submap;
  if (!addresses.empty()) line += " addresses " + addresses;
  if (!o.icon.empty()) line += " icon " + o.icon;
  return line;
}

namespace {

// An empty string gives no fields at all, so ParseMap must skip empty lines before it looks at the
// first one.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  // getline reports no empty field after a final separator. Without this an object line with no
  // addresses, which ends in a tab, would have 7 fields instead of 8 and be refused.
  if (!s.empty() && s.back() == sep) out.push_back("");
  return out;
}

// Accepts a number only if it fills the whole string and fits the type: "12x" fails, and so does
// "70000" for a WORD. On failure out keeps its value.
template <class T>
bool Number(const std::string& s, T& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

// One statement a line, fields separated by tabs:
//   map <name>
//   object <id> <type> <submap> <x,y,w,h> <selection> <label> <address,...>
//   icon <id> <path>
//   address <type> <name> <address> <how>
//   name <name> <type> <how>
//   current <id>
//   network, node: the address database's (addrdb.cpp)
bool ParseMap(const std::string& text, Model& into, std::string* error, std::vector<std::string>* skipped) {
  // Everything is read into this model first, so an error on a later line leaves the caller's map
  // as it was.
  Model m;
  int number = 0;
  std::istringstream in(text);
  std::string line;
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    // Counted before blank lines and comments are skipped, so that messages give the line's true
    // place in the text.
    ++number;
    // Lets text with CR LF line ends through; it has to come before the control character check,
    // which would refuse the CR.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // Names are written back as they stand, so none may hold a line end or
    // another control character.
    if (std::any_of(line.begin(), line.end(), [](char c) { return (unsigned char)c < ' ' ? c != '\t' : c == 0x7f; }))
      return fail("a control character");
    std::vector<std::string> f = Split(line, '\t');
    if (f[0] == "map" && f.size() == 2 && !f[1].empty() && f[1].size() < kMapNameSize) {
      m.mapName = f[1];
    } else if (f[0] == "current" && f.size() == 2) {
      // The id is not looked up, so the statement may stand before its object. An id that never
      // appears makes CurrentSubmap answer "Root".
      if (!Number(f[1], m.currentObject)) return fail("bad object id");
    } else if (f[0] == "object" && f.size() == 8) {
      testing::Object o;
      if (!Number(f[1], o.id) || o.id == 0) return fail("bad object id");
      if (!Number(f[2], o.type)) return fail("bad object type");
      // Lookups by id stop at the first match, so a second object with the same id could not be
      // reached.
      if (std::any_of(m.objects.begin(), m.objects.end(), [&](const auto& x) { return x.id == o.id; }))
        return fail("object " + f[1] + " given twice");
      std::vector<std::string> pos = Split(f[4], ',');
      if (pos.size() != 4) return fail("a position has four numbers");
      for (int i = 0; i < 4; ++i)
        if (!Number(pos[std::size_t(i)], o.position[std::size_t(i)])) return fail("bad position");
      if (f[5].empty() || f[5].size() >= kAddressText) return fail("a selection name has 1 to 65 characters");
      // With the limits on selection and label, PutField can write both into fields of those sizes
      // uncut, closing zero included.
      if (f[6].size() >= kNameText || f[3].size() >= kMapNameSize) return fail("label or submap too long");
      o.submap = f[3];
      o.selection = f[5];
      o.label = f[6];
      if (!f[7].empty())
        for (const std::string& a : Split(f[7], ',')) {
          std::string canonical = CanonicalAddress(a);
          if (canonical.empty()) {
            if (skipped) skipped->push_back("line " + std::to_string(number) + ": \"" + a + "\" is no address");
          } else if (std::find(o.addresses.begin(), o.addresses.end(), canonical) == o.addresses.end()) {
            o.addresses.push_back(canonical);
          }
        }
      m.objects.push_back(o);
    } else if (f[0] == "icon" && f.size() == 3) {
      WORD id = 0;
      // Searches the objects read so far, so an icon line must come after its object.
      testing::Object* o = Number(f[1], id) ? FindObject(m, id) : nullptr;
      if (!o) return fail("an icon of no object");
      if (f[2].size() >= kIconPathText) return fail("icon path too long");
      o->icon = f[2];
    } else if (f[0] == "address" && f.size() == 5) {
      testing::AdlEntry e{0, f[2], CanonicalAddress(f[3]), f[4]};
      if (!Number(f[1], e.type)) return fail("bad object type");
      if (e.name.empty() || e.name.size() >= kAddressText) return fail("a name has 1 to 65 characters");
      // A bad address drops the whole entry but, as with objects, lets the rest of the map load.
      if (e.address.empty()) {
        if (skipped) skipped->push_back("line " + std::to_string(number) + ": \"" + f[3] + "\" is no address");
        continue;
      }
      m.adl.push_back(e);
    } else if (f[0] == "name" && f.size() == 4) {
      testing::NameEntry e{f[1], 0, f[3]};
      if (!Number(f[2], e.type)) return fail("bad object type");
      if (e.name.empty() || e.name.size() >= kAddressText) return fail("a name has 1 to 65 characters");
      m.names.push_back(e);
    } else if (std::string why; ParseAdlStatement(f, m, why)) {
      // A true return with a reason means that the statement was recognised but is wrong. A false
      // return falls through to the message for unknown statements.
      if (!why.empty()) return fail(why);
    } else {
      return fail("unknown or malformed statement \"" + f[0] + "\"");
    }
  }
  // The parts are moved one at a time instead of assigning the whole model, because the call log,
  // the queued results, the alarms and the menus must outlive a new map. No refresh happens here;
  // LoadMap does that.
  into.mapName = m.mapName;
  into.objects = std::move(m.objects);
  into.adl = std::move(m.adl);
  into.names = std::move(m.names);
  into.currentObject = m.currentObject;
  into.networks = std::move(m.networks);
  into.nodes = std::move(m.nodes);
  into.writing.reset();
  return true;
}

// Writes one statement a line in the form ParseMap reads. An object without addresses still ends
// in a tab, which keeps its eighth field.
std::string MapText(const Model& m) {
  std::ostringstream out;
  out << "map\t" << m.mapName << "\n";
  for (const auto& o : m.objects) {
    out << "object\t" << o.id << "\t" << o.type << "\t" << o.submap << "\t" << o.position[0] << "," << o.position[1]
        << "," << o.position[2] << "," << o.position[3] << "\t" << o.selection << "\t" << o.label << "\t";
    for (std::size_t i = 0; i < o.addresses.size(); ++i) out << (i ? "," : "") << o.addresses[i];
    out << "\n";
  }
  // A separate pass after all objects, since ParseMap accepts an icon only for an object it has
  // already seen.
  for (const auto& o : m.objects)
    if (!o.icon.empty()) out << "icon\t" << o.id << "\t" << o.icon << "\n";
  for (const auto& e : m.adl) out << "address\t" << e.type << "\t" << e.name << "\t" << e.address << "\t" << e.how << "\n";
  for (const auto& e : m.names) out << "name\t" << e.name << "\t" << e.type << "\t" << e.how << "\n";
  // Left out for 0, which is also the value of a fresh model.
  if (m.currentObject) out << "current\t" << m.currentObject << "\n";
  out << AdlText(m);
  return out.str();
}

}  // namespace openview::detail

namespace openview::testing {

using detail::M;

// Returns a copy, as do the other list getters here, so later calls do not change what a test
// holds.
std::vector<CallRecord> CallLog() { return M().log; }
void ClearCallLog() { M().log.clear(); }
void InjectResult(const std::string& call, int result, int times) {
  // Results are added behind those already waiting for the call. A times of 0 or less adds
  // nothing.
  for (int i = 0; i < times; ++i) M().injected[call].push_back(result);
}
bool LoadMap(const std::string& text, std::string* error) {
  // On failure the model keeps its previous map and no refresh takes place.
  bool ok = detail::ParseMap(text, M(), error);
  if (ok) detail::Refresh();
  return ok;
}
std::vector<Object> Objects() { return M().objects; }
std::vector<Alarm> Alarms() { return M().alarms; }
std::vector<Category> Categories() { return M().categories; }
std::vector<std::string> AlarmSources() { return M().sources; }
// Gives lines of the form "menu/text item kind symbolType". An item whose menu id matches no menu
// gets an empty name before the slash.
std::vector<std::string> MenuItems() {
  std::vector<std::string> out;
  for (const auto& i : M().items) {
    std::string menu;
    for (const auto& m : M().menus)
      if (m.id == i.menu) menu = m.text;
    out.push_back(menu + "/" + i.text + " " + std::to_string(i.item) + " " + std::to_string(i.kind) + " " +
                  std::to_string(i.symbolType));
  }
  return out;
}
std::vector<WORD> SymbolTypes() { return M().symbolTypes; }
std::vector<AdlEntry> AddressDatabase() { return detail::AddressEntries(M()); }
std::vector<NameEntry> Names() { return M().names; }
std::string MapPath() { return M().mapPath; }
WORD ToldValue() { return M().told; }
std::vector<std::string> Rendering() {
  std::vector<std::string> out;
  // The addresses gathered once by type and name: each object's own search
  // of every entry made a map of n objects take n * n steps.
  std::map<std::pair<short, std::string>, std::string> addresses;
  for (const auto& e : detail::AddressEntries(M())) {
    std::string& text = addresses[{e.type, e.name}];
    if (!text.empty()) text += ',';
    text.append(e.address).append("(").append(e.how).append(")");
  }
  for (const auto& o : M().objects) {
    // The key must match type and selection exactly, the same rule that AddressesOf applies.
    auto it = addresses.find({o.type, o.selection});
    out.push_back(detail::ObjectLine(o, it == addresses.end() ? std::string() : it->second));
  }
  return out;
}
TrapCounters Traps() { return M().traps; }
int TrapPort() { return M().trapPort; }
// Also empties the call log and the queued results, not just the map.
void Reset() { M() = detail::Model(); }

// Binds a UDP socket to port 0 on loopback, which makes the system pick a free port, and reads the
// choice back with getsockname. The socket is closed before returning so that the caller can bind
// the port itself. Returns 0 if a step fails.
std::uint16_t FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  if (fd >= 0) ::close(fd);
  return ok ? ntohs(a.sin_port) : 0;
}

// Sends the bytes as one datagram to the given port on loopback. Failures are not reported; a test
// notices them when nothing arrives.
void SendDatagram(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::close(fd);
}

}  // namespace openview::testing
