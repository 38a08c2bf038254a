#include "snmp/codec.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "ber.h"

// libsnmp is used as a BER library only: a session struct is filled with defaults so
// snmp_build has what it reads, and is never opened; init_snmp is never called, so no
// configuration file, MIB or persistent store is touched.

namespace snmp {
namespace {

struct PduDeleter {
  void operator()(netsnmp_pdu* p) const { snmp_free_pdu(p); }
};
using PduPtr = std::unique_ptr<netsnmp_pdu, PduDeleter>;

struct FreeDeleter {
  void operator()(u_char* p) const { std::free(p); }
};

// snmp_sess_init also runs libsnmp's one-time internal set-up (locks, request-id seeds),
// which snmp_pdu_create relies on.
void SessionDefaults(netsnmp_session& session) { snmp_sess_init(&session); }

bool ValidOid(const Oid& oid) {
  std::vector<uint8_t> scratch;
  return oid.size() <= MAX_OID_LEN && ber::OidContent(oid, scratch);
}

std::vector<oid> ToLibOid(const Oid& in) { return std::vector<oid>(in.begin(), in.end()); }

int LibCommand(PduType t) {
  switch (t) {
    case PduType::Get: return SNMP_MSG_GET;
    case PduType::GetNext: return SNMP_MSG_GETNEXT;
    case PduType::Response: return SNMP_MSG_RESPONSE;
    case PduType::Set: return SNMP_MSG_SET;
    case PduType::Trap: return SNMP_MSG_TRAP;
  }
  return -1;
}

bool FitsInt32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// Adds one varbind to the library PDU; false when the value cannot be sent as it stands.
bool AddVarBind(netsnmp_pdu* pdu, const VarBind& vb) {
  if (!ValidOid(vb.oid)) return false;
  std::vector<oid> name = ToLibOid(vb.oid);
  const Value& v = vb.value;
  netsnmp_variable_list* added = nullptr;
  switch (v.tag) {
    case tag::Null:
      added = snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_NULL, nullptr, 0);
      break;
    case tag::Integer: {
      if (!FitsInt32(v.number)) return false;
      long n = static_cast<long>(v.number);
      added = snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_INTEGER, &n, sizeof n);
      break;
    }
    case tag::Counter:
    case tag::Gauge:
    case tag::TimeTicks: {
      if (v.number < 0 || v.number > int64_t{std::numeric_limits<uint32_t>::max()}) return false;
      u_long n = static_cast<u_long>(v.number);
      added = snmp_pdu_add_variable(pdu, name.data(), name.size(), v.tag, &n, sizeof n);
      break;
    }
    case tag::IpAddress:
      if (v.raw.size() != 4) return false;
      added = snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_IPADDRESS, v.raw.data(), 4);
      break;
    case tag::OctetString:
    case tag::Opaque: {
      static const u_char kEmpty = 0;  // libsnmp wants a pointer even for no bytes
      const void* bytes = v.raw.empty() ? &kEmpty : v.raw.data();
      added = snmp_pdu_add_variable(pdu, name.data(), name.size(), v.tag, bytes, v.raw.size());
      break;
    }
    case tag::ObjectId: {
      if (!ValidOid(v.oid)) return false;
      std::vector<oid> value = ToLibOid(v.oid);
      added = snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OBJECT_ID, value.data(),
                                    value.size() * sizeof(oid));
      break;
    }
    default:
      return false;
  }
  return added != nullptr;
}

// The build result must be exactly one complete SEQUENCE.
bool WholeMessage(std::span<const uint8_t> bytes) {
  ber::Bytes in = bytes;
  uint8_t t = 0;
  ber::Bytes content;
  return !bytes.empty() && bytes[0] == 0x30 && ber::ReadElement(in, t, content) == Error::Ok &&
         in.empty();
}

// The community field of a whole built message is exactly `community`.
bool SentCommunityIs(std::span<const uint8_t> message, const std::vector<uint8_t>& community) {
  ber::Bytes in = message;
  uint8_t t = 0;
  ber::Bytes body, version, sent;
  if (ber::ReadElement(in, t, body) != Error::Ok) return false;
  if (ber::ReadElement(body, t, version) != Error::Ok || t != 0x02) return false;
  if (ber::ReadElement(body, t, sent) != Error::Ok || t != 0x04) return false;
  return std::equal(sent.begin(), sent.end(), community.begin(), community.end());
}

// libsnmp looks inside an Opaque for its own float and 64-bit wrappers (content starting
// 0x9F) and refuses the whole message when such content is not a well-formed wrapper, although
// to SNMPv1 an Opaque is any bytes. It is given a copy in which that first byte is cleared;
// the bytes we hand on come from the datagram itself.
constexpr uint8_t kOpaqueWrapperStart = 0x9F;

void MaskOpaqueWrappers(const ber::MessageShape& shape, std::span<const uint8_t> original,
                        std::vector<u_char>& copy) {
  for (const ber::VarBindShape& vb : shape.varbinds) {
    if (vb.value.tag != tag::Opaque || vb.value.raw.empty()) continue;
    if (vb.value.raw[0] != kOpaqueWrapperStart) continue;
    copy[static_cast<size_t>(vb.value.raw.data() - original.data())] = 0;
  }
}

bool SameOid(const oid* lib, size_t len, const Oid& ours) {
  if (len != ours.size()) return false;
  for (size_t i = 0; i < len; ++i)
    if (lib[i] != ours[i]) return false;
  return true;
}

// Reads libsnmp's decoded varbind into ours, checking it against what the strict reader saw.
bool TakeVarBind(const netsnmp_variable_list* var, const ber::VarBindShape& shape, VarBind& out) {
  if (!SameOid(var->name, var->name_length, shape.name)) return false;
  if (var->type != shape.value.tag) return false;
  out.oid = shape.name;
  out.value.tag = shape.value.tag;
  out.value.raw.assign(shape.value.raw.begin(), shape.value.raw.end());
  switch (shape.value.tag) {
    case tag::Integer:
      if (!var->val.integer || *var->val.integer != shape.value.number) return false;
      out.value.number = *var->val.integer;
      break;
    case tag::Counter:
    case tag::Gauge:
    case tag::TimeTicks:
      if (!var->val.integer ||
          static_cast<u_long>(*var->val.integer) != static_cast<u_long>(shape.value.number))
        return false;
      out.value.number = static_cast<int64_t>(static_cast<u_long>(*var->val.integer));
      break;
    case tag::ObjectId:
      if (!var->val.objid || !SameOid(var->val.objid, var->val_len / sizeof(oid), shape.value.oid))
        return false;
      out.value.oid = shape.value.oid;
      break;
    case tag::OctetString:
    case tag::Opaque:
    case tag::IpAddress: {
      const size_t n = var->val_len;
      if (n != shape.value.raw.size()) return false;
      // The first byte of an Opaque may have been masked (MaskOpaqueWrappers).
      const size_t from = shape.value.tag == tag::Opaque && n ? 1 : 0;
      if (n > from &&
          std::memcmp(var->val.string + from, shape.value.raw.data() + from, n - from) != 0)
        return false;
      break;
    }
    default:
      break;
  }
  return true;
}

bool IsV1Tag(uint8_t t) {
  switch (t) {
    case tag::Integer: case tag::OctetString: case tag::Null: case tag::ObjectId:
    case tag::IpAddress: case tag::Counter: case tag::Gauge: case tag::TimeTicks: case tag::Opaque:
      return true;
    default:
      return false;
  }
}

// libsnmp reads OIDs of at most MAX_OID_LEN sub-identifiers and refuses tags it does not
// know; such a message is still one SNMPv1 message, read by the strict reader alone.
bool LibraryReads(const ber::MessageShape& shape) {
  if (shape.enterprise.size() > MAX_OID_LEN) return false;
  for (const ber::VarBindShape& vb : shape.varbinds) {
    if (vb.name.size() > MAX_OID_LEN || vb.value.oid.size() > MAX_OID_LEN) return false;
    if (!IsV1Tag(vb.value.tag)) return false;
  }
  return true;
}

Error FromShape(const ber::MessageShape& shape, Message& msg) {
  msg.version = 0;
  msg.community.assign(shape.community.begin(), shape.community.end());
  msg.pduType = static_cast<PduType>(shape.pduTag);
  if (msg.pduType == PduType::Trap) {
    msg.enterprise = shape.enterprise;
    std::memcpy(msg.agentAddr.data(), shape.agentAddr.data(), 4);
    msg.genericTrap = static_cast<int32_t>(shape.genericTrap);
    msg.specificTrap = static_cast<int32_t>(shape.specificTrap);
    msg.timeStamp = shape.timeStamp;
  } else {
    msg.requestId = static_cast<int32_t>(shape.requestId);
    msg.errorStatus = static_cast<int32_t>(shape.errorStatus);
    msg.errorIndex = static_cast<int32_t>(shape.errorIndex);
  }
  msg.varbinds.resize(shape.varbinds.size());
  for (size_t i = 0; i < shape.varbinds.size(); ++i) {
    const ber::VarBindShape& in = shape.varbinds[i];
    VarBind& out = msg.varbinds[i];
    out.oid = in.name;
    out.value.tag = in.value.tag;
    out.value.raw.assign(in.value.raw.begin(), in.value.raw.end());
    out.value.number = in.value.number;
    out.value.oid = in.value.oid;
  }
  return Error::Ok;
}

}  // namespace

Value Value::Null() { return Value{}; }

Value Value::Integer(int32_t v) {
  Value out;
  out.tag = tag::Integer;
  out.number = v;
  out.raw = ber::SignedContent(v);
  return out;
}

Value Value::Unsigned(uint8_t t, uint32_t v) {
  Value out;
  out.tag = t;
  out.number = v;
  out.raw = ber::UnsignedContent(v);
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
  ber::OidContent(out.oid, out.raw);  // left empty for an OID that cannot be encoded
  return out;
}

const char* ErrorName(Error e) {
  switch (e) {
    case Error::Ok: return "ok";
    case Error::TooLong: return "datagram too long";
    case Error::Truncated: return "truncated";
    case Error::TrailingBytes: return "trailing bytes";
    case Error::BadLength: return "bad length form";
    case Error::BadTag: return "unexpected tag";
    case Error::BadVersion: return "not SNMPv1";
    case Error::BadPduType: return "unknown PDU type";
    case Error::BadInteger: return "bad integer";
    case Error::BadOid: return "bad object identifier";
    case Error::TooManySubIds: return "too many sub-identifiers";
    case Error::TooManyVarbinds: return "too many varbinds";
    case Error::BadValue: return "bad value";
    case Error::LibraryRefused: return "refused by libsnmp";
    case Error::BadMessage: return "message cannot be encoded";
    case Error::EncodeFailed: return "encoding failed";
  }
  return "unknown error";
}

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

Error Encode(const Message& msg, std::vector<uint8_t>& out) {
  out.clear();
  if (msg.version != 0) return Error::BadMessage;
  const int command = LibCommand(msg.pduType);
  if (command < 0) return Error::BadMessage;
  // libsnmp reads -1 in these fields as "fill in a default" and would send 0 instead.
  if (msg.pduType != PduType::Trap &&
      (msg.errorStatus == SNMP_DEFAULT_ERRSTAT || msg.errorIndex == SNMP_DEFAULT_ERRINDEX))
    return Error::BadMessage;
  // An empty enterprise would be replaced by libsnmp's own default.
  if (msg.pduType == PduType::Trap && !ValidOid(msg.enterprise)) return Error::BadMessage;

  netsnmp_session session;
  SessionDefaults(session);
  PduPtr pdu(snmp_pdu_create(command));
  if (!pdu) return Error::EncodeFailed;
  pdu->version = SNMP_VERSION_1;
  // Always the message's own community, an empty one too: libsnmp fills a PDU without one
  // from the session, whose default may be a configured community such as "public".
  pdu->community = static_cast<u_char*>(std::malloc(msg.community.size() + 1));
  if (!pdu->community) return Error::EncodeFailed;
  if (!msg.community.empty()) std::memcpy(pdu->community, msg.community.data(), msg.community.size());
  pdu->community_len = msg.community.size();
  session.community = pdu->community;
  session.community_len = pdu->community_len;
  if (msg.pduType == PduType::Trap) {
    pdu->enterprise = static_cast<oid*>(std::malloc(msg.enterprise.size() * sizeof(oid)));
    if (!pdu->enterprise) return Error::EncodeFailed;
    for (size_t i = 0; i < msg.enterprise.size(); ++i) pdu->enterprise[i] = msg.enterprise[i];
    pdu->enterprise_length = msg.enterprise.size();
    std::memcpy(pdu->agent_addr, msg.agentAddr.data(), 4);
    pdu->trap_type = msg.genericTrap;
    pdu->specific_type = msg.specificTrap;
    pdu->time = msg.timeStamp;
  } else {
    pdu->reqid = msg.requestId;
    pdu->errstat = msg.errorStatus;
    pdu->errindex = msg.errorIndex;
  }
  for (const VarBind& vb : msg.varbinds)
    if (!AddVarBind(pdu.get(), vb)) return Error::BadMessage;

  size_t size = 2048;
  std::unique_ptr<u_char, FreeDeleter> buffer(static_cast<u_char*>(std::malloc(size)));
  if (!buffer) return Error::EncodeFailed;
  u_char* raw = buffer.release();
  size_t used = 0;
  int rc = snmp_build(&raw, &size, &used, &session, pdu.get());
  buffer.reset(raw);  // snmp_build may have grown (reallocated) the buffer
  if (rc != 0 || !raw || used == 0 || used > size) return Error::EncodeFailed;
  // libsnmp builds back to front, so the message is the last `used` bytes of the buffer; a
  // library set to build forwards leaves it at the start.
  std::span<const uint8_t> built(raw + (size - used), used);
  if (!WholeMessage(built)) built = std::span<const uint8_t>(raw, used);
  if (!WholeMessage(built)) return Error::EncodeFailed;
  if (!SentCommunityIs(built, msg.community)) return Error::EncodeFailed;
  out.assign(built.begin(), built.end());
  return Error::Ok;
}

Error Decode(std::span<const uint8_t> datagram, Message& msg, const Limits& limits) {
  msg = Message{};
  ber::MessageShape shape;
  if (Error e = ber::Check(datagram, limits, shape); e != Error::Ok) return e;
  const std::span<const uint8_t> bytes = datagram.first(shape.length);
  if (!LibraryReads(shape)) return FromShape(shape, msg);

  // The strict reader has bounded everything; libsnmp now reads the same bytes.
  netsnmp_session session;
  SessionDefaults(session);
  std::vector<u_char> data(bytes.begin(), bytes.end());
  MaskOpaqueWrappers(shape, bytes, data);
  std::vector<u_char> community(shape.community.size() + 1);
  size_t communityLen = community.size();
  size_t length = data.size();
  long version = -1;
  u_char* pduStart =
      snmp_comstr_parse(data.data(), &length, community.data(), &communityLen, &version);
  if (!pduStart || version != SNMP_VERSION_1 || communityLen != shape.community.size() ||
      !std::equal(shape.community.begin(), shape.community.end(), community.begin()))
    return Error::LibraryRefused;

  PduPtr pdu(snmp_pdu_create(0));
  if (!pdu) return Error::LibraryRefused;
  pdu->version = version;
  if (snmp_pdu_parse(pdu.get(), pduStart, &length) != 0) return Error::LibraryRefused;
  if (pdu->command != shape.pduTag) return Error::LibraryRefused;

  msg.version = 0;
  msg.community.assign(shape.community.begin(), shape.community.end());
  msg.pduType = static_cast<PduType>(shape.pduTag);
  if (msg.pduType == PduType::Trap) {
    if (!pdu->enterprise || !SameOid(pdu->enterprise, pdu->enterprise_length, shape.enterprise) ||
        std::memcmp(pdu->agent_addr, shape.agentAddr.data(), 4) != 0 ||
        pdu->trap_type != shape.genericTrap || pdu->specific_type != shape.specificTrap ||
        pdu->time != shape.timeStamp)
      return Error::LibraryRefused;
    msg.enterprise = shape.enterprise;
    std::memcpy(msg.agentAddr.data(), pdu->agent_addr, 4);
    msg.genericTrap = static_cast<int32_t>(pdu->trap_type);
    msg.specificTrap = static_cast<int32_t>(pdu->specific_type);
    msg.timeStamp = static_cast<uint32_t>(pdu->time);
  } else {
    if (pdu->reqid != shape.requestId || pdu->errstat != shape.errorStatus ||
        pdu->errindex != shape.errorIndex)
      return Error::LibraryRefused;
    msg.requestId = static_cast<int32_t>(pdu->reqid);
    msg.errorStatus = static_cast<int32_t>(pdu->errstat);
    msg.errorIndex = static_cast<int32_t>(pdu->errindex);
  }

  msg.varbinds.resize(shape.varbinds.size());
  size_t i = 0;
  for (const netsnmp_variable_list* var = pdu->variables; var; var = var->next_variable, ++i) {
    if (i >= shape.varbinds.size() || !TakeVarBind(var, shape.varbinds[i], msg.varbinds[i]))
      return Error::LibraryRefused;
  }
  if (i != shape.varbinds.size()) return Error::LibraryRefused;
  return Error::Ok;
}

}  // namespace snmp
