// GRIDPOP's command line: eleven options that fill a popup request block
// (gridpop/tblpopreq.h), and the command-line request that submits it through
// GRIDREQ, in the first instance and in a second one alike.
//
// An option is recognised only at the start of a blank-separated word, and its
// value is the rest of that word ("-n10.0.0.1", "/Interfaces"); an option's
// text inside another option's value (a "/" in a community) is part of that
// value. The first word for each option counts; later ones are ignored.
// Communities are secrets: never traced; the program's own arguments are
// wiped from its process list by the desktop host before they are parsed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "win/types.h"

namespace gridpop {

// Option ids, in table order.
constexpr WORD kOptAddress = 1;         // "-n" address text
constexpr WORD kOptOwner = 2;           // "-c" hexadecimal owner id
constexpr WORD kOptGroup = 3;           // "/"  group name
constexpr WORD kOptReadCommunity = 4;   // "-r"
constexpr WORD kOptWriteCommunity = 5;  // "-w"
constexpr WORD kOptDeviceType = 6;      // "-t" decimal
constexpr WORD kOptSlot = 7;            // "-s" decimal, 0 leaves the slot bytes
constexpr WORD kOptPort = 8;            // "-p" decimal, 0 leaves the port bytes
constexpr WORD kOptIndex = 9;           // "-I" decimal, negative ignored
constexpr WORD kOptAid = 10;            // "-A" three decimals "a,b,c"
constexpr WORD kOptFirstIndex = 11;     // "-l" decimal, negative ignored

constexpr std::size_t kCmdLineOptionCount = 11;

struct CmdLineOption {
  char szText[5];
  WORD wId;
  int iValuePos;  // of the last parse: where the value starts, -1 when not found
  int iValueLen;
};

// The table as a fresh copy (working fields -1 and 0).
std::array<CmdLineOption, kCmdLineOptionCount> CmdLineOptionTable();

// Parses the command line into the block. FALSE when the block may not be
// submitted: silently for an empty line, after showing "GP-003 : Need
// netaddress." or "GP-004 : Cannot find group name for this popup." otherwise.
// Text values longer than their field are cut to the field. A missing read
// community (and then a missing device type) comes from NOTEBASE. `options`,
// when given, receives the table with the positions found.
BOOL bParseCmdLine(const char* cmdLine, std::uint8_t* request,
                   std::array<CmdLineOption, kCmdLineOptionCount>* options = nullptr);

// The block a command-line request starts from: zeroed, start instance all 0
// but its first buffer token; end instance all 0xFF with 0x7FFFFFFF in its
// 32-bit fields at 0, 35 and 39 and 0x7FFF at 50. The tokens name the two
// 256-byte buffers given (first byte 1, the rest 0; all 0xFF), which must
// outlive every use of the block in this program; the server never follows them.
void vInitCmdLineRequest(std::uint8_t* request, std::uint8_t* startBuffer256, std::uint8_t* endBuffer256,
                         DWORD* startToken, DWORD* endToken);

// The command-line request: 0 for an empty or missing line, -1 when the parse
// fails, else the result of GRIDREQ ordinal 2 with the block. A second
// instance passes `serverWaitMs`: while the first instance has not registered
// its window yet (it is still starting), the submit is tried again, yielding
// between tries, for at most that long.
int iSubmitCmdLineRequest(const char* cmdLine, DWORD serverWaitMs = 0);

// How long a second instance waits for the first one's server window.
constexpr DWORD kServerStartWaitMs = 10000;

}  // namespace gridpop
