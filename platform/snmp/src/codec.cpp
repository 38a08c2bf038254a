#include "snmp/codec.h"

namespace snmp {

Value Value::Null() { return Value{}; }
Value Value::Integer(int32_t v) {
  Value out;
  out.tag = tag::Integer;
  out.number = v;
  return out;
}
Value Value::Unsigned(uint8_t t, uint32_t v) {
  Value out;
  out.tag = t;
  out.number = v;
  return out;
}
Value Value::Octets(uint8_t t, std::span<const uint8_t> bytes) {
  Value out;
  out.tag = t;
  out.raw.assign(bytes.begin(), bytes.end());
  return out;
}
Value Value::IpAddress(std::span<const uint8_t, 4> addr) { return Octets(tag::IpAddress, addr); }
Value Value::ObjectId(std::span<const uint32_t> subIds) {
  Value out;
  out.tag = tag::ObjectId;
  out.oid.assign(subIds.begin(), subIds.end());
  return out;
}

const char* ErrorName(Error) { return "unimplemented"; }
Message MakeRequest(PduType type, std::span<const uint8_t> community, int32_t requestId,
                    size_t count) {
  Message m;
  m.pduType = type;
  m.community.assign(community.begin(), community.end());
  m.requestId = requestId;
  m.varbinds.resize(count);
  return m;
}
Message MakeTrap(std::span<const uint8_t> community, const Oid& enterprise,
                 std::span<const uint8_t, 4> agentAddr, int32_t generic, int32_t specific,
                 uint32_t timeStamp, size_t count) {
  Message m;
  m.pduType = PduType::Trap;
  m.community.assign(community.begin(), community.end());
  m.enterprise = enterprise;
  for (size_t i = 0; i < 4; ++i) m.agentAddr[i] = agentAddr[i];
  m.genericTrap = generic;
  m.specificTrap = specific;
  m.timeStamp = timeStamp;
  m.varbinds.resize(count);
  return m;
}
Error Encode(const Message&, std::vector<uint8_t>& out) {
  out.clear();
  return Error::EncodeFailed;
}
Error Decode(std::span<const uint8_t>, Message&, const Limits&) { return Error::LibraryRefused; }

}  // namespace snmp
