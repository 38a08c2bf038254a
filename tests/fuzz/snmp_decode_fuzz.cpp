// Arbitrary bytes into the SNMPv1 decoder. Whatever decodes must encode again, and the
// encoding must decode to the same message. A datagram our strict reader lets through but
// libsnmp then reads differently (LibraryRefused) is a finding too: the gate in front of
// libsnmp has missed a case.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "snmp/codec.h"

namespace {

// Integer content may arrive in a longer form than we send; compare the values.
snmp::Message Canonical(snmp::Message m) {
  for (snmp::VarBind& vb : m.varbinds) {
    switch (vb.value.tag) {
      case snmp::tag::Integer:
      case snmp::tag::Counter:
      case snmp::tag::Gauge:
      case snmp::tag::TimeTicks:
        vb.value.raw.clear();
        break;
      default:
        break;
    }
  }
  return m;
}

// What we read but do not send: -1 in error status or index (libsnmp takes it for "use the
// default"), an INTEGER past 32 signed bits (read for agents that send unsigned values so), a
// value tag SNMPv1 does not define, and an OID of more than libsnmp's 128 sub-identifiers.
bool Sendable(const snmp::Message& m) {
  if (m.pduType != snmp::PduType::Trap && (m.errorStatus == -1 || m.errorIndex == -1)) return false;
  if (m.enterprise.size() > 128) return false;
  for (const snmp::VarBind& vb : m.varbinds) {
    if (vb.value.tag == snmp::tag::Integer &&
        (vb.value.number < INT32_MIN || vb.value.number > INT32_MAX))
      return false;
    if (vb.oid.size() > 128 || vb.value.oid.size() > 128) return false;
    switch (vb.value.tag) {
      case snmp::tag::Integer: case snmp::tag::OctetString: case snmp::tag::Null: case snmp::tag::ObjectId:
      case snmp::tag::IpAddress: case snmp::tag::Counter: case snmp::tag::Gauge: case snmp::tag::TimeTicks:
      case snmp::tag::Opaque:
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  snmp::Message m;
  const snmp::Error e = snmp::Decode(std::span<const uint8_t>(data, size), m);
  if (e == snmp::Error::LibraryRefused) std::abort();
  if (e != snmp::Error::Ok) return 0;

  std::vector<uint8_t> out;
  const snmp::Error enc = snmp::Encode(m, out);
  if (enc != snmp::Error::Ok) {
    if (enc == snmp::Error::BadMessage && !Sendable(m)) return 0;
    std::abort();
  }
  snmp::Message again;
  snmp::Limits roomy;
  // Ours can be a little longer than the input (a Counter sent without its zero byte).
  roomy.maxDatagram = std::max(out.size(), roomy.maxDatagram);
  if (snmp::Decode(out, again, roomy) != snmp::Error::Ok) std::abort();
  if (!(Canonical(again) == Canonical(m))) std::abort();
  return 0;
}
