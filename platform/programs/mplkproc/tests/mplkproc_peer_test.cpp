// The data processor against snmpd agents on 127.0.0.x at one port: each
// entry without an object identifier gets its agent's sysObjectID as snmpget
// shows it; an agent that does not know the community, and an address
// without an agent, are skipped; known identifiers stay.
#include <sstream>

#include "mplkproc_fixture.h"
#include "peer/snmpd_fixture.h"

namespace {

using namespace mptest;
using win::testing::PumpUntil;
using win::testing::RunInTask;

// snmpget's "-Oq" value of sysObjectID.0 (".1.3.6...") as sub-identifiers.
std::vector<WORD> ToolOid(const peer::Snmpd& agent, const std::string& community) {
  peer::RunResult r = agent.Get(".1.3.6.1.2.1.1.2.0", community);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  std::string value = r.output.substr(r.output.find(' ') + 1);
  std::vector<WORD> out;
  std::istringstream in(value);
  std::string part;
  while (std::getline(in, part, '.'))
    if (!part.empty() && std::isdigit(static_cast<unsigned char>(part[0]))) out.push_back(WORD(std::stoul(part)));
  return out;
}

class MplkProcPeer : public Processor {};

TEST_F(MplkProcPeer, EntriesGetTheirAgentsSysObjectId) {
  std::string error;
  peer::SnmpdConfig hub;
  hub.address = "127.0.0.2";
  hub.roCommunity = "hubread";
  hub.sysObjectId = ".1.3.6.1.4.1.63217.3.16.1";
  auto a = peer::Snmpd::Start(hub, &error);
  if (!a) GTEST_SKIP() << error;
  peer::SnmpdConfig ring = hub;
  ring.address = "127.0.0.3";
  ring.port = a->port();
  ring.roCommunity = "ringread";
  ring.sysObjectId = ".1.3.6.1.4.1.63217.3.1.65535";
  auto b = peer::Snmpd::Start(ring, &error);
  ASSERT_TRUE(b) << error;
  peer::SnmpdConfig other = hub;
  other.address = "127.0.0.5";
  other.port = a->port();
  auto c = peer::Snmpd::Start(other, &error);
  ASSERT_TRUE(c) << error;
  SetAgentPort(a->port());

  Describe("127.0.0.2", "hubread");
  Describe("127.0.0.3", "ringread");
  Describe("127.0.0.5", "not-its-community");
  for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) Write(PollOf(address));
  Write(PollOf("127.0.0.6", {1, 3, 6, 1, 4, 1, 9, 1, 5}));
  RunInTask([&] {
    StartProcessor();
    Announce(mplkproc::kTablesReadyMessage);
    ASSERT_TRUE(PumpUntil([] { return Got().processTables > 0; }, std::chrono::seconds(30)));
    StopProcessor();
  }, std::chrono::seconds(60));

  EXPECT_EQ(OidOf(Read("127.0.0.2")), ToolOid(*a, "hubread"));
  EXPECT_EQ(OidOf(Read("127.0.0.2")), (std::vector<WORD>{1, 3, 6, 1, 4, 1, 63217, 3, 16, 1}));
  EXPECT_EQ(OidOf(Read("127.0.0.3")), ToolOid(*b, "ringread"));
  EXPECT_TRUE(OidOf(Read("127.0.0.4")).empty());
  EXPECT_TRUE(OidOf(Read("127.0.0.5")).empty());
  EXPECT_EQ(OidOf(Read("127.0.0.6")), (std::vector<WORD>{1, 3, 6, 1, 4, 1, 9, 1, 5}));
  for (const char* address : {"127.0.0.2", "127.0.0.3"}) {
    Poll p = Read(address);
    EXPECT_EQ(mplkstor::PollEntryRef(p.data()).origin(), mplkproc::kOriginProcessor) << address;
  }
}

}  // namespace
