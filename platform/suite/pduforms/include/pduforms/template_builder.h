// Builds service templates in the exact layout the translator reads: 14-byte
// items of seven little-endian words ending with an op-0 item, and an OID store
// of counted 16-bit sub-identifiers named by byte offset. The template file
// compiler uses it, and tests use it to make templates in code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace pduforms {

using Oid16 = std::vector<WORD>;

// Parses "1.3.6.1.2.1.1.2" (sub-identifiers 0..65535); false when malformed.
bool ParseDottedOid(std::string_view text, Oid16& out);

struct CompiledTemplate {
  std::vector<std::uint8_t> items;  // ends with the op-0 item
  std::vector<std::uint8_t> oids;   // the OID store
};

class TemplateBuilder {
 public:
  // The header item: request kind and fixed-area size. The varbind count is
  // the number of varbind items added, unless set with VarbindCount.
  TemplateBuilder(WORD kind, WORD fixedSize);

  TemplateBuilder& Scalar(const Oid16& base, WORD type, WORD offset, WORD size);
  TemplateBuilder& Indexed(const Oid16& base, WORD type, WORD offset, WORD size);
  TemplateBuilder& PrevInstance(const Oid16& base, WORD type, WORD offset, WORD size);
  // An index field of the fixed area; lengthWord: the sub-identifier count of a
  // kind-4 text index.
  TemplateBuilder& Index(WORD type, WORD offset, WORD size, WORD lengthWord = 0);
  // An index item of an inline template, naming a literal instance in the store.
  TemplateBuilder& LiteralIndex(const Oid16& instance, WORD type = 0, WORD offset = 0, WORD size = 0);
  TemplateBuilder& Length(WORD offset, WORD size);
  TemplateBuilder& Marker();
  TemplateBuilder& Rows(WORD offset, WORD size, WORD rowBytes, WORD recordBytes = 0);
  TemplateBuilder& EndIndex(WORD type, WORD offset, WORD size);
  TemplateBuilder& RowPart(WORD copyKind, bool intoIndex, WORD rowOffset, bool intoRow, WORD recordOffset,
                           WORD recordLength);
  // Any item, word by word (for templates that are wrong on purpose).
  TemplateBuilder& Raw(WORD op, WORD w1, WORD w2, WORD w3, WORD w4, WORD w5 = 0, WORD w6 = 0);
  TemplateBuilder& VarbindCount(WORD count);
  // Replaces the header item's op (a template whose first item is not its header).
  TemplateBuilder& HeaderOp(WORD op);

  std::size_t item_count() const { return items_.size(); }

  // Item list and store apart, OID offsets from the store's start (a library template).
  CompiledTemplate Build() const;
  // One block: items, then the store; OID offsets from the block's start (an
  // attached block, or the start of the fixed area for an inline template),
  // zero-filled up to minSize.
  std::vector<std::uint8_t> BuildBlock(std::size_t minSize = 0) const;

 private:
  struct Item {
    WORD w[7] = {};
    int oid = -1;  // index into oids_ whose store offset goes into word 1
  };
  TemplateBuilder& Varbind(WORD op, const Oid16& base, WORD type, WORD offset, WORD size);
  int AddOid(const Oid16& oid);
  std::vector<std::uint8_t> Store(std::vector<WORD>& offsets) const;
  void Emit(std::vector<std::uint8_t>& out, const std::vector<WORD>& offsets, WORD base) const;

  std::vector<Item> items_;
  std::vector<Oid16> oids_;
  WORD varbinds_ = 0;
  bool countSet_ = false;
  WORD countValue_ = 0;
};

}  // namespace pduforms
