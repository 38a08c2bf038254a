/*
 * Runs net-snmp's snmpd and snmptrapd as child processes, each with its own configuration, state
 * and log in a temporary directory. Start writes the configuration, spawns the daemon and waits
 * until it is ready; it returns null with a reason when that fails. Requests then go through the
 * command line tools, whose numeric output is parsed back into OID and value pairs. Received traps
 * are read from the receiver's log. TableScript generates the Python program that snmpd queries
 * for a scripted table.
 */
#include "peer/snmpd_fixture.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace peer {
namespace {

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// The tool must be installed, as the lookup is dereferenced unchecked. The list ends with the
// options, so callers append the endpoint first and then the OID. One try of 2 seconds bounds an
// unanswered request.
std::vector<std::string> ToolArgs(const std::string& tool, const std::string& community) {
  return {*FindProgram(tool), "-v1", "-c", community, "-m", "", "-On", "-Oq", "-r", "0", "-t", "2"};
}

std::vector<WalkLine> ParseWalk(const std::string& output) {
  std::vector<WalkLine> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    // With -On each result starts with a dot, so tool messages and the later lines of a multi-line
    // value are dropped.
    if (line.empty() || line[0] != '.') continue;
    std::size_t space = line.find(' ');
    if (space == std::string::npos) {
      lines.emplace_back(line, "");
    } else {
      // Only the first blank splits: '.1.3.6 "row one"' gives .1.3.6 and "row one" with its quotes
      // and inner blank.
      lines.emplace_back(line.substr(0, space), line.substr(space + 1));
    }
  }
  return lines;
}

std::unique_ptr<Snmpd> Snmpd::Start(const SnmpdConfig& config, std::string* error) {
  auto fail = [error](const std::string& why) -> std::unique_ptr<Snmpd> {
    if (error) *error = why;
    return nullptr;
  };
  std::optional<std::string> snmpd = FindProgram("snmpd");
  if (!snmpd || !FindProgram("snmpget")) return fail("snmpd or snmpget is not installed");

  // A picked port may be taken by the time snmpd binds it: try a few.
  std::string lastLog;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Each attempt gets a new object and thus a new directory, so no configuration or log carries
    // over. The previous agent is destroyed at the end of its turn, which also stops its process.
    std::unique_ptr<Snmpd> agent(new Snmpd());
    const std::filesystem::path dir = agent->dir_.path();
    agent->address_ = config.address;
    agent->port_ = config.port ? config.port : FreeUdpPort(config.address.c_str());
    std::ofstream conf(dir / "snmpd.conf");
    conf << "agentaddress udp:" << agent->endpoint() << "\n";
    conf << "rocommunity " << config.roCommunity << " 127.0.0.0/8\n";
    conf << "rwcommunity " << config.rwCommunity << " 127.0.0.0/8\n";
    if (!config.sysObjectId.empty()) conf << "sysobjectid " << config.sysObjectId << "\n";
    for (const std::string& line : config.lines) conf << line << "\n";
    int n = 0;
    for (const PassPersist& p : config.passPersist) {
      std::optional<std::string> interpreter = FindProgram(p.interpreter);
      if (!interpreter) return fail(p.interpreter + " is not installed");
      const std::filesystem::path script = dir / ("table" + std::to_string(n++));
      // The temporary stream closes at the end of this statement, so the script is complete before
      // snmpd can run it. Its first line names the interpreter, which is why the file is made
      // executable.
      std::ofstream(script) << "#!" << *interpreter << "\n" << p.script;
      ::chmod(script.c_str(), 0700);
      conf << "pass_persist " << p.base << " " << script.string() << "\n";
    }
    // conf would otherwise stay open until the end of the loop body, with text possibly still
    // unwritten when snmpd reads the file.
    conf.close();
    const std::filesystem::path log = dir / "snmpd.log";
    // -f keeps snmpd in the foreground, so the spawned pid is the daemon itself and Stop reaches
    // it. -Lo logs to standard output, which Child sends to the log file. -C with -c reads only
    // this configuration, and the persistent directory keeps saved state out of the system's.
    agent->child_ = std::make_unique<Child>(
        std::vector<std::string>{*snmpd, "-f", "-Lo", "-C", "-c", (dir / "snmpd.conf").string(), "-p",
                                 (dir / "snmpd.pid").string()},
        std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + (dir / "persist").string(), "MIBS="}, log);
    if (!agent->child_->started()) return fail("snmpd did not start");
    bool ready = WaitUntil(
        [&] {
          // A dead agent ends the wait at once instead of using up the 10 seconds; Running is
          // asked again below to tell this from a real answer.
          if (!agent->child_->Running()) return true;
          RunResult r = RunProgram({*FindProgram("snmpget"), "-v1", "-c", config.roCommunity, "-m", "", "-r", "0", "-t",
                             "0.3", agent->endpoint(), ".1.3.6.1.2.1.1.2.0"},
                            std::chrono::seconds(3));
          return r.exitCode == 0;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(50));
    if (ready && agent->child_->Running()) return agent;
    // Must be read before the turn ends, because the log goes away with the agent's directory.
    lastLog = ReadFile(log);
    if (config.port) break;  // the caller's port: no other to try
  }
  return fail("snmpd did not answer; its log:\n" + lastLog);
}

Snmpd::~Snmpd() { Stop(); }

// May be called repeatedly. The directory stays until the object is destroyed, so Log still works
// afterwards.
void Snmpd::Stop() {
  if (child_) child_->Stop();
}

std::string Snmpd::Log() const { return ReadFile(dir_.path() / "snmpd.log"); }

RunResult Snmpd::Get(const std::string& oid, const std::string& community) const {
  std::vector<std::string> args = ToolArgs("snmpget", community);
  args.push_back(endpoint());
  args.push_back(oid);
  return RunProgram(args);
}

RunResult Snmpd::GetNext(const std::string& oid, const std::string& community) const {
  std::vector<std::string> args = ToolArgs("snmpgetnext", community);
  args.push_back(endpoint());
  args.push_back(oid);
  return RunProgram(args);
}

// type is snmpset's one-letter code, passed as an argument of its own: 'i' and "42" set an
// integer.
RunResult Snmpd::Set(const std::string& oid, char type, const std::string& value, const std::string& community) const {
  std::vector<std::string> args = ToolArgs("snmpset", community);
  args.insert(args.end(), {endpoint(), oid, std::string(1, type), value});
  return RunProgram(args);
}

std::vector<WalkLine> Snmpd::Walk(const std::string& oid, const std::string& community) const {
  std::vector<std::string> args = ToolArgs("snmpwalk", community);
  args.push_back(endpoint());
  args.push_back(oid);
  // A walk is many requests, hence the longer limit. The exit code is not looked at: a walk that
  // fails midway returns the lines printed so far.
  return ParseWalk(RunProgram(args, std::chrono::seconds(60)).output);
}

// Unlike the agent, the receiver gets a single attempt: if a picked port is taken before snmptrapd
// binds it, Start fails.
std::unique_ptr<Snmptrapd> Snmptrapd::Start(const std::string& address, std::uint16_t port, std::string* error) {
  auto fail = [error](const std::string& why) -> std::unique_ptr<Snmptrapd> {
    if (error) *error = why;
    return nullptr;
  };
  std::optional<std::string> trapd = FindProgram("snmptrapd");
  if (!trapd) return fail("snmptrapd is not installed");
  std::unique_ptr<Snmptrapd> receiver(new Snmptrapd());
  const std::filesystem::path dir = receiver->dir_.path();
  receiver->port_ = port ? port : FreeUdpPort(address.c_str());
  std::ofstream(dir / "snmptrapd.conf") << "disableAuthorization yes\n";
  // The format given to -F is a contract with Traps: "TRAP " marks the lines to keep, and the
  // closing newline separates one trap from the next.
  receiver->child_ = std::make_unique<Child>(
      std::vector<std::string>{*trapd, "-f", "-Lo", "-C", "-c", (dir / "snmptrapd.conf").string(), "-m", "",
                               "-On", "--disableAuthorization=yes", "-F", "TRAP %a %w %q %v\n",
                               "udp:" + address + ":" + std::to_string(receiver->port_)},
      std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + (dir / "persist").string(), "MIBS="}, dir / "snmptrapd.log");
  if (!receiver->child_->started()) return fail("snmptrapd did not start");
  // It prints its version line once it listens.
  bool ready = WaitUntil(
      [&] {
        // The receiver has nothing to answer a probe with, so its log is watched instead. As with
        // the agent, an early exit ends the wait and is told apart below.
        return !receiver->child_->Running() || receiver->Log().find("NET-SNMP version") != std::string::npos;
      },
      std::chrono::seconds(10));
  if (!ready || !receiver->child_->Running()) return fail("snmptrapd did not start; its log:\n" + receiver->Log());
  return receiver;
}

Snmptrapd::~Snmptrapd() {
  if (child_) child_->Stop();
}

std::string Snmptrapd::Log() const { return ReadFile(dir_.path() / "snmptrapd.log"); }

std::vector<std::string> Snmptrapd::Traps() const {
  // The whole log is read again on each call, so the result holds the traps since the start,
  // oldest first, and not just new ones.
  std::vector<std::string> traps;
  std::istringstream in(Log());
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("TRAP ", 0) == 0) traps.push_back(line.substr(5));
  }
  return traps;
}

bool Snmptrapd::WaitForTraps(std::size_t count, std::chrono::milliseconds limit) const {
  return WaitUntil([&] { return Traps().size() >= count; }, limit);
}

}  // namespace peer

namespace peer {

// Returns a Python program speaking snmpd's pass_persist protocol: commands arrive as lines on
// standard input and the process stays up between requests.
PassPersist TableScript(const std::string& base, const std::vector<TableObject>& objects) {
  std::ostringstream s;
  s << "import sys, bisect\n"
       "BASE = '" << base << "'\n"
       "ROWS = [\n";
  for (const TableObject& o : objects) {
    // Texts are pasted in unescaped. A value may hold blanks and single quotes, but a backslash is
    // read as a Python escape and three quotes in a row would end the literal.
    s << "  ('" << o.suffix << "', '" << o.type << "', '''" << o.value << "'''),\n";
  }
  // Keys are tuples of integers, so .2 sorts before .10, as SNMP demands and plain text would not.
  // get needs an exact hit; getnext takes the first key above the one asked, so with rows .1.1.1
  // and .1.1.2 asking after .1.1.1 gives .1.1.2, and after the last row NONE. Each answer is
  // flushed because snmpd waits for it on a pipe. set consumes its two further lines, which would
  // otherwise be read as commands.
  s << "]\n"
       "def key(oid):\n"
       "    return tuple(int(x) for x in oid.strip('.').split('.') if x != '')\n"
       "TABLE = sorted((key(BASE + s), BASE + s, t, v) for (s, t, v) in ROWS)\n"
       "KEYS = [r[0] for r in TABLE]\n"
       "def answer(row):\n"
       "    if row is None:\n"
       "        sys.stdout.write('NONE\\n')\n"
       "    else:\n"
       "        sys.stdout.write(row[1] + '\\n' + row[2] + '\\n' + row[3] + '\\n')\n"
       "    sys.stdout.flush()\n"
       "while True:\n"
       "    line = sys.stdin.readline()\n"
       "    if not line:\n"
       "        break\n"
       "    cmd = line.strip()\n"
       "    if cmd == 'PING':\n"
       "        sys.stdout.write('PONG\\n'); sys.stdout.flush()\n"
       "    elif cmd == 'get':\n"
       "        k = key(sys.stdin.readline())\n"
       "        i = bisect.bisect_left(KEYS, k)\n"
       "        answer(TABLE[i] if i < len(KEYS) and KEYS[i] == k else None)\n"
       "    elif cmd == 'getnext':\n"
       "        k = key(sys.stdin.readline())\n"
       "        i = bisect.bisect_right(KEYS, k)\n"
       "        answer(TABLE[i] if i < len(KEYS) else None)\n"
       "    elif cmd == 'set':\n"
       "        sys.stdin.readline(); sys.stdin.readline()\n"
       "        sys.stdout.write('not-writable\\n'); sys.stdout.flush()\n"
       "    elif cmd == '':\n"
       "        continue\n"
       "    else:\n"
       "        sys.stdout.write('NONE\\n'); sys.stdout.flush()\n";
  // The interpreter is only named here; Snmpd::Start finds its path and fails if it is not
  // installed.
  return PassPersist{base, "python3", s.str()};
}

}  // namespace peer
