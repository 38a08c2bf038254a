// Get, get-next, set and send-trap through a fake agent; the pending table,
// timeouts, the busy state and results that wait for room.
#include "engine_fixture.h"
#include "translator/trapinfo.h"

namespace enginetest {
namespace {

using win::testing::RunInTask;

// Object identifiers without an instance. A scalar is addressed by adding .0 and the column
// kIfDescr by adding a row index. The four scalars are neighbours in this order, and the get-next
// tests rely on that: the successor of sysDescr.0 is sysObjectID.0 and that of sysUpTime.0 is
// sysContact.0.
const pduforms::Oid16 kSysDescr{1, 3, 6, 1, 2, 1, 1, 1};
const pduforms::Oid16 kSysObjectId{1, 3, 6, 1, 2, 1, 1, 2};
const pduforms::Oid16 kSysUpTime{1, 3, 6, 1, 2, 1, 1, 3};
const pduforms::Oid16 kSysContact{1, 3, 6, 1, 2, 1, 1, 4};
const pduforms::Oid16 kIfDescr{1, 3, 6, 1, 2, 1, 2, 2, 1, 2};

// Widens the template's 16-bit numbers to the 32-bit ones of a message and appends the instance.
// Dot(kIfDescr, {3}) gives 1.3.6.1.2.1.2.2.1.2.3, the key under which the fake agent keeps that
// row.
snmp::Oid Dot(const pduforms::Oid16& base, std::initializer_list<std::uint32_t> instance) {
  snmp::Oid o(base.begin(), base.end());
  o.insert(o.end(), instance);
  return o;
}

// Gives the tests one small agent database and three templates, picked by a record's service
// number. A test changes the outcome through Agent::silent, which leaves requests to time out, or
// through Net::onSend, which sees each send and decides what comes back. Objects added to the
// database can change what the get-next tests expect, since those depend on which object follows
// which.
class Requests : public Engine {
 protected:
  void SetUp() override {
    Engine::SetUp();
    Agent::mib[Dot(kSysDescr, {0})] = Str("hub 52k");
    Agent::mib[Dot(kSysObjectId, {0})] = snmp::Value::ObjectId(std::vector<std::uint32_t>{1, 3, 6, 1, 4, 1, 63217, 3, 1});
    // 123456 needs more than 16 bits, so reading it back as 123456 shows that more than the low
    // word was stored.
    Agent::mib[Dot(kSysUpTime, {0})] = snmp::Value::Unsigned(snmp::tag::TimeTicks, 123456);
    // The ten characters matter to the get-next test, which expects an item of 13 bytes: a 2-byte
    // length, the text and a closing zero.
    Agent::mib[Dot(kSysContact, {0})] = Str("0123456789");
    Agent::mib[Dot(kIfDescr, {3})] = Str("port three");
    // service 1: get of two scalars into a 36-byte data area
    Forms::templates[1] = TemplateBuilder(kKindGet, 0)
                              .Scalar(kSysDescr, kTypeText, 0, 32)
                              .Scalar(kSysUpTime, kTypeTimeTicks, 32, 4)
                              .Build();
    // service 2: get of a column at the index in the fixed area
    Forms::templates[2] =
        TemplateBuilder(kKindGet, 4).Indexed(kIfDescr, kTypeText, 0, 20).Index(kTypeInteger, 0, 4).Build();
    // service 3: set of a text and a 2-byte integer
    Forms::templates[3] = TemplateBuilder(kKindSet, 0)
                              .Scalar(kSysContact, kTypeText, 0, 16)
                              .Scalar({1, 3, 6, 1, 4, 1, 63217, 1, 1}, kTypeInteger, 16, 2)
                              .Build();
  }
};

// The record has room for its answer, so it must come back under the same handle, with the
// requester's reply window and tag untouched.
TEST_F(Requests, GetWritesValuesAndKeepsTheRequestersWords) {
  RunInTask([&] {
    Start();
    HGLOBAL h = MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36, .tag = 0x1234});
    Result r = Run(h);
    EXPECT_EQ(r.message, WM_XLTR_RESULT);
    EXPECT_EQ(r.record, h);
    View v(h);
    EXPECT_EQ(v.status(), 0);
    EXPECT_EQ(v.rec().hpd_hwndReply(), reply_);
    EXPECT_EQ(v.rec().hpd_tag(), 0x1234);
    EXPECT_EQ(v.rec().hpd_fixedSize(), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(v.inlineData(0)), "hub 52k");
    // The template puts the text in bytes 0 to 31 and the time ticks in bytes 32 to 35, which
    // makes up the 36-byte data area.
    EXPECT_EQ(ReadLe32(v.inlineData(0) + 32), 123456u);
    ASSERT_EQ(Net::sent.size(), 1u);
    // The link is told to forget the send once its answer is in.
    ASSERT_EQ(Net::cancels.size(), 1u);
    // A cancel is a pair of link and request id, so second is the id to compare with the send.
    EXPECT_EQ(Net::cancels[0].second, Net::sent[0].id);
    EXPECT_EQ(PendingRequestCount(), 0);
    iDeInitXltr();
  });
}

// A record made without a data area has no place for the values. The translator hands back another
// block, made of the short header and 36 bytes of data, and the requester must go on with the
// handle in the result, not with the one it posted.
TEST_F(Requests, GetWithoutDataAreaComesBackInANewBlock) {
  RunInTask([&] {
    Start();
    HGLOBAL h = MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36, .hasData = false});
    Result r = Run(h);
    ASSERT_NE(r.record, h);
    // GlobalSize gives 0 for a handle that is no longer valid, so this shows the old block was
    // freed and not left for the requester.
    EXPECT_EQ(GlobalSize(h), 0u);
    View v(r.record);
    EXPECT_EQ(v.size(), kHpdShortHeaderSize + 36);
    EXPECT_EQ(v.status(), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(v.inlineData(0)), "hub 52k");
    iDeInitXltr();
  });
}

TEST_F(Requests, IndexedGetAsksForTheInstanceOfTheIndexFields) {
  RunInTask([&] {
    Start();
    // The four bytes of the fixed area hold the row index that the template's Index entry reads.
    // With 3 in them the request must name kIfDescr.3.
    std::vector<std::uint8_t> fixed(4);
    WriteLe32(fixed.data(), 3);
    HGLOBAL h = MakeRecord(reply_, RecordSpec{.service = 2, .fixedSize = 4, .dataLen = 20, .fixed = fixed});
    Result r = Run(h);
    View v(r.record);
    EXPECT_EQ(v.status(), 0);
    // The data area follows the fixed area, so inlineData takes the fixed size, 4 here, to find
    // where it begins.
    EXPECT_STREQ(reinterpret_cast<const char*>(v.inlineData(4)), "port three");
    ASSERT_EQ(Agent::requests.size(), 1u);
    EXPECT_EQ(Agent::requests[0].varbinds[0].oid, Dot(kIfDescr, {3}));
    iDeInitXltr();
  });
}

// Answers a get with a response the test shapes.
struct GetFault {
  // Becomes the last part of the test's name, so it may hold only letters and digits.
  const char* name;
  // Changes a correct answer in place, so that each case differs from a good one in a single
  // respect.
  std::function<void(snmp::Message&)> shape;
  int status;
};
// GoogleTest finds this by its name and uses it to print the parameter; without it the struct
// would be shown as raw bytes.
void PrintTo(const GetFault& c, std::ostream* os) { *os << c.name; }

class RequestsGetFault : public Requests, public ::testing::WithParamInterface<GetFault> {};

TEST_P(RequestsGetFault, PostsTheStatus) {
  const GetFault& c = GetParam();
  // The request is decoded so that the answer is built from it and belongs to the waiting request;
  // an answer that did not match would end in a timeout and hide the status under test. ASSERT_EQ
  // returns from the lambda alone, so a failed decode sends no answer.
  Net::onSend = [&](const Sent& s) {
    snmp::Message req;
    ASSERT_EQ(snmp::Decode(s.bytes, req), snmp::Error::Ok);
    snmp::Message r = Agent::Answer(req);
    c.shape(r);
    Net::Arrive(Agent::Encode(r));
  };
  RunInTask([&] {
    Start();
    Result r = Run(MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36}));
    View v(r.record);
    EXPECT_EQ(v.status(), c.status);
    iDeInitXltr();
  });
}

// The cases work on sysDescr.0 and sysUpTime.0. Four numbers are fewer than the base's eight,
// giving 33. Changing the seventh number keeps the length but leaves the base, giving 9. Turning
// sysUpTime.0 into sysUpTime.1 keeps the base but not the instance, giving 34, the same status as
// a missing varbind.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestsGetFault,
    ::testing::Values(
        GetFault{"NoSuchName",
                 [](snmp::Message& m) {
                   // The agent's error status comes back as 50 plus its value: 2 gives 52 here,
                   // and 3 gives 53 in the set test.
                   m.errorStatus = 2;
                   m.errorIndex = 1;
                 },
                 52},
        GetFault{"FewerVarbindsThanTheTemplate", [](snmp::Message& m) { m.varbinds.pop_back(); }, 34},
        GetFault{"WrongTag", [](snmp::Message& m) { m.varbinds[0].value = Int(5); }, 24},
        GetFault{"OtherInstance", [](snmp::Message& m) { m.varbinds[1].oid.back() = 1; }, 34},
        GetFault{"ShorterThanBase", [](snmp::Message& m) { m.varbinds[0].oid.resize(4); }, 33},
        GetFault{"OutsideBase", [](snmp::Message& m) { m.varbinds[0].oid[6] = 9; }, 9},
        GetFault{"MoreVarbindsThanTheTemplate", [](snmp::Message& m) { m.varbinds.push_back(m.varbinds[0]); }, 14}),
    [](const ::testing::TestParamInfo<GetFault>& i) { return std::string(i.param.name); });

TEST_F(Requests, SetSendsTheFieldsAndReportsErrorStatus) {
  RunInTask([&] {
    Start();
    // Sixteen bytes of text and a 2-byte integer make 18. The vector starts zeroed, so the text
    // ends after the three letters copied into it.
    std::vector<std::uint8_t> data(18);
    std::memcpy(data.data(), "abc", 3);
    // 300 does not fit in one byte, so the value sent shows that both bytes of the field were
    // read.
    WriteLe16(data.data() + 16, 300);
    Result r = Run(MakeRecord(reply_, RecordSpec{.service = 3, .dataLen = 18, .data = data}));
    EXPECT_EQ(View(r.record).status(), 0);
    ASSERT_EQ(Agent::requests.size(), 1u);
    const snmp::Message& set = Agent::requests[0];
    EXPECT_EQ(set.pduType, snmp::PduType::Set);
    ASSERT_EQ(set.varbinds.size(), 2u);
    // The text goes out up to and including its closing zero, four bytes, and not as the whole
    // 16-byte field.
    EXPECT_EQ(set.varbinds[0].value.raw, (std::vector<std::uint8_t>{'a', 'b', 'c', 0}));
    EXPECT_EQ(set.varbinds[1].value.number, 300);

    // From here on the agent reports an error for the second varbind, so the same fields that were
    // accepted above now fail.
    Net::onSend = [](const Sent& s) {
      snmp::Message req;
      snmp::Decode(s.bytes, req);
      snmp::Message m = Agent::Answer(req);
      m.errorStatus = 3;
      m.errorIndex = 2;
      Net::Arrive(Agent::Encode(m));
    };
    Result bad = Run(MakeRecord(reply_, RecordSpec{.service = 3, .dataLen = 18, .tag = 8, .data = data}));
    View v(bad.record);
    EXPECT_EQ(v.status(), 53);
    // The error index counts varbinds from 1, so 2 names the integer field; it is kept beside the
    // status for the requester.
    EXPECT_EQ(v.rec().hpd_errorIndex(), 2);
    iDeInitXltr();
  });
}

TEST_F(Requests, GetNextRewritesTheInlineTemplateToTheReturnedObjects) {
  // The fixed area holds the inline template together with the identifiers its items point to. The
  // translator writes the returned, longer identifiers back into it, so it needs room for them as
  // well.
  const std::size_t fixedSize = 120;
  std::vector<std::uint8_t> inlineTemplate = TemplateBuilder(kKindGetNext, WORD(fixedSize))
                                                 .Scalar(kSysDescr, kTypeText, 0, 16)
                                                 .Scalar(kSysUpTime, kTypeText, 16, 16)
                                                 .BuildBlock(fixedSize);
  RunInTask([&] {
    Start();
    // kServiceInlineTemplate in the service number makes the translator take the template from the
    // record's fixed area; no entry 9 is registered in Forms::templates.
    HGLOBAL h = MakeRecord(reply_, RecordSpec{.service = kServiceInlineTemplate | 9, .fixedSize = fixedSize,
                                              .dataLen = 32, .fixed = inlineTemplate});
    Result r = Run(h);
    {
    // The braces around this View end it before NothingLocked is asked below, so that check sees
    // locks the translator left behind and not the test's own.
    View v(r.record);
    ASSERT_EQ(v.status(), 0);
    // The two items begin one item size into the fixed area, after the template's head.
    TemplateItemRef first(v.fixed() + kTemplateItemSize);
    TemplateItemRef second(v.fixed() + 2 * kTemplateItemSize);
    // sysDescr.0 -> sysObjectID.0 (an OID), sysUpTime.0 -> sysContact.0 (10 bytes)
    EXPECT_EQ(first.type(), kTypeOid);
    // The size field says 4, although the identifier takes 20 bytes in the data block. The offset
    // of the second item follows the space really used, so a reader must not add up the sizes to
    // find a value.
    EXPECT_EQ(first.size(), 4);
    EXPECT_EQ(first.offset(), 0);
    EXPECT_EQ(second.type(), kTypeOctets);
    // Octets are stored as a 2-byte length, the bytes and a closing zero: 2 + 10 + 1 = 13.
    EXPECT_EQ(second.size(), 13);
    // An identifier is stored as a 2-byte count followed by 2 bytes for each number.
    // 1.3.6.1.4.1.63217.3.1 has nine numbers, so the next value starts at 20.
    EXPECT_EQ(second.offset(), 2 + 2 * 9);
    const std::uint8_t* oid = v.fixed() + first.oid_offset();
    // The name sysObjectID.0 also has nine numbers and is stored in the same way as an identifier
    // value. Number n, counted from 1, lies at 2 * n, after the count.
    EXPECT_EQ(ReadLe16(oid), 9);
    EXPECT_EQ(ReadLe16(oid + 2 * 8), 2);  // ...1.1.2
    EXPECT_EQ(ReadLe16(oid + 2 * 9), 0);  // .0
    // The identifiers are packed one behind the other, with no gap after the 20 bytes of the
    // first.
    EXPECT_EQ(second.oid_offset(), first.oid_offset() + 2 + 2 * 9);
    // The values of a get-next do not go into the record's inline area but into a new block that
    // hpd_hData names, since their sizes are known only from the answer.
    HGLOBAL block = v.rec().hpd_hData();
    ASSERT_TRUE(block);
    auto* d = static_cast<std::uint8_t*>(GlobalLock(block));
    EXPECT_EQ(ReadLe16(d), 9);
    // The seventh number of the identifier. 63217 uses the upper half of a 16-bit word, so it
    // would come back wrong if it were treated as signed.
    EXPECT_EQ(ReadLe16(d + 2 + 2 * 6), 63217);
    EXPECT_EQ(ReadLe16(d + 20), 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 22)), "0123456789");
    GlobalUnlock(block);
    }
    EXPECT_TRUE(win::ledger::NothingLocked());
    iDeInitXltr();
  });
}

// A get-next answered with fewer varbinds than the template leaves items
// that name no value of the new data block: an error, not status 0.
TEST_F(Requests, GetNextWithFewerVarbindsThanTheTemplateFailsWith34) {
  const std::size_t fixedSize = 120;
  std::vector<std::uint8_t> inlineTemplate = TemplateBuilder(kKindGetNext, WORD(fixedSize))
                                                 .Scalar(kSysDescr, kTypeText, 0, 16)
                                                 .Scalar(kSysUpTime, kTypeText, 16, 16)
                                                 .BuildBlock(fixedSize);
  // The agent's answer is correct except that the varbind for the second item is gone, so the
  // first item could still be filled.
  Net::onSend = [](const Sent& s) {
    snmp::Message req;
    ASSERT_EQ(snmp::Decode(s.bytes, req), snmp::Error::Ok);
    snmp::Message answer = Agent::Answer(req);
    answer.varbinds.pop_back();
    Net::Arrive(Agent::Encode(answer));
  };
  RunInTask([&] {
    Start();
    Result r = Run(MakeRecord(reply_, RecordSpec{.service = kServiceInlineTemplate | 9, .fixedSize = fixedSize,
                                                 .dataLen = 32, .fixed = inlineTemplate}));
    EXPECT_EQ(View(r.record).status(), kStInstanceMismatch);
    EXPECT_TRUE(win::ledger::NothingLocked());
    iDeInitXltr();
  });
}

// A get-next record whose hpd_hData names the record itself: the data block
// it replaces is not freed, since that block is the record being written.
TEST_F(Requests, GetNextWhoseDataHandleIsTheRecordKeepsTheRecord) {
  const std::size_t fixedSize = 120;
  std::vector<std::uint8_t> inlineTemplate = TemplateBuilder(kKindGetNext, WORD(fixedSize))
                                                 .Scalar(kSysDescr, kTypeText, 0, 16)
                                                 .BuildBlock(fixedSize);
  RunInTask([&] {
    Start();
    HGLOBAL h = MakeRecord(reply_, RecordSpec{.service = kServiceInlineTemplate | 9, .fixedSize = fixedSize,
                                              .dataLen = 32, .inlineData = false, .fixed = inlineTemplate});
    // With inlineData false the record comes with a separate data block. The test is about to
    // overwrite the handle of that block, so it keeps the handle in own and frees it itself at the
    // end; otherwise nothing would refer to it any more.
    HGLOBAL own;
    {
      View v(h);
      own = v.rec().hpd_hData();
      v.rec().set_hpd_hData(h);
    }
    Result r = Run(h);
    ASSERT_EQ(r.record, h);
    // A valid size shows the record survived the step that replaces the old data block. It is
    // checked before the View below touches the memory.
    ASSERT_NE(GlobalSize(h), 0u);
    {
      View v(h);
      EXPECT_EQ(v.status(), 0);
      HGLOBAL block = v.rec().hpd_hData();
      // The record must now name a real new block and no longer itself.
      EXPECT_TRUE(block && block != h);
    }
    EXPECT_TRUE(win::ledger::NothingLocked());
    GlobalFree(own);
    FreeRecord(h);
    iDeInitXltr();
  });
}

TEST_F(Requests, TimeoutFollowsTheRequestAndTheDefault) {
  Agent::silent = true;
  Settings("Protocols=IP\nStacks=WINSOCK\nNetworkDefaultTimeout=2\n");
  RunInTask([&] {
    Start();
    struct Case {
      WORD timeoutMs;
      // Scans come 400 ms apart and a request is posted somewhere between two of them, so a limit
      // of n ticks ends between n and n + 1 intervals. 3000 / 400 gives 7 whole ticks, hence 2800
      // to 3200 ms; the default of 2 gives 800 to 1200 ms.
      DWORD min, max;
    };
    // 3000 ms is 7 ticks: expiry at the 8th scan; 0 takes the default of 2 ticks.
    for (Case c : {Case{3000, 2800, 3200}, Case{0, 800, 1200}}) {
      // Net::sent keeps growing over both cases, so each one compares with the count at its own
      // start.
      std::size_t sends = Net::sent.size();
      DWORD start = GetTickCount();
      Result r = Run(MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36, .timeoutMs = c.timeoutMs}));
      DWORD took = GetTickCount() - start;
      EXPECT_EQ(View(r.record).status(), kStTimeout);
      EXPECT_GE(took, c.min);
      EXPECT_LE(took, c.max);
      EXPECT_EQ(Net::sent.size(), sends + 1);  // a get is never sent twice
      EXPECT_EQ(Net::cancels.back().second, Net::sent.back().id);
    }
    iDeInitXltr();
  });
}

TEST_F(Requests, SameKeyWhileWaitingIsRefusedAndTheFirstGoesOn) {
  Agent::silent = true;
  RunInTask([&] {
    Start();
    HGLOBAL first = MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36, .tag = 5});
    // The return value 0 means the record was accepted for posting; how the request itself ended
    // comes later, as a message to the reply window.
    ASSERT_EQ(iPostXltrRequest(first), 0);
    // Both records carry the same reply window, service and tag. The posts are handled in order,
    // so the first is already in the table when the second is looked at.
    Result second = Run(MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36, .tag = 5}));
    EXPECT_EQ(View(second.record).status(), kStDuplicateKey);
    EXPECT_EQ(PendingRequestCount(), 1);
    EXPECT_TRUE(win::testing::PumpUntil([] { return Replies::results.size() == 2; }));
    // The refusal comes first, at once, and the waiting record follows when its time is up. Its
    // own handle and status show that the duplicate did not disturb it.
    EXPECT_EQ(Replies::results[1].record, first);
    EXPECT_EQ(View(first).status(), kStTimeout);
    iDeInitXltr();
  });
}

// A record the owner reuses (new tag) while its first request still waits is
// in the table twice; the stale entry ends without a result, so the record is
// posted once, for the request it now holds.
TEST_F(Requests, ReusedRecordIsPostedOnlyForItsNewRequest) {
  Agent::silent = true;
  RunInTask([&] {
    Start();
    HGLOBAL h = MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36, .tag = 5});
    ASSERT_EQ(iPostXltrRequest(h), 0);
    // The first request must be in the table before the tag is changed; otherwise the translator
    // would read tag 6 for both posts.
    win::testing::PumpUntil([] { return PendingRequestCount() == 1; });
    // One tick between the two posts lets the stale entry reach its timeout before the new one
    // does.
    Pump(400);
    View(h).rec().set_hpd_tag(6);
    ASSERT_EQ(iPostXltrRequest(h), 0);
    win::testing::PumpUntil([] { return PendingRequestCount() == 2; });
    EXPECT_TRUE(win::testing::PumpUntil([] { return PendingRequestCount() == 0; }));
    // Three more ticks give a wrong second result time to arrive before the results are counted.
    Pump(1200);
    ASSERT_EQ(Replies::results.size(), 1u);
    EXPECT_EQ(Replies::results[0].record, h);
    EXPECT_EQ(View(h).status(), kStTimeout);
    // Two sends and two cancels: the stale entry posts nothing, but its send is still withdrawn
    // from the link.
    EXPECT_EQ(Net::sent.size(), 2u);
    EXPECT_EQ(Net::cancels.size(), 2u);
    iDeInitXltr();
  });
}

// The owner reuses a waiting record for a walk, whose start reallocates it:
// the old handle is gone, and the stale entry that held it is emptied at its
// timeout (its send cancelled) instead of being tried again forever.
TEST_F(Requests, EntryWhoseRecordIsGoneIsEmptiedAtItsTimeout) {
  Agent::silent = true;
  // The agent is silent, so it does not matter that kIfDescr holds text while this walk asks for
  // an integer.
  Forms::templates[4] = TemplateBuilder(kKindWalk, 6)
                            .Rows(4, 2, 4)
                            .Indexed(kIfDescr, kTypeInteger, 0, 4)
                            .Index(kTypeInteger, 0, 4)
                            .Build();
  RunInTask([&] {
    Start();
    // Taken after Start, so that what the running translator holds is not counted as a leak of the
    // requests below.
    win::ledger::Mark mark = win::ledger::MarkNow();
    // The record is sized for both uses: a get, which needs 36 bytes of data, and the walk, whose
    // template has a fixed area of 6. Having no data area, it is given a new block when the walk
    // starts.
    HGLOBAL h = MakeRecord(reply_, RecordSpec{.service = 1, .fixedSize = 6, .dataLen = 40, .hasData = false,
                                              .tag = 1});
    ASSERT_EQ(iPostXltrRequest(h), 0);
    win::testing::PumpUntil([] { return PendingRequestCount() == 1; });
    {
      View v(h);
      v.rec().set_hpd_tag(2);
      v.rec().set_hpd_service(4);
    }
    Result r = Run(h);
    EXPECT_NE(r.record, h);
    EXPECT_EQ(View(r.record).status(), kStTimeout);
    // The walk's result is already in by now. The stale entry is waited for separately, because it
    // ends without a message that could announce it.
    EXPECT_TRUE(win::testing::PumpUntil([] { return PendingRequestCount() == 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(Replies::results.size(), 1u);
    EXPECT_EQ(Net::cancels.size(), 3u);  // the get, the walk's two sends
    FreeRecord(r.record);
    EXPECT_TRUE(win::ledger::LeakedSince(mark).empty());
    iDeInitXltr();
  });
}

// A record posted again while it waits (same handle, same key) is not the
// second record the duplicate test answers: it is posted once, when its
// request ends, and nothing of it changes meanwhile.
TEST_F(Requests, RecordPostedTwiceWhileWaitingIsAnsweredOnce) {
  Agent::silent = true;
  RunInTask([&] {
    HWND xltr = Start();
    HGLOBAL h = MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36, .tag = 5});
    ASSERT_EQ(iPostXltrRequest(h), 0);
    win::testing::PumpUntil([] { return PendingRequestCount() == 1; });
    ASSERT_EQ(iPostXltrRequest(h), 0);
    // 100 ms is far less than the timeout, so a result seen here could come only from the second
    // post.
    Pump(100);
    EXPECT_TRUE(Replies::results.empty());
    EXPECT_EQ(View(h).status(), 0);
    // Also while the translator is busy with another request.
    Net::onSend = [&](const Sent&) { SendMessage(xltr, WM_XLTR_REQUEST, 0, MAKELPARAM(h.value(), 0)); };
    // Sending this record calls onSend above, which delivers h once more through SendMessage. That
    // runs the translator's window procedure at once, inside the send, where a record not yet
    // waiting would be refused as busy.
    HGLOBAL other = MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36, .tag = 9});
    ASSERT_EQ(iPostXltrRequest(other), 0);
    EXPECT_TRUE(win::testing::PumpUntil([] { return PendingRequestCount() == 0; }));
    Pump(1200);
    // Three deliveries of h and one of the other record give two results, in the order in which
    // the requests were first taken.
    ASSERT_EQ(Replies::results.size(), 2u);
    EXPECT_EQ(Replies::results[0].record, h);
    EXPECT_EQ(Replies::results[1].record, other);
    EXPECT_EQ(View(h).status(), kStTimeout);
    iDeInitXltr();
  });
}

TEST_F(Requests, TheHundredAndFirstRequestFindsTheTableFull) {
  Agent::silent = true;
  RunInTask([&] {
    Start();
    // All the requests time out close together, and each result needs a place in the task's
    // message queue. 120 leaves room for the 101 results.
    SetMessageQueue(120);
    // Each record needs a tag of its own, or it would be refused as a duplicate before the table
    // fills up.
    for (WORD tag = 1; tag <= 100; ++tag) {
      ASSERT_EQ(iPostXltrRequest(MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36, .tag = tag})), 0);
      // Waiting for each entry keeps posts from piling up in the queue and makes sure that exactly
      // 100 entries exist before the last request.
      win::testing::PumpUntil([&] { return PendingRequestCount() == tag; });
    }
    Result r = Run(MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36, .tag = 101}));
    EXPECT_EQ(View(r.record).status(), kStPendingFull);
    EXPECT_TRUE(win::testing::PumpUntil([] { return Replies::results.size() == 101; }));
    // Every request id went out once and no two were alike.
    std::set<DWORD> ids;
    for (const Sent& s : Net::sent) ids.insert(s.id);
    // 100 and not 101: the refused request never reached the link.
    EXPECT_EQ(ids.size(), 100u);
    iDeInitXltr();
  });
}

TEST_F(Requests, RequestArrivingWhileBusyComesBackWith146) {
  RunInTask([&] {
    HWND xltr = Start();
    HGLOBAL nested = MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36, .tag = 2});
    // The nested request is delivered by SendMessage while the translator is still inside its
    // first send. The size test keeps this to one delivery, and Serve afterwards lets the outer
    // request finish normally.
    Net::onSend = [&](const Sent& s) {
      if (Net::sent.size() == 1) SendMessage(xltr, WM_XLTR_REQUEST, 0, MAKELPARAM(nested.value(), 0));
      Agent::Serve(s);
    };
    HGLOBAL h = MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36, .tag = 1});
    Run(h);
    EXPECT_TRUE(win::testing::PumpUntil([] { return Replies::results.size() == 2; }));
    EXPECT_EQ(View(nested).status(), kStBusy);
    EXPECT_EQ(View(h).status(), 0);
    // The refused record was never sent; the requester gets it back and may post it again.
    EXPECT_EQ(Net::sent.size(), 1u);
    EXPECT_EQ(GetXltrCounters().missed, 1);
    iDeInitXltr();
  });
}

TEST_F(Requests, ReadAnnouncedWhileBusyIsServedAfterwards) {
  RunInTask([&] {
    HWND xltr = Start();
    // The first request's answer is announced while the second is being sent.
    std::vector<std::uint8_t> held;
    Net::onSend = [&](const Sent& s) {
      snmp::Message req;
      snmp::Decode(s.bytes, req);
      if (held.empty()) {
        held = Agent::Encode(Agent::Answer(req));
        return;
      }
      // The answer is put into the inbound queue directly and announced by SendMessage, so the
      // announcement lands in the middle of the second send. The translator cannot read then and
      // has to remember to do so once the send is over.
      Net::inbound.push_back(held);
      SendMessage(xltr, RegisterWindowMessage(links::kPacketReceivedMessage), 0, 0);
      Agent::Serve(s);
    };
    DWORD start = GetTickCount();
    HGLOBAL a = MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36, .tag = 1});
    ASSERT_EQ(iPostXltrRequest(a), 0);
    // The first request must have been sent and be waiting; its answer could not be matched
    // otherwise.
    win::testing::PumpUntil([] { return PendingRequestCount() == 1; });
    HGLOBAL b = MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36, .tag = 2});
    ASSERT_EQ(iPostXltrRequest(b), 0);
    EXPECT_TRUE(win::testing::PumpUntil([] { return Replies::results.size() == 2; }));
    EXPECT_LT(GetTickCount() - start, 400u);  // answered, not timed out
    EXPECT_EQ(View(a).status(), 0);
    EXPECT_EQ(View(b).status(), 0);
    // The counter goes up for an announcement that had to be put off, just as it does for a
    // refused request, though here nothing is lost.
    EXPECT_EQ(GetXltrCounters().missed, 1);
    iDeInitXltr();
  });
}

TEST_F(Requests, ResultThatFindsTheQueueFullIsPostedOnTheNextTick) {
  RunInTask([&] {
    Start();
    // A small queue is quickly filled, which lets the translator's attempt to post the result
    // fail.
    SetMessageQueue(4);
    bool filled = false;
    // Runs when the translator reads the answer, that is, after the request was sent and before
    // its result is posted. It posts filler messages until PostMessage fails; the flag keeps later
    // reads from filling the queue again.
    Net::onRead = [&](int) {
      if (filled) return;
      filled = true;
      while (PostMessage(reply_, WM_USER + 500, 0, 0)) {
      }
    };
    HGLOBAL h = MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36});
    Result r = Run(h);
    // The result arrives complete although its first post failed, so the record is kept until
    // there is room for it.
    EXPECT_EQ(r.record, h);
    EXPECT_EQ(View(h).status(), 0);
    EXPECT_EQ(GetXltrCounters().reposts, 1u);
    iDeInitXltr();
  });
}

TEST_F(Requests, StopFreesPendingRecordsAndWalkContextsWithoutResults) {
  Agent::silent = true;
  Forms::templates[4] = TemplateBuilder(kKindWalk, 6)
                            .Rows(4, 2, 4)
                            .Indexed(kIfDescr, kTypeInteger, 0, 4)
                            .Index(kTypeInteger, 0, 4)
                            .Build();
  RunInTask([&] {
    Start();
    // The three requests below hold different memory: a record with inline data, a walk with its
    // context, and a record with a separate data block. All of it has to be gone after the stop.
    win::ledger::Mark mark = win::ledger::MarkNow();
    ASSERT_EQ(iPostXltrRequest(MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36, .tag = 1})), 0);
    ASSERT_EQ(iPostXltrRequest(
                  MakeRecord(reply_, RecordSpec{.service = 4, .fixedSize = 6, .dataLen = 40, .hasData = false,
                                                .tag = 2})),
              0);
    ASSERT_EQ(iPostXltrRequest(MakeRecord(
                  reply_, RecordSpec{.service = 1, .dataLen = 36, .inlineData = false, .tag = 3})),
              0);
    win::testing::PumpUntil([] { return PendingRequestCount() == 3; });
    // Proves that the ledger does see the pending memory; without this the empty check after the
    // stop could pass for the wrong reason.
    EXPECT_FALSE(win::ledger::LeakedSince(mark).empty());
    iDeInitXltr();
    // Five ticks, longer than the requests would have waited, so a result from a timer or a
    // message left behind would show up.
    Pump(2000);
    EXPECT_TRUE(Replies::results.empty());
    EXPECT_EQ(Net::cancels.size(), 3u);
    EXPECT_TRUE(win::ledger::LeakedSince(mark).empty());
    EXPECT_TRUE(win::ledger::NothingLocked());
  });
}

TEST_F(Requests, UndecodableForeignAndStrayDatagramsAreCountedAndDropped) {
  RunInTask([&] {
    Start();
    Net::Arrive({0x30, 0x03, 0x02, 0x01});  // cut short
    // A well-formed message with request id 77 and no varbinds. It is sent first as a request and
    // then as a response, so that the two reasons for dropping it are counted apart.
    snmp::Message stray = snmp::MakeRequest(snmp::PduType::Get, std::vector<std::uint8_t>{'p'}, 77, 0);
    Net::Arrive(Agent::Encode(stray));  // a request, not a response
    stray.pduType = snmp::PduType::Response;
    Net::Arrive(Agent::Encode(stray));  // answers nothing pending
    win::testing::PumpUntil([] { return Net::inbound.empty(); });
    XltrCounters c = GetXltrCounters();
    EXPECT_EQ(c.undecodable, 1u);
    EXPECT_EQ(c.foreign, 1u);
    EXPECT_EQ(c.unmatched, 1u);
    EXPECT_TRUE(Replies::results.empty());
    iDeInitXltr();
  });
}

TEST_F(Requests, OnlyTheBytesReceivedAreDecoded) {
  RunInTask([&] {
    Start();
    std::vector<std::uint8_t> bytes;
    // The answer is only stored, not delivered, so the test can hand altered copies of it to the
    // translator while the request goes on waiting.
    Net::onSend = [&](const Sent& s) {
      snmp::Message req;
      snmp::Decode(s.bytes, req);
      bytes = Agent::Encode(Agent::Answer(req));
    };
    HGLOBAL h = MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36});
    ASSERT_EQ(iPostXltrRequest(h), 0);
    win::testing::PumpUntil([] { return PendingRequestCount() == 1; });
    // The whole answer with its last byte missing: not a message, even though
    // the buffer past it is there.
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 1);
    // The null handle says there is no record for the caller to take. It is also returned further
    // down when the answer is good, so it does not tell success from failure; the counters and the
    // posted result do.
    EXPECT_EQ(hProcessSNMPDataServer(WORD(cut.size()), cut.data(), nullptr), HGLOBAL());
    EXPECT_EQ(GetXltrCounters().undecodable, 1u);
    std::vector<std::uint8_t> longer(3000, 0);
    EXPECT_EQ(hProcessSNMPDataServer(WORD(longer.size()), longer.data(), nullptr), HGLOBAL());
    EXPECT_EQ(GetXltrCounters().undecodable, 2u);
    // Padded past the message: decoded, and the record goes to its reply window only.
    std::vector<std::uint8_t> padded = bytes;
    // Forty zero bytes after the end of the message. Its own length field says where it stops, so
    // the rest is ignored.
    padded.resize(bytes.size() + 40, 0);
    EXPECT_EQ(hProcessSNMPDataServer(WORD(padded.size()), padded.data(), nullptr), HGLOBAL());
    EXPECT_EQ(GetXltrCounters().undecodable, 2u);
    EXPECT_TRUE(win::testing::PumpUntil([] { return !Replies::results.empty(); }));
    ASSERT_EQ(Replies::results.size(), 1u);
    EXPECT_EQ(Replies::results[0].record, h);
    EXPECT_EQ(View(h).status(), 0);
    iDeInitXltr();
  });
}

// An answer whose value carries a tag SNMPv1 does not define still decodes:
// a get fails with 24, a get-next leaves that item as it was.
TEST_F(Requests, ValueTagsOutsideSnmpV1GoToTheTypeRules) {
  const std::size_t fixedSize = 120;
  std::vector<std::uint8_t> inlineTemplate = TemplateBuilder(kKindGetNext, WORD(fixedSize))
                                                 .Scalar(kSysDescr, kTypeText, 0, 16)
                                                 .Scalar(kSysUpTime, kTypeText, 16, 16)
                                                 .BuildBlock(fixedSize);
  struct Case {
    const char* name;
    // For the text the bytes begin with the length, 7 for "hub 52k", so the tag is one byte before
    // them. For the identifier they begin with the content, so the length and then the tag come
    // before. The object names in the answer start with 0x2b, 6, 1, 2 and therefore do not match.
    std::vector<std::uint8_t> valueStart;  // the first value's content begins so; its tag is replaced
    std::uint8_t tag;
  } cases[] = {
      {"get, noSuchObject for a text", {0x07, 'h', 'u', 'b'}, 0x80},
      {"get-next, Counter64 for an OID", {0x2b, 0x06, 0x01, 0x04, 0x01}, 0x46},
  };
  RunInTask([&] {
    Start();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const bool get = c.tag == 0x80;
      std::vector<std::uint8_t> answer;
      Net::onSend = [&](const Sent& sent) {
        snmp::Message req;
        snmp::Decode(sent.bytes, req);
        answer = Agent::Encode(Agent::Answer(req));
        auto at = std::search(answer.begin(), answer.end(), c.valueStart.begin(), c.valueStart.end());
        ASSERT_NE(at, answer.end());
        *(at - (get ? 1 : 2)) = c.tag;  // the value's tag, before its length byte
      };
      // Both cases use the same list of results, and the checks below read entry 0.
      Replies::results.clear();
      HGLOBAL h = get ? MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36})
                      : MakeRecord(reply_, RecordSpec{.service = kServiceInlineTemplate | 9, .fixedSize = fixedSize,
                                                      .dataLen = 32, .fixed = inlineTemplate});
      ASSERT_EQ(iPostXltrRequest(h), 0);
      win::testing::PumpUntil([&] { return !answer.empty(); });
      // The altered answer is handed over directly, without passing through a link's inbound
      // queue.
      EXPECT_EQ(hProcessSNMPDataServer(WORD(answer.size()), answer.data(), nullptr), HGLOBAL());
      ASSERT_TRUE(win::testing::PumpUntil([] { return !Replies::results.empty(); }));
      View v(Replies::results[0].record);
      EXPECT_EQ(GetXltrCounters().undecodable, 0u);
      if (get) {
        EXPECT_EQ(v.status(), kStTagMismatch);
      } else {
        EXPECT_EQ(v.status(), 0);
        TemplateItemRef first(v.fixed() + kTemplateItemSize);
        TemplateItemRef second(v.fixed() + 2 * kTemplateItemSize);
        EXPECT_EQ(first.type(), kTypeText) << "an unknown tag leaves the item as it was";
        EXPECT_EQ(second.type(), kTypeOctets);
        EXPECT_EQ(second.offset(), 0) << "the data offset did not advance";
      }
    }
    // The lambda holds references to the case and to the answer of a loop pass that has ended, so
    // it must not be called again.
    Net::onSend = nullptr;
    iDeInitXltr();
  });
}

TEST_F(Requests, IpxAnswerCountsOnlyFromTheAgentAsked) {
  Settings("Protocols=IPX\n");
  RunInTask([&] {
    Start();
    std::vector<std::uint8_t> answer;
    Net::onSend = [&](const Sent& s) {
      snmp::Message req;
      snmp::Decode(s.bytes, req);
      answer = Agent::Encode(Agent::Answer(req));
    };
    HGLOBAL h = MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36});
    {
      View v(h);
      // The destination's kind decides the link, and its address is what the sender of an answer
      // is compared with.
      v.rec().hpd_dest().set_kind(corlan::kNetAddrIpx);
      // Fills the ten address bytes with 1 to 10, the same bytes the second, accepted sender has.
      for (int i = 0; i < 10; ++i) v.rec().hpd_dest().address()[i] = BYTE(i + 1);
    }
    ASSERT_EQ(iPostXltrRequest(h), 0);
    win::testing::PumpUntil([] { return PendingRequestCount() == 1; });
    ASSERT_EQ(Net::sent.size(), 1u);
    EXPECT_EQ(Net::sent[0].link, kIpx);
    Net::ipxSender = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    // The right message from the wrong sender: it is counted as unmatched and the request stays
    // pending.
    Net::Arrive(answer, kIpx);
    win::testing::PumpUntil([] { return Net::inbound.empty(); });
    EXPECT_EQ(GetXltrCounters().unmatched, 1u);
    EXPECT_TRUE(Replies::results.empty());
    Net::ipxSender = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The same bytes again, now from the address asked, so the sender alone makes the difference.
    Net::Arrive(answer, kIpx);
    EXPECT_TRUE(win::testing::PumpUntil([] { return !Replies::results.empty(); }));
    EXPECT_EQ(View(h).status(), 0);
    iDeInitXltr();
  });
}

TEST_F(Requests, SendTrapGoesOutOnceAndReportsTrapSent) {
  Forms::templates[8] =
      TemplateBuilder(kKindSendTrap, 0).Scalar({1, 3, 6, 1, 4, 1, 63217, 2, 1}, kTypeInteger, 0, 4).Build();
  RunInTask([&] {
    Start();
    std::vector<std::uint8_t> values(4);
    WriteLe32(values.data(), 42);
    HGLOBAL h = MakeRecord(reply_, RecordSpec{.service = 8, .dataLen = 4, .data = values});
    // The block is sized for an enterprise identifier of seven numbers; that count, the size word
    // and the numbers written below must agree.
    HGLOBAL info = GlobalAlloc(kHpdAllocFlags, DWORD(TrapInfoSizeFor(7)));
    {
      auto* p = static_cast<std::uint8_t*>(GlobalLock(info));
      TrapInfoRef t(p, TrapInfoSizeFor(7));
      t.set_size_word(WORD(TrapInfoSizeFor(7)));
      t.agent().set_kind(1);
      const BYTE agent[4] = {192, 168, 1, 9};
      std::memcpy(t.agent().address(), agent, 4);
      // Generic trap 6 means enterprise-specific in SNMPv1, which gives the specific number 17 and
      // the enterprise identifier their meaning.
      t.set_generic(6);
      t.set_specific(17);
      t.set_time(5000);
      t.set_community("traps");
      t.set_oid_count(7);
      const WORD ent[7] = {1, 3, 6, 1, 4, 1, 63217};
      for (int i = 0; i < 7; ++i) t.set_oid(std::size_t(i), ent[i]);
      GlobalUnlock(info);
      View v(h);
      // For a trap hpd_hData carries the TrapInfo block, while the values of the varbinds stay in
      // the record's own data area.
      v.rec().set_hpd_hData(info);
    }
    Result r = Run(h);
    EXPECT_EQ(r.message, WM_XLTR_TRAPSENT);
    EXPECT_EQ(View(h).status(), 0);
    ASSERT_EQ(Agent::requests.size(), 1u);
    const snmp::Message& trap = Agent::requests[0];
    EXPECT_EQ(trap.pduType, snmp::PduType::Trap);
    EXPECT_EQ(trap.enterprise, (snmp::Oid{1, 3, 6, 1, 4, 1, 63217}));
    EXPECT_EQ(trap.agentAddr, (std::array<std::uint8_t, 4>{192, 168, 1, 9}));
    EXPECT_EQ(trap.specificTrap, 17);
    EXPECT_EQ(trap.timeStamp, 5000u);
    EXPECT_EQ(std::string(trap.community.begin(), trap.community.end()), "traps");
    EXPECT_EQ(trap.varbinds[0].value.number, 42);
    EXPECT_EQ(Net::sent[0].id, 1u);
    // No window is named for the send and no table entry is made, since a trap has no answer to
    // wait for.
    EXPECT_EQ(Net::sent[0].window, HWND());
    EXPECT_EQ(PendingRequestCount(), 0);

    // Without its TrapInfo block.
    Result none = Run(MakeRecord(reply_, RecordSpec{.service = 8, .dataLen = 4, .tag = 9, .data = values}));
    // A trap that could not be built is reported with the same message as one that went out, so
    // the requester has to look at the status.
    EXPECT_EQ(none.message, WM_XLTR_TRAPSENT);
    EXPECT_EQ(View(none.record).status(), kStCreateFailed);
    iDeInitXltr();
  });
}

TEST_F(Requests, OutOfBandDestinationGoesOverTheAsynchronousLink) {
  Settings("Protocols=IP\nStacks=WINSOCK\nAsyncDefaultTimeout=3\n");
  Net::outOfBand = true;
  Agent::silent = true;
  RunInTask([&] {
    Start();
    DWORD start = GetTickCount();
    Result r = Run(MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36}));
    View v(r.record);
    EXPECT_EQ(v.status(), kStTimeout);
    EXPECT_EQ(v.rec().hpd_link(), kHpdLinkAsync);
    // With a setting of 3 the wait on this link is at least 4800 ms, not the three ticks one might
    // read into it.
    EXPECT_GE(GetTickCount() - start, 12u * 400u);  // at least 12 ticks
    ASSERT_EQ(Net::sent.size(), 1u);
    EXPECT_EQ(Net::sent[0].link, kSer);
    // The first member of a cancel is the link, which must be the one the request was sent over.
    EXPECT_EQ(Net::cancels.back().first, kSer);
    iDeInitXltr();
  });
}

// hpd_link stays 2 once a record went over the asynchronous link; when the
// record is used again for a destination on the network, its send is
// cancelled on the network link it went over, with the network's timeout.
TEST_F(Requests, ReusedRecordThatOnceWentOutOfBandIsCancelledWhereItWent) {
  Settings("Protocols=IP\nStacks=WINSOCK\nAsyncDefaultTimeout=20\n");
  Net::outOfBand = true;
  Agent::silent = true;
  RunInTask([&] {
    Start();
    HGLOBAL h = MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36});
    ASSERT_EQ(View(Run(h).record).status(), kStTimeout);
    ASSERT_EQ(View(h).rec().hpd_link(), kHpdLinkAsync);
    Net::outOfBand = false;
    // Leaves room for the second run's cancel alone. Net::sent is not cleared, so the second send
    // is entry 1.
    Net::cancels.clear();
    DWORD start = GetTickCount();
    ASSERT_EQ(View(Run(h).record).status(), kStTimeout);
    EXPECT_LT(GetTickCount() - start, 12u * 400u);  // the network's 2 ticks
    ASSERT_EQ(Net::sent.size(), 2u);
    EXPECT_EQ(Net::sent[1].link, kWs);
    ASSERT_EQ(Net::cancels.size(), 1u);
    EXPECT_EQ(Net::cancels[0], std::make_pair(int(kWs), Net::sent[1].id));
    iDeInitXltr();
  });
}

TEST_F(Requests, AsynchronousPacketBlocksAreTakenAndFreed) {
  std::filesystem::path log = base_ / "xl.err";
  {
    std::filesystem::path windows = win::StationFolder("windows");
    // The temporary stream is closed at the end of the statement, so the settings are on disk
    // before Start.
    std::ofstream(windows / "CORLAN.INI") << "[ZEDA]\nxltrlog=" << log.string() << "\n";
  }
  RunInTask([&] {
    HWND xltr = Start();
    std::vector<std::uint8_t> answer;
    Net::onSend = [&](const Sent& s) {
      snmp::Message req;
      snmp::Decode(s.bytes, req);
      answer = Agent::Encode(Agent::Answer(req));
    };
    // The request has to go out over the asynchronous link, since its answer is delivered below as
    // a packet block of that link.
    Net::outOfBand = true;
    HGLOBAL h = MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36});
    ASSERT_EQ(iPostXltrRequest(h), 0);
    win::testing::PumpUntil([] { return PendingRequestCount() == 1; });
    // Builds a block that starts with the stored answer, cut or left longer as length asks, and
    // posts it. From then on the block belongs to the translator. With lockedByUs the test keeps
    // its lock, to imitate a sender that forgot to unlock.
    auto packet = [&](std::size_t length, bool lockedByUs) {
      HGLOBAL b = GlobalAlloc(kHpdAllocFlags, DWORD(std::max<std::size_t>(length, 1)));
      auto* p = static_cast<std::uint8_t*>(GlobalLock(b));
      std::memcpy(p, answer.data(), std::min(length, answer.size()));
      if (!lockedByUs) GlobalUnlock(b);
      PostMessage(xltr, WM_XLTR_ASYNC_PACKET, WPARAM(length), MAKELPARAM(b.value(), 0));
      return b;
    };
    // The block begins with a complete answer, yet at a length of 2048 it is freed without a
    // result, and nothing is logged.
    HGLOBAL big = packet(2048, false);
    win::testing::PumpUntil([&] { return GlobalSize(big) == 0; });
    EXPECT_TRUE(Replies::results.empty());
    EXPECT_FALSE(std::filesystem::exists(log));
    HGLOBAL ok = packet(answer.size(), true);  // still locked once: the log says so
    EXPECT_TRUE(win::testing::PumpUntil([] { return !Replies::results.empty(); }));
    // The block is freed even though it came in locked, and its answer is still used.
    EXPECT_EQ(GlobalSize(ok), 0u);
    EXPECT_EQ(View(h).status(), 0);
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "XLTR: Memory lock/unlock problem.");
    iDeInitXltr();
  });
}

TEST_F(Requests, CommunitiesNeverReachTheTrace) {
  ::setenv("TESSARON_TRACE", "1", 1);
  // The agent and the records share this community, and the successful get below shows that it
  // really was in use while the trace was captured.
  Agent::community = "s3cret-rw";
  RunInTask([&] {
    // Begins before Start and is read after the stop, so it covers the whole life of the
    // translator.
    win::TraceCapture trace;
    Start();
    Result r = Run(MakeRecord(reply_, RecordSpec{.service = 1, .dataLen = 36, .community = "s3cret-rw"}));
    EXPECT_EQ(View(r.record).status(), 0);
    // No template is registered for service 77, so a request that takes another way than the
    // successful get is traced as well.
    Run(MakeRecord(reply_, RecordSpec{.service = 77, .dataLen = 36, .tag = 3, .community = "s3cret-rw"}));
    iDeInitXltr();
    EXPECT_EQ(trace.Text().find("s3cret"), std::string::npos);
  });
  ::unsetenv("TESSARON_TRACE");
}

}  // namespace
}  // namespace enginetest
