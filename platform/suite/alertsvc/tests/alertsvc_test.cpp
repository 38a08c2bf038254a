// ALERTSVC: the trap table of the suite MIB's trap definitions as the
// translator reads it, detail texts with values, internal traps, and the
// freeing of every block (ALERTDEF 41).
#include "alertsvc/alertsvc.h"

#include <gtest/gtest.h>

#include <cstring>

#include "alertdef/alertdef.h"
#include "corlan/corlan.h"
#include "translator/hpd.h"
#include "translator/trapinfo.h"
#include "translator/traptable.h"
#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/messages.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/window.h"

namespace {

using translator::ReadLe16;

// Resets the desktop on both sides of each test, so windows, messages and blocks of one test do
// not reach the next.
class AlertSvc : public ::testing::Test {
 protected:
  void SetUp() override { win::testing::ResetDesktop(); }
  void TearDown() override { win::testing::ResetDesktop(); }
  win::testing::TempStation station_;
};

// One code entry in owned copies, which stay valid after the table and its blocks are unlocked or
// freed.
struct Code {
  std::vector<WORD> enterprise;
  WORD code;
  WORD severity, category;
  std::string name, detail;
};

// Every code of the table with its descriptor's fields.
std::vector<Code> Codes(HGLOBAL table) {
  std::vector<Code> out;
  auto* p = static_cast<std::uint8_t*>(GlobalLock(table));
  translator::TrapTableRef t(p, GlobalSize(table));
  for (std::size_t i = 0; i < t.count(); ++i) {
    auto* o = static_cast<std::uint8_t*>(GlobalLock(t.oid_block(i)));
    std::vector<WORD> ent;
    // The first word is the count, so sub-identifier k sits at byte 2 + 2 * k.
    for (WORD k = 0; k < ReadLe16(o); ++k) ent.push_back(ReadLe16(o + 2 + 2 * k));
    GlobalUnlock(t.oid_block(i));
    auto* c = static_cast<std::uint8_t*>(GlobalLock(t.codes_block(i)));
    for (WORD k = 0; k < t.code_count(i); ++k) {
      // Six bytes per entry: code, template handle and descriptor handle, a word each.
      translator::TrapCodeEntryRef e(c + 6 * k);
      EXPECT_TRUE(e.template_block());
      auto* d = static_cast<std::uint8_t*>(GlobalLock(HGLOBAL(e.descriptor())));
      // The plain offsets 84, 86 and 128 are severity, category value and category name; written
      // as numbers, they also catch an unintended change of the layout constants.
      out.push_back({ent, e.code(), ReadLe16(d + 84), ReadLe16(d + 86), reinterpret_cast<char*>(d + 128),
                     reinterpret_cast<char*>(d + alertdef::kDescDetail)});
      GlobalUnlock(HGLOBAL(e.descriptor()));
    }
    GlobalUnlock(t.codes_block(i));
  }
  GlobalUnlock(table);
  return out;
}

TEST_F(AlertSvc, TableHoldsEveryDefinitionByEnterpriseAndAllIsFreed) {
  // The definitions alternate between two enterprises, so the table must regroup them: codes 1 and
  // 3 of the first, then code 2 of the other. Only the last has a varbind, which covers templates
  // with and without one.
  station_.WriteSuiteFile("suite.mib",
                          "object sysName 1.3.6.1.2.1.1.5 text text size 20\n"
                          "trap 1.3.6.1.4.1.63217 1 severity 4 category 4 Hub_Fault detail Port partitioned\n"
                          "trap 1.3.6.1.2.1.11 2 severity 4 category 2 Link detail Link down\n"
                          "trap 1.3.6.1.4.1.63217 3 severity 5 category 5 Power varbinds sysName detail Power lost\n");
  win::testing::RunInTask([] {
    // Taken before the build, so every block of the table counts towards the leak check at the
    // end.
    const win::ledger::Mark mark = win::ledger::MarkNow();
    HGLOBAL table;
    ASSERT_TRUE(alertsvc::BuildTrapTable(HWND(), &table));
    std::vector<Code> codes = Codes(table);
    ASSERT_EQ(codes.size(), 3u);
    const std::vector<WORD> maker{1, 3, 6, 1, 4, 1, 63217}, snmp{1, 3, 6, 1, 2, 1, 11};
    EXPECT_EQ(codes[0].enterprise, maker);
    EXPECT_EQ(codes[0].code, 1);
    EXPECT_EQ(codes[1].enterprise, maker);  // the maker's codes stay together
    EXPECT_EQ(codes[1].code, 3);
    EXPECT_EQ(codes[1].severity, 5);
    EXPECT_EQ(codes[1].category, 5);
    EXPECT_EQ(codes[1].name, "Power");
    EXPECT_EQ(codes[1].detail, "Power lost");
    EXPECT_EQ(codes[2].enterprise, snmp);
    EXPECT_EQ(codes[2].name, "Link");
    alertdef::FreeTrapTable(table);
    EXPECT_TRUE(win::ledger::NothingLeakedSince(mark));
  });
}

TEST_F(AlertSvc, InternalTrapReachesTheWindowWithItsDetail) {
  // No varbinds are defined, so the detail text is expected without a colon or values.
  station_.WriteSuiteFile("suite.mib", "trap 1.3.6.1.4.1.63217 7 severity 3 category 9 Internal detail Sync lost\n");
  win::testing::RunInTask([] {
    HGLOBAL table;
    ASSERT_TRUE(alertsvc::BuildTrapTable(HWND(), &table));
    WNDCLASS wc{};
    // The window needs no behaviour of its own; it only has to exist so that a message can be
    // posted to it.
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "TrapSink";
    RegisterClass(&wc);
    HWND sink = CreateWindow("TrapSink", "", 0, 0, 0, 0, 0, HWND(), HMENU(), HINSTANCE(), nullptr);
    const UINT msg = RegisterWindowMessage("Corlane internal trap message");
    alertsvc::RegisterInternalTraps(sink, msg);
    BYTE agent[11] = {1, 10, 0, 0, 9};
    const WORD ent[] = {1, 3, 6, 1, 4, 1, 63217};
    // Generic 6 makes the lookup use specific code 7 under the given enterprise, which is the one
    // defined above.
    ASSERT_TRUE(alertsvc::RaiseInternalTrap(agent, 6, 7, ent, 7));
    MSG m{};
    // The trap was posted, not sent, so it waits in the queue until it is taken out here.
    ASSERT_TRUE(PeekMessage(&m, sink, msg, msg, PM_REMOVE));
    HGLOBAL rec(WORD(m.lParam & 0xFFFF));
    {
      auto* p = static_cast<BYTE*>(GlobalLock(rec));
      BYTE got[11] = {};
      ASSERT_TRUE(alertsvc::GetTrapNetAddr(p, GlobalSize(rec), got));
      EXPECT_EQ(0, std::memcmp(got, agent, 11));
      GlobalUnlock(rec);
    }
    char text[272];
    // Nine is the length of "Sync lost" without its zero.
    EXPECT_EQ(alertsvc::TrapDetailText(rec, sizeof text, text), 9);
    EXPECT_STREQ(text, "Sync lost");
    EXPECT_EQ(alertsvc::TrapDetailText(rec, 5, text), 4);  // cut to the room
    EXPECT_STREQ(text, "Sync");
    // The test took the message, so it owns the record and has to free it; freeing the table does
    // not.
    GlobalFree(rec);
    // The registration lives in the service's own static state, so it is ended here before the
    // window goes away.
    alertsvc::RegisterInternalTraps(HWND(), 0);
    // Without a window the call fails before it allocates anything.
    EXPECT_FALSE(alertsvc::RaiseInternalTrap(agent, 6, 7, ent, 7));
    alertdef::FreeTrapTable(table);
    DestroyWindow(sink);
  });
}

TEST_F(AlertSvc, AnUnreadableMibBuildsNoTable) {
  // The word x stands where the trap's numeric code belongs, so reading the MIB is expected to
  // fail.
  station_.WriteSuiteFile("suite.mib", "trap 1.3.6.1.4.1.63217 x\n");
  win::testing::RunInTask([] {
    // Starts as a nonzero handle to show that a failed build clears the caller's variable instead
    // of leaving it as it was.
    HGLOBAL table(WORD(7));
    EXPECT_FALSE(alertsvc::BuildTrapTable(HWND(), &table));
    EXPECT_FALSE(table);
  });
}

}  // namespace
