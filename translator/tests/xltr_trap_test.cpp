// Trap translation by the program's trap table: lookup, the trap record and
// its TrapInfo, values, and delivery in and out of trap mode.
#include "engine_fixture.h"
#include "translator/trapinfo.h"
#include "translator/traptable.h"

namespace enginetest {
namespace {

using win::testing::RunInTask;

// Copies the bytes into a new global block and returns its handle unlocked. The size is raised to
// 1 for empty input, so an entry without codes would still get a block that can be locked.
HGLOBAL Block(const std::vector<std::uint8_t>& bytes) {
  HGLOBAL h = GlobalAlloc(kHpdAllocFlags, DWORD(std::max<std::size_t>(bytes.size(), 1)));
  auto* p = static_cast<std::uint8_t*>(GlobalLock(h));
  std::memcpy(p, bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

// Writes each word low byte first, whatever the host's own order: 63217 (0xF6F1) becomes F1 F6.
std::vector<std::uint8_t> Words(const std::vector<WORD>& words) {
  std::vector<std::uint8_t> out(words.size() * 2);
  for (std::size_t i = 0; i < words.size(); ++i) WriteLe16(out.data() + 2 * i, words[i]);
  return out;
}

struct Code {
  WORD code;
  HGLOBAL tmpl;
  WORD descriptor;
};
struct Entry {
  std::vector<WORD> enterprise;
  std::vector<Code> codes;
};

// The table and every block it names.
struct Table {
  HGLOBAL handle;
  std::vector<HGLOBAL> blocks;
  // Lays the table out as a count word followed by four words per entry: the handle of the OID
  // block, 0, the handle of the codes block, and the number of codes. Two entries therefore give 1
  // + 2 * 4 = 9 words, 18 bytes. Blocks refer to each other by handle value, so each entry's
  // blocks must exist before the table's words are written.
  explicit Table(const std::vector<Entry>& entries) {
    std::vector<WORD> table{WORD(entries.size())};
    for (const Entry& e : entries) {
      // The OID block carries its own length in front: kMaker becomes 7 and then its seven
      // numbers, 16 bytes.
      std::vector<WORD> oid{WORD(e.enterprise.size())};
      oid.insert(oid.end(), e.enterprise.begin(), e.enterprise.end());
      HGLOBAL o = Block(Words(oid));
      std::vector<WORD> codes;
      // The codes block is bare triples of code, template handle and descriptor. It holds no
      // count, which is why the table entry has to carry one.
      for (const Code& c : e.codes) codes.insert(codes.end(), {c.code, c.tmpl.value(), c.descriptor});
      HGLOBAL c = Block(Words(codes));
      blocks.insert(blocks.end(), {o, c});
      table.insert(table.end(), {o.value(), 0, c.value(), WORD(e.codes.size())});
    }
    handle = Block(Words(table));
  }
};

const std::vector<WORD> kMaker{1, 3, 6, 1, 4, 1, 63217};
const pduforms::Oid16 kPortOid{1, 3, 6, 1, 4, 1, 63217, 1, 9, 1};

// Enterprise-specific values: a port number index (fixed area 0) and a counter value.
std::vector<std::uint8_t> PortTemplate() {
  // The values take 20 bytes: the counter in bytes 0 to 3 and the text in bytes 4 to 19. The port
  // number is not a value of its own; it is the last number of the counter's OID and lands in the
  // 4-byte fixed area.
  return TemplateBuilder(kKindGet, 4)
      .Indexed(kPortOid, kTypeCounter, 0, 4)
      .Index(kTypeInteger, 0, 4)
      .Scalar({1, 3, 6, 1, 2, 1, 1, 5}, kTypeText, 4, 16)
      .BuildBlock();
}

std::vector<std::uint8_t> TrapBytes(const snmp::Oid& enterprise, int generic, int specific,
                                    const std::string& community = "public",
                                    std::vector<snmp::VarBind> varbinds = {}) {
  std::array<std::uint8_t, 4> agent{10, 9, 8, 7};
  snmp::Message m = snmp::MakeTrap(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(community.data()), community.size()),
      enterprise, agent, generic, specific, 777, varbinds.size());
  m.varbinds = std::move(varbinds);
  return Agent::Encode(m);
}

// Matches PortTemplate in order and type: the counter at instance 12, which is the port index a
// record should show, then the text.
std::vector<snmp::VarBind> PortVarbinds() {
  snmp::Oid port(kPortOid.begin(), kPortOid.end());
  port.push_back(12);
  return {{port, snmp::Value::Unsigned(snmp::tag::Counter, 4321)}, {{1, 3, 6, 1, 2, 1, 1, 5, 0}, Str("closet")}};
}

HGLOBAL Process(const std::vector<std::uint8_t>& bytes, const BYTE* source = nullptr) {
  return hProcessSNMPDataServer(WORD(bytes.size()), bytes.data(), source);
}

class Traps : public Engine {};

// The trap's enterprise is kMaker followed by 1 and 5, so both kMaker and the longer `sub` are
// prefixes of it. In the first table both entries have code 5 and the later one wins with 22. In
// the second the later entry has only code 6, and the search does not fall back to kMaker's code
// 5.
TEST_F(Traps, LastMatchingEntryDecidesEvenWithoutTheCode) {
  RunInTask([&] {
    Start();
    HGLOBAL a = Block(PortTemplate());
    HGLOBAL b = Block(PortTemplate());
    std::vector<WORD> sub = kMaker;
    sub.push_back(1);
    Table hit({{kMaker, {{5, a, 11}}}, {sub, {{5, b, 22}}}});
    ASSERT_EQ(iSetTrapTable(hit.handle), int(kTrapTableEntries));
    snmp::Oid ent(sub.begin(), sub.end());
    ent.push_back(5);
    HGLOBAL h = Process(TrapBytes(ent, 6, 5, "public", PortVarbinds()));
    ASSERT_TRUE(h);
    {
      View v(h);
      HpdRef rec = v.rec();
      EXPECT_EQ(rec.hpd_form(), kHpdShortForm);
      EXPECT_EQ(rec.hpd_service(), kServiceTrapRecord);
      EXPECT_EQ(rec.hpd_hwndReply(), reply_);
      EXPECT_EQ(rec.hpd_descriptor(), 22);
      EXPECT_EQ(rec.hpd_hTemplate(), b);
      EXPECT_EQ(rec.hpd_status(), 0);
      EXPECT_EQ(rec.hpd_fixedSize(), 4);
      // After the header come the fixed area (4), the TrapInfo, sized by the nine numbers of the
      // enterprise, and the values (20). hpd_dataLen covers the last two but not the fixed area.
      const std::size_t info = TrapInfoSizeFor(ent.size());
      EXPECT_EQ(rec.hpd_dataLen(), info + 4 + 16);
      EXPECT_EQ(v.size(), kHpdShortHeaderSize + 4 + info + 20);
      EXPECT_EQ(ReadLe32(v.fixed()), 12u);  // the port index
      TrapInfoRef t(v.fixed() + 4, info);
      EXPECT_EQ(t.size_word(), info);
      EXPECT_EQ(t.agent().kind(), 1);
      EXPECT_EQ(t.agent().address()[0], 10);
      EXPECT_EQ(t.generic(), 6u);
      EXPECT_EQ(t.specific(), 5u);
      EXPECT_NE(t.time(), 777u);  // the arrival time, not the trap's own
      EXPECT_EQ(t.community(), "public");
      EXPECT_EQ(t.oid_count(), ent.size());
      EXPECT_EQ(t.oid(8), 5);
      const std::uint8_t* values = v.fixed() + 4 + info;
      EXPECT_EQ(ReadLe32(values), 4321u);
      EXPECT_STREQ(reinterpret_cast<const char*>(values + 4), "closet");
    }
    EXPECT_TRUE(Replies::results.empty());  // trap mode is off: only returned
    // With trap mode off the returned record belongs to the caller, so the test frees it.
    corlan::TrackedFree(h, __FILE__, __LINE__);

    Table miss({{kMaker, {{5, a, 11}}}, {sub, {{6, b, 22}}}});
    iSetTrapTable(miss.handle);
    HGLOBAL none = Process(TrapBytes(ent, 6, 5, "public", PortVarbinds()));
    {
      View v(none);
      EXPECT_EQ(v.rec().hpd_descriptor(), 0);
      EXPECT_EQ(v.rec().hpd_hTemplate(), HGLOBAL());
      // Without a matching code there is no template, hence no fixed area and no values. The data
      // is the TrapInfo alone, yet a record still comes back.
      EXPECT_EQ(v.rec().hpd_fixedSize(), 0);
      EXPECT_EQ(v.rec().hpd_dataLen(), TrapInfoSizeFor(ent.size()));
    }
    corlan::TrackedFree(none, __FILE__, __LINE__);
    iDeInitXltr();
  });
}

// The generic number is 0, so the lookup goes by 1.3.6.1.2.1.11 with the generic number as the
// code, not by the trap's own enterprise. The entry's descriptor and the template's fixed area
// size are taken over, but hpd_dataLen has no room for the two varbinds.
TEST_F(Traps, StandardTrapKeepsTheTrapInfoButNoValues) {
  RunInTask([&] {
    Start();
    HGLOBAL t = Block(PortTemplate());
    Table table({{{1, 3, 6, 1, 2, 1, 11}, {{0, t, 3}}}});
    iSetTrapTable(table.handle);
    HGLOBAL h = Process(TrapBytes({1, 3, 6, 1, 4, 1, 63217, 3, 1}, 0, 0, std::string(30, 'c'), PortVarbinds()));
    View v(h);
    EXPECT_EQ(v.rec().hpd_descriptor(), 3);
    EXPECT_EQ(v.rec().hpd_fixedSize(), 4);
    EXPECT_EQ(v.rec().hpd_dataLen(), TrapInfoSizeFor(9));
    TrapInfoRef info(v.fixed() + 4, TrapInfoSizeFor(9));
    // The 30 characters sent are cut to 25.
    EXPECT_EQ(info.community(), std::string(25, 'c'));
    EXPECT_EQ(info.generic(), 0u);
    iDeInitXltr();
  });
}

// Reads a corpus file below TESSARON_SOURCE_DIR, or below the current directory when that is
// unset. A file that cannot be opened gives an empty vector, so the caller has to check for one.
std::vector<std::uint8_t> Captured(const char* name) {
  const char* root = std::getenv("TESSARON_SOURCE_DIR");
  std::filesystem::path file = std::filesystem::path(root ? root : ".") / "tests/fuzz/corpus/snmp_decode" / name;
  std::ifstream in(file, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Bytes snmptrap -v 1 sent: enterprise 63217.1, agent 127.0.0.2, specific 17,
// 63217.1.1.0 = 42 and 63217.1.2.0 = "disk full".
TEST_F(Traps, CapturedTrapBytesBecomeARecordByTheTable) {
  std::vector<std::uint8_t> bytes = Captured("snmptrap-request");
  ASSERT_FALSE(bytes.empty());
  RunInTask([&] {
    Start();
    std::vector<WORD> ent = kMaker;
    ent.push_back(1);
    // The template's fixed area is 0 bytes, so the TrapInfo begins right at v.fixed() and the
    // values follow it: the integer at 0 and the text at 4.
    HGLOBAL t = Block(TemplateBuilder(kKindGet, 0)
                          .Scalar({1, 3, 6, 1, 4, 1, 63217, 1, 1}, kTypeInteger, 0, 4)
                          .Scalar({1, 3, 6, 1, 4, 1, 63217, 1, 2}, kTypeText, 4, 20)
                          .BuildBlock());
    Table table({{ent, {{17, t, 40}}}});
    iSetTrapTable(table.handle);
    HGLOBAL h = Process(bytes);
    ASSERT_TRUE(h);
    View v(h);
    EXPECT_EQ(v.status(), 0);
    EXPECT_EQ(v.rec().hpd_descriptor(), 40);
    TrapInfoRef info(v.fixed(), TrapInfoSizeFor(8));
    EXPECT_EQ(info.agent().address()[3], 2);
    EXPECT_EQ(info.specific(), 17u);
    EXPECT_EQ(ReadLe32(v.fixed() + TrapInfoSizeFor(8)), 42u);
    EXPECT_STREQ(reinterpret_cast<const char*>(v.fixed() + TrapInfoSizeFor(8) + 4), "disk full");
    iDeInitXltr();
  });
}

TEST_F(Traps, IpxSenderBecomesTheAgent) {
  RunInTask([&] {
    Start();
    std::array<BYTE, 11> source{2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    HGLOBAL h = Process(TrapBytes({1, 3, 6, 1, 4, 1, 63217}, 6, 1), source.data());
    View v(h);
    TrapInfoRef info(v.fixed(), TrapInfoSizeFor(7));
    EXPECT_EQ(info.agent().kind(), 2);
    EXPECT_EQ(std::vector<BYTE>(info.agent().address(), info.agent().address() + 10),
              std::vector<BYTE>(source.begin() + 1, source.end()));
    iDeInitXltr();
  });
}

TEST_F(Traps, FailingValuesStillGiveTheRecordWithItsStatus) {
  RunInTask([&] {
    Start();
    HGLOBAL t = Block(PortTemplate());
    Table table({{kMaker, {{5, t, 1}}}});
    iSetTrapTable(table.handle);
    std::vector<snmp::VarBind> vbs = PortVarbinds();
    // The counter comes first and fits, so only the second value fails. The record is returned all
    // the same, with the error in its status and 4321 in place.
    vbs[1].value = Int(3);  // a text expected
    HGLOBAL h = Process(TrapBytes({1, 3, 6, 1, 4, 1, 63217}, 6, 5, "public", vbs));
    ASSERT_TRUE(h);
    View v(h);
    EXPECT_EQ(v.status(), kStTagMismatch);
    EXPECT_EQ(ReadLe32(v.fixed() + 4 + TrapInfoSizeFor(7)), 4321u);  // written before the failure
    iDeInitXltr();
  });
}

TEST_F(Traps, TrapModeReadsTheTrapSocketAndPostsToTheNotifyWindow) {
  RunInTask([&] {
    Start(1);
    // The datagram only waits in the trap queue; the posted message is what tells the engine to
    // read it. The record then arrives through the message loop, so the test has to pump before it
    // looks at the results.
    Net::trapInbound.push_back(TrapBytes({1, 3, 6, 1, 4, 1, 63217}, 6, 2));
    PostMessage(Net::windows[kWs], RegisterWindowMessage(links::kPacketReceivedMessage), 0, 0);
    EXPECT_TRUE(win::testing::PumpUntil([] { return !Replies::results.empty(); }));
    EXPECT_EQ(Replies::results[0].message, WM_XLTR_TRAP);
    corlan::TrackedFree(Replies::results[0].record, __FILE__, __LINE__);
    iDeInitXltr();
  });
}

TEST_F(Traps, TrapHandedInAWholeBufferIsPostedInTrapModeAndNotAlsoReturned) {
  RunInTask([&] {
    Start(1);
    // The caller's buffer is longer than the message: the message's own length counts.
    std::vector<std::uint8_t> buffer = TrapBytes({1, 3, 6, 1, 4, 1, 63217}, 6, 2);
    // The 300 zero bytes after the message must neither spoil the decoding nor count as
    // undecodable input.
    buffer.resize(buffer.size() + 300, 0);
    EXPECT_EQ(Process(buffer), HGLOBAL()) << "posted to the notify window: one owner";
    EXPECT_TRUE(win::testing::PumpUntil([] { return !Replies::results.empty(); }));
    ASSERT_EQ(Replies::results.size(), 1u);
    EXPECT_EQ(Replies::results[0].message, WM_XLTR_TRAP);
    EXPECT_EQ(GetXltrCounters().undecodable, 0u);
    corlan::TrackedFree(Replies::results[0].record, __FILE__, __LINE__);
    iDeInitXltr();
  });
}

TEST_F(Traps, TrapFromALinkWithTrapModeOffIsDroppedWithoutALeak) {
  RunInTask([&] {
    Start();
    // Marked after Start, so the engine's own blocks are not counted as leaks of the dropped trap.
    win::ledger::Mark mark = win::ledger::MarkNow();
    Net::Arrive(TrapBytes({1, 3, 6, 1, 4, 1, 63217}, 6, 2));
    win::testing::PumpUntil([] { return Net::inbound.empty(); });
    EXPECT_TRUE(Replies::results.empty());
    EXPECT_TRUE(win::ledger::LeakedSince(mark).empty());
    iDeInitXltr();
  });
}

TEST_F(Traps, TrapTableHandles) {
  RunInTask([&] {
    Start();
    EXPECT_EQ(iSetTrapTable(HGLOBAL()), -1);
    // A freed handle is refused with -1 just like a null one. The faults recorded up to then are
    // cleared before the test goes on.
    HGLOBAL stale = Block({0, 0});
    GlobalFree(stale);
    EXPECT_EQ(iSetTrapTable(stale), -1);
    win::ledger::ClearFaults();
    Table table({});
    EXPECT_EQ(iSetTrapTable(table.handle), 2);
    EXPECT_EQ(GlobalFlags(table.handle) & GMEM_LOCKCOUNT, 1u);
    iDeInitXltr();
    // Not in trap mode: the table stays locked until the program ends.
    EXPECT_EQ(GlobalFlags(table.handle) & GMEM_LOCKCOUNT, 1u);
  });
}

// The lock taken for the table goes from 1 back to 0 at iDeInitXltr because the engine was started
// in trap mode. Without trap mode the same call leaves the count at 1.
TEST_F(Traps, TrapModeStopUnlocksTheTable) {
  RunInTask([&] {
    Table table({});
    Start(1, table.handle);
    EXPECT_EQ(GlobalFlags(table.handle) & GMEM_LOCKCOUNT, 1u);
    iDeInitXltr();
    EXPECT_EQ(GlobalFlags(table.handle) & GMEM_LOCKCOUNT, 0u);
  });
}

}  // namespace
}  // namespace enginetest
