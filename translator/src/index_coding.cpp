/*
 * Translates between the index fields in a record's fixed area and the instance sub-identifiers at
 * the end of a varbind's OID. For a request, BuildInstance turns a varbind's index items into an
 * instance and VarbindOid joins it to the base OID; for a returned OID, ReadIndexFields skips the
 * base and writes the rest back into the fields, from which a walk can build its next request.
 * IsPastEnd then compares index fields with end fields to tell whether a ranged walk has run past
 * its end. The caller's buffer carries the last built instance from one varbind to the next, and a
 * text index's count is kept in the template item itself, so both must outlive a single call.
 */
#include "translator/index_coding.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "corlan/netaddr.h"
#include "translator/hpd.h"

namespace translator {

namespace {

bool IsIntegerSize(std::size_t size) { return size == 1 || size == 2 || size == 4; }

bool IsRangedKind(WORD kind) { return kind == kKindRangedWalk || kind == kKindRangedPackedWalk; }

// The index items of a varbind: op 7 items right after it, with op-11 items
// passed over in ranged walks.
bool IsIndexRun(WORD op, WORD kind) { return op == kOpIndex || (op == kOpEndIndex && IsRangedKind(kind)); }

// Any size other than 1 or 2 reads four bytes, so callers check IsIntegerSize and the area's
// bounds first.
std::uint32_t ReadUnsignedField(const std::uint8_t* p, std::size_t size) {
  return size == 1 ? p[0] : size == 2 ? ReadLe16(p) : ReadLe32(p);
}

// The limit is tested before each push, so an instance built here cannot grow past kMaxInstance;
// what was appended before a failure stays in ids.
int Append(SubIds& ids, std::uint32_t v) {
  if (ids.size() >= kMaxInstance) return kStOidTooLong;
  ids.push_back(v);
  return kStOk;
}

// A text index: decimal numbers separated by one character each.
int AppendText(SubIds& ids, const std::uint8_t* p, std::size_t size) {
  // The text ends at the first zero byte or at the field's size, so a text that fills its field
  // needs no terminator.
  std::size_t end = 0;
  while (end < size && p[end] != 0) ++end;
  std::size_t i = 0;
  while (i < end) {
    std::uint64_t v = 0;
    while (i < end && p[i] >= '0' && p[i] <= '9') {
      v = v * 10 + (p[i] - '0');
      // v is at most 0xFFFFFFFF before each step, so ten times it plus a digit fits 64 bits and
      // the overflow is seen before the cast to 32 bits can cut it.
      if (v > 0xFFFFFFFFu) return kStLargeOid;
      ++i;
    }
    // Each pass appends one number even when it read no digit: "10.0.7" gives 10, 0, 7 and "1..2"
    // gives 1, 0, 2, while the closing dot of "1." adds nothing.
    if (int st = Append(ids, std::uint32_t(v))) return st;
    ++i;  // the separator
  }
  return kStOk;
}

// One op-7 field appended to the instance.
int AppendField(SubIds& ids, TemplateItemRef item, ByteArea fixed, WORD kind) {
  std::size_t at = item.offset();
  std::size_t size = item.size();
  switch (item.type()) {
    case kTypeInteger:
    case kTypeInteger7:
    case kTypeCounter:
    case kTypeTimeTicks:
      if (!IsIntegerSize(size)) return kStBadType;
      if (!fixed.Contains(at, size)) return kStNoHeaderItem;
      return Append(ids, ReadUnsignedField(fixed.at(at), size));
    case kTypeOctets:
      if (!fixed.Contains(at, size)) return kStNoHeaderItem;
      for (std::size_t i = 0; i < size; ++i)
        if (int st = Append(ids, fixed.at(at)[i])) return st;
      return kStOk;
    case kTypeText:
      // In a kind kKindWalk request the field holds raw 32-bit sub-identifiers, and their count is
      // the item's length word, which ReadIndexFields sets from the previous response. A count of
      // 3 needs a field of at least 12 bytes.
      if (kind == kKindWalk) {
        std::size_t count = item.length_word();
        if (count * 4 > size) return kStOidTooLong;
        if (!fixed.Contains(at, count * 4)) return kStNoHeaderItem;
        for (std::size_t i = 0; i < count; ++i)
          if (int st = Append(ids, ReadLe32(fixed.at(at + 4 * i)))) return st;
        return kStOk;
      }
      if (!fixed.Contains(at, size)) return kStNoHeaderItem;
      return AppendText(ids, fixed.at(at), size);
    case kTypeIpAddress:
    case kTypeAddressOctets: {
      if (!fixed.Contains(at, 1)) return kStNoHeaderItem;
      // The kind byte only selects the length, 10 bytes for IPX and 4 otherwise; it is not itself
      // part of the instance.
      std::size_t n = fixed.at(at)[corlan::kNetAddrKind] == corlan::kNetAddrIpx ? 10 : 4;
      if (!fixed.Contains(at + 1, n)) return kStNoHeaderItem;
      for (std::size_t i = 0; i < n; ++i)
        if (int st = Append(ids, fixed.at(at + 1)[i])) return st;
      return kStOk;
    }
    case kTypeHwAddress:
      if (!fixed.Contains(at, 6)) return kStNoHeaderItem;
      for (std::size_t i = 0; i < 6; ++i)
        if (int st = Append(ids, fixed.at(at)[i])) return st;
      return kStOk;
    case kTypeOid:
      // Here size counts 16-bit sub-identifiers, not bytes: a size of 5 covers 10 bytes of the
      // fixed area.
      if (!fixed.Contains(at, 2 * size)) return kStNoHeaderItem;
      for (std::size_t i = 0; i < size; ++i)
        if (int st = Append(ids, ReadLe16(fixed.at(at + 2 * i)))) return st;
      return kStOk;
    case kTypeCounted:
    case kTypeCounted20: {
      // The count byte is read before it is compared with size, so it gets its own bounds check;
      // with a size of 0 the second check alone would not cover it.
      if (!fixed.Contains(at, 1) || !fixed.Contains(at, size)) return kStNoHeaderItem;
      std::size_t n = fixed.at(at)[0];
      if (1 + n > size) return kStBadOctetLength;
      // Type 16 sends the count ahead of the bytes and type 20 leaves it out: a field of 2, 65, 66
      // gives 2.65.66 for the first and 65.66 for the second.
      if (item.type() == kTypeCounted)
        if (int st = Append(ids, std::uint32_t(n))) return st;
      for (std::size_t i = 0; i < n; ++i)
        if (int st = Append(ids, fixed.at(at + 1)[i])) return st;
      return kStOk;
    }
    default:
      return kStBadIndexType;
  }
}

}  // namespace

// Builds the instance of the varbind item at position at. The result's next is the position after
// the item and the index items taken with it. On failure instance is empty, but buffer may hold
// the parts appended so far.
InstanceResult BuildInstance(SvcTemplate& tmpl, std::size_t at, ByteArea fixed, WORD kind, bool startAdjust,
                             SubIds& buffer, SubIds& instance) {
  TemplateItemRef item = tmpl.item(at);
  InstanceResult r{kStOk, at + 1};
  instance.clear();
  if (item.op() == kOpScalar) {
    instance.push_back(0);
    return r;
  }
  if (item.op() == kOpPrevInstance) {
    // An op-5 varbind reuses the instance of the last indexed one, so varbinds must be handled in
    // template order with the same buffer passed each time.
    instance = buffer;
    return r;
  }
  if (item.op() != kOpIndexed) {
    r.status = kStNotVarbindItem;
    return r;
  }
  buffer.clear();
  bool literal = tmpl.source() == TemplateSource::kInline;
  for (std::size_t i = at + 1;; ++i) {
    TemplateItemRef index = tmpl.item(i);
    if (!IsIndexRun(index.op(), kind)) break;
    r.next = i + 1;
    // End items in a ranged walk only move next forward; they are compared in IsPastEnd and add
    // nothing to the instance.
    if (index.op() != kOpIndex) continue;
    // Index items of an inline template name a literal instance in the OID store by offset, so the
    // fixed area is not read for them.
    if (literal) {
      if (!tmpl.ReadOid(index.oid_offset(), buffer)) {
        r.status = kStNoHeaderItem;
        return r;
      }
      if (buffer.size() > kMaxInstance) {
        r.status = kStOidTooLong;
        return r;
      }
      continue;
    }
    if ((r.status = AppendField(buffer, index, fixed, kind)) != kStOk) return r;
  }
  // Get-next returns what follows the OID sent, so the start is moved to just before the wanted
  // instance, which can then be returned too: 1.4.5 becomes 1.4.4, and 1.4.0 becomes 1.4. The
  // change is made in buffer, so op-5 varbinds that follow start from the same place.
  if (startAdjust && !buffer.empty()) {
    if (buffer.back() != 0) --buffer.back();
    else buffer.pop_back();
  }
  instance = buffer;
  return r;
}

int VarbindOid(SvcTemplate& tmpl, TemplateItemRef item, const SubIds& instance, SubIds& oid) {
  if (!tmpl.ReadOid(item.oid_offset(), oid)) return kStNoHeaderItem;
  // The length is checked before the insert, so on kStOidTooLong oid holds the base alone.
  if (oid.size() + instance.size() > kMaxVarbindOid) return kStOidTooLong;
  oid.insert(oid.end(), instance.begin(), instance.end());
  return kStOk;
}

namespace {

// The kind an address index field is read with: the link in traps, else the
// kind byte the field holds.
BYTE AddressKind(TemplateItemRef item, ByteArea fixed, IndexFor mode, BYTE link) {
  if (mode == IndexFor::kTrap) return link == corlan::kNetAddrIpx ? corlan::kNetAddrIpx : corlan::kNetAddrIp;
  // A field outside the area counts as IP here, which lets the shares be added up without an
  // error; ReadField makes its own bounds check and reports it.
  if (!fixed.Contains(item.offset(), 1)) return corlan::kNetAddrIp;
  return fixed.at(item.offset())[corlan::kNetAddrKind];
}

// Sub-identifiers a non-text index item takes when the text item's share of a
// returned OID is counted; -1 for a type that cannot be an index. An address
// takes the sub-identifiers it is read from (4, or 10 for IPX), not the 11
// bytes of its field, so the text after it loses none of its own.
long FixedShare(TemplateItemRef item, ByteArea fixed, IndexFor mode, BYTE link) {
  switch (item.type()) {
    case 1: case 7: case 9: case 10: case 11: case 12:
      return 1;
    case 3: case 8: case 15: case 16: case 20:
      return item.size();
    case 5: case 13:
      return AddressKind(item, fixed, mode, link) == corlan::kNetAddrIpx ? 10 : 4;
    case 6:
      return 6;
    case 4:
      // Text has no share of its own: it takes what the other index items leave.
      return 0;
    default:
      return -1;
  }
}

// One reader serves all index items of a varbind, so its position carries over and the items
// consume the OID in template order.
class OidReader {
 public:
  OidReader(std::span<const std::uint32_t> oid, std::size_t start) : oid_(oid), pos_(start) {}
  bool Next(std::uint32_t& v) {
    if (pos_ >= oid_.size()) return false;
    v = oid_[pos_++];
    return true;
  }

 private:
  std::span<const std::uint32_t> oid_;
  std::size_t pos_;
};

// Each sub-identifier becomes one byte. The caller picks the status for a value above 255, and
// bytes stored before a failure stay in the field.
int ReadBytes(OidReader& in, std::uint8_t* p, std::size_t n, int tooBig) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t v;
    if (!in.Next(v)) return kStOidTooShortForIndex;
    if (v > 0xFF) return tooBig;
    p[i] = std::uint8_t(v);
  }
  return kStOk;
}

// A ranged walk's text index is written back as the text its next request
// reads: the numbers joined by dots, zero-filled to the field's size.
int WriteText(OidReader& in, std::uint8_t* field, std::size_t size, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t v;
    if (!in.Next(v)) return kStOidTooShortForIndex;
    if (i) text += '.';
    text += std::to_string(v);
  }
  // The whole text is built and measured before the field is touched, so a text that is too long
  // leaves the old one intact. The numbers 10, 0, 7 need 6 bytes; a text of exactly size bytes has
  // no zero after it, which AppendText accepts.
  if (text.size() > size) return kStOidTooLong;
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), text.size());
  return kStOk;
}

int ReadField(OidReader& in, TemplateItemRef item, ByteArea fixed, IndexFor mode, BYTE link, std::size_t textCount,
              bool textAsText) {
  std::size_t at = item.offset();
  std::size_t size = item.size();
  bool trap = mode == IndexFor::kTrap;
  switch (item.type()) {
    case kTypeInteger7:
      if (trap) return kStBadIndexType;
      [[fallthrough]];
    case kTypeInteger:
    case kTypeCounter:
    case kTypeTimeTicks: {
      if (!IsIntegerSize(size)) return kStBadType;
      if (!fixed.Contains(at, size)) return kStNoHeaderItem;
      std::uint32_t v;
      if (!in.Next(v)) return kStOidTooShortForIndex;
      // A value too wide for its field is refused, not cut: 300 fails for a size of 1 but fits a
      // size of 2.
      if ((size == 1 && v > 0xFF) || (size == 2 && v > 0xFFFF)) return kStIntegerRange;
      std::uint8_t* p = fixed.at(at);
      if (size == 1) p[0] = std::uint8_t(v);
      else if (size == 2) WriteLe16(p, std::uint16_t(v));
      else WriteLe32(p, v);
      return kStOk;
    }
    case kTypeOctets:
    case kTypeCounted20:
      if (!fixed.Contains(at, size)) return kStNoHeaderItem;
      return ReadBytes(in, fixed.at(at), size, kStNotOctetString);
    case kTypeText: {
      if (textAsText) {
        if (!fixed.Contains(at, size)) return kStNoHeaderItem;
        return WriteText(in, fixed.at(at), size, textCount);
      }
      // Each sub-identifier is stored as 32 bits, so a field of 16 bytes holds at most four.
      if (textCount * 4 > size) return kStOidTooLong;
      if (!fixed.Contains(at, textCount * 4)) return kStNoHeaderItem;
      for (std::size_t i = 0; i < textCount; ++i) {
        std::uint32_t v;
        if (!in.Next(v)) return kStOidTooShortForIndex;
        WriteLe32(fixed.at(at + 4 * i), v);
      }
      return kStOk;
    }
    case kTypeAddressOctets:
      if (trap) return kStBadIndexType;
      [[fallthrough]];
    case kTypeIpAddress: {
      if (!fixed.Contains(at, 1)) return kStNoHeaderItem;
      BYTE addrKind = AddressKind(item, fixed, mode, link);
      std::size_t n = addrKind == corlan::kNetAddrIpx ? 10 : 4;
      // The kind byte and the address must both fit the field; nothing is
      // written, not even a trap's kind byte, when they do not.
      if (size < 1 + n) return kStAddressField;
      if (!fixed.Contains(at, 1 + n)) return kStNoHeaderItem;
      std::uint8_t* p = fixed.at(at);
      if (trap) p[corlan::kNetAddrKind] = addrKind;
      return ReadBytes(in, p + corlan::kNetAddrBytes, n, kStBadNetAddr);
    }
    case kTypeHwAddress:
      if (size < 6) return kStAddressField;
      if (!fixed.Contains(at, 6)) return kStNoHeaderItem;
      return ReadBytes(in, fixed.at(at), 6, kStBadNetAddr);
    case kTypeOid:
      if (!fixed.Contains(at, 2 * size)) return kStNoHeaderItem;
      for (std::size_t i = 0; i < size; ++i) {
        std::uint32_t v;
        if (!in.Next(v)) return kStOidTooShortForIndex;
        if (v > 0xFFFF) return kStOidTooLong;
        WriteLe16(fixed.at(at + 2 * i), std::uint16_t(v));
      }
      return kStOk;
    case kTypeCounted: {
      if (!fixed.Contains(at, size)) return kStNoHeaderItem;
      std::uint32_t n;
      if (!in.Next(n)) return kStOidTooShortForIndex;
      if (n > 0xFF) return kStNotOctetString;
      // The count byte takes part of the field, so a size of 8 holds at most 7 bytes. This test
      // also refuses a size of 0 before the count is written.
      if (1 + std::size_t(n) > size) return kStOidTooLong;
      fixed.at(at)[0] = std::uint8_t(n);
      return ReadBytes(in, fixed.at(at + 1), n, kStNotOctetString);
    }
    default:
      return kStBadIndexType;
  }
}

}  // namespace

// Stores the instance part of a returned OID in the index fields of the varbind item at position
// at. Precondition: oid begins with the item's base OID, since only the base's length is used
// here. A scalar sets buffer to the instance 0, and an op-5 item writes nothing. Fields stored
// before a failure keep their new values.
InstanceResult ReadIndexFields(SvcTemplate& tmpl, std::size_t at, std::span<const std::uint32_t> oid,
                               ByteArea fixed, WORD kind, IndexFor mode, BYTE link, SubIds& buffer) {
  TemplateItemRef item = tmpl.item(at);
  InstanceResult r{kStOk, at + 1};
  if (item.op() == kOpScalar) {
    buffer.assign(1, 0);
    return r;
  }
  if (item.op() != kOpIndexed) {
    if (item.op() != kOpPrevInstance) r.status = kStNotVarbindItem;
    return r;
  }
  SubIds base;
  if (!tmpl.ReadOid(item.oid_offset(), base)) {
    r.status = kStNoHeaderItem;
    return r;
  }
  std::size_t first = at + 1;
  // The scan cannot run away: items past the template's area read as op 0, which ends the run.
  std::size_t end = first;
  while (IsIndexRun(tmpl.item(end).op(), kind)) ++end;
  r.next = end;

  // The share of the variable-length text items: what the others leave.
  std::size_t textCount = 0;
  bool hasText = false;
  long others = 0;
  for (std::size_t i = first; i < end; ++i) {
    TemplateItemRef index = tmpl.item(i);
    if (index.op() != kOpIndex) continue;
    if (index.type() == kTypeText) hasText = true;
    long share = FixedShare(index, fixed, mode, link);
    if (share < 0) {
      // A bad type matters to the sum only if there is a text item. One that stands before the
      // text is caught by the second pass below; with no text at all, ReadField reports it.
      if (hasText) {
        r.status = kStBadIndexType;
        return r;
      }
      continue;
    }
    others += share;
  }
  if (hasText) {
    for (std::size_t i = first; i < end; ++i) {
      TemplateItemRef index = tmpl.item(i);
      if (index.op() == kOpIndex && FixedShare(index, fixed, mode, link) < 0) {
        r.status = kStBadIndexType;
        return r;
      }
    }
    // Signed arithmetic lets an OID that is too short show up as a negative rest. With 14
    // sub-identifiers, a base of 10 and one integer index, 3 are left for the text.
    long left = long(oid.size()) - long(base.size()) - others;
    if (left < 0) {
      r.status = kStOidTooShortForIndex;
      return r;
    }
    textCount = std::size_t(left);
    for (std::size_t i = first; i < end; ++i) {
      TemplateItemRef index = tmpl.item(i);
      // The count goes into the request's own template item, where AppendField finds it when it
      // builds the next kind kKindWalk request.
      if (index.op() == kOpIndex && index.type() == kTypeText) index.set_length_word(WORD(std::min<std::size_t>(textCount, 0xFFFF)));
    }
  }

  OidReader in(oid, base.size());
  for (std::size_t i = first; i < end; ++i) {
    TemplateItemRef index = tmpl.item(i);
    if (index.op() != kOpIndex) continue;
    // Only kind-4 walks send a text index as raw sub-identifiers; a ranged
    // walk reads it as text, so it is kept as text for its next request.
    bool textAsText = mode == IndexFor::kWalk && kind != kKindWalk;
    if ((r.status = ReadField(in, index, fixed, mode, link, textCount, textAsText)) != kStOk) return r;
  }
  return r;
}

// Returns 1, 0 or -1. The kind decides first, then the address from its first byte on: 10 bytes
// for IPX, 4 for every other kind.
int CompareNetAddr(const std::uint8_t* a, const std::uint8_t* b) {
  if (a[corlan::kNetAddrKind] != b[corlan::kNetAddrKind]) return a[corlan::kNetAddrKind] > b[corlan::kNetAddrKind] ? 1 : -1;
  std::size_t n = a[corlan::kNetAddrKind] == corlan::kNetAddrIpx ? 10 : 4;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t x = a[corlan::kNetAddrBytes + i];
    std::uint8_t y = b[corlan::kNetAddrBytes + i];
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

namespace {

// Byte by byte: the first byte that differs decides the order.
int BytesOrder(const std::uint8_t* index, const std::uint8_t* end, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (index[i] != end[i]) return index[i] > end[i] ? 1 : -1;
  }
  return 0;
}

// The order of one index part against its end part: above 0 after it, 0 equal.
int PairOrder(TemplateItemRef index, TemplateItemRef end, ByteArea fixed, int& order) {
  order = 0;
  std::size_t ia = index.offset();
  std::size_t ea = end.offset();
  switch (index.type()) {
    case kTypeInteger:
    case kTypeInteger7:
    case kTypeCounter:
    case kTypeTimeTicks: {
      // The two fields may differ in size, because both are widened to 32 bits before they are
      // compared.
      if (!IsIntegerSize(index.size()) || !IsIntegerSize(end.size())) return kStBadType;
      if (!fixed.Contains(ia, index.size()) || !fixed.Contains(ea, end.size())) return kStNoHeaderItem;
      std::uint32_t a = ReadUnsignedField(fixed.at(ia), index.size());
      std::uint32_t b = ReadUnsignedField(fixed.at(ea), end.size());
      order = a == b ? 0 : a > b ? 1 : -1;
      return kStOk;
    }
    case kTypeOctets:
    case kTypeHwAddress: {
      std::size_t n = index.size();
      if (!fixed.Contains(ia, n) || !fixed.Contains(ea, n)) return kStNoHeaderItem;
      order = BytesOrder(fixed.at(ia), fixed.at(ea), n);
      return kStOk;
    }
    case kTypeCounted:
    case kTypeCounted20: {
      if (!fixed.Contains(ia, 1)) return kStNoHeaderItem;
      // n includes the count byte, so that is compared first and a shorter string sorts before a
      // longer one whatever its bytes: 2, 90, 90 comes before 3, 65, 65, 65. If the counts are
      // equal, n covers both strings.
      std::size_t n = std::size_t(fixed.at(ia)[0]) + 1;
      if (!fixed.Contains(ia, n) || !fixed.Contains(ea, n)) return kStNoHeaderItem;
      order = BytesOrder(fixed.at(ia), fixed.at(ea), n);
      return kStOk;
    }
    case kTypeIpAddress:
    case kTypeAddressOctets: {
      if (!fixed.Contains(ia, corlan::kNetAddrSize) || !fixed.Contains(ea, corlan::kNetAddrSize))
        return kStNoHeaderItem;
      // This writes to the record: a kind that is neither IP nor IPX becomes IP in the field
      // itself, so both sides are compared by 4 bytes and later readers see the new kind.
      for (std::uint8_t* p : {fixed.at(ia), fixed.at(ea)})
        if (p[0] != corlan::kNetAddrIp && p[0] != corlan::kNetAddrIpx) p[0] = corlan::kNetAddrIp;
      order = CompareNetAddr(fixed.at(ia), fixed.at(ea));
      return kStOk;
    }
    default:
      // Text, OID and the remaining types have no order here, so a template that pairs them with
      // an end item fails.
      return kStTagMismatch;
  }
}

// The first run of items with this op.
std::vector<std::size_t> FirstRun(SvcTemplate& tmpl, WORD op) {
  // op must not be kOpEnd: items past the area read as that op, so the second loop would not stop.
  std::vector<std::size_t> run;
  std::size_t i = 0;
  for (; tmpl.item(i).op() != kOpEnd && tmpl.item(i).op() != op; ++i) {
  }
  for (; tmpl.item(i).op() == op; ++i) run.push_back(i);
  return run;
}

}  // namespace

int IsPastEnd(SvcTemplate& tmpl, ByteArea fixed, bool& past) {
  past = false;
  std::vector<std::size_t> indexes = FirstRun(tmpl, kOpIndex);
  std::vector<std::size_t> ends = FirstRun(tmpl, kOpEndIndex);
  // Parts without a partner are left out, and a template without end items is never past its end.
  std::size_t pairs = std::min(indexes.size(), ends.size());
  // The parts form one sequence in index order, as the agent walks them: the
  // first part that differs from its end decides.
  for (std::size_t k = 0; k < pairs; ++k) {
    int order = 0;
    if (int st = PairOrder(tmpl.item(indexes[k]), tmpl.item(ends[k]), fixed, order)) return st;
    if (order != 0) {
      // With index parts 5, 80 and end parts 5, 70 the first pair is equal and the second decides:
      // past. With 4, 80 the first pair already decides: not past.
      past = order > 0;
      return kStOk;
    }
  }
  // All pairs were equal, so the end is inclusive: a row that matches it exactly still belongs to
  // the walk.
  return kStOk;
}

}  // namespace translator
