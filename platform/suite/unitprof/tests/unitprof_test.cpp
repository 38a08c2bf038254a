// UNITPROF.DLL against an agent played by the test on a loopback socket of
// its own, on the virtual clock: the questions it asks and in which order,
// the entry it builds, what it ignores (strangers, other request ids, bytes
// that do not decode), resends, and the queries and requests it refuses.
#include "unitprof/unitprof.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "agentrec/mibinstance.h"
#include "agentrec/profile.h"
#include "corlan/corlan.h"
#include "snmp/codec.h"
#include "translator/bytes.h"
#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/station.h"
#include "win/tasks.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/timers.h"
#include "win/window.h"

namespace {

using namespace agentsrv;
using translator::ReadLe16;
using translator::ReadLe32;
using translator::WriteLe16;
using win::testing::RunInTask;

const snmp::Oid kSysObjectId0{1, 3, 6, 1, 2, 1, 1, 2, 0};
const snmp::Oid kMySlot0{1, 3, 6, 1, 4, 1, 63217, 1, 1, 5, 0};
// The slot goes in as the last sub-identifier: slot 7 gives an OID that ends in 2.7.
snmp::Oid ModuleOf(std::uint32_t slot) { return {1, 3, 6, 1, 4, 1, 63217, 1, 3, 1, 1, 2, slot}; }

// A UDP socket on 127.0.0.1 playing the agent.
class FakeAgent {
 public:
  // The port is left at 0 for bind, so the system picks a free one, and getsockname reads back
  // which it was. Runs side by side therefore do not fight over a fixed port.
  FakeAgent() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t len = sizeof at;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len);
    port_ = ntohs(at.sin_port);
  }
  ~FakeAgent() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

  // The next request (waits at most 2 s of real time).
  std::optional<snmp::Message> Next() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return std::nullopt;
    std::uint8_t buffer[2048];
    // recvfrom stores the sender in from_, and that is where Answer and SendBytes send. A test
    // must take a request with Next before it can reply.
    socklen_t len = sizeof from_;
    ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from_), &len);
    snmp::Message msg;
    if (n <= 0 || snmp::Decode(std::span<const std::uint8_t>(buffer, std::size_t(n)), msg) != snmp::Error::Ok)
      return std::nullopt;
    return msg;
  }
  // A zero timeout only looks and takes nothing off the socket, so a waiting request is still
  // there for Next. A poll failure returns -1 and counts as not quiet.
  bool Quiet() {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
  }
  // The reply starts as a copy of the request, which carries over community, request id and OID;
  // only the first varbind's value changes. A negative id keeps the request's own, and 0 or more
  // replaces it. The request must hold at least one varbind.
  void Answer(const snmp::Message& request, snmp::Value value, int errorStatus = 0, std::int32_t id = -1) {
    snmp::Message r = request;
    r.pduType = snmp::PduType::Response;
    r.errorStatus = errorStatus;
    r.errorIndex = errorStatus ? 1 : 0;
    if (id >= 0) r.requestId = id;
    r.varbinds[0].value = std::move(value);
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(snmp::Encode(r, bytes), snmp::Error::Ok);
    SendBytes(bytes);
  }
  // With fromFd the same bytes go to the same receiver from another socket, so only the source
  // address differs from a real answer.
  void SendBytes(const std::vector<std::uint8_t>& bytes, int fromFd = -1) {
    ::sendto(fromFd >= 0 ? fromFd : fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from_),
             sizeof from_);
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  sockaddr_in from_{};
};

// The members are built before SetUp runs, so the agent's port is already known when the ini file
// is written. That entry is what steers the library's questions to the fake agent.
class Unitprof : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop(win::ClockKind::Virtual);
    station_.WriteSuiteFile("corlan.ini",
                            "[Transport]\r\nAgentPort=" + std::to_string(agent_.port()) + "\r\nTrapPort=162\r\n");
  }
  void TearDown() override {
    win::testing::ResetDesktop(win::ClockKind::Virtual);
  }

  // A query for 127.0.0.1 from a window of the running task.
  HGLOBAL Query(HWND window, const std::uint8_t* instance, const char* community = "public", WORD version = 1,
                const char* address = "127.0.0.1") {
    // The zeroed block matters: with a null instance the slot byte stays 0, which names no slot,
    // and the community copied in below is followed by a zero.
    HGLOBAL q = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, kQuerySize);
    auto* p = static_cast<std::uint8_t*>(GlobalLock(q));
    WriteLe16(p + kQueryWindow, window.value());
    p[kQueryVersion] = BYTE(version);
    corlan::TextToNetAddr(p + kQueryTarget, address);
    if (instance) std::memcpy(p + kQueryInstance, instance, kMibInstanceSize);
    p[kQueryKind] = 3;
    std::strncpy(reinterpret_cast<char*>(p + kQueryCommunity), community, kQueryCommunitySize - 1);
    GlobalUnlock(q);
    return q;
  }
  static HWND Window() {
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = win::CurrentInstance();
    wc.lpszClassName = "UnitprofTest";
    RegisterClass(&wc);
    return CreateWindow("UnitprofTest", "t", WS_OVERLAPPED, 0, 0, 1, 1, HWND(), HMENU(), win::CurrentInstance(),
                        nullptr);
  }

  win::testing::TempStation station_;
  FakeAgent agent_;
};

struct Entry {
  LONG aid1, aid2, aid3, module;
  BYTE slot;
  std::vector<std::uint8_t> target, instance;
};
// Unpacks a result block without freeing it; that stays with the test. The size check wants an
// exact fit, so bytes left over after the last entry fail just as missing ones do.
std::vector<Entry> Read(HGLOBAL result) {
  std::vector<Entry> out;
  auto* p = static_cast<std::uint8_t*>(GlobalLock(result));
  WORD count = ReadLe16(p + kResultCount);
  EXPECT_EQ(GlobalSize(result), kResultEntries + count * kEntrySize);
  // The cast to a signed LONG turns a stored 0xFFFFFFFF into -1, the value the cases expect when
  // no module was read.
  auto le32 = [](const std::uint8_t* at) { return LONG(ReadLe32(at)); };
  for (WORD i = 0; i < count; ++i) {
    const std::uint8_t* e = p + kResultEntries + i * kEntrySize;
    out.push_back({le32(e + kEntryAid1), le32(e + kEntryAid2), le32(e + kEntryAid3), le32(e + kEntryModule),
                   e[kEntrySlot], std::vector<std::uint8_t>(e + kEntryTarget, e + kEntryTarget + 11),
                   std::vector<std::uint8_t>(e + kEntryInstance, e + kEntryInstance + kMibInstanceSize)});
  }
  GlobalUnlock(result);
  return out;
}

TEST_F(Unitprof, ProfilesFromSysObjectIdSlotAndModule) {
  // What the agent answers to each question; nullopt: noSuchName.
  struct Case {
    const char* name;
    snmp::Oid sysObjectId;
    BYTE slot;                        // the query's
    std::optional<std::int32_t> mySlot;   // asked only when the query names none
    std::optional<std::int32_t> module;   // asked only when a module decides
    std::vector<snmp::Oid> asked;
    LONG aid3;
    LONG module_;
  } const cases[] = {
      {"no module decides", {1, 3, 6, 1, 4, 1, 63217, 3, 16, 1, 2}, 0, 0, 0, {kSysObjectId0}, 4602, -1},
      {"module of the agent's own slot", {1, 3, 6, 1, 4, 1, 63217, 3, 33, 1}, 0, 3, 5,
       {kSysObjectId0, kMySlot0, ModuleOf(3)}, 5202, 5},
      {"module of the named slot", {1, 3, 6, 1, 4, 1, 63217, 3, 33, 1}, 7, std::nullopt, 5, {kSysObjectId0, ModuleOf(7)},
       5202, 5},
      {"another module", {1, 3, 6, 1, 4, 1, 63217, 3, 33, 1}, 7, std::nullopt, 9, {kSysObjectId0, ModuleOf(7)}, 5201, 9},
      {"no slot object", {1, 3, 6, 1, 4, 1, 63217, 3, 33, 1}, 0, std::nullopt, std::nullopt, {kSysObjectId0, kMySlot0},
       5201, -1},
      {"a net-snmp agent", {1, 3, 6, 1, 4, 1, 8072, 3, 2, 10}, 0, 0, 0, {kSysObjectId0}, 9101, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a task and window of its own. An ASSERT that fails inside the lambda leaves
    // just that lambda, not the test's loop over the cases.
    RunInTask([&] {
      HWND w = Window();
      std::uint8_t instance[kMibInstanceSize];
      // Since 7 is odd, i * 7 + 1 gives each byte a different value (1, 8, 15 and so on), so a
      // shifted copy in the result would not compare equal. The slot is written over this pattern
      // afterwards.
      for (std::size_t i = 0; i < kMibInstanceSize; ++i) instance[i] = BYTE(i * 7 + 1);
      instance[kMiSlot] = c.slot;
      HGLOBAL q = Query(w, instance);
      int n = unitprof::iRequestProfileInfo("AgentObj1", q);
      GlobalFree(q);  // the library keeps a copy
      ASSERT_GT(n, 0);
      std::vector<snmp::Oid> asked;
      HGLOBAL result;
      int answer = agentsrv::kProfilePending;
      // The longest case asks three questions; five rounds leave room to record a surplus one, and
      // the bound ends the loop if the request never completes.
      for (int round = 0; round < 5 && answer == agentsrv::kProfilePending; ++round) {
        std::optional<snmp::Message> m = agent_.Next();
        ASSERT_TRUE(m);
        EXPECT_EQ(std::string(m->community.begin(), m->community.end()), "public");
        ASSERT_EQ(m->varbinds.size(), 1u);
        const snmp::Oid& oid = m->varbinds[0].oid;
        asked.push_back(oid);
        if (oid == kSysObjectId0) {
          agent_.Answer(*m, snmp::Value::ObjectId(c.sysObjectId));
        } else if (oid == kMySlot0) {
          // Error status 2 is noSuchName in SNMP version 1. For the slot and module questions the
          // request must still finish with a result, unlike the same error on the first question
          // in RefusedQueriesAndEndedRequests.
          if (c.mySlot) agent_.Answer(*m, snmp::Value::Integer(*c.mySlot));
          else agent_.Answer(*m, snmp::Value::Null(), 2);
        } else {
          if (c.module) agent_.Answer(*m, snmp::Value::Integer(*c.module));
          else agent_.Answer(*m, snmp::Value::Null(), 2);
        }
        // Polling moves the request on until it is finished or its next question waits on the
        // socket; then the outer loop goes round to answer it.
        for (int poll = 0; poll < 50 && answer == agentsrv::kProfilePending; ++poll) {
          answer = unitprof::iGetProfileInfo(n, &result);
          if (answer == agentsrv::kProfilePending && !agent_.Quiet()) break;
        }
      }
      EXPECT_EQ(asked, c.asked);
      EXPECT_TRUE(agent_.Quiet());  // each question asked once
      ASSERT_EQ(answer, 0);
      std::vector<Entry> entries = Read(result);
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].aid3, c.aid3);
      EXPECT_EQ(entries[0].module, c.module_);
      BYTE want[11] = {};
      corlan::TextToNetAddr(want, "127.0.0.1");
      EXPECT_EQ(entries[0].target, std::vector<std::uint8_t>(want, want + 11));
      EXPECT_EQ(entries[0].instance, std::vector<std::uint8_t>(instance, instance + kMibInstanceSize));
      GlobalFree(result);
      EXPECT_EQ(unitprof::ActiveRequests(), 0u);
      DestroyWindow(w);
    });
  }
}

TEST_F(Unitprof, StrangersOtherIdsAndGarbageAreIgnoredAndSilenceIsAskedAgain) {
  RunInTask([&] {
    HWND w = Window();
    HGLOBAL q = Query(w, nullptr);
    int n = unitprof::iRequestProfileInfo("AgentObj1", q);
    GlobalFree(q);
    std::optional<snmp::Message> m = agent_.Next();
    ASSERT_TRUE(m);
    // A stranger's answer, an answer to another id, bytes that do not decode.
    int stranger = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The stranger's answer keeps the right request id and is well formed, so only its sender can
    // give it away.
    snmp::Message other = *m;
    other.pduType = snmp::PduType::Response;
    other.varbinds[0].value = snmp::Value::ObjectId(std::vector<std::uint32_t>{1, 3, 6, 1, 4, 1, 8072});
    std::vector<std::uint8_t> bytes;
    snmp::Encode(other, bytes);
    agent_.SendBytes(bytes, stranger);
    ::close(stranger);
    agent_.Answer(*m, snmp::Value::ObjectId(std::vector<std::uint32_t>{1, 3, 6, 1, 4, 1, 8072}), 0, m->requestId + 100);
    // Sent from the agent's own socket, so the sender is right and the bytes themselves are what
    // has to be rejected.
    agent_.SendBytes({0x30, 0x82, 0xFF, 0xFF, 0x02});
    HGLOBAL result;
    // Three datagrams are waiting, so five polls give each its turn even if a poll reads just one,
    // and none of them may end the request.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(unitprof::iGetProfileInfo(n, &result), agentsrv::kProfilePending);
    // Two seconds of silence: asked again, with the same id.
    DWORD until = GetTickCount() + 2100;
    while (GetTickCount() < until) unitprof::iGetProfileInfo(n, &result);
    std::optional<snmp::Message> again = agent_.Next();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->requestId, m->requestId);
    agent_.Answer(*again, snmp::Value::ObjectId(std::vector<std::uint32_t>{1, 3, 6, 1, 4, 1, 8072, 3}));
    int answer = agentsrv::kProfilePending;
    for (int i = 0; i < 50 && answer == agentsrv::kProfilePending; ++i) answer = unitprof::iGetProfileInfo(n, &result);
    ASSERT_EQ(answer, 0);
    EXPECT_EQ(Read(result)[0].aid3, 9101);
    GlobalFree(result);
    DestroyWindow(w);
  });
}

// A fixed first id would let a forged answer get by with the port alone.
TEST_F(Unitprof, RequestIdsAreTheDesktopsRandomlyStartedIds) {
  RunInTask([&] {
    HWND w = Window();
    // Takes one id from the desktop's counter, so the request made next must carry exactly one
    // more. Nothing else may draw an id between the two.
    const DWORD before = corlan::NewRequestId();
    HGLOBAL q = Query(w, nullptr);
    unitprof::iRequestProfileInfo("AgentObj1", q);
    GlobalFree(q);
    // No poll has been made yet: the first question has to go out from iRequestProfileInfo itself.
    std::optional<snmp::Message> m = agent_.Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(DWORD(m->requestId), before + 1);
    EXPECT_NE(m->requestId, 0x5550);
    DestroyWindow(w);
  });
}

TEST_F(Unitprof, RefusedQueriesAndEndedRequests) {
  RunInTask([&] {
    HWND w = Window();
    // Queries it refuses.
    HGLOBAL small = GlobalAlloc(GHND, kQuerySize - 1);
    EXPECT_EQ(unitprof::iRequestProfileInfo("x", small), -1);
    GlobalFree(small);
    HGLOBAL badVersion = Query(w, nullptr, "public", 2);
    EXPECT_EQ(unitprof::iRequestProfileInfo("x", badVersion), -1);
    GlobalFree(badVersion);
    HGLOBAL ipx = Query(w, nullptr, "public", 1, "00000001:0000000000AA");
    EXPECT_EQ(unitprof::iRequestProfileInfo("x", ipx), -1);
    GlobalFree(ipx);
    EXPECT_EQ(unitprof::iRequestProfileInfo("x", HGLOBAL()), -1);

    HGLOBAL result;
    EXPECT_EQ(unitprof::iGetProfileInfo(999, &result), agentsrv::kProfileUnknown);

    // An agent error ends the request.
    HGLOBAL q = Query(w, nullptr);
    int n = unitprof::iRequestProfileInfo("x", q);
    std::optional<snmp::Message> m = agent_.Next();
    ASSERT_TRUE(m);
    agent_.Answer(*m, snmp::Value::Null(), 2);
    int answer = agentsrv::kProfilePending;
    for (int i = 0; i < 50 && answer == agentsrv::kProfilePending; ++i) answer = unitprof::iGetProfileInfo(n, &result);
    EXPECT_EQ(answer, agentsrv::kProfileAgentError);
    // The error is reported once; that report ends the request, so the same id is unknown on the
    // next call.
    EXPECT_EQ(unitprof::iGetProfileInfo(n, &result), agentsrv::kProfileUnknown);

    // The requester's window went away.
    n = unitprof::iRequestProfileInfo("x", q);
    // q was not freed after its first use, so the same query could start a second request.
    // Destroying the window it names is enough to cancel that request, and the next poll says so.
    DestroyWindow(w);
    EXPECT_EQ(unitprof::iGetProfileInfo(n, &result), agentsrv::kProfileCancelled);
    EXPECT_FALSE(result);
    GlobalFree(q);
    EXPECT_EQ(unitprof::ActiveRequests(), 0u);
  });
}

TEST_F(Unitprof, RequestsNobodyPollsAreDroppedAndATasksRequestsEndWithIt) {
  RunInTask([&] {
    HWND w = Window();
    HGLOBAL q = Query(w, nullptr);
    int first = unitprof::iRequestProfileInfo("x", q);
    ASSERT_GT(first, 0);
    // These 10.5 seconds pass on the virtual clock with messages pumped but without a call to
    // iGetProfileInfo, which is what leaves the request unpolled.
    DWORD until = GetTickCount() + 10500;
    while (GetTickCount() < until) {
      MSG msg;
      PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE);
    }
    int second = unitprof::iRequestProfileInfo("x", q);
    EXPECT_NE(second, first);
    EXPECT_EQ(unitprof::ActiveRequests(), 1u);
    GlobalFree(q);
    DestroyWindow(w);
  });
  // Checked outside the task: the second request was still counted inside it, and nobody polled it
  // or collected a result.
  EXPECT_EQ(unitprof::ActiveRequests(), 0u);
}

}  // namespace
