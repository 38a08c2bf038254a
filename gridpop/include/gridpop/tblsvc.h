// Table descriptions. TBLPOPUP.INI says, per popup kind (the request's group)
// and agent kind (its profile names), which table section applies; the table
// section names the columns, their MIB objects or function expressions, the
// object lists to request and the extra information that decodes index
// values. A popup reads its section once into a TblDescription block, headed
// by a copy of the popup's own fields; the table dialog and the cell decoders
// work from that block. The file is only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agentrec/mibinstance.h"
#include "corlan/netaddr.h"
#include "gridpop/tblpopreq.h"
#include "win/types.h"

namespace gridpop {

constexpr char kDescriptionFileName[] = "TBLPOPUP.INI";
// The longest suite directory a station may have, and the description path
// built on it with a separator and the file name.
constexpr std::size_t kSuiteDirectorySize = 260;
constexpr std::size_t kDescriptionPathSize = kSuiteDirectorySize + sizeof kDescriptionFileName;
// The grid shows at most this many columns.
constexpr int kMaxColumns = 255;

// --- the popup copy: a popup's fields from owner id to encode table handle ---
constexpr std::size_t kPopOwnerId = 0;         // 16-bit
constexpr std::size_t kPopAddress = 2;         // NetAddr
constexpr std::size_t kPopReadCommunity = 13;  // text, secret
constexpr std::size_t kPopCommunitySize = 26;
constexpr std::size_t kPopWriteCommunity = 39;  // text, secret
constexpr std::size_t kPopDeviceType = 65;      // 16-bit
constexpr std::size_t kPopGroup = 67;           // text
constexpr std::size_t kPopGroupSize = 40;
constexpr std::size_t kPopTitle = 107;  // text
constexpr std::size_t kPopTitleSize = 40;
constexpr std::size_t kPopStartInstance = 147;  // MibInstance
constexpr std::size_t kPopEndInstance = 199;    // MibInstance
constexpr std::size_t kPopAid1 = 251;           // signed 32-bit each
constexpr std::size_t kPopExtraInfoMode = 263;  // 16-bit: 0, 1 or 3
constexpr std::size_t kPopEncodeTable = 265;    // 16-bit global handle
constexpr std::size_t kPopupCopySize = 267;
static_assert(kPopEndInstance + agentsrv::kMibInstanceSize == kPopAid1);
static_assert(kPopEncodeTable + 2 == kPopupCopySize);

class PopupCopyRef {
 public:
  explicit PopupCopyRef(std::uint8_t* p) : p_(p) {}
  std::uint8_t* data() const { return p_; }
  WORD owner_id() const { return Get16(p_ + kPopOwnerId); }
  std::uint8_t* address_bytes() const { return p_ + kPopAddress; }
  std::string_view read_community() const { return BoundedText(p_ + kPopReadCommunity, kPopCommunitySize); }
  std::string_view write_community() const { return BoundedText(p_ + kPopWriteCommunity, kPopCommunitySize); }
  WORD device_type() const { return Get16(p_ + kPopDeviceType); }
  std::string_view group() const { return BoundedText(p_ + kPopGroup, kPopGroupSize); }
  std::string_view title() const { return BoundedText(p_ + kPopTitle, kPopTitleSize); }
  agentsrv::MibInstanceRef start_instance() const { return agentsrv::MibInstanceRef(p_ + kPopStartInstance); }
  agentsrv::MibInstanceRef end_instance() const { return agentsrv::MibInstanceRef(p_ + kPopEndInstance); }
  LONG aid(int i) const { return LONG(Get32(p_ + kPopAid1 + 4 * std::size_t(i < 1 ? 0 : i > 3 ? 2 : i - 1))); }
  WORD extra_info_mode() const { return Get16(p_ + kPopExtraInfoMode); }
  void set_extra_info_mode(WORD v) { Set16(p_ + kPopExtraInfoMode, v); }
  HGLOBAL encode_table() const { return HGLOBAL(Get16(p_ + kPopEncodeTable)); }
  void set_encode_table(HGLOBAL h) { Set16(p_ + kPopEncodeTable, h.value()); }

 private:
  std::uint8_t* p_;
};

// The popup copy of a received request block. Texts are read within the
// block's fields and cut to the copy's: the 28-byte write community keeps at
// most 25 characters in its 26-byte field. Extra-info mode and encode table 0.
void vMakePopupCopy(const std::uint8_t* request, std::uint8_t* copy);

// --- TblDescription: 82 x n + 1073 bytes ---
constexpr std::size_t kDescPopup = 0;
constexpr std::size_t kDescList1 = 267;  // newline-separated object names
constexpr std::size_t kDescList2 = 667;
constexpr std::size_t kDescListSize = 400;
constexpr std::size_t kDescList1Count = 1067;  // 16-bit
constexpr std::size_t kDescList2Count = 1069;  // 16-bit
constexpr std::size_t kDescColumnCount = 1071;  // 16-bit
constexpr std::size_t kDescColumns = 1073;
constexpr std::size_t kTblColumnSize = 82;
constexpr std::size_t kColTitle = 0;  // text
constexpr std::size_t kColTextSize = 40;
constexpr std::size_t kColObject = 40;  // text: object name or function expression
constexpr std::size_t kColFlags = 80;   // 16-bit
constexpr WORD kColHidden = 0x0001;
constexpr WORD kColFunction = 0x0002;
static_assert(kDescPopup + kPopupCopySize == kDescList1);

constexpr DWORD DescriptionSize(std::size_t columns) { return DWORD(kTblColumnSize * columns + kDescColumns); }

class TblColumnRef {
 public:
  explicit TblColumnRef(std::uint8_t* p) : p_(p) {}
  std::string_view title() const { return BoundedText(p_ + kColTitle, kColTextSize); }
  std::string_view object() const { return BoundedText(p_ + kColObject, kColTextSize); }
  WORD flags() const { return Get16(p_ + kColFlags); }
  bool hidden() const { return flags() & kColHidden; }
  bool function() const { return flags() & kColFunction; }
  void set_title(std::string_view v) { SetBoundedText(p_ + kColTitle, kColTextSize, v); }
  void set_object(std::string_view v) { SetBoundedText(p_ + kColObject, kColTextSize, v); }
  void set_flags(WORD v) { Set16(p_ + kColFlags, v); }

 private:
  std::uint8_t* p_;
};

// A locked description and its block size; the column count is bounded by it.
class TblDescriptionRef {
 public:
  TblDescriptionRef(std::uint8_t* p, DWORD size) : p_(p), size_(size) {}
  PopupCopyRef popup() const { return PopupCopyRef(p_ + kDescPopup); }
  std::string_view list1() const { return BoundedText(p_ + kDescList1, kDescListSize); }
  std::string_view list2() const { return BoundedText(p_ + kDescList2, kDescListSize); }
  WORD list1_count() const { return Get16(p_ + kDescList1Count); }
  WORD list2_count() const { return Get16(p_ + kDescList2Count); }
  WORD column_count() const;
  // i from 1 to column_count().
  TblColumnRef column(WORD i) const { return TblColumnRef(p_ + kDescColumns + kTblColumnSize * (i - 1)); }
  std::uint8_t* data() const { return p_; }

 private:
  std::uint8_t* p_;
  DWORD size_;
};

// --- reading TBLPOPUP.INI ---

// The suite directory (CORLAN ordinal 54), a backslash unless it ends with a
// separator, and TBLPOPUP.INI; the file name alone without a suite
// directory. Returns the length.
int iBuildDescriptionPath(HINSTANCE instance, char* path, int size = int(kDescriptionPathSize));
// Whether the description file has the section, with at least one key.
BOOL bSectionExists(const char* section, const char* path);

// A request whose title is empty gets its group's Title (at most 26
// characters), or the group name when the group has none.
void vFillRequestTitle(std::uint8_t* request, const char* path);

// The table section for a group and an agent's two profile names ("%s:%s",
// else "%s:*"), at most 39 characters into out; its length, 0 when neither
// key exists.
int iFindTableSection(const char* group, const char* firstName, const char* secondName, char* out, int size,
                      const char* path);
// The same from CAgentSrv::iGetAgentNames' 170-byte buffer (names at 4 and 84).
constexpr std::size_t kAgentNamesSize = 170;
int iFindTableSectionFromNames(const char* group, const std::uint8_t* names, char* out, int size,
                               const char* path);

// Why no description was built.
constexpr int kDescOk = 0;
constexpr int kDescNoTotals = 1;     // TotalObjs or TotalCols missing or 0: no popup, no message
constexpr int kDescBadTotalCols = 2;  // TotalCols negative or above the grid's 255 columns
constexpr int kDescNoMemory = 3;

// Builds a movable, zero-filled TblDescription from the table section and the
// popup copy (kPopupCopySize bytes); 0 with *error set when none can be built.
HGLOBAL hBuildDescription(const char* section, const std::uint8_t* popupCopy, const char* path,
                          int* error = nullptr);

// Newline characters plus 1; 0 for an empty text.
int iLineCount(const char* text);

// The built-in extra-info requests by mode (1, 2, 3); null for another mode.
struct ExtraInfoRequest {
  const char* szObjects;
  WORD wCount;
};
const ExtraInfoRequest* pExtraInfoRequest(WORD mode);

}  // namespace gridpop
