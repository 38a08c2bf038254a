/*
 * Runs the finding pass of the upgrade dialog: it asks one agent after another what it is and
 * builds a device record from the answers. Replies arrive as handles; they are decoded into rows
 * of typed values, and each decoded reply picks the next request for that agent's family. The
 * record under construction lives in m_scratch and is copied into the device table once its module
 * is known. Sub-modules of chassis agents are added afterwards as records that directly follow
 * their agent. Small helpers above the dialog code parse object identifiers and versions and
 * choose target images from tables passed in by the caller.
 */
#include "bootward/finding.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "agentrec/mibinstance.h"
#include "agentsrv/agentsrv.h"
#include "bootward/bootward.h"
#include "bootward/bwstrings.h"
#include "bootward/cfgfile.h"
#include "bootward/upgrade.h"
#include "corlan/corlan.h"
#include "provkit/records.h"
#include "translator/bytes.h"
#include "translator/hpd.h"
#include "translator/svctemplate.h"
#include "varpack/varpack.h"
#include "varsess/mib.h"
#include "win/memory.h"
#include "win/strings.h"
#include "win/trace.h"

namespace bootward {

using translator::ReadLe16;

namespace {

// Eight sub-identifiers that nClassify demands before it looks at the ninth and tenth.
constexpr std::uint16_t kArc[] = {1, 3, 6, 1, 4, 1, 63217, 3};
// Extends kArc by 16 and 1. Agents under this prefix are queried at slot 1, whatever slot they
// report.
constexpr std::uint16_t kSlotOne[] = {1, 3, 6, 1, 4, 1, 63217, 3, 16, 1};

// Reply message places in kReplyMessages.
enum : int {
  // Each value is an index into kReplyMessages, so the order here and the order of that table have
  // to change together.
  kMsgSysObjId = 0,
  kMsgMySlotId,
  kMsg46kInfo,
  kMsgMaintVer,
  kMsg52kOthIf,
  kMsg52kInfo,
  kMsg52kComponents,
  kMsg52kStores,
  kMsgPrbImage,
  kMsg74kChasType,
  kMsg74kVer,
  kMsg74kCfg,
  kMsg74kImg,
  kFindingMessages
};

// Values of these types are read by ReadRow as four little-endian bytes and compared by bValueIs
// as numbers.
bool IsNumberType(WORD type) {
  return type == translator::kTypeInteger || type == translator::kTypeCounter || type == translator::kTypeGauge ||
         type == translator::kTypeTimeTicks || type == translator::kTypeUnsignedInteger;
}

bool HasPrefix(const std::uint16_t* oid, std::size_t words, const std::uint16_t* prefix, std::size_t n) {
  // The length test comes first so that a short identifier is never read past its end.
  if (words < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (oid[i] != prefix[i]) return false;
  return true;
}

std::size_t OidWords(const std::uint16_t* oid, std::size_t max) {
  std::size_t n = 0;
  while (n < max && oid[n] != 0) ++n;
  return n;
}

std::string AddressText(const std::uint8_t* addr) {
  // One byte longer than the longest address text and zero-filled, so the result is terminated.
  char text[corlan::kNetAddrTextMax + 1] = {};
  corlan::NetAddrToText(addr, text);
  return text;
}

// Reads one row of bindings starting at `row`; `end` bounds every value.
bool ReadRow(const std::uint8_t* descriptor, WORD count, const std::uint8_t* row, const std::uint8_t* dataStart,
             const std::uint8_t* end, ReplyRow* out) {
  // The position is carried from one entry to the next: LocateValue starts from the previous value
  // and writes the new place back. Entries must therefore be visited in descriptor order, with
  // none skipped.
  const std::uint8_t* value = row;
  for (WORD i = 0; i < count; ++i) {
    const std::uint8_t* entry = nullptr;
    if (varpack::GetObjectEntry(descriptor, i, &entry) != 0 || !entry) return false;
    ReplyValue v;
    const char* name = reinterpret_cast<const char*>(entry + varpack::kEntName);
    // At most 41 bytes are taken, so a name that fills its field needs no terminator.
    v.name.assign(name, strnlen(name, 41));
    v.type = ReadLe16(entry + varpack::kEntType);
    if (varpack::LocateValue(i, value, ReadLe16(entry + varpack::kEntLayout), v.type, 0, &value, nullptr) != 0 ||
        !value)
      return false;
    const std::size_t field = ReadLe16(entry + varpack::kEntFieldSize);
    const std::size_t lengthAt = ReadLe16(entry + varpack::kEntLengthAt);
    // A value needs its field size, or the end of its two-byte length word if that lies further
    // on. With a field of 4 and a length word at offset 10 the need is 12; an offset of 0 means
    // there is no length word.
    const std::size_t need = std::max(field, lengthAt ? lengthAt + 2 : 0);
    // Testing value against end first keeps the subtraction from going negative and turning into a
    // huge size. The whole check has to precede ConvertValue, which reads the value.
    if (value < dataStart || value > end || std::size_t(end - value) < need) return false;
    char* text = varpack::AllocValueText(entry, v.type, 0, nullptr, 0);
    if (!text) return false;
    // Bounds the reads of text and identifiers below; at least 1 even when the entry gives a size
    // of 0.
    const std::size_t room = std::max<std::size_t>(ReadLe16(entry + varpack::kEntValueSize), 1);
    const std::uint8_t* p = value;
    if (varpack::ConvertValue(entry, v.type, 0, nullptr, &p, text) != 0) {
      varpack::FreeValueText(text);
      return false;
    }
    // A null pointer after a successful conversion means the agent gave no value. The entry is
    // still added to the row, with present left false.
    if (p) {
      v.present = true;
      if (IsNumberType(v.type)) {
        // Bytes 01 02 00 00 give 513. The result is signed, so an unsigned counter or gauge with
        // its top bit set comes out negative.
        v.integer = LONG(DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24));
      } else if (v.type == translator::kTypeOid) {
        // The first condition amounts to w < room / 2: with a room of 8 bytes, words 0 to 3 are
        // read. The second leaves space for the terminating zero in a record's fixed array.
        for (std::size_t w = 0; w + 1 < room / 2 + 1 && w < kObjectIdWords - 1; ++w) {
          const std::uint16_t sub = std::uint16_t(p[2 * w] | (p[2 * w + 1] << 8));
          if (sub == 0) break;
          v.oid.push_back(sub);
        }
      } else if (v.type == translator::kTypeIpAddress) {
        std::memcpy(v.addr.data(), p, v.addr.size());
      } else {
        const char* t = reinterpret_cast<const char*>(p);
        v.text.assign(t, strnlen(t, room));
      }
    }
    // Everything wanted has been copied into v by now, so nothing kept in the row refers to the
    // text buffer.
    varpack::FreeValueText(text);
    out->push_back(std::move(v));
  }
  return true;
}

}  // namespace

// Checks the header and the descriptor against their sizes before any value is touched, then reads
// one row for a get or the counted rows for a walk. If a later row fails, the rows before it stay
// in the vector, so the return value has to be tested.
BOOL bReadReplyRows(const std::uint8_t* hpd, std::size_t hpdSize, const std::uint8_t* descriptor,
                    std::size_t descriptorSize, std::vector<ReplyRow>* rows, std::array<std::uint8_t, 11>* dest) {
  rows->clear();
  if (!hpd || !descriptor || hpdSize < translator::kHpdShortHeaderSize) return FALSE;
  if (hpd[translator::kHpdForm] != translator::kHpdShortForm) return FALSE;
  // Copied before the descriptor is examined, so the caller learns which agent answered even when
  // the rows turn out to be unreadable.
  if (dest) std::memcpy(dest->data(), hpd + translator::kHpdDest, dest->size());
  if (descriptorSize < varpack::kDescEntries || std::memcmp(descriptor, "VPD1", 4) != 0) return FALSE;
  const WORD count = ReadLe16(descriptor + varpack::kDescCount);
  // An empty descriptor is refused, and so is one whose size cannot hold the number of entries it
  // claims.
  if (count == 0 || descriptorSize < varpack::DescriptorSize(count)) return FALSE;
  const std::size_t fixed = ReadLe16(hpd + translator::kHpdFixedSize);
  const std::size_t dataStart = translator::kHpdShortHeaderSize + fixed;
  if (dataStart > hpdSize) return FALSE;
  const std::uint8_t* first = hpd + dataStart;
  const std::uint8_t* end = hpd + hpdSize;
  // A rows offset of 0xFFFF marks a reply with a single row, which has no row count or stride.
  const bool walk = ReadLe16(descriptor + varpack::kDescRowsOffset) != 0xFFFF;
  WORD n = 1;
  std::size_t stride = 0;
  if (walk) {
    // The row count sits four bytes before the data, so the fixed part has to be at least that
    // long for the read to stay inside it.
    if (fixed < 4) return FALSE;
    stride = varpack::RowStride(descriptor);
    if (stride == 0) return FALSE;
    n = ReadLe16(first - 4);
    // Rows the block does not hold are not read.
    const std::size_t room = (hpdSize - dataStart) / stride;
    // With 100 data bytes and a stride of 30 there is room for 3 rows, and a count of 4 is
    // refused. A count of 0 passes and gives an empty list with a TRUE result, so callers test for
    // that themselves.
    if (n > room) return FALSE;
  }
  for (WORD r = 0; r < n; ++r) {
    ReplyRow row;
    const std::uint8_t* rowStart = first + r * stride;
    // In a walk each row is bounded by its own stride, so a bad offset cannot pull in bytes of the
    // next row.
    if (!ReadRow(descriptor, count, rowStart, first, walk ? std::min(end, rowStart + stride) : end, &row))
      return FALSE;
    rows->push_back(std::move(row));
  }
  return TRUE;
}

// Takes over the reply handle and frees it on every path, so the caller must not use it again. The
// return value says whether the reply and its descriptor could be locked; pbRead says separately
// whether the rows could be decoded.
BOOL bTakeReply(HGLOBAL hHpd, std::vector<ReplyRow>* rows, std::array<std::uint8_t, 11>* dest, bool* pbRead) {
  bool locked = false;
  *pbRead = false;
  if (auto* p = static_cast<std::uint8_t*>(corlan::TrackedLock(hHpd, __FILE__, __LINE__))) {
    const std::size_t size = GlobalSize(hHpd);
    // The descriptor handle is a 16-bit word in the header, so it is read only if the block is
    // large enough to contain a header.
    HGLOBAL hDesc{size >= translator::kHpdShortHeaderSize ? ReadLe16(p + translator::kHpdDescriptor) : WORD(0)};
    if (auto* d = hDesc ? static_cast<std::uint8_t*>(corlan::TrackedLock(hDesc, __FILE__, __LINE__)) : nullptr) {
      locked = true;
      *pbRead = bReadReplyRows(p, size, d, GlobalSize(hDesc), rows, dest) != 0;
      corlan::TrackedUnlock(hDesc, __FILE__, __LINE__);
    }
    corlan::TrackedUnlock(hHpd, __FILE__, __LINE__);
  }
  varpack::FreeHpd(hHpd);
  return locked ? TRUE : FALSE;
}

// Tells whether a value read back from an agent equals the text that was sent, comparing by type
// instead of as plain text. An absent value never matches.
bool bValueIs(const ReplyValue& v, const std::string& sent) {
  if (!v.present) return false;
  if (IsNumberType(v.type)) {
    if (std::shared_ptr<const varsess::Mib> mib = varsess::StationMib()) {
      // Cuts the instance off the name, so that "abc.3" is looked up as "abc". If the object
      // defines the sent text as an enumerated name, its number decides the result; otherwise the
      // text is parsed below.
      const std::size_t end = v.name.find_first_of(". ");
      if (const varsess::MibObject* o = mib->Find(v.name.substr(0, end)))
        if (std::optional<std::int32_t> n = o->EnumValue(sent)) return v.integer == LONG(*n);
    }
    // Eleven characters are enough for the longest 32-bit value, "-2147483648".
    if (sent.empty() || sent.size() > 11) return false;
    char* stop = nullptr;
    const long n = std::strtol(sent.c_str(), &stop, 10);
    // The parse has to reach the end of the text, so "12x" does not match 12.
    return stop && *stop == '\0' && v.integer == LONG(n);
  }
  if (v.type == translator::kTypeIpAddress) {
    std::uint8_t addr[11] = {};
    return corlan::TextToNetAddr(addr, sent.c_str()) != 0 && corlan::EqualNetAddr(addr, v.addr.data());
  }
  // Object identifiers are not compared: being present is enough.
  if (v.type == translator::kTypeOid) return true;
  return v.text == sent;
}

// Matches a target written as digit, dot, digit, digit against a version text that separates all
// three numbers. Target "5.12" becomes "5.1.2", and "V5.1.2 x" matches because the scan starts at
// the first digit and text after the compared part is ignored. Other target shapes return false.
bool bTwinBootImageIs(const std::string& t, const std::string& verDate) {
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  if (t.size() != 4 || !digit(t[0]) || t[1] != '.' || !digit(t[2]) || !digit(t[3])) return false;
  const std::string target = t.substr(0, 3) + "." + t.substr(3);
  std::size_t at = 0;
  while (at < verDate.size() && !digit(verDate[at])) ++at;
  return verDate.compare(at, target.size(), target) == 0;
}

// Fills sub index, module and version from one row of the store table, and succeeds only if all
// three were found. The columns must arrive in the order sub index, store index, type, version,
// because later columns depend on flags set by earlier ones.
bool bReadStoreRow(const ReplyRow& row, const std::vector<PruRow>& prus, DeviceRec* store) {
  bool sub = false, type = false, version = false;
  for (const ReplyValue& v : row) {
    switch (iMatchName(v, {"hvChasStoreSubIndx", "hvChasStoreIndx", "hvChasStoreType", "hvChasStoreCntntVer"})) {
      case 0:
        store->nSubIndx = std::int16_t(v.integer);
        sub = true;
        break;
      case 1:
        // Store index 2 disqualifies the row. The type column may set its flag again afterwards,
        // but the sub index has already gone by, so sub stays false and the version is not taken.
        if (v.integer == 2) sub = type = false;
        break;
      case 2: {
        const int pru = iPruRow(v.oid.data(), v.oid.size(), prus);
        if (pru >= 0) {
          store->nModuleId = std::int16_t(prus[std::size_t(pru)].componentType);
          vStoreObjectId(*store, v.oid);
          type = true;
        }
        break;
      }
      case 3:
        // The version is parsed only once the row is known to name a sub-module of a listed type.
        if (sub && type && bStoreVersion(v.text, *store)) version = true;
        break;
      default: break;
    }
  }
  return sub && type && version;
}

// Returns the position of the first listed name contained in the value's name, or -1. It is a
// substring search, so an instance suffix does no harm, but a listed name that is part of a longer
// one would catch it too.
int iMatchName(const ReplyValue& v, const std::vector<const char*>& names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (v.name.find(names[i]) != std::string::npos) return int(i);
  return -1;
}

// n counts from 1. The result is long so that -1 for a missing sub-identifier stays distinct from
// 65535.
long lSubId(const std::uint16_t* oid, std::size_t words, std::size_t n) {
  const std::size_t len = OidWords(oid, words);
  return n >= 1 && n <= len ? long(oid[n - 1]) : -1;
}

void vStoreObjectId(DeviceRec& rec, const std::vector<std::uint16_t>& oid) {
  // Clearing first and stopping one word short keeps a zero at the end, which OidWords relies on
  // to find the length.
  std::memset(rec.awObjectId, 0, sizeof rec.awObjectId);
  for (std::size_t i = 0; i < oid.size() && i < kObjectIdWords - 1; ++i) rec.awObjectId[i] = oid[i];
}

// Maps an identifier to a device family, or to 0 if it lies outside kArc or no row matches.
std::int16_t nClassify(const std::uint16_t* oid, std::size_t words, const std::vector<AgcTypeRow>& rows) {
  std::int16_t family = 0;
  const std::size_t len = OidWords(oid, words);
  if (!HasPrefix(oid, len, kArc, 8)) return family;
  const long nine = lSubId(oid, words, 9), ten = lSubId(oid, words, 10);
  // The search does not stop at a match, so the last matching row wins. A b of 0 accepts any tenth
  // sub-identifier: with rows (5, 0, 1) and then (5, 2, 3), an identifier continuing 5.2 gets
  // family 3 and one continuing 5.9 gets family 1. General rows must therefore precede specific
  // ones.
  for (const AgcTypeRow& r : rows)
    if (nine == r.a && (r.b == 0 || ten == r.b)) family = std::int16_t(r.c);
  return family;
}

bool bSlotOnePrefix(const std::uint16_t* oid, std::size_t words) {
  return HasPrefix(oid, OidWords(oid, words), kSlotOne, 10);
}

namespace {
// Reads leading digits and ignores the rest, so "12b" gives 12 and an empty string gives 0.
long Decimal(const std::string& s) {
  long v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    v = v * 10 + (c - '0');
    // Stopping at the 16-bit maximum keeps the callers' casts to int16_t in range and the sum from
    // overflowing.
    if (v > 32767) return 32767;
  }
  return v;
}
// Empty parts are kept, so "5..1" gives "5", "" and "1". There is at least one part even for an
// empty string, which is why callers use parts[0] without a check.
std::vector<std::string> SplitDots(const std::string& s) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t dot = s.find('.', from);
    parts.push_back(s.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  return parts;
}
}  // namespace

void vDottedVersion(const std::string& text, DeviceRec& rec) {
  rec.nMajorVer = rec.nMinorVer = rec.nMaintVer = 0;
  // Text of 20 characters or more is not parsed and leaves the version at 0.0.0.
  if (text.size() >= 20) return;
  const std::vector<std::string> parts = SplitDots(text);
  // The major version is the single leading digit, while minor and maintenance take whole numbers:
  // "5.10.2" gives 5, 10 and 2.
  if (!parts[0].empty() && std::isdigit(static_cast<unsigned char>(parts[0][0]))) rec.nMajorVer = std::int16_t(parts[0][0] - '0');
  if (parts.size() > 1) rec.nMinorVer = std::int16_t(Decimal(parts[1]));
  if (parts.size() > 2) rec.nMaintVer = std::int16_t(Decimal(parts[2]));
}

// Fills the three numbers from successive runs of digits, with one character of any kind between
// them: "5.1.2" and "5-1-2" both give 5, 1 and 2. The text should start with a digit, since for
// "V5.1" the major is 0 and the 5 lands in the minor. Numbers not reached become 0.
void vDigitRunVersion(const std::string& text, DeviceRec& rec) {
  std::int16_t* fields[] = {&rec.nMajorVer, &rec.nMinorVer, &rec.nMaintVer};
  std::size_t at = 0;
  for (std::int16_t* f : fields) {
    long v = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      // Clamping at every digit keeps the product small however long the run is.
      v = std::min(v * 10 + (text[at] - '0'), 32767L);
      ++at;
    }
    *f = std::int16_t(v);
    if (at < text.size()) ++at;
  }
}

// Skips anything before the first digit, so "Rel 4.20.1" gives 4, 20 and 1. Empty text is the one
// failure; text without digits succeeds with 0.0.0.
bool bStoreVersion(const std::string& text, DeviceRec& rec) {
  if (text.empty()) return false;
  std::size_t at = 0;
  while (at < text.size() && !std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  const std::vector<std::string> parts = SplitDots(text.substr(at));
  rec.nMajorVer = std::int16_t(Decimal(parts[0]));
  rec.nMinorVer = std::int16_t(parts.size() > 1 ? Decimal(parts[1]) : 0);
  rec.nMaintVer = std::int16_t(parts.size() > 2 ? Decimal(parts[2]) : 0);
  return true;
}

// Sets the flag if the record's version reaches a threshold listed for its module. Module id,
// major and minor must be filled in before the call. The flag is not cleared here when no row
// applies.
void vApplyTwinBoot(DeviceRec& rec, const std::vector<TwinBootRow>& rows) {
  for (const TwinBootRow& r : rows) {
    if (r.moduleId != rec.nModuleId) continue;
    // With a threshold of 5.1, versions 5.1, 5.2 and 6.0 qualify and 5.0 does not.
    if (rec.nMajorVer > r.major || (rec.nMajorVer == r.major && rec.nMinorVer >= r.minor)) {
      rec.bTwinBoot = 1;
      return;
    }
  }
}

void vStoreAgentName(char* field, std::size_t size, const std::string& value, bool lower) {
  std::memset(field, 0, size);
  std::string v = value;
  // A name that is too long is replaced as a whole instead of being cut, since a shortened file
  // name could name another file. The replacement keeps its capitals even when lower is set.
  if (v.size() > kAgentCfgNameMax || v.size() >= size) v = "INVALID";
  else if (lower)
    for (char& c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
  std::memcpy(field, v.c_str(), std::min(v.size(), size - 1));
}

// Splits at the last backslash, slash or colon: "c:\img\a.bin" gives "a.bin", and a path ending in
// a separator gives an empty name.
std::string sLeafName(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Picks the highest image version for the record's module that is above the running one, or
// "none". Module id and all three version numbers must be set first.
void vTargetVersion(DeviceRec& rec, const std::vector<ImageEntry>& images) {
  const std::string current = win::Format("%1d.%1d%1d", int(rec.nMajorVer), int(rec.nMinorVer), int(rec.nMaintVer));
  std::string best = current;
  bool greater = false;
  for (const ImageEntry& e : images) {
    if (e.moduleId != rec.nModuleId) continue;
    // Versions are compared as text in the form digit, dot, digit, digit. A module at 5.1.2 is
    // written "5.12": images "5.11" and "5.20" give the target "5.20", while "5.11" alone gives
    // "none". The comparison works character by character, so it depends on the image table using
    // the same form.
    if (strcasecmp(e.version.c_str(), best.c_str()) > 0) {
      best = e.version;
      greater = true;
    }
  }
  std::memset(rec.szTargetVer, 0, sizeof rec.szTargetVer);
  const std::string target = greater ? best : "none";
  std::memcpy(rec.szTargetVer, target.c_str(), std::min(target.size(), sizeof rec.szTargetVer - 1));
}

// Copies the image name for the record's target version and returns its length. A result of 0
// means there is nothing to load or the name does not fit, and out is then left untouched.
int iFindModuleImage(char* out, std::size_t size, const DeviceRec& rec, const std::vector<ImageEntry>& images) {
  const std::string current = win::Format("%1d.%1d%1d", int(rec.nMajorVer), int(rec.nMinorVer), int(rec.nMaintVer));
  std::string target(rec.szTargetVer, strnlen(rec.szTargetVer, sizeof rec.szTargetVer));
  const bool none = strcasecmp(target.c_str(), "none") == 0;
  // A record without sub-rows that has no newer target needs no image. With sub-rows the search
  // goes on, because the agent's own image may still be wanted.
  if (rec.nSubRows == 0 && (none || strcasecmp(target.c_str(), current.c_str()) == 0)) return 0;
  // For an agent with sub-rows but no newer version of its own, the image of the running version
  // is looked up instead.
  if (none) target = current;
  for (const ImageEntry& e : images) {
    if (e.moduleId != rec.nModuleId || strcasecmp(e.version.c_str(), target.c_str()) != 0) continue;
    if (size == 0 || e.image.size() >= size) return 0;
    std::memcpy(out, e.image.c_str(), e.image.size() + 1);
    return int(e.image.size());
  }
  return 0;
}

// The thirteenth sub-identifier holds the component type. Returns the row's index, or -1 if the
// identifier is shorter or the type is not listed.
int iPruRow(const std::uint16_t* oid, std::size_t words, const std::vector<PruRow>& rows) {
  const long type = lSubId(oid, words, 13);
  if (type < 0) return -1;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].componentType == type) return int(i);
  return -1;
}

// ---------------------------------------------------------------------------
// The dialog's finding pass.

int CUpgradeDlg::iSendFinding(int nMessage, const char* names, WORD count, const std::uint8_t* target, WORD kind,
                              const std::uint8_t* instance) {
  // Sends one request whose answer comes back as the window message registered for nMessage, and
  // so reaches vFindingReply later. Zero means the request is on its way; on any other result no
  // reply should be waited for. count has to equal the number of newline-separated names.
  if (!m_pAgent) return kAgentNotMade;
  WORD id = 0;
  return m_pAgent->iSendRequest(0, RegisterWindowMessage(kReplyMessages[nMessage]), names, count, target, kind,
                                instance, &id, 1, 1, 1, HWND());
}

// Ends the current entry and moves on by nAdvance.
void CUpgradeDlg::vEndEntry(int nAdvance) {
  m_wStepState = kStepReady;
  m_nWorkIndex += nAdvance;
}

// Ends a chassis agent whose record is already in the table. iAddPrbRows may have put placeholders
// for its sub-modules into the work list, and m_nAgentEnd lies behind them. With the index at 4
// and three placeholders at 4 to 6, the next entry is 7. The maximum keeps the index from moving
// back.
void CUpgradeDlg::vEndAgentEntry() {
  m_wStepState = kStepReady;
  m_nWorkIndex = std::max(m_nWorkIndex, m_nAgentEnd);
}

// Opens the entry at m_nWorkIndex, which must be a valid place in the work list, by asking for
// sysObjectID. The remaining requests are sent from vFindingReply.
void CUpgradeDlg::vStartFindingEntry() {
  m_wStepState = kStepRequestOut;
  vTrace(win::Format("Processing = %d of %d Setting Status = %d\n", m_nWorkIndex, iWorkCount(), int(m_wStepState)));
  // All agents share this one record, so it is cleared to keep versions and names of the previous
  // agent out of the new one.
  std::memset(&m_scratch, 0, sizeof m_scratch);
  corlan::CopyNetAddr(m_scratch.naAgent, m_work[std::size_t(m_nWorkIndex)].data());
  const std::string address = AddressText(m_scratch.naAgent);
  const int result = iSendFinding(kMsgSysObjId, "sysObjectID", 1, m_scratch.naAgent, 1, nullptr);
  if (result != 0) {
    vTrace(win::Format(sLoadText(IDS_TRACE_SEND_ERROR).c_str(), result, address.c_str()));
    // No reply will come for a failed send, so the entry is ended here; otherwise the pass would
    // stay on it.
    vEndEntry();
    return;
  }
  vTrace(win::Format(sLoadText(IDS_TRACE_SENDING).c_str(), address.c_str()));
}

// Completes a record from its module id with the name and type in the application's module table.
void CUpgradeDlg::vModuleLookup(DeviceRec& rec) const {
  CBootWardApp* app = pBootWardApp();
  if (app && app->hModuleTable()) {
    if (auto* p = static_cast<const std::uint8_t*>(GlobalLock(app->hModuleTable()))) {
      for (WORD i = 0; i < app->wModuleCount(); ++i) {
        provkit::ModuleInfoRef m(const_cast<std::uint8_t*>(p) + i * provkit::kModuleInfoSize);
        if (m.module_id() != rec.nModuleId) continue;
        std::memset(rec.szModuleName, 0, sizeof rec.szModuleName);
        const std::string name = m.module_name();
        std::memcpy(rec.szModuleName, name.c_str(), std::min(name.size(), sizeof rec.szModuleName - 1));
        rec.nModuleType = m.module_type();
        GlobalUnlock(app->hModuleTable());
        return;
      }
      GlobalUnlock(app->hModuleTable());
    }
  }
  // Reached if the table is missing, cannot be locked or has no such module. The type of -1 is the
  // mark by which vFinishEntry and the 52K branch drop the agent.
  rec.nModuleId = -1;
  rec.nModuleType = -1;
}

// Copies the image table into a vector while it is locked, so callers can search it without
// holding the lock. A missing table gives an empty list, and targets then become "none".
std::vector<ImageEntry> CUpgradeDlg::vImageEntries() const {
  std::vector<ImageEntry> out;
  if (!m_hImages) return out;
  if (auto* p = static_cast<std::uint8_t*>(GlobalLock(m_hImages))) {
    for (WORD i = 0; i < m_wImages; ++i) {
      provkit::ModuleImageRef e(p + i * provkit::kModuleImageSize);
      out.push_back({e.module_id(), e.version(), e.image_name()});
    }
    GlobalUnlock(m_hImages);
  }
  return out;
}

// Adds m_scratch to the table and shows it in the list box. False means the table took no record;
// a list box failure does not count.
bool CUpgradeDlg::bAppendListed() {
  if (!bAppendDevice()) return false;
  std::string row;
  vFormatDeviceRow(m_scratch, &row);
  const int at = m_lbDevices.AddString(row.c_str());
  // The list item carries the index of its table record, since the two orders can differ:
  // sub-module records enter the table before they are listed.
  if (at >= 0) m_lbDevices.SetItemData(at, DWORD(m_nDevices - 1));
  return true;
}

void CUpgradeDlg::vFinishEntry() {
  // An agent whose module is unknown is passed over without a record.
  if (m_scratch.nModuleType == -1) {
    vEndEntry();
    return;
  }
  if (bAppendListed()) {
    vEndEntry();
  } else {
    m_wStepState = kStepReady;
    // When the table takes no more records, the index jumps to the end of the work list so that no
    // further agent is started.
    m_nWorkIndex = iWorkCount();
  }
}

// Returns the lowest table index with this address, or -1. An agent is added before its
// sub-modules, so without bSubRow this finds the agent itself; with it, the first record with a
// nonzero sub index.
int CUpgradeDlg::iFirstRecord(const std::uint8_t* addr, bool bSubRow) {
  int found = -1;
  if (DeviceRec* recs = pLockTable()) {
    for (int i = 0; i < m_nDevices && found < 0; ++i)
      if (corlan::EqualNetAddr(recs[i].naAgent, addr) && (!bSubRow || recs[i].nSubIndx != 0)) found = i;
    vUnlockTable();
  }
  return found;
}

// Adds one table record for each row that names a listed sub-module type and returns how many were
// added. The records get the agent's address, by which bListPrbRows finds them again. They are not
// shown yet, because their versions come with the store table.
int CUpgradeDlg::iAddPrbRows(int nAgent, const std::vector<ReplyRow>& rows) {
  const std::vector<DeviceRec> table = vDevices();
  if (nAgent < 0 || nAgent >= int(table.size())) return 0;
  // Works on a copy, so the table is not locked while bAppendDevice adds to it.
  const DeviceRec agent = table[std::size_t(nAgent)];
  DeviceRec local{};
  int counted = 0;
  for (const ReplyRow& row : rows) {
    bool matched = false;
    for (const ReplyValue& v : row) {
      const int which = iMatchName(v, {"hvChasComSubIndx", "hvChasComType"});
      if (which == 0) local.nSubIndx = std::int16_t(v.integer);
      if (which == 1) {
        const int pru = iPruRow(v.oid.data(), v.oid.size(), m_prus);
        if (pru < 0) continue;
        matched = true;
        local.nModuleId = std::int16_t(m_prus[std::size_t(pru)].componentType);
        local.nFamily = kFamilyPrb;
        vStoreObjectId(local, v.oid);
        vApplyTwinBoot(local, m_twinBoots);
      }
    }
    // Rows for components of other types are skipped.
    if (!matched) continue;
    const PruRow* pru = nullptr;
    for (const PruRow& p : m_prus)
      if (p.componentType == local.nModuleId && !pru) pru = &p;
    if (pru) {
      local.nModuleType = std::int16_t(pru->moduleType);
      static const char* const kSuffix[] = {"_X", "_A", "_B", "_C"};
      // Sub index 1, 2 or 3 adds "_A", "_B" or "_C" to the name; every other index adds "_X".
      const std::string name = pru->name + kSuffix[local.nSubIndx >= 1 && local.nSubIndx <= 3 ? local.nSubIndx : 0];
      std::memset(local.szModuleName, 0, sizeof local.szModuleName);
      std::memcpy(local.szModuleName, name.c_str(), std::min(name.size(), sizeof local.szModuleName - 1));
    } else {
      local.nModuleId = local.nModuleType = -1;
    }
    local.bCfgPresent = agent.bCfgPresent;
    std::memcpy(local.szCfgFile, agent.szCfgFile, sizeof local.szCfgFile);
    corlan::CopyNetAddr(local.naAgent, agent.naAgent);
    // bAppendDevice takes no argument, so the record is handed over through m_scratch. The address
    // stays the agent's, and later replies are still recognised as belonging to this entry.
    m_scratch = local;
    if (!bAppendDevice()) continue;
    // The placeholder keeps the work list one entry per table record.
    std::array<std::uint8_t, 11> placeholder{};
    std::memcpy(placeholder.data(), agent.naAgent, placeholder.size());
    // Placeholders go in at the current index, ahead of the next agent, and m_nAgentEnd grows with
    // each one so that vEndAgentEntry steps over them.
    const std::size_t at = std::size_t(std::min(m_nWorkIndex, iWorkCount()));
    m_work.insert(m_work.begin() + std::ptrdiff_t(at), placeholder);
    // Parallel to m_work: the same place gets the table index of the record just added.
    m_workIndex.insert(m_workIndex.begin() + std::ptrdiff_t(std::min(at, m_workIndex.size())), WORD(m_nDevices - 1));
    ++m_nAgentEnd;
    ++counted;
  }
  if (DeviceRec* recs = pLockTable()) {
    recs[nAgent].nSubRows = std::int16_t(counted);
    vUnlockTable();
  }
  return counted;
}

// Gives the records made by iAddPrbRows their versions and targets from the store table and puts
// them in the list box. False means no rows, no table or a bad start; a walk in which no row
// matched still returns true.
bool CUpgradeDlg::bListPrbRows(int nStart, const std::vector<ReplyRow>& rows) {
  if (rows.empty()) return false;
  const std::vector<ImageEntry> images = vImageEntries();
  DeviceRec* recs = pLockTable();
  if (!recs) return false;
  if (nStart < 0 || nStart >= m_nDevices) {
    vUnlockTable();
    return false;
  }
  int listed = 0;
  std::vector<bool> done(std::size_t(m_nDevices), false);
  for (const ReplyRow& row : rows) {
    DeviceRec store{};
    if (!bReadStoreRow(row, m_prus, &store)) continue;
    // The agent's records lie next to each other, so the scan ends at the first different address.
    // A store row belongs to a record if both sub index and module id agree.
    for (int i = nStart; i < m_nDevices && corlan::EqualNetAddr(recs[i].naAgent, recs[nStart].naAgent); ++i) {
      DeviceRec& r = recs[i];
      if (r.nSubIndx != store.nSubIndx || r.nModuleId != store.nModuleId) continue;
      // A sub-module with two accepted store rows is listed once per walk.
      if (done[std::size_t(i)]) break;
      done[std::size_t(i)] = true;
      r.nMajorVer = store.nMajorVer;
      r.nMinorVer = store.nMinorVer;
      r.nMaintVer = store.nMaintVer;
      vTargetVersion(r, images);
      std::string text;
      vFormatDeviceRow(r, &text);
      const int at = m_lbDevices.AddString(text.c_str());
      if (at >= 0) m_lbDevices.SetItemData(at, DWORD(i));
      ++listed;
      break;
    }
  }
  // Lowers the agent's count to the sub-modules really listed, for example from 3 to 2 when one
  // had no usable store row. It is not raised.
  if (listed < recs[nStart].nSubRows) recs[nStart].nSubRows = std::int16_t(listed);
  vUnlockTable();
  return true;
}

void CUpgradeDlg::vOn46kReply(bool bInfo, WORD wCode, bool bRead, const std::vector<ReplyRow>& rows) {
  // The two requests of a 46K agent may be answered in either order. The first reply only stores
  // its fields in m_scratch; the second one ends the entry.
  const bool second = ++m_wPair >= 2;
  bool ok = false;
  if (wCode != 0) {
    // An agent that does not know the maintenance object is accepted with maintenance version 0.
    // Other errors count as failures.
    if (!bInfo && wCode == kAgentNoSuchName) {
      m_scratch.nMaintVer = 0;
      ok = true;
    }
  } else if (bRead && !rows.empty()) {
    ok = true;
    for (const ReplyValue& v : rows[0]) {
      if (!bInfo) {
        if (iMatchName(v, {"hqAgentSwMaintVer"}) == 0) m_scratch.nMaintVer = std::int16_t(v.integer);
        continue;
      }
      switch (iMatchName(v, {"hqSlotModuleId", "hqAgentSwMajorVer", "hqAgentSwMinorVer", "hqAgentBootFile",
                             "hqCommonBoardHwVer"})) {
        case 0: m_scratch.nModuleId = std::int16_t(v.integer); break;
        case 1: m_scratch.nMajorVer = std::int16_t(v.integer); break;
        case 2: m_scratch.nMinorVer = std::int16_t(v.integer); break;
        case 3: vStoreAgentName(m_scratch.szCfgFile, kAgentCfgNameMax + 1, v.text, true); break;
        case 4: m_scratch.nHwRev = std::int16_t(v.integer); break;
        default: break;
      }
    }
    // Done after the loop because the lookups need the module id and the file name together,
    // whatever order the columns came in.
    if (bInfo) {
      vModuleLookup(m_scratch);
      m_scratch.bCfgPresent = bLookupCfgFile(m_scratch, m_rootDir) ? 1 : 0;
    }
  }
  if (!second) return;
  if (!ok) {
    vEndEntry();
    return;
  }
  // The target can be chosen only now, since major and minor come in one reply and the maintenance
  // number in the other.
  vTargetVersion(m_scratch, vImageEntries());
  vFinishEntry();
}

// Carries an agent forward by one step per reply: it stores what came back and either sends the
// next request or ends the entry. Each path that sends nothing has to end the entry, or the pass
// stops at this agent.
void CUpgradeDlg::vFindingReply(int nMessage, WORD wCode, HGLOBAL hHpd) {
  // The three excluded messages arrive when the agent is already in the table and the index has
  // moved past it. They end through vEndAgentEntry, since vEndEntry would skip one entry too many.
  const bool first = nMessage != kMsg52kComponents && nMessage != kMsg52kStores && nMessage != kMsgPrbImage;
  if (!hHpd) {
    if (!first) vEndAgentEntry();
    return;
  }
  std::vector<ReplyRow> rows;
  std::array<std::uint8_t, 11> dest{};
  bool read = false;
  if (!bTakeReply(hHpd, &rows, &dest, &read)) {
    if (first) vEndEntry();
    else vEndAgentEntry();
    return;
  }
  // False for a late reply from an agent other than the one m_scratch is being filled for; its
  // values must not go into this record.
  const bool mine = corlan::EqualNetAddr(dest.data(), m_scratch.naAgent) != 0;
  const std::string address = AddressText(dest.data());
  // The first value of a get, or null.
  auto value = [&](const char* name) -> const ReplyValue* {
    // The pointer refers into rows, which must not change while it is in use.
    if (!read || rows.empty()) return nullptr;
    for (const ReplyValue& v : rows[0])
      if (v.name.find(name) != std::string::npos && v.present) return &v;
    return nullptr;
  };
  auto reset = [&](int line) {
    // Moves on only while a request is outstanding, so a stray reply cannot advance the index a
    // second time.
    if (m_wStepState != kStepRequestOut) return;
    vTrace(win::Format("Status being reset for %s in %s at %d\n", address.c_str(), __FILE__, line));
    vEndEntry();
  };
  auto traceError = [&](const char* label) {
    char text[128];
    vMibErrorText(wCode, dest.data(), label, text, sizeof text);
    vTrace(text);
  };
  // An error reply to a chassis agent's walks: the agent keeps no sub-module rows.
  auto failed = [&](int agent, const char* label) {
    if (agent >= 0)
      if (DeviceRec* recs = pLockTable()) {
        recs[agent].nSubRows = 0;
        vUnlockTable();
      }
    traceError(label);
    vEndAgentEntry();
  };
  std::uint8_t instance[agentsrv::kMibInstanceSize] = {};
  // A view over the instance bytes: the setters on mi write straight into the array that is sent
  // with the request.
  agentsrv::MibInstanceRef mi(instance);

  switch (nMessage) {
    case kMsgSysObjId: {
      if (wCode) {
        vTrace(win::Format("Error %d on Get SysObjectId for %s\n", int(wCode), address.c_str()));
        vEndEntry();
        return;
      }
      const ReplyValue* v = mine ? value("sysObjectID") : nullptr;
      if (!v) return reset(__LINE__);
      vStoreObjectId(m_scratch, v->oid);
      std::string ids;
      for (std::uint16_t s : v->oid) ids += win::Format("%u.", unsigned(s));  // sub-identifiers are unsigned 16-bit
      vTrace(win::Format("SysObjID for %s = %s\n", address.c_str(), ids.c_str()));
      m_scratch.nFamily = nClassify(m_scratch.awObjectId, kObjectIdWords, m_agcTypes);
      // Stays nonzero for an unknown family, so the test after the switch ends that entry in the
      // same way as a failed send.
      int sent = -1;
      switch (m_scratch.nFamily) {
        case kFamily46k:
          vTrace(win::Format("Detected %s as a 46K Device\n", address.c_str()));
          sent = iSendFinding(kMsgMySlotId, "hqAgentMySlotId", 1, m_scratch.naAgent, 1, nullptr);
          break;
        case kFamily52k:
          vTrace(win::Format("Detected %s as a 52K Device\n", address.c_str()));
          sent = iSendFinding(kMsg52kOthIf, "hvAgOthIfGrpIndx\nhvAgOthIfComIndx\nhvAgOthIfIndx\nhvAgOthIfIpAddr", 4,
                              m_scratch.naAgent, 4, nullptr);
          break;
        case kFamily74k:
          vTrace(win::Format("Detected %s as a 74K Device\n", address.c_str()));
          sent = iSendFinding(kMsg74kChasType, "wxChasType", 1, m_scratch.naAgent, 1, nullptr);
          break;
        default: vTrace(win::Format("Device type for %s is unknown\n", address.c_str())); break;
      }
      if (sent != 0) reset(__LINE__);
      return;
    }
    case kMsgMySlotId: {
      if (wCode) return vEndEntry();
      const ReplyValue* v = mine ? value("hqAgentMySlotId") : nullptr;
      if (!v) return reset(__LINE__);
      m_scratch.nSlot = std::int16_t(v->integer);
      // Has to be zero before the two requests go out, because vOn46kReply counts their replies
      // with it.
      m_wPair = 0;
      mi.set_slot(BYTE(bSlotOnePrefix(m_scratch.awObjectId, kObjectIdWords) ? 1 : m_scratch.nSlot));
      int sent = iSendFinding(kMsg46kInfo,
                              "hqSlotModuleId\nhqAgentSwMajorVer\nhqAgentSwMinorVer\nhqAgentBootFile\nhqCommonBoardHwVer",
                              5, m_scratch.naAgent, 1, instance);
      // The second request is sent only if the first one went out, as the entry needs both
      // replies.
      if (sent == 0) sent = iSendFinding(kMsgMaintVer, "hqAgentSwMaintVer", 1, m_scratch.naAgent, 1, nullptr);
      if (sent != 0) reset(__LINE__);
      return;
    }
    case kMsg46kInfo:
    case kMsgMaintVer:
      // A reply for another address is not one of this entry's pair.
      if (!mine) return;
      return vOn46kReply(nMessage == kMsg46kInfo, wCode, read, rows);
    case kMsg52kOthIf: {
      if (wCode) return vEndEntry();
      if (!mine || !read) return reset(__LINE__);
      bool found = false;
      // Looks for the interface row that holds the very address the agent answered from. Its
      // group, component and interface numbers form the instance for the next get. A column
      // missing from that row stays -1 and fails the range check.
      for (const ReplyRow& row : rows) {
        LONG grp = -1, com = -1, ifx = -1;
        bool here = false;
        for (const ReplyValue& v : row) {
          switch (iMatchName(v, {"hvAgOthIfGrpIndx", "hvAgOthIfComIndx", "hvAgOthIfIndx", "hvAgOthIfIpAddr"})) {
            case 0: grp = v.integer; break;
            case 1: com = v.integer; break;
            case 2: ifx = v.integer; break;
            case 3: here = v.present && corlan::EqualNetAddr(v.addr.data(), dest.data()); break;
            default: break;
          }
        }
        if (!here) continue;
        found = true;
        // The instance carries one byte of each: a value outside it names another row.
        if (ifx < 1 || ifx > 255 || grp < 0 || grp > 255 || com < 0 || com > 255) return vEndEntry();
        m_scratch.nGrpIndx = std::int16_t(grp);
        m_scratch.nComIndx = std::int16_t(com);
        m_scratch.nIfIndx = std::int16_t(ifx);
        break;
      }
      if (!found) return vEndEntry();
      mi.set_first_index(m_scratch.nIfIndx & 0xFF);
      mi.set_group(BYTE(m_scratch.nGrpIndx));
      mi.set_component(BYTE(m_scratch.nComIndx));
      if (iSendFinding(kMsg52kInfo,
                       "hvChasComType\nhvChasComSerNum\nhvAgInfoVer\nhvAgMyIfCfgFname\nhvAgMyIfImgFname\nhvAgMyIfValidFlag",
                       6, m_scratch.naAgent, 1, instance) != 0)
        vEndEntry();
      return;
    }
    case kMsg52kInfo: {
      if (wCode) return vEndEntry();
      if (!mine) return reset(__LINE__);
      if (read && !rows.empty()) {
        for (const ReplyValue& v : rows[0]) {
          switch (iMatchName(v, {"hvChasComType", "hvChasComSerNum", "hvAgInfoVer", "hvAgMyIfCfgFname",
                                 "hvAgMyIfImgFname", "hvAgMyIfValidFlag"})) {
            case 0:
              vStoreObjectId(m_scratch, v.oid);
              // The module id is the last sub-identifier of the component type. This column has to
              // come before the configuration file name in the request, because that case looks
              // the module id up in the ini file.
              m_scratch.nModuleId = v.oid.empty() ? std::int16_t(-1) : std::int16_t(v.oid.back());
              vModuleLookup(m_scratch);
              break;
            case 1:
              std::memset(m_scratch.szSerialNum, 0, sizeof m_scratch.szSerialNum);
              std::memcpy(m_scratch.szSerialNum, v.text.c_str(), std::min(v.text.size(), sizeof m_scratch.szSerialNum - 1));
              break;
            case 2: vDottedVersion(v.text, m_scratch); break;
            case 3:
              // Modules with a nonzero entry under NoConfigFile get an empty name, which the image
              // name then replaces.
              if (lIniNumber("NoConfigFile", std::to_string(m_scratch.nModuleId).c_str(), 0, m_ini) != 0)
                std::memset(m_scratch.szCfgFile, 0, sizeof m_scratch.szCfgFile);
              else
                vStoreAgentName(m_scratch.szCfgFile, kAgentCfgNameMax + 1, v.text, true);
              break;
            case 4:
              vStoreAgentName(m_scratch.szImageFile, sizeof m_scratch.szImageFile, sLeafName(v.text), false);
              // Relies on the image name being requested after the configuration name. The copy
              // takes the full size of szImageFile, so szCfgFile must be at least that large.
              if (!*m_scratch.szCfgFile) std::memcpy(m_scratch.szCfgFile, m_scratch.szImageFile, sizeof m_scratch.szImageFile);
              break;
            case 5: m_scratch.nValidFlag = std::int16_t(v.integer); break;
            default: break;
          }
        }
        vTrace(win::Format("Checking Twin boot for Module %s - %d - %d.%d\n", m_scratch.szModuleName,
                           int(m_scratch.nModuleId), int(m_scratch.nMajorVer), int(m_scratch.nMinorVer)));
        // Waits for the whole row, since it needs both the module id and the version.
        vApplyTwinBoot(m_scratch, m_twinBoots);
        m_scratch.bCfgPresent = bLookupCfgFile(m_scratch, m_rootDir) ? 1 : 0;
        vTargetVersion(m_scratch, vImageEntries());
      }
      // A reply that could not be read names no module: the agent is not added.
      if (!read || m_scratch.nModuleType == -1) return vEndEntry();
      if (!bAppendListed()) {
        m_wStepState = kStepReady;
        m_nWorkIndex = iWorkCount();
        return;
      }
      // The agent is in the table now, so the index moves past it at once. m_nAgentEnd starts at
      // the same place and grows with the sub-module placeholders.
      ++m_nWorkIndex;
      m_nAgentEnd = m_nWorkIndex;
      bool sub = false;
      // Only modules in the sub-agent table are asked for their components. For others, or if the
      // send fails, the entry ends below.
      for (const SubAgentRow& r : m_subAgents) sub = sub || r.moduleId == m_scratch.nModuleId;
      if (sub && iSendFinding(kMsg52kComponents,
                              "hvChasComGrpIndx\nhvChasComIndx\nhvChasComSubIndx\nhvChasComType\nhvChasComMaxSubs\n"
                              "hvChasComNumSubs\nhvChasComDescr",
                              7, m_scratch.naAgent, 4, nullptr) == 0)
        return;
      m_wStepState = kStepReady;
      return;
    }
    case kMsg52kComponents: {
      const int agent = iFirstRecord(dest.data(), false);
      if (wCode || agent < 0) return failed(agent, "OnGetSubComponent");
      // The store table is requested only if sub-modules were added, as bListPrbRows would
      // otherwise have no records to complete.
      if (read && iAddPrbRows(agent, rows) > 0) {
        vTrace(win::Format("Retrieved Sub-Component info for %s\n", address.c_str()));
        if (iSendFinding(kMsg52kStores,
                         "hvChasStoreGrpIndx\nhvChasStoreComIndx\nhvChasStoreSubIndx\nhvChasStoreIndx\nhvChasStoreType\n"
                         "hvChasStoreCurSize\nhvChasStoreCntntVer",
                         7, dest.data(), 4, nullptr) == 0)
          return;
        traceError("OnGet52kComponentTable");
      }
      return vEndAgentEntry();
    }
    case kMsg52kStores: {
      const int agent = iFirstRecord(dest.data(), false);
      if (wCode || agent < 0) return failed(agent, "OnGet52kChasStoreTable");
      if (!read || !bListPrbRows(agent, rows)) {
        vTrace(win::Format("ParseChasStoreTable for %s failed\n", address.c_str()));
        return vEndAgentEntry();
      }
      const std::vector<DeviceRec> table = vDevices();
      // A twin-boot agent is asked for one more name, the image file of its sub-modules, after
      // they are listed.
      if (table[std::size_t(agent)].bTwinBoot == 1 &&
          iSendFinding(kMsgPrbImage, "wxPRBImgFname", 1, dest.data(), 1, nullptr) == 0)
        return;
      if (table[std::size_t(agent)].bTwinBoot == 1) traceError("OnGetPRBImageFilename");
      return vEndAgentEntry();
    }
    case kMsgPrbImage: {
      // The name goes into the agent's first sub-module record, not into the record of the agent.
      const int row = iFirstRecord(dest.data(), true);
      const ReplyValue* v = wCode == 0 ? value("wxPRBImgFname") : nullptr;
      if (row >= 0) {
        if (v)
          if (DeviceRec* recs = pLockTable()) {
            vStoreAgentName(recs[row].szCfgFile, kAgentCfgNameMax + 1, v->text, true);
            vUnlockTable();
          }
        vTrace(win::Format(v ? "Get PRB image filename for %s Successful, error code=%d\n"
                             : "Get PRB image filename for %s Failed, error code=%d\n",
                           address.c_str(), int(wCode)));
      }
      return vEndAgentEntry();
    }
    // A 74K agent is read in a chain of four gets: chassis type, version, configuration file name
    // and image file name. Each reply sends the next one, and the image reply finishes the entry.
    case kMsg74kChasType:
    case kMsg74kVer:
    case kMsg74kCfg:
    case kMsg74kImg: {
      if (wCode) return vEndEntry();
      if (!mine) return reset(__LINE__);
      int sent = 0;
      if (nMessage == kMsg74kChasType) {
        const ReplyValue* v = value("wxChasType");
        if (!v || v->oid.empty()) return reset(__LINE__);
        m_scratch.nModuleId = std::int16_t(v->oid.back());
        sent = iSendFinding(kMsg74kVer, "wxAgInfoVer", 1, m_scratch.naAgent, 1, instance);
      } else if (nMessage == kMsg74kVer) {
        const ReplyValue* v = value("wxAgInfoVer");
        if (!v) return reset(__LINE__);
        vDigitRunVersion(v->text, m_scratch);
        vTrace(win::Format("Checking Twin boot for Module %s - %d - %d.%d\n", m_scratch.szModuleName,
                           int(m_scratch.nModuleId), int(m_scratch.nMajorVer), int(m_scratch.nMinorVer)));
        vApplyTwinBoot(m_scratch, m_twinBoots);
        sent = iSendFinding(kMsg74kCfg, "wxAgMyIfCfgFname", 1, m_scratch.naAgent, 1, instance);
      } else if (nMessage == kMsg74kCfg) {
        const ReplyValue* v = value("wxAgMyIfCfgFname");
        if (!v) return reset(__LINE__);
        vStoreAgentName(m_scratch.szCfgFile, kAgentCfgNameMax + 1, sLeafName(v->text), false);
        sent = iSendFinding(kMsg74kImg, "wxAgMyIfImgFname", 1, m_scratch.naAgent, 1, instance);
      } else {
        if (const ReplyValue* v = value("wxAgMyIfImgFname")) {
          vStoreAgentName(m_scratch.szImageFile, sizeof m_scratch.szImageFile, sLeafName(v->text), false);
          // The image name takes the place of the configuration name stored one step earlier,
          // which therefore survives only when the agent gives no image name.
          std::memset(m_scratch.szCfgFile, 0, sizeof m_scratch.szCfgFile);
          std::memcpy(m_scratch.szCfgFile, m_scratch.szImageFile, sizeof m_scratch.szImageFile);
          m_scratch.bCfgPresent = 1;
          vModuleLookup(m_scratch);
          vTargetVersion(m_scratch, vImageEntries());
        } else {
          // Without an image name the agent can still be added if its module is known, but no
          // target version is chosen for it.
          vModuleLookup(m_scratch);
        }
        return vFinishEntry();
      }
      if (sent != 0) reset(__LINE__);
      return;
    }
    default: return;
  }
}

// Writes a readable error line for a reply code. A null label selects the shorter wording.
void vMibErrorText(int nCode, const std::uint8_t* lpAddr, const char* lpszLabel, char* lpOut, std::size_t size) {
  static const char* const kNames[] = {"not enough memory", "No AID",  "No Instance", "No mib service",
                                       "Out of Sync",       "Bad Index", "Timeout",   "No such name",
                                       "Xltr err",          "No object"};
  // Codes 100 to 109 index the table, so 107 gives "No such name"; all others are called
  // "general".
  const char* name = nCode >= 100 && nCode <= 109 ? kNames[nCode - 100] : "general";
  const std::string address = AddressText(lpAddr);
  const std::string text = lpszLabel ? win::Format("Set mib error in \"%s\" for device %s: %s\n", lpszLabel,
                                                   address.c_str(), name)
                                     : win::Format("Set mib error for device %s: %s\n", address.c_str(), name);
  if (size == 0) return;
  // Longer text is cut to leave room for the terminator: a buffer of 128 bytes takes at most 127
  // characters.
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(lpOut, text.c_str(), n);
  lpOut[n] = '\0';
}

}  // namespace bootward
