#include "model.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "openview/ov.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sstream>

#include "win/testing.h"

namespace openview::detail {

Model& M() {
  static Model model;
  static const bool hooked = [] {
    win::testing::AddResetHook([] { model = Model(); });
    return true;
  }();
  (void)hooked;
  return model;
}

std::optional<int> Injected(const std::string& call) {
  auto it = M().injected.find(call);
  if (it == M().injected.end() || it->second.empty()) return std::nullopt;
  int r = it->second.front();
  it->second.pop_front();
  return r;
}

int Log(const std::string& call, const std::string& args, int result) {
  M().log.push_back({call, args, result});
  return result;
}

std::string Field(const BYTE* p, std::size_t size) {
  if (!p) return {};
  std::size_t n = 0;
  while (n < size && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

void PutField(BYTE* p, std::size_t size, const std::string& text) {
  if (!p || size == 0) return;
  std::memset(p, 0, size);
  std::memcpy(p, text.data(), std::min(text.size(), size - 1));
}

namespace {

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  if (!s.empty() && s.back() == sep) out.push_back("");
  return out;
}

template <class T>
bool Number(const std::string& s, T& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

// One statement a line, fields separated by tabs:
//   map <name>
//   object <id> <type> <submap> <x,y,w,h> <selection> <label> <address,...>
//   current <id>
bool ParseMap(const std::string& text, Model& into, std::string* error) {
  Model m;
  int number = 0;
  std::istringstream in(text);
  std::string line;
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = Split(line, '\t');
    if (f[0] == "map" && f.size() == 2 && !f[1].empty() && f[1].size() < kMapNameSize) {
      m.mapName = f[1];
    } else if (f[0] == "current" && f.size() == 2) {
      if (!Number(f[1], m.currentObject)) return fail("bad object id");
    } else if (f[0] == "object" && f.size() == 8) {
      testing::Object o;
      if (!Number(f[1], o.id) || o.id == 0) return fail("bad object id");
      if (!Number(f[2], o.type)) return fail("bad object type");
      if (std::any_of(m.objects.begin(), m.objects.end(), [&](const auto& x) { return x.id == o.id; }))
        return fail("object " + f[1] + " given twice");
      std::vector<std::string> pos = Split(f[4], ',');
      if (pos.size() != 4) return fail("a position has four numbers");
      for (int i = 0; i < 4; ++i)
        if (!Number(pos[std::size_t(i)], o.position[std::size_t(i)])) return fail("bad position");
      if (f[5].empty() || f[5].size() >= kAddressText) return fail("a selection name has 1 to 65 characters");
      if (f[6].size() >= kNameText || f[3].size() >= kMapNameSize) return fail("label or submap too long");
      o.submap = f[3];
      o.selection = f[5];
      o.label = f[6];
      if (!f[7].empty())
        for (const std::string& a : Split(f[7], ',')) {
          if (a.empty() || a.size() >= kAddressText) return fail("bad address");
          o.addresses.push_back(a);
        }
      m.objects.push_back(o);
    } else {
      return fail("unknown or malformed statement \"" + f[0] + "\"");
    }
  }
  into.mapName = m.mapName;
  into.objects = std::move(m.objects);
  into.currentObject = m.currentObject;
  return true;
}

std::string MapText(const Model& m) {
  std::ostringstream out;
  out << "map\t" << m.mapName << "\n";
  for (const auto& o : m.objects) {
    out << "object\t" << o.id << "\t" << o.type << "\t" << o.submap << "\t" << o.position[0] << "," << o.position[1]
        << "," << o.position[2] << "," << o.position[3] << "\t" << o.selection << "\t" << o.label << "\t";
    for (std::size_t i = 0; i < o.addresses.size(); ++i) out << (i ? "," : "") << o.addresses[i];
    out << "\n";
  }
  if (m.currentObject) out << "current\t" << m.currentObject << "\n";
  return out.str();
}

}  // namespace openview::detail

namespace openview::testing {

using detail::M;

std::vector<CallRecord> CallLog() { return M().log; }
void ClearCallLog() { M().log.clear(); }
void InjectResult(const std::string& call, int result, int times) {
  for (int i = 0; i < times; ++i) M().injected[call].push_back(result);
}
bool LoadMap(const std::string& text, std::string* error) {
  bool ok = detail::ParseMap(text, M(), error);
  if (ok) detail::Refresh();
  return ok;
}
std::vector<Object> Objects() { return M().objects; }
std::vector<Alarm> Alarms() { return M().alarms; }
std::vector<Category> Categories() { return M().categories; }
std::vector<std::string> AlarmSources() { return M().sources; }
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
TrapCounters Traps() { return M().traps; }
int TrapPort() { return M().trapPort; }
void Reset() { M() = detail::Model(); }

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
