// Table walks through a fake agent: rows, the end of the table, the full data
// area and its continuation, noSuchName, ranged walks, packed records, and the
// one retransmission per row.
#include "engine_fixture.h"

namespace enginetest {
namespace {

using win::testing::RunInTask;

const pduforms::Oid16 kIfIndex{1, 3, 6, 1, 2, 1, 2, 2, 1, 1};
const pduforms::Oid16 kIfInOctets{1, 3, 6, 1, 2, 1, 2, 2, 1, 10};
const pduforms::Oid16 kPacked{1, 3, 6, 1, 4, 1, 63217, 5, 1};

// Gives the OID of one cell, the column followed by the row's index: row 2 of kIfIndex ends in
// 1.2.
snmp::Oid Dot(const pduforms::Oid16& base, std::uint32_t index) {
  snmp::Oid o(base.begin(), base.end());
  o.push_back(index);
  return o;
}

// Fixed area: index (4 bytes) at 0, rows field (2 bytes) at 4. Rows: ifIndex
// and ifInOctets, 8 bytes each.
constexpr std::size_t kFixed = 6;
// Two 4-byte cells: ifIndex at 0 and ifInOctets at 4.
constexpr WORD kRowBytes = 8;

class Walks : public Engine {
 protected:
  // Fills two columns with rows 1 to 3, the counters being 1000, 2000 and 3000. The extra object
  // in column 11 gives a get-next after the last counter something to return, so a walk of
  // template 4 ends by leaving its columns and not with noSuchName.
  void SetUp() override {
    Engine::SetUp();
    for (std::uint32_t i = 1; i <= 3; ++i) {
      Agent::mib[Dot(kIfIndex, i)] = Int(std::int32_t(i));
      Agent::mib[Dot(kIfInOctets, i)] = snmp::Value::Unsigned(snmp::tag::Counter, 1000 * i);
    }
    Agent::mib[{1, 3, 6, 1, 2, 1, 2, 2, 1, 11, 1}] = Int(0);  // past the walked columns
    // The key is the service number a record asks for. Both columns take their index from the same
    // 4 bytes at fixed offset 0, so one stored index moves the whole row on.
    Forms::templates[4] = TemplateBuilder(kKindWalk, kFixed)
                              .Rows(4, 2, kRowBytes)
                              .Indexed(kIfIndex, kTypeInteger, 0, 4)
                              .Index(kTypeInteger, 0, 4)
                              .Indexed(kIfInOctets, kTypeCounter, 4, 4)
                              .Index(kTypeInteger, 0, 4)
                              .Build();
    // Only the counter column: its walk ends with noSuchName after the last row.
    Forms::templates[5] = TemplateBuilder(kKindWalk, kFixed)
                              .Rows(4, 2, 4)
                              .Indexed({1, 3, 6, 1, 2, 1, 2, 2, 1, 11}, kTypeInteger, 0, 4)
                              .Index(kTypeInteger, 0, 4)
                              .Build();
    // Ranged: index at 0, end index at 4, rows at 8.
    Forms::templates[6] = TemplateBuilder(kKindRangedWalk, 10)
                              .Rows(8, 2, 4)
                              .Indexed(kIfInOctets, kTypeCounter, 0, 4)
                              .Index(kTypeInteger, 0, 4)
                              .EndIndex(kTypeInteger, 4, 4)
                              .Build();
  }
  // Pads the fixed area with zeros to fixedSize. With nothing given the start index is 0 and the
  // walk begins before row 1; passing on the fixed area of an earlier record continues that walk.
  // Callers that post a second record give it another tag.
  HGLOBAL Walk(WORD service, WORD dataLen, std::vector<std::uint8_t> fixed = {}, WORD tag = 1,
               std::size_t fixedSize = kFixed) {
    fixed.resize(fixedSize);
    return MakeRecord(reply_, RecordSpec{.service = service, .fixedSize = fixedSize, .dataLen = dataLen,
                                         .hasData = false, .tag = tag, .fixed = fixed});
  }
  // The row count sits at offset 4 in the plain and packed templates; the ranged one has its end
  // index there and keeps the count at 8.
  static WORD Rows(const View& v, std::size_t at = 4) { return ReadLe16(v.fixed() + at); }
};

TEST_F(Walks, ThreeRowsWithRoomForTenEndAtTheTablesEnd) {
  RunInTask([&] {
    Start();
    Result r = Run(Walk(4, 10 * kRowBytes));
    {
    View v(r.record);
    EXPECT_EQ(v.status(), 0);
    EXPECT_EQ(Rows(v), 3);
    // The record keeps the size it was posted with, room for ten rows, though only three are
    // filled.
    EXPECT_EQ(v.size(), kHpdShortHeaderSize + kFixed + 10 * kRowBytes);
    for (std::uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(ReadLe32(v.inlineData(kFixed) + i * kRowBytes), i + 1);
      EXPECT_EQ(ReadLe32(v.inlineData(kFixed) + i * kRowBytes + 4), 1000 * (i + 1));
    }
    // Three requests bring the rows and the fourth finds the end. Each one asks from the index of
    // the row before it.
    EXPECT_EQ(Agent::requests.size(), 4u);
    EXPECT_EQ(Agent::requests[1].varbinds[0].oid, Dot(kIfIndex, 1));
    EXPECT_EQ(PendingRequestCount(), 0);
    }
    iDeInitXltr();
    EXPECT_TRUE(win::ledger::NothingLocked());
  });
}

// The area holds 16 bytes, two rows, but the first walk stops after one row with the area-full
// status. The fixed area then holds index 1, and a new record with that fixed area goes on with
// row 2, so no row is lost or repeated.
TEST_F(Walks, FullDataAreaEndsWith58AndTheRepostGoesOnFromTheLastRowHeld) {
  RunInTask([&] {
    Start();
    // Room for exactly two rows: the second is not asked for.
    Result r = Run(Walk(4, 2 * kRowBytes));
    std::vector<std::uint8_t> fixed(kFixed);
    {
      View v(r.record);
      EXPECT_EQ(v.status(), kStDataAreaFull);
      EXPECT_EQ(Rows(v), 1);
      EXPECT_EQ(ReadLe32(v.fixed()), 1u);  // the index of the last row read
      // Copies out the index and the row count, which is all the state the continuation needs.
      std::memcpy(fixed.data(), v.fixed(), kFixed);
    }
    EXPECT_EQ(Agent::requests.size(), 1u);
    Result again = Run(Walk(4, 2 * kRowBytes, fixed, 2));
    View w(again.record);
    EXPECT_EQ(w.status(), kStDataAreaFull);
    EXPECT_EQ(Agent::requests[1].varbinds[0].oid, Dot(kIfIndex, 1));
    EXPECT_EQ(ReadLe32(w.inlineData(kFixed)), 2u);
    iDeInitXltr();
  });
}

// Column 11 has the single instance 1 and nothing lies behind it, so the second get-next is
// answered with noSuchName. With one row already stored that is a normal end, status 0. With the
// MIB emptied the very first request gets the same answer, and status 52 is returned with no rows.
TEST_F(Walks, NoSuchNameEndsAWalkNormallyOnlyAfterARow) {
  RunInTask([&] {
    Start();
    Result one = Run(Walk(5, 40));
    {
      View v(one.record);
      EXPECT_EQ(v.status(), 0);
      EXPECT_EQ(Rows(v), 1);
    }
    Agent::mib.clear();
    Result none = Run(Walk(5, 40, {}, 2));
    View v(none.record);
    EXPECT_EQ(v.status(), 52);
    EXPECT_EQ(Rows(v), 0);
    iDeInitXltr();
  });
}

struct Loss {
  const char* name;
  std::set<int> dropped;  // which datagrams (1-based) the agent never sees
  int status;
  WORD rows;
  // Counts every datagram sent, the dropped ones and the repeats included.
  std::size_t sends;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const Loss& c, std::ostream* os) { *os << c.name; }

class WalkLoss : public Walks, public ::testing::WithParamInterface<Loss> {};

TEST_P(WalkLoss, OneRetransmissionPerRow) {
  const Loss& c = GetParam();
  int n = 0;
  // Counts from 1 to match `dropped`. Returning without serving leaves the request unanswered, so
  // the engine has to run into its timeout.
  Net::onSend = [&](const Sent& s) {
    if (c.dropped.count(++n)) return;
    Agent::Serve(s);
  };
  RunInTask([&] {
    Start();
    Result r = Run(Walk(4, 10 * kRowBytes));
    View v(r.record);
    EXPECT_EQ(v.status(), c.status);
    EXPECT_EQ(Rows(v), c.rows);
    EXPECT_EQ(Net::sent.size(), c.sends);
    // A retransmission asks for the same row under a new id.
    if (c.dropped.count(2) && !c.dropped.count(1) && Net::sent.size() > 2) {
      // With datagram 1 answered and 2 lost, sent[1] is the lost request for the second row and
      // sent[2] its repeat. In the other cases these two positions would not hold such a pair.
      snmp::Message lost, resent;
      snmp::Decode(Net::sent[1].bytes, lost);
      snmp::Decode(Net::sent[2].bytes, resent);
      EXPECT_EQ(lost.varbinds, resent.varbinds);
      EXPECT_NE(lost.requestId, resent.requestId);
    }
    iDeInitXltr();
  });
}

// A full walk takes 4 datagrams, and a lost one adds its repeat: one loss gives 5, and losing 2
// and 4 gives 6, since each row has a repeat of its own. Losing 2 and 3 uses up the second row's
// only repeat, so the walk times out after 3 datagrams and keeps row 1. Losing 1 and 2 does the
// same before any row is held.
INSTANTIATE_TEST_SUITE_P(Cases, WalkLoss,
                         ::testing::Values(Loss{"NoneLost", {}, 0, 3, 4}, Loss{"OneLost", {2}, 0, 3, 5},
                                           Loss{"OneLostInTwoRows", {2, 4}, 0, 3, 6},
                                           Loss{"TwiceInARow", {2, 3}, kStTimeout, 1, 3},
                                           Loss{"FirstTwice", {1, 2}, kStTimeout, 0, 2}),
                         [](const ::testing::TestParamInfo<Loss>& i) { return std::string(i.param.name); });

TEST_F(Walks, RangedWalkStartsAtItsStartAndStopsPastItsEnd) {
  RunInTask([&] {
    Start();
    std::vector<std::uint8_t> fixed(10);
    // Start and end are both 2. A get-next returns what follows the index it names, so the engine
    // has to ask from 1 to get row 2 itself. Row 3 is past the end and is not stored, which leaves
    // one row with 2000.
    WriteLe32(fixed.data(), 2);
    WriteLe32(fixed.data() + 4, 2);
    Result r = Run(Walk(6, 40, fixed, 1, 10));
    {
      View v(r.record);
      EXPECT_EQ(v.status(), 0);
      EXPECT_EQ(Rows(v, 8), 1);
      EXPECT_EQ(ReadLe32(v.inlineData(10)), 2000u);
    }
    // The first get-next asks for the row before the start index.
    EXPECT_EQ(Agent::requests[0].varbinds[0].oid, Dot(kIfInOctets, 1));

    std::size_t sent = Net::sent.size();
    // A start of 5 with an end of 3 can match no row. It is refused before anything is sent, hence
    // the unchanged number of datagrams.
    WriteLe32(fixed.data(), 5);
    WriteLe32(fixed.data() + 4, 3);
    Result past = Run(Walk(6, 40, fixed, 2, 10));
    EXPECT_EQ(View(past.record).status(), kStStartPastEnd);
    EXPECT_EQ(Net::sent.size(), sent);
    iDeInitXltr();
  });
}

// A row answered with fewer varbinds than the template asks for is not a
// whole row: the walk ends with 34 and counts only the rows before it.
TEST_F(Walks, RowWithFewerVarbindsThanTheTemplateEndsWith34) {
  // The datagram being sent is already in Net::sent here, so a size of 2 means the request for row
  // 2. Its answer loses the last varbind, the counter, while the index cell still arrives.
  Net::onSend = [](const Sent& s) {
    snmp::Message req;
    ASSERT_EQ(snmp::Decode(s.bytes, req), snmp::Error::Ok);
    snmp::Message answer = Agent::Answer(req);
    if (Net::sent.size() == 2) answer.varbinds.pop_back();
    Net::Arrive(Agent::Encode(answer), s.link);
  };
  RunInTask([&] {
    Start();
    Result r = Run(Walk(4, 10 * kRowBytes));
    {
      View v(r.record);
      EXPECT_EQ(v.status(), kStInstanceMismatch);
      EXPECT_EQ(Rows(v), 1);
    }
    // The short answer ends the walk at once: it is not asked for again, and neither a pending
    // entry nor a locked block stays behind.
    EXPECT_EQ(Net::sent.size(), 2u);
    EXPECT_EQ(PendingRequestCount(), 0);
    EXPECT_TRUE(win::ledger::NothingLocked());
    iDeInitXltr();
  });
}

TEST_F(Walks, WalkWithoutRowsFieldFailsWith111) {
  Forms::templates[7] =
      TemplateBuilder(kKindWalk, 4).Indexed(kIfIndex, kTypeInteger, 0, 4).Index(kTypeInteger, 0, 4).Build();
  RunInTask([&] {
    Start();
    // The record is allocated after the mark, so it has to be freed before the leak check for the
    // check to speak of the engine's own blocks.
    win::ledger::Mark mark = win::ledger::MarkNow();
    Result r = Run(Walk(7, 40, {}, 1, 4));
    EXPECT_EQ(View(r.record).status(), kStNoRowsField);
    EXPECT_TRUE(Net::sent.empty());
    FreeRecord(r.record);
    EXPECT_TRUE(win::ledger::LeakedSince(mark).empty());  // the walk context went too
    iDeInitXltr();
  });
}

// Packed records of 6 bytes: a big-endian 16-bit index, then 4 bytes of data.
// Rows: the index (little-endian, 2 bytes), then the 4 bytes.
auto IndexAndFourBytes() {
  // The first part takes the two index bytes at the start of the record and stores them reversed
  // at the start of the row; the second copies the four data bytes to offset 2 as they are. Record
  // and row are both 6 bytes long, and the row count sits at fixed offset 4.
  return TemplateBuilder(kKindPackedWalk, 6)
      .Rows(4, 2, 6, 6)
      .Indexed(kPacked, kTypeOctets, 0, 0)
      .Index(kTypeInteger, 0, 2)
      .RowPart(kCopyReversedInteger, true, 0, true, 0, 2)
      .RowPart(kCopyBytes, false, 2, true, 2, 4)
      .Build();
}

TEST_F(Walks, PackedRecordsAreCutIntoRows) {
  Forms::templates[8] = IndexAndFourBytes();
  // One octet string carries two records: index 7 with "abcd", then the bytes 1, 2 with "wxyz".
  // Read big-endian the second index is 0x0102, 258.
  std::vector<std::uint8_t> packed = {0, 7, 'a', 'b', 'c', 'd', 1, 2, 'w', 'x', 'y', 'z'};
  Agent::mib[Dot(kPacked, 1)] = snmp::Value::Octets(snmp::tag::OctetString, packed);
  RunInTask([&] {
    Start();
    Result r = Run(Walk(8, 60, {}, 1, 6));
    View v(r.record);
    EXPECT_EQ(v.status(), 0);
    EXPECT_EQ(Rows(v), 2);
    const std::uint8_t* d = v.inlineData(6);
    EXPECT_EQ(ReadLe16(d), 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 2), 4), "abcd");
    EXPECT_EQ(ReadLe16(d + 6), 0x0102);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 8), 4), "wxyz");
    // The single answer filled two rows, so the index moves on to that of its last record and not
    // to the instance 1 under which the string was found.
    EXPECT_EQ(ReadLe16(v.fixed()), 0x0102);  // the index of the last record
    // The second get-next asks from that index.
    ASSERT_EQ(Agent::requests.size(), 2u);
    EXPECT_EQ(Agent::requests[1].varbinds[0].oid, Dot(kPacked, 0x0102));
    iDeInitXltr();
  });
}

TEST_F(Walks, PackedRecordsThatFillTheDataAreaKeepTheRowsWritten) {
  Forms::templates[8] = IndexAndFourBytes();
  // Three records; the data area holds two rows.
  std::vector<std::uint8_t> packed = {0, 7, 'a', 'b', 'c', 'd', 0, 8, 'e', 'f', 'g', 'h', 0, 9, 'w', 'x', 'y', 'z'};
  Agent::mib[Dot(kPacked, 1)] = snmp::Value::Octets(snmp::tag::OctetString, packed);
  RunInTask([&] {
    Start();
    // The area of 12 bytes takes two rows of 6. Unlike the plain walk, which stops at one row with
    // room for two, the packed walk fills both, because the records are already at hand. It
    // reports the full area when the third finds no room.
    Result r = Run(Walk(8, 12, {}, 1, 6));
    std::vector<std::uint8_t> fixed(6);
    {
      View v(r.record);
      EXPECT_EQ(v.status(), kStDataAreaFull);
      EXPECT_EQ(Rows(v), 2) << "the rows that fit are counted";
      const std::uint8_t* d = v.inlineData(6);
      EXPECT_EQ(ReadLe16(d), 7);
      EXPECT_EQ(ReadLe16(d + 6), 8);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 8), 4), "efgh");
      EXPECT_EQ(ReadLe16(v.fixed()), 8) << "the index of the last row stored, not of the record that did not fit";
      // Carries index 8 into the next record. The fake agent has only instance 1, so the
      // continuation brings no rows here; what is checked is the index it asks from.
      std::memcpy(fixed.data(), v.fixed(), 6);
    }
    // The continuation asks from that row, so the third record comes next.
    Run(Walk(8, 12, fixed, 2, 6));
    EXPECT_EQ(Agent::requests.back().varbinds[0].oid, Dot(kPacked, 8));
    iDeInitXltr();
  });
}

TEST_F(Walks, PackedRecordsWithBytesLeftOverFailWith4) {
  Forms::templates[8] = TemplateBuilder(kKindPackedWalk, 6)
                            .Rows(4, 2, 6, 6)
                            .Indexed(kPacked, kTypeOctets, 0, 0)
                            .Index(kTypeInteger, 0, 2)
                            .RowPart(kCopyBytes, false, 0, true, 0, 6)
                            .Build();
  // Eight bytes are one whole record of 6 and 2 left over. The whole record is stored and counted,
  // and the leftover sets the status.
  Agent::mib[Dot(kPacked, 1)] = snmp::Value::Octets(snmp::tag::OctetString, std::vector<std::uint8_t>(8, 1));
  RunInTask([&] {
    Start();
    Result r = Run(Walk(8, 60, {}, 1, 6));
    View v(r.record);
    EXPECT_EQ(v.status(), kStValueCut);
    EXPECT_EQ(Rows(v), 1);
    iDeInitXltr();
  });
}

// A table with holes: a cell takes a value only from its own row's instance.
TEST_F(Walks, HolesLeaveEmptyCellsAndEveryRowInPlace) {
  // The expected rows follow from taking the lowest instance any column answers with as the next
  // row. In the last case a start of 0 brings ifIndex 2 and octets 1, so row 1 has an empty index
  // cell. From 1 come 2 and 3, so row 2 has empty octets. From 2 only octets 3 is left, which
  // makes row 3.
  struct Case {
    const char* name;
    std::vector<std::uint32_t> indexRows, octetRows;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;  // index cell, octets cell (0: empty)
  } cases[] = {
      {"hole in the second column", {1, 2, 3}, {1, 3}, {{1, 1000}, {2, 0}, {3, 3000}}},
      {"second column ends early", {1, 2, 3}, {1}, {{1, 1000}, {2, 0}, {3, 0}}},
      {"first column starts late", {2, 3}, {1, 2, 3}, {{0, 1000}, {2, 2000}, {3, 3000}}},
      {"no row in common", {2}, {1, 3}, {{0, 1000}, {2, 0}, {0, 3000}}},
  };
  RunInTask([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Removes the rows SetUp made, which would fill the holes. The object behind the columns
      // goes with them and is put back below.
      Agent::mib.clear();
      for (std::uint32_t i : c.indexRows) Agent::mib[Dot(kIfIndex, i)] = Int(std::int32_t(i));
      for (std::uint32_t i : c.octetRows)
        Agent::mib[Dot(kIfInOctets, i)] = snmp::Value::Unsigned(snmp::tag::Counter, 1000 * i);
      Agent::mib[{1, 3, 6, 1, 2, 1, 2, 2, 1, 11, 1}] = Int(0);
      // Each case runs on a freshly started engine, which is shut down again before the next one.
      Start();
      Result r = Run(Walk(4, 10 * kRowBytes));
      {
        View v(r.record);
        EXPECT_EQ(v.status(), 0);
        EXPECT_EQ(Rows(v), c.rows.size());
        // Bounded by the expected and the reported count, so a wrong count fails its own check
        // without reading cells that were not reported.
        for (std::size_t i = 0; i < c.rows.size() && i < Rows(v); ++i) {
          EXPECT_EQ(ReadLe32(v.inlineData(kFixed) + i * kRowBytes), c.rows[i].first) << "row " << i;
          EXPECT_EQ(ReadLe32(v.inlineData(kFixed) + i * kRowBytes + 4), c.rows[i].second) << "row " << i;
        }
      }
      iDeInitXltr();
    }
  });
}

TEST_F(Walks, AValueLongerThanItsFieldIsCutAndTheWalkGoesOn) {
  const pduforms::Oid16 kIfDescr{1, 3, 6, 1, 2, 1, 2, 2, 1, 2};
  // The text field has 8 bytes at row offset 4. The 600 characters of row 2 are cut to 7 and a
  // terminating zero, so they do not run into row 3, and the cut does not change the status.
  Forms::templates[9] = TemplateBuilder(kKindWalk, kFixed)
                            .Rows(4, 2, 12)
                            .Indexed(kIfIndex, kTypeInteger, 0, 4)
                            .Index(kTypeInteger, 0, 4)
                            .Indexed(kIfDescr, kTypeText, 4, 8)
                            .Index(kTypeInteger, 0, 4)
                            .Build();
  for (std::uint32_t i = 1; i <= 3; ++i) Agent::mib[Dot(kIfDescr, i)] = Str(i == 2 ? std::string(600, 'x') : "eth");
  RunInTask([&] {
    Start();
    Result r = Run(Walk(9, 10 * 12));
    View v(r.record);
    EXPECT_EQ(v.status(), 0);
    ASSERT_EQ(Rows(v), 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(v.inlineData(kFixed) + 12 + 4), "xxxxxxx");
    EXPECT_STREQ(reinterpret_cast<const char*>(v.inlineData(kFixed) + 24 + 4), "eth");
    iDeInitXltr();
  });
}

TEST_F(Walks, ChangedKeyDropsTheAnswerAndFreesTheEntry) {
  std::vector<std::uint8_t> held;
  // Keeps the first answer without delivering it, so the test can change the record in between. A
  // repeated request does not replace it.
  Net::onSend = [&](const Sent& s) {
    snmp::Message req;
    snmp::Decode(s.bytes, req);
    if (held.empty()) held = Agent::Encode(Agent::Answer(req));
  };
  RunInTask([&] {
    Start();
    win::ledger::Mark mark = win::ledger::MarkNow();
    HGLOBAL h = MakeRecord(reply_, RecordSpec{.service = 4, .fixedSize = kFixed, .dataLen = 80});
    ASSERT_EQ(iPostXltrRequest(h), 0);
    // Waits until the request is pending, so that the tag is changed only after the engine has
    // taken the record in.
    win::testing::PumpUntil([] { return PendingRequestCount() == 1; });
    View(h).rec().set_hpd_tag(99);  // the owner reused the record
    // The answer fits the request that was sent, but the record no longer has the tag it was
    // posted with. The entry is therefore dropped, the answer counts as unmatched, and nothing is
    // posted to the reply window.
    Net::Arrive(held);
    win::testing::PumpUntil([] { return Net::inbound.empty(); });
    EXPECT_EQ(PendingRequestCount(), 0);
    EXPECT_EQ(GetXltrCounters().unmatched, 1u);
    EXPECT_TRUE(Replies::results.empty());
    std::vector<win::ledger::BlockInfo> live = win::ledger::LeakedSince(mark);
    ASSERT_EQ(live.size(), 1u);  // the record only: its walk context is gone
    EXPECT_EQ(live[0].handle, h.value());
    iDeInitXltr();
  });
}

}  // namespace
}  // namespace enginetest
