// TrapInfo: agent, codes, time, community and enterprise of one trap. It sits in
// every trap record after the fixed area, and is the data block of a send-trap
// request. Its size is 53 + 2n bytes for an enterprise of n sub-identifiers.
#pragma once

#include <cstddef>
#include <string_view>

#include "corlan/netaddr.h"
#include "translator/bytes.h"
#include "win/types.h"

namespace translator {

constexpr std::size_t kTrapInfoSize = 0;        // 16: 53 + 2n
constexpr std::size_t kTrapInfoAgent = 2;       // NetAddr
constexpr std::size_t kTrapInfoGeneric = 13;    // 32
constexpr std::size_t kTrapInfoSpecific = 17;   // 32
constexpr std::size_t kTrapInfoTime = 21;       // 32: arrival (time()), or the time stamp to send
constexpr std::size_t kTrapInfoCommunity = 25;  // 26 bytes, at most 25 characters, zero-filled
constexpr std::size_t kTrapInfoCommunityRoom = 26;
constexpr std::size_t kTrapInfoOidCount = 51;   // 16: n
constexpr std::size_t kTrapInfoOid = 53;        // n 16-bit sub-identifiers
constexpr std::size_t kTrapInfoFixedSize = 53;
// Enterprise OIDs of send-trap blocks hold at most this many sub-identifiers.
constexpr std::size_t kTrapInfoMaxEnterprise = 80;

constexpr std::size_t TrapInfoSizeFor(std::size_t oidCount) { return kTrapInfoFixedSize + 2 * oidCount; }

class TrapInfoRef {
 public:
  TrapInfoRef(std::uint8_t* p, std::size_t size) : p_(p), size_(p ? size : 0) {}
  bool Valid() const { return size_ >= kTrapInfoFixedSize; }

  WORD size_word() const { return ReadLe16(p_ + kTrapInfoSize); }
  corlan::NetAddrRef agent() const { return corlan::NetAddrRef(p_ + kTrapInfoAgent); }
  DWORD generic() const { return ReadLe32(p_ + kTrapInfoGeneric); }
  DWORD specific() const { return ReadLe32(p_ + kTrapInfoSpecific); }
  DWORD time() const { return ReadLe32(p_ + kTrapInfoTime); }
  // Up to 25 characters, bounded by the field even without a zero byte. A secret.
  std::string_view community() const {
    const char* s = reinterpret_cast<const char*>(p_ + kTrapInfoCommunity);
    std::size_t n = 0;
    while (n < kTrapInfoCommunityRoom - 1 && s[n] != '\0') ++n;
    return std::string_view(s, n);
  }
  // The count, cut to the sub-identifiers the block holds.
  std::size_t oid_count() const {
    std::size_t n = ReadLe16(p_ + kTrapInfoOidCount);
    std::size_t fit = (size_ - kTrapInfoFixedSize) / 2;
    return n < fit ? n : fit;
  }
  WORD oid(std::size_t i) const { return ReadLe16(p_ + kTrapInfoOid + 2 * i); }

  void set_size_word(WORD v) { WriteLe16(p_ + kTrapInfoSize, v); }
  void set_generic(DWORD v) { WriteLe32(p_ + kTrapInfoGeneric, v); }
  void set_specific(DWORD v) { WriteLe32(p_ + kTrapInfoSpecific, v); }
  void set_time(DWORD v) { WriteLe32(p_ + kTrapInfoTime, v); }
  void set_community(std::string_view c) {
    std::size_t n = c.size() < kTrapInfoCommunityRoom - 1 ? c.size() : kTrapInfoCommunityRoom - 1;
    std::memset(p_ + kTrapInfoCommunity, 0, kTrapInfoCommunityRoom);
    std::memcpy(p_ + kTrapInfoCommunity, c.data(), n);
  }
  // Precondition: the block holds TrapInfoSizeFor(count) bytes.
  void set_oid_count(WORD n) { WriteLe16(p_ + kTrapInfoOidCount, n); }
  void set_oid(std::size_t i, WORD v) { WriteLe16(p_ + kTrapInfoOid + 2 * i, v); }

 private:
  std::uint8_t* p_;
  std::size_t size_;
};

}  // namespace translator
