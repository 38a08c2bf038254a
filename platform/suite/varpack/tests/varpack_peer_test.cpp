// HPDs built by VARPACK from the suite MIB, through the real translator and
// link libraries, against net-snmp's snmpd on loopback: gets of scalars and of
// a table row by its MibInstance, walks from a table's start and over a range,
// a set read back with snmpget, and noSuchName. Values are read back through
// VARPACK and compared with net-snmp's own tools. Real clock; every wait bounded.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "agentrec/mibinstance.h"
#include "corlan/corlan.h"
#include "peer/chassis_agent.h"
#include "peer/hpd_texts.h"
#include "peer/snmpd_fixture.h"
#include "peer/xltr_station.h"
#include "translator/hpd.h"
#include "varpack/varpack.h"
#include "varsess/mib.h"
#include "varsess/varsess.h"
#include "win/memory.h"
#include "win/station.h"
#include "win/testing.h"

namespace {

using namespace peer;
using namespace translator;
using win::testing::RunInTask;

// The chassis agent, whose boot file the set test writes.
SnmpdConfig AgentConfig() {
  SnmpdConfig config = ChassisAgentConfig();
  // Gives the object a writable starting value other than the one the set test writes, so reading
  // back "agent52.cfg" shows that the set reached the agent.
  config.lines.push_back("override -rw .1.3.6.1.4.1.63217.1.1.8.0 octet_str \"old.cfg\"");
  return config;
}

// Holds one snmpd and one translator station for each test. Tests build a record with Build, pass
// it to the station's Run inside RunInTask, then check the status and texts of the record that
// comes back.
class VarpackPeer : public ::testing::Test {
 protected:
  // The agent starts first because the station's settings need the port it got. A failed ASSERT
  // here keeps the test body from running, but TearDown still runs, with station_ still empty.
  void SetUp() override {
    std::string error;
    agent_ = Snmpd::Start(AgentConfig(), &error);
    ASSERT_TRUE(agent_) << error;
    station_ = std::make_unique<XltrStation>();
    station_->Settings(agent_->port(), FreeUdpPort());
    corlan::TextToNetAddr(dest_, "127.0.0.1");
  }
  // The station goes first, so the agent it is set to talk to outlives it.
  void TearDown() override {
    station_.reset();
    agent_.reset();
  }
  // Turns newline-separated names into a name list, a descriptor of the given kind and finally an
  // HPD addressed to dest_. The checks are EXPECT because ASSERT needs a function returning void;
  // a failure is recorded and the later steps still run.
  HGLOBAL Build(WORD kind, const char* names, const std::uint8_t* start = nullptr, const std::uint8_t* end = nullptr,
                const char* community = "public") {
    LONG session = varsess::OpenSession();
    EXPECT_GT(session, 0);
    WORD count = 1;
    // The list call needs the number of names, which is one more than the number of newlines:
    // "ifIndex\nifDescr" gives 2. A trailing newline would count an extra name.
    for (const char* p = names; *p; ++p) count += *p == '\n';
    HGLOBAL list;
    EXPECT_EQ(varsess::MakeNameList(session, 0, names, 0, count, &list), 0);
    // The session is needed only to make the name list, which goes on being used after the session
    // closes.
    varsess::CloseSession(session);
    HGLOBAL desc = varpack::MakeDescriptor(nullptr, list, -1, kind, 0);
    EXPECT_TRUE(desc);
    HGLOBAL s, e;
    if (start) varpack::MakeInstance(list, -1, start, &s);
    if (end) varpack::MakeInstance(list, -1, end, &e);
    HGLOBAL hpd = varpack::BuildHpd(nullptr, list, desc, s, 1, station_->reply(), 1, 1, 0, dest_, community, 0);
    EXPECT_TRUE(hpd);
    if (s && e) {
      // The range end is added to a finished HPD, and the call takes both instances, so they are
      // freed only after it.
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

// Values are compared in request order, each brought to the form net-snmp prints.
TEST_F(VarpackPeer, GetOfScalarsReadsWhatSnmpgetReads) {
  RunInTask([&] {
    // A failed ASSERT inside the lambda leaves only the lambda and skips Stop; the station is then
    // torn down by the fixture.
    ASSERT_EQ(station_->Start(), 0);
    HGLOBAL hpd = Build(kKindGet, "sysObjectID\nhvAgInfoVer\nsysUpTime");
    XltrResult r = station_->Run(hpd);
    ASSERT_TRUE(r.record);
    ASSERT_EQ(StatusOf(r.record), 0);
    std::vector<std::string> texts = HpdTexts(r.record);
    ASSERT_EQ(texts.size(), 3u);
    // HPD texts carry object identifiers without the leading dot that the agent's tool prints.
    EXPECT_EQ("." + texts[0], ParseWalk(agent_->Get(".1.3.6.1.2.1.1.2.0").output)[0].second);
    EXPECT_EQ(texts[1], Unquoted(ParseWalk(agent_->Get(".1.3.6.1.4.1.63217.2.1.1.0").output)[0].second));
    // The uptime moves on between two reads, so it can't be compared with a second get; it only
    // has to be there.
    EXPECT_FALSE(texts[2].empty());
    // Freed through the result's record, not through the handle that was given to Run.
    varpack::FreeHpd(r.record);
    station_->Stop();
  });
}

TEST_F(VarpackPeer, GetOfARowByItsMibInstance) {
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    std::uint8_t mi[agentsrv::kMibInstanceSize] = {};
    // The row is group 2, component 1; the other instance fields stay zero. Both columns are read
    // from this one row.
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
    // Pins the row count to the chassis table, so that two empty walks can't pass as equal.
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
    // The end is a bound, not a row to fetch: component 255 puts it beyond row 2.1. The expected
    // 20 is what the row test reads for 2.1, so the walk has crossed from group 1 into group 2.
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
    // Sets use the "private" community; Build's default, "public", serves the reads.
    HGLOBAL hpd = Build(kKindSet, "hvAgInfoBootMode", nullptr, nullptr, "private");
    // The 3 is the length of "net", not its value.
    ASSERT_EQ(varpack::SetValue(hpd, 0, "net", 3, nullptr), 0);
    XltrResult r = station_->Run(hpd);
    ASSERT_TRUE(r.record);
    EXPECT_EQ(StatusOf(r.record), 0);
    varpack::FreeHpd(r.record);
    // The agent holds an integer, so this 3 is the number the label "net" was translated to.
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
    // noSuchName is error-status 2 in SNMP, reported as an offset from the base. The record still
    // comes back on such an error and has to be freed.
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
    // The loop below indexes both walks with one counter, so they must have equal length.
    ASSERT_EQ(index.size(), descr.size());
    for (std::size_t i = 0; i < index.size(); ++i) {
      // Walk texts come row by row, not column by column: index 1, its description, index 2, its
      // description.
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

// An address table longer than one data area, indexed by a tail as
// ipAddrTable is (a private copy served by a script, so its length is the
// test's): a range over it, opened as the table dialog opens one, is the
// whole table, continued after each full data area with no row missing or
// doubled.
TEST(VarpackTailPeer, RangeWalkOfALongAddressTableIsContinuedToItsEnd) {
  constexpr int kAddresses = 300;
  const std::string base = ".1.3.6.1.4.1.63217.9.21";
  std::vector<TableObject> objects;
  for (int i = 0; i < kAddresses; ++i) {
    const std::string address = "10.0." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
    objects.push_back({".1.1." + address, "ipaddress", address});
    objects.push_back({".1.2." + address, "integer", std::to_string(1 + i % 7)});
  }
  SnmpdConfig config;
  config.passPersist.push_back(TableScript(base, objects));
  std::string error;
  std::unique_ptr<Snmpd> agent = Snmpd::Start(config, &error);
  ASSERT_TRUE(agent) << error;
  std::vector<std::string> want;
  for (const auto& [oid, value] : agent->Walk(base + ".1.2")) {
    // The 5 skips ".1.2.", leaving the address from the index.
    want.push_back(oid.substr(base.size() + 5));
    want.push_back(value);
  }
  ASSERT_EQ(want.size(), 2u * kAddresses) << "the script does not serve the table";
  auto station = std::make_unique<XltrStation>();
  station->Settings(agent->port(), FreeUdpPort());
  // Adds the private table to the built-in MIB so its names can be resolved. The stream is a
  // temporary, closed at the end of this statement, so the text is written out before the station
  // starts. substr(1) drops the base's leading dot.
  std::ofstream(win::StationFolder("suite") / varsess::kMibFileName, std::ios::binary | std::ios::trunc)
      << varsess::BuiltInMibText() << "table tAddrTable tail\n"
      << "object tAdAddr " << base.substr(1) << ".1.1 ipaddr ipaddr table tAddrTable\n"
      << "object tAdIfIndex " << base.substr(1) << ".1.2 integer signed table tAddrTable\n";
  std::uint8_t dest[11] = {};
  corlan::TextToNetAddr(dest, "127.0.0.1");
  RunInTask([&] {
    ASSERT_EQ(station->Start(), 0);
    LONG session = varsess::OpenSession();
    ASSERT_GT(session, 0);
    HGLOBAL list;
    ASSERT_EQ(varsess::MakeNameList(session, 0, "tAdAddr\ntAdIfIndex", 0, 2, &list), 0);
    varsess::CloseSession(session);
    // Same steps as the fixture's Build, with both bounds always given.
    HGLOBAL desc = varpack::MakeDescriptor(nullptr, list, -1, kKindRangedWalk, 0);
    ASSERT_TRUE(desc);
    std::uint8_t start[agentsrv::kMibInstanceSize] = {}, end[agentsrv::kMibInstanceSize] = {};
    // The largest signed 32-bit value; with the other high fields it puts the end beyond the
    // table's rows.
    agentsrv::MibInstanceRef(end).set_first_index(2147483647);
    agentsrv::MibInstanceRef(end).set_slot(255);
    agentsrv::MibInstanceRef(end).set_port(255);
    end[49] = 255;
    HGLOBAL s, e;
    ASSERT_EQ(varpack::MakeInstance(list, -1, start, &s), 0);
    ASSERT_EQ(varpack::MakeInstance(list, -1, end, &e), 0);
    HGLOBAL hpd = varpack::BuildHpd(nullptr, list, desc, s, 1, station->reply(), 1, 1, 0, dest, "public", 0);
    ASSERT_TRUE(hpd);
    EXPECT_EQ(varpack::SetRangeEnd(hpd, s, e), 0);
    corlan::TrackedFree(s, __FILE__, __LINE__);
    corlan::TrackedFree(e, __FILE__, __LINE__);

    std::vector<std::string> got;
    int reposts = 0;
    XltrResult r = station->Run(hpd);
    // Rows are gathered before the status is looked at, so the last, partly filled area counts
    // too. A full area sends the same record back to Run to go on from where it stopped. Areas
    // ending full, full, done make three rounds and two reposts. Ten rounds bound the loop if the
    // walk never finishes.
    for (int round = 0; round < 10 && r.record; ++round) {
      std::vector<std::string> rows = HpdTexts(r.record);
      got.insert(got.end(), rows.begin(), rows.end());
      if (RecordView(r.record).status() != kStDataAreaFull) break;
      ++reposts;
      r = station->Run(r.record);
    }
    ASSERT_TRUE(r.record);
    EXPECT_EQ(RecordView(r.record).status(), 0);
    // Two reposts mean that a continued walk was itself continued, not just the first area.
    EXPECT_GE(reposts, 2);
    // An exact, ordered comparison over all 300 rows shows a row lost or repeated where two areas
    // meet.
    EXPECT_EQ(got, want);
    varpack::FreeHpd(r.record);
    station->Stop();
  });
}

}  // namespace
