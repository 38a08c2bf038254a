/*
 * Identifies an SNMP agent in steps, without blocking its caller. iRequestProfileInfo opens a
 * socket, sends the first question and puts the request in the shared map; after that, each
 * iGetProfileInfo call moves it on. Read passes matching datagrams to Advance, which picks the
 * next stage and asks through Send, and a finished request is turned into the caller's block by
 * ResultBlock. No timer runs here, so nothing is read or resent unless the requester polls.
 * Whoever removes a request from the map must call Close first.
 */
#include "unitprof/unitprof.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agentrec/mibinstance.h"
#include "agentrec/profile.h"
#include "corlan/corlan.h"
#include "snmp/codec.h"
#include "varsess/mib.h"
#include "win/fdwatch.h"
#include "win/memory.h"
#include "win/messages.h"
#include "win/modules.h"
#include "win/profile.h"
#include "win/task_hooks.h"
#include "win/tasks.h"
#include "win/testing.h"
#include "win/timers.h"
#include "win/trace.h"
#include "win/window.h"

namespace unitprof {

namespace {

using namespace agentsrv;

// Counted from the last send, so each new question gets its own two seconds.
constexpr DWORD kResendMs = 2000;
// Inside CAgentSrv's own 61 s wait, so a silent identification ends here and
// its socket is closed; a request given up by its requester instead would
// stay open, and a late datagram would be announced to its window forever.
constexpr DWORD kGiveUpMs = 60000;
// Checked only in Purge, which runs inside the two exports, so an abandoned request stays until
// the next call of either.
constexpr DWORD kUnpolledMs = 10000;
// Bounds one poll when many unwanted datagrams arrive; the rest wait in the socket for the next
// poll.
constexpr int kMaxReadsPerPoll = 32;
constexpr char kSocketNotice[] = "UNITPROF socket";

// The first three name the question now outstanding. kFailed is set together with a code in
// failure.
enum class Stage { kSysObjectId, kMySlot, kModule, kDone, kFailed };

struct Request {
  int number = 0;
  HTASK task;
  HWND window;
  std::uint8_t target[corlan::kNetAddrSize] = {};
  std::uint8_t instance[kMibInstanceSize] = {};
  std::string community;  // secret
  std::uint16_t port = 161;
  int fd = -1;
  Stage stage = Stage::kSysObjectId;
  // A resend keeps this id, so the answer to either copy counts; a new question takes a new one.
  std::int32_t snmpId = 0;
  DWORD started = 0, sent = 0, polled = 0;
  std::vector<std::uint32_t> sysObjectId;
  // 0 means that no slot is known, and goes into the result as such.
  std::uint8_t slot = 0;
  std::optional<std::int32_t> module;
  int failure = 0;
};

struct Library {
  std::map<int, Request> requests;
  int next = 1;
};

// The desktop's request ids, whose first is random: a forged answer must
// guess the id as well as the port.
std::int32_t NewSnmpId() { return std::int32_t(corlan::NewRequestId()); }

Library& Shared() {
  static Library library;
  return library;
}

void Trace(const std::string& text) { OutputDebugString(("UNITPROF: " + text + "\n").c_str()); }

// Leaves the map entry to the caller. fd becomes -1, so a second call, or one for a request that
// never had a socket, closes nothing.
void Close(Request& r) {
  if (r.fd >= 0) {
    // Before the close, because the system may give the same number to another file at once.
    UnwatchFd(r.fd);
    ::close(r.fd);
  }
  r.fd = -1;
  std::fill(r.community.begin(), r.community.end(), '\0');
}

void CloseAll() {
  for (auto& [n, r] : Shared().requests) Close(r);
  Shared().requests.clear();
}

// Called from both the registration and iRequestProfileInfo, so the hooks exist before the first
// request however the library is reached; the flag keeps them from being added twice.
void InstallHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    win::detail::AddTaskExitHook([](HTASK task) {
      auto& requests = Shared().requests;
      for (auto it = requests.begin(); it != requests.end();) {
        if (it->second.task == task) {
          Close(it->second);
          it = requests.erase(it);
        } else {
          ++it;
        }
      }
    });
    win::testing::AddResetHook([] { CloseAll(); });
  });
}

// The whole value must be a number from 1 to 65535: "161x", "0" and "70000" all give 161. It is
// read again for each request.
std::uint16_t AgentPort() {
  char dir[261] = {};
  if (corlan::GetSuiteDirectory(win::CurrentInstance(), dir, sizeof dir) <= 0) return 161;
  std::string file = std::string(dir) + "corlan.ini";
  char value[16] = {};
  GetPrivateProfileString("Transport", "AgentPort", "161", value, sizeof value, file.c_str());
  char* end = nullptr;
  unsigned long port = std::strtoul(value, &end, 10);
  if (end == value || *end != 0 || port == 0 || port > 65535) {
    Trace(file + ": [Transport] AgentPort=" + value + " is not a port number; using 161");
    return 161;
  }
  return std::uint16_t(port);
}

std::optional<std::vector<std::uint32_t>> ObjectOid(const varsess::Mib& mib, const char* name) {
  const varsess::MibObject* o = mib.Find(name);
  if (!o) return std::nullopt;
  return o->oid;
}

// False means that the question could not be built. A failing sendto is treated like a datagram
// lost on the way, and the resend covers both.
bool Send(Request& r) {
  std::shared_ptr<const varsess::Mib> mib = varsess::StationMib();
  if (!mib) return false;
  std::optional<std::vector<std::uint32_t>> oid;
  switch (r.stage) {
    case Stage::kSysObjectId:
      oid = ObjectOid(*mib, "sysObjectID");
      // A scalar is asked for as instance 0: sysObjectID, 1.3.6.1.2.1.1.2, goes out as
      // 1.3.6.1.2.1.1.2.0.
      if (oid) oid->push_back(0);
      break;
    case Stage::kMySlot:
      oid = ObjectOid(*mib, "hqAgentMySlotId");
      if (oid) oid->push_back(0);
      break;
    case Stage::kModule:
      oid = ObjectOid(*mib, "hqSlotModuleId");
      // The slot is the row index, so slot 4 appends .4 to the column.
      if (oid) oid->push_back(r.slot);
      break;
    default:
      return false;
  }
  if (!oid) return false;
  std::vector<std::uint8_t> community(r.community.begin(), r.community.end());
  snmp::Message msg = snmp::MakeRequest(snmp::PduType::Get, community, r.snmpId, 1);
  msg.varbinds[0].oid = *oid;
  std::vector<std::uint8_t> bytes;
  std::fill(community.begin(), community.end(), 0);
  if (snmp::Encode(msg, bytes) != snmp::Error::Ok) return false;
  std::fill(msg.community.begin(), msg.community.end(), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // The address bytes are already in network order and are copied as they stand; only the port
  // needs converting.
  std::memcpy(&to.sin_addr.s_addr, r.target + corlan::kNetAddrBytes, 4);
  to.sin_port = htons(r.port);
  ::sendto(r.fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  r.sent = GetTickCount();
  return true;
}

// The next step after an answer (or after an agent that lacks an object).
void Advance(Request& r, const snmp::Message* answer) {
  std::shared_ptr<const varsess::Mib> mib = varsess::StationMib();
  if (!mib) {
    r.stage = Stage::kFailed;
    r.failure = kProfileAgentError;
    return;
  }
  // An error status or a wrong number of bindings leaves v null. That is fatal for sysObjectID,
  // but only means "unknown" for the slot and the module.
  bool ok = answer && answer->errorStatus == 0 && answer->varbinds.size() == 1;
  const snmp::Value* v = ok ? &answer->varbinds[0].value : nullptr;
  switch (r.stage) {
    case Stage::kSysObjectId: {
      if (!v || v->tag != snmp::tag::ObjectId || v->oid.empty()) {
        r.stage = Stage::kFailed;
        r.failure = kProfileAgentError;
        return;
      }
      r.sysObjectId = v->oid;
      bool moduleMatters = false;
      for (const varsess::AgentProfile& p : mib->profiles()) {
        // The length test also keeps std::equal from reading past the end of a shorter
        // sysObjectID.
        if (!p.module || p.prefix.size() > r.sysObjectId.size()) continue;
        if (std::equal(p.prefix.begin(), p.prefix.end(), r.sysObjectId.begin())) moduleMatters = true;
      }
      if (!moduleMatters) {
        r.stage = Stage::kDone;
        return;
      }
      r.slot = r.instance[kMiSlot];
      r.stage = r.slot != 0 ? Stage::kModule : Stage::kMySlot;
      break;
    }
    case Stage::kMySlot:
      // Slots run from 1 to 255 to fit the byte; an answer of 0 or 300 leaves slot at 0.
      if (!v || v->tag != snmp::tag::Integer || v->number < 1 || v->number > 255) {
        r.stage = Stage::kDone;  // no slot: matched without a module
        return;
      }
      r.slot = std::uint8_t(v->number);
      r.stage = Stage::kModule;
      break;
    case Stage::kModule:
      if (v && v->tag == snmp::tag::Integer && v->number >= INT32_MIN && v->number <= INT32_MAX)
        r.module = std::int32_t(v->number);
      r.stage = Stage::kDone;
      return;
    default:
      return;
  }
  // With a new id, a duplicate of the previous answer cannot be taken for the answer to this
  // question.
  r.snmpId = NewSnmpId();
  if (!Send(r)) r.stage = Stage::kDone;
}

// Reads what arrived for the request: only answers from the agent's port to
// the request id sent count; anything else is dropped.
void Read(Request& r) {
  for (int i = 0; i < kMaxReadsPerPoll && r.stage != Stage::kDone && r.stage != Stage::kFailed; ++i) {
    std::uint8_t buffer[2048];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    // MSG_TRUNC returns the datagram's full length: one of 3000 bytes gives 3000 though only 2048
    // were stored, and is then skipped.
    ssize_t n = ::recvfrom(r.fd, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) return;
    if (std::size_t(n) > sizeof buffer) continue;
    if (from.sin_port != htons(r.port) ||
        std::memcmp(&from.sin_addr.s_addr, r.target + corlan::kNetAddrBytes, 4) != 0)
      continue;
    snmp::Message msg;
    if (snmp::Decode(std::span<const std::uint8_t>(buffer, std::size_t(n)), msg) != snmp::Error::Ok) continue;
    std::fill(msg.community.begin(), msg.community.end(), 0);
    if (msg.pduType != snmp::PduType::Response || msg.requestId != r.snmpId) continue;
    // This may change snmpId, so the datagrams still waiting are checked against the new question.
    Advance(r, &msg);
  }
}

// The caller owns the block. No matching profile still gives a block, with a count of 0; a null
// handle means that memory ran out.
HGLOBAL ResultBlock(const Request& r) {
  std::shared_ptr<const varsess::Mib> mib = varsess::StationMib();
  const varsess::AgentProfile* profile = mib ? mib->MatchProfile(r.sysObjectId, r.module) : nullptr;
  WORD count = profile ? 1 : 0;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, DWORD(kResultEntries + count * kEntrySize));
  if (!block) return block;
  auto* p = static_cast<std::uint8_t*>(GlobalLock(block));
  if (!p) {
    GlobalFree(block);
    return HGLOBAL();
  }
  auto put16 = [](std::uint8_t* at, WORD v) {
    at[0] = BYTE(v);
    at[1] = BYTE(v >> 8);
  };
  // Low byte first, whatever the machine's order. The unsigned cast makes -1, written for an
  // unknown module, four bytes of FF.
  auto put32 = [](std::uint8_t* at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = BYTE(std::uint32_t(v) >> (8 * i));
  };
  put16(p + kResultWord0, WORD(r.number));
  put16(p + kResultCount, count);
  if (profile) {
    std::uint8_t* e = p + kResultEntries;
    put32(e + kEntryAid1, profile->aid1);
    put32(e + kEntryAid2, profile->aid2);
    put32(e + kEntryAid3, profile->aid3);
    put32(e + kEntryModule, r.module.value_or(-1));
    e[kEntrySlot] = r.slot;
    std::memcpy(e + kEntryTarget, r.target, corlan::kNetAddrSize);
    std::memcpy(e + kEntryInstance, r.instance, kMibInstanceSize);
  }
  GlobalUnlock(block);
  return block;
}

// Drops the requests nobody polls any more.
void Purge(DWORD now) {
  auto& requests = Shared().requests;
  for (auto it = requests.begin(); it != requests.end();) {
    // The unsigned difference survives a wrap of the tick count: polled at 0xFFFFF000 and now at
    // 5000 gives 9096, so the request stays.
    if (now - it->second.polled >= kUnpolledMs) {
      Close(it->second);
      it = requests.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

int iRequestProfileInfo(const char* lpszRequester, HGLOBAL hQuery) {
  InstallHooks();
  // The size is checked before locking, so every fixed offset read below lies within the block.
  if (!lpszRequester || GlobalSize(hQuery) < kQuerySize) return -1;
  auto* q = static_cast<const std::uint8_t*>(GlobalLock(hQuery));
  if (!q) return -1;
  Request r;
  r.window = HWND(WORD(q[kQueryWindow] | (q[kQueryWindow + 1] << 8)));
  WORD version = WORD(q[kQueryVersion] | (q[kQueryVersion + 1] << 8));
  std::memcpy(r.target, q + kQueryTarget, corlan::kNetAddrSize);
  std::memcpy(r.instance, q + kQueryInstance, kMibInstanceSize);
  const char* community = reinterpret_cast<const char*>(q + kQueryCommunity);
  // The bound gives a proper string even when the field is filled to its end without a zero.
  r.community.assign(community, ::strnlen(community, kQueryCommunitySize - 1));
  GlobalUnlock(hQuery);
  if (version != 1 || r.target[corlan::kNetAddrKind] != corlan::kNetAddrIp || corlan::bIsAddrNull(r.target)) {
    Close(r);
    return -1;
  }
  r.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (r.fd < 0) {
    Trace("no socket for an identification");
    Close(r);
    return -1;
  }
  r.task = win::detail::CurrentTaskOrNull();
  r.port = AgentPort();
  r.started = r.polled = GetTickCount();
  Library& lib = Shared();
  Purge(r.started);
  // Request numbers run 1 to 32767, past the ones still held.
  for (int tries = 0; tries < 32767 && lib.requests.count(lib.next); ++tries) lib.next = lib.next >= 32767 ? 1 : lib.next + 1;
  // After 32767 tries every number has been looked at, so one still taken here means that none is
  // free.
  if (lib.requests.count(lib.next)) {
    Close(r);
    return -1;
  }
  r.number = lib.next;
  lib.next = lib.next >= 32767 ? 1 : lib.next + 1;
  r.snmpId = NewSnmpId();
  // Watched before the first send, so that no answer arrives unannounced. A stale window is not
  // refused here; the first poll answers kProfileCancelled.
  if (IsWindow(r.window)) WatchFd(r.fd, r.window, RegisterWindowMessage(kSocketNotice));
  if (!Send(r)) {
    Trace("no sysObjectID in the suite MIB");
    Close(r);
    return -1;
  }
  // From the move on, the map entry owns the socket, so the local r must not be closed.
  int number = r.number;
  lib.requests.emplace(number, std::move(r));
  return number;
}

int iGetProfileInfo(int iRequest, HGLOBAL* lphResult) {
  if (lphResult) *lphResult = HGLOBAL();
  Library& lib = Shared();
  DWORD now = GetTickCount();
  auto it = lib.requests.find(iRequest);
  if (it == lib.requests.end()) {
    Purge(now);
    return kProfileUnknown;
  }
  Request& r = it->second;
  // Set before Purge, which would otherwise erase this very request after a long pause and leave r
  // and it dangling. Erasing others does not disturb them.
  r.polled = now;
  Purge(now);
  int answer = kProfilePending;
  if (!IsWindow(r.window)) {
    answer = kProfileCancelled;
  } else {
    Read(r);
    if (r.stage == Stage::kDone) {
      HGLOBAL block = ResultBlock(r);
      if (block && lphResult) {
        *lphResult = block;
        answer = 0;
      } else {
        if (block) GlobalFree(block);
        answer = kProfileAgentError;
      }
    } else if (r.stage == Stage::kFailed) {
      answer = r.failure;
    } else {
      // Read may have sent the next question: time it from after that.
      DWORD after = GetTickCount();
      // The limit covers all stages together. With the older now, a question sent 5 ms later would
      // give a huge unsigned difference and be resent at once.
      if (after - r.started >= kGiveUpMs) {
        answer = kProfileNoAnswer;
      } else if (after - r.sent >= kResendMs) {
        Send(r);
      }
    }
  }
  if (answer != kProfilePending) {
    Close(r);
    lib.requests.erase(it);
  }
  return answer;
}

// Includes requests that nobody polls any more, until a Purge drops them.
std::size_t ActiveRequests() { return Shared().requests.size(); }

void RegisterUnitprof() {
  InstallHooks();
  win::ModuleDefinition def;
  def.exportsByName["iRequestProfileInfo"] = reinterpret_cast<FARPROC>(&iRequestProfileInfo);
  def.exportsByName["iGetProfileInfo"] = reinterpret_cast<FARPROC>(&iGetProfileInfo);
  win::RegisterModule(kModuleName, std::move(def));
}

}  // namespace unitprof
