// A datagram decoded by the codec and its varbinds written into a record by a
// service template, as responses, walk rows and traps are: value and index
// coding against fixed and data areas of exactly their sizes, so any write or
// read past a field's area is caught. The first input byte picks the template
// (several kinds, or an inline template taken from the input itself), the
// second the sizes of the areas; the rest is the datagram.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pduforms/template_builder.h"
#include "snmp/codec.h"
#include "translator/hpd.h"
#include "translator/index_coding.h"
#include "translator/template_lookup.h"
#include "translator/value_coding.h"

namespace {

using namespace translator;
using pduforms::TemplateBuilder;

const pduforms::Oid16 kIf = {1, 3, 6, 1, 2, 1, 2, 2, 1};
const pduforms::Oid16 kSys = {1, 3, 6, 1, 2, 1, 1};

// Every value type as a get; indexed columns of every index type as walks; a
// ranged walk; a trap template.
TemplateBuilder Pick(std::uint8_t which, WORD& kind) {
  switch (which % 5) {
    case 0: {
      kind = kKindGet;
      TemplateBuilder b(kind, 8);
      WORD at = 0;
      for (WORD type = 0; type <= 21; ++type) {
        b.Scalar(kSys, type, at, WORD(type % 7 + 3));
        if (type == kTypeOctets) b.Length(WORD(at + 10), 1);
        at = WORD(at + 12);
      }
      return b;
    }
    case 1: {
      kind = kKindWalk;
      TemplateBuilder b(kind, 64);
      b.Rows(62, 2, 40).Indexed(kIf, kTypeOctets, 0, 8).Index(kTypeInteger, 0, 2).Index(kTypeText, 4, 24);
      b.Indexed({1, 3, 6, 1, 2, 1, 4, 20, 1}, kTypeIpAddress, 8, 11).Index(kTypeIpAddress, 30, 11);
      b.Indexed(kIf, kTypeCounted, 20, 12).Index(kTypeCounted, 42, 6).Index(kTypeHwAddress, 48, 6);
      return b;
    }
    case 2: {
      kind = kKindRangedWalk;
      TemplateBuilder b(kind, 40);
      b.Rows(38, 1, 16).Indexed(kIf, kTypeGauge, 0, 4).Index(kTypeInteger, 0, 4).EndIndex(kTypeInteger, 4, 4);
      b.Index(kTypeOid, 8, 3).EndIndex(kTypeOid, 14, 3).Index(kTypeCounted20, 20, 6).EndIndex(kTypeCounted20, 26, 6);
      b.PrevInstance(kIf, kTypeOid16, 4, 12);
      return b;
    }
    case 3: {
      kind = kKindGet;
      TemplateBuilder b(kind, 32);
      b.Indexed(kIf, kTypeOid32, 0, 20).Index(kTypeAddressOctets, 0, 11).Index(kTypeInteger7, 12, 1);
      b.PrevInstance(kIf, kTypeCountedText, 20, 9).PrevInstance(kIf, kTypeOid, 29, 7);
      return b;
    }
    default: {
      kind = kKindSendTrap;
      TemplateBuilder b(kind, 24);
      b.Indexed({1, 3, 6, 1, 4, 1, 63217}, kTypeIpAddress, 0, 11).Index(kTypeIpAddress, 0, 11);
      b.Indexed({1, 3, 6, 1, 4, 1, 63217}, kTypeAddressOctets, 11, 11).Index(kTypeHwAddress, 12, 6);
      b.Scalar(kSys, kTypeCounted20, 22, 8);
      return b;
    }
  }
}

// Reads the message's varbinds with the template's varbind items in order, as
// the response and trap roads do, then builds the next request from the same
// record (instances, end-of-range test and set values).
void Exercise(SvcTemplate& tmpl, WORD kind, const snmp::Message& msg, std::vector<std::uint8_t>& fixed,
              std::vector<std::uint8_t>& data, bool trap) {
  ByteArea fixedArea(fixed.data(), fixed.size());
  ByteArea dataArea(data.data(), data.size());
  SubIds buffer, instance, base, oid;
  std::size_t at = 1;
  while (tmpl.item(at).op() == kOpRows || tmpl.item(at).op() == kOpMarker) ++at;
  for (const snmp::VarBind& vb : msg.varbinds) {
    TemplateItemRef item = tmpl.item(at);
    if (!IsVarbindOp(item.op())) break;
    if (kind == kKindGet && !trap) {
      BuildInstance(tmpl, at, fixedArea, kind, false, buffer, instance);
    } else {
      ReadIndexFields(tmpl, at, vb.oid, fixedArea, kind, trap ? IndexFor::kTrap : IndexFor::kWalk, 2, buffer);
    }
    if (CheckValueTag(item.type(), vb.value.tag) == 0 || trap) {
      TemplateItemRef next = tmpl.item(at + 1);
      DecodeValue(item, next, vb.value, dataArea, trap ? DecodeFor::kTrap : DecodeFor::kResponse);
    }
    at = BuildInstance(tmpl, at, fixedArea, kind, false, buffer, instance).next;
    while (tmpl.item(at).op() == kOpLength || tmpl.item(at).op() == kOpEndIndex) ++at;
  }
  bool past = false;
  IsPastEnd(tmpl, fixedArea, past);
  for (std::size_t i = 1; i < tmpl.item_capacity() && tmpl.item(i).op() != kOpEnd; ++i) {
    TemplateItemRef item = tmpl.item(i);
    if (!IsVarbindOp(item.op())) continue;
    InstanceResult r = BuildInstance(tmpl, i, fixedArea, kind, kind == kKindRangedWalk, buffer, instance);
    if (r.status == 0) VarbindOid(tmpl, item, instance, oid);
    snmp::Value value;
    EncodeValue(item, tmpl.item(i + 1), dataArea, std::uint8_t(fixed.empty() ? 1 : fixed[0]), value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 2) return 0;
  std::uint8_t which = bytes[0];
  std::uint8_t sizes = bytes[1];
  std::span<const std::uint8_t> rest(bytes + 2, size - 2);

  WORD kind = kKindGet;
  SvcTemplate tmpl;
  std::vector<std::uint8_t> fixed;
  if (which >= 0xF0) {
    // An inline template from the input: its length, then the fixed area's bytes.
    if (rest.size() < 1) return 0;
    std::size_t n = std::min<std::size_t>(rest[0], rest.size() - 1);
    fixed.assign(rest.begin() + 1, rest.begin() + 1 + long(n));
    rest = rest.subspan(1 + n);
    tmpl = SvcTemplate::InPlace(ByteArea(fixed.data(), fixed.size()), TemplateSource::kInline);
    TemplateHeader header;
    if (ReadTemplateHeader(tmpl, header) != 0) return 0;
    kind = header.kind;
  } else {
    TemplateBuilder b = Pick(which, kind);
    pduforms::CompiledTemplate c = b.Build();
    tmpl = SvcTemplate::Copied(c.items, c.oids);
    TemplateHeader header;
    ReadTemplateHeader(tmpl, header);
    fixed.assign(std::size_t(header.fixedSize) * (sizes & 0x0F) / 15, 0);
    if (!fixed.empty()) fixed[0] = std::uint8_t(1 + (sizes >> 7));
  }
  std::vector<std::uint8_t> data(std::size_t(sizes >> 4) * 24, 0);

  snmp::Message msg;
  if (snmp::Decode(rest, msg) != snmp::Error::Ok) return 0;
  bool trap = msg.pduType == snmp::PduType::Trap;
  Exercise(tmpl, kind, msg, fixed, data, trap);
  return 0;
}
