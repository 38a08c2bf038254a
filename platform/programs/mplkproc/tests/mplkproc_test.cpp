// The data processor: it runs until the suite-wide stop; it takes an agent's
// object identifier only from a true answer; against an agent of the test's
// own it asks with the description's community, never holds the tables while
// it waits, skips bad replies, writes the answer after the mark and asks the
// bridge to process the tables.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "mplkproc_fixture.h"
#include "snmp/codec.h"

namespace {

using namespace mptest;
using win::testing::PumpUntil;
using win::testing::RunInTask;

const snmp::Oid kSysObjectId{1, 3, 6, 1, 2, 1, 1, 2, 0};

// Starts from a well-formed request for one object and overwrites the fields, so the defaults give
// a true answer and each argument can spoil one thing alone.
std::vector<std::uint8_t> Reply(std::int32_t id, snmp::Value value, int status = 0,
                                snmp::Oid name = kSysObjectId, snmp::PduType type = snmp::PduType::Response) {
  const std::string community = "s3cret";
  snmp::Message m = snmp::MakeRequest(
      snmp::PduType::Get, std::span(reinterpret_cast<const std::uint8_t*>(community.data()), community.size()), id, 1);
  m.pduType = type;
  m.errorStatus = status;
  // The index counts from 1, so an error points at the only varbind; without an error it is 0.
  m.errorIndex = status ? 1 : 0;
  m.varbinds[0] = {name, value};
  std::vector<std::uint8_t> out;
  EXPECT_EQ(snmp::Encode(m, out), snmp::Error::Ok);
  return out;
}
snmp::Value OidValue(std::vector<std::uint32_t> s) { return snmp::Value::ObjectId(s); }

// Most cases differ from the accepted first one in a single respect, so a wrong result points at
// the check that failed. The expected request id is 5 throughout.
TEST(MplkProcReply, OnlyATrueAnswerGivesTheObjectIdentifier) {
  const std::vector<std::uint32_t> hub{1, 3, 6, 1, 4, 1, 63217, 3, 16, 1};
  std::vector<std::uint32_t> forty(40, 7), fortyOne(41, 7);
  // BER packs the first two sub-identifiers into one number as 40 times the first plus the second,
  // and the first may be at most 2. A leading 7 could not be encoded; 1 and 7 give 47.
  forty[0] = 1;
  fortyOne[0] = 1;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> datagram;
    bool answered;
  } cases[] = {
      {"answer", Reply(5, OidValue(hub)), true},
      {"40 sub-identifiers", Reply(5, OidValue(forty)), true},
      {"41 sub-identifiers", Reply(5, OidValue(fortyOne)), false},
      {"a sub-identifier of 65536", Reply(5, OidValue({1, 3, 6, 1, 4, 1, 65536})), false},
      {"another request's", Reply(6, OidValue(hub)), false},
      {"an error", Reply(5, OidValue(hub), 2), false},
      {"another object", Reply(5, OidValue(hub), 0, {1, 3, 6, 1, 2, 1, 1, 1, 0}), false},
      {"an integer", Reply(5, snmp::Value::Integer(4)), false},
      {"noSuchName's null", Reply(5, snmp::Value::Null()), false},
      {"a request", Reply(5, OidValue(hub), 0, kSysObjectId, snmp::PduType::Get), false},
      {"no datagram", {}, false},
      {"garbage", {0x30, 0x03, 0x02, 0x01}, false},
  };
  for (const auto& c : cases) {
    std::optional<std::vector<WORD>> got = mplkproc::AnsweredObjectId(c.datagram, 5);
    EXPECT_EQ(got.has_value(), c.answered) << c.what;
  }
  // The table checks only whether there is an answer; this checks that the sub-identifiers come
  // through unchanged, 63217 included, which needs all 16 bits of a WORD.
  std::optional<std::vector<WORD>> got = mplkproc::AnsweredObjectId(Reply(5, OidValue(hub)), 5);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<WORD>{1, 3, 6, 1, 4, 1, 63217, 3, 16, 1}));
}

TEST(MplkProc, EndsOnTheSuiteWideStop) {
  win::testing::ResetDesktop();
  mplkproc::RegisterMplkProcProgram();
  HTASK task;
  RunInTask([&] {
    UINT instance = WinExec("MPLKPROC", SW_SHOW);
    ASSERT_GT(instance, 32u);
    HWND w = FindWindow(mplkproc::kWindowClass, nullptr);
    ASSERT_TRUE(w);
    EXPECT_EQ(GetWindowWord(w, GWW_HINSTANCE), WORD(instance));
    // The task is taken while the window still exists, because the handle is of no use for this
    // once the stop has been handled.
    task = GetWindowTask(w);
    PostMessage(HWND_BROADCAST, RegisterWindowMessage(mplkproc::kShutdownMessage), 0, 0);
  });
  EXPECT_TRUE(PumpUntil([&] { return !IsTask(task); }, std::chrono::seconds(5)));
  win::testing::ResetDesktop();
}

// A UDP socket on 127.0.0.1 standing for the agent.
class FakeAgent {
 public:
  FakeAgent() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one; getsockname reads it back for corlan.ini.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);  // every 127.0.0.x
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~FakeAgent() { ::close(fd_); }
  std::uint16_t port() const { return port_; }
  bool Readable() const {
    // A timeout of 0 makes this a look without waiting, so it can serve as a pump condition and as
    // a check that nothing was sent.
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }
  // The next request, decoded (the task pumps meanwhile).
  bool Take(snmp::Message& m) {
    // The socket blocks, and the processor sends only while messages are pumped, so recvfrom is
    // called only once a datagram is there.
    if (!PumpUntil([&] { return Readable(); }, std::chrono::seconds(5))) return false;
    std::uint8_t buf[2048];
    // The sender is kept in from_, which is where Answer sends; a request must therefore be taken
    // before the first answer.
    socklen_t len = sizeof from_;
    ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from_), &len);
    return n > 0 && snmp::Decode(std::span(buf, std::size_t(n)), m) == snmp::Error::Ok;
  }
  void Answer(const std::vector<std::uint8_t>& bytes) {
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from_), sizeof from_);
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  sockaddr_in from_{};
};

class MplkProcRound : public Processor {};

TEST_F(MplkProcRound, AsksWithoutTheLockSkipsBadRepliesAndWritesTheAnswerAfterTheMark) {
  FakeAgent agent;
  SetAgentPort(agent.port());
  Describe("127.0.0.1", "s3cret");
  Write(PollOf("127.0.0.1"));
  Write(PollOf("127.0.0.2", {1, 3, 6, 1, 4, 1, 9}));  // known already: not asked
  // Taken after both entries are written, so only a later write can give an entry a stamp beyond
  // it.
  const DWORD mark = mplkstor::CurrentStamp(0);
  RunInTask([&] {
    StartProcessor();
    Announce(mplkproc::kTablesReadyMessage);
    snmp::Message request;
    ASSERT_TRUE(agent.Take(request));
    EXPECT_EQ(std::string(request.community.begin(), request.community.end()), "s3cret");
    EXPECT_EQ(request.pduType, snmp::PduType::Get);
    ASSERT_EQ(request.varbinds.size(), 1u);
    EXPECT_EQ(request.varbinds[0].oid, kSysObjectId);
    // While the processor waits the tables are free.
    ASSERT_TRUE(mplkstor::LockTables(tables_));
    mplkstor::UnlockTables(tables_);
    const std::int32_t id = request.requestId;
    // Four bad replies go out ahead of the good one: a wrong id, an error status, an integer and a
    // cut-off datagram. An identifier ending in 99 in the entry would show that one of the first
    // two was accepted.
    agent.Answer(Reply(id + 1, OidValue({1, 3, 6, 1, 4, 1, 99})));
    agent.Answer(Reply(id, OidValue({1, 3, 6, 1, 4, 1, 99}), 5));
    agent.Answer(Reply(id, snmp::Value::Integer(7)));
    agent.Answer({0x30, 0x82, 0xFF});
    agent.Answer(Reply(id, OidValue({1, 3, 6, 1, 4, 1, 63217, 3, 16, 1})));
    ASSERT_TRUE(PumpUntil([] { return Got().processTables > 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(Got().args[0], (std::pair<WPARAM, LPARAM>{0, 0}));
    // A second request would mean that a bad reply had caused a resend or that the entry with a
    // known identifier was asked too.
    EXPECT_FALSE(agent.Readable());  // one request was enough
    StopProcessor();
  });
  Poll hub = Read("127.0.0.1");
  mplkstor::PollEntryRef e(hub.data());
  EXPECT_EQ(OidOf(hub), (std::vector<WORD>{1, 3, 6, 1, 4, 1, 63217, 3, 16, 1}));
  EXPECT_EQ(e.origin(), mplkproc::kOriginProcessor);
  EXPECT_EQ(e.change(), mplkstor::kChangeRewrite);
  EXPECT_GT(mplkstor::StampDifference(mark, e.stamp()), 0.0);
  EXPECT_EQ(e.label(), "127.0.0.1");
  Poll known = Read("127.0.0.2");
  EXPECT_EQ(OidOf(known), (std::vector<WORD>{1, 3, 6, 1, 4, 1, 9}));
  // The bridge's origin is still there, so the entry was left alone and not rewritten with the
  // same identifier.
  EXPECT_EQ(mplkstor::PollEntryRef(known.data()).origin(), mplkstor::kOriginBridge);
}

TEST_F(MplkProcRound, ASilentAgentIsAskedTwiceAndAnUndescribedOneNever) {
  FakeAgent agent;
  SetAgentPort(agent.port());
  Describe("127.0.0.1", "nobody-knows");
  Write(PollOf("127.0.0.1"));
  Write(PollOf("127.0.0.3"));  // no description, so no community
  RunInTask([&] {
    StartProcessor();
    Announce(mplkproc::kDbChangedMessage);
    snmp::Message first, second;
    ASSERT_TRUE(agent.Take(first));
    EXPECT_EQ(std::string(first.community.begin(), first.community.end()), "nobody-knows");
    ASSERT_TRUE(agent.Take(second));
    // The resend is the same request and not a new one, which is why an answer to either try is
    // accepted while the processor waits.
    EXPECT_EQ(second.requestId, first.requestId);
    // The agent is given up after two waits of 1000 ms, well within the 5 s, and the round is
    // announced although it has no answer.
    ASSERT_TRUE(PumpUntil([] { return Got().processTables > 0; }, std::chrono::seconds(5)));
    EXPECT_FALSE(agent.Readable());  // 127.0.0.3 was not asked
    // A late answer to the abandoned request changes nothing.
    agent.Answer(Reply(first.requestId, OidValue({1, 3, 6, 1, 4, 1, 99})));
    // The condition is never true, so this pumps for the full 200 ms and gives the processor time
    // to read the late datagram.
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    StopProcessor();
  });
  EXPECT_TRUE(OidOf(Read("127.0.0.1")).empty());
  EXPECT_TRUE(OidOf(Read("127.0.0.3")).empty());
}

}  // namespace

namespace {

TEST_F(MplkProcRound, WaitsForAnotherProgramsLockAndRunsOnceMoreForATriggerInARound) {
  FakeAgent agent;
  SetAgentPort(agent.port());
  Describe("127.0.0.1", "s3cret");
  Write(PollOf("127.0.0.1"));
  RunInTask([&] {
    StartProcessor();
    // Locked after the start but before the trigger, so the round's first attempt to read the
    // entries is refused and goes on by timer.
    ASSERT_TRUE(mplkstor::LockTables(tables_));
    Announce(mplkproc::kTablesReadyMessage);
    // At 200 ms between attempts this covers about three refusals, far from the 50 that are
    // allowed.
    PumpUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_FALSE(agent.Readable());  // nothing read, nothing asked
    mplkstor::UnlockTables(tables_);
    snmp::Message request;
    ASSERT_TRUE(agent.Take(request));
    Announce(mplkproc::kDbChangedMessage);  // during the round
    // Lets the trigger arrive while the request is still open, so it is remembered for later. The
    // 100 ms stay below the 1000 ms reply wait, so no resend comes in between.
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    agent.Answer(Reply(request.requestId, OidValue({1, 3, 6, 1, 4, 1, 63217, 3, 1})));
    ASSERT_TRUE(PumpUntil([] { return Got().processTables >= 2; }, std::chrono::seconds(5)));
    EXPECT_FALSE(agent.Readable());  // the second round found nothing to ask
    StopProcessor();
  });
  EXPECT_EQ(OidOf(Read("127.0.0.1")), (std::vector<WORD>{1, 3, 6, 1, 4, 1, 63217, 3, 1}));
  // One message for each round: the remembered trigger gives a second round and that one does not
  // lead to a third.
  EXPECT_EQ(Got().processTables, 2);
}

}  // namespace
