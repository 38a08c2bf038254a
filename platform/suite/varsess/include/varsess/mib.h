// The suite MIB as VARSESS, VARPACK and the simulated agents of the tests
// know it: object names with their OIDs, types, display forms, tables and
// enumeration labels, the tables with the MibInstance fields that form a
// row's instance, and the agent profiles. It is read from "suite.mib" in the
// station's suite folder, which is installed from the built-in copy when
// missing; the file's syntax is described at its top (suite.mib beside this
// library). A malformed line refuses the whole file with its line number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varsess {

constexpr char kMibFileName[] = "suite.mib";

// Longest object name; longest profile names (VARSESS 506 fields of 80 and 86).
constexpr std::size_t kMaxObjectName = 40;
constexpr std::size_t kMaxFirstName = 79;
constexpr std::size_t kMaxSecondName = 85;
// Longest DeviceType text of a profile.
constexpr std::size_t kMaxDeviceType = 15;
// Sub-identifiers of an object's OID (templates hold 16-bit sub-identifiers).
constexpr std::size_t kMaxObjectOid = 40;
constexpr std::size_t kMaxTextSize = 1024;

enum class SmiType { kInteger, kCounter, kGauge, kTimeTicks, kText, kOctets, kHwAddr, kIpAddr, kOid };
enum class Display { kSigned, kUnsigned, kText, kHex, kHwAddr, kIpAddr, kOid };

// MibInstance fields an instance can be made of.
enum class InstancePart : std::uint8_t {
  kL0, kSlot, kPort, kL35, kL39, kB43, kCom, kGrp, kB46, kB47, kB48, kIdx, kW50, kTail
};
constexpr std::size_t kInstancePartCount = 14;
// Offset and width of a part inside a MibInstance (tail: 0, 0).
struct PartField {
  std::size_t offset;
  std::size_t width;
};
PartField FieldOf(InstancePart part);
std::string_view PartName(InstancePart part);

struct MibTable {
  std::string name;
  std::vector<InstancePart> parts;
  bool has_tail() const { return !parts.empty() && parts.back() == InstancePart::kTail; }
};

struct MibObject {
  std::string name;
  std::vector<std::uint32_t> oid;
  SmiType type = SmiType::kInteger;
  Display display = Display::kSigned;
  std::size_t size = 0;  // text and octets: the longest value
  int table = -1;        // index into Mib::tables(); -1 = scalar
  std::vector<std::pair<std::string, std::int32_t>> enums;
  bool scalar() const { return table < 0; }
  // The number a label stands for.
  std::optional<std::int32_t> EnumValue(std::string_view label) const;
};

struct AgentProfile {
  std::int32_t aid1 = 0, aid2 = 0, aid3 = 0;
  std::vector<std::uint32_t> prefix;  // sysObjectID prefix
  std::optional<std::int32_t> module;
  std::string first, second;
  std::string deviceType;  // the DeviceType text NODEKIND gives, "" for none
};

// A trap the suite knows (ALERTSVC builds the trap table from these): its
// enterprise and code (the specific trap for generic 6, else the generic
// trap under 1.3.6.1.2.1.11), the alarm severity, the alarm category's value
// and name, the scalar objects its varbinds carry and the detail text.
struct TrapDefinition {
  std::vector<std::uint32_t> enterprise;
  std::uint16_t code = 0;
  int severity = 0;
  std::uint16_t categoryValue = 0;
  std::string categoryName;
  std::vector<std::string> varbinds;
  std::string detail;
};
constexpr std::size_t kMaxCategoryName = 79;
constexpr std::size_t kMaxTrapDetail = 255;
constexpr std::size_t kMaxTrapVarbinds = 16;

struct MibError {
  int line = 0;
  std::string message;
};

class Mib {
 public:
  const std::vector<MibObject>& objects() const { return objects_; }
  const std::vector<MibTable>& tables() const { return tables_; }
  const std::vector<AgentProfile>& profiles() const { return profiles_; }
  const std::vector<TrapDefinition>& traps() const { return traps_; }

  // Exact, case-sensitive name.
  const MibObject* Find(std::string_view name) const;
  // The object whose OID is the longest prefix of oid (an instance OID), or null.
  const MibObject* FindByOid(const std::vector<std::uint32_t>& oid) const;
  const MibTable* TableOf(const MibObject& object) const;
  const AgentProfile* ProfileByKey(std::int32_t aid3) const;
  // The profile for an agent: longest matching prefix; at equal length one
  // whose module equals the module first, then one without a module.
  const AgentProfile* MatchProfile(const std::vector<std::uint32_t>& sysObjectId,
                                   std::optional<std::int32_t> module) const;

  // Parses a whole file. False with the first bad line's number and reason.
  static bool Parse(std::string_view text, Mib& out, MibError& error);

 private:
  std::vector<MibObject> objects_;
  std::vector<MibTable> tables_;
  std::vector<AgentProfile> profiles_;
  std::vector<TrapDefinition> traps_;
};

// Dotted sub-identifiers ("1.3.6.1"), each below 2^32; false when malformed.
bool ParseOid(std::string_view text, std::vector<std::uint32_t>& out);
std::string OidText(const std::vector<std::uint32_t>& oid);

// The copy built into the library, installed when a station has none.
std::string_view BuiltInMibText();
// <suite folder>/suite.mib.
std::filesystem::path MibFilePath();
// Writes the built-in copy when the station has no MIB file; false when it
// could not be written.
bool InstallMibFile();

// The station's MIB, installed first when missing, read again when the file
// changed. Null (with the reason in `error` and in the debug output) when it
// cannot be read or does not parse.
std::shared_ptr<const Mib> StationMib(MibError* error = nullptr);

}  // namespace varsess
