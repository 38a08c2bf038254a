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

const std::string kComTable = ".1.3.6.1.4.1.63217.2.6";
struct Component {
  int grp, com;
  const char* descr;
  int relPos;
};
const Component kComponents[] = {{1, 1, "chassis-a", 10}, {1, 2, "chassis-b", 11}, {2, 1, "fan", 20}, {3, 5, "psu", 35}};

SnmpdConfig AgentConfig() {
  SnmpdConfig config;
  config.sysObjectId = ".1.3.6.1.4.1.63217.3.33.1";
  config.lines.push_back("override .1.3.6.1.4.1.63217.2.1.1.0 octet_str \"5.10.3\"");
  config.lines.push_back("override -rw .1.3.6.1.4.1.63217.2.1.2.0 integer 2");
  config.lines.push_back("override -rw .1.3.6.1.4.1.63217.1.1.8.0 octet_str \"old.cfg\"");
  std::vector<TableObject> rows;
  for (const auto& c : kComponents) {
    const std::string at = "." + std::to_string(c.grp) + "." + std::to_string(c.com);
    rows.push_back({".1.1.1" + at, "integer", std::to_string(c.grp)});
    rows.push_back({".1.1.2" + at, "integer", std::to_string(c.com)});
    rows.push_back({".1.1.7" + at, "string", c.descr});
    rows.push_back({".1.1.9" + at, "integer", std::to_string(c.relPos)});
  }
  config.passPersist.push_back(TableScript(kComTable, rows));
  return config;
}

// The objects of one reply, as display texts in descriptor order, row after row.
std::vector<std::string> Texts(HGLOBAL hpd) {
  std::vector<std::string> out;
  auto* p = static_cast<std::uint8_t*>(GlobalLock(hpd));
  HpdRef r(p, GlobalSize(hpd));
  HGLOBAL hDesc(r.hpd_descriptor());
  auto* d = static_cast<std::uint8_t*>(GlobalLock(hDesc));
  bool walk = ReadLe16(d + varpack::kDescRowsOffset) != 0xFFFF;
  const std::uint8_t* first = p + kHpdShortHeaderSize + r.hpd_fixedSize();
  WORD rows = walk ? ReadLe16(p + 124 + r.hpd_fixedSize()) : 1;
  for (WORD row = 0; row < rows; ++row) {
    const std::uint8_t* value = first + row * varpack::RowStride(d);
    for (WORD i = 0; i < ReadLe16(d + varpack::kDescCount); ++i) {
      const std::uint8_t* entry = nullptr;
      varpack::GetObjectEntry(d, i, &entry);
      WORD type = ReadLe16(entry + varpack::kEntType);
      varpack::LocateValue(i, value, ReadLe16(entry + varpack::kEntLayout), type, 0, &value, nullptr);
      char* text = varpack::AllocValueText(entry, type, 0, nullptr, 0);
      const std::uint8_t* v = value;
      varpack::ConvertValue(entry, type, 0, nullptr, &v, text);
      out.emplace_back(text);
      varpack::FreeValueText(text);
    }
  }
  GlobalUnlock(hDesc);
  GlobalUnlock(hpd);
  return out;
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

std::string Unquoted(const std::string& s) {
  return s.size() >= 2 && s.front() == '"' && s.back() == '"' ? s.substr(1, s.size() - 2) : s;
}

TEST_F(VarpackPeer, GetOfScalarsReadsWhatSnmpgetReads) {
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    HGLOBAL hpd = Build(kKindGet, "sysObjectID\nhvAgInfoVer\nsysUpTime");
    XltrResult r = station_->Run(hpd);
    ASSERT_TRUE(r.record);
    ASSERT_EQ(StatusOf(r.record), 0);
    std::vector<std::string> texts = Texts(r.record);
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
    EXPECT_EQ(Texts(r.record), (std::vector<std::string>{"fan", "20"}));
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
    std::vector<std::string> want;
    auto descr = agent_->Walk(kComTable + ".1.1.7");
    ASSERT_EQ(descr.size(), std::size(kComponents));
    for (std::size_t i = 0; i < descr.size(); ++i) {
      want.push_back(std::to_string(kComponents[i].grp));
      want.push_back(std::to_string(kComponents[i].com));
      want.push_back(Unquoted(descr[i].second));
    }
    EXPECT_EQ(Texts(r.record), want);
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
    EXPECT_EQ(Texts(r.record), (std::vector<std::string>{"11", "20"}));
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
    EXPECT_EQ(Texts(r.record), (std::vector<std::string>{"agent52.cfg"}));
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
    EXPECT_EQ(Texts(r.record), want);
    varpack::FreeHpd(r.record);

    // ipAddrTable is indexed by an address: walked from its start only.
    hpd = Build(kKindWalk, "ipAdEntAddr\nipAdEntIfIndex");
    r = station_->Run(hpd);
    ASSERT_TRUE(r.record);
    ASSERT_EQ(StatusOf(r.record), 0);
    std::vector<std::string> got = Texts(r.record), wantAddr;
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
