// The translator with the real link libraries against net-snmp's snmpd on
// loopback, checked by net-snmp's own tools: gets, get-next, sets read back,
// table walks compared row by row with snmpwalk, the error statuses, timeouts,
// the full data area and its repost, loss through a proxy, and traps both ways.
// Real clock; every wait bounded.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "links/links.h"
#include "peer/process.h"
#include "peer/snmpd_fixture.h"
#include "peer/udp_proxy.h"
#include "peer/xltr_station.h"
#include "translator/svctemplate.h"
#include "translator/trapinfo.h"
#include "translator/xltr.h"
#include "win/memory.h"
#include "win/testing.h"

namespace {

using namespace peer;
using namespace translator;
using pduforms::TemplateBuilder;
using win::testing::RunInTask;

const std::string kOurs = ".1.3.6.1.4.1.63217";
const std::string kScalar = kOurs + ".2.1";      // integer, writable
const std::string kText = kOurs + ".2.2";        // octet string
const std::string kTable = kOurs + ".9.1";       // 25 rows: integer, counter, string
const std::string kByAddress = kOurs + ".9.2";   // IpAddress index
const std::string kByName = kOurs + ".9.3";      // string index
const std::string kSparse = kOurs + ".9.4";      // rows 2, 5, 17, 300; column 2 lacks row 5
constexpr int kRows = 25;

const std::vector<std::string> kAddresses = {"10.0.0.1", "10.0.0.20", "10.1.2.3", "192.168.7.9"};
const std::vector<std::string> kNames = {"a", "bb", "eth0", "port-12"};

// Turns characters into OID arcs: "bb" gives ".98.98".
std::string Dotted(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += "." + std::to_string(c);
  return out;
}

// Sets up an agent with two fixed scalars and four scripted tables. Values are derived from the
// row numbers or indexes, which lets the tests work out which row a value came from.
SnmpdConfig AgentConfig() {
  SnmpdConfig config;
  config.lines.push_back("override -rw " + kScalar + ".0 integer 401");
  config.lines.push_back("override " + kText + ".0 octet_str \"hello agent\"");
  std::vector<TableObject> rows;
  for (int col = 1; col <= 3; ++col) {
    for (int i = 1; i <= kRows; ++i) {
      const std::string at = ".1." + std::to_string(col) + "." + std::to_string(i);
      if (col == 1) rows.push_back({at, "integer", std::to_string(i)});
      // Row 3 counts 3000, so a counter stored in the place of the integer column would show.
      if (col == 2) rows.push_back({at, "counter", std::to_string(i * 1000)});
      if (col == 3) rows.push_back({at, "string", "row-" + std::to_string(i)});
    }
  }
  config.passPersist.push_back(TableScript(kTable, rows));
  std::vector<TableObject> byAddress;
  for (std::size_t i = 0; i < kAddresses.size(); ++i) {
    // The first column repeats the index as its value, so a test can rebuild the row's OID from
    // the data alone.
    byAddress.push_back({".1.1." + kAddresses[i], "ipaddress", kAddresses[i]});
    byAddress.push_back({".1.2." + kAddresses[i], "integer", std::to_string(100 + i)});
  }
  config.passPersist.push_back(TableScript(kByAddress, byAddress));
  std::vector<TableObject> byName;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    // A string index is the length followed by one arc per character: "eth0" gives
    // ".4.101.116.104.48".
    const std::string index = "." + std::to_string(kNames[i].size()) + Dotted(kNames[i]);
    byName.push_back({".1.1" + index, "string", kNames[i]});
    byName.push_back({".1.2" + index, "integer", std::to_string(i + 1)});
  }
  config.passPersist.push_back(TableScript(kByName, byName));
  std::vector<TableObject> sparse;
  for (int i : {2, 5, 17, 300}) {
    sparse.push_back({".1.1." + std::to_string(i), "integer", std::to_string(i * 3)});
    // Leaving out row 5 makes a gap in column 2, which a walk of that column has to step over.
    if (i != 5) sparse.push_back({".1.2." + std::to_string(i), "gauge", std::to_string(i * 7)});
  }
  config.passPersist.push_back(TableScript(kSparse, sparse));
  return config;
}

// Services of the test's template library.
enum Service : WORD {
  // These numbers are the keys under which AddTemplates stores the templates and by which FormsGet
  // finds them.
  kGetScalars = 1,
  kGetMissing,
  kSetScalar,
  kSetWrongType,
  kWalkTable,
  kRangedWalk,
  kWalkByAddress,
  kWalkByName,
  kWalkSparse,
  kSendTrap,
};

// Walk of the 25-row table: index at 0 (4 bytes), rows field at 4; rows of
// integer, counter and a 16-byte text.
constexpr std::size_t kWalkFixed = 6;
// Four bytes of integer, four of counter and sixteen of text.
constexpr WORD kRowBytes = 24;

// Registers one template per service. The offsets and lengths here are the ones the tests use to
// read the records by hand, so a change needs the matching change there.
void AddTemplates(XltrStation& station) {
  // The three fields lie end to end: the integer at 0 to 3, the OID at 4 to 43 and the text at 44
  // to 63. That is why the tests give this service 64 bytes of data.
  station.AddTemplate(kGetScalars, TemplateBuilder(kKindGet, 0)
                                       .Scalar(Oid(kScalar), kTypeInteger, 0, 4)
                                       .Scalar(Oid(".1.3.6.1.2.1.1.2"), kTypeOid, 4, 40)
                                       .Scalar(Oid(kText), kTypeText, 44, 20));
  // AgentConfig defines no object .2.99, so the agent has to refuse this get.
  station.AddTemplate(kGetMissing, TemplateBuilder(kKindGet, 0)
                                       .Scalar(Oid(kScalar), kTypeInteger, 0, 4)
                                       .Scalar(Oid(kOurs + ".2.99"), kTypeInteger, 4, 4));
  station.AddTemplate(kSetScalar, TemplateBuilder(kKindSet, 0).Scalar(Oid(kScalar), kTypeInteger, 0, 4));
  // Sends text to an object that AgentConfig defines as an integer.
  station.AddTemplate(kSetWrongType, TemplateBuilder(kKindSet, 0).Scalar(Oid(kScalar), kTypeText, 0, 8));
  // The rows field at 4 is two bytes, which with the four of the index makes up kWalkFixed. The
  // three columns share the index field at 0.
  station.AddTemplate(kWalkTable, TemplateBuilder(kKindWalk, kWalkFixed)
                                      .Rows(4, 2, kRowBytes)
                                      .Indexed(Oid(kTable + ".1.1"), kTypeInteger, 0, 4)
                                      .Index(kTypeInteger, 0, 4)
                                      .Indexed(Oid(kTable + ".1.2"), kTypeCounter, 4, 4)
                                      .Index(kTypeInteger, 0, 4)
                                      .Indexed(Oid(kTable + ".1.3"), kTypeText, 8, 16)
                                      .Index(kTypeInteger, 0, 4));
  // index at 0, end index at 4, rows at 8; one integer column.
  station.AddTemplate(kRangedWalk, TemplateBuilder(kKindRangedWalk, 10)
                                       .Rows(8, 2, 4)
                                       .Indexed(Oid(kTable + ".1.1"), kTypeInteger, 0, 4)
                                       .Index(kTypeInteger, 0, 4)
                                       .EndIndex(kTypeInteger, 4, 4));
  // NetAddr index at 0, rows at 11; rows: NetAddr value, integer.
  station.AddTemplate(kWalkByAddress, TemplateBuilder(kKindWalk, 13)
                                          .Rows(11, 2, 15)
                                          .Indexed(Oid(kByAddress + ".1.1"), kTypeIpAddress, 0, 11)
                                          .Index(kTypeIpAddress, 0, 11)
                                          .Indexed(Oid(kByAddress + ".1.2"), kTypeInteger, 11, 4)
                                          .Index(kTypeIpAddress, 0, 11));
  // counted-string index at 0 (16 bytes), rows at 16; rows: 16-byte text, integer.
  station.AddTemplate(kWalkByName, TemplateBuilder(kKindWalk, 18)
                                       .Rows(16, 2, 20)
                                       .Indexed(Oid(kByName + ".1.1"), kTypeText, 0, 16)
                                       .Index(kTypeCounted, 0, 16)
                                       .Indexed(Oid(kByName + ".1.2"), kTypeInteger, 16, 4)
                                       .Index(kTypeCounted, 0, 16));
  // Walks column 2, the one with the gap, and keeps just the gauge in each row.
  station.AddTemplate(kWalkSparse, TemplateBuilder(kKindWalk, 6)
                                       .Rows(4, 2, 4)
                                       .Indexed(Oid(kSparse + ".1.2"), kTypeGauge, 0, 4)
                                       .Index(kTypeInteger, 0, 4));
  station.AddTemplate(kSendTrap, TemplateBuilder(kKindSendTrap, 0).Scalar(Oid(kOurs + ".1.1"), kTypeInteger, 0, 4));
}

// Takes the text up to its first zero byte or the end of the field, so a text that fills the field
// is read correctly too. The quotes match the way the tools print strings.
std::string Quoted(const std::uint8_t* text, std::size_t room) {
  std::size_t n = 0;
  while (n < room && text[n]) ++n;
  return "\"" + std::string(reinterpret_cast<const char*>(text), n) + "\"";
}

std::string IpText(const std::uint8_t* four) {
  return std::to_string(four[0]) + "." + std::to_string(four[1]) + "." + std::to_string(four[2]) + "." +
         std::to_string(four[3]);
}

// Lines as snmpwalk -On -Oq prints them, column after column.
using Lines = std::vector<WalkLine>;

// Gives each test its own snmpd and station, with the translator's settings pointing straight at
// that agent. Tests that need a proxy between them write the settings again before Start.
class TranslatorPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    agent_ = Snmpd::Start(AgentConfig(), &error);
    ASSERT_TRUE(agent_) << error;
    station_ = std::make_unique<XltrStation>();
    trapPort_ = FreeUdpPort();
    station_->Settings(agent_->port(), trapPort_);
    AddTemplates(*station_);
  }
  void TearDown() override {
    station_.reset();
    agent_.reset();
  }

  HGLOBAL Record(RecordSpec spec) { return station_->MakeRecord(spec); }

  // A walk record of the 25-row table with room for `rows` rows and the index
  // field at `from`.
  HGLOBAL TableWalk(int rows, std::uint32_t from = 0, WORD tag = 1) {
    // The index field starts as zeros. With from at 0 the walk begins before row 1, because the
    // table's indexes start at 1.
    std::vector<std::uint8_t> fixed(kWalkFixed);
    WriteLe32(fixed.data(), from);
    // dataLen is the room for rows: ten rows are 240 bytes, thirty are 720. No data is sent along,
    // so the allocated record holds just the header and the fixed part.
    return Record({.service = kWalkTable, .fixedSize = kWalkFixed, .dataLen = WORD(rows * kRowBytes),
                   .hasData = false, .tag = tag, .timeoutMs = 1200, .fixed = fixed});
  }

  // The rows of a table walk's record, as snmpwalk prints the three columns.
  static void TableLines(const RecordView& v, Lines (&columns)[3]) {
    // The translator leaves the number of rows here. The lines are appended, so calls for several
    // passes add up in the same three lists.
    const WORD rows = ReadLe16(v.fixed() + 4);
    const std::uint8_t* data = v.inlineData(kWalkFixed);
    for (WORD r = 0; r < rows; ++r) {
      const std::uint8_t* row = data + r * kRowBytes;
      const std::string index = "." + std::to_string(ReadLe32(row));
      columns[0].emplace_back(kTable + ".1.1" + index, std::to_string(ReadLe32(row)));
      columns[1].emplace_back(kTable + ".1.2" + index, std::to_string(ReadLe32(row + 4)));
      columns[2].emplace_back(kTable + ".1.3" + index, Quoted(row + 8, 16));
    }
  }
  // A record holds row after row while snmpwalk prints column after column, so the columns are
  // collected apart and joined in that order.
  static Lines Joined(const Lines (&columns)[3]) {
    Lines all;
    for (const Lines& c : columns) all.insert(all.end(), c.begin(), c.end());
    return all;
  }

  std::unique_ptr<Snmpd> agent_;
  std::unique_ptr<XltrStation> station_;
  std::uint16_t trapPort_ = 0;
};

// Reads three types in one request and compares each with what snmpget prints for the same object.
TEST_F(TranslatorPeer, GetReadsWhatSnmpgetReads) {
  // An ASSERT inside the lambda leaves only the lambda. Checks placed after RunInTask still run,
  // on whatever was collected up to then.
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    HGLOBAL h = Record({.service = kGetScalars, .dataLen = 64});
    XltrResult r = station_->Run(h);
    // The result is the posted handle itself: the translator fills in the record it was given.
    ASSERT_EQ(r.record, h);
    {
      RecordView v(h);
      ASSERT_EQ(v.status(), 0);
      const std::uint8_t* d = v.inlineData(0);
      // Read as signed, because an SNMP INTEGER can be negative and snmpget would print it so.
      EXPECT_EQ(std::to_string(std::int32_t(ReadLe32(d))), ParseWalk(agent_->Get(kScalar + ".0").output)[0].second);
      std::string oid;
      // An OID is stored as a count word at 4 and one word per arc from 6 on, so the field's 40
      // bytes hold at most 19 arcs.
      for (WORD i = 0; i < ReadLe16(d + 4); ++i) oid += "." + std::to_string(ReadLe16(d + 6 + 2 * i));
      EXPECT_EQ(oid, ParseWalk(agent_->Get(".1.3.6.1.2.1.1.2.0").output)[0].second);
      EXPECT_EQ(Quoted(d + 44, 20), ParseWalk(agent_->Get(kText + ".0").output)[0].second);
    }
    FreeRecord(h);
    EXPECT_EQ(links::OutstandingSends("WSLINK.DLL"), 0) << "the answered send was cancelled";
    station_->Stop();
  });
}

// Uses a template carried in the record itself, which the translator changes to name the object
// the agent returned.
TEST_F(TranslatorPeer, GetNextRewritesToTheObjectSnmpgetnextFinds) {
  // The block with the template's items and OIDs must fit into this size, and it makes up the
  // record's whole fixed part.
  const std::size_t fixedSize = 96;
  std::vector<std::uint8_t> inlineTemplate =
      TemplateBuilder(kKindGetNext, WORD(fixedSize)).Scalar(Oid(kScalar), kTypeInteger, 0, 4).BuildBlock(fixedSize);
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    // The flag marks a template held in the fixed part, so the template library has no entry for
    // this service.
    HGLOBAL h = Record({.service = WORD(kServiceInlineTemplate | 20), .fixedSize = fixedSize, .dataLen = 4,
                        .fixed = inlineTemplate});
    XltrResult r = station_->Run(h);
    ASSERT_TRUE(r.record);
    // The object after .2.1.0 is the text .2.2.0, so name, type and value all have to change from
    // what the template asked for.
    Lines expected = ParseWalk(agent_->GetNext(kScalar + ".0").output);
    ASSERT_EQ(expected.size(), 1u);
    {
      RecordView v(r.record);
      ASSERT_EQ(v.status(), 0);
      // The scalar is the second item of the block, one item size from its start.
      TemplateItemRef item(v.fixed() + kTemplateItemSize);
      const std::uint8_t* oid = v.fixed() + item.oid_offset();
      std::string name;
      for (WORD i = 0; i < ReadLe16(oid); ++i) name += "." + std::to_string(ReadLe16(oid + 2 + 2 * i));
      EXPECT_EQ(name, expected[0].first);
      EXPECT_EQ(item.type(), kTypeOctets);
      // The found text does not fit the four bytes of room. It comes in a block of its own, a
      // length word followed by the characters, and FreeRecord releases that block with the
      // record.
      HGLOBAL block = v.rec().hpd_hData();
      ASSERT_TRUE(block);
      auto* d = static_cast<std::uint8_t*>(GlobalLock(block));
      EXPECT_EQ(Quoted(d + 2, ReadLe16(d)), expected[0].second);
      // Unlocked before FreeRecord, which frees this block too.
      GlobalUnlock(block);
    }
    FreeRecord(r.record);
    station_->Stop();
  });
}

TEST_F(TranslatorPeer, SetIsReadBackWithSnmpget) {
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    std::vector<std::uint8_t> value(4);
    // 777 differs from the configured 401, so reading it back proves that the set reached the
    // agent.
    WriteLe32(value.data(), 777);
    HGLOBAL h = Record({.service = kSetScalar, .dataLen = 4, .community = "private", .data = value});
    XltrResult r = station_->Run(h);
    ASSERT_TRUE(r.record);
    {
      RecordView v(r.record);
      EXPECT_EQ(v.status(), 0);
    }
    FreeRecord(r.record);
    station_->Stop();
  });
  // Compares name and value together through snmpget, independently of what the translator
  // reported.
  EXPECT_EQ(ParseWalk(agent_->Get(kScalar + ".0").output), Lines({{kScalar + ".0", "777"}}));
}

// One failing request and the status its record must end with.
struct ErrorCase {
  const char* name;
  Service service;
  const char* community;
  int status;
};

class TranslatorPeerErrors : public TranslatorPeer, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(TranslatorPeerErrors, AgentErrorsAndSilenceBecomeTheirStatus) {
  const ErrorCase& c = GetParam();
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    std::vector<std::uint8_t> data(8);
    // The eight bytes serve the sets in the list: as the text "abc" for the wrong type, and by
    // their first four as an integer for the read-only case.
    std::memcpy(data.data(), "abc", 3);
    HGLOBAL h = Record({.service = c.service, .dataLen = 8, .timeoutMs = 1200, .community = c.community, .data = data});
    XltrResult r = station_->Run(h);
    ASSERT_TRUE(r.record);
    {
      RecordView v(r.record);
      EXPECT_EQ(v.status(), c.status);
    }
    FreeRecord(r.record);
    // A request that was refused or timed out must not leave a send open in the link library.
    EXPECT_EQ(links::OutstandingSends("WSLINK.DLL"), 0);
    station_->Stop();
  });
}

// An SNMPv1 agent answers noSuchName for the missing object and also for a write under a read-only
// community, hence 52 twice, and badValue gives 53. An unknown community gets no answer at all, so
// that case can only end by timeout.
INSTANTIATE_TEST_SUITE_P(TranslatorPeer, TranslatorPeerErrors,
                         ::testing::Values(ErrorCase{"NoSuchName", kGetMissing, "public", 52},
                                           ErrorCase{"BadValue", kSetWrongType, "private", 53},
                                           ErrorCase{"ReadOnlyCommunitySet", kSetScalar, "public", 52},
                                           ErrorCase{"WrongCommunity", kGetScalars, "not-this-one", kStTimeout}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranslatorPeer, SilentAgentTimesOutAndIsAskedOnce) {
  UdpProxy silent("127.0.0.1", 0, "127.0.0.1", agent_->port());
  ASSERT_TRUE(silent.ok());
  // Dropping the second and third as well means that repeats would be lost too and show up in the
  // count below, not as an answer.
  silent.DropRequests({1, 2, 3});
  // Replaces the settings from SetUp, so that the translator talks to the proxy instead of the
  // agent.
  station_->Settings(silent.port(), trapPort_);
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    HGLOBAL h = Record({.service = kGetScalars, .dataLen = 64, .timeoutMs = 1200});
    XltrResult r = station_->Run(h);
    ASSERT_TRUE(r.record);
    {
      RecordView v(r.record);
      EXPECT_EQ(v.status(), kStTimeout);
    }
    FreeRecord(r.record);
    station_->Stop();
  });
  EXPECT_EQ(silent.requests(), 1);
}

// The plain case: one walk with room to spare, compared line by line with snmpwalk's output for
// the same table.
TEST_F(TranslatorPeer, WalkMatchesSnmpwalkRowByRow) {
  Lines columns[3];
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    // Thirty rows of room for 25, so the walk ends at the end of the table and not because the
    // data area is full.
    XltrResult r = station_->Run(TableWalk(kRows + 5));
    ASSERT_TRUE(r.record);
    {
      RecordView v(r.record);
      ASSERT_EQ(v.status(), 0);
      EXPECT_EQ(ReadLe16(v.fixed() + 4), kRows);
      TableLines(v, columns);
    }
    FreeRecord(r.record);
    // A finished walk must not leave a request waiting in the translator.
    EXPECT_EQ(PendingRequestCount(), 0);
    station_->Stop();
  });
  EXPECT_EQ(Joined(columns), agent_->Walk(kTable));
}

// A data area of ten rows ends each pass with 58 after nine; the repost goes
// on after the last row held, and the passes together are the whole table.
TEST_F(TranslatorPeer, FullDataAreaEndsWith58AndTheRepostGoesOnFromTheLastRowHeld) {
  Lines columns[3];
  std::vector<int> statuses, rows;
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    std::uint32_t from = 0;
    // The limit of ten passes keeps a walk that makes no progress from looping for ever. The pass
    // number doubles as the tag, so the records differ.
    for (WORD pass = 1; pass <= 10; ++pass) {
      XltrResult r = station_->Run(TableWalk(10, from, pass));
      ASSERT_TRUE(r.record);
      bool more = false;
      {
        RecordView v(r.record);
        statuses.push_back(v.status());
        rows.push_back(ReadLe16(v.fixed() + 4));
        TableLines(v, columns);
        // The record is freed after this block, so the next start index has to be copied out here.
        from = ReadLe32(v.fixed());  // the index of the last row read
        more = v.status() == kStDataAreaFull;
      }
      FreeRecord(r.record);
      if (!more) break;
    }
    station_->Stop();
  });
  EXPECT_EQ(statuses, (std::vector<int>{kStDataAreaFull, kStDataAreaFull, 0}));
  // The passes start from 0, 9 and 18 and bring rows 1 to 9, 10 to 18 and 19 to 25.
  EXPECT_EQ(rows, (std::vector<int>{9, 9, 7}));
  EXPECT_EQ(Joined(columns), agent_->Walk(kTable));
}

// Both ends of the range belong to it: a start of 5 and an end of 12 must give eight rows.
TEST_F(TranslatorPeer, RangedWalkReturnsTheRowsFromStartToEnd) {
  Lines got;
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    std::vector<std::uint8_t> fixed(10);
    WriteLe32(fixed.data(), 5);
    WriteLe32(fixed.data() + 4, 12);
    HGLOBAL h = Record({.service = kRangedWalk, .fixedSize = 10, .dataLen = 100, .hasData = false, .fixed = fixed});
    XltrResult r = station_->Run(h);
    ASSERT_TRUE(r.record);
    {
      RecordView v(r.record);
      ASSERT_EQ(v.status(), 0);
      const WORD n = ReadLe16(v.fixed() + 8);
      for (WORD i = 0; i < n; ++i) {
        // The template keeps just the value column. A row's value equals its index in this table,
        // so it supplies both the OID and the value.
        const std::uint32_t value = ReadLe32(v.inlineData(10) + 4 * i);
        got.emplace_back(kTable + ".1.1." + std::to_string(value), std::to_string(value));
      }
    }
    FreeRecord(r.record);
    station_->Stop();
  });
  Lines column = agent_->Walk(kTable + ".1.1");
  ASSERT_EQ(column.size(), std::size_t(kRows));
  // Rows count from 1 and the list from 0, so elements 4 up to but not including 12 are rows 5 to
  // 12.
  EXPECT_EQ(got, Lines(column.begin() + 4, column.begin() + 12));
}

// A ranged walk starts at its start index itself, so its repost after 58 gets
// the last row held once more; dropping that one row, the passes together are
// the range as snmpwalk sees it.
TEST_F(TranslatorPeer, RangedWalkRepostStartsAgainAtTheLastRowHeld) {
  std::vector<std::vector<std::uint32_t>> passes;
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    std::uint32_t from = 1;
    // Twenty passes are an upper limit, in case a repost does not get ahead.
    for (WORD tag = 1; tag <= 20; ++tag) {
      std::vector<std::uint8_t> fixed(10);
      WriteLe32(fixed.data(), from);
      // The end stays at 20 in each pass and only the start moves.
      WriteLe32(fixed.data() + 4, 20);
      // Twenty bytes are room for five rows of four bytes, so a range of twenty rows cannot fit in
      // one pass.
      XltrResult r = station_->Run(
          Record({.service = kRangedWalk, .fixedSize = 10, .dataLen = 20, .hasData = false, .tag = tag, .fixed = fixed}));
      ASSERT_TRUE(r.record);
      bool more = false;
      {
        RecordView v(r.record);
        std::vector<std::uint32_t> rows;
        for (WORD i = 0; i < ReadLe16(v.fixed() + 8); ++i) rows.push_back(ReadLe32(v.inlineData(10) + 4 * i));
        passes.push_back(rows);
        from = ReadLe32(v.fixed());
        more = v.status() == kStDataAreaFull;
        if (!more) {
          EXPECT_EQ(v.status(), 0);
        }
      }
      FreeRecord(r.record);
      if (!more) break;
    }
    station_->Stop();
  });
  // With a single pass there would be no repost to look at. How many rows each pass holds is left
  // open.
  ASSERT_GT(passes.size(), 1u);
  Lines got;
  for (std::size_t p = 0; p < passes.size(); ++p) {
    ASSERT_FALSE(passes[p].empty());
    for (std::size_t i = 0; i < passes[p].size(); ++i) {
      // From the second pass on, the first row must equal the last of the pass before. It is
      // checked and then left out, so that the joined list has no row twice.
      if (p > 0 && i == 0) {
        EXPECT_EQ(passes[p][0], passes[p - 1].back()) << "pass " << p << " starts at the last row held";
        continue;
      }
      got.emplace_back(kTable + ".1.1." + std::to_string(passes[p][i]), std::to_string(passes[p][i]));
    }
  }
  Lines column = agent_->Walk(kTable + ".1.1");
  EXPECT_EQ(got, Lines(column.begin(), column.begin() + 20));
}

// Runs three walks in one session, for an address index, a string index and a column with a gap.
TEST_F(TranslatorPeer, WalksByAddressByNameAndOfASparseTableMatchSnmpwalk) {
  Lines byAddress, byName, sparse;
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    {
      std::vector<std::uint8_t> fixed(13);
      // The index field starts with its kind byte. The zero address behind it sorts before the
      // table's first row.
      fixed[0] = corlan::kNetAddrIp;
      XltrResult r = station_->Run(
          Record({.service = kWalkByAddress, .fixedSize = 13, .dataLen = 150, .hasData = false, .fixed = fixed}));
      ASSERT_TRUE(r.record);
      {
        RecordView v(r.record);
        ASSERT_EQ(v.status(), 0);
        // The second column is gathered apart and appended afterwards, because snmpwalk prints the
        // whole first column before it.
        Lines values;
        for (WORD i = 0; i < ReadLe16(v.fixed() + 11); ++i) {
          // A row is 15 bytes: a kind byte and address in a field of 11, then the integer at 11.
          // The 150 bytes of data hold ten such rows, more than the four in the table.
          const std::uint8_t* row = v.inlineData(13) + 15 * i;
          EXPECT_EQ(row[0], corlan::kNetAddrIp);
          byAddress.emplace_back(kByAddress + ".1.1." + IpText(row + 1), IpText(row + 1));
          values.emplace_back(kByAddress + ".1.2." + IpText(row + 1), std::to_string(ReadLe32(row + 11)));
        }
        byAddress.insert(byAddress.end(), values.begin(), values.end());
      }
      FreeRecord(r.record);
    }
    {
      XltrResult r = station_->Run(Record(
          {.service = kWalkByName, .fixedSize = 18, .dataLen = 200, .hasData = false, .fixed = std::vector<std::uint8_t>(18)}));
      ASSERT_TRUE(r.record);
      {
        RecordView v(r.record);
        ASSERT_EQ(v.status(), 0);
        Lines values;
        for (WORD i = 0; i < ReadLe16(v.fixed() + 16); ++i) {
          const std::uint8_t* row = v.inlineData(18) + 20 * i;
          // The names are at most seven characters in a field of 16, so a zero byte ends them. The
          // length arc of the index is worked out from the name again.
          std::string name(reinterpret_cast<const char*>(row));
          const std::string index = "." + std::to_string(name.size()) + Dotted(name);
          byName.emplace_back(kByName + ".1.1" + index, "\"" + name + "\"");
          values.emplace_back(kByName + ".1.2" + index, std::to_string(ReadLe32(row + 16)));
        }
        byName.insert(byName.end(), values.begin(), values.end());
      }
      FreeRecord(r.record);
    }
    {
      XltrResult r = station_->Run(Record(
          {.service = kWalkSparse, .fixedSize = 6, .dataLen = 100, .hasData = false, .fixed = std::vector<std::uint8_t>(6)}));
      ASSERT_TRUE(r.record);
      {
        RecordView v(r.record);
        ASSERT_EQ(v.status(), 0);
        // The index of each row is not kept per row: the values tell it (i * 7).
        for (WORD i = 0; i < ReadLe16(v.fixed() + 4); ++i) {
          // Values are seven times the index: 14, 119 and 2100 stand for rows 2, 17 and 300. Row 5
          // has no value in this column and must not appear.
          const std::uint32_t value = ReadLe32(v.inlineData(6) + 4 * i);
          sparse.emplace_back(kSparse + ".1.2." + std::to_string(value / 7), std::to_string(value));
        }
      }
      FreeRecord(r.record);
    }
    station_->Stop();
  });
  EXPECT_EQ(byAddress, agent_->Walk(kByAddress));
  EXPECT_EQ(byName, agent_->Walk(kByName));
  EXPECT_EQ(sparse, agent_->Walk(kSparse + ".1.2"));
}

// One pattern of losses and what the walk must look like after it. Lost requests are named by
// their number at the proxy, counted from 1 with repeats included.
struct LossCase {
  const char* name;
  std::set<int> lostRequests;
  int status;
  int rows;
  int requests;  // the proxy saw
};

class TranslatorPeerLoss : public TranslatorPeer, public ::testing::WithParamInterface<LossCase> {};

// Each row of a walk is asked for again once when its get-next goes unanswered.
TEST_P(TranslatorPeerLoss, WalkThroughALossyProxy) {
  const LossCase& c = GetParam();
  UdpProxy proxy("127.0.0.1", 0, "127.0.0.1", agent_->port());
  ASSERT_TRUE(proxy.ok());
  proxy.DropRequests(c.lostRequests);
  station_->Settings(proxy.port(), trapPort_);
  Lines columns[3];
  // Values that no outcome can have, so the checks below fail if the task ends before reading the
  // record.
  int status = -1, rows = -1;
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    // Each lost request costs a full timeout of 1200 ms before the walk goes on, so the wait is
    // given more time.
    XltrResult r = station_->Run(TableWalk(kRows + 5), std::chrono::seconds(30));
    ASSERT_TRUE(r.record);
    {
      RecordView v(r.record);
      status = v.status();
      rows = ReadLe16(v.fixed() + 4);
      TableLines(v, columns);
    }
    FreeRecord(r.record);
    station_->Stop();
  });
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(rows, c.rows);
  EXPECT_EQ(proxy.requests(), c.requests);
  // A walk that timed out holds just its first rows, which cannot equal the whole table.
  if (c.status == 0) {
    EXPECT_EQ(Joined(columns), agent_->Walk(kTable));
  }
}

// With {3, 4} lost, requests 1 and 2 bring rows 1 and 2, request 3 for the third row is lost and
// so is its repeat, number 4: two rows and four requests. With {2, 5, 9} each loss hits a
// different row, so each repeat gets through and 26 requests become 29.
INSTANTIATE_TEST_SUITE_P(TranslatorPeer, TranslatorPeerLoss,
                         ::testing::Values(
                             // 25 rows and the get-next past the table: 26 requests, one more for the loss.
                             LossCase{"OneLostRowIsAskedAgain", {3}, 0, kRows, kRows + 2},
                             LossCase{"LostTwiceInARowTimesOut", {3, 4}, kStTimeout, 2, 4},
                             LossCase{"OneLossPerRowIsSurvived", {2, 5, 9}, 0, kRows, kRows + 4}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OnceCase {
  const char* name;
  Service service;
};

class TranslatorPeerOnce : public TranslatorPeer, public ::testing::WithParamInterface<OnceCase> {};

// The counterpart to the lossy walk: these services get no second try, so one lost request has to
// end in a timeout.
TEST_P(TranslatorPeerOnce, GetGetNextAndSetAreNeverSentTwice) {
  UdpProxy proxy("127.0.0.1", 0, "127.0.0.1", agent_->port());
  ASSERT_TRUE(proxy.ok());
  // Only the first request is lost. A repeat would reach the agent and be answered, which would
  // show in both the status and the count.
  proxy.DropRequests({1});
  station_->Settings(proxy.port(), trapPort_);
  const std::size_t fixedSize = 96;
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    HGLOBAL h;
    if (GetParam().service == kGetScalars) {
      h = Record({.service = kGetScalars, .dataLen = 64, .timeoutMs = 800});
    } else if (GetParam().service == kSetScalar) {
      h = Record({.service = kSetScalar, .dataLen = 4, .timeoutMs = 800, .community = "private",
                  .data = std::vector<std::uint8_t>(4)});
    } else {
      // The GetNext case lands here. Its service value only selects this branch, and the request
      // uses the template built into the record.
      h = Record({.service = WORD(kServiceInlineTemplate | 21), .fixedSize = fixedSize, .dataLen = 4,
                  .timeoutMs = 800,
                  .fixed = TemplateBuilder(kKindGetNext, WORD(fixedSize))
                               .Scalar(Oid(kScalar), kTypeInteger, 0, 4)
                               .BuildBlock(fixedSize)});
    }
    XltrResult r = station_->Run(h);
    ASSERT_TRUE(r.record);
    {
      RecordView v(r.record);
      EXPECT_EQ(v.status(), kStTimeout);
    }
    FreeRecord(r.record);
    // Long past a second timeout: still nothing more went out.
    station_->PumpFor(std::chrono::milliseconds(2000));
    station_->Stop();
  });
  EXPECT_EQ(proxy.requests(), 1);
}

INSTANTIATE_TEST_SUITE_P(TranslatorPeer, TranslatorPeerOnce,
                         ::testing::Values(OnceCase{"Get", kGetScalars}, OnceCase{"GetNext", kGetMissing},
                                           OnceCase{"Set", kSetScalar}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- traps ---

struct TrapSeen {
  // The parts of a trap record that the tests compare, copied out so that the record can be freed
  // first. The OID is kept in dotted form with a leading dot.
  std::string agent;
  DWORD generic = 0, specific = 0;
  std::string community, enterprise;
};

// Unpacks a trap record without freeing it. ASSERT cannot be used in a function that returns a
// value, so a failed lock is reported by EXPECT and followed by a return.
TrapSeen ReadTrapRecord(HGLOBAL h) {
  TrapSeen seen;
  RecordView v(h);
  EXPECT_TRUE(v.ok());
  if (!v.ok()) return seen;
  EXPECT_EQ(v.rec().hpd_service(), kServiceTrapRecord);
  const std::size_t fixed = v.rec().hpd_fixedSize();
  // The trap information follows the fixed part, and its size is what remains of the block after
  // the header and that part.
  TrapInfoRef info(v.inlineData(fixed), GlobalSize(h) - kHpdShortHeaderSize - fixed);
  EXPECT_TRUE(info.Valid());
  seen.agent = IpText(info.agent().address());
  seen.generic = info.generic();
  seen.specific = info.specific();
  seen.community = std::string(info.community());
  for (std::size_t i = 0; i < info.oid_count(); ++i) seen.enterprise += "." + std::to_string(info.oid(i));
  return seen;
}

// Arguments of an SNMPv1 trap: after the target come the enterprise, the agent address, generic 6
// for an enterprise-specific trap, specific 17 and the uptime, then one integer object with the
// value 42. The agent address is data inside the trap and need not be the sender's.
std::vector<std::string> SnmptrapArgs(std::uint16_t port) {
  return {*FindProgram("snmptrap"), "-v", "1", "-c", "public", "-m", "", "127.0.0.1:" + std::to_string(port),
          kOurs + ".1", "127.0.0.2", "6", "17", "", kOurs + ".1.1.0", "i", "42"};
}

TEST_F(TranslatorPeer, TrapModeTurnsSnmptrapIntoATrapRecord) {
  std::vector<TrapSeen> seen;
  RunInTask([&] {
    ASSERT_EQ(station_->Start(1), 0);
    // Checked before sending, because SNMPv1 traps are not acknowledged: one sent to a wrong port
    // would just be lost and the wait below would run out.
    ASSERT_EQ(links::SessionPort("WSLINK.DLL", 2), trapPort_);
    RunResult sent = RunProgram(SnmptrapArgs(trapPort_));
    ASSERT_EQ(sent.exitCode, 0) << sent.errors;
    // The exit code of snmptrap only says that the trap was sent, so its arrival has to be waited
    // for while messages are pumped.
    ASSERT_TRUE(station_->PumpUntil(
        [&] {
          for (const XltrResult& r : XltrStation::Results()) {
            if (r.message == WM_XLTR_TRAP) return true;
          }
          return false;
        },
        std::chrono::seconds(10)));
    for (const XltrResult& r : XltrStation::Results()) {
      if (r.message != WM_XLTR_TRAP) continue;
      seen.push_back(ReadTrapRecord(r.record));
      FreeRecord(r.record);
    }
    station_->Stop();
  });
  // Exactly one, so a trap that is reported twice fails too.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].agent, "127.0.0.2");
  EXPECT_EQ(seen[0].generic, 6u);
  EXPECT_EQ(seen[0].specific, 17u);
  EXPECT_EQ(seen[0].community, "public");
  EXPECT_EQ(seen[0].enterprise, kOurs + ".1");
}

// Hands a real datagram to the decoder directly, without the link library in between.
TEST_F(TranslatorPeer, CapturedTrapBytesThroughProcessDataServer) {
  // What snmptrap puts on the wire, caught on a plain socket.
  const std::uint16_t port = FreeUdpPort();
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  // The socket is bound before snmptrap runs, so that the kernel keeps the datagram for it.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  RunResult sent = RunProgram(SnmptrapArgs(port));
  ASSERT_EQ(sent.exitCode, 0) << sent.errors;
  std::vector<std::uint8_t> bytes(4096);
  // snmptrap has ended by now and loopback delivery is immediate, so the datagram is already
  // queued. Without it the call returns at once and the check below fails, where a blocking read
  // would hang.
  ssize_t n = ::recv(fd, bytes.data(), bytes.size(), MSG_DONTWAIT);
  ::close(fd);
  ASSERT_GT(n, 0);
  // Cut to the datagram's length, which is then passed on as its size.
  bytes.resize(std::size_t(n));
  TrapSeen seen;
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    HGLOBAL h = hProcessSNMPDataServer(WORD(bytes.size()), bytes.data(), nullptr);
    ASSERT_TRUE(h);
    seen = ReadTrapRecord(h);
    FreeRecord(h);
    // Gives a message that should not be there time to arrive before the results are searched.
    station_->PumpFor(std::chrono::milliseconds(100));
    for (const XltrResult& r : XltrStation::Results()) EXPECT_NE(r.message, WM_XLTR_TRAP) << "not posted outside trap mode";
    station_->Stop();
  });
  EXPECT_EQ(seen.agent, "127.0.0.2");
  EXPECT_EQ(seen.specific, 17u);
  EXPECT_EQ(seen.enterprise, kOurs + ".1");
}

TEST_F(TranslatorPeer, SendTrapIsReceivedAndPrintedBySnmptrapd) {
  std::string error;
  // Takes the trap port from SetUp, which is the one already in the translator's settings, and
  // must be listening before the trap goes out.
  auto receiver = Snmptrapd::Start("127.0.0.1", trapPort_, &error);
  ASSERT_TRUE(receiver) << error;
  RunInTask([&] {
    ASSERT_EQ(station_->Start(), 0);
    // The arcs of kOurs + ".1" as words; 63217 still fits, as a word holds up to 65535.
    const std::vector<WORD> enterprise = {1, 3, 6, 1, 4, 1, 63217, 1};
    const std::size_t infoSize = TrapInfoSizeFor(enterprise.size());
    // The trap's header data travel in a block of their own, while the value of its object lies
    // inline in the record.
    HGLOBAL info = GlobalAlloc(kHpdAllocFlags, DWORD(infoSize));
    {
      auto* p = static_cast<std::uint8_t*>(GlobalLock(info));
      TrapInfoRef t(p, infoSize);
      t.set_size_word(WORD(infoSize));
      const std::uint8_t agentAddress[4] = {127, 0, 0, 7};
      t.agent().set_kind(corlan::kNetAddrIp);
      std::memcpy(t.agent().address(), agentAddress, 4);
      t.set_generic(6);
      t.set_specific(23);
      t.set_time(1234);
      t.set_community("public");
      t.set_oid_count(WORD(enterprise.size()));
      for (std::size_t i = 0; i < enterprise.size(); ++i) t.set_oid(i, enterprise[i]);
      GlobalUnlock(info);
    }
    std::vector<std::uint8_t> value(4);
    WriteLe32(value.data(), 99);
    HGLOBAL h = Record({.service = kSendTrap, .dataLen = 4, .data = value});
    {
      RecordView v(h);
      // MakeRecord has put the data inline and left this handle unused. From here on the record
      // owns the block, and FreeRecord releases both.
      v.rec().set_hpd_hData(info);
    }
    XltrResult r = station_->Run(h);
    // A sent trap is reported by its own message and not as an ordinary result.
    EXPECT_EQ(r.message, WM_XLTR_TRAPSENT);
    {
      RecordView v(h);
      EXPECT_EQ(v.status(), 0);
    }
    FreeRecord(h);
    station_->Stop();
  });
  // The receiver is a separate process, so the trap may be printed only after the translator has
  // reported it sent.
  ASSERT_TRUE(receiver->WaitForTraps(1)) << receiver->Log();
  const std::string line = receiver->Traps()[0];
  EXPECT_NE(line.find("127.0.0.7 6 .23"), std::string::npos) << line;
  // The template names the object .1.1 and the trap carries it as the instance .1.1.0, with the 99
  // from the inline data.
  EXPECT_NE(line.find(kOurs + ".1.1.0 = INTEGER: 99"), std::string::npos) << line;
}

}  // namespace
