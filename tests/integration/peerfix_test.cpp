// The peer fixtures themselves, with net-snmp's tools on both ends: an agent
// with its own configuration and scripted table, the lossy proxy, the trap
// receiver. Real clock, loopback only.
#include <gtest/gtest.h>

#include "peer/process.h"
#include "peer/snmpd_fixture.h"
#include "peer/udp_proxy.h"

namespace {

using namespace peer;

// A failed start is reported here with the agent's own message, yet null is still returned because
// EXPECT does not end the test. Callers must stop with ASSERT_TRUE before using the pointer.
std::unique_ptr<Snmpd> StartAgent() {
  SnmpdConfig config;
  config.lines.push_back("override .1.3.6.1.4.1.63217.2.1.0 integer 401");
  // Suffixes are appended to the base, so the first row answers at .1.3.6.1.4.1.63217.9.1.1.1.1.
  // The rows are listed in numeric OID order, which is the order a walk returns them in.
  config.passPersist.push_back(TableScript(".1.3.6.1.4.1.63217.9.1", {
                                                                         {".1.1.1", "integer", "1"},
                                                                         {".1.1.2", "integer", "2"},
                                                                         {".1.2.1", "string", "row one"},
                                                                         {".1.2.2", "ipaddress", "10.0.0.2"},
                                                                     }));
  std::string error;
  auto agent = Snmpd::Start(config, &error);
  EXPECT_TRUE(agent) << error;
  return agent;
}

TEST(PeerFixtures, AgentServesItsOwnConfigurationAndScriptedTable) {
  auto agent = StartAgent();
  ASSERT_TRUE(agent);
  RunResult get = agent->Get(".1.3.6.1.2.1.1.2.0");
  EXPECT_EQ(get.exitCode, 0) << get.errors;
  EXPECT_NE(get.output.find(".1.3.6.1.4.1.63217.3.16.1"), std::string::npos) << get.output;
  EXPECT_NE(agent->Get(".1.3.6.1.4.1.63217.2.1.0").output.find("401"), std::string::npos);
  std::vector<WalkLine> lines = agent->Walk(".1.3.6.1.4.1.63217.9.1");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], WalkLine(".1.3.6.1.4.1.63217.9.1.1.1.1", "1"));
  EXPECT_EQ(lines[2].first, ".1.3.6.1.4.1.63217.9.1.1.2.1");
  // String values keep the quotes snmpwalk prints around them; integers and addresses come bare.
  EXPECT_EQ(lines[2].second, "\"row one\"");
  EXPECT_EQ(lines[3].second, "10.0.0.2");
  // The tool gets no reply to this and prints no OID line, so the parsed walk is empty.
  EXPECT_TRUE(agent->Walk(".1.3.6.1.4.1.63217.9.1", "wrong").empty()) << "a wrong community is not answered";
  EXPECT_TRUE(agent->Walk(".1.3.6.1.4.1.63217.9.1", "private").size() == 4u);
}

TEST(PeerFixtures, ProxyLosesTheRequestsItIsTold) {
  auto agent = StartAgent();
  ASSERT_TRUE(agent);
  UdpProxy proxy("127.0.0.1", 0, agent->address(), agent->port());
  ASSERT_TRUE(proxy.ok());
  proxy.DropRequests({1});
  const std::string endpoint = "127.0.0.1:" + std::to_string(proxy.port());
  auto get = [&] {
    // With -r 0 each call sends a single datagram. A retry would go out as request 2, get through,
    // and hide the loss of request 1.
    return RunProgram({*FindProgram("snmpget"), "-v1", "-c", "public", "-m", "", "-On", "-r", "0", "-t", "1", endpoint,
                ".1.3.6.1.4.1.63217.2.1.0"});
  };
  EXPECT_NE(get().exitCode, 0) << "the first is lost";
  RunResult second = get();
  EXPECT_EQ(second.exitCode, 0) << second.errors;
  // The lost request still counts as a request: 2 requests less 1 dropped leaves 1 answer.
  EXPECT_EQ(proxy.requests(), 2);
  EXPECT_EQ(proxy.answers(), 1);
  EXPECT_EQ(proxy.dropped(), 1);
  EXPECT_EQ(proxy.RequestLog().size(), 2u);
}

TEST(PeerFixtures, TrapReceiverPrintsWhatSnmptrapSends) {
  std::string error;
  auto receiver = Snmptrapd::Start("127.0.0.1", 0, &error);
  ASSERT_TRUE(receiver) << error;
  RunResult sent = RunProgram({*FindProgram("snmptrap"), "-v", "1", "-c", "public", "-m", "",
                        "127.0.0.1:" + std::to_string(receiver->port()), ".1.3.6.1.4.1.63217.1", "127.0.0.2", "6",
                        "17", "", ".1.3.6.1.4.1.63217.1.1.0", "i", "42"});
  ASSERT_EQ(sent.exitCode, 0) << sent.errors;
  // A v1 trap is not acknowledged, so exit code 0 only means it was sent. The receiver's log has
  // to be polled.
  ASSERT_TRUE(receiver->WaitForTraps(1)) << receiver->Log();
  const std::string line = receiver->Traps()[0];
  EXPECT_NE(line.find("127.0.0.2 6 .17"), std::string::npos) << line;
  EXPECT_NE(line.find(".1.3.6.1.4.1.63217.1.1.0 = INTEGER: 42"), std::string::npos) << line;
}

}  // namespace
