// The HPD: the request and result record a program hands to the translator and
// gets back in its window. One global block (flags 0x2042) holding a header of
// 128 bytes (byte 0 is 0x29) or 288 bytes (any other byte 0), then the fixed
// area, then the data area when it lies inline. Fields marked "short form"
// exist only in the 128-byte header; in the 288-byte form the translator reads
// and writes none of them, nor bytes 128 to 287. Also here: the request kinds,
// the status values and the window messages that carry records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "corlan/netaddr.h"
#include "translator/bytes.h"
#include "win/types.h"

namespace translator {

// Flags of every HPD block the translator allocates: movable, zero-filled, shareable.
constexpr UINT kHpdAllocFlags = 0x2042;

constexpr BYTE kHpdShortForm = 0x29;  // ')'
constexpr std::size_t kHpdShortHeaderSize = 128;
constexpr std::size_t kHpdLongHeaderSize = 288;

// Header field offsets.
constexpr std::size_t kHpdForm = 0;         // 8
constexpr std::size_t kHpdHwndReply = 1;    // 16
constexpr std::size_t kHpdTag = 3;          // 16
constexpr std::size_t kHpdRequestKey = 1;   // 32: reply window low word, tag high word
constexpr std::size_t kHpdService = 5;      // 16
constexpr std::size_t kHpdHTemplate = 9;    // 16, short form
constexpr std::size_t kHpdDescriptor = 13;  // 16
constexpr std::size_t kHpdReady = 17;       // 16
constexpr std::size_t kHpdLink = 19;        // 16
constexpr std::size_t kHpdStatus = 23;      // 8
constexpr std::size_t kHpdErrorIndex = 24;  // 8, short form
constexpr std::size_t kHpdTimeoutMs = 25;   // 16 unsigned
constexpr std::size_t kHpdHasData = 27;     // 16
constexpr std::size_t kHpdHData = 29;       // 16
constexpr std::size_t kHpdDataLen = 33;     // 16 unsigned
constexpr std::size_t kHpdDest = 35;        // NetAddr, 11 bytes
constexpr std::size_t kHpdFixedSize = 46;   // 16, short form
constexpr std::size_t kHpdCommunity = 48;   // zero-terminated, to the end of the header

// Service id bit: the template lies inline at the start of the fixed area.
constexpr WORD kServiceInlineTemplate = 0x4000;
// Service id of the trap records the translator builds.
constexpr WORD kServiceTrapRecord = 0x1140;

constexpr WORD kHpdReadyValue = 1;
constexpr WORD kHpdLinkAsync = 2;

// Request kinds (the header item's type word).
constexpr WORD kKindGet = 1;
constexpr WORD kKindGetNext = 2;
constexpr WORD kKindSet = 3;
constexpr WORD kKindWalk = 4;
constexpr WORD kKindRangedWalk = 5;
constexpr WORD kKindPackedWalk = 6;
constexpr WORD kKindRangedPackedWalk = 7;
constexpr WORD kKindSendTrap = 8;

// hpd_status values. Internal failures are negative inside the translator; the
// record carries their magnitude.
enum Status : int {
  kStOk = 0,
  kStNoLibrary = 1,          // template library not loaded, or its call gave -1
  kStNoHeaderItem = 2,       // first item is not the header item; also a template that does not fit its record
  kStTimeout = 3,
  kStValueCut = 4,           // value longer than its field, cut
  kStOidTooLong = 5,         // OID does not fit its field; OID index sub-identifier above 65535;
                             // an instance above 80 or a varbind OID above 256 sub-identifiers
  kStIntegerRange = 6,       // integer does not fit size and signedness
  kStAddressField = 7,       // address index field smaller than the address
  kStBadType = 8,            // type code the operation does not handle; integer index size not 1, 2, 4
  kStOidMismatch = 9,        // returned OID outside the base OID
  kStSendRefused = 11,
  kStNotVarbindItem = 14,
  kStNoValues = 15,
  kStBindFailed = 16,        // a value could not be added to the PDU
  kStNoResponseBuffer = 17,  // a value field lies outside the data area
  kStEncodeFailed = 19,
  kStCreateFailed = 22,
  kStNotOctetString = 23,
  kStTagMismatch = 24,
  kStBadKind = 25,
  kStBadOctetLength = 26,    // a counted index field whose count does not fit its field
  kStLargeOid = 28,          // a number of a text index that does not fit 32 bits
  kStBadIndexType = 29,
  kStBadNetAddr = 30,
  kStIntegerSize = 32,
  kStShortOid = 33,
  kStInstanceMismatch = 34,
  kStDuplicateKey = 35,
  kStStartPastEnd = 47,
  kStSnmpErrorBase = 50,     // + error-status; 52 = noSuchName
  kStRowsFieldSize = 56,
  kStTooManyRows = 57,
  kStDataAreaFull = 58,
  kStPendingFull = 100,
  kStOidTooShortForIndex = 103,
  kStNoMemory = 105,
  kStLockFailed = 106,
  kStNoRowsField = 111,
  kStBusy = 146,
};

// A view of a locked HPD block of known size. Valid() must hold before any
// other call: the block holds at least its header.
class HpdRef {
 public:
  HpdRef(std::uint8_t* block, std::size_t blockSize) : p_(block), size_(block ? blockSize : 0) {}

  bool Valid() const { return size_ >= 1 && size_ >= header_size(); }
  std::uint8_t* data() const { return p_; }
  std::size_t block_size() const { return size_; }

  bool short_form() const { return p_[kHpdForm] == kHpdShortForm; }
  std::size_t header_size() const { return short_form() ? kHpdShortHeaderSize : kHpdLongHeaderSize; }
  // Everything after the header: the fixed area, then an inline data area.
  ByteArea after_header() const { return ByteArea(p_, size_).From(header_size()); }

  BYTE hpd_form() const { return p_[kHpdForm]; }
  HWND hpd_hwndReply() const { return HWND(ReadLe16(p_ + kHpdHwndReply)); }
  WORD hpd_tag() const { return ReadLe16(p_ + kHpdTag); }
  DWORD request_key() const { return ReadLe32(p_ + kHpdRequestKey); }
  WORD hpd_service() const { return ReadLe16(p_ + kHpdService); }
  // Null in the 288-byte form, where the word is not the translator's.
  HGLOBAL hpd_hTemplate() const { return short_form() ? HGLOBAL(ReadLe16(p_ + kHpdHTemplate)) : HGLOBAL(); }
  WORD hpd_descriptor() const { return ReadLe16(p_ + kHpdDescriptor); }
  WORD hpd_ready() const { return ReadLe16(p_ + kHpdReady); }
  WORD hpd_link() const { return ReadLe16(p_ + kHpdLink); }
  BYTE hpd_status() const { return p_[kHpdStatus]; }
  BYTE hpd_errorIndex() const { return short_form() ? p_[kHpdErrorIndex] : 0; }
  WORD hpd_timeoutMs() const { return ReadLe16(p_ + kHpdTimeoutMs); }
  WORD hpd_hasData() const { return ReadLe16(p_ + kHpdHasData); }
  HGLOBAL hpd_hData() const { return HGLOBAL(ReadLe16(p_ + kHpdHData)); }
  WORD hpd_dataLen() const { return ReadLe16(p_ + kHpdDataLen); }
  corlan::NetAddrRef hpd_dest() const { return corlan::NetAddrRef(p_ + kHpdDest); }
  WORD hpd_fixedSize() const { return short_form() ? ReadLe16(p_ + kHpdFixedSize) : 0; }
  // The community up to its zero byte, never past the header. A secret: never
  // trace or show it.
  std::string_view hpd_community() const {
    const char* s = reinterpret_cast<const char*>(p_ + kHpdCommunity);
    std::size_t room = header_size() - kHpdCommunity;
    std::size_t n = 0;
    while (n < room && s[n] != '\0') ++n;
    return std::string_view(s, n);
  }

  void set_hpd_form(BYTE v) { p_[kHpdForm] = v; }
  void set_hpd_hwndReply(HWND v) { WriteLe16(p_ + kHpdHwndReply, v.value()); }
  void set_hpd_tag(WORD v) { WriteLe16(p_ + kHpdTag, v); }
  void set_hpd_service(WORD v) { WriteLe16(p_ + kHpdService, v); }
  void set_hpd_hTemplate(HGLOBAL v) {
    if (short_form()) WriteLe16(p_ + kHpdHTemplate, v.value());
  }
  void set_hpd_descriptor(WORD v) { WriteLe16(p_ + kHpdDescriptor, v); }
  void set_hpd_ready(WORD v) { WriteLe16(p_ + kHpdReady, v); }
  void set_hpd_link(WORD v) { WriteLe16(p_ + kHpdLink, v); }
  void set_hpd_status(BYTE v) { p_[kHpdStatus] = v; }
  void set_hpd_errorIndex(BYTE v) {
    if (short_form()) p_[kHpdErrorIndex] = v;
  }
  void set_hpd_timeoutMs(WORD v) { WriteLe16(p_ + kHpdTimeoutMs, v); }
  void set_hpd_hasData(WORD v) { WriteLe16(p_ + kHpdHasData, v); }
  void set_hpd_hData(HGLOBAL v) { WriteLe16(p_ + kHpdHData, v.value()); }
  void set_hpd_dataLen(WORD v) { WriteLe16(p_ + kHpdDataLen, v); }
  void set_hpd_fixedSize(WORD v) {
    if (short_form()) WriteLe16(p_ + kHpdFixedSize, v);
  }
  // Cut to the room of the header form (79 characters in the short form), zero-terminated.
  void set_hpd_community(std::string_view community) {
    std::size_t room = header_size() - kHpdCommunity;
    std::size_t n = community.size() < room - 1 ? community.size() : room - 1;
    std::memcpy(p_ + kHpdCommunity, community.data(), n);
    std::memset(p_ + kHpdCommunity + n, 0, room - n);
  }

 private:
  std::uint8_t* p_;
  std::size_t size_;
};

}  // namespace translator

// Window messages that carry records (WM_USER based).
constexpr UINT WM_XLTR_RESULT = 0x400 + 1;      // translator to hpd_hwndReply; lParam low word: HPD
constexpr UINT WM_XLTR_REQUEST = 0x400 + 19;    // program to translator window; lParam low word: HPD
constexpr UINT WM_XLTR_TRAP = 0x400 + 22;       // translator to the notify window (trap mode)
constexpr UINT WM_XLTR_TRAPSENT = 0x400 + 33;   // translator to hpd_hwndReply of a send-trap record
constexpr UINT WM_XLTR_IP_DATA = 0x400 + 80;    // IP transport: a datagram waits
constexpr UINT WM_XLTR_IP_READ = 0x400 + 81;    // IP transport: read now
constexpr UINT WM_XLTR_IPX_READ = 0x400 + 83;   // IPX transport: read now
constexpr UINT WM_XLTR_ASYNC_PACKET = 0x8152;   // asynchronous link: wParam length, lParam low word block
