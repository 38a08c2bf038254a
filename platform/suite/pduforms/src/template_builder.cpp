/*
 * Collects a template as seven-word items and a separate list of OIDs, and turns both into bytes
 * on request. An item refers to its OID by list index, because the byte offset is known only once
 * Store has laid the OIDs out; Emit then puts that offset into word 1, fills in the varbind count
 * and adds the end item. Build returns items and store apart, while BuildBlock joins them and
 * shifts the offsets by the length of the item list.
 */
#include "pduforms/template_builder.h"

#include <charconv>

#include "translator/svctemplate.h"

namespace pduforms {

using namespace translator;

// On failure the output may still hold the sub-identifiers read before the bad one.
bool ParseDottedOid(std::string_view text, Oid16& out) {
  out.clear();
  if (text.empty()) return false;
  std::size_t i = 0;
  // The bound includes the text's end so that a trailing dot is caught: "1.3." comes round once
  // more with an empty part and fails.
  while (i <= text.size()) {
    std::size_t dot = text.find('.', i);
    std::string_view part = text.substr(i, dot == std::string_view::npos ? std::string_view::npos : dot - i);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The end check refuses a part such as "3a", of which from_chars would read just the 3.
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || value > 0xFFFF) return false;
    out.push_back(WORD(value));
    if (dot == std::string_view::npos) break;
    i = dot + 1;
  }
  return true;
}

// Word 4, the varbind count, stays open until Emit, when the number of items is known.
TemplateBuilder::TemplateBuilder(WORD kind, WORD fixedSize) {
  Item header;
  header.w[0] = kOpHeader;
  header.w[2] = kind;
  header.w[3] = fixedSize;
  items_.push_back(header);
}

int TemplateBuilder::AddOid(const Oid16& oid) {
  oids_.push_back(oid);
  return int(oids_.size()) - 1;
}

// Counting happens here alone, so an item added through Raw does not raise the default varbind
// count, whatever its op.
TemplateBuilder& TemplateBuilder::Varbind(WORD op, const Oid16& base, WORD type, WORD offset, WORD size) {
  Item it;
  it.w[0] = op;
  it.w[2] = type;
  it.w[3] = offset;
  it.w[4] = size;
  it.oid = AddOid(base);
  items_.push_back(it);
  ++varbinds_;
  return *this;
}

TemplateBuilder& TemplateBuilder::Scalar(const Oid16& base, WORD type, WORD offset, WORD size) {
  return Varbind(kOpScalar, base, type, offset, size);
}
TemplateBuilder& TemplateBuilder::Indexed(const Oid16& base, WORD type, WORD offset, WORD size) {
  return Varbind(kOpIndexed, base, type, offset, size);
}
TemplateBuilder& TemplateBuilder::PrevInstance(const Oid16& base, WORD type, WORD offset, WORD size) {
  return Varbind(kOpPrevInstance, base, type, offset, size);
}
TemplateBuilder& TemplateBuilder::Index(WORD type, WORD offset, WORD size, WORD lengthWord) {
  return Raw(kOpIndex, 0, type, offset, size, 0, lengthWord);
}
TemplateBuilder& TemplateBuilder::LiteralIndex(const Oid16& instance, WORD type, WORD offset, WORD size) {
  // Raw has to run first: the OID is attached to the item it has just appended.
  Raw(kOpIndex, 0, type, offset, size);
  items_.back().oid = AddOid(instance);
  return *this;
}
TemplateBuilder& TemplateBuilder::Length(WORD offset, WORD size) { return Raw(kOpLength, 0, 0, offset, size); }
TemplateBuilder& TemplateBuilder::Marker() { return Raw(kOpMarker, 0, 0, 0, 0); }
TemplateBuilder& TemplateBuilder::Rows(WORD offset, WORD size, WORD rowBytes, WORD recordBytes) {
  return Raw(kOpRows, 0, 0, offset, size, rowBytes, recordBytes);
}
TemplateBuilder& TemplateBuilder::EndIndex(WORD type, WORD offset, WORD size) {
  return Raw(kOpEndIndex, 0, type, offset, size);
}
TemplateBuilder& TemplateBuilder::RowPart(WORD copyKind, bool intoIndex, WORD rowOffset, bool intoRow,
                                          WORD recordOffset, WORD recordLength) {
  // Word 4 tells whether a row offset applies at all, since offset 0 in word 3 is a valid place in
  // the row.
  return Raw(kOpRowPart, intoIndex ? 1 : 0, copyKind, rowOffset, intoRow ? 1 : 0, recordOffset, recordLength);
}
TemplateBuilder& TemplateBuilder::Raw(WORD op, WORD w1, WORD w2, WORD w3, WORD w4, WORD w5, WORD w6) {
  Item it;
  WORD w[7] = {op, w1, w2, w3, w4, w5, w6};
  for (int i = 0; i < 7; ++i) it.w[i] = w[i];
  items_.push_back(it);
  return *this;
}
TemplateBuilder& TemplateBuilder::VarbindCount(WORD count) {
  // The flag lets an explicit count of 0 differ from no count given.
  countSet_ = true;
  countValue_ = count;
  return *this;
}
TemplateBuilder& TemplateBuilder::HeaderOp(WORD op) {
  items_[0].w[0] = op;
  return *this;
}

// An OID takes two bytes for its count and two for each sub-identifier: 1.3.6 is stored as 3, 1,
// 3, 6 in 8 bytes, so an OID after it starts 8 bytes further on. Offsets are words, so the store
// must not outgrow 65535 bytes; CompileTemplateFile refuses a template that does.
std::vector<std::uint8_t> TemplateBuilder::Store(std::vector<WORD>& offsets) const {
  std::vector<std::uint8_t> store;
  offsets.clear();
  for (const Oid16& oid : oids_) {
    offsets.push_back(WORD(store.size()));
    std::uint8_t b[2];
    WriteLe16(b, WORD(oid.size()));
    store.insert(store.end(), b, b + 2);
    for (WORD id : oid) {
      WriteLe16(b, id);
      store.insert(store.end(), b, b + 2);
    }
  }
  return store;
}

void TemplateBuilder::Emit(std::vector<std::uint8_t>& out, const std::vector<WORD>& offsets, WORD base) const {
  // The extra pass past the last item writes an all-zero one, whose op 0 ends the list.
  for (std::size_t n = 0; n <= items_.size(); ++n) {
    Item it = n < items_.size() ? items_[n] : Item();  // the end item
    if (n == 0) it.w[4] = countSet_ ? countValue_ : varbinds_;
    if (it.oid >= 0) it.w[1] = WORD(base + offsets[std::size_t(it.oid)]);
    for (WORD word : it.w) {
      std::uint8_t b[2];
      WriteLe16(b, word);
      out.insert(out.end(), b, b + 2);
    }
  }
}

CompiledTemplate TemplateBuilder::Build() const {
  CompiledTemplate t;
  std::vector<WORD> offsets;
  t.oids = Store(offsets);
  Emit(t.items, offsets, 0);
  return t;
}

std::vector<std::uint8_t> TemplateBuilder::BuildBlock(std::size_t minSize) const {
  std::vector<WORD> offsets;
  std::vector<std::uint8_t> store = Store(offsets);
  std::vector<std::uint8_t> block;
  // The store begins behind the items and the end item: a header and two items give (3 + 1) * 14 =
  // 56, which is added to each OID offset.
  Emit(block, offsets, WORD((items_.size() + 1) * kTemplateItemSize));
  block.insert(block.end(), store.begin(), store.end());
  // Padding only lengthens the block; one already longer than minSize is not cut.
  if (block.size() < minSize) block.resize(minSize, 0);
  return block;
}

}  // namespace pduforms
