// What the device-type tables answer: sysObjectID matches, types, symbols,
// poll kinds and default symbols over a small Devices file; and a result's
// value copied into a block of the caller's.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../src/bridge.h"
#include "corlan/corlan.h"
#include "maplink/maplink.h"
#include "maplink/ovdevice.h"
#include "translator/bytes.h"
#include "translator/hpd.h"
#include "varpack/varpack.h"
#include "varsess/mib.h"
#include "varsess/varsess.h"
#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/msgbox.h"
#include "win/profile.h"
#include "win/temp_station.h"
#include "win/testing.h"

namespace {

using namespace maplink;
using translator::ReadLe16;

// Types are written in hexadecimal in the file.
const char kDevices[] =
    "\"Tessaron Hub\" 1.3.6.1.4.1.63217.3.1.7 2316 HUB 5\n"
    "\"Short Hub\" 1.3.6.1.4.1.63217.3 2317 HUB 1\n"
    "\"Tessaron Router\" 1.3.6.1.4.1.63217..4.2 2310 Router 2\n"
    "\"Too big\" 1.3.6.1.4.1.63217.70000 2311 BIG 0\n"
    "\"Negative\" 1.3.6.1.4.1.63217.-1 2312 NEG 0\n"
    "\"No number\" 1.3.6.1.4.1.63217.abc 2313 NAN 0\n"
    "\"Switch\" 1.3.6.1.4.1.63217.3.40 2320 BRIDGE 3\n"
    "\"Bridge\" 1.3.6.1.4.1.60829.1 2321 BRIDGE 3\n"
    "\"Lower case\" 1.3.6.1.4.1.33.1.1.5 2350 hub 0\n"
    "\"Other router\" 1.3.6.1.4.1.8072.3.2 2310 ROUTER 4\n"
    "\"Other\" 1.3.6.1.4.1.8072.3.2.10 2330 Router 4\n"
    "\"Other hub\" 1.3.6.1.4.1.8072 2331 hub 0\n"
    "\"12345678901234567890123456789012345678901\" 1.3.6.1.4.1.63217.9 2399 HUB 0\n";

// Fixture for the tables read from OVFiles/Devices. A test writes its input with Devices and Mplk
// first, then passes its checks to WithTables, which loads the tables inside a task, runs the
// checks and frees the tables again. Settings written after the load would come too late for the
// poll list, whose kinds are counted as soon as the body starts.
class DeviceTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    maplink::vRegisterMapLinkProgram();
    // The folder is just named here and not created. A test that never calls Devices therefore
    // runs with the platform's files missing, which the last test of this fixture relies on.
    ov_ = station_.root() / "ov";
    // The profile value ends in a backslash, so code that joins the path must not add a second
    // one. The missing-file message is checked for exactly that.
    WriteProfileString("OpenView", "OVPath", (ov_.string() + "\\").c_str());
  }
  void TearDown() override { win::testing::ResetDesktop(); }

  // Writes the whole Devices file, replacing an earlier one. The stream is a temporary, so it is
  // flushed and closed at the end of the statement and the later load reads complete text.
  void Devices(const std::string& text) {
    std::filesystem::create_directories(ov_ / "OVFiles");
    std::ofstream(ov_ / "OVFiles" / "Devices") << text;
  }
  // Sets one key in the MPLK section of the suite's CORLAN.INI, where the tests keep the poll
  // list, the kinds of its symbols and the DEFAULT_ entries.
  void Mplk(const char* key, const char* value) {
    WritePrivateProfileString("MPLK", key, value, (station_.suite() / "CORLAN.INI").string().c_str());
  }
  // Runs body as a MAPLINK task with the tables loaded, and checks that
  // freeing them leaves nothing behind.
  void WithTables(const std::function<void()>& body) {
    win::testing::RunInTask(
        [&] {
          B().hInstance = win::CurrentInstance();
          // The mark is taken before the load, so what the load allocates counts as leaked unless
          // vFreeDeviceTypes gives it back.
          const win::ledger::Mark mark = win::ledger::MarkNow();
          // A failed load returns from this lambda, and the body, the free and the leak check are
          // then skipped. A failed ASSERT inside body returns from body alone, so the tables are
          // still freed.
          ASSERT_TRUE(bLoadDeviceTypes(B().hInstance));
          body();
          vFreeDeviceTypes();
          EXPECT_TRUE(win::ledger::NothingLeakedSince(mark));
        },
        std::chrono::seconds(20), kProgramName);
  }

  win::testing::TempStation station_;
  std::filesystem::path ov_;
};

// Puts the six components 1.3.6.1.4.1 before the tail: Oid({63217, 3, 1}) is nine words long.
// Oid({}) still holds six words, unlike a plain {} in the case tables, which is an answer of no
// components at all.
std::vector<WORD> Oid(std::initializer_list<WORD> tail) {
  std::vector<WORD> v = {1, 3, 6, 1, 4, 1};
  v.insert(v.end(), tail);
  return v;
}

// The entry's text must have at least as many components as the answer, and they must agree one by
// one from the front. Empty components, from doubled, leading or trailing dots, are skipped.
// Numbers outside 0 to 65535 match nothing instead of wrapping: 70000 must not pass for 4464, nor
// -1 for 65535, nor 4294967296 for 0.
TEST(OidMatch, TheAnswerMatchesTheLeadingComponents) {
  const struct {
    const char* text;
    std::vector<WORD> answer;
    bool matches;
  } cases[] = {
      {"1.3.6.1.4.1.63217.3.1.7", Oid({63217, 3, 1}), true},  // the answer is a prefix
      {"1.3.6.1.4.1.63217.3", Oid({63217, 3, 1}), false},     // the entry is shorter
      {"1.3.6.1.4.1.63217.3.1", Oid({63217, 3, 1}), true},
      {"1.3.6.1.4.1.63217.3.2", Oid({63217, 3, 1}), false},
      {"1.3.6.1.4.1.63217..4.2", Oid({63217, 4, 2}), true},
      {".1.3.6.1.4.1.63217.4.", Oid({63217, 4}), true},
      {"1.3.6.1.4.1.63217.70000", Oid({63217, 70000 - 65536}), false},
      {"1.3.6.1.4.1.63217.65535", Oid({63217, 65535}), true},
      {"1.3.6.1.4.1.63217.-1", Oid({63217, 65535}), false},
      {"1.3.6.1.4.1.63217.4294967296", Oid({63217, 0}), false},
      {"1.3.6.1.4.1.63217.abc", Oid({63217, 0}), true},  // no number reads as 0
      {"1.3.6.1.4.1.63217.12abc", Oid({63217, 12}), true},
      {"1.3.6.1.4.1.63217", {}, false},  // an empty answer matches nothing
      {"", Oid({}), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bOidMatches(c.text, c.answer.data(), WORD(c.answer.size())), c.matches) << c.text;
}

// Runs the lookups over one load of kDevices. Objects under 8072 land in table 2 and the other
// accepted lines in table 1, so type 0x2310 stands in both tables with different descriptions.
TEST_F(DeviceTypes, LookupsAnswerFromTheFirstFittingEntry) {
  Devices(kDevices);
  // Of the four listed symbols the test writes a key for Router alone. HUB and BRIDGE still come
  // out with the kinds BOX and BRIDGE, while Empty gets none and is not counted.
  Mplk("PollList", "HUB,BRIDGE,Router,Empty");
  Mplk("Router", "ROUTE");
  WithTables([] {
    EXPECT_EQ(B().typeCount1, 9);  // the 41-character description is rejected
    EXPECT_EQ(B().typeCount2, 3);
    EXPECT_EQ(B().kindCount, 3);  // HUB, BRIDGE, Router; Empty has no kind

    // Types and symbols of table 1.
    const struct {
      WORD type;
      bool known, hub, router;
    } types[] = {
        {0x2316, true, true, false},   {0x2310, true, false, true}, {0x2321, true, false, false},
        {0x2350, true, true, false},   {0x2330, false, false, true},  // table 2 only: a router there
        {0x2331, false, false, false}, {0x2399, false, false, false}, {0x9999, false, false, false},
    };
    // Known and hub are answered from table 1: 0x2331 is a hub in table 2 and gets false for both.
    // The router question covers table 2 as well, as 0x2330 shows. Symbols compare without case,
    // so the entry written as hub makes 0x2350 a hub.
    for (const auto& t : types) {
      SCOPED_TRACE(t.type);
      EXPECT_EQ(bIsKnownType(t.type) != 0, t.known);
      EXPECT_EQ(bIsHubType(t.type) != 0, t.hub);
      EXPECT_EQ(bIsRouterType(t.type) != 0, t.router);
    }
    EXPECT_TRUE(bTypeHasSymbol("hub", 0x2316));
    EXPECT_FALSE(bTypeHasSymbol("BRIDGE", 0x2316));
    EXPECT_FALSE(bTypeHasSymbol("hub", 0x2331));

    // sysObjectID answers.
    const struct {
      std::vector<WORD> answer;
      bool found;
      WORD type;
      bool hub;
    } answers[] = {
        {Oid({63217, 3, 1}), true, 0x2316, true},
        {Oid({63217, 3}), true, 0x2316, true},  // both hubs match; the first decides the type
        {Oid({63217, 4, 2}), true, 0x2310, false},
        {Oid({63217, 70000 - 65536}), false, 0, false},
        {Oid({63217, 65535}), false, 0, false},
        {Oid({63217, 0}), true, 0x2313, false},
        {Oid({33, 1, 1, 5}), true, 0x2350, true},
        {Oid({8072}), false, 0, false},  // a hub of table 2 only
        {{}, false, 0, false},
    };
    for (const auto& a : answers) {
      SCOPED_TRACE(testing::PrintToString(a.answer));
      // The marker shows whether the output was written: a lookup that finds nothing must leave
      // the caller's type as it was.
      WORD type = 0xBEEF;
      EXPECT_EQ(bTypeOfOid(a.answer.data(), WORD(a.answer.size()), &type) != 0, a.found);
      EXPECT_EQ(type, a.found ? a.type : 0xBEEF);
      // The hub answer is a separate search of table 1. For 63217.4.2 the type is found but
      // belongs to a router, so the hub answer is false.
      EXPECT_EQ(bIsHubOid(a.answer.data(), WORD(a.answer.size())) != 0, a.hub);
    }

    // The type check, per table.
    const struct {
      int table;
      std::vector<WORD> answer;
      WORD type;
      BOOL result;
      const char* description;
      WORD entryType;
    } checks[] = {
        {kTypeTable1, Oid({63217, 3, 1}), 0x2316, TRUE, "untouched", 0xBEEF},
        {kTypeTable1, Oid({63217, 3, 1}), 0x2317, FALSE, "Tessaron Hub", 0x2316},
        {kTypeTable1, Oid({8072, 3, 2}), 0x2310, FALSE, "untouched", 0xBEEF},
        {kTypeTable1, {}, 0x2316, FALSE, "untouched", 0xBEEF},
        {kTypeTable2, Oid({8072, 3, 2}), 0x2310, TRUE, "untouched", 0xBEEF},
        {kTypeTable2, Oid({8072, 3, 2, 10}), 0x2310, FALSE, "Other", 0x2330},  // the shorter entry does not match
        {kTypeTable2, Oid({63217, 3, 1}), 0x2316, FALSE, "untouched", 0xBEEF},
    };
    // The check succeeds when a matching entry of the chosen table has the given type. If entries
    // match but none has it, the first match is reported: 63217.3.1 with 0x2317 gives Tessaron Hub
    // and 0x2316, because Short Hub, which does have 0x2317, is too short to match. With no match
    // the outputs stay untouched.
    for (const auto& c : checks) {
      SCOPED_TRACE(testing::PrintToString(c.answer));
      char description[41] = "untouched";
      WORD entryType = 0xBEEF;
      EXPECT_EQ(bCheckTypeOfOid(c.table, c.answer.data(), WORD(c.answer.size()), c.type, description, &entryType),
                c.result);
      // The outputs are compared after a FALSE result alone; in the TRUE rows the last two columns
      // are fillers.
      if (c.result) continue;
      EXPECT_STREQ(description, c.description);
      EXPECT_EQ(entryType, c.entryType);
    }

    // The record is a flat byte block read at the kDte offsets. Its texts are zero-terminated and
    // its number, the last column of the line, is a little-endian word.
    BYTE entry[kDteSize];
    ASSERT_TRUE(bGetTypeEntry(kTypeTable1, 0x2316, entry));
    EXPECT_STREQ(reinterpret_cast<char*>(entry + kDteDescription), "Tessaron Hub");
    EXPECT_STREQ(reinterpret_cast<char*>(entry + kDteObjectId), "1.3.6.1.4.1.63217.3.1.7");
    EXPECT_EQ(ReadLe16(entry + kDteNumber), 5);
    // The same type in the other table gives that table's own entry, here Other router and not
    // Tessaron Router.
    ASSERT_TRUE(bGetTypeEntry(kTypeTable2, 0x2310, entry));
    EXPECT_STREQ(reinterpret_cast<char*>(entry + kDteDescription), "Other router");
    EXPECT_FALSE(bGetTypeEntry(kTypeTable2, 0x2316, entry));

    // Poll kinds: a symbol of the poll list gives its kind, the switch types
    // are switches whatever their symbol, three types are boxes without an entry.
    const struct {
      WORD type;
      const char* kind;
    } polls[] = {
        {0x2316, "BOX"},   {0x2321, "BRIDGE"}, {0x2310, "ROUTE"}, {0x2320, "SWITCH"},
        {8973, "BOX"},     {8978, "BOX"},      {8979, "BOX"},     {0x2350, nullptr},  // "hub" is not in "HUB,..."
        {0x2311, nullptr}, {0x2330, nullptr},  {8974, nullptr},
    };
    // The poll list is searched for the symbol as the table 1 entry spells it, case included.
    // 0x2330 has the listed symbol Router but stands in table 2, so it has no kind. 0x2320 is
    // 8992, a switch type, which wins over its symbol BRIDGE. 8978 and 8979 are 0x2312 and 0x2313,
    // whose symbols NEG and NAN are not listed, and they are still boxes.
    for (const auto& p : polls) {
      SCOPED_TRACE(p.type);
      char kind[41] = "";
      EXPECT_EQ(bPollKindOfType(p.type, kind) != 0, p.kind != nullptr);
      if (p.kind) {
        EXPECT_STREQ(kind, p.kind);
      }
    }
    const struct {
      const char* symbol;
      WORD type;
      const char* kind;
    } kinds[] = {
        {"hub", 1, "BOX"},        {"router", 1, "ROUTE"},       {"Empty", 1, nullptr}, {"NOSUCH", 1, nullptr},
        {"NOSUCH", 8992, "SWITCH"}, {"NOSUCH", 9043, "SWITCH"}, {"HUB", 9024, "BOX"},  {"NOSUCH", 9040, nullptr},
    };
    // Here the symbol is given directly and case does not matter, so hub finds HUB. The type can
    // decide when the symbol is unknown: 8992 and 9043 are switches even under NOSUCH, while 9040
    // gets no kind.
    for (const auto& k : kinds) {
      SCOPED_TRACE(k.symbol);
      char kind[41] = "";
      EXPECT_EQ(bKindOfSymbol(k.symbol, kind, k.type) != 0, k.kind != nullptr) << k.type;
      if (k.kind) {
        EXPECT_STREQ(kind, k.kind);
      }
    }
    // A later setting replaces the kind; symbols are one whatever their case.
    EXPECT_TRUE(bSetSymbolKind("Hub", "CONCENTRATOR"));
    // The count stays at 3 because Hub replaced the kind of HUB and was not added as a fourth
    // symbol.
    EXPECT_EQ(B().kindCount, 3);
    char kind[41] = "";
    ASSERT_TRUE(bPollKindOfType(0x2316, kind));
    EXPECT_STREQ(kind, "CONCENTRATOR");
    EXPECT_TRUE(bMayChangeType(0x2316));
  });
}

// The cursor carries the position between calls, and types come back in file order. A null symbol
// takes each entry of the table; a given one filters without regard to case, so HUB also yields
// 0x2350 and router yields both table 2 spellings.
TEST_F(DeviceTypes, AWalkVisitsEachEntryOnce) {
  Devices(kDevices);
  WithTables([] {
    const struct {
      int table;
      const char* symbol;
      std::vector<WORD> types;
    } walks[] = {
        {kTypeTable1, nullptr, {0x2316, 0x2317, 0x2310, 0x2311, 0x2312, 0x2313, 0x2320, 0x2321, 0x2350}},
        {kTypeTable1, "HUB", {0x2316, 0x2317, 0x2350}},
        {kTypeTable1, "BRIDGE", {0x2320, 0x2321}},
        {kTypeTable2, "router", {0x2310, 0x2330}},
        {kTypeTable2, "NOSUCH", {}},
    };
    for (const auto& w : walks) {
      SCOPED_TRACE(w.symbol ? w.symbol : "any");
      std::vector<WORD> seen;
      // A walk starts with the cursor at 0. The loop below also stops once 501 types are seen, one
      // more than a table can hold, so a cursor that fails to advance ends in a failed comparison
      // and not in an endless loop.
      UINT cursor = 0;
      WORD type = 0;
      while (seen.size() <= 500 && bNextTypeBySymbol(w.table, w.symbol, &cursor, &type)) seen.push_back(type);
      EXPECT_EQ(seen, w.types);
      // A finished walk stays finished: calling again with the same cursor must not start over.
      EXPECT_FALSE(bNextTypeBySymbol(w.table, w.symbol, &cursor, &type));
    }
  });
}

// Blank lines and lines of spaces make no entries, yet the load itself succeeds, which WithTables
// asserts. The lookups must then cope with tables that hold nothing.
TEST_F(DeviceTypes, EmptyTablesAnswerNothing) {
  Devices("\n   \n");
  WithTables([] {
    const WORD answer[] = {1, 3, 6};
    WORD type = 0;
    UINT cursor = 0;
    BYTE entry[kDteSize];
    char text[41] = "";
    EXPECT_FALSE(bIsKnownType(0x2316));
    EXPECT_FALSE(bTypeOfOid(answer, 3, &type));
    EXPECT_FALSE(bIsHubOid(answer, 3));
    EXPECT_FALSE(bCheckTypeOfOid(kTypeTable2, answer, 3, 1, text, &type));
    EXPECT_FALSE(bGetTypeEntry(kTypeTable1, 0x2316, entry));
    EXPECT_FALSE(bIsRouterType(0x2310));
    EXPECT_FALSE(bNextTypeBySymbol(kTypeTable1, nullptr, &cursor, &type));
    EXPECT_FALSE(bPollKindOfType(0x2316, text));
  });
}

TEST_F(DeviceTypes, TablesStopAtFiveHundredEntriesEach) {
  std::string text;
  // Writes 501 entries for table 2, numbered 0 to 500, so the one numbered 500 is the first that
  // no longer fits.
  for (int i = 0; i < 501; ++i) text += "\"Other\" 1.3.6.1.4.1.8072." + std::to_string(i) + " 2310 Router 4\n";
  // This line comes after the overflow, so it reaches table 1 only if reading goes on once table 2
  // is full.
  text += "\"Hub\" 1.3.6.1.4.1.197.2.1.4 2316 HUB 5\n";
  Devices(text);
  WithTables([] {
    EXPECT_EQ(B().typeCount2, 500);
    EXPECT_EQ(B().typeCount1, 1);  // a full table 2 does not stop table 1
    const WORD last[] = {1, 3, 6, 1, 4, 1, 8072, 500};
    // Had the entry numbered 500 been stored, type 0x2310 would match it and the result would be
    // TRUE. This call and the next also show that null outputs are accepted when the caller wants
    // just the yes or no.
    EXPECT_FALSE(bCheckTypeOfOid(kTypeTable2, last, 8, 0x2310, nullptr, nullptr));
    EXPECT_TRUE(bGetTypeEntry(kTypeTable1, 0x2316, nullptr));
  });
}

// A DEFAULT_ key holds a symbol, a comma and a hexadecimal type, and a space before the number is
// skipped. BOX,0 is the special row: the result is FALSE, but the symbol and the type 0 are still
// handed back. The other failures leave both outputs alone.
TEST_F(DeviceTypes, DefaultSymbolsAreSymbolCommaHexType) {
  Devices("");
  Mplk("DEFAULT_ZERO", "BOX,0");
  Mplk("DEFAULT_BOX", "BOX,2316");
  Mplk("DEFAULT_SPACED", "Hub Sym, 2a");
  Mplk("DEFAULT_ONE", "BOX");
  Mplk("DEFAULT_LONG", "LONGSYMBOL,2316");
  // Forty digits with the value 1. The text is refused for its length, although the number itself
  // would fit a WORD.
  Mplk("DEFAULT_WIDE", ("BOX," + std::string(39, '0') + "1").c_str());
  WithTables([] {
    const struct {
      const char* kind;
      BOOL result;
      const char* symbol;
      WORD type;
    } cases[] = {
        {"ZERO", FALSE, "BOX", 0},         {"BOX", TRUE, "BOX", 0x2316},      {"box", TRUE, "BOX", 0x2316},
        {"SPACED", TRUE, "Hub Sym", 0x2A}, {"ONE", FALSE, "old", 0xBEEF}, {"NONE", FALSE, "old", 0xBEEF},
        {"LONG", FALSE, "old", 0xBEEF},    {"WIDE", FALSE, "old", 0xBEEF},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.kind);
      // LONGSYMBOL has ten characters and would need eleven bytes with its zero. It is refused
      // whole and not cut, so the old text must survive.
      char symbol[10] = "old";  // room for 9 characters: LONGSYMBOL does not fit
      WORD type = 0xBEEF;
      EXPECT_EQ(bDefaultSymbol(symbol, &type, c.kind, sizeof symbol), c.result);
      EXPECT_STREQ(symbol, c.symbol);
      EXPECT_EQ(type, c.type);
    }
  });
}

TEST_F(DeviceTypes, TheMissingFilesPathHasOneBackslashBeforeItsFolder) {
  // The answer is queued before the task runs, so the error box the load raises finds its reply
  // waiting.
  win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
  win::testing::RunInTask(
      [&] {
        B().hInstance = win::CurrentInstance();
        EXPECT_FALSE(bLoadDeviceTypes(B().hInstance));
        // Freeing must also be possible after a load that failed.
        vFreeDeviceTypes();
      },
      std::chrono::seconds(20), kProgramName);
  // This must be a fatal check, because back() on an empty list is undefined.
  ASSERT_FALSE(win::RecordedRequests().empty());
  EXPECT_EQ(win::RecordedRequests().back().text, "Could Not Open " + ov_.string() + "\\OVFiles\\Devices File ");
  EXPECT_EQ(win::RecordedRequests().back().title, " Error ");
}

// A one-object get as the translator hands it back, its value written into
// the data area.
class ResultValue : public ::testing::Test {
 protected:
  void SetUp() override {
    station_.WriteSuiteFile(varsess::kMibFileName, std::string(varsess::BuiltInMibText()));
    // Taken before the session opens, so the check in TearDown also covers what opening it
    // allocates.
    mark_ = win::ledger::MarkNow();
    session_ = varsess::OpenSession();
    ASSERT_GT(session_, 0);
  }
  void TearDown() override {
    // The session is closed before the ledger is read; otherwise its own memory would be reported
    // as a leak.
    varsess::CloseSession(session_);
    EXPECT_TRUE(win::ledger::NothingLeakedSince(mark_));
    EXPECT_TRUE(win::ledger::LockedBlocks().empty());
  }
  // Builds a request for one object, then lets fill write the value at the start of the data area,
  // behind the short header and the fixed part. The caller owns the returned block and releases it
  // with varpack::FreeHpd. The name list and the descriptor are not freed here, so the leak check
  // in TearDown covers them too.
  HGLOBAL Get(const char* object, const std::function<void(BYTE*)>& fill) {
    HGLOBAL list;
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a handle.
    EXPECT_EQ(varsess::MakeNameList(session_, 0, object, 0, 1, &list), 0);
    HGLOBAL desc = varpack::MakeDescriptor(nullptr, list, -1, 1, 0);
    EXPECT_TRUE(desc);
    BYTE dest[11] = {};
    corlan::TextToNetAddr(dest, "10.1.2.3");
    HGLOBAL hpd = varpack::BuildHpd(nullptr, list, desc, HGLOBAL(), 1, HWND(), 1, 1, 0, dest, "public", 0);
    EXPECT_TRUE(hpd);
    auto* p = static_cast<BYTE*>(GlobalLock(hpd));
    translator::HpdRef r(p, GlobalSize(hpd));
    fill(p + translator::kHpdShortHeaderSize + r.hpd_fixedSize());
    GlobalUnlock(hpd);
    return hpd;
  }
  win::testing::TempStation station_;
  win::ledger::Mark mark_ = 0;
  LONG session_ = 0;
};

// The copy holds the bare value, without the counts before it. The number comes back as its four
// bytes and one zero more. The object identifier drops its count word and keeps three
// little-endian words, 63217 being 0xF6F1 and so F1 F6. The text drops both leading words and
// keeps its six characters and a zero.
TEST_F(ResultValue, TheValueIsCopiedIntoTheCallersBlock) {
  using translator::WriteLe16;
  const struct {
    const char* object;
    std::function<void(BYTE*)> fill;
    std::vector<BYTE> expected;
  } cases[] = {
      {"hqAgentMibLevel", [](BYTE* f) { translator::WriteLe32(f, 4); }, {4, 0, 0, 0, 0}},
      {"sysObjectID",
       [](BYTE* f) {
         WriteLe16(f, 3);
         WriteLe16(f + 2, 1), WriteLe16(f + 4, 3), WriteLe16(f + 6, 63217);
       },
       {1, 0, 3, 0, 0xF1, 0xF6}},
      {"hvAgInfoVer",
       [](BYTE* f) {
         WriteLe16(f, 60);
         WriteLe16(f + 2, 6);
         std::memcpy(f + 4, "5.10.3", 7);
       },
       {'5', '.', '1', '0', '.', '3', 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object);
    HGLOBAL hpd = Get(c.object, c.fill);
    HGLOBAL block;
    BYTE* value = nullptr;
    ASSERT_TRUE(bGetResultValue(hpd, &block, &value));
    ASSERT_TRUE(block);
    ASSERT_TRUE(value);
    EXPECT_EQ(GlobalSize(block), c.expected.size());
    EXPECT_EQ(std::vector<BYTE>(value, value + c.expected.size()), c.expected);
    // The block comes back locked, with value pointing into it, so it is unlocked before it is
    // freed and value must not be used afterwards.
    corlan::TrackedUnlock(block, __FILE__, __LINE__);
    corlan::TrackedFree(block, __FILE__, __LINE__);
    // A failed request holds no value: success, and nothing allocated.
    auto* p = static_cast<BYTE*>(GlobalLock(hpd));
    p[translator::kHpdStatus] = 52;
    GlobalUnlock(hpd);
    HGLOBAL none;
    // Cleared because it still points into the block just freed; a null afterwards then shows that
    // the call gave no value.
    value = nullptr;
    EXPECT_TRUE(bGetResultValue(hpd, &none, &value));
    EXPECT_FALSE(none);
    EXPECT_FALSE(value);
    varpack::FreeHpd(hpd);
  }
  HGLOBAL none;
  BYTE* value = nullptr;
  // A null handle is an error and returns FALSE, unlike the failed request above, which returns
  // TRUE with no value.
  EXPECT_FALSE(bGetResultValue(HGLOBAL(), &none, &value));
}

}  // namespace
