// The codec against net-snmp's own programs on loopback: what snmpget, snmpset and snmptrap
// send decodes to the fields they were given, and a real snmpd answers what we encode.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "snmp/codec.h"
#include "test_bytes.h"

// Child reads this to pass the test's own environment on to the programs it starts.
extern char** environ;

namespace snmp {
namespace {

using testbytes::Str;
using Clock = std::chrono::steady_clock;

// Under({2, 1, 0}) gives 1.3.6.1.4.1.63217.2.1.0, the same object that the tool arguments and the
// snmpd configuration spell out in full.
Oid Under(std::initializer_list<uint32_t> tail) {
  Oid o{1, 3, 6, 1, 4, 1, 63217};
  o.insert(o.end(), tail);
  return o;
}

// Looks in four fixed directories instead of PATH, and the first executable match wins. The full
// path matters because Child starts programs without a PATH search.
std::optional<std::string> FindProgram(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return std::nullopt;
}

// A UDP socket on 127.0.0.1 with a port the kernel picked.
class UdpSocket {
 public:
  // The zeroed address carries port 0, which asks the kernel to choose one. If the socket or the
  // bind fails, port_ stays 0.
  UdpSocket() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      // bind does not write the chosen port back, so it has to be read from the socket.
      socklen_t len = sizeof a;
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
    }
  }
  ~UdpSocket() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor a second time.
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  uint16_t port() const { return port_; }

  // Sends from the bound port, so an answer comes back to this same socket and Receive can pick it
  // up.
  bool SendTo(uint16_t port, const std::vector<uint8_t>& bytes) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
           static_cast<ssize_t>(bytes.size());
  }

  // One datagram, or nothing within `wait`.
  std::optional<std::vector<uint8_t>> Receive(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    // A timeout and a poll error both count as no datagram.
    if (poll(&p, 1, static_cast<int>(wait.count())) != 1) return std::nullopt;
    std::vector<uint8_t> buf(4096);
    // An empty datagram yields an empty vector, not nullopt. A datagram longer than the buffer is
    // cut to 4096 bytes.
    ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
    if (n < 0) return std::nullopt;
    buf.resize(static_cast<size_t>(n));
    return buf;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A child program started from an argv vector; stopped by its pid when the test is done.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
        const std::string& log) {
    // The extra variables go in front of the inherited ones, so with a name present twice, such as
    // HOME, a lookup that takes the first match finds the test's value.
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // Both arrays only borrow the strings of argv and env, so neither vector may change between
    // here and the spawn. Each array must end in a null pointer.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in the order they were added: descriptor 1 must already be the log when
    // stderr is duplicated from it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // args[0] is used as a path as it stands, so argv must not be empty and must begin with a full
    // path.
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }

  // Waits up to `wait` for the program to end by itself, then ends it.
  void Stop(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    // Makes a second call harmless, such as the destructor's after an explicit Stop. Every way out
    // below resets pid_, because once the child is reaped its number may belong to another
    // process.
    if (pid_ <= 0) return;
    const auto deadline = Clock::now() + wait;
    for (;;) {
      int status = 0;
      // The child is polled before the deadline is looked at, so even a wait of zero reaps a
      // program that has already ended.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      if (Clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The program gets three seconds to act on SIGTERM. After that comes SIGKILL, which cannot be
    // ignored, so the blocking waitpid that follows it returns.
    kill(pid_, SIGTERM);
    const auto hard = Clock::now() + std::chrono::seconds(3);
    while (waitpid(pid_, nullptr, WNOHANG) != pid_) {
      if (Clock::now() >= hard) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/snmpcodec.XXXXXX";
    if (mkdtemp(tmpl)) path_ = tmpl;
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor. An empty
  // path means no directory was made.
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs a net-snmp tool against our socket and returns the first datagram it sent.
std::optional<std::vector<uint8_t>> Capture(const std::string& tool,
                                            std::vector<std::string> argsAfterTarget,
                                            std::vector<std::string> argsBeforeTarget) {
  auto path = FindProgram(tool);
  if (!path) return std::nullopt;
  // Declared before the child, and so destroyed after it: the tool has been stopped by the time
  // its directory goes away.
  TempDir dir;
  // Bound before the tool starts, so the kernel queues the datagram even if it arrives before
  // Receive is called.
  UdpSocket sock;
  // The command line is program, options, target, remaining arguments. The parameters come in a
  // different order, with those after the target first.
  std::vector<std::string> argv{*path};
  argv.insert(argv.end(), argsBeforeTarget.begin(), argsBeforeTarget.end());
  argv.push_back("127.0.0.1:" + std::to_string(sock.port()));
  argv.insert(argv.end(), argsAfterTarget.begin(), argsAfterTarget.end());
  // No configuration of the machine's or the user's is read.
  Child child(argv,
              {"SNMPCONFPATH=" + dir.path(), "SNMP_PERSISTENT_DIR=" + dir.path(),
               "HOME=" + dir.path()},
              dir.path() + "/tool.log");
  if (!child.started()) return std::nullopt;
  auto got = sock.Receive(std::chrono::seconds(5));
  child.Stop(std::chrono::seconds(3));  // the tool gives up on its own after one second
  return got;
}

// No retries and a one-second timeout: the socket never answers, so the tool sends its request
// once and soon exits.
const std::vector<std::string> kV1 = {"-v1", "-m", "", "-r", "0", "-t", "1"};

// GTEST_SKIP returns from the function it stands in, so this has to be a macro expanded in the
// test body. The name must be a string literal, since it is joined to the message.
#define REQUIRE_TOOL(name)                                      \
  if (!FindProgram(name)) GTEST_SKIP() << name " is not installed"

TEST(SnmpCodecPeer, DecodesSnmpgetRequest) {
  REQUIRE_TOOL("snmpget");
  std::vector<std::string> before = kV1;
  before.insert(before.end(), {"-c", "public"});
  // The second OID covers sub-identifier widths in base 128: 4294967295 takes five bytes (8f ff ff
  // ff 7f), 0 takes one, and 128 is the smallest that needs two (81 00).
  auto got = Capture("snmpget", {".1.3.6.1.2.1.1.2.0", ".1.3.6.1.4.1.63217.4294967295.0.128"},
                     before);
  ASSERT_TRUE(got);
  Message m;
  ASSERT_EQ(Decode(*got, m), Error::Ok);
  EXPECT_EQ(m.pduType, PduType::Get);
  EXPECT_EQ(m.community, Str("public"));
  EXPECT_EQ(m.errorStatus, 0);
  // Fatal on a mismatch, because the lines below index into the vector.
  ASSERT_EQ(m.varbinds.size(), 2u);
  EXPECT_EQ(m.varbinds[0].oid, (Oid{1, 3, 6, 1, 2, 1, 1, 2, 0}));
  EXPECT_EQ(m.varbinds[1].oid, Under({0xFFFFFFFFu, 0, 128}));
  EXPECT_EQ(m.varbinds[1].value, Value::Null());
  // Built again from its fields, it is the same datagram.
  Message rebuilt = MakeRequest(PduType::Get, m.community, m.requestId, 2);
  rebuilt.varbinds[0].oid = m.varbinds[0].oid;
  rebuilt.varbinds[1].oid = m.varbinds[1].oid;
  std::vector<uint8_t> out;
  ASSERT_EQ(Encode(rebuilt, out), Error::Ok);
  // BER allows more than one length form for the same content, so comparing bytes checks the
  // encoder's choices, which comparing fields would not.
  EXPECT_EQ(out, *got);
}

TEST(SnmpCodecPeer, DecodesSnmpsetRequest) {
  REQUIRE_TOOL("snmpset");
  std::vector<std::string> before = kV1;
  before.insert(before.end(), {"-c", "private"});
  // The values sit at the edges of their types. -2147483648 fits four content bytes, while
  // 2147483648 as an unsigned type needs a leading zero (00 80 00 00 00) to stay positive. The hex
  // string holds a zero byte and bytes above 0x7f, so it cannot pass as C text.
  auto got = Capture("snmpset",
                     {".1.3.6.1.4.1.63217.2.1.0", "i", "-2147483648",   //
                      ".1.3.6.1.4.1.63217.2.2.0", "u", "2147483648",    //
                      ".1.3.6.1.4.1.63217.2.3.0", "t", "4294967295",    //
                      ".1.3.6.1.4.1.63217.2.4.0", "a", "192.168.1.254", //
                      ".1.3.6.1.4.1.63217.2.5.0", "o", ".1.3.6.1.4.1.63217.3.16.1",
                      ".1.3.6.1.4.1.63217.2.6.0", "x", "00ff80"},
                     before);
  ASSERT_TRUE(got);
  Message m;
  ASSERT_EQ(Decode(*got, m), Error::Ok);
  EXPECT_EQ(m.pduType, PduType::Set);
  EXPECT_EQ(m.community, Str("private"));
  ASSERT_EQ(m.varbinds.size(), 6u);
  const uint8_t ip[4] = {192, 168, 1, 254};
  const uint8_t bytes[3] = {0x00, 0xFF, 0x80};
  const Oid sysObject = Under({3, 16, 1});
  EXPECT_EQ(m.varbinds[0].value, Value::Integer(INT32_MIN));
  EXPECT_EQ(m.varbinds[1].value, Value::Unsigned(tag::Gauge, 0x80000000u));
  EXPECT_EQ(m.varbinds[2].value, Value::Unsigned(tag::TimeTicks, 0xFFFFFFFFu));
  EXPECT_EQ(m.varbinds[3].value, Value::IpAddress(ip));
  EXPECT_EQ(m.varbinds[4].value, Value::ObjectId(sysObject));
  EXPECT_EQ(m.varbinds[5].value, Value::Octets(tag::OctetString, bytes));
  // The third sub-identifier from the prefix on follows the argument order: index 0 must be
  // 63217.2.1.0 and index 5 must be 63217.2.6.0.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(m.varbinds[i].oid, Under({2, uint32_t(i + 1), 0}));
  std::vector<uint8_t> out;
  ASSERT_EQ(Encode(m, out), Error::Ok);
  EXPECT_EQ(out, *got);
}

TEST(SnmpCodecPeer, DecodesSnmptrapTrap) {
  REQUIRE_TOOL("snmptrap");
  auto got = Capture("snmptrap",
                     {".1.3.6.1.4.1.63217.1", "127.0.0.2", "6", "17", "4242",
                      ".1.3.6.1.4.1.63217.1.1.0", "i", "42",  //
                      ".1.3.6.1.4.1.63217.1.2.0", "s", "disk full"},
                     {"-v", "1", "-c", "public", "-m", ""});
  ASSERT_TRUE(got);
  Message m;
  ASSERT_EQ(Decode(*got, m), Error::Ok);
  EXPECT_EQ(m.pduType, PduType::Trap);
  EXPECT_EQ(m.community, Str("public"));
  EXPECT_EQ(m.enterprise, Under({1}));
  EXPECT_EQ(m.agentAddr, (std::array<uint8_t, 4>{127, 0, 0, 2}));
  EXPECT_EQ(m.genericTrap, 6);
  EXPECT_EQ(m.specificTrap, 17);
  EXPECT_EQ(m.timeStamp, 4242u);
  ASSERT_EQ(m.varbinds.size(), 2u);
  EXPECT_EQ(m.varbinds[0].oid, Under({1, 1, 0}));
  EXPECT_EQ(m.varbinds[0].value, Value::Integer(42));
  EXPECT_EQ(m.varbinds[1].value, Value::Octets(tag::OctetString, Str("disk full")));
  std::vector<uint8_t> out;
  ASSERT_EQ(Encode(m, out), Error::Ok);
  EXPECT_EQ(out, *got);
}

// A real agent, started for the test on a loopback port of its own.
class SnmpdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto snmpd = FindProgram("snmpd");
    // A skip or a fatal failure in SetUp keeps the test body from running, so the tests can rely
    // on a live agent.
    if (!snmpd) GTEST_SKIP() << "snmpd is not installed";
    ASSERT_FALSE(dir_.path().empty());
    // Another process may take the port between the probe's close and snmpd's bind, so each
    // attempt starts over with a new port.
    for (int attempt = 0; attempt < 5 && !agent_; ++attempt) {
      uint16_t port;
      {
        UdpSocket probe;  // a port that was free a moment ago
        port = probe.port();
      }
      const std::string conf = dir_.path() + "/snmpd.conf";
      // The temporary stream is closed at the end of the statement, so the file is complete before
      // snmpd starts. The sysobjectid and override values are the ones AnswersOurGet expects.
      std::ofstream(conf) << "agentaddress udp:127.0.0.1:" << port << "\n"
                          << "rocommunity public 127.0.0.1\n"
                          << "rwcommunity private 127.0.0.1\n"
                          << "sysobjectid .1.3.6.1.4.1.63217.3.16.1\n"
                          << "override .1.3.6.1.4.1.63217.2.1.0 integer 401\n";
      // With -f the daemon stays in the foreground, so the pid Child holds is the agent itself. -C
      // with -c limits it to this configuration file, and -Lo sends its log to stdout, which Child
      // redirects to snmpd.log.
      auto child = std::make_unique<Child>(
          std::vector<std::string>{*snmpd, "-f", "-Lo", "-C", "-c", conf, "-p",
                                   dir_.path() + "/snmpd.pid"},
          std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + dir_.path() + "/persist",
                                   "SNMPCONFPATH=" + dir_.path(), "HOME=" + dir_.path()},
          dir_.path() + "/snmpd.log");
      if (!child->started()) continue;
      // Ask sends to port_, so it must be set before the first probe.
      port_ = port;
      // Bounded wait for the agent to answer.
      for (int i = 0; i < 50; ++i) {
        if (Ask(PduType::Get, "public", {{{1, 3, 6, 1, 2, 1, 1, 2, 0}, Value::Null()}},
                std::chrono::milliseconds(100))) {
          // Filling agent_ also ends the outer loop. A child that never answered is stopped by its
          // destructor before the next attempt.
          agent_ = std::move(child);
          break;
        }
      }
    }
    ASSERT_TRUE(agent_) << "snmpd did not answer";
  }

  // Sends one request built by our encoder; returns the decoded answer, if any came.
  std::optional<Message> Ask(PduType type, const char* community, std::vector<VarBind> vbs,
                             std::chrono::milliseconds wait = std::chrono::seconds(3)) {
    // Each request gets a new id, which is how its answer is recognised.
    Message req = MakeRequest(type, Str(community), ++requestId_, 0);
    req.varbinds = std::move(vbs);
    std::vector<uint8_t> bytes;
    if (Encode(req, bytes) != Error::Ok || !client_.SendTo(port_, bytes)) return std::nullopt;
    const auto deadline = Clock::now() + wait;
    while (Clock::now() < deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      auto got = client_.Receive(left);
      if (!got) break;
      Message reply;
      // An answer to an earlier request that timed out may still be queued on client_. Its id
      // differs, so it is dropped and the wait goes on with the time that is left.
      if (Decode(*got, reply) == Error::Ok && reply.requestId == req.requestId) return reply;
    }
    return std::nullopt;
  }

  TempDir dir_;
  UdpSocket client_;
  uint16_t port_ = 0;
  // Leaves 255 increments before INT32_MAX. SetUp uses at most 5 * 50 = 250 and a test at most
  // three more; the fixture is built anew for each test.
  int32_t requestId_ = 0x7FFFFF00;
  // Declared last and so destroyed first: the agent is stopped before dir_ removes its files.
  std::unique_ptr<Child> agent_;
};

TEST_F(SnmpdTest, AnswersOurGet) {
  auto r = Ask(PduType::Get, "public",
               {{{1, 3, 6, 1, 2, 1, 1, 2, 0}, Value::Null()}, {Under({2, 1, 0}), Value::Null()}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->pduType, PduType::Response);
  EXPECT_EQ(r->community, Str("public"));
  EXPECT_EQ(r->errorStatus, 0);
  ASSERT_EQ(r->varbinds.size(), 2u);
  EXPECT_EQ(r->varbinds[0].value, Value::ObjectId(Under({3, 16, 1})));
  EXPECT_EQ(r->varbinds[1].oid, Under({2, 1, 0}));
  EXPECT_EQ(r->varbinds[1].value, Value::Integer(401));
}

TEST_F(SnmpdTest, AnswersOurGetNextWithTheFollowingObject) {
  // The OID lacks the final .0 of the instance, so the next object in order is that instance
  // itself.
  auto r = Ask(PduType::GetNext, "public", {{{1, 3, 6, 1, 2, 1, 1, 2}, Value::Null()}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->errorStatus, 0);
  ASSERT_EQ(r->varbinds.size(), 1u);
  EXPECT_EQ(r->varbinds[0].oid, (Oid{1, 3, 6, 1, 2, 1, 1, 2, 0}));
  EXPECT_EQ(r->varbinds[0].value.tag, tag::ObjectId);
}

TEST_F(SnmpdTest, ReportsErrorsOfOurRequests) {
  // The valid name comes first so that the error index has to single out the second varbind;
  // indexes count from 1.
  auto missing = Ask(PduType::Get, "public",
                     {{{1, 3, 6, 1, 2, 1, 1, 2, 0}, Value::Null()},  //
                      {Under({99, 0}), Value::Null()}});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->errorStatus, 2);  // noSuchName
  EXPECT_EQ(missing->errorIndex, 2);
  // sysLocation is a string: an INTEGER for it is the wrong type.
  auto wrongType = Ask(PduType::Set, "private", {{{1, 3, 6, 1, 2, 1, 1, 6, 0}, Value::Integer(5)}});
  ASSERT_TRUE(wrongType);
  EXPECT_EQ(wrongType->errorStatus, 3);  // badValue
  EXPECT_EQ(wrongType->errorIndex, 1);
  // A wrong community is dropped without an answer.
  EXPECT_FALSE(Ask(PduType::Get, "wrong", {{{1, 3, 6, 1, 2, 1, 1, 2, 0}, Value::Null()}},
                   std::chrono::milliseconds(500)));
}

TEST_F(SnmpdTest, AcceptsOurSet) {
  const uint8_t text[] = {'l', 'a', 'b', ' ', '7'};
  auto r = Ask(PduType::Set, "private",
               {{{1, 3, 6, 1, 2, 1, 1, 6, 0}, Value::Octets(tag::OctetString, text)}});
  ASSERT_TRUE(r);
  // sysLocation may be read-only when set in the agent's configuration; it is not set here.
  EXPECT_EQ(r->errorStatus, 0);
  // Reading the value back in a separate request shows that it was stored, since a response to the
  // Set alone could merely repeat what was sent.
  auto back = Ask(PduType::Get, "public", {{{1, 3, 6, 1, 2, 1, 1, 6, 0}, Value::Null()}});
  ASSERT_TRUE(back);
  ASSERT_EQ(back->varbinds.size(), 1u);
  EXPECT_EQ(back->varbinds[0].value, Value::Octets(tag::OctetString, text));
}

}  // namespace
}  // namespace snmp
