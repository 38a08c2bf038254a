// Reading the replies of the finding pass and the rules that classify an
// agent and choose its target version. A reply is read only inside its HPD
// block and its descriptor block: rows the block does not hold and values
// outside it are not read, and one binding that cannot be read fails the
// whole reply. Values agents report are bounded where they are copied:
// names keep 63 characters (longer ones become "INVALID"), object
// identifiers 39 sub-identifiers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bootward/devicerec.h"
#include "bootward/settings.h"
#include "win/types.h"

namespace bootward {

struct ReplyValue {
  std::string name;
  WORD type = 0;
  bool present = false;  // false: a walk's cell without a value
  LONG integer = 0;
  std::string text;
  std::vector<std::uint16_t> oid;  // at most kObjectIdWords - 1
  std::array<std::uint8_t, 11> addr{};
};
using ReplyRow = std::vector<ReplyValue>;

// One reply: the HPD's bytes and its descriptor's. Rows are the walk's rows
// (the rows field checked against the room the block has) or the one row of a
// get. FALSE when the blocks are not a reply VARPACK built or a binding fails.
BOOL bReadReplyRows(const std::uint8_t* hpd, std::size_t hpdSize, const std::uint8_t* descriptor,
                    std::size_t descriptorSize, std::vector<ReplyRow>* rows, std::array<std::uint8_t, 11>* dest);

// Locks a reply's HPD and descriptor, reads them as above and frees the HPD.
// FALSE when either block could not be locked; *pbRead tells whether every
// binding was read.
BOOL bTakeReply(HGLOBAL hHpd, std::vector<ReplyRow>* rows, std::array<std::uint8_t, 11>* dest, bool* pbRead);

// Whether a value read back equals the text that was set: numbers the label's
// enumeration number (or the decimal text), addresses the dotted text,
// texts exactly. Object identifiers are taken as they come.
bool bValueIs(const ReplyValue& v, const std::string& sent);

// Whether a TwinBoot image's version-and-date text holds the target: a
// "d.dd" target is read as "d.d.d" (5.10 as 5.1.0) and compared with the text
// after its leading non-digits; a target of another form matches nothing.
bool bTwinBootImageIs(const std::string& target, const std::string& verDate);

// One row of the stores walk: sub-module index, module (a [PRU] type) and
// the content version into *store. FALSE when the row is not accepted (a
// second store, a type no [PRU] row has, no version).
bool bReadStoreRow(const ReplyRow& row, const std::vector<PruRow>& prus, DeviceRec* store);

// The first name of `names` (in order) the value's name contains, or -1.
int iMatchName(const ReplyValue& v, const std::vector<const char*>& names);

// Sub-identifier `n` (from 1) of an OID, -1 when it is shorter.
long lSubId(const std::uint16_t* oid, std::size_t words, std::size_t n);
// Copies an OID into awObjectId, ended by 0.
void vStoreObjectId(DeviceRec& rec, const std::vector<std::uint16_t>& oid);

// The family a sysObjectID gives: the last matching [AGC Type] row inside the maker's arc, else 0.
std::int16_t nClassify(const std::uint16_t* oid, std::size_t words, const std::vector<AgcTypeRow>& rows);
// The ten-sub-identifier prefix of 46k agents that are asked as slot 1.
bool bSlotOnePrefix(const std::uint16_t* oid, std::size_t words);

// "5.1.0": first digit of part one, parts two and three as numbers; 20 or more characters give 0.0.0.
void vDottedVersion(const std::string& text, DeviceRec& rec);
// "7.1.0": three runs of digits, each ended by one other character.
void vDigitRunVersion(const std::string& text, DeviceRec& rec);
// "V2.1.0 2026-01-05": leading non-digits skipped, then three numbers at the dots. FALSE for an empty text.
bool bStoreVersion(const std::string& text, DeviceRec& rec);

// TwinBoot: the first [TwinBoot] row of the module the record's version reaches.
void vApplyTwinBoot(DeviceRec& rec, const std::vector<TwinBootRow>& rows);

// An agent-reported name into a field of `size`: over 63 characters, or one
// that does not fit, "INVALID"; else the name, lower-cased when asked.
void vStoreAgentName(char* field, std::size_t size, const std::string& value, bool lower);
// "c:\\boot\\old52.img" -> "old52.img".
std::string sLeafName(const std::string& path);

// One image-table entry (module ID, version text).
struct ImageEntry {
  std::int16_t moduleId = 0;
  std::string version;
  std::string image;
};
// The best version of the record's module above its current one, else "none", into szTargetVer.
void vTargetVersion(DeviceRec& rec, const std::vector<ImageEntry>& images);

// The image of the record's target (its current version when the target is
// "none" and it has sub-module rows) into `out`: the name's length, 0 when
// there is nothing to do or no entry of the module has that version.
int iFindModuleImage(char* out, std::size_t size, const DeviceRec& rec, const std::vector<ImageEntry>& images);

// A component type's 13th sub-identifier matched against the [PRU] type column: the row, or -1.
int iPruRow(const std::uint16_t* oid, std::size_t words, const std::vector<PruRow>& rows);

// The text of a request's result code for the traces, cut to size - 1 characters.
void vMibErrorText(int nCode, const std::uint8_t* lpAddr, const char* lpszLabel, char* lpOut, std::size_t size);

}  // namespace bootward
