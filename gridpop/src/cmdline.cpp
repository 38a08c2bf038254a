/*
 * Turns a command line into a popup request block and hands it to the popup server.
 * vInitCmdLineRequest must run first: it sets an open start-to-end range, and bParseCmdLine then
 * overwrites just the fields that options name. After the options, the parser checks the address
 * and group and gets a missing read community or device type from NOTEBASE. iSubmitCmdLineRequest
 * runs these steps in order, retries while no server answers, and finally wipes the block and
 * releases the far tokens.
 */
#include "gridpop/cmdline.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "corlan/corlan.h"
#include "gridpop/gpmsg.h"
#include "gridpop/tblpopreq.h"
#include "gridreq/gridreq.h"
#include "notebase/notebase.h"
#include "win/tasks.h"
#include "win/timers.h"
#include "win/tokens.h"
#include "win/trace.h"

namespace gridpop {

namespace {

// The value follows its option without a blank, as in "-s3". Position -1 marks an option not found
// on the line. The table order is also the order in which the options are applied.
constexpr std::array<CmdLineOption, kCmdLineOptionCount> kOptions = {{
    {"-n", kOptAddress, -1, 0},
    {"-c", kOptOwner, -1, 0},
    {"/", kOptGroup, -1, 0},
    {"-r", kOptReadCommunity, -1, 0},
    {"-w", kOptWriteCommunity, -1, 0},
    {"-t", kOptDeviceType, -1, 0},
    {"-s", kOptSlot, -1, 0},
    {"-p", kOptPort, -1, 0},
    {"-I", kOptIndex, -1, 0},
    {"-A", kOptAid, -1, 0},
    {"-l", kOptFirstIndex, -1, 0},
}};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A word starts at the line's beginning or behind a blank, so the "/" inside "-n1/2" is not taken
// for the group option. The index must lie inside the line.
bool IsWordStart(std::string_view line, std::size_t i) { return !IsBlank(line[i]) && (i == 0 || IsBlank(line[i - 1])); }

std::size_t WordEnd(std::string_view line, std::size_t i) {
  while (i < line.size() && !IsBlank(line[i])) ++i;
  return i;
}

// A decimal as the C library reads it (sign, digits, anything after ignored),
// or nothing when no digit comes or the value leaves [lo, hi].
std::optional<long long> ScanDecimal(std::string_view text, std::size_t* used, long long lo, long long hi) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t digits = i;
  long long value = 0;
  bool tooBig = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (!tooBig) value = value * 10 + (text[i] - '0');
    // Once past 2^40 the value no longer grows, so a long run of digits cannot overflow. The loop
    // still walks over the remaining digits.
    if (value > (1LL << 40)) tooBig = true;
  }
  if (i == digits || tooBig) return std::nullopt;
  if (negative) value = -value;
  if (value < lo || value > hi) return std::nullopt;
  // Set on success alone; it is the offset behind the last digit, which lets the caller go on at a
  // comma.
  if (used) *used = i;
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%x" into a 16-bit unsigned: sign, optional 0x, hex digits.
std::optional<WORD> ScanHex16(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The prefix is skipped only when a hex digit follows. A bare "0x" therefore reads as 0, with
  // the x left over.
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      HexDigit(text[i + 2]) >= 0)
    i += 2;
  const std::size_t digits = i;
  unsigned long value = 0;
  for (; i < text.size() && HexDigit(text[i]) >= 0; ++i) {
    value = value * 16 + unsigned(HexDigit(text[i]));
    if (value > 0xFFFF) return std::nullopt;
  }
  if (i == digits) return std::nullopt;
  // A negative value wraps to 16 bits: "-1" gives 0xFFFF. The mask brings "-0" back to 0.
  return WORD(negative ? (0x10000 - value) & 0xFFFF : value);
}

constexpr long long kInt16Min = -32768, kInt16Max = 32767;
constexpr long long kInt32Min = -2147483648LL, kInt32Max = 2147483647LL;

void Trace(std::string_view value) {
  std::string line(value);
  line += '\n';
  OutputDebugString(line.c_str());
}

// Writes one option's value into the request. A number that cannot be read or is out of range
// leaves its field unchanged.
void Apply(const CmdLineOption& option, std::string_view value, TblPopupRequestRef req) {
  agentsrv::MibInstanceRef start = req.start_instance();
  agentsrv::MibInstanceRef end = req.end_instance();
  switch (option.wId) {
    case kOptAddress: {
      // The view ends inside the command line without a terminator, so the conversion needs its
      // own copy.
      std::string text(value);
      // A text that does not convert clears the address, so no partial result stays in the
      // request.
      if (!corlan::TextToNetAddr(req.address_bytes(), text.c_str())) corlan::ClearNetAddr(req.address_bytes());
      break;
    }
    case kOptOwner:
      if (auto v = ScanHex16(value)) req.set_owner_id(*v);
      break;
    case kOptGroup:
      req.set_group(value);
      break;
    case kOptReadCommunity:
      req.set_read_community(value);
      break;
    case kOptWriteCommunity:
      req.set_write_community(value);
      break;
    case kOptDeviceType:
      if (auto v = ScanDecimal(value, nullptr, kInt16Min, kInt16Max)) req.set_device_type(WORD(*v));
      break;
    case kOptSlot:
      // Setting start and end to the same slot is what makes the filter treat it as fixed. A value
      // of 0 leaves the range open.
      if (auto v = ScanDecimal(value, nullptr, kInt16Min, kInt16Max); v && *v != 0) {
        start.set_slot(BYTE(*v));
        end.set_slot(BYTE(*v));
      }
      break;
    case kOptPort:
      if (auto v = ScanDecimal(value, nullptr, kInt16Min, kInt16Max); v && *v != 0) {
        start.set_port(BYTE(*v));
        end.set_port(BYTE(*v));
      }
      break;
    case kOptIndex:
      Trace(value);
      // Unlike slot and port, 0 is accepted here and fixes the index at 0.
      if (auto v = ScanDecimal(value, nullptr, kInt32Min, kInt32Max); v && *v >= 0) {
        start.set_index_byte(BYTE(*v));
        end.set_index_byte(BYTE(*v));
      }
      break;
    case kOptAid: {
      Trace(value);
      long long aid[3];
      std::size_t at = 0;
      int read = 0;
      for (; read < 3; ++read) {
        if (read > 0) {
          if (at >= value.size() || value[at] != ',') break;
          ++at;
        }
        std::size_t used = 0;
        auto v = ScanDecimal(value.substr(at), &used, kInt32Min, kInt32Max);
        if (!v) break;
        aid[read] = *v;
        at += used;
      }
      if (read < 3) break;  // not three numbers: the AID fields stay as they were
      // The three numbers count only together: "5,0,7" stores 0, 0, 0, while "5,6,7" is stored as
      // given.
      const bool all = aid[0] != 0 && aid[1] != 0 && aid[2] != 0;
      for (int i = 0; i < 3; ++i) req.set_aid(i + 1, all ? LONG(aid[i]) : 0);
      break;
    }
    case kOptFirstIndex:
      Trace(value);
      if (auto v = ScanDecimal(value, nullptr, kInt32Min, kInt32Max); v && *v >= 0) {
        start.set_first_index(LONG(*v));
        end.set_first_index(LONG(*v));
      }
      break;
    default:
      break;
  }
}

}  // namespace

std::array<CmdLineOption, kCmdLineOptionCount> CmdLineOptionTable() { return kOptions; }

BOOL bParseCmdLine(const char* cmdLine, std::uint8_t* request,
                   std::array<CmdLineOption, kCmdLineOptionCount>* found) {
  std::array<CmdLineOption, kCmdLineOptionCount> options = kOptions;
  // Filled before the first return, so the caller gets a defined table even when there is nothing
  // to parse.
  if (found) *found = options;
  if (!cmdLine || !*cmdLine || !request) return FALSE;
  const std::string_view line(cmdLine);
  TblPopupRequestRef req(request);

  for (CmdLineOption& option : options) {
    const std::string_view text(option.szText);
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (!IsWordStart(line, i) || line.substr(i, text.size()) != text) continue;
      const std::size_t from = i + text.size();
      option.iValuePos = int(from);
      option.iValueLen = int(WordEnd(line, from) - from);
      // The first word that begins with the option decides; later ones are not looked at, even if
      // its value is empty.
      break;
    }
    if (option.iValuePos < 0 || option.iValueLen == 0) continue;
    Apply(option, line.substr(std::size_t(option.iValuePos), std::size_t(option.iValueLen)), req);
  }
  if (found) *found = options;

  OutputDebugString("++ before calling bIsAddrNull\n");
  // Address and group have no fallback, so the request is refused with a message when either is
  // missing.
  if (corlan::bIsAddrNull(req.address_bytes())) {
    iShowGpMessage(HWND(), IDS_GP_NEED_NETADDRESS);
    return FALSE;
  }
  if (req.group().empty()) {
    iShowGpMessage(HWND(), IDS_GP_NO_GROUP);
    return FALSE;
  }
  if (req.read_community().empty()) {
    // NOTEBASE writes up to its own buffer size; the field takes what fits.
    char community[notebase::kReadCommunitySize] = {};
    // Starts as the type already in the request, since the call can write to it and the result is
    // stored back.
    WORD deviceType = req.device_type();
    notebase::GetCommunity(req.address_bytes(), 0, notebase::kReadCommunity, community, &deviceType);
    community[sizeof community - 1] = '\0';
    req.set_read_community(community);
    req.set_device_type(deviceType);
    // The community acts as a password, so the local copy is wiped in a way the optimiser may not
    // remove.
    explicit_bzero(community, sizeof community);
  }
  // Reached with 0 when neither the option nor the community lookup gave a type. This call asks
  // for the type alone.
  if (req.device_type() == 0) {
    WORD deviceType = 0;
    notebase::GetCommunity(req.address_bytes(), 0, notebase::kDeviceTypeOnly, nullptr, &deviceType);
    req.set_device_type(deviceType);
  }
  return TRUE;
}

// Start is filled with zeros and end with 0xFF, so slot, port and index differ and filter nothing
// until an option fixes them. Both buffers must outlive the tokens made for them, and the caller
// releases the tokens.
void vInitCmdLineRequest(std::uint8_t* request, std::uint8_t* startBuffer, std::uint8_t* endBuffer,
                         DWORD* startToken, DWORD* endToken) {
  std::memset(request, 0, kTblPopupRequestSize);
  TblPopupRequestRef req(request);
  std::memset(startBuffer, 0, agentsrv::kMiBufferSize);
  startBuffer[0] = 1;
  std::memset(endBuffer, 0xFF, agentsrv::kMiBufferSize);
  const DWORD startTok = win::MakeFarToken(startBuffer, agentsrv::kMiBufferSize);
  const DWORD endTok = win::MakeFarToken(endBuffer, agentsrv::kMiBufferSize);
  req.start_instance().set_buffer1(startTok);
  agentsrv::MibInstanceRef end = req.end_instance();
  // This has to come before the token is stored, or the fill would overwrite it.
  std::memset(end.data(), 0xFF, agentsrv::kMibInstanceSize);
  end.set_buffer1(endTok);
  // As signed numbers, fields full of 0xFF would read as -1 and lie below the start. The largest
  // positive value keeps the range open upwards.
  end.set_first_index(0x7FFFFFFF);
  end.set_value35(0x7FFFFFFF);
  end.set_value39(0x7FFFFFFF);
  end.set_value50(0x7FFF);
  if (startToken) *startToken = startTok;
  if (endToken) *endToken = endTok;
}

// Returns 0 for an empty command line, -1 when parsing refuses it, and otherwise the result of
// iCreateTblPopup.
int iSubmitCmdLineRequest(const char* cmdLine, DWORD serverWaitMs) {
  if (!cmdLine || !*cmdLine) return 0;
  std::uint8_t block[kTblPopupRequestSize];
  std::uint8_t startBuffer[agentsrv::kMiBufferSize];
  std::uint8_t endBuffer[agentsrv::kMiBufferSize];
  DWORD startToken = 0, endToken = 0;
  vInitCmdLineRequest(block, startBuffer, endBuffer, &startToken, &endToken);
  int result = -1;
  OutputDebugString("++ before calling bParseCmdLine\n");
  if (bParseCmdLine(cmdLine, block)) {
    OutputDebugString("++ before calling iCreateTblPopup\n");
    result = gridreq::iCreateTblPopup(block);
    // Lost otherwise: the first instance registers its window only once its
    // translator runs.
    const DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick counter wraps. A wait of 0 makes no retry,
    // and the try limit ends the loop even if the clock stands still.
    for (int tries = 0; result == gridreq::kNoServer && tries < 100000 && GetTickCount() - start < serverWaitMs;
         ++tries) {
      // Under cooperative scheduling the first instance can get its window ready only if this task
      // gives way.
      Yield();
      result = gridreq::iCreateTblPopup(block);
    }
  }
  explicit_bzero(block, sizeof block);  // the communities
  // The tokens point at buffers on this stack frame, so they are released before it goes away.
  if (startToken) win::ReleaseFarToken(startToken);
  if (endToken) win::ReleaseFarToken(endToken);
  return result;
}

}  // namespace gridpop
