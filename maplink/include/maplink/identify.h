// One queued identification (IdentifyEntry): the description record of the
// device the user placed (or of a repeater agent), the symbol kind, the map
// object, and where its questions to the device stand. Entries live in
// shareable global blocks whose handles the queue table holds; the block is
// read and written through these accessors, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "notebase/record.h"
#include "translator/bytes.h"
#include "win/types.h"

namespace maplink {

constexpr std::size_t kIeRecord = 0;  // 304: description record
constexpr std::size_t kIeKind = 304;  // 80: symbol kind, empty for a repeater agent
constexpr std::size_t kIeKindSize = 80;
constexpr std::size_t kIeObjectType = 384;
constexpr std::size_t kIeTypeUsed = 386;
constexpr std::size_t kIeDescKind = 388;
constexpr std::size_t kIeObjectId = 390;
constexpr std::size_t kIeCurrentObject = 392;
constexpr std::size_t kIeState = 394;
constexpr std::size_t kIeVariable = 396;
constexpr std::size_t kIeAnswer = 398;  // 40 words
constexpr std::size_t kIeAnswerWords = 40;
constexpr std::size_t kIeAnswerLength = 478;
constexpr std::size_t kIeRequestId = 480;
constexpr std::size_t kIeResult = 482;
constexpr std::size_t kIeFailed = 484;
constexpr std::size_t kIeAccepted = 486;
constexpr std::size_t kIePurpose = 488;
constexpr std::size_t kIdentifyEntrySize = 490;
static_assert(kIeRecord + notebase::kRecordSize == kIeKind);
static_assert(kIeAnswer + 2 * kIeAnswerWords == kIeAnswerLength);

// States.
constexpr WORD kStateSend = 100, kStateWaiting = 101, kStateAnswered = 102, kStateDone = 103;
// Variables asked.
constexpr WORD kVarObjectId = 100, kVarMibLevel = 101, kVarInactInterval = 102;
// Purposes.
constexpr WORD kPurposePlaced = 100, kPurposeRepeater = 101;
// Results besides the translator's status bytes.
constexpr WORD kResultNone = 0, kResultValue = 1, kResultTimeout = 3, kResultNoSuchName = 52;
constexpr std::size_t kMaxQueued = 100;

class IdentifyEntryRef {
 public:
  explicit IdentifyEntryRef(std::uint8_t* block) : p_(block) {}
  std::uint8_t* data() const { return p_; }

  std::uint8_t* record() const { return p_ + kIeRecord; }
  notebase::DescriptionRecordRef description() const { return notebase::DescriptionRecordRef(p_ + kIeRecord); }
  std::string_view kind() const {
    const void* zero = std::memchr(p_ + kIeKind, 0, kIeKindSize);
    std::size_t n = zero ? std::size_t(static_cast<const std::uint8_t*>(zero) - (p_ + kIeKind)) : kIeKindSize;
    return std::string_view(reinterpret_cast<const char*>(p_ + kIeKind), n);
  }
  void set_kind(std::string_view v) {
    std::size_t n = v.size() < kIeKindSize ? v.size() : kIeKindSize - 1;
    std::memmove(p_ + kIeKind, v.data(), n);
    std::memset(p_ + kIeKind + n, 0, kIeKindSize - n);
  }

#define MAPLINK_IE_WORD(name, at)                                   \
  WORD name() const { return translator::ReadLe16(p_ + at); }      \
  void set_##name(WORD v) { translator::WriteLe16(p_ + at, v); }
  MAPLINK_IE_WORD(object_type, kIeObjectType)
  MAPLINK_IE_WORD(type_used, kIeTypeUsed)
  MAPLINK_IE_WORD(desc_kind, kIeDescKind)
  MAPLINK_IE_WORD(object_id, kIeObjectId)
  MAPLINK_IE_WORD(current_object, kIeCurrentObject)
  MAPLINK_IE_WORD(state, kIeState)
  MAPLINK_IE_WORD(variable, kIeVariable)
  MAPLINK_IE_WORD(answer_length, kIeAnswerLength)
  MAPLINK_IE_WORD(request_id, kIeRequestId)
  MAPLINK_IE_WORD(result, kIeResult)
  MAPLINK_IE_WORD(failed, kIeFailed)
  MAPLINK_IE_WORD(accepted, kIeAccepted)
  MAPLINK_IE_WORD(purpose, kIePurpose)
#undef MAPLINK_IE_WORD

  // i below kIeAnswerWords.
  WORD answer(std::size_t i) const { return translator::ReadLe16(p_ + kIeAnswer + 2 * i); }
  void set_answer(std::size_t i, WORD v) { translator::WriteLe16(p_ + kIeAnswer + 2 * i, v); }
  // The answer's words in a caller's array of kIeAnswerWords; the count is
  // at most that.
  WORD CopyAnswer(WORD* out) const {
    WORD n = answer_length() < kIeAnswerWords ? answer_length() : WORD(kIeAnswerWords);
    for (std::size_t i = 0; i < kIeAnswerWords; ++i) out[i] = answer(i);
    return n;
  }

 private:
  std::uint8_t* p_;
};

}  // namespace maplink
