/*
 * Turns the values in an HPD memory block into text, row by row and column by column, with
 * varpack's descriptor telling where each value lies and how it converts.
 */
#include "peer/hpd_texts.h"

#include <cstdint>

#include "translator/bytes.h"
#include "translator/hpd.h"
#include "varpack/varpack.h"
#include "win/memory.h"

namespace peer {

std::vector<std::string> HpdTexts(HGLOBAL hpd) {
  using translator::ReadLe16;
  std::vector<std::string> out;
  auto* p = static_cast<std::uint8_t*>(GlobalLock(hpd));
  translator::HpdRef r(p, GlobalSize(hpd));
  HGLOBAL hDesc(r.hpd_descriptor());
  auto* d = static_cast<std::uint8_t*>(GlobalLock(hDesc));
  // An offset of 0xFFFF stands for a single row without a count; otherwise a 16-bit row count sits
  // 4 bytes before the first row.
  bool walk = ReadLe16(d + varpack::kDescRowsOffset) != 0xFFFF;
  const std::uint8_t* first = p + translator::kHpdShortHeaderSize + r.hpd_fixedSize();
  WORD rows = walk ? ReadLe16(first - 4) : 1;
  for (WORD row = 0; row < rows; ++row) {
    const std::uint8_t* value = first + row * varpack::RowStride(d);
    for (WORD i = 0; i < ReadLe16(d + varpack::kDescCount); ++i) {
      const std::uint8_t* entry = nullptr;
      varpack::GetObjectEntry(d, i, &entry);
      WORD type = ReadLe16(entry + varpack::kEntType);
      // value is both input and output: each column is located from where the previous one was
      // found.
      varpack::LocateValue(i, value, ReadLe16(entry + varpack::kEntLayout), type, 0, &value, nullptr);
      char* text = varpack::AllocValueText(entry, type, 0, nullptr, 0);
      // ConvertValue gets the address of a copy, so it cannot move the position the next column
      // starts from.
      const std::uint8_t* v = value;
      varpack::ConvertValue(entry, type, 0, nullptr, &v, text);
      out.emplace_back(text);
      varpack::FreeValueText(text);
    }
  }
  GlobalUnlock(hDesc);
  GlobalUnlock(hpd);
  return out;
}

}  // namespace peer
