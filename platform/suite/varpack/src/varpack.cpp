/*
 * Turns a list of MIB object names into the global blocks of one SNMP request, and reads the
 * values of its answer back as text. MakeDescriptor fixes where each object's value lies; BuildHpd
 * derives the template and the HPD from that, so the descriptor has to come first. SetRangeEnd and
 * SetValue then write into the finished HPD, and the reading calls find their way by the
 * descriptor's entries. ConvertValue needs a buffer from AllocValueText; the table of those
 * buffers is the state the calls share, guarded by one mutex. FreeHpd ends a request's life.
 */
#include "varpack/varpack.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "agentrec/mibinstance.h"
#include "corlan/corlan.h"
#include "pduforms/template_builder.h"
#include "translator/bytes.h"
#include "translator/hpd.h"
#include "translator/index_coding.h"
#include "translator/svctemplate.h"
#include "varsess/mib.h"
#include "varsess/varsess.h"
#include "win/memory.h"

namespace varpack {

namespace {

using namespace translator;
using varsess::Display;
using varsess::InstancePart;
using varsess::SmiType;

// GMEM_ZEROINIT is relied on: MakeDescriptor leaves the template word, a scalar's part count and
// the end of each name unwritten and counts on finding 0 there.
constexpr UINT kBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE;
// Sub-identifiers an OID value field holds: its count word and 40 words, all
// the translator writes into it (it takes a count while 2 x (count + 1) fits).
constexpr std::size_t kMaxOidValue = 40;
constexpr WORD kServiceBase = 0x0100;     // service id: base + kind; never the inline bit
static_assert(kFixRawSize == 4 * kMaxInstance, "a walk's raw index holds the longest instance");
// In numbers: 48 + 320 = 368 for the rows field, and 368 + 4 = 372 for the whole area. A change to
// one of these constants has to move the others.
static_assert(kFixRows == kFixRaw + kFixRawSize && kFixedSizeWalk == kFixRows + 4, "rows field ends the fixed area");

// A locked block, unlocked when the scope ends.
class Locked {
 public:
  explicit Locked(HGLOBAL h) : h_(h) {
    if (h_) {
      size_ = GlobalSize(h_);
      p_ = static_cast<std::uint8_t*>(GlobalLock(h_));
    }
  }
  ~Locked() {
    if (p_) GlobalUnlock(h_);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  std::uint8_t* get() const { return p_; }
  // A block that did not lock reports size 0, so a caller's size check fails along with its
  // pointer check.
  std::size_t size() const { return p_ ? size_ : 0; }

 private:
  HGLOBAL h_;
  std::uint8_t* p_ = nullptr;
  std::size_t size_ = 0;
};

// The size is checked before the count is read. For 3 objects the block must record 64 + 3 * 256 =
// 832 bytes and be at least that large; it may be larger, since GlobalSize can round up.
bool IsDescriptor(const std::uint8_t* d, std::size_t size) {
  if (!d || size < kDescEntries || std::memcmp(d + kDescMagic, "VPD1", 4) != 0) return false;
  std::size_t count = ReadLe16(d + kDescCount);
  return DescriptorSize(count) <= size && ReadLe32(d + kDescBlockSize) == DescriptorSize(count);
}
// A descriptor seen through a pointer alone: its own recorded size must be sane.
bool IsDescriptor(const std::uint8_t* d) {
  // Without a block size to check against, this form reads the header straight away, so the caller
  // must pass the start of a locked block that holds at least the header.
  if (!d || std::memcmp(d + kDescMagic, "VPD1", 4) != 0) return false;
  return ReadLe32(d + kDescBlockSize) == DescriptorSize(ReadLe16(d + kDescCount));
}

bool IsInstanceBlock(const std::uint8_t* p, std::size_t size) {
  return p && size >= kInstanceBlockSize && p[52] == 'V' && p[53] == 'I';
}

// Sizes in bytes for one object: the field in a data row, then the display text and the converted
// value in the buffer AllocValueText makes.
struct FieldSpec {
  WORD type = 0;
  std::size_t size = 0;
  std::size_t textRoom = 0;
  std::size_t valueRoom = 0;
};

FieldSpec SpecOf(const varsess::MibObject& o) {
  switch (o.type) {
    // The longest number, -2147483648, takes 11 characters and its zero, hence 12.
    case SmiType::kInteger: return {kTypeInteger, 4, 12, 4};
    case SmiType::kCounter: return {kTypeCounter, 4, 12, 4};
    case SmiType::kGauge: return {kTypeGauge, 4, 12, 4};
    case SmiType::kTimeTicks: return {kTypeTimeTicks, 4, 12, 4};
    // Counted text: capacity, length, bytes, and room for the zero after them.
    case SmiType::kText:
      // A hex text of size 10 gives a field of 4 + 10 + 1 = 15 bytes, 21 bytes for its digits and
      // zero, and 11 for the converted bytes and zero.
      return {kTypeCountedText, 4 + o.size + 1, (o.display == Display::kHex ? 2 * o.size : o.size) + 1, o.size + 1};
    case SmiType::kOctets:
      return {kTypeCounted, 4 + o.size, (o.display == Display::kHex ? 2 * o.size : o.size) + 1, o.size + 1};
    // Six pairs of digits, five separators and the zero make 18.
    case SmiType::kHwAddr: return {kTypeHwAddress, 6, 18, 6};
    case SmiType::kIpAddr: return {kTypeIpAddress, 11, corlan::kNetAddrTextMax + 1, 11};
    // The field is a count word and 40 words, 82 bytes. Each sub-identifier is at most 65535, so
    // five digits and a dot, 6 characters, cover it in the text.
    case SmiType::kOid: return {kTypeOid, 2 + 2 * kMaxOidValue, kMaxOidValue * 6 + 1, 2 * kMaxOidValue + 2};
  }
  return {};
}

// Indexed by part number. The steps between the offsets are the field widths, so the fields lie
// packed, and the last one, at 21, ends at kFixIndexSize, 23. A changed width moves everything
// after it.
const std::size_t kPartOffsets[] = {0, 4, 5, 6, 10, 14, 15, 16, 17, 18, 19, 20, 21};

void CopyInstanceFields(const std::uint8_t* instance, std::uint8_t* fields) {
  for (std::size_t i = 0; i < varsess::kInstancePartCount; ++i) {
    auto part = InstancePart(i);
    // The tail has no field in this area. IndexFieldOffset answers 0 for a part outside its table,
    // which is the first part's place, so a tail copied here could overwrite it.
    if (part == InstancePart::kTail) continue;
    varsess::PartField f = varsess::FieldOf(part);
    std::memcpy(fields + IndexFieldOffset(std::uint8_t(i)), instance + f.offset, f.width);
  }
}

// The words of a descriptor entry that reading and writing a value need. lengthAt is 0 for gets
// and sets, whose fields have no length word after them.
struct EntryInfo {
  WORD type, fieldSize, textRoom, valueRoom;
  Display display;
  SmiType smi;
  WORD lengthAt;
};
EntryInfo InfoOf(const std::uint8_t* e) {
  return {ReadLe16(e + kEntType),     ReadLe16(e + kEntFieldSize),          ReadLe16(e + kEntTextSize),
          ReadLe16(e + kEntValueSize), Display(ReadLe16(e + kEntDisplay)), SmiType(ReadLe16(e + kEntSmiType)),
          ReadLe16(e + kEntLengthAt)};
}

// Bytes of a walk row's length word after each value.
constexpr std::size_t kLengthWord = 2;

// A walk cell whose length word is 0 holds no value: the row has none in this
// column, or the value is empty.
bool EmptyCell(const EntryInfo& e, const std::uint8_t* field) {
  // The test for lengthAt comes first because an offset of 0 would read the value's own first
  // bytes: an integer 0 of a get would then look like an empty cell.
  return e.lengthAt != 0 && ReadLe16(field + e.lengthAt) == 0;
}

// Appends to out without clearing it. A separator of 0 means none: bytes 0x00 and 0x1A give 00:1A
// with a colon and 001A without.
void Hex(std::string& out, const std::uint8_t* p, std::size_t n, char separator) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < n; ++i) {
    if (i && separator) out += separator;
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
}

// The display text and the converted value of one value field.
bool Render(const EntryInfo& e, const std::uint8_t* field, std::string& text, std::vector<std::uint8_t>& value) {
  text.clear();
  value.clear();
  switch (e.type) {
    case kTypeInteger:
    case kTypeCounter:
    case kTypeGauge:
    case kTypeTimeTicks: {
      std::uint32_t v = ReadLe32(field);
      // Only the signed display form shows a minus: 0xFFFFFFFF is -1 there and 4294967295 in the
      // others. The converted value is the same four bytes either way.
      text = e.display == Display::kSigned ? std::to_string(std::int32_t(v)) : std::to_string(v);
      value.assign(field, field + 4);
      return true;
    }
    case kTypeCountedText:
    case kTypeCounted: {
      // Capacity and length come from the field itself, so both are cut to what the field can
      // hold. In a 15-byte field a recorded length of 200 becomes 11, and reading stays inside the
      // row. The field must be at least 4 bytes long.
      std::size_t cap = std::min<std::size_t>(ReadLe16(field), e.fieldSize - 4);
      std::size_t len = std::min<std::size_t>(ReadLe16(field + 2), cap);
      const std::uint8_t* bytes = field + 4;
      if (e.display == Display::kHex) {
        Hex(text, bytes, len, 0);
      } else {
        std::size_t n = 0;
        while (n < len && bytes[n]) ++n;
        // The text ends at the first zero byte, while the converted value below keeps all len
        // bytes, zeros included.
        text.assign(reinterpret_cast<const char*>(bytes), n);
      }
      value.assign(bytes, bytes + len);
      value.push_back(0);
      return true;
    }
    case kTypeHwAddress: {
      // Only the bytes the agent sent.
      std::size_t n = e.lengthAt ? std::min<std::size_t>(ReadLe16(field + e.lengthAt), 6) : 6;
      Hex(text, field, n, e.display == Display::kHwAddr ? ':' : 0);
      // The converted value is six bytes even when the length word shortened the text, because
      // readers expect the full address.
      value.assign(field, field + 6);
      return true;
    }
    case kTypeIpAddress: {
      char buf[corlan::kNetAddrTextMax + 1] = {};
      corlan::NetAddrToText(field, buf, sizeof buf);
      text = buf;
      value.assign(field, field + corlan::kNetAddrSize);
      return true;
    }
    case kTypeOid: {
      // A larger count is cut to 40, the number of words the field has room for.
      std::size_t count = std::min<std::size_t>(ReadLe16(field), kMaxOidValue);
      for (std::size_t i = 0; i < count; ++i) {
        WORD v = ReadLe16(field + 2 + 2 * i);
        if (i) text += '.';
        text += std::to_string(v);
        value.push_back(std::uint8_t(v));
        value.push_back(std::uint8_t(v >> 8));
      }
      // A zero word ends the list, low byte first like the rest: 1.3 becomes 01 00 03 00 00 00.
      value.push_back(0);
      value.push_back(0);
      return true;
    }
    default:
      return false;
  }
}

// The sizes are kept from the time of allocation, so ConvertValue cuts its output to the real
// buffer even when it is given a different entry.
struct TextBuffer {
  HGLOBAL block;
  std::size_t textRoom;
  std::size_t valueRoom;
};
// Desktop-wide, as the library's data was: the buffers ordinal 39 handed out.
std::mutex& BufferLock() {
  static std::mutex m;
  return m;
}
// Keyed by the text pointer the caller holds. Find, insert and erase are done while BufferLock is
// held.
std::map<char*, TextBuffer>& Buffers() {
  static std::map<char*, TextBuffer> m;
  return m;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// from_chars takes no leading plus, so one is removed first. The whole text must be used and the
// value must fit T: 12x is refused, and so is 4294967296 for a 32-bit unsigned.
template <class T>
bool Number(std::string_view s, T& out) {
  if (s.empty()) return false;
  if (s[0] == '+') s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Returns a view into the caller's characters, without a copy, so it lives no longer than they do.
// A carriage return is removed at the end only.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The value text into its field.
int Encode(const EntryInfo& e, const varsess::MibObject* object, std::string_view text, std::uint8_t* field) {
  switch (e.type) {
    case kTypeInteger:
    case kTypeCounter:
    case kTypeGauge:
    case kTypeTimeTicks: {
      std::string_view t = Trim(text);
      // Labels are tried before numbers. Without a MIB object just the number remains.
      if (object)
        if (auto v = object->EnumValue(t)) {
          WriteLe32(field, std::uint32_t(*v));
          return 0;
        }
      // The type decides the range: -5 is good for an integer but refused for a counter, a gauge
      // or time ticks.
      if (e.type == kTypeInteger) {
        std::int32_t v = 0;
        if (!Number(t, v)) return kErrBadValue;
        WriteLe32(field, std::uint32_t(v));
      } else {
        std::uint32_t v = 0;
        if (!Number(t, v)) return kErrBadValue;
        WriteLe32(field, v);
      }
      return 0;
    }
    case kTypeCountedText: {
      // Four bytes go to capacity and length and one to the closing zero, so a 15-byte field takes
      // 10 characters. The text is not trimmed; spaces at its ends are part of the value.
      std::size_t cap = e.fieldSize - 5;
      if (text.size() > cap) return kErrValueTooLong;
      std::memset(field, 0, e.fieldSize);
      WriteLe16(field, WORD(e.fieldSize - 4));
      WriteLe16(field + 2, WORD(text.size()));
      std::memcpy(field + 4, text.data(), text.size());
      return 0;
    }
    case kTypeCounted: {
      std::string_view t = Trim(text);
      if (t.size() % 2) return kErrBadValue;
      std::size_t n = t.size() / 2;
      if (n > std::size_t(e.fieldSize - 4)) return kErrValueTooLong;
      // The digits are decoded into a separate buffer, so a bad digit halfway leaves the field as
      // it was.
      std::vector<std::uint8_t> bytes(n);
      for (std::size_t i = 0; i < n; ++i) {
        int hi = HexDigit(t[2 * i]), lo = HexDigit(t[2 * i + 1]);
        if (hi < 0 || lo < 0) return kErrBadValue;
        bytes[i] = std::uint8_t(hi * 16 + lo);
      }
      std::memset(field, 0, e.fieldSize);
      WriteLe16(field, WORD(e.fieldSize - 4));
      WriteLe16(field + 2, WORD(n));
      // An empty vector may have a null data pointer, which memcpy must not be given even for 0
      // bytes.
      if (n) std::memcpy(field + 4, bytes.data(), n);
      return 0;
    }
    case kTypeHwAddress: {
      std::string_view t = Trim(text);
      std::uint8_t bytes[6];
      std::size_t at = 0;
      for (std::size_t i = 0; i < 6; ++i) {
        // Each gap is looked at by itself, so separators may be mixed or left out: 00:1A-2B3C4D5E
        // is accepted. What remains after the sixth pair is refused below.
        if (i && at < t.size() && (t[at] == ':' || t[at] == '-')) ++at;
        if (at + 2 > t.size()) return kErrBadValue;
        int hi = HexDigit(t[at]), lo = HexDigit(t[at + 1]);
        if (hi < 0 || lo < 0) return kErrBadValue;
        bytes[i] = std::uint8_t(hi * 16 + lo);
        at += 2;
      }
      if (at != t.size()) return kErrBadValue;
      std::memcpy(field, bytes, 6);
      return 0;
    }
    case kTypeIpAddress: {
      std::string t(Trim(text));
      std::uint8_t addr[corlan::kNetAddrSize] = {};
      if (!corlan::TextToNetAddr(addr, t.c_str())) return kErrBadValue;
      std::memcpy(field, addr, sizeof addr);
      return 0;
    }
    case kTypeOid: {
      std::vector<std::uint32_t> oid;
      if (!varsess::ParseOid(Trim(text), oid) || oid.size() > kMaxOidValue) return kErrBadValue;
      // The field stores 16-bit sub-identifiers: 63217 fits, but 65536 would lose its upper bits.
      if (std::any_of(oid.begin(), oid.end(), [](std::uint32_t v) { return v > 0xFFFF; })) return kErrBadValue;
      std::memset(field, 0, e.fieldSize);
      WriteLe16(field, WORD(oid.size()));
      for (std::size_t i = 0; i < oid.size(); ++i) WriteLe16(field + 2 + 2 * i, WORD(oid[i]));
      return 0;
    }
    default:
      return kErrBadValue;
  }
}

pduforms::Oid16 Oid16Of(const std::uint8_t* entry) {
  WORD count = std::min<WORD>(ReadLe16(entry + kEntOid), WORD(varsess::kMaxObjectOid));
  pduforms::Oid16 oid(count);
  for (WORD i = 0; i < count; ++i) oid[i] = ReadLe16(entry + kEntOid + 2 + 2 * i);
  return oid;
}

std::vector<InstancePart> PartsOf(const std::uint8_t* entry) {
  std::vector<InstancePart> parts;
  WORD n = std::min<WORD>(ReadLe16(entry + kEntPartCount), 16);
  for (WORD i = 0; i < n; ++i) parts.push_back(InstancePart(entry[kEntParts + i]));
  return parts;
}

// The offsets handed to the builder count from the start of the fixed area, so base picks the
// start or the end set. Tails do not come here: MakeDescriptor refuses them for gets and sets, and
// BuildTemplate gives walks over them the raw index.
void AddTypedIndex(pduforms::TemplateBuilder& b, const std::vector<InstancePart>& parts, std::size_t base, bool end) {
  for (InstancePart part : parts) {
    varsess::PartField f = varsess::FieldOf(part);
    WORD at = WORD(base + IndexFieldOffset(std::uint8_t(part)));
    if (end) b.EndIndex(kTypeInteger, at, WORD(f.width));
    else b.Index(kTypeInteger, at, WORD(f.width));
  }
}

// A table indexed by a tail has no index fields a MibInstance can fill, so
// the only range over it is the whole table.
bool AnyTail(const std::uint8_t* desc) {
  WORD count = ReadLe16(desc + kDescCount);
  for (WORD i = 0; i < count; ++i) {
    std::vector<InstancePart> parts = PartsOf(desc + kDescEntries + i * kDescEntrySize);
    // Looking at the last part is enough, as a tail is taken to close an index; what follows it in
    // the OID belongs to it.
    if (!parts.empty() && parts.back() == InstancePart::kTail) return true;
  }
  return false;
}

// The kind the translator is handed: a range over a tail table is sent as a
// walk from the table's start, whose raw index carries each row on to the
// next, after a full data area too.
WORD SentKind(const std::uint8_t* desc) {
  WORD kind = ReadLe16(desc + kDescKind);
  return kind == kKindRangedWalk && AnyTail(desc) ? WORD(kKindWalk) : kind;
}

std::vector<std::uint8_t> BuildTemplate(const std::uint8_t* desc, bool haveInstance) {
  WORD kind = SentKind(desc);
  // A range that is sent as a plain walk drops its instance, so that every object of the request,
  // with or without a tail, starts at its table's beginning.
  if (kind != ReadLe16(desc + kDescKind)) haveInstance = false;
  WORD fixed = ReadLe16(desc + kDescFixedSize);
  WORD count = ReadLe16(desc + kDescCount);
  pduforms::TemplateBuilder b(kind, fixed);
  bool walk = kind == kKindWalk || kind == kKindRangedWalk;
  if (walk) b.Rows(WORD(kFixRows), 2, ReadLe16(desc + kDescRowSize));
  for (WORD i = 0; i < count; ++i) {
    const std::uint8_t* e = desc + kDescEntries + i * kDescEntrySize;
    pduforms::Oid16 oid = Oid16Of(e);
    WORD type = ReadLe16(e + kEntType), off = ReadLe16(e + kEntValueOffset), size = ReadLe16(e + kEntFieldSize);
    std::vector<InstancePart> parts = PartsOf(e);
    bool tail = !parts.empty() && parts.back() == InstancePart::kTail;
    if (!walk) {
      if (parts.empty()) {
        b.Scalar(oid, type, off, size);
      } else {
        b.Indexed(oid, type, off, size);
        AddTypedIndex(b, parts, kFixStart, false);
      }
      continue;
    }
    b.Indexed(oid, type, off, size);
    // In a plain walk, an object with no index parts is also stepped by the raw index, even when
    // an instance was given.
    if (kind == kKindWalk && (!haveInstance || parts.empty() || tail)) {
      // From the table's start: an empty instance at first, then whatever the
      // last row's OID carried.
      b.Index(kTypeText, WORD(kFixRaw), WORD(kFixRawSize), 0);
    } else {
      AddTypedIndex(b, parts, kFixStart, false);
      // The end of the range is stated once, with the first object.
      if (kind == kKindRangedWalk && i == 0) AddTypedIndex(b, parts, kFixEnd, true);
    }
    // Counted from the row's start: with two integers in a walk the second value lies at 6, so its
    // length word is at 6 + 4 = 10.
    if (WORD at = ReadLe16(e + kEntLengthAt)) b.Length(WORD(off + at), WORD(kLengthWord));
  }
  return b.BuildBlock();
}

}  // namespace

std::size_t IndexFieldOffset(std::uint8_t part) {
  return part < std::size(kPartOffsets) ? kPartOffsets[part] : 0;
}

// All refusals but a failed allocation or lock come before the block is made, so there is nothing
// to undo. The name list is only read; BuildHpd frees it later.
HGLOBAL MakeDescriptor(void*, HGLOBAL nameList, int, WORD kind, WORD) {
  if (kind != kKindGet && kind != kKindSet && kind != kKindWalk && kind != kKindRangedWalk) return HGLOBAL();
  // The shared pointer has to live to the end of the function, because objects below holds plain
  // pointers into this MIB.
  std::shared_ptr<const varsess::Mib> mib = varsess::StationMib();
  if (!mib) return HGLOBAL();
  std::vector<const varsess::MibObject*> objects;
  LONG profileKey = 0;
  {
    Locked list(nameList);
    WORD count = 0;
    if (!varsess::ReadNameList(list.get(), list.size(), &count, &profileKey)) return HGLOBAL();
    for (WORD i = 0; i < count; ++i) {
      const varsess::MibObject* o = mib->Find(varsess::NameAt(list.get(), i));
      if (!o) return HGLOBAL();
      objects.push_back(o);
    }
  }
  bool walk = kind == kKindWalk || kind == kKindRangedWalk;
  for (const auto* o : objects) {
    const varsess::MibTable* t = mib->TableOf(*o);
    bool tail = t && t->has_tail();
    // A tail cannot be made from a MibInstance: only a walk from the start
    // reaches such rows (a range over them is sent as one, see SentKind).
    if (tail && !walk) return HGLOBAL();
    // An object outside any table refuses a range walk at whichever position it stands, since it
    // has no index to range over.
    if (kind == kKindRangedWalk && !t) return HGLOBAL();
  }
  // Walk cells carry a length word after the value, so a row with holes shows them.
  const std::size_t lengthWord = walk ? kLengthWord : 0;
  std::size_t rowSize = 0;
  for (const auto* o : objects) rowSize += SpecOf(*o).size + lengthWord;
  std::size_t dataLen = rowSize;
  if (walk) {
    // The data area must fit a 16-bit length. Two integers make a row of 2 * (4 + 2) = 12 bytes,
    // so all 128 rows fit in 1536. A row of 700 bytes allows 65535 / 700 = 93 rows, 65100 bytes.
    std::size_t rows = std::min<std::size_t>(kWalkRows, 0xFFFF / rowSize);
    // The translator asks for another row only while one more fits, so an area for a single row
    // would be of no use to a walk.
    if (rows < 2) return HGLOBAL();
    dataLen = rows * rowSize;
  }
  // This can only stop a get or a set; a walk was already limited by its number of rows.
  if (dataLen > 0xFFFF) return HGLOBAL();

  std::size_t size = DescriptorSize(objects.size());
  HGLOBAL h = corlan::TrackedAlloc(kBlockFlags, DWORD(size), __FILE__, __LINE__);
  if (!h) return HGLOBAL();
  auto* d = static_cast<std::uint8_t*>(corlan::TrackedLock(h, __FILE__, __LINE__));
  if (!d) {
    corlan::TrackedFree(h, __FILE__, __LINE__);
    return HGLOBAL();
  }
  std::memcpy(d + kDescMagic, "VPD1", 4);
  WriteLe16(d + kDescKind, kind);
  WriteLe16(d + kDescFixedSize, WORD(walk ? kFixedSizeWalk : kFixedSizeGet));
  WriteLe16(d + kDescRowSize, WORD(rowSize));
  WriteLe16(d + kDescDataLen, WORD(dataLen));
  WriteLe16(d + kDescRowsOffset, WORD(walk ? kFixRows : 0xFFFF));
  WriteLe32(d + kDescProfileKey, DWORD(profileKey));
  WriteLe32(d + kDescBlockSize, DWORD(size));
  WriteLe16(d + kDescCount, WORD(objects.size()));
  // offset counts from the row's start, and the layout word is the step from the previous value.
  // Two walk integers get offsets 0 and 6 and layouts 0 and 6. LocateValue depends on adding these
  // steps in entry order.
  std::size_t offset = 0, previous = 0;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const varsess::MibObject& o = *objects[i];
    FieldSpec spec = SpecOf(o);
    std::uint8_t* e = d + kDescEntries + i * kDescEntrySize;
    WriteLe16(e + kEntOid, WORD(o.oid.size()));
    for (std::size_t k = 0; k < o.oid.size(); ++k) WriteLe16(e + kEntOid + 2 + 2 * k, WORD(o.oid[k]));
    WriteLe16(e + kEntValueOffset, WORD(offset));
    WriteLe16(e + kEntFieldSize, WORD(spec.size));
    WriteLe16(e + kEntDisplay, WORD(o.display));
    WriteLe16(e + kEntSmiType, WORD(o.type));
    if (const varsess::MibTable* t = mib->TableOf(o)) {
      WriteLe16(e + kEntPartCount, WORD(t->parts.size()));
      // The entry has room for 16 part bytes. The count above is stored unclipped, and PartsOf
      // clips it again when reading.
      for (std::size_t k = 0; k < t->parts.size() && k < 16; ++k) e[kEntParts + k] = std::uint8_t(t->parts[k]);
    }
    WriteLe16(e + kEntTextSize, WORD(spec.textRoom));
    WriteLe16(e + kEntValueSize, WORD(spec.valueRoom));
    WriteLe16(e + kEntLengthAt, WORD(lengthWord ? spec.size : 0));
    // No terminator is written; the zeroed block supplies it as long as kMaxObjectName stays below
    // the 41 bytes of the name field.
    std::memcpy(e + kEntName, o.name.data(), std::min(o.name.size(), varsess::kMaxObjectName));
    WriteLe16(e + kEntType, spec.type);
    WriteLe16(e + kEntLayout, WORD(offset - previous));
    previous = offset;
    offset += spec.size + lengthWord;
  }
  corlan::TrackedUnlock(h, __FILE__, __LINE__);
  return h;
}

// Every step that can fail comes before the descriptor is marked and the name list freed, so a
// failure leaves both as the caller passed them. The later failure paths therefore free just the
// blocks made here.
HGLOBAL BuildHpd(void*, HGLOBAL nameList, HGLOBAL descriptor, HGLOBAL instance, WORD tag, HWND replyWindow,
                 WORD option2, WORD option1, WORD, const std::uint8_t* destination, const char* community,
                 WORD deviceType) {
  WORD names = 0;
  {
    // The scope unlocks the name list before FreeNameList is called at the end.
    Locked list(nameList);
    if (!varsess::ReadNameList(list.get(), list.size(), &names, nullptr)) return HGLOBAL();
  }
  std::uint8_t instanceBytes[agentsrv::kMibInstanceSize] = {};
  bool haveInstance = false;
  if (instance) {
    Locked inst(instance);
    if (!IsInstanceBlock(inst.get(), inst.size())) return HGLOBAL();
    std::memcpy(instanceBytes, inst.get(), sizeof instanceBytes);
    haveInstance = true;
  }
  Locked desc(descriptor);
  std::uint8_t* d = desc.get();
  // A template word other than 0 means this descriptor already belongs to an HPD. Taking it twice
  // would give it two owners, and freeing one HPD would pull it from under the other.
  if (!IsDescriptor(d, desc.size()) || ReadLe16(d + kDescCount) != names || ReadLe16(d + kDescTemplate) != 0)
    return HGLOBAL();
  WORD kind = SentKind(d);
  WORD fixed = ReadLe16(d + kDescFixedSize);
  WORD dataLen = ReadLe16(d + kDescDataLen);

  std::vector<std::uint8_t> tmpl = BuildTemplate(d, haveInstance);
  HGLOBAL hTemplate = corlan::TrackedAlloc(kBlockFlags, DWORD(tmpl.size()), __FILE__, __LINE__);
  if (!hTemplate) return HGLOBAL();
  if (auto* t = static_cast<std::uint8_t*>(corlan::TrackedLock(hTemplate, __FILE__, __LINE__))) {
    std::memcpy(t, tmpl.data(), tmpl.size());
    corlan::TrackedUnlock(hTemplate, __FILE__, __LINE__);
  } else {
    corlan::TrackedFree(hTemplate, __FILE__, __LINE__);
    return HGLOBAL();
  }
  // Two integers walked need 128 + 372 + 1536 = 2036 bytes: header, fixed area and data area in
  // one block.
  DWORD size = DWORD(kHpdShortHeaderSize + fixed + dataLen);
  HGLOBAL hpd = corlan::TrackedAlloc(kHpdAllocFlags, size, __FILE__, __LINE__);
  auto* p = hpd ? static_cast<std::uint8_t*>(corlan::TrackedLock(hpd, __FILE__, __LINE__)) : nullptr;
  if (!p) {
    if (hpd) corlan::TrackedFree(hpd, __FILE__, __LINE__);
    corlan::TrackedFree(hTemplate, __FILE__, __LINE__);
    return HGLOBAL();
  }
  HpdRef r(p, size);
  r.set_hpd_form(kHpdShortForm);
  r.set_hpd_hwndReply(replyWindow);
  r.set_hpd_tag(tag);
  // The kind actually sent is used here, so a range over a tail table carries the walk's service
  // id, 0x0104, while the descriptor keeps kind 5.
  r.set_hpd_service(WORD(kServiceBase + kind));
  WriteLe16(p + 7, deviceType);
  r.set_hpd_hTemplate(hTemplate);
  WriteLe16(p + 11, option2);
  r.set_hpd_descriptor(descriptor.value());
  WriteLe16(p + 15, option1);
  r.set_hpd_ready(kHpdReadyValue);
  r.set_hpd_hasData(1);
  // No separate data block: the values lie in this block, after the fixed area.
  r.set_hpd_hData(HGLOBAL());
  r.set_hpd_dataLen(dataLen);
  if (destination) std::memcpy(p + kHpdDest, destination, corlan::kNetAddrSize);
  r.set_hpd_fixedSize(fixed);
  // At most 80 characters are read, so a community without a terminator does not run on; null
  // becomes an empty one.
  r.set_hpd_community(community ? std::string_view(community, strnlen(community, 80)) : std::string_view());
  // For a range sent as a walk from the start these fields are filled too, but its template reads
  // the raw index and does not look at them.
  if (haveInstance) CopyInstanceFields(instanceBytes, p + kHpdShortHeaderSize + kFixStart);
  corlan::TrackedUnlock(hpd, __FILE__, __LINE__);

  // This word links the two blocks. FreeHpd compares it with the HPD's own template handle before
  // it frees the template.
  WriteLe16(d + kDescTemplate, hTemplate.value());
  varsess::FreeNameList(nameList);
  return hpd;
}

int SetRangeEnd(HGLOBAL hpd, HGLOBAL startInstance, HGLOBAL endInstance) {
  std::uint8_t start[agentsrv::kMibInstanceSize], end[agentsrv::kMibInstanceSize];
  // Both instances are checked and copied out before the HPD is touched, so a bad second handle
  // does not leave a range with only its start changed.
  for (auto [h, out] : {std::pair{startInstance, start}, std::pair{endInstance, end}}) {
    Locked inst(h);
    if (!IsInstanceBlock(inst.get(), inst.size())) return kErrBadInstance;
    std::memcpy(out, inst.get(), agentsrv::kMibInstanceSize);
  }
  Locked record(hpd);
  std::uint8_t* p = record.get();
  if (!p || record.size() < kHpdShortHeaderSize || p[kHpdForm] != kHpdShortForm) return kErrBadHpd;
  Locked desc(HGLOBAL(ReadLe16(p + kHpdDescriptor)));
  if (!IsDescriptor(desc.get(), desc.size())) return kErrBadHpd;
  // Tests the requested kind, not the sent one, so a range over a tail table is accepted here
  // although it travels as a walk.
  if (ReadLe16(desc.get() + kDescKind) != kKindRangedWalk) return kErrNotRange;
  if (record.size() < kHpdShortHeaderSize + kFixedSizeWalk) return kErrBadHpd;
  // The start is written again as well, replacing the fields BuildHpd made from its instance.
  CopyInstanceFields(start, p + kHpdShortHeaderSize + kFixStart);
  CopyInstanceFields(end, p + kHpdShortHeaderSize + kFixEnd);
  return 0;
}

// The out handle is cleared first, so after a failure it does not hold an old value. The two bytes
// after the copied instance are the mark IsInstanceBlock looks for.
int MakeInstance(HGLOBAL, int, const std::uint8_t* mibInstance, HGLOBAL* out) {
  if (out) *out = HGLOBAL();
  if (!mibInstance || !out) return kErrBadArgument;
  HGLOBAL h = corlan::TrackedAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(kInstanceBlockSize), __FILE__, __LINE__);
  auto* p = h ? static_cast<std::uint8_t*>(corlan::TrackedLock(h, __FILE__, __LINE__)) : nullptr;
  if (!p) {
    if (h) corlan::TrackedFree(h, __FILE__, __LINE__);
    return kErrBadArgument;
  }
  std::memcpy(p, mibInstance, agentsrv::kMibInstanceSize);
  p[52] = 'V';
  p[53] = 'I';
  corlan::TrackedUnlock(h, __FILE__, __LINE__);
  *out = h;
  return 0;
}

int MakeInstanceEx(HGLOBAL nameList, int minusOne, const std::uint8_t* mibInstance, HGLOBAL* out) {
  return MakeInstance(nameList, minusOne, mibInstance, out);
}

int SetValue(HGLOBAL hpd, WORD objectIndex, const char* value, WORD length, void*) {
  if (!value) return kErrBadArgument;
  Locked record(hpd);
  std::uint8_t* p = record.get();
  if (!p || record.size() < kHpdShortHeaderSize || p[kHpdForm] != kHpdShortForm) return kErrBadHpd;
  Locked desc(HGLOBAL(ReadLe16(p + kHpdDescriptor)));
  const std::uint8_t* d = desc.get();
  if (!IsDescriptor(d, desc.size())) return kErrBadHpd;
  if (objectIndex >= ReadLe16(d + kDescCount)) return kErrBadIndex;
  const std::uint8_t* e = d + kDescEntries + objectIndex * kDescEntrySize;
  EntryInfo info = InfoOf(e);
  // The second integer of a set lies at 128 + 24 + 4 = 156. The check below keeps the whole field
  // inside the block before anything is written.
  std::size_t at = kHpdShortHeaderSize + ReadLe16(d + kDescFixedSize) + ReadLe16(e + kEntValueOffset);
  if (at + info.fieldSize > record.size()) return kErrBadHpd;
  std::shared_ptr<const varsess::Mib> mib = varsess::StationMib();
  if (!mib) return kErrNoMib;
  // The object supplies the enumeration labels. If the name is no longer in the MIB the pointer is
  // null, and Encode goes by the entry alone.
  const varsess::MibObject* object = mib->Find(reinterpret_cast<const char*>(e + kEntName));
  // The text ends at length or at an earlier zero, so it needs no terminator of its own.
  std::string_view text(value, strnlen(value, length));
  return Encode(info, object, text, p + at);
}

void FreeHpd(HGLOBAL hpd) {
  if (!hpd || GlobalSize(hpd) < kHpdShortHeaderSize) return;
  // The handles are copied out in a scope of their own, so that the HPD is unlocked again before
  // anything is freed.
  HGLOBAL descriptor, hTemplate, hData;
  {
    Locked record(hpd);
    std::uint8_t* p = record.get();
    if (!p) return;
    HpdRef r(p, record.size());
    descriptor = HGLOBAL(r.hpd_descriptor());
    hTemplate = r.hpd_hTemplate();
    hData = r.hpd_hData();
  }
  HGLOBAL ownTemplate;
  bool ownDescriptor = false;
  if (descriptor && GlobalSize(descriptor) >= kDescEntries) {
    Locked desc(descriptor);
    if (IsDescriptor(desc.get(), desc.size())) {
      ownDescriptor = true;
      ownTemplate = HGLOBAL(ReadLe16(desc.get() + kDescTemplate));
    }
  }
  if (ownDescriptor) {
    // The template goes only when the HPD and its descriptor name the same one; a handle that just
    // one of them holds is left alone.
    if (hTemplate && hTemplate == ownTemplate) corlan::TrackedFree(hTemplate, __FILE__, __LINE__);
    corlan::TrackedFree(descriptor, __FILE__, __LINE__);
  }
  // A data handle may name the HPD itself, and freeing it here would free that block twice. Size 0
  // marks a handle with no block behind it.
  if (hData && hData != hpd && GlobalSize(hData) > 0) corlan::TrackedFree(hData, __FILE__, __LINE__);
  corlan::TrackedFree(hpd, __FILE__, __LINE__);
}

WORD RowStride(const std::uint8_t* descriptor) {
  return IsDescriptor(descriptor) ? ReadLe16(descriptor + kDescRowSize) : 0;
}

// The entry points into the descriptor, so it is good only while the caller keeps that block
// locked.
int GetObjectEntry(const std::uint8_t* descriptor, WORD index, const std::uint8_t** entry) {
  if (entry) *entry = nullptr;
  if (!entry || !IsDescriptor(descriptor)) return kErrBadArgument;
  if (index >= ReadLe16(descriptor + kDescCount)) return kErrBadIndex;
  *entry = descriptor + kDescEntries + std::size_t(index) * kDescEntrySize;
  return 0;
}

// Plain pointer addition with no bounds check: the caller must stop after the row's last object.
// In the two-integer walk, layout 6 leads from the first value to the second.
int LocateValue(WORD, const std::uint8_t* rowOrValue, WORD layout, WORD, WORD, const std::uint8_t** value,
                const std::uint8_t** instance) {
  if (instance) *instance = nullptr;
  if (!rowOrValue || !value) return kErrBadArgument;
  *value = rowOrValue + layout;
  return 0;
}

// One block holds the text room and, right after it, the value room: 12 + 4 = 16 bytes for an
// integer. It stays locked until FreeValueText, since the caller works with the bare pointer and
// the table is keyed by it.
char* AllocValueText(const std::uint8_t* entry, WORD, WORD, void*, WORD) {
  if (!entry) return nullptr;
  EntryInfo info = InfoOf(entry);
  if (info.textRoom == 0 || info.valueRoom == 0) return nullptr;
  HGLOBAL h = corlan::TrackedAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(info.textRoom + info.valueRoom), __FILE__,
                                   __LINE__);
  if (!h) return nullptr;
  auto* p = static_cast<char*>(corlan::TrackedLock(h, __FILE__, __LINE__));
  if (!p) {
    corlan::TrackedFree(h, __FILE__, __LINE__);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(BufferLock());
  Buffers()[p] = {h, info.textRoom, info.valueRoom};
  return p;
}

int ConvertValue(const std::uint8_t* entry, WORD, WORD, void*, const std::uint8_t** value, char* text) {
  if (!entry || !value || !*value || !text) return kErrBadArgument;
  TextBuffer buffer;
  {
    std::lock_guard<std::mutex> g(BufferLock());
    auto it = Buffers().find(text);
    if (it == Buffers().end()) return kErrBadArgument;
    // Copied so that the mutex is released before rendering. The caller must not free the buffer
    // while the conversion runs.
    buffer = it->second;
  }
  EntryInfo info = InfoOf(entry);
  if (EmptyCell(info, *value)) {
    text[0] = '\0';
    *value = nullptr;
    return 0;
  }
  std::string display;
  std::vector<std::uint8_t> converted;
  // Rendering goes into temporaries, so a type that cannot be shown leaves the buffer and the
  // value pointer unchanged.
  if (!Render(info, *value, display, converted)) return kErrBadValue;
  // AllocValueText refuses a text room of 0, so subtracting 1 for the terminator cannot wrap.
  // Longer text is cut.
  std::size_t n = std::min(display.size(), buffer.textRoom - 1);
  std::memcpy(text, display.data(), n);
  text[n] = '\0';
  auto* area = reinterpret_cast<std::uint8_t*>(text + buffer.textRoom);
  std::memset(area, 0, buffer.valueRoom);
  std::memcpy(area, converted.data(), std::min(converted.size(), buffer.valueRoom));
  *value = area;
  return 0;
}

// The entry leaves the table before the block is freed. In the other order a new buffer could get
// the same address and lose its entry. A pointer not in the table, such as one already freed, is
// ignored.
void FreeValueText(char* text) {
  HGLOBAL h;
  {
    std::lock_guard<std::mutex> g(BufferLock());
    auto it = Buffers().find(text);
    if (it == Buffers().end()) return;
    h = it->second.block;
    Buffers().erase(it);
  }
  corlan::TrackedUnlock(h, __FILE__, __LINE__);
  corlan::TrackedFree(h, __FILE__, __LINE__);
}

// Reads the first object of the first row. Both blocks must stay locked by the caller, and so must
// the HPD afterwards, while valuePointer is in use, because for several types it points into the
// data area.
int GetResultValue(const std::uint8_t* hpd, const std::uint8_t* descriptor, LONG* value,
                   const std::uint8_t** valuePointer, WORD* type, WORD* length, char* name48, char* text48) {
  if (!hpd || hpd[kHpdForm] != kHpdShortForm || !IsDescriptor(descriptor)) return kErrBadArgument;
  if (hpd[kHpdStatus] != 0) return kErrBadHpd;
  if (ReadLe16(descriptor + kDescCount) == 0) return kErrBadIndex;
  const std::uint8_t* e = descriptor + kDescEntries;
  EntryInfo info = InfoOf(e);
  const std::uint8_t* field = hpd + kHpdShortHeaderSize + ReadLe16(descriptor + kDescFixedSize) +
                              ReadLe16(e + kEntValueOffset);
  std::string display;
  std::vector<std::uint8_t> converted;
  if (!Render(info, field, display, converted)) return kErrBadValue;
  char localText[48];
  char* shown = text48 ? text48 : localText;
  // 47 characters and the zero fill the 48-byte buffer; a longer display text is cut.
  std::size_t n = std::min<std::size_t>(display.size(), 47);
  std::memcpy(shown, display.data(), n);
  shown[n] = '\0';
  if (name48) {
    std::size_t k = strnlen(reinterpret_cast<const char*>(e + kEntName), 40);
    std::memcpy(name48, e + kEntName, k);
    name48[k] = '\0';
  }
  LONG v = 0;
  // The default result is the display text itself, which is what addresses and octets return. The
  // cases below switch to the field where it can be used directly.
  const std::uint8_t* at = reinterpret_cast<const std::uint8_t*>(shown);
  WORD t = kTypeText, len = WORD(n);
  switch (info.type) {
    case kTypeInteger:
    case kTypeCounter:
    case kTypeGauge:
    case kTypeTimeTicks:
      v = LONG(ReadLe32(field));
      at = field;
      t = kTypeInteger;
      len = 4;
      break;
    case kTypeOid:
      // Skips the count word, so the pointer is at the first sub-identifier and the length counts
      // sub-identifiers, not bytes.
      at = field + 2;
      t = kTypeOid;
      len = std::min<WORD>(ReadLe16(field), WORD(kMaxOidValue));
      break;
    case kTypeCountedText: {
      WORD cap = std::min<WORD>(ReadLe16(field), WORD(info.fieldSize - 4));
      WORD l = ReadLe16(field + 2);
      // The field's own text when its zero lies inside the field.
      if (l < cap && text48) {
        // The field can hold more than the 47 characters copied above: a 100-character text comes
        // back whole through this pointer, with length 100, while text48 has only its beginning.
        at = field + 4;
        len = WORD(strnlen(reinterpret_cast<const char*>(at), l));
      }
      break;
    }
    default:
      break;
  }
  // localText ends with this call, so a pointer to it must not leave. Without text48, texts,
  // addresses and octets return a null pointer, while the type and length are still set.
  if (!text48 && at == reinterpret_cast<const std::uint8_t*>(localText)) at = nullptr;
  // Each output is optional and is written only here, so an earlier error return leaves these four
  // untouched.
  if (value) *value = v;
  if (valuePointer) *valuePointer = at;
  if (type) *type = t;
  if (length) *length = len;
  return 0;
}

}  // namespace varpack
