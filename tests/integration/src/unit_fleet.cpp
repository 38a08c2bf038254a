/*
 * Runs a set of simulated SNMP devices on loopback and gives tests the tools to query them.
 * ReadFleet has the Python agent script describe the fleet file as JSON lines, and Fleet::Start
 * gives the chosen members their addresses, one common port and random communities, then starts an
 * snmpd for those that have an agent. UnitAgent asks its agent through the net-snmp tools and
 * polls the log the script writes, while Fleet::Register enters the members into the device store.
 * Tftpd runs a TFTP server over a folder that tests fill with Put.
 */
#include "peer/unit_fleet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "corlan/corlan.h"
#include "devstore/devstore.h"

namespace peer {
namespace {

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      // Six characters and the terminator take seven bytes, so the escape fits.
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Tries the port by binding it and closing the socket again. The answer holds for that moment
// only, since another process can take the port before snmpd binds it.
bool PortFreeOn(const std::string& address, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return free;
}

std::string RandomHex(std::mt19937_64& random, int digits) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < digits; ++i) s += kDigits[random() % 16];
  return s;
}

// Splits at the colons and reads each part as hex: "00:1a:ff" gives the three bytes 0x00, 0x1a,
// 0xff. An empty text gives no bytes.
std::vector<std::uint8_t> MacBytes(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, ':')) bytes.push_back(std::uint8_t(std::stoul(part, nullptr, 16)));
  return bytes;
}

// Holds the characters without a terminator. The flag is true for text here, whereas Register
// passes false with the raw bytes of the hardware address.
devstore::Attribute Text(const std::string& s) { return {true, std::vector<std::uint8_t>(s.begin(), s.end())}; }

}  // namespace

std::filesystem::path UnitAgentScript() { return std::filesystem::path(PEER_AGENTS_DIR) / "unitagent.py"; }
std::filesystem::path FleetFile() { return std::filesystem::path(PEER_AGENTS_DIR) / "fleet.json"; }
std::filesystem::path SuiteMibFile() { return SUITE_MIB_PATH; }

// Parses one flat object whose values are strings; a bare number, a nested object or a cut-off
// line gives nullopt. The lambdas share the cursor i. A repeated name keeps its last value, and
// text after the closing brace is not looked at.
std::optional<JsonLine> ParseJsonLine(const std::string& line) {
  JsonLine out;
  std::size_t i = 0;
  auto blanks = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  };
  // Reads one quoted string and leaves i just behind its closing quote, where the caller looks for
  // a colon, comma or brace.
  auto text = [&]() -> std::optional<std::string> {
    blanks();
    if (i >= line.size() || line[i] != '"') return std::nullopt;
    std::string s;
    for (++i; i < line.size(); ++i) {
      char c = line[i];
      if (c == '"') {
        ++i;
        return s;
      }
      if (c != '\\') {
        s += c;
        continue;
      }
      if (++i >= line.size()) return std::nullopt;
      switch (line[i]) {
        case 'n': s += '\n'; break;
        case 't': s += '\t'; break;
        case 'r': s += '\r'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'u': {
          // i stands on the u, so the four digits are at i + 1 to i + 4 and the last of them must
          // still be inside the line.
          if (i + 4 >= line.size()) return std::nullopt;
          unsigned long code = std::stoul(line.substr(i + 1, 4), nullptr, 16);
          if (code > 0xFF) return std::nullopt;  // the agents write Latin-1 only
          s += char(code);
          i += 4;
          break;
        }
        // Covers the escaped quote, backslash and slash, which stand for themselves.
        default: s += line[i];
      }
    }
    return std::nullopt;
  };
  blanks();
  if (i >= line.size() || line[i++] != '{') return std::nullopt;
  blanks();
  // An empty object has to be accepted here, because the loop below demands a name first.
  if (i < line.size() && line[i] == '}') return out;
  for (;;) {
    std::optional<std::string> name = text();
    blanks();
    if (!name || i >= line.size() || line[i++] != ':') return std::nullopt;
    std::optional<std::string> value = text();
    if (!value) return std::nullopt;
    out[*name] = *value;
    blanks();
    if (i >= line.size()) return std::nullopt;
    if (line[i] == '}') return out;
    // After a comma the next turn requires another name, so a trailing comma fails the line.
    if (line[i++] != ',') return std::nullopt;
  }
}

// Returns an empty list both on failure and for a fleet without members; only a failure writes to
// error, which is how Start tells the two apart. reserved collects the host numbers that Start
// must not hand out.
std::vector<FleetMember> ReadFleet(const std::filesystem::path& fleet, std::vector<int>* reserved,
                                   std::string* error) {
  std::vector<FleetMember> members;
  std::optional<std::string> python = FindProgram("python3");
  if (!python) {
    if (error) *error = "python3 is not installed";
    return members;
  }
  RunResult r = RunProgram({*python, UnitAgentScript().string(), "--describe", fleet.string()});
  if (r.exitCode != 0) {
    if (error) *error = "the fleet does not read: " + r.errors;
    return members;
  }
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    std::optional<JsonLine> j = ParseJsonLine(line);
    // Output lines that are not flat JSON objects are passed over.
    if (!j) continue;
    if (j->count("reserved")) {
      if (reserved) reserved->push_back(std::stoi((*j)["reserved"]));
      continue;
    }
    FleetMember m;
    // A missing text key reads as an empty string through operator[]. The host must be present as
    // a number, since std::stoi throws otherwise; host 0 asks Start to pick one.
    m.name = (*j)["name"];
    m.kind = (*j)["kind"];
    m.sysObjectId = (*j)["sysObjectID"];
    m.mac = (*j)["mac"];
    m.device = (*j)["device"];
    // Anything but "0" counts as having an agent, a missing key included.
    m.agent = (*j)["agent"] != "0";
    m.host = std::stoi((*j)["host"]);
    members.push_back(m);
  }
  return members;
}

// Reads the whole file again on each call, so it can be polled while the script writes. A last
// line that is only half written has no closing brace, fails to parse and is left out until a
// later call.
std::vector<JsonLine> UnitAgent::Log() const {
  std::vector<JsonLine> lines;
  for (const std::string& line : ReadLines(log_)) {
    if (std::optional<JsonLine> j = ParseJsonLine(line)) lines.push_back(*j);
  }
  return lines;
}

std::vector<JsonLine> UnitAgent::Events(const std::string& event) const {
  std::vector<JsonLine> lines = Log();
  lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const JsonLine& j) {
                auto it = j.find("event");
                return it == j.end() || it->second != event;
              }),
              lines.end());
  return lines;
}

// Looks through the log every 50 ms until the limit. Matching events logged before the call count
// too, so a test that wants a new one must tell it apart in match.
bool UnitAgent::WaitForEvent(const std::string& event, const std::function<bool(const JsonLine&)>& match,
                             std::chrono::milliseconds limit) const {
  return WaitUntil(
      [&] {
        std::vector<JsonLine> lines = Events(event);
        return std::any_of(lines.begin(), lines.end(), match);
      },
      limit, std::chrono::milliseconds(50));
}

RunResult UnitAgent::Get(const std::string& oid) const {
  std::vector<std::string> args = ToolArgs("snmpget", read_);
  args.insert(args.end(), {endpoint(), oid});
  return RunProgram(args);
}

RunResult UnitAgent::Set(const std::string& oid, char type, const std::string& value) const {
  std::vector<std::string> args = ToolArgs("snmpset", write_);
  args.insert(args.end(), {endpoint(), oid, std::string(1, type), value});
  return RunProgram(args);
}

// Gives the walk 60 seconds and parses whatever was printed, without looking at the exit code.
std::vector<WalkLine> UnitAgent::Walk(const std::string& oid) const {
  std::vector<std::string> args = ToolArgs("snmpwalk", read_);
  args.insert(args.end(), {endpoint(), oid});
  return ParseWalk(RunProgram(args, std::chrono::seconds(60)).output);
}

// Makes up to three attempts, each with fresh addresses, port and folder. An attempt whose snmpd
// does not start is dropped with its Fleet, which also ends the agents already running; other
// failures return at once.
std::unique_ptr<Fleet> Fleet::Start(const FleetOptions& options, std::string* error) {
  auto fail = [error](const std::string& why) -> std::unique_ptr<Fleet> {
    if (error) *error = why;
    return nullptr;
  };
  std::vector<int> reserved;
  std::string why;
  std::vector<FleetMember> all = ReadFleet(options.fleet, &reserved, &why);
  if (all.empty()) return fail(why.empty() ? "the fleet is empty" : why);
  std::vector<FleetMember> members;
  for (const FleetMember& m : all) {
    // An empty list of names takes the whole fleet.
    if (options.names.empty() || std::count(options.names.begin(), options.names.end(), m.name)) members.push_back(m);
  }
  // Comparing the counts finds a name that matched nothing. A name listed twice fails as well,
  // since its member is taken once.
  if (!options.names.empty() && members.size() != options.names.size()) return fail("a named member is not in the fleet");
  std::optional<std::string> python = FindProgram("python3");
  if (!python) return fail("python3 is not installed");

  std::mt19937_64 random(std::random_device{}());
  std::string lastError;
  // Addresses and the shared port may be taken by another test meanwhile: try a few.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::unique_ptr<Fleet> fleet(new Fleet());
    std::set<int> taken(reserved.begin(), reserved.end());
    taken.insert(1);
    for (const FleetMember& m : members) {
      // Fixed hosts are entered before the draw, so a random host cannot land on the fixed host of
      // a later member.
      if (m.host) taken.insert(m.host);
    }
    std::vector<std::string> addresses;
    for (const FleetMember& m : members) {
      int host = m.host;
      while (!host) {
        // The remainder runs from 0 to 252, so candidates are 2 to 254. The loop repeats until an
        // unused one turns up, and needs at least one host in that range to be free.
        int candidate = 2 + int(random() % 253);
        if (taken.insert(candidate).second) host = candidate;
      }
      addresses.push_back("127.0.0." + std::to_string(host));
    }
    for (int tries = 0; tries < 20 && !fleet->port_; ++tries) {
      // FreeUdpPort is asked for the first address only. The agents share one port, so the
      // candidate must also bind on the others before it is kept.
      std::uint16_t port = FreeUdpPort(addresses[0].c_str());
      if (port && std::all_of(addresses.begin(), addresses.end(), [&](const std::string& a) { return PortFreeOn(a, port); }))
        fleet->port_ = port;
    }
    if (!fleet->port_) return fail("no UDP port is free on every agent address");

    bool started = true;
    for (std::size_t i = 0; i < members.size() && started; ++i) {
      auto agent = std::make_unique<UnitAgent>();
      agent->member_ = members[i];
      agent->address_ = addresses[i];
      agent->port_ = fleet->port_;
      // Random communities of 16 characters keep the agents apart: a request sent to the wrong one
      // carries a community it does not know. The first letter keeps the read and write names
      // different.
      agent->read_ = "r" + RandomHex(random, 15);
      agent->write_ = "w" + RandomHex(random, 15);
      const std::filesystem::path folder = fleet->dir_.path() / members[i].name;
      std::filesystem::create_directories(folder);
      agent->log_ = folder / "agent.log";
      // A member without an agent still gets its address, communities and folder, but no state
      // file and no snmpd, so requests to it go unanswered.
      if (members[i].agent) {
        const std::filesystem::path state = folder / "state.json";
        std::ofstream out(state);
        out << "{\"fleet\": " << JsonString(options.fleet.string()) << ", \"name\": " << JsonString(members[i].name)
            << ", \"address\": " << JsonString(addresses[i]) << ", \"tftp\": " << JsonString(options.tftp)
            << ", \"log\": " << JsonString(agent->log_.string());
        // A negative delay leaves the key out of the state file.
        if (options.rebootDelay >= 0) out << ", \"rebootDelay\": " << options.rebootDelay;
        out << "}\n";
        // The file must be complete on disk before snmpd starts, because the script is given its
        // path.
        out.close();
        SnmpdConfig config;
        config.address = addresses[i];
        config.port = fleet->port_;
        config.roCommunity = agent->read_;
        config.rwCommunity = agent->write_;
        config.sysObjectId = members[i].sysObjectId;
        // pass_persist makes snmpd hand requests for this arc to one long-running script, which
        // gets the MIB file and this member's state file as arguments.
        config.lines.push_back("pass_persist .1.3.6.1.4.1.63217 " + *python + " " + UnitAgentScript().string() + " " +
                               SuiteMibFile().string() + " " + state.string());
        agent->snmpd_ = Snmpd::Start(config, &lastError);
        if (!agent->snmpd_) {
          started = false;
        } else {
          // snmpd starts the script on the first request into the arc: have
          // that wait here, not in the test's first request.
          agent->snmpd_->GetNext(".1.3.6.1.4.1.63217", agent->read_);
        }
      }
      fleet->agents_.push_back(std::move(agent));
    }
    if (started) return fleet;
  }
  return fail("an agent did not start: " + lastError);
}

// The agents (and their snmpd) go before the folder they run in.
Fleet::~Fleet() = default;

// The fleet keeps ownership, so the pointer is good only while the fleet lives. An unknown name
// gives null.
const UnitAgent* Fleet::Find(const std::string& name) const {
  for (const auto& agent : agents_) {
    if (agent->member().name == name) return agent.get();
  }
  return nullptr;
}

// Enters the members one after another and stops at the first that fails; nothing here takes back
// those entered before it.
bool Fleet::Register(std::string* error) const {
  std::string why;
  std::unique_ptr<devstore::Store> store = devstore::Store::Open(&why);
  if (!store) {
    if (error) *error = "the device store does not open: " + why;
    return false;
  }
  for (const auto& agent : agents_) {
    corlan::NetAddr addr;
    if (!corlan::TextToNetAddr(addr.bytes.data(), agent->address().c_str())) return false;
    std::optional<std::int64_t> id = store->AddDevice(addr);
    const FleetMember& m = agent->member();
    // The chain stops at the first failure, so *id is read only after AddDevice gave an id.
    bool ok = id && store->SetAttribute(*id, devstore::kAttrHostName, Text(m.name)) &&
              store->SetAttribute(*id, devstore::kAttrKind, Text(m.device)) &&
              store->SetAttribute(*id, devstore::kAttrHwAddr, {false, MacBytes(m.mac)}) &&
              store->PutDescription(addr, {m.name, 0, agent->readCommunity(), agent->writeCommunity()});
    if (!ok) {
      if (error) *error = "the device store refused " + m.name + ": " + store->last_error();
      return false;
    }
  }
  return true;
}

// Fetches one file through the agent script's own client. A missing Python and a failed transfer
// both give nullopt, while an empty file gives an empty string.
std::optional<std::string> TftpFetch(const std::string& endpoint, const std::string& name) {
  std::optional<std::string> python = FindProgram("python3");
  if (!python) return std::nullopt;
  RunResult r = RunProgram({*python, UnitAgentScript().string(), "--fetch", endpoint, name}, std::chrono::seconds(10));
  if (r.exitCode != 0) return std::nullopt;
  return r.output;
}

std::unique_ptr<Tftpd> Tftpd::Start(std::string* error) {
  auto fail = [error](const std::string& why) -> std::unique_ptr<Tftpd> {
    if (error) *error = why;
    return nullptr;
  };
  std::optional<std::string> tftpd = FindProgram("in.tftpd");
  if (!tftpd) return fail("tftpd-hpa (in.tftpd) is not installed");
  // in.tftpd would otherwise run as nobody. It is told to run as the test's own user, who owns the
  // folder it serves.
  const passwd* user = ::getpwuid(::geteuid());
  if (!user) return fail("the test's user has no name");
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::unique_ptr<Tftpd> server(new Tftpd());
    const std::filesystem::path dir = server->dir_.path();
    // The closing slash matters: the map rule, the probe and Put append a file name directly to
    // root_.
    server->root_ = (dir / "root").string() + "/";
    std::filesystem::create_directories(server->root_);
    // The rule puts root_ before names that do not start with a slash, so "probe.txt" becomes
    // root_ + "probe.txt" and full paths stay as they are. The temporary stream closes here,
    // before the server reads the map.
    std::ofstream(dir / "map") << "r ^([^/]) " << server->root_ << "\\1\n";
    server->port_ = FreeUdpPort("127.0.0.1");
    // -L keeps the server in the foreground, so that the child stays the serving process and
    // Running and Stop apply to it.
    server->child_ = std::make_unique<Child>(
        std::vector<std::string>{*tftpd, "-L", "-p", "-u", user->pw_name, "-m", (dir / "map").string(), "-a",
                                 server->endpoint(), server->root_},
        std::vector<std::string>{}, dir / "tftpd.log");
    if (!server->child_->started()) return fail("in.tftpd did not start");
    // Served both ways the agents ask: by a bare name and by the ROOTDIR path.
    const std::string probe = "probe " + std::to_string(::getpid()) + "\n";
    server->Put("probe.txt", probe);
    bool serves = WaitUntil(
        [&] {
          // A server that has ended also ends the wait, rather than using up the ten seconds.
          return !server->child_->Running() || (TftpFetch(server->endpoint(), "probe.txt") == probe &&
                                                TftpFetch(server->endpoint(), server->root_ + "probe.txt") == probe);
        },
        std::chrono::seconds(10), std::chrono::milliseconds(100));
    std::filesystem::remove(server->root_ + "probe.txt");
    // serves is true for an ended server too, so Running is asked again. An ended one leads to
    // another attempt on a new port; one that runs without serving fails at once, as a new port
    // would not help.
    if (serves && server->child_->Running()) return server;
    if (server->child_->Running()) return fail("in.tftpd does not serve " + server->root_);
  }
  return fail("in.tftpd ended at start (port taken, or -u refused)");
}

Tftpd::~Tftpd() {
  // This body runs before the members are destroyed, so the server is stopped before dir_ goes.
  if (child_) child_->Stop();
}

// Replaces the file if it exists. The temporary stream closes at the end of the statement, so the
// text can be fetched once Put returns.
void Tftpd::Put(const std::string& name, const std::string& text) const {
  std::ofstream(root_ + name, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace peer
