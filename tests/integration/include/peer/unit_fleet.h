// The simulated hub agents on loopback: one snmpd per agent of the fleet
// description (tests/integration/agents/fleet.json), each on its own address
// 127.0.0.x (x picked at random per test; a member may pin it) and all on one
// UDP port that is free on every one of them, as the station's single
// AgentPort wants. Each snmpd has its member's sysObjectID, random read and
// write communities, and hands the maker's arc to unitagent.py, which serves
// the member's state from the suite MIB and logs sets, reboots, TFTP fetches
// and version changes as JSON lines. Members without an agent only get an
// address where nothing answers. Every process is stopped by its pid.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peer/process.h"
#include "peer/snmpd_fixture.h"

namespace peer {

// Files in the source tree the agents read.
std::filesystem::path UnitAgentScript();
std::filesystem::path FleetFile();
std::filesystem::path SuiteMibFile();

struct FleetMember {
  std::string name;         // also the host name the device store gets
  std::string kind;         // "46k", "52k", "74k", "twinboot", "other"
  std::string sysObjectId;
  std::string mac;          // "0A:3F:D6:46:00:01"
  std::string device;       // the device store's kind: "box", "switch"
  bool agent = true;        // false: an address where nothing answers
  int host = 0;             // pinned last address byte, 0 for a random one
};

// The fleet file's members in file order and its reserved last address bytes.
// Empty, with the reason in *error, when it cannot be read.
std::vector<FleetMember> ReadFleet(const std::filesystem::path& fleet, std::vector<int>* reserved,
                                   std::string* error = nullptr);

// One flat JSON object of string values ({"event":"set","object":...}).
using JsonLine = std::map<std::string, std::string>;
std::optional<JsonLine> ParseJsonLine(const std::string& line);

class UnitAgent {
 public:
  const FleetMember& member() const { return member_; }
  const std::string& address() const { return address_; }
  std::uint16_t port() const { return port_; }
  std::string endpoint() const { return address_ + ":" + std::to_string(port_); }
  const std::string& readCommunity() const { return read_; }
  const std::string& writeCommunity() const { return write_; }
  // Null for a member without an agent.
  const Snmpd* snmpd() const { return snmpd_.get(); }

  // The agent's log lines so far; Events keeps those of one event ("set", ...).
  std::vector<JsonLine> Log() const;
  std::vector<JsonLine> Events(const std::string& event) const;
  // Waits (bounded) until a line of `event` satisfies `match`.
  bool WaitForEvent(const std::string& event, const std::function<bool(const JsonLine&)>& match,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

  // net-snmp's tools against this agent with its communities (SNMPv1).
  RunResult Get(const std::string& oid) const;
  RunResult Set(const std::string& oid, char type, const std::string& value) const;
  std::vector<WalkLine> Walk(const std::string& oid) const;

 private:
  friend class Fleet;
  FleetMember member_;
  std::string address_;
  std::uint16_t port_ = 0;
  std::string read_, write_;
  std::filesystem::path log_;
  std::unique_ptr<Snmpd> snmpd_;
};

struct FleetOptions {
  std::filesystem::path fleet = FleetFile();
  std::vector<std::string> names;  // the members to start; empty: all
  std::string tftp;                // "host:port" the agents load images from
  double rebootDelay = -1;         // seconds; negative keeps the fleet's
};

class Fleet {
 public:
  // Null, with the reason in *error, when an agent does not start.
  static std::unique_ptr<Fleet> Start(const FleetOptions& options, std::string* error = nullptr);
  ~Fleet();
  Fleet(const Fleet&) = delete;
  Fleet& operator=(const Fleet&) = delete;

  std::uint16_t port() const { return port_; }
  const std::vector<std::unique_ptr<UnitAgent>>& agents() const { return agents_; }
  // The member of that name (null when not started).
  const UnitAgent* Find(const std::string& name) const;

  // Enters every member into the current station's device store: host name,
  // device kind, MAC and the two communities.
  bool Register(std::string* error = nullptr) const;

 private:
  Fleet() = default;
  TempDir dir_{"fleet"};
  std::uint16_t port_ = 0;
  std::vector<std::unique_ptr<UnitAgent>> agents_;
};

// tftpd-hpa serving ROOTDIR (a folder of its own, ending in "/") on
// 127.0.0.1 and a free port: in.tftpd -L -p -u <user> -m <map> -a ... ROOTDIR,
// without -s, so agents ask by the absolute ROOTDIR path; the map sends bare
// names to ROOTDIR.
class Tftpd {
 public:
  // Null, with the reason in *error, when it is missing or does not serve.
  static std::unique_ptr<Tftpd> Start(std::string* error = nullptr);
  ~Tftpd();
  Tftpd(const Tftpd&) = delete;
  Tftpd& operator=(const Tftpd&) = delete;

  const std::string& root() const { return root_; }  // ends in "/"
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
  // Writes `text` as ROOTDIR/<name>.
  void Put(const std::string& name, const std::string& text) const;

 private:
  Tftpd() = default;
  TempDir dir_{"tftpd"};
  std::string root_;
  std::uint16_t port_ = 0;
  std::unique_ptr<Child> child_;
};

// A file fetched by TFTP through the agents' own client (null on failure).
std::optional<std::string> TftpFetch(const std::string& endpoint, const std::string& name);

}  // namespace peer
