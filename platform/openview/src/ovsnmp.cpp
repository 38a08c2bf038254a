// OVSNMP and OVSNMPED: the SNMP session, the trap port, the trap records
// handed to the client's callback, and their re-encoding.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "model.h"
#include "openview/ov.h"
#include "openview/traprecord.h"
#include "snmp/codec.h"
#include "translator/bytes.h"
#include "win/fdwatch.h"
#include "win/memory.h"
#include "win/profile.h"
#include "win/testing.h"
#include "win/tokens.h"
#include "win/window.h"

namespace openview {

namespace {

using detail::Log;
using detail::M;
using translator::ReadLe16;
using translator::ReadLe32;
using translator::WriteLe16;
using translator::WriteLe32;

// ReadDatagram reads into a buffer one byte longer, so a return of 2049 marks a datagram that was
// cut off, while one of exactly 2048 bytes is still decoded.
constexpr std::size_t kDatagramMax = 2048;

struct Filter {
  HWND client;
  std::vector<std::uint32_t> prefix;
};

// Desktop-wide, as the session library's data was.
struct Session {
  int fd = -1;
  HWND watcher;
  UINT datagramMessage = 0;
  std::vector<Filter> filters;
  // Records posted to clients and not yet taken: raised after a successful post in ReadDatagram,
  // lowered in OVSnmpTakeTrap.
  std::size_t waiting = 0;
  bool open = false;
};
Session& S() {
  static Session s;
  static const bool hooked = [] {
    // Registered once, on first use. The descriptor is closed before the state is overwritten,
    // since the fresh Session would forget its number and leak it.
    win::testing::AddResetHook([] {
      if (s.fd >= 0) ::close(s.fd);
      s = Session();
    });
    return true;
  }();
  (void)hooked;
  return s;
}

void CloseSocket() {
  Session& s = S();
  if (s.fd >= 0) {
    // The watch ends before the close, because the system may give a closed descriptor's number to
    // the next file opened.
    UnwatchFd(s.fd);
    ::close(s.fd);
  }
  s.fd = -1;
  M().trapPort = 0;
}

// The lookup takes two steps: the user's profile names the settings file, and that file holds the
// port. Without a settings file the standard SNMP trap port, 162, applies.
int TrapPortSetting() {
  char settings[260] = {};
  GetProfileString("OpenView", "OViniString", "", settings, sizeof settings);
  return settings[0] ? GetPrivateProfileInt("SNMP", "TrapPort", 162, settings) : 162;
}

bool Bind(HWND client) {
  Session& s = S();
  int port = TrapPortSetting();
  // Checked before the cast to 16 bits, which would otherwise wrap: 65698 would quietly bind port
  // 162.
  if (port <= 0 || port > 65535) return false;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(std::uint16_t(port));
  // Bound to the loopback address, so just traps sent from this machine arrive.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return false;
  }
  s.datagramMessage = RegisterWindowMessage("OVSNMP trap datagram");
  if (!WatchFd(fd, client, s.datagramMessage)) {
    ::close(fd);
    return false;
  }
  // The session is changed only after both the bind and the watch succeeded. A failed attempt
  // leaves fd at -1, and the next registration tries again.
  s.fd = fd;
  s.watcher = client;
  M().trapPort = port;
  return true;
}

// Keeps the low 16 bits. In RecordBytes a count too large for them also makes the record longer
// than 0xFFFF bytes, so the size check there refuses it.
void Put16(std::vector<BYTE>& t, std::size_t v) {
  BYTE b[2];
  WriteLe16(b, WORD(v));
  t.insert(t.end(), b, b + 2);
}
void Put32(std::vector<BYTE>& t, std::uint32_t v) {
  BYTE b[4];
  WriteLe32(b, v);
  t.insert(t.end(), b, b + 4);
}

}  // namespace

namespace detail {

// The record of a decoded trap; empty when it does not fit 64 KiB.
std::vector<BYTE> RecordBytes(const snmp::Message& msg) {
  // The fixed head starts zeroed and the variable tail is appended behind it. Lists are a 16-bit
  // count followed by their items, so enterprise 1.3.6 takes 2 + 3 * 4 = 14 bytes. RecordMessage
  // reads the same order back, and the two must change together.
  std::vector<BYTE> r(kTrapTailStart);
  r[kTrapAgent + kOvAddrFamily] = 1;
  std::memcpy(r.data() + kTrapAgent + kOvAddrBytes, msg.agentAddr.data(), 4);
  WriteLe32(r.data() + kTrapTimeStamp, msg.timeStamp);
  WriteLe16(r.data() + kTrapGeneric, WORD(msg.genericTrap));
  WriteLe32(r.data() + kTrapSpecific, DWORD(msg.specificTrap));
  Put16(r, msg.community.size());
  r.insert(r.end(), msg.community.begin(), msg.community.end());
  Put16(r, msg.enterprise.size());
  for (std::uint32_t v : msg.enterprise) Put32(r, v);
  Put16(r, msg.varbinds.size());
  for (const snmp::VarBind& vb : msg.varbinds) {
    Put16(r, vb.oid.size());
    for (std::uint32_t v : vb.oid) Put32(r, v);
    r.push_back(vb.value.tag);
    if (vb.value.tag == snmp::tag::ObjectId) {
      // An object id as a value carries its length in bytes, unlike the names above, which carry
      // the number of ids: 1.3.6 is 12 here and 3 there.
      Put16(r, vb.value.oid.size() * 4);
      for (std::uint32_t v : vb.value.oid) Put32(r, v);
    } else {
      Put16(r, vb.value.raw.size());
      r.insert(r.end(), vb.value.raw.begin(), vb.value.raw.end());
    }
  }
  // The limit keeps the tail length within its 16-bit field. The refused bytes already contain the
  // community string, so they are zeroed before the vector frees them.
  if (r.size() > 0xFFFF) {
    std::fill(r.begin(), r.end(), 0);
    return {};
  }
  WriteLe16(r.data() + kTrapTail, WORD(r.size() - kTrapTailStart));
  return r;
}

}  // namespace detail

namespace {

// The record as a shareable block; 0 when it cannot be made.
HGLOBAL MakeRecord(const snmp::Message& msg, const sockaddr_in& from) {
  std::vector<BYTE> bytes = detail::RecordBytes(msg);
  if (bytes.empty()) return HGLOBAL();
  // RecordBytes leaves the source field zero; the sender's address goes in as the socket gave it,
  // in network byte order.
  std::memcpy(bytes.data() + kTrapSource, &from.sin_addr.s_addr, 4);
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, DWORD(bytes.size()));
  auto* p = static_cast<BYTE*>(GlobalLock(h));
  if (p) {
    std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(h);
  } else if (h) {
    GlobalFree(h);
    h = HGLOBAL();
  }
  std::fill(bytes.begin(), bytes.end(), 0);
  return h;
}

void FreeRecord(HGLOBAL h) {
  if (auto* p = static_cast<BYTE*>(GlobalLock(h))) {
    std::memset(p, 0, GlobalSize(h));
    GlobalUnlock(h);
  }
  GlobalFree(h);
}

// A filter prefixes the enterprise.
HWND Taker(const snmp::Message& msg) {
  for (const Filter& f : S().filters)
    if (f.prefix.size() <= msg.enterprise.size() && std::equal(f.prefix.begin(), f.prefix.end(), msg.enterprise.begin()))
      return f.client;
  return HWND();
}

// One datagram off the trap socket.
void ReadDatagram() {
  Session& s = S();
  std::uint8_t buf[kDatagramMax + 1];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n = ::recvfrom(s.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) return;
  testing::TrapCounters& c = M().traps;
  // Each datagram read raises this and exactly one of undecodable, filtered, overflow or
  // announced. A message that decodes but is no trap counts as undecodable.
  ++c.received;
  snmp::Message msg;
  if (std::size_t(n) > kDatagramMax ||
      snmp::Decode(std::span<const std::uint8_t>(buf, std::size_t(n)), msg) != snmp::Error::Ok ||
      msg.pduType != snmp::PduType::Trap) {
    ++c.undecodable;
    return;
  }
  HWND taker = Taker(msg);
  if (!taker) {
    ++c.filtered;
    return;
  }
  if (s.waiting >= kMaxWaitingTraps) {
    ++c.overflow;
    return;
  }
  HGLOBAL rec = MakeRecord(msg, from);
  std::fill(msg.community.begin(), msg.community.end(), 0);
  // A successful post hands the block over to the message, and OVSnmpTakeTrap frees it. If the
  // post fails the block is still owned here and must be freed. A record that could not be made
  // counts as overflow too.
  if (!rec || !PostMessage(taker, kNoticeTrapWaiting, 0, LPARAM(rec.value()))) {
    if (rec) FreeRecord(rec);
    ++c.overflow;
    return;
  }
  ++s.waiting;
  ++c.announced;
}

// The message a record stands for; false when the record does not read.
bool RecordMessage(const BYTE* p, DWORD size, snmp::Message& msg) {
  // Undoes RecordBytes, checking the bytes left before each read of the tail. On false, msg may be
  // partly filled and must not be used.
  if (!p || size < kTrapTailStart) return false;
  std::size_t tail = ReadLe16(p + kTrapTail);
  if (kTrapTailStart + tail > size) return false;
  const BYTE* t = p + kTrapTailStart;
  const BYTE* end = t + tail;
  // Compares the bytes left instead of forming t + n, which could point beyond the block.
  auto has = [&](std::size_t n) { return std::size_t(end - t) >= n; };
  auto u16 = [&](std::size_t& v) {
    if (!has(2)) return false;
    v = ReadLe16(t);
    t += 2;
    return true;
  };
  auto oid = [&](snmp::Oid& o, std::size_t count) {
    if (!has(4 * count)) return false;
    for (std::size_t i = 0; i < count; ++i, t += 4) o.push_back(ReadLe32(t));
    return true;
  };
  std::size_t n = 0;
  if (!u16(n) || !has(n)) return false;
  msg = snmp::Message();
  msg.pduType = snmp::PduType::Trap;
  msg.community.assign(t, t + n);
  t += n;
  if (!u16(n) || !oid(msg.enterprise, n)) return false;
  std::memcpy(msg.agentAddr.data(), p + kTrapAgent + kOvAddrBytes, 4);
  msg.genericTrap = std::int16_t(ReadLe16(p + kTrapGeneric));
  msg.specificTrap = std::int32_t(ReadLe32(p + kTrapSpecific));
  msg.timeStamp = ReadLe32(p + kTrapTimeStamp);
  std::size_t count = 0;
  if (!u16(count)) return false;
  for (std::size_t i = 0; i < count; ++i) {
    snmp::VarBind vb;
    if (!u16(n) || !oid(vb.oid, n) || !has(3)) return false;
    std::uint8_t tag = *t++;
    if (!u16(n) || !has(n)) return false;
    switch (tag) {
      case snmp::tag::ObjectId: {
        snmp::Oid v;
        if (n % 4 || !oid(v, n / 4)) return false;
        vb.value = snmp::Value::ObjectId(v);
        break;
      }
      case snmp::tag::Integer:
      case snmp::tag::Counter:
      case snmp::tag::Gauge:
      case snmp::tag::TimeTicks: {
        // Five bytes leave room for the leading zero of a large unsigned value, such as 00 FF FF
        // FF FF for 4294967295.
        if (n == 0 || n > 5) return false;
        // Starting from -1 extends the sign: FF 7F goes from -1 to -1 and then to -129. Starting
        // from 0 would give 65407.
        std::int64_t v = (tag == snmp::tag::Integer && (t[0] & 0x80)) ? -1 : 0;
        for (std::size_t k = 0; k < n; ++k) v = (v << 8) | t[k];
        if (tag == snmp::tag::Integer) {
          if (v < INT32_MIN || v > INT32_MAX) return false;
          vb.value = snmp::Value::Integer(std::int32_t(v));
        } else {
          if (v < 0 || v > 0xFFFFFFFFll) return false;
          vb.value = snmp::Value::Unsigned(tag, std::uint32_t(v));
        }
        t += n;
        break;
      }
      case snmp::tag::IpAddress:
        if (n != 4) return false;
        vb.value = snmp::Value::IpAddress(std::span<const std::uint8_t, 4>(t, 4));
        t += n;
        break;
      case snmp::tag::Null:
        vb.value = snmp::Value::Null();
        t += n;
        break;
      default:
        vb.value = snmp::Value::Octets(tag, std::span<const std::uint8_t>(t, n));
        t += n;
        break;
    }
    msg.varbinds.push_back(std::move(vb));
  }
  // Bytes left over mean the counts and the tail length disagree, so the record is refused.
  return t == end;
}

}  // namespace

// Opening sets just the flag; the socket is bound by the first registration that needs it.
int OVSnmpOpen(HINSTANCE, const char*) {
  if (std::optional<int> r = detail::Injected("OVSNMP 12")) return Log("OVSNMP 12", "injected", *r);
  S().open = true;
  return Log("OVSNMP 12", "", 0);
}

int OVSnmpRegisterTraps(HWND client, const DWORD* filter, WORD count) {
  std::string args;
  for (WORD i = 0; filter && i < count; ++i) args += (i ? "." : "") + std::to_string(filter[i]);
  if (std::optional<int> r = detail::Injected("OVSNMP 5")) return Log("OVSNMP 5", args, *r);
  Session& s = S();
  // A client that went without ending its registration leaves none behind.
  std::erase_if(s.filters, [](const Filter& f) { return !IsWindow(f.client); });
  if (s.filters.empty()) CloseSocket();
  if (!s.open || !filter || count == 0 || count > 128 || !IsWindow(client)) return Log("OVSNMP 5", args, 1);
  // Later registrations share the socket already bound, and its notices keep going to the window
  // it was bound with.
  if (s.fd < 0 && !Bind(client)) return Log("OVSNMP 5", args, 2);
  s.filters.push_back({client, std::vector<std::uint32_t>(filter, filter + count)});
  return Log("OVSNMP 5", args, 0);
}

int OVSnmpTakeTrap(LPARAM announced, PROCINSTANCE callback) {
  HGLOBAL h(WORD(announced & 0xFFFF));
  auto* p = static_cast<BYTE*>(GlobalLock(h));
  if (!p) return Log("OVSNMP 3", "", 1);
  // A reset may have zeroed the count while a notice was still queued; the test keeps it from
  // wrapping below zero.
  if (S().waiting) --S().waiting;
  {
    // The token's scope closes before the block is unlocked and freed, so the callback's pointer
    // is good only during the call.
    win::ScopedFarToken token(p, GlobalSize(h));
    win::CallProcInstance<TrapCallback>(callback, DWORD(1), token.token());
  }
  GlobalUnlock(h);
  FreeRecord(h);
  return Log("OVSNMP 3", "", 0);
}

int OVSnmpEndTraps(HWND client) {
  Session& s = S();
  std::erase_if(s.filters, [&](const Filter& f) { return f.client == client; });
  if (s.filters.empty()) CloseSocket();
  return Log("OVSNMP 17", "", 0);
}

// Records already posted can still be taken afterwards, as OVSnmpTakeTrap does not look at the
// open flag.
int OVSnmpClose(HINSTANCE) {
  Session& s = S();
  s.open = false;
  s.filters.clear();
  CloseSocket();
  return Log("OVSNMP 6", "", 0);
}

// On entry length holds the buffer's capacity, on success the bytes written. Returns 1 when the
// buffer is too small, leaving length unchanged, and 2 for a record that cannot be read or
// encoded.
int OVSnmpEncode(DWORD, const BYTE* record, BYTE* buffer, WORD* length) {
  if (!record || !buffer || !length) return 2;
  snmp::Message msg;
  // The record reaches as far as its tail says.
  std::size_t size = kTrapTailStart + ReadLe16(record + kTrapTail);
  if (!RecordMessage(record, DWORD(size), msg)) return 2;
  std::vector<std::uint8_t> out;
  snmp::Error e = snmp::Encode(msg, out);
  std::fill(msg.community.begin(), msg.community.end(), 0);
  if (e != snmp::Error::Ok) return 2;
  if (out.size() > *length) {
    std::fill(out.begin(), out.end(), 0);
    return 1;
  }
  std::memcpy(buffer, out.data(), out.size());
  *length = WORD(out.size());
  std::fill(out.begin(), out.end(), 0);
  return 0;
}

int WinSnmpCleanup(int) { return Log("WINSNMP 999", "", 0); }

namespace detail {
// OVLIB 1's share: a trap datagram notice for the watching client.
bool TakeDatagramNotice(HWND hwnd, UINT message) {
  Session& s = S();
  // Before the first Bind the message number is 0, which would match a window message 0. The fd
  // test drops notices still queued after the socket was closed.
  if (!s.datagramMessage || message != s.datagramMessage || s.fd < 0) return false;
  ReadDatagram();
  return true;
}
}  // namespace detail

}  // namespace openview
