// The IP links over real loopback sockets, called as the translator calls them
// (LoadLibrary, GetProcAddress, the calling forms), on the real clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "links/links.h"
#include "translator/hpd.h"
#include "translator/link_forms.h"
#include "udp_peer.h"
#include "win/memory.h"
#include "win/messages.h"
#include "win/modules.h"
#include "win/station.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/trace.h"
#include "win/windows.h"

namespace {

namespace tl = translator::links;
using linktest::Encoded;
using linktest::FreePort;
using linktest::UdpPeer;

// Runs the IP links against UdpPeer sockets on loopback and checks which datagrams are sent,
// announced, handed out or dropped. A typical test writes the ports to corlan.ini, then in a task
// creates a window, loads an IpLink and calls init before it sends or reads. The link announces a
// waiting datagram with a window message, which the window procedure here keeps in a static list;
// Announced pumps until the list holds it, and Read then fetches the datagram. Session ports,
// counters and the number of outstanding sends show the link's inner state. The fixture clears the
// list and registers the links before each test.
struct Notified {
  static inline std::vector<UINT> messages;
  static LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m >= WM_USER) messages.push_back(m);
    return DefWindowProc(h, m, w, l);
  }
};

// Called inside a task, since both the class and the window are tied to the current instance.
HWND MakeWindow() {
  WNDCLASS wc;
  wc.lpfnWndProc = Notified::Proc;
  wc.hInstance = win::CurrentInstance();
  wc.lpszClassName = "LinkTest";
  RegisterClass(&wc);
  return CreateWindow("LinkTest", "", WS_OVERLAPPED, 0, 0, 10, 10, HWND(), HMENU(), win::CurrentInstance(), nullptr);
}

// One IP link as the translator binds it.
struct IpLink {
  const char* file;
  // Load looks these up by position, so the order must stay the same in Ws, Nm and NvIp.
  const char* names[5];  // init, release, send, read, cancel
  // Selects the read form with a fifth argument. Load fills nvRead when this is set and read
  // otherwise, and Read calls whichever of the two is bound.
  bool novellRead;
  HINSTANCE module;
  tl::InitProc init = nullptr;
  tl::ReleaseProc release = nullptr;
  tl::IpSendProc send = nullptr;
  tl::ReadProc read = nullptr;
  tl::NvIpReadProc nvRead = nullptr;
  tl::CancelProc cancel = nullptr;

  // False when the library does not load (a handle of 32 or less) or an entry point is missing. It
  // may be called again on the same object: tests that run several tasks load the link anew in
  // each.
  bool Load() {
    module = LoadLibrary(file);
    if (module.value() <= 32) return false;
    init = reinterpret_cast<tl::InitProc>(GetProcAddress(module, names[0]));
    release = reinterpret_cast<tl::ReleaseProc>(GetProcAddress(module, names[1]));
    send = reinterpret_cast<tl::IpSendProc>(GetProcAddress(module, names[2]));
    if (novellRead) {
      nvRead = reinterpret_cast<tl::NvIpReadProc>(GetProcAddress(module, names[3]));
    } else {
      read = reinterpret_cast<tl::ReadProc>(GetProcAddress(module, names[3]));
    }
    cancel = reinterpret_cast<tl::CancelProc>(GetProcAddress(module, names[4]));
    return init && release && send && (read || nvRead) && cancel;
  }
  // Tells the link that the buffer holds kReceiveBufferSize bytes, so the caller must supply at
  // least that many. The result is the datagram's length, which can exceed the buffer, or negative
  // when there is nothing to hand out.
  int Read(HWND w, WORD socket, BYTE* buffer) {
    return nvRead ? nvRead(w, socket, buffer, tl::kReceiveBufferSize, 0) : read(w, socket, buffer, tl::kReceiveBufferSize);
  }
};

// The entry points stay null until Load runs, so a link fresh from here cannot be called yet.
IpLink Ws() {
  return {tl::kWsLink, {tl::ws::kInit, tl::ws::kRelease, tl::ws::kSend, tl::ws::kRead, tl::ws::kCancel}, false, {}};
}
IpLink Nm() {
  return {tl::kNmLink, {tl::nm::kInit, tl::nm::kRelease, tl::nm::kSend, tl::nm::kRead, tl::nm::kCancel}, false, {}};
}
IpLink NvIp() {
  return {tl::kNvIpLink,
          {tl::nvip::kInit, tl::nvip::kRelease, tl::nvip::kSend, tl::nvip::kRead, tl::nvip::kCancel},
          true,
          {}};
}

// In network order, first byte first, as the send entry points take a destination.
const BYTE kLoopback[4] = {127, 0, 0, 1};

class Links : public ::testing::Test {
 protected:
  void SetUp() override {
    // The datagrams pass through the system's own sockets and one test sends from a second thread,
    // so waiting has to take real time.
    win::testing::ResetDesktop(win::ClockKind::Real);
    links::RegisterLinks();
    Notified::messages.clear();
  }
  void TearDown() override {
    win::testing::ResetDesktop(win::ClockKind::Real);
  }
  // Replaces the whole file, so settings from an earlier call do not linger. The stream is a
  // temporary that closes at the end of the statement, which puts the text on disk before a later
  // init.
  void Transport(const std::string& lines) {
    std::ofstream(win::StationFolder("suite") / "corlan.ini") << "[Transport]\n" << lines;
  }
  void Ports(std::uint16_t agent, std::uint16_t trap) {
    Transport("AgentPort=" + std::to_string(agent) + "\nTrapPort=" + std::to_string(trap) + "\n");
  }
  // Pumps until the window got `message` (bounded).
  static bool Announced(UINT message) {
    return win::testing::PumpUntil(
        [message] {
          // Looks through the whole list, so a notice that came before the call counts too. A
          // second call for the same message therefore returns at once and proves no new arrival.
          for (UINT m : Notified::messages) {
            if (m == message) return true;
          }
          return false;
        },
        std::chrono::seconds(5));
  }
  // As a fixture member it exists before SetUp and until after TearDown, so it is there whenever a
  // test writes corlan.ini.
  win::testing::TempStation station_;
};

TEST_F(Links, EveryLibraryOffersItsEntryPointsByName) {
  const std::vector<std::pair<const char*, std::vector<const char*>>> table = {
      {tl::kSerLink, {tl::ser::kIsOutOfBand, tl::ser::kWriteTo, tl::ser::kCancel}},
      {tl::kWsLink,
       {tl::ws::kInit, tl::ws::kRelease, tl::ws::kSend, tl::ws::kRead, tl::ws::kCancel, tl::ws::kHostId,
        tl::ws::kHostByName, tl::ws::kEcho}},
      {tl::kNmLink,
       {tl::nm::kInit, tl::nm::kRelease, tl::nm::kSend, tl::nm::kRead, tl::nm::kCancel, tl::nm::kHostId,
        tl::nm::kHostByName, tl::nm::kEcho, tl::nm::kSelfIdentify}},
      {tl::kNvIpLink,
       {tl::nvip::kInit, tl::nvip::kRelease, tl::nvip::kSend, tl::nvip::kRead, tl::nvip::kCancel, tl::nvip::kHostId,
        tl::nvip::kHostByName, tl::nvip::kEcho, tl::nvip::kSelfIdentify}},
      {tl::kIpxLink,
       {tl::ipx::kInit, tl::ipx::kRelease, tl::ipx::kRead, tl::ipx::kSend, tl::ipx::kAddress, tl::ipx::kCancel,
        tl::ipx::kEcho}},
  };
  win::testing::RunInTask([&] {
    for (const auto& [file, names] : table) {
      HINSTANCE module = LoadLibrary(file);
      // Without the module the name lookups mean nothing, so this stops the task; the names use
      // EXPECT, so one run lists all that are missing.
      ASSERT_GT(module.value(), 32) << file;
      for (const char* name : names) EXPECT_NE(GetProcAddress(module, name), nullptr) << file << " " << name;
      FreeLibrary(module);
    }
  });
}

TEST_F(Links, NoIpxStackAndNoAsynchronousLine) {
  win::testing::RunInTask([] {
    HWND w = MakeWindow();
    HINSTANCE ipx = LoadLibrary(tl::kIpxLink);
    auto init = reinterpret_cast<tl::InitProc>(GetProcAddress(ipx, tl::ipx::kInit));
    // Must exist before init is called, because the text searched for is traced during that call.
    win::TraceCapture trace;
    EXPECT_LT(init(0, w), 0);
    EXPECT_LT(init(1, w), 0);
    EXPECT_NE(trace.Text().find("no IPX stack"), std::string::npos);
    HINSTANCE ser = LoadLibrary(tl::kSerLink);
    auto oob = reinterpret_cast<tl::IsOutOfBandProc>(GetProcAddress(ser, tl::ser::kIsOutOfBand));
    // A 1 followed by the four address bytes, in an 11-byte field. With no asynchronous line even
    // a well-formed address is not out of band, and a null pointer is answered with false.
    const BYTE dest[11] = {1, 127, 0, 0, 1};
    EXPECT_FALSE(oob(dest));
    EXPECT_FALSE(oob(nullptr));
    FreeLibrary(ipx);
    FreeLibrary(ser);
  });
}

struct LinkCase {
  // A function, not a finished link, so each test run starts with an IpLink that has not been
  // loaded.
  IpLink (*make)();
  // Becomes the suffix of the test name, so it must be unique and made of letters and digits.
  const char* label;
};

class EachIpLink : public Links, public ::testing::WithParamInterface<LinkCase> {};

// A request reaches the agent port; the answer is announced with the link's
// message and read whole; the cancel that follows the answer forgets the send.
TEST_P(EachIpLink, RequestGoesToTheAgentPortAndItsAnswerIsAnnouncedAndRead) {
  UdpPeer agent;
  ASSERT_TRUE(agent.bound());
  // The trap port just has to be a valid setting here, as mode 0 does not listen on it.
  Ports(agent.port(), FreePort());
  IpLink link = GetParam().make();
  win::testing::RunInTask([&] {
    HWND w = MakeWindow();
    ASSERT_TRUE(link.Load());
    ASSERT_EQ(link.init(0, w), 0);
    const std::string module = link.file;
    EXPECT_EQ(links::SessionPort(module, tl::kTrapSocket), 0) << "no trap socket outside trap mode";
    std::vector<std::uint8_t> request = Encoded(snmp::PduType::Get, 77);
    ASSERT_EQ(link.send(w, 77, request.data(), WORD(request.size()), kLoopback), 0);
    EXPECT_EQ(links::OutstandingSends(module), 1);
    auto got = agent.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, request);
    // Requests leave from the request socket itself, so an agent that answers the sender's port
    // reaches the socket that is read.
    EXPECT_EQ(got->fromPort, links::SessionPort(module, tl::kRequestSocket));

    std::vector<std::uint8_t> response = Encoded(snmp::PduType::Response, 77);
    ASSERT_TRUE(agent.SendTo(got->fromPort, response));
    // Each link has its own notice: WinSock uses a message registered by name, the other two use
    // fixed numbers. Making one side a std::string compares the file names by content and not by
    // pointer.
    UINT expected = link.file == std::string(tl::kWsLink) ? RegisterWindowMessage(tl::kPacketReceivedMessage)
                    : link.file == std::string(tl::kNmLink) ? WM_XLTR_IP_DATA
                                                             : WM_XLTR_IP_READ;
    ASSERT_TRUE(Announced(expected));
    std::vector<BYTE> buffer(tl::kReceiveBufferSize);
    ASSERT_EQ(link.Read(w, tl::kRequestSocket, buffer.data()), int(response.size()));
    EXPECT_TRUE(std::equal(response.begin(), response.end(), buffer.begin()));
    EXPECT_LT(link.Read(w, tl::kRequestSocket, buffer.data()), 0) << "nothing more waits";
    link.cancel(w, 77);
    EXPECT_EQ(links::OutstandingSends(module), 0);
    link.release(0);
    // The counters belong to the session, so after release there are none to return.
    EXPECT_FALSE(links::GetLinkCounters(module));
    FreeLibrary(link.module);
  });
}

INSTANTIATE_TEST_SUITE_P(Links, EachIpLink,
                         ::testing::Values(LinkCase{&Ws, "WinSock"}, LinkCase{&Nm, "NetManage"},
                                           LinkCase{&NvIp, "NovellIp"}),
                         [](const auto& info) { return std::string(info.param.label); });

// Only the agent port of the address a send with that request id went to, and
// only while the send is not cancelled, gets through; the rest is dropped and
// counted, and a good datagram behind them is still handed out.
TEST_F(Links, AnswersFromAnyoneButTheAgentAskedAreDropped) {
  UdpPeer agent("127.0.0.1");
  UdpPeer otherPort("127.0.0.1");
  UdpPeer otherHost("127.0.0.2", agent.port());
  ASSERT_TRUE(agent.bound() && otherPort.bound() && otherHost.bound());
  Ports(agent.port(), FreePort());
  IpLink link = Ws();
  win::testing::RunInTask([&] {
    HWND w = MakeWindow();
    ASSERT_TRUE(link.Load());
    ASSERT_EQ(link.init(0, w), 0);
    const WORD local = links::SessionPort(tl::kWsLink, tl::kRequestSocket);
    for (DWORD id : {77u, 78u}) {
      std::vector<std::uint8_t> request = Encoded(snmp::PduType::Get, std::int32_t(id));
      ASSERT_EQ(link.send(w, id, request.data(), WORD(request.size()), kLoopback), 0);
      // Waits until the request has arrived, and takes it off the agent's queue.
      ASSERT_TRUE(agent.Receive());
    }
    link.cancel(w, 78);
    struct Case {
      UdpPeer* from;
      std::int32_t id;
    };
    const Case bad[] = {
        {&otherPort, 77},  // right address, wrong port
        {&otherHost, 77},  // right port, another address
        {&agent, 79},      // no such send
        {&agent, 78},      // a cancelled send is never reported
    };
    // Sent ahead of the good answer, so a read has to get past all four to reach it.
    for (const Case& c : bad) ASSERT_TRUE(c.from->SendTo(local, Encoded(snmp::PduType::Response, c.id)));
    std::vector<std::uint8_t> good = Encoded(snmp::PduType::Response, 77);
    ASSERT_TRUE(agent.SendTo(local, good));
    ASSERT_TRUE(Announced(RegisterWindowMessage(tl::kPacketReceivedMessage)));
    std::vector<BYTE> buffer(tl::kReceiveBufferSize);
    int n = -1;
    // The five datagrams may not all have arrived at the first read.
    win::testing::PumpUntil([&] { return (n = link.Read(w, tl::kRequestSocket, buffer.data())) >= 0; },
                            std::chrono::seconds(5));
    ASSERT_EQ(n, int(good.size()));
    auto counters = links::GetLinkCounters(tl::kWsLink);
    ASSERT_TRUE(counters);
    // The four bad datagrams split by source port. The one from otherPort is the foreign sender;
    // the other three come from the agent's port number but match no live send by address and id,
    // so they count as unknown requests: 1 + 3 = 4.
    EXPECT_EQ(counters->foreignSender, 1u);
    EXPECT_EQ(counters->unknownRequest, 3u);
    EXPECT_EQ(counters->handedOut, 1u);
    link.release(0);
  });
}

// The translator reads one datagram at each notice. Strangers flooding the
// request socket slow the answers down but lose none of them: each notice
// takes everything queued off the socket, so the socket's buffer does not
// fill with the flood while answers wait behind it.
struct FloodReader {
  // Static because a window procedure is a plain function with no object behind it. It points at a
  // local of the test, so it must not be used after that test's window is gone.
  static inline IpLink* link = nullptr;
  static inline UINT notice = 0;
  static inline std::vector<std::int32_t> answers;
  static LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // One read per notice, like the translator. Answers behind the first one are reached only if
    // the link announces again while data waits.
    if (m == notice) {
      std::vector<BYTE> buffer(tl::kReceiveBufferSize);
      int n = link->Read(h, tl::kRequestSocket, buffer.data());
      if (n > 0) {
        if (auto id = links::detail::PeekRequestId(std::span<const std::uint8_t>(buffer.data(), std::size_t(n))))
          answers.push_back(*id);
      }
      // What handling a datagram costs the translator and its program.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return 0;
    }
    return DefWindowProc(h, m, w, l);
  }
};

TEST_F(Links, AFloodFromStrangersLosesNoAnswer) {
  UdpPeer agent("127.0.0.1");
  UdpPeer stranger("127.0.0.1");
  ASSERT_TRUE(agent.bound() && stranger.bound());
  Ports(agent.port(), FreePort());
  IpLink link = Ws();
  constexpr int kRequests = 6;
  // Six answers with 20000 strangers' datagrams before each make 120000 in all. With a pause of at
  // least 1 ms after every 80, that is 250 pauses per answer, so the flood lasts at least 1.5
  // seconds.
  constexpr int kFloodPerAnswer = 20000;
  // About 60 a millisecond: more than one notice at a time drained (the 64
  // that reading up to the first good datagram used to take), fewer than
  // the socket's buffer holds while a notice is handled.
  constexpr int kFloodBurst = 80;
  win::testing::RunInTask([&] {
    WNDCLASS wc;
    wc.lpfnWndProc = FloodReader::Proc;
    wc.hInstance = win::CurrentInstance();
    wc.lpszClassName = "FloodTest";
    RegisterClass(&wc);
    HWND w = CreateWindow("FloodTest", "", WS_OVERLAPPED, 0, 0, 10, 10, HWND(), HMENU(), win::CurrentInstance(),
                          nullptr);
    ASSERT_TRUE(link.Load());
    FloodReader::link = &link;
    FloodReader::notice = RegisterWindowMessage(tl::kPacketReceivedMessage);
    FloodReader::answers.clear();
    // Notices can come once the session is open, so the static members the window procedure uses
    // are set before this.
    ASSERT_EQ(link.init(0, w), 0);
    const WORD local = links::SessionPort(tl::kWsLink, tl::kRequestSocket);
    std::vector<snmp::Message> asked;
    // All six requests, with ids 500 to 505, are outstanding before the flood starts, so each
    // answer has a live send to match.
    for (int i = 0; i < kRequests; ++i) {
      std::vector<std::uint8_t> request = Encoded(snmp::PduType::Get, 500 + i);
      ASSERT_EQ(link.send(w, DWORD(500 + i), request.data(), WORD(request.size()), kLoopback), 0);
      ASSERT_TRUE(agent.Receive());
    }
    // The flood and the answers come from a thread, while the desktop reads.
    std::atomic<bool> sent{false};
    // The thread uses locals by reference and must be joined before they go. No ASSERT may stand
    // between here and the join: it would return early and destroy a running thread, which ends
    // the process.
    std::thread peer([&] {
      // Carries id 500, which really was asked for, so the source port is what tells it from a
      // true answer.
      const std::vector<std::uint8_t> junk = Encoded(snmp::PduType::Response, 500);
      for (int i = 0; i < kRequests; ++i) {
        for (int k = 0; k < kFloodPerAnswer; ++k) {
          stranger.SendTo(local, junk);
          if (k % kFloodBurst == kFloodBurst - 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        agent.SendTo(local, Encoded(snmp::PduType::Response, 500 + i));
      }
      sent = true;
    });
    // The window procedure runs inside this pump, so the answers list is touched by this thread
    // alone; the atomic flag is what crosses over from the sender. An answer handed out twice
    // would make the size differ from 6 and fail as well.
    bool all = win::testing::PumpUntil(
        [&] { return sent.load() && FloodReader::answers.size() == std::size_t(kRequests); },
        std::chrono::seconds(30));
    peer.join();
    EXPECT_TRUE(all) << FloodReader::answers.size() << " answers of " << kRequests;
    auto counters = links::GetLinkCounters(tl::kWsLink);
    ASSERT_TRUE(counters);
    // Exactly the six answers were handed out, so none of the flood got through.
    EXPECT_EQ(counters->handedOut, DWORD(kRequests));
    EXPECT_GT(counters->foreignSender, 0u);
    link.release(0);
    DestroyWindow(w);
  });
}

// A datagram longer than the buffer is reported with its whole length (the
// translator counts it as undecodable); bytes without a request id from the
// agent asked are handed over for the translator to judge.
TEST_F(Links, OversizedAndUndecodableAnswersReachTheTranslatorAsSuch) {
  UdpPeer agent;
  Ports(agent.port(), FreePort());
  IpLink link = Ws();
  win::testing::RunInTask([&] {
    HWND w = MakeWindow();
    ASSERT_TRUE(link.Load());
    ASSERT_EQ(link.init(0, w), 0);
    std::vector<std::uint8_t> request = Encoded(snmp::PduType::Get, 5);
    ASSERT_EQ(link.send(w, 5, request.data(), WORD(request.size()), kLoopback), 0);
    auto got = agent.Receive();
    ASSERT_TRUE(got);
    // Starts as a valid response to id 5 and is then padded to 3000 bytes. The id lies in the
    // first bytes, so the link can still match it to the send.
    std::vector<std::uint8_t> longOne = Encoded(snmp::PduType::Response, 5);
    longOne.resize(3000, 0xEE);
    const std::vector<std::uint8_t> junk = {0xDE, 0xAD};
    ASSERT_TRUE(agent.SendTo(got->fromPort, longOne));
    ASSERT_TRUE(agent.SendTo(got->fromPort, junk));
    // The 16 extra bytes hold 0x55, unlike the 0xEE padding of the datagram, so a write past the
    // limit would change them.
    std::vector<BYTE> buffer(tl::kReceiveBufferSize + 16, 0x55);
    int n = -1;
    // Reads again and again, as the datagram may not have reached the socket yet; a negative
    // result means nothing so far.
    win::testing::PumpUntil([&] { return (n = link.Read(w, tl::kRequestSocket, buffer.data())) >= 0; },
                            std::chrono::seconds(5));
    EXPECT_EQ(n, 3000);
    EXPECT_EQ(buffer[tl::kReceiveBufferSize], 0x55) << "nothing written past the buffer";
    // Clears the 3000 from the first read before the second wait.
    n = -1;
    win::testing::PumpUntil([&] { return (n = link.Read(w, tl::kRequestSocket, buffer.data())) >= 0; },
                            std::chrono::seconds(5));
    EXPECT_EQ(n, 2);
    link.release(0);
  });
}

// Trap mode: socket 2 listens on TrapPort for anyone; a send-trap (window 0)
// goes to TrapPort of its destination and leaves nothing outstanding.
TEST_F(Links, TrapSocketListensOnTheTrapPortAndSendTrapGoesToIt) {
  UdpPeer agent;
  const std::uint16_t trapPort = FreePort();
  Ports(agent.port(), trapPort);
  IpLink link = Ws();
  win::testing::RunInTask([&] {
    HWND w = MakeWindow();
    ASSERT_TRUE(link.Load());
    ASSERT_EQ(link.init(1, w), 0);
    EXPECT_EQ(links::SessionPort(tl::kWsLink, tl::kTrapSocket), trapPort);
    // An address the link has never sent to, since the trap socket takes datagrams from anyone.
    UdpPeer sender("127.0.0.3");
    std::vector<std::uint8_t> trap = {0x30, 0x03, 0x02, 0x01, 0x00};
    ASSERT_TRUE(sender.SendTo(trapPort, trap));
    ASSERT_TRUE(Announced(RegisterWindowMessage(tl::kPacketReceivedMessage)));
    std::vector<BYTE> buffer(tl::kReceiveBufferSize);
    // The notice does not tell which socket has data. The trap waits on socket 2, so reading
    // socket 1 first is negative and takes nothing away.
    EXPECT_LT(link.Read(w, tl::kRequestSocket, buffer.data()), 0);
    EXPECT_EQ(link.Read(w, tl::kTrapSocket, buffer.data()), int(trap.size()));
    link.release(tl::kListenWsNm);
  });

  // Outside trap mode a send-trap still goes to the destination's trap port.
  UdpPeer receiver("127.0.0.1", FreePort());
  ASSERT_TRUE(receiver.bound());
  // Written before the next init, which opens a fresh session with these ports.
  Ports(agent.port(), receiver.port());
  win::testing::RunInTask([&] {
    HWND w = MakeWindow();
    ASSERT_TRUE(link.Load());
    ASSERT_EQ(link.init(0, w), 0);
    std::vector<std::uint8_t> trap = {0x30, 0x00};
    // The null window marks this as a send-trap, so no answer is expected and nothing is kept to
    // match one.
    ASSERT_EQ(link.send(HWND(), 1, trap.data(), WORD(trap.size()), kLoopback), 0);
    EXPECT_EQ(links::OutstandingSends(tl::kWsLink), 0);
    auto got = receiver.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, trap);
    EXPECT_FALSE(agent.Receive(100)) << "nothing to the agent port";
    link.release(0);
  });
}

TEST_F(Links, InitFailsOnBadPortsAndATakenTrapPort) {
  UdpPeer holder("127.0.0.1");
  struct Case {
    std::string lines;
    int trapMode;
    std::string named;  // the setting as stderr and the trace name it
  };
  // A bad value of either setting fails init even in mode 0, as the TrapPort=-5 row shows. 70000
  // and 99999 exceed the largest port, 65535; +161 is refused for its sign although the number
  // itself is in range. The last row is a valid number that holder already occupies.
  const std::vector<Case> table = {
      {"AgentPort=abc\n", 0, "AgentPort=abc"},
      {"AgentPort=0\n", 0, "AgentPort=0"},
      {"AgentPort=70000\n", 0, "AgentPort=70000"},
      {"AgentPort=99999\n", 0, "AgentPort=99999"},
      {"AgentPort=+161\n", 0, "AgentPort=+161"},
      {"TrapPort=-5\n", 0, "TrapPort=-5"},
      {"TrapPort=" + std::to_string(holder.port()) + "\n", 1, ""},  // trap mode: the port is taken
  };
  IpLink link = Ws();
  for (const Case& c : table) {
    // Each row replaces the file, so it is tested alone, with the other port left at its default.
    Transport(c.lines);
    win::testing::RunInTask([&] {
      HWND w = MakeWindow();
      ASSERT_TRUE(link.Load());
      win::TraceCapture trace;
      ::testing::internal::CaptureStderr();
      // EXPECT and not ASSERT: leaving here would skip GetCapturedStderr and keep stderr
      // redirected.
      EXPECT_LT(link.init(c.trapMode, w), 0) << c.lines;
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_NE(trace.Text().find("WSLINK.DLL"), std::string::npos) << "the reason is traced";
      // A bad setting must appear in both the trace and stderr, and stderr must also name the file
      // it stands in.
      if (!c.named.empty()) {
        EXPECT_NE(trace.Text().find(c.named), std::string::npos) << trace.Text();
        EXPECT_NE(err.find(c.named), std::string::npos) << err;
        EXPECT_NE(err.find("corlan.ini"), std::string::npos) << err;
      }
      // A failed init leaves no session behind, and so no counters.
      EXPECT_FALSE(links::GetLinkCounters(tl::kWsLink));
    });
  }
  Transport("");  // defaults: 161 and 162, outside trap mode only the first matters
  win::testing::RunInTask([&] {
    HWND w = MakeWindow();
    ASSERT_TRUE(link.Load());
    EXPECT_EQ(link.init(0, w), 0);
    link.release(0);
  });
}

TEST_F(Links, OneSessionPerProgramClosedAtReleaseOrWhenTheProgramEnds) {
  UdpPeer agent;
  Ports(agent.port(), FreePort());
  IpLink link = Ws();
  WORD port = 0;
  win::testing::RunInTask([&] {
    HWND w = MakeWindow();
    ASSERT_TRUE(link.Load());
    // The loopback address doubles as four bytes of payload; what they say does not matter, as
    // there is no session to send them.
    EXPECT_LT(link.send(w, 1, kLoopback, 4, kLoopback), 0) << "no session yet";
    std::vector<BYTE> buffer(tl::kReceiveBufferSize);
    EXPECT_LT(link.Read(w, tl::kRequestSocket, buffer.data()), 0);
    ASSERT_EQ(link.init(0, w), 0);
    EXPECT_LT(link.init(0, w), 0) << "a second start by the same program";
    link.release(0);
    // After the release a new start by the same program works, so the refusal above came from the
    // open session and not from an earlier init.
    ASSERT_EQ(link.init(0, w), 0);
    port = links::SessionPort(tl::kWsLink, tl::kRequestSocket);
    // Port 0 would let the system pick any free port, and the bind after the task would then prove
    // nothing.
    ASSERT_NE(port, 0);
    // The program ends without releasing.
  });
  // Binding the port on all addresses works only when no other socket holds it, so success shows
  // the link's socket is gone.
  UdpPeer again("0.0.0.0", port);
  EXPECT_TRUE(again.bound()) << "the ended program's socket was closed";
}

// A link bound beside the one that serves never sends and is never read: a
// stray datagram on its socket 1 must not be announced over and over.
TEST_F(Links, RequestSocketIsAnnouncedOnlyOnceTheLinkHasSent) {
  UdpPeer agent;
  UdpPeer stray;
  Ports(agent.port(), FreePort());
  IpLink link = Ws();
  win::testing::RunInTask([&] {
    HWND w = MakeWindow();
    ASSERT_TRUE(link.Load());
    ASSERT_EQ(link.init(0, w), 0);
    const WORD local = links::SessionPort(tl::kWsLink, tl::kRequestSocket);
    ASSERT_TRUE(stray.SendTo(local, {0x30, 0x00}));
    const UINT notice = RegisterWindowMessage(tl::kPacketReceivedMessage);
    // Pumps for a fixed 200 ms to give a wrong notice time to arrive. Nothing else can end the
    // wait, since the test is for a message that must not come.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    win::testing::PumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, std::chrono::seconds(5));
    EXPECT_TRUE(Notified::messages.empty()) << "not announced before the first send";
    const BYTE bytes[] = {0x30, 0x00};
    // The first send turns the announcing on. The stray datagram is still queued, so it is
    // announced now although no answer has come.
    ASSERT_EQ(link.send(w, 9, bytes, 2, kLoopback), 0);
    ASSERT_TRUE(Announced(notice));
    std::vector<BYTE> buffer(tl::kReceiveBufferSize);
    // The read drops the stray, which did not come from the agent port, and has nothing else to
    // return; the counter below shows it was dropped and not left waiting.
    EXPECT_LT(link.Read(w, tl::kRequestSocket, buffer.data()), 0);
    EXPECT_EQ(links::GetLinkCounters(tl::kWsLink)->foreignSender, 1u);
    link.release(0);
  });
}

TEST_F(Links, SendsOutstandingAreBounded) {
  UdpPeer agent;
  Ports(agent.port(), FreePort());
  IpLink link = Ws();
  win::testing::RunInTask([&] {
    HWND w = MakeWindow();
    ASSERT_TRUE(link.Load());
    ASSERT_EQ(link.init(0, w), 0);
    const BYTE bytes[] = {0x30, 0x00};
    for (DWORD id = 1; id <= links::kMaxOutstandingSends; ++id) {
      ASSERT_EQ(link.send(w, id, bytes, 2, kLoopback), 0) << id;
      // Empties the agent's queue after every 200 sends so that unread requests do not pile up.
      // Receive(0) does not wait, and the loop ends once nothing is queued.
      if (id % 200 == 0) {
        while (agent.Receive(0)) {
        }
      }
    }
    // Every place is taken by an uncancelled send, so one more is refused. Cancelling id 3 frees
    // one place, and the same send then succeeds.
    EXPECT_LT(link.send(w, 5000, bytes, 2, kLoopback), 0);
    link.cancel(w, 3);
    EXPECT_EQ(link.send(w, 5000, bytes, 2, kLoopback), 0);
    EXPECT_LT(link.send(w, 5001, bytes, tl::kReceiveBufferSize + 1, kLoopback), 0) << "too long to send";
    link.release(0);
  });
}

TEST_F(Links, HostLookupsAddressesAndSelfIdentify) {
  win::testing::RunInTask([] {
    HINSTANCE ws = LoadLibrary(tl::kWsLink);
    HINSTANCE nv = LoadLibrary(tl::kNvIpLink);
    HINSTANCE nm = LoadLibrary(tl::kNmLink);
    auto byName = reinterpret_cast<tl::HostByNameProc>(GetProcAddress(ws, tl::ws::kHostByName));
    const tl::HostEntry* e = byName("127.0.0.9");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->h_addr_list[0], nullptr);
    EXPECT_EQ(std::memcmp(e->h_addr_list[0], "\x7f\x00\x00\x09", 4), 0);
    e = byName("localhost");
    ASSERT_NE(e, nullptr);
    // Checks the first byte alone, so any 127.x.x.x address for localhost passes.
    EXPECT_EQ(BYTE(e->h_addr_list[0][0]), 127);
    EXPECT_EQ(byName(""), nullptr);
    EXPECT_EQ(byName(nullptr), nullptr);

    auto nvByName = reinterpret_cast<tl::NvIpHostByNameProc>(GetProcAddress(nv, tl::nvip::kHostByName));
    DWORD address = 0;
    // This form writes the address through the pointer and also returns a global block, which the
    // caller has to free.
    HGLOBAL block = nvByName("127.0.0.4", &address);
    ASSERT_TRUE(block);
    EXPECT_EQ(std::memcmp(&address, "\x7f\x00\x00\x04", 4), 0);
    // GlobalFree returns null on success, so false is the good result.
    EXPECT_FALSE(GlobalFree(block));
    EXPECT_FALSE(nvByName("", &address));

    auto hostId = reinterpret_cast<tl::HostIdProc>(GetProcAddress(nm, tl::nm::kHostId));
    DWORD self = hostId();
    EXPECT_NE(self, 0u);
    auto identify = reinterpret_cast<tl::SelfIdentifyProc>(GetProcAddress(nm, tl::nm::kSelfIdentify));
    // Eleven bytes: a leading type byte and then the address, whose first four bytes are compared
    // with the host id below.
    BYTE out[11] = {};
    EXPECT_EQ(identify(1, out, 11), 1);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(std::memcmp(out + 1, &self, 4), 0);
    // 1 and 4 are both answered, with a leading 1 in the result, while 7 is refused. A size of 10
    // is one byte short and fails for a value that worked with 11.
    EXPECT_EQ(identify(4, out, 11), 1);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(identify(4, out, 10), 0) << "too small for a NetAddr";
    EXPECT_EQ(identify(7, out, 11), 0);
    FreeLibrary(ws);
    FreeLibrary(nv);
    FreeLibrary(nm);
  });
}

TEST_F(Links, EchoOfLoopbackIsAnswered) {
  // The two socket kinds need different rights, so the test is skipped only when neither opens.
  // The probe shows that a socket can be had and is closed unused.
  int probe = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  if (probe < 0) probe = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  // GTEST_SKIP returns from the function it stands in, so the check is made in the test body and
  // not inside the task's lambda.
  if (probe < 0) GTEST_SKIP() << "this system allows no ICMP socket";
  ::close(probe);
  win::testing::RunInTask([] {
    HINSTANCE ws = LoadLibrary(tl::kWsLink);
    auto echo = reinterpret_cast<tl::EchoProc>(GetProcAddress(ws, tl::ws::kEcho));
    EXPECT_TRUE(echo(kLoopback, 20));
    // A null address is answered with false and not followed.
    EXPECT_FALSE(echo(nullptr, 20));
    FreeLibrary(ws);
  });
}

}  // namespace
