// Trap datagrams as the trap port reads them: decoded, held as a record,
// the record re-encoded. Also the record reader alone on arbitrary bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "openview/ov.h"
#include "openview/traprecord.h"
#include "snmp/codec.h"
#include "translator/bytes.h"

namespace openview::detail {
// The record of a decoded trap as the intake makes it (tests and fuzzing).
std::vector<BYTE> RecordBytes(const snmp::Message& msg);
}  // namespace openview::detail

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  snmp::Message msg;
  BYTE out[2048];
  if (snmp::Decode(std::span<const std::uint8_t>(data, size), msg) == snmp::Error::Ok &&
      msg.pduType == snmp::PduType::Trap) {
    std::vector<BYTE> record = openview::detail::RecordBytes(msg);
    if (!record.empty()) {
      WORD length = sizeof out;
      if (openview::OVSnmpEncode(0, record.data(), out, &length) == 0 && length > sizeof out) __builtin_trap();
    }
  }
  // Arbitrary bytes as a record whose tail claims what fits.
  if (size >= openview::kTrapTailStart) {
    std::vector<BYTE> record(data, data + size);
    translator::WriteLe16(record.data() + openview::kTrapTail,
                          std::uint16_t(std::min<std::size_t>(size - openview::kTrapTailStart, 0xFFFF)));
    WORD length = sizeof out;
    openview::OVSnmpEncode(0, record.data(), out, &length);
  }
  return 0;
}
