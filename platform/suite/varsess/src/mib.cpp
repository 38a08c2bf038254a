/*
 * Parses the suite MIB text into vectors of tables, objects, profiles and traps, and serves one
 * shared, cached result. StationMib installs the file if missing, compares its state with the
 * cached copy and, when they differ, passes the text to Mib::Parse, which gives each line to a
 * Parser. A statement is checked completely before it is appended, and the first bad line discards
 * the whole result. Order in the file matters: a table must precede the objects that name it, and
 * an object the traps that carry it. Lookups scan the vectors and return pointers into the Mib, so
 * a caller must hold the shared_ptr while using them.
 */
#include "varsess/mib.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "win/station.h"
#include "win/trace.h"

namespace varsess {

namespace {

// Offsets are bytes inside a MibInstance, so they must follow that layout exactly: l0 covers bytes
// 0 to 3, slot is byte 4, port byte 5. FieldOf, PartName and the table statement all search this
// list, so a new InstancePart needs a row here.
constexpr struct {
  const char* name;
  InstancePart part;
  PartField field;
} kParts[] = {
    {"l0", InstancePart::kL0, {0, 4}},    {"slot", InstancePart::kSlot, {4, 1}},
    {"port", InstancePart::kPort, {5, 1}}, {"l35", InstancePart::kL35, {35, 4}},
    {"l39", InstancePart::kL39, {39, 4}}, {"b43", InstancePart::kB43, {43, 1}},
    {"com", InstancePart::kCom, {44, 1}}, {"grp", InstancePart::kGrp, {45, 1}},
    {"b46", InstancePart::kB46, {46, 1}}, {"b47", InstancePart::kB47, {47, 1}},
    {"b48", InstancePart::kB48, {48, 1}}, {"idx", InstancePart::kIdx, {49, 1}},
    {"w50", InstancePart::kW50, {50, 2}}, {"tail", InstancePart::kTail, {0, 0}},
};

constexpr struct {
  const char* name;
  SmiType type;
} kTypes[] = {
    {"integer", SmiType::kInteger}, {"counter", SmiType::kCounter}, {"gauge", SmiType::kGauge},
    {"timeticks", SmiType::kTimeTicks}, {"text", SmiType::kText}, {"octets", SmiType::kOctets},
    {"hwaddr", SmiType::kHwAddr}, {"ipaddr", SmiType::kIpAddr}, {"oid", SmiType::kOid},
};

constexpr struct {
  const char* name;
  Display display;
} kDisplays[] = {
    {"signed", Display::kSigned}, {"unsigned", Display::kUnsigned}, {"text", Display::kText},
    {"hex", Display::kHex},       {"hwaddr", Display::kHwAddr},     {"ipaddr", Display::kIpAddr},
    {"oid", Display::kOid},
};

// Text and octets may each be shown as text or hex, and a hwaddr also as hex, while ipaddr and oid
// have a single form. Object() calls this once both words are known, so later code can rely on the
// pair matching.
bool DisplayFits(SmiType t, Display d) {
  switch (t) {
    case SmiType::kInteger:
    case SmiType::kCounter:
    case SmiType::kGauge:
    case SmiType::kTimeTicks:
      return d == Display::kSigned || d == Display::kUnsigned;
    case SmiType::kText:
    case SmiType::kOctets:
      return d == Display::kText || d == Display::kHex;
    case SmiType::kHwAddr:
      return d == Display::kHwAddr || d == Display::kHex;
    case SmiType::kIpAddr:
      return d == Display::kIpAddr;
    case SmiType::kOid:
      return d == Display::kOid;
  }
  return false;
}

// Length max itself is allowed. Commas, '=' and blanks are refused, which lets enumeration and
// varbind lists be split at those characters. The casts are needed because isalpha and isalnum are
// undefined for negative char values.
bool ValidName(std::string_view s, std::size_t max) {
  if (s.empty() || s.size() > max || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

// The whole text must be one number that fits T: "12x", "+5" and "" fail, as does "65536" for a
// 16-bit target. After a false result `out` may still have been written ("12x" leaves 12), so
// callers must not use it.
template <class T>
bool ParseNumber(std::string_view s, T& out) {
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The words are views into `line`, not copies. They live only as long as its text, and Trap() uses
// their addresses to find its place in the line.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Blanks at the end of the line leave an empty last word, which is dropped here.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Lives for one file. It appends to the vectors of the Mib being built and keeps name indexes
// beside them, to find duplicates and to resolve references to earlier lines.
class Parser {
 public:
  explicit Parser(std::vector<MibObject>& o, std::vector<MibTable>& t, std::vector<AgentProfile>& p,
                  std::vector<TrapDefinition>& traps)
      : objects_(o), tables_(t), profiles_(p), traps_(traps) {}

  // Empty on success, else the reason.
  std::string Line(std::string_view line) {
    // A '#' starts a comment anywhere in the line, also inside a trap's detail text, so that text
    // cannot contain one.
    if (std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    // Files with CRLF line ends keep the '\r' here, as Parse splits at '\n' only. It would
    // otherwise become part of the last word.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> w = Words(line);
    if (w.empty()) return {};
    if (w[0] == "table") return Table(w);
    if (w[0] == "object") return Object(w);
    if (w[0] == "profile") return Profile(w);
    // Trap also gets the line itself, because the spacing inside its detail text is lost in the
    // words.
    if (w[0] == "trap") return Trap(line, w);
    return "unknown statement \"" + std::string(w[0]) + "\"";
  }

 private:
  std::string Table(const std::vector<std::string_view>& w) {
    if (w.size() < 3) return "a table needs a name and at least one instance part";
    if (!ValidName(w[1], kMaxObjectName)) return "bad table name";
    if (tableIndex_.count(std::string(w[1]))) return "table " + std::string(w[1]) + " defined twice";
    MibTable t;
    t.name = std::string(w[1]);
    for (std::size_t i = 2; i < w.size(); ++i) {
      auto it = std::find_if(std::begin(kParts), std::end(kParts), [&](const auto& p) { return w[i] == p.name; });
      if (it == std::end(kParts)) return "unknown instance part \"" + std::string(w[i]) + "\"";
      if (std::find(t.parts.begin(), t.parts.end(), it->part) != t.parts.end()) return "instance part given twice";
      // Checked before each further part is added, so nothing can follow a tail.
      // MibTable::has_tail() looks at the last part only and depends on this.
      if (!t.parts.empty() && t.parts.back() == InstancePart::kTail) return "tail must be the last instance part";
      t.parts.push_back(it->part);
    }
    // The index is taken before push_back and so equals the new table's position. Tables are only
    // appended, so the indexes stored in objects stay valid.
    tableIndex_[t.name] = int(tables_.size());
    tables_.push_back(std::move(t));
    return {};
  }

  // Four fixed words after the keyword, then size, table and enum options in any order. The object
  // enters the vectors and indexes only at the end, when every check has passed.
  std::string Object(const std::vector<std::string_view>& w) {
    if (w.size() < 5) return "an object needs a name, an OID, a type and a display form";
    MibObject o;
    if (!ValidName(w[1], kMaxObjectName)) return "bad object name";
    o.name = std::string(w[1]);
    if (objectNames_.count(o.name)) return "object " + o.name + " defined twice";
    if (!ParseOid(w[2], o.oid) || o.oid.size() < 2 || o.oid.size() > kMaxObjectOid) return "bad OID";
    if (std::any_of(o.oid.begin(), o.oid.end(), [](std::uint32_t v) { return v > 0xFFFF; }))
      return "OID sub-identifier above 65535";
    // Duplicates are compared in the rewritten form, so "1.3.06" and "1.3.6" count as the same
    // OID.
    std::string oidText = OidText(o.oid);
    if (oids_.count(oidText)) return "OID " + oidText + " given twice";
    auto type = std::find_if(std::begin(kTypes), std::end(kTypes), [&](const auto& t) { return w[3] == t.name; });
    if (type == std::end(kTypes)) return "unknown type \"" + std::string(w[3]) + "\"";
    o.type = type->type;
    auto disp = std::find_if(std::begin(kDisplays), std::end(kDisplays), [&](const auto& d) { return w[4] == d.name; });
    if (disp == std::end(kDisplays)) return "unknown display form \"" + std::string(w[4]) + "\"";
    o.display = disp->display;
    if (!DisplayFits(o.type, o.display)) return "display form does not fit the type";
    // Defaults come before the option loop so that a size option can replace them. Other types
    // keep 0.
    if (o.type == SmiType::kText) o.size = 255;  // a DisplayString holds up to 255
    if (o.type == SmiType::kOctets) o.size = 64;
    for (std::size_t i = 5; i < w.size(); ++i) {
      // An option keyword that is the last word, without its value, fails this test and ends in
      // the "unexpected" message. The same holds for the options of profiles and traps.
      if (w[i] == "size" && i + 1 < w.size()) {
        if (o.type != SmiType::kText && o.type != SmiType::kOctets) return "size is for text and octets only";
        std::size_t n = 0;
        if (!ParseNumber(w[++i], n) || n == 0 || n > kMaxTextSize) return "bad size";
        o.size = n;
      } else if (w[i] == "table" && i + 1 < w.size()) {
        auto it = tableIndex_.find(std::string(w[++i]));
        if (it == tableIndex_.end()) return "unknown table \"" + std::string(w[i]) + "\"";
        o.table = it->second;
      } else if (w[i] == "enum" && i + 1 < w.size()) {
        if (o.type != SmiType::kInteger) return "enum is for integer objects only";
        std::string_view list = w[++i];
        // Takes one item per round: "up=1,down=2" gives "up=1" with "down=2" left, then "down=2"
        // with nothing left. An empty item between two commas has no '=' and is refused. Values
        // may be negative.
        while (!list.empty()) {
          std::size_t comma = list.find(',');
          std::string_view item = list.substr(0, comma);
          list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
          std::size_t eq = item.find('=');
          std::int32_t v = 0;
          if (eq == std::string_view::npos || !ValidName(item.substr(0, eq), kMaxObjectName) ||
              !ParseNumber(item.substr(eq + 1), v))
            return "bad enumeration \"" + std::string(item) + "\"";
          std::string label(item.substr(0, eq));
          // Labels must be unique within the object, because EnumValue returns the first match.
          // Two labels may share a number.
          if (o.EnumValue(label)) return "label " + label + " given twice";
          o.enums.emplace_back(label, v);
        }
        if (o.enums.empty()) return "empty enumeration";
      } else {
        return "unexpected \"" + std::string(w[i]) + "\"";
      }
    }
    objectNames_.insert({o.name, 0});
    oids_.insert({oidText, 0});
    objects_.push_back(std::move(o));
    return {};
  }

  // AID 3 is the profile's key and must be unique and positive, which leaves 0 free to mean "not
  // identified". The oid, aid and names options are required; module and type are optional.
  std::string Profile(const std::vector<std::string_view>& w) {
    AgentProfile p;
    if (w.size() < 2 || !ParseNumber(w[1], p.aid3) || p.aid3 <= 0) return "a profile needs a positive AID 3";
    if (std::any_of(profiles_.begin(), profiles_.end(), [&](const AgentProfile& q) { return q.aid3 == p.aid3; }))
      return "profile " + std::string(w[1]) + " defined twice";
    bool haveOid = false, haveAid = false, haveNames = false;
    for (std::size_t i = 2; i < w.size(); ++i) {
      if (w[i] == "oid" && i + 1 < w.size()) {
        // Unlike an object's OID, a prefix may have sub-identifiers above 65535 and may consist of
        // a single one.
        if (!ParseOid(w[++i], p.prefix) || p.prefix.empty()) return "bad sysObjectID prefix";
        haveOid = true;
      } else if (w[i] == "module" && i + 1 < w.size()) {
        std::int32_t m = 0;
        if (!ParseNumber(w[++i], m)) return "bad module type";
        p.module = m;
      } else if (w[i] == "aid" && i + 2 < w.size()) {
        // Both numbers are read ahead of i, which is moved past them afterwards. The loop
        // condition has already made sure that two words follow.
        if (!ParseNumber(w[i + 1], p.aid1) || !ParseNumber(w[i + 2], p.aid2) || p.aid1 == 0 || p.aid2 == 0)
          return "AID 1 and 2 must be nonzero numbers";
        i += 2;
        haveAid = true;
      } else if (w[i] == "type" && i + 1 < w.size()) {
        // Model numbers: letters, digits, '_' and '-', a digit first too.
        if (!ValidName("t" + std::string(w[i + 1]), kMaxDeviceType + 1)) return "bad device type";
        // The "t" was added for the check only, and the limit was raised by one to match. The word
        // is stored as written, with at most 15 characters.
        p.deviceType = std::string(w[++i]);
      } else if (w[i] == "names" && i + 2 < w.size()) {
        // These limits leave room for the terminating zero in the 80 and 86 byte fields that
        // GetAgentNames fills.
        if (!ValidName(w[i + 1], kMaxFirstName) || !ValidName(w[i + 2], kMaxSecondName)) return "bad profile names";
        p.first = std::string(w[i + 1]);
        p.second = std::string(w[i + 2]);
        i += 2;
        haveNames = true;
      } else {
        return "unexpected \"" + std::string(w[i]) + "\"";
      }
    }
    if (!haveOid || !haveAid || !haveNames) return "a profile needs oid, aid and names";
    profiles_.push_back(std::move(p));
    return {};
  }

  // Enterprise and code come first, then the options. Severity, category and detail are required,
  // varbinds are not; detail takes the rest of the line and so has to come last.
  std::string Trap(std::string_view line, const std::vector<std::string_view>& w) {
    TrapDefinition t;
    if (w.size() < 3 || !ParseOid(w[1], t.enterprise) || t.enterprise.size() < 2 || t.enterprise.size() > kMaxObjectOid ||
        std::any_of(t.enterprise.begin(), t.enterprise.end(), [](std::uint32_t v) { return v > 0xFFFF; }))
      return "a trap needs an enterprise OID of 2 to 40 sub-identifiers up to 65535";
    // The code is 16 bits wide, so ParseNumber itself refuses anything above 65535 or below 0.
    if (!ParseNumber(w[2], t.code)) return "bad trap code";
    bool haveSeverity = false, haveCategory = false;
    for (std::size_t i = 3; i < w.size(); ++i) {
      if (w[i] == "severity" && i + 1 < w.size()) {
        if (!ParseNumber(w[++i], t.severity) || t.severity < 0 || t.severity > 0xFFFF) return "bad severity";
        haveSeverity = true;
      } else if (w[i] == "category" && i + 2 < w.size()) {
        if (!ParseNumber(w[i + 1], t.categoryValue)) return "bad category value";
        std::string name(w[i + 2]);
        if (name.size() > kMaxCategoryName) return "category name above 79 characters";
        // A category name must be one word in the file, so underscores stand for its spaces:
        // "Link_State" is stored as "Link State".
        std::replace(name.begin(), name.end(), '_', ' ');
        t.categoryName = name;
        i += 2;
        haveCategory = true;
      } else if (w[i] == "varbinds" && i + 1 < w.size()) {
        std::string_view list = w[++i];
        while (!list.empty()) {
          std::size_t comma = list.find(',');
          std::string name(list.substr(0, comma));
          list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
          // The index tells whether the object was defined on an earlier line; the scan after it
          // tells whether it is a scalar. Each case has its own message.
          auto it = objectNames_.find(name);
          if (it == objectNames_.end()) return "unknown object \"" + name + "\"";
          if (!std::any_of(objects_.begin(), objects_.end(), [&](const MibObject& o) { return o.name == name && o.scalar(); }))
            return "trap varbind " + name + " is not a scalar";
          t.varbinds.push_back(name);
        }
        if (t.varbinds.empty() || t.varbinds.size() > kMaxTrapVarbinds) return "1 to 16 varbinds";
      } else if (w[i] == "detail") {
        // w[i] points into `line`, so the pointer difference is its offset. In "trap 1.3 1 detail
        // Link  down" the word detail starts at 11 and is 6 long, so the text is cut at 17 and
        // trimmed to "Link  down" with both inner spaces kept.
        std::string_view rest = line.substr(std::size_t(w[i].data() - line.data()) + w[i].size());
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
        if (rest.empty() || rest.size() > kMaxTrapDetail) return "detail text of 1 to 255 characters";
        t.detail = std::string(rest);
        break;
      } else {
        return "unexpected \"" + std::string(w[i]) + "\"";
      }
    }
    if (!haveSeverity || !haveCategory || t.detail.empty()) return "a trap needs severity, category and detail";
    // Enterprise and code together identify a trap, so the same code may appear again under
    // another enterprise.
    if (std::any_of(traps_.begin(), traps_.end(),
                    [&](const TrapDefinition& q) { return q.enterprise == t.enterprise && q.code == t.code; }))
      return "trap " + OidText(t.enterprise) + " " + std::to_string(t.code) + " defined twice";
    traps_.push_back(std::move(t));
    return {};
  }

  std::vector<MibObject>& objects_;
  std::vector<MibTable>& tables_;
  std::vector<AgentProfile>& profiles_;
  std::vector<TrapDefinition>& traps_;
  std::map<std::string, int> tableIndex_;
  // This map and oids_ serve as sets: only the keys matter, and the stored 0 is not read.
  std::map<std::string, int> objectNames_;
  std::map<std::string, int> oids_;
};

// The size test must come first, because std::equal reads as many elements of oid as prefix has.
// An OID is a prefix of itself.
bool IsPrefix(const std::vector<std::uint32_t>& prefix, const std::vector<std::uint32_t>& oid) {
  return prefix.size() <= oid.size() && std::equal(prefix.begin(), prefix.end(), oid.begin());
}

}  // namespace

// A width of 0 marks a part without a fixed field: the tail, or a value that is not in the list.
PartField FieldOf(InstancePart part) {
  for (const auto& p : kParts)
    if (p.part == part) return p.field;
  return {0, 0};
}

std::string_view PartName(InstancePart part) {
  for (const auto& p : kParts)
    if (p.part == part) return p.name;
  return {};
}

std::optional<std::int32_t> MibObject::EnumValue(std::string_view label) const {
  for (const auto& [l, v] : enums)
    if (l == label) return v;
  return std::nullopt;
}

// `out` is cleared first and holds the numbers read so far when the result is false. An empty
// piece, as in "1..3" or "1.3.", is refused by ParseNumber.
bool ParseOid(std::string_view text, std::vector<std::uint32_t>& out) {
  out.clear();
  if (text.empty()) return false;
  while (true) {
    std::size_t dot = text.find('.');
    std::uint32_t v = 0;
    if (!ParseNumber(text.substr(0, dot), v)) return false;
    out.push_back(v);
    if (dot == std::string_view::npos) return true;
    text = text.substr(dot + 1);
    // Bounds the work on an overlong text: a dot after the 129th number ends the parse. Object and
    // Trap apply their own lower limit of 40.
    if (out.size() > 128) return false;
  }
}

std::string OidText(const std::vector<std::uint32_t>& oid) {
  std::string s;
  for (std::size_t i = 0; i < oid.size(); ++i) {
    if (i) s += '.';
    s += std::to_string(oid[i]);
  }
  return s;
}

const MibObject* Mib::Find(std::string_view name) const {
  for (const auto& o : objects_)
    if (o.name == name) return &o;
  return nullptr;
}

const MibObject* Mib::FindByOid(const std::vector<std::uint32_t>& oid) const {
  const MibObject* best = nullptr;
  for (const auto& o : objects_)
    if (IsPrefix(o.oid, oid) && (!best || o.oid.size() > best->oid.size())) best = &o;
  return best;
}

// Null for a scalar, and also for an index outside this Mib's tables.
const MibTable* Mib::TableOf(const MibObject& object) const {
  if (object.table < 0 || std::size_t(object.table) >= tables_.size()) return nullptr;
  return &tables_[std::size_t(object.table)];
}

const AgentProfile* Mib::ProfileByKey(std::int32_t aid3) const {
  for (const auto& p : profiles_)
    if (p.aid3 == aid3) return &p;
  return nullptr;
}

const AgentProfile* Mib::MatchProfile(const std::vector<std::uint32_t>& sysObjectId,
                                      std::optional<std::int32_t> module) const {
  const AgentProfile* best = nullptr;
  // Doubling the length makes one more sub-identifier outweigh a module: a prefix of 8 with a
  // module ranks 17, a prefix of 9 without one ranks 18. The module decides only between equal
  // lengths.
  auto rank = [&](const AgentProfile& p) { return p.prefix.size() * 2 + (p.module ? 1 : 0); };
  for (const auto& p : profiles_) {
    if (!IsPrefix(p.prefix, sysObjectId)) continue;
    // A profile that names a module is passed over when the agent's module is unknown, not only
    // when it differs.
    if (p.module && (!module || *module != *p.module)) continue;
    // Strictly greater, so of two equally ranked profiles the one earlier in the file wins.
    if (!best || rank(p) > rank(*best)) best = &p;
  }
  return best;
}

// Works on a local Mib and moves it to `out` only after the last line, so a failed parse leaves
// `out` as it was.
bool Mib::Parse(std::string_view text, Mib& out, MibError& error) {
  Mib mib;
  Parser parser(mib.objects_, mib.tables_, mib.profiles_, mib.traps_);
  int number = 0;
  while (!text.empty()) {
    // Counted from 1, with blank and comment lines included, so the number matches what an editor
    // shows.
    ++number;
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // The length counts comments and a '\r', but not the '\n'.
    if (line.size() > 1024) {
      error = {number, "line too long"};
      return false;
    }
    if (std::string why = parser.Line(line); !why.empty()) {
      error = {number, why};
      return false;
    }
  }
  out = std::move(mib);
  return true;
}

std::filesystem::path MibFilePath() { return win::StationFolder("suite") / kMibFileName; }

// A file that is already there is kept, even one that does not parse, so a station's own edits
// survive.
bool InstallMibFile() {
  std::filesystem::path path = MibFilePath();
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return true;
  return win::WriteFileAtomically(path, BuiltInMibText());
}

std::shared_ptr<const Mib> StationMib(MibError* error) {
  // Desktop-wide, as library data was: one parsed copy per file state.
  static std::mutex lock;
  static std::string cachedPath;
  static std::int64_t cachedTime = 0;
  static std::int64_t cachedSize = -1;
  static std::shared_ptr<const Mib> cached;
  // Held through the file read and the parse, so callers that arrive together parse a changed file
  // once and the rest get the cached copy.
  std::lock_guard<std::mutex> guard(lock);

  MibError local;
  MibError& err = error ? *error : local;
  if (!InstallMibFile()) {
    err = {0, "cannot install " + MibFilePath().string()};
    ::OutputDebugString(("VARSESS: " + err.message + "\n").c_str());
    return nullptr;
  }
  std::filesystem::path path = MibFilePath();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    err = {0, "cannot read " + path.string()};
    ::OutputDebugString(("VARSESS: " + err.message + "\n").c_str());
    return nullptr;
  }
  // Taken before the file is read. If the file changes in between, the older time is stored with
  // the newer text, and the next call sees a difference and reads again.
  std::int64_t mtime = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  if (cached && cachedPath == path.string() && cachedTime == mtime && cachedSize == st.st_size) return cached;

  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  // A file that could not be opened leaves `in` failed without end of file, which is caught here.
  if (!in.good() && !in.eof()) {
    err = {0, "cannot read " + path.string()};
    ::OutputDebugString(("VARSESS: " + err.message + "\n").c_str());
    return nullptr;
  }
  // A new object for each file state. Callers that still hold the previous Mib keep it unchanged
  // until they release it.
  auto mib = std::make_shared<Mib>();
  if (!Mib::Parse(buffer.str(), *mib, err)) {
    ::OutputDebugString(
        ("VARSESS: " + path.string() + " line " + std::to_string(err.line) + ": " + err.message + "\n").c_str());
    return nullptr;
  }
  // Reached only after a successful parse. A bad file therefore gives null on each call and is
  // parsed again, until it is corrected.
  cached = mib;
  cachedPath = path.string();
  cachedTime = mtime;
  cachedSize = st.st_size;
  return cached;
}

}  // namespace varsess
