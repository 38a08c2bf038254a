// VARPACK, the HPD builder and reader over the suite MIB. Programs import it
// by ordinal; each call carries its ordinal. A request is built in three
// global blocks that the HPD names: the HPD itself (128-byte header form,
// fixed area, inline data area), its attached service template
// (hpd_hTemplate) and its descriptor block (hpd_descriptor), which tells the
// readers where each object's value lies in a data row. Ordinal 15 frees all
// of them, and whatever hpd_hData then holds.
//
// The fixed area (sizes in the layout constants below) holds the index
// fields made from a MibInstance, a second set for the end of a range walk, a
// raw sub-identifier field for walks that start at a table's beginning, and
// for walks the 16-bit rows field 4 bytes before the data area, where the
// table dialog and the walk readers look for it. Integer values are 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/types.h"

namespace varpack {

// --- descriptor block ---
constexpr std::size_t kDescMagic = 0;        // "VPD1"
constexpr std::size_t kDescKind = 4;         // 16: request kind
constexpr std::size_t kDescFixedSize = 6;    // 16
constexpr std::size_t kDescRowSize = 8;      // 16: bytes of one data row (the whole data area of a get)
constexpr std::size_t kDescDataLen = 10;     // 16: data area length
constexpr std::size_t kDescRowsOffset = 12;  // 16: rows field in the fixed area, 0xFFFF none
constexpr std::size_t kDescTemplate = 14;    // 16: the template block made with the HPD
constexpr std::size_t kDescProfileKey = 18;  // 32
constexpr std::size_t kDescBlockSize = 22;   // 32: bytes of this block
constexpr std::size_t kDescCount = 44;       // 16: object count
constexpr std::size_t kDescEntries = 64;     // entries from here
constexpr std::size_t kDescEntrySize = 256;
constexpr std::size_t DescriptorSize(std::size_t count) { return kDescEntries + count * kDescEntrySize; }

// --- one object entry (VARPACK 31 gives a pointer to it) ---
constexpr std::size_t kEntOid = 0;           // 16 count, then 16-bit sub-identifiers (at most 40)
constexpr std::size_t kEntValueOffset = 82;  // 16: offset of the value in a data row
constexpr std::size_t kEntFieldSize = 84;    // 16: bytes of the value field
constexpr std::size_t kEntDisplay = 86;      // 16: varsess::Display
constexpr std::size_t kEntSmiType = 88;      // 16: varsess::SmiType
constexpr std::size_t kEntPartCount = 90;    // 16
constexpr std::size_t kEntParts = 92;        // one byte a part (varsess::InstancePart), at most 16
constexpr std::size_t kEntTextSize = 108;    // 16: display text room ordinal 39 makes
constexpr std::size_t kEntValueSize = 110;   // 16: converted value room ordinal 39 makes
// 16: walks only, where the value's length word lies after the value's start (0:
// none). The translator writes it for a cell with a value; 0 there is a row
// without a value in this column (a table with holes), shown empty.
constexpr std::size_t kEntLengthAt = 112;
constexpr std::size_t kEntName = 170;        // 41: object name, zero-terminated
constexpr std::size_t kEntType = 211;        // 16: type code of the value field
constexpr std::size_t kEntLayout = 253;      // 16: bytes from the previous object's value (row start for the first)

// --- fixed area ---
constexpr std::size_t kFixIndexSize = 23;  // every instance part but the tail, in part order
constexpr std::size_t kFixStart = 0;       // index fields made from the (start) instance
constexpr std::size_t kFixEnd = 24;        // end-of-range index fields (kind 5)
constexpr std::size_t kFixRaw = 48;        // raw sub-identifiers of a walk from the start
// 32 bits each, as many as an instance may hold (a tail of an IPv6 connection
// or a long text index runs past 32).
constexpr std::size_t kFixRawSize = 320;
constexpr std::size_t kFixRows = 368;      // 16: rows field of walks, then 2 spare bytes
constexpr std::size_t kFixedSizeGet = 24;
constexpr std::size_t kFixedSizeWalk = 372;
// Index field of each instance part, relative to kFixStart or kFixEnd.
std::size_t IndexFieldOffset(std::uint8_t part);

// --- instance handle (ordinals 20 and 25) ---
constexpr std::size_t kInstanceBlockSize = 54;  // the 52-byte MibInstance, then "VI"

// Rows a walk's data area holds (the translator asks for a next row only
// while one more fits, so a walk stops with status 58 after one less).
constexpr std::size_t kWalkRows = 128;

// Error codes (callers pass them on unchanged; none collides with 100 to 110).
constexpr int kErrBadHpd = 221;       // not an HPD this library built, or it does not lock
constexpr int kErrBadInstance = 222;  // not an instance handle
constexpr int kErrNotRange = 223;     // 12 on an HPD that is not a range walk
constexpr int kErrBadIndex = 224;     // 30: object index past the request's objects
constexpr int kErrBadValue = 225;     // 30: the text does not convert to the object's type
constexpr int kErrValueTooLong = 226; // 30: longer than the object's field
constexpr int kErrNoMib = 227;
constexpr int kErrBadArgument = 228;

// Ordinal 10: scratch (unused), name list, -1, request kind (1 get, 3 set, 4
// walk, 5 range walk), 0 -> descriptor handle; 0 when no service fits (another
// kind, a range walk whose first object is a scalar, an instance with a tail
// in a get or set, a row too long for a data area). A range walk of a table
// whose index ends in a tail keeps kind 5 in the descriptor but is built (by
// ordinal 11) as a walk from the table's start: no MibInstance can name such
// rows, so the only range over them is the whole table.
HGLOBAL MakeDescriptor(void* scratch, HGLOBAL nameList, int minusOne, WORD kind, WORD reserved);

// Ordinal 11: scratch (unused), name list, descriptor, instance handle or 0,
// request tag, reply window, option words 2 and 1 (kept in the builder's
// words 11 and 15), 0, destination NetAddr (11 bytes), community, device type
// (builder's word 7) -> HPD handle, 0 on failure. On success the HPD owns the
// descriptor and the name list is freed; on failure both stay the caller's.
HGLOBAL BuildHpd(void* scratch, HGLOBAL nameList, HGLOBAL descriptor, HGLOBAL instance, WORD tag, HWND replyWindow,
                 WORD option2, WORD option1, WORD reserved, const std::uint8_t* destination, const char* community,
                 WORD deviceType);

// Ordinal 12: range end of a kind-5 HPD from two instance handles -> 0 (for a
// tail table's walk the end is stored and changes nothing).
int SetRangeEnd(HGLOBAL hpd, HGLOBAL startInstance, HGLOBAL endInstance);

// Ordinals 20 and 25: name list (not read), -1, far MibInstance (52 bytes),
// out handle -> 0. The caller frees the handle (CORLAN 41) after ordinal 11.
int MakeInstance(HGLOBAL nameList, int minusOne, const std::uint8_t* mibInstance, HGLOBAL* out);
int MakeInstanceEx(HGLOBAL nameList, int minusOne, const std::uint8_t* mibInstance, HGLOBAL* out);

// Ordinal 30: value i (from 0) of a set as text: an enumeration label or a
// number for integers, the text itself, hexadecimal digits for octets, six
// hexadecimal pairs (":" or "-" between them, or none) for a hardware address,
// an address text for an IpAddress, a dotted OID -> 0, else an error code.
int SetValue(HGLOBAL hpd, WORD objectIndex, const char* value, WORD length, void* scratch);

// Ordinal 15: frees an HPD built here with its descriptor, its template and
// its separate data block. Stale handles and other blocks are left alone.
void FreeHpd(HGLOBAL hpd);

// Ordinal 13: bytes from one walk row to the next (locked descriptor); 0 when
// the block is not a descriptor.
WORD RowStride(const std::uint8_t* descriptor);

// Ordinal 31: locked descriptor, object index, out entry -> 0 on success.
int GetObjectEntry(const std::uint8_t* descriptor, WORD index, const std::uint8_t** entry);

// Ordinal 33: first-of-row flag (0 for a row's first object), the row (first
// object) or the previous object's value pointer, the entry's layout word,
// its type code, the previous object's type code (not needed), out value
// pointer, out instance pointer (rows keep no instance of their own: null)
// -> 0 on success.
int LocateValue(WORD notFirst, const std::uint8_t* rowOrValue, WORD layout, WORD type, WORD previousType,
                const std::uint8_t** value, const std::uint8_t** instance);

// Ordinal 39: entry, type code, length word (not needed), scratch, 0 -> a
// buffer for ordinal 37, null on failure. Release it with ordinal 40.
char* AllocValueText(const std::uint8_t* entry, WORD type, WORD lengthWord, void* scratch, WORD reserved);
// Ordinal 37: entry, type code, length word, scratch, in/out value pointer,
// buffer from 39 -> 0. The buffer then holds the display text in the
// object's display form (empty for a cell without a value, *value then null);
// *value points at the value as a 32-bit little-endian
// integer (integer types), a zero-terminated text (text; octets as their
// bytes and a zero), 16-bit sub-identifiers ended by 0 (OID), the 11-byte
// NetAddr (IpAddress) or the 6 bytes (hardware address), kept in the buffer.
int ConvertValue(const std::uint8_t* entry, WORD type, WORD lengthWord, void* scratch, const std::uint8_t** value,
                 char* text);
// Ordinal 40.
void FreeValueText(char* text);

// Ordinal 32: value of the first object of a result: locked HPD, its locked
// descriptor, out 32-bit value (integers), out value pointer, out type (1
// integer, 8 object identifier, 4 text), out length (sub-identifiers for an
// OID, characters for a text, 4 for an integer), two 48-byte buffers that
// receive the object name and the display text -> 0 when a value was
// extracted (status 0 and the object is readable).
int GetResultValue(const std::uint8_t* hpd, const std::uint8_t* descriptor, LONG* value,
                   const std::uint8_t** valuePointer, WORD* type, WORD* length, char* name48, char* text48);

}  // namespace varpack
