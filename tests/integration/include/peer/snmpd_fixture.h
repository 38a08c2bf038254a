// net-snmp's programs as peers on loopback: an snmpd with a configuration of
// the test's own in a temporary folder (communities, sysObjectID, override
// lines, pass_persist scripts for tables) on a port picked at run time, a
// snmptrapd that prints what it receives, and the command-line tools as
// oracles. Every start waits for the peer with a bounded retry, and every peer
// is stopped by its process id.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "peer/process.h"

namespace peer {

// A subtree served by a script speaking the pass_persist protocol.
struct PassPersist {
  std::string base;         // ".1.3.6.1.4.1.63217.9"
  std::string interpreter;  // "python3" or "sh", found in the system's folders
  std::string script;       // the script's text
};

// One object of a scripted table: the OID below the table's base (".1.1.3"),
// the pass_persist type word ("integer", "counter", "gauge", "timeticks",
// "string", "ipaddress", "objectid", "octet") and the value as the protocol
// writes it.
struct TableObject {
  std::string suffix;
  std::string type;
  std::string value;
};
// A python3 pass_persist script serving `objects` under `base`, read-only.
PassPersist TableScript(const std::string& base, const std::vector<TableObject>& objects);

struct SnmpdConfig {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: a free one
  std::string roCommunity = "public";
  std::string rwCommunity = "private";
  std::string sysObjectId = ".1.3.6.1.4.1.63217.3.16.1";
  std::vector<std::string> lines;  // more snmpd.conf lines ("override ...")
  std::vector<PassPersist> passPersist;
};

// One line of `snmpwalk -On -Oq`: numeric OID (with its leading dot) and value.
using WalkLine = std::pair<std::string, std::string>;

class Snmpd {
 public:
  // Null, with the reason in `error`, when snmpd is missing or never answers.
  static std::unique_ptr<Snmpd> Start(const SnmpdConfig& config, std::string* error = nullptr);
  ~Snmpd();
  Snmpd(const Snmpd&) = delete;
  Snmpd& operator=(const Snmpd&) = delete;

  const std::string& address() const { return address_; }
  std::uint16_t port() const { return port_; }
  std::string endpoint() const { return address_ + ":" + std::to_string(port_); }
  const std::filesystem::path& folder() const { return dir_.path(); }
  std::string Log() const;
  void Stop();

  // The tools against this agent: SNMPv1, numeric OIDs, no MIB files, no retries.
  RunResult Get(const std::string& oid, const std::string& community = "public") const;
  RunResult GetNext(const std::string& oid, const std::string& community = "public") const;
  RunResult Set(const std::string& oid, char type, const std::string& value,
                const std::string& community = "private") const;
  std::vector<WalkLine> Walk(const std::string& oid, const std::string& community = "public") const;

 private:
  Snmpd() = default;
  TempDir dir_{"snmpd"};
  std::string address_;
  std::uint16_t port_ = 0;
  std::unique_ptr<Child> child_;
};

// snmptrapd printing "agent generic specific varbinds" per trap.
class Snmptrapd {
 public:
  static std::unique_ptr<Snmptrapd> Start(const std::string& address, std::uint16_t port = 0,
                                          std::string* error = nullptr);
  ~Snmptrapd();
  Snmptrapd(const Snmptrapd&) = delete;
  Snmptrapd& operator=(const Snmptrapd&) = delete;

  std::uint16_t port() const { return port_; }
  // The trap lines printed so far (start-up chatter left out).
  std::vector<std::string> Traps() const;
  // Waits (bounded) until at least `count` trap lines were printed.
  bool WaitForTraps(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  std::string Log() const;

 private:
  Snmptrapd() = default;
  TempDir dir_{"trapd"};
  std::uint16_t port_ = 0;
  std::unique_ptr<Child> child_;
};

// The start of a net-snmp tool's argv: SNMPv1, numeric OIDs, no MIB files,
// no retries, 2 s; the endpoint and OIDs follow.
std::vector<std::string> ToolArgs(const std::string& tool, const std::string& community);

// `snmpwalk -On -Oq` output parsed into lines.
std::vector<WalkLine> ParseWalk(const std::string& output);

}  // namespace peer
