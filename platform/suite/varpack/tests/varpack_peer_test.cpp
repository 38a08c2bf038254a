// HPDs built by VARPACK from the suite MIB, through the real translator and
// link libraries, against net-snmp's snmpd on loopback: gets of scalars and of
// a table row by its MibInstance, walks from a table's start and over a range,
// a set read back with snmpget, and noSuchName. Values are read back through
// VARPACK and compared with net-snmp's own tools. Real clock; every wait bounded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "agentsrv/mibinstance.h"
#include "corlan/corlan.h"
#include "peer/chassis_agent.h"
#include "peer/hpd_texts.h"
#include "peer/snmpd_fixture.h"
#include "peer/xltr_station.h"
#include "translator/hpd.h"
#include "varpack/varpack.h"
#include "varsess/varsess.h"
#include "win/memory.h"
#include "win/testing.h"

namespace {

using namespace peer;
using namespace translator;
using win::testing::RunInTask;

// The chassis agent, whose boot file the set test writes.
SnmpdConfig AgentConfig() {
  SnmpdConfig config = ChassisAgentConfig();
  config.lines.push_back("override -rw .1.3.6.1.4.1.63217.1.1.8.0 octet_str \"old.cfg\"");
  return config;
}

class VarpackPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    agent_ = Snmpd::Start(AgentConfig(), &error);
    ASSERT_TRUE(agent_) << error;
    station_ = std::make_unique<XltrStation>();
    station_->Settings(agent_->port(), FreeUdpPort());
    corlan::TextToNetAddr(dest_, "127.0.0.1");
  }
  void TearDown() override {
    station_.reset();
    agent_.reset();
  }
  HGLOBAL Build(WORD kind, const char* names, const std::uint8_t* start = nullptr, const std::uint8_t* end = nullptr,
                const char* community = "public") {
    LONG session = varsess::OpenSession();
    EXPECT_GT(session, 0);
    WORD count = 1;
    for (const char* p = names; *p; ++p) count += *p == '\n';
    HGLOBAL list;
    EXPECT_EQ(varsess::MakeNameList(session, 0, names, 0, count, &list), 0);
    varsess::CloseSession(session);
    HGLOBAL desc = varpack::MakeDescriptor(nullptr, list, -1, kind, 0);
    EXPECT_TRUE(desc);
    HGLOBAL s, e;
    if (start) varpack::MakeInstance(list, -1, start, &s);
    if (end) varpack::MakeInstance(list, -1, end, &e);
    HGLOBAL hpd = varpack::BuildHpd(nullptr, list, desc, s, 1, station_->reply(), 1, 1, 0, dest_, community, 0);
    EXPECT_TRUE(hpd);
    if (s && e) {
      EXPECT_EQ(varpack::SetRangeEnd(hpd, s, e), 0);
    }
    for (HGLOBAL h : {s, e})
      if (h) corlan::TrackedFree(h, __FILE__, __LINE__);
    return hpd;
  }
  BYTE StatusOf(HGLOBAL hpd) {
    RecordView v(hpd);
    return v.status();
  }
  std::unique_ptr<Snmpd> agent_;
  std::unique_ptr<XltrStation> station_;
  std::uint8_t dest_[11] = {};
};

TEST_F(VarpackPeer, GetOfScalarsReadsWhatSnmpgetReads) {
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    HGLOBAL hpd = Build(kKindGet, "sysObjectID\nhvAgInfoVer\nsysUpTime");
    XltrResult r = station_->Run(hpd);
    ASSERT_TRUE(r.record);
    ASSERT_EQ(StatusOf(r.record), 0);
    std::vector<std::string> texts = HpdTexts(r.record);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ("." + texts[0], ParseWalk(agent_->Get(".1.3.6.1.2.1.1.2.0").output)[0].second);
    EXPECT_EQ(texts[1], Unquoted(ParseWalk(agent_->Get(".1.3.6.1.4.1.63217.2.1.1.0").output)[0].second));
    EXPECT_FALSE(texts[2].empty());
    varpack::FreeHpd(r.record);
    station_->Stop();
  });
}

TEST_F(VarpackPeer, GetOfARowByItsMibInstance) {
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    std::uint8_t mi[agentsrv::kMibInstanceSize] = {};
    agentsrv::MibInstanceRef(mi).set_group(2);
    agentsrv::MibInstanceRef(mi).set_component(1);
    HGLOBAL hpd = Build(kKindGet, "hvChasComDescr\nhvChasComRelPos", mi);
    XltrResult r = station_->Run(hpd);
    ASSERT_TRUE(r.record);
    ASSERT_EQ(StatusOf(r.record), 0);
    EXPECT_EQ(HpdTexts(r.record), (std::vector<std::string>{"fan", "20"}));
    varpack::FreeHpd(r.record);
    station_->Stop();
  });
}

TEST_F(VarpackPeer, WalkFromTheStartGivesEveryRowSnmpwalkGives) {
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    HGLOBAL hpd = Build(kKindWalk, "hvChasComGrpIndx\nhvChasComIndx\nhvChasComDescr");
    XltrResult r = station_->Run(hpd);
    ASSERT_TRUE(r.record);
    ASSERT_EQ(StatusOf(r.record), 0);
    auto descr = agent_->Walk(kComponentTable + ".1.1.7");
    ASSERT_EQ(descr.size(), std::size(kChassisComponents));
    EXPECT_EQ(HpdTexts(r.record), ComponentRowTexts(descr));
    varpack::FreeHpd(r.record);
    station_->Stop();
  });
}

TEST_F(VarpackPeer, RangeWalkStopsPastItsEnd) {
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    std::uint8_t start[agentsrv::kMibInstanceSize] = {}, end[agentsrv::kMibInstanceSize] = {};
    agentsrv::MibInstanceRef(start).set_group(1);
    agentsrv::MibInstanceRef(start).set_component(2);
    agentsrv::MibInstanceRef(end).set_group(2);
    agentsrv::MibInstanceRef(end).set_component(255);
    HGLOBAL hpd = Build(kKindRangedWalk, "hvChasComRelPos", start, end);
    XltrResult r = station_->Run(hpd);
    ASSERT_TRUE(r.record);
    ASSERT_EQ(StatusOf(r.record), 0);
    EXPECT_EQ(HpdTexts(r.record), (std::vector<std::string>{"11", "20"}));
    varpack::FreeHpd(r.record);
    station_->Stop();
  });
}

TEST_F(VarpackPeer, SetByLabelReadsBackWithSnmpget) {
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    HGLOBAL hpd = Build(kKindSet, "hvAgInfoBootMode", nullptr, nullptr, "private");
    ASSERT_EQ(varpack::SetValue(hpd, 0, "net", 3, nullptr), 0);
    XltrResult r = station_->Run(hpd);
    ASSERT_TRUE(r.record);
    EXPECT_EQ(StatusOf(r.record), 0);
    varpack::FreeHpd(r.record);
    EXPECT_EQ(ParseWalk(agent_->Get(".1.3.6.1.4.1.63217.2.1.2.0").output)[0].second, "3");

    // Texts go without a zero after them.
    hpd = Build(kKindSet, "hqAgentBootFile", nullptr, nullptr, "private");
    ASSERT_EQ(varpack::SetValue(hpd, 0, "agent52.cfg", 11, nullptr), 0);
    r = station_->Run(hpd);
    ASSERT_TRUE(r.record);
    EXPECT_EQ(StatusOf(r.record), 0);
    // What a set reply holds reads back as what was set.
    EXPECT_EQ(HpdTexts(r.record), (std::vector<std::string>{"agent52.cfg"}));
    varpack::FreeHpd(r.record);
    EXPECT_EQ(ParseWalk(agent_->Get(".1.3.6.1.4.1.63217.1.1.8.0").output)[0].second, "\"agent52.cfg\"");
    station_->Stop();
  });
}

TEST_F(VarpackPeer, AnObjectTheAgentLacksGivesNoSuchName) {
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    HGLOBAL hpd = Build(kKindGet, "hqAgentMibLevel");
    XltrResult r = station_->Run(hpd);
    ASSERT_TRUE(r.record);
    EXPECT_EQ(StatusOf(r.record), kStSnmpErrorBase + 2);
    varpack::FreeHpd(r.record);
    station_->Stop();
  });
}

TEST_F(VarpackPeer, InterfaceAndAddressTablesOfTheAgentItself) {
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    HGLOBAL hpd = Build(kKindWalk, "ifIndex\nifDescr");
    XltrResult r = station_->Run(hpd);
    ASSERT_TRUE(r.record);
    ASSERT_EQ(StatusOf(r.record), 0);
    std::vector<std::string> want;
    auto index = agent_->Walk(".1.3.6.1.2.1.2.2.1.1");
    auto descr = agent_->Walk(".1.3.6.1.2.1.2.2.1.2");
    ASSERT_EQ(index.size(), descr.size());
    for (std::size_t i = 0; i < index.size(); ++i) {
      want.push_back(index[i].second);
      want.push_back(Unquoted(descr[i].second));
    }
    EXPECT_EQ(HpdTexts(r.record), want);
    varpack::FreeHpd(r.record);

    // ipAddrTable is indexed by an address: walked from its start only.
    hpd = Build(kKindWalk, "ipAdEntAddr\nipAdEntIfIndex");
    r = station_->Run(hpd);
    ASSERT_TRUE(r.record);
    ASSERT_EQ(StatusOf(r.record), 0);
    std::vector<std::string> got = HpdTexts(r.record), wantAddr;
    for (const auto& [oid, value] : agent_->Walk(".1.3.6.1.2.1.4.20.1.2")) {
      wantAddr.push_back(oid.substr(std::string(".1.3.6.1.2.1.4.20.1.2.").size()));
      wantAddr.push_back(value);
    }
    EXPECT_EQ(got, wantAddr);
    varpack::FreeHpd(r.record);
    station_->Stop();
  });
}

}  // namespace
