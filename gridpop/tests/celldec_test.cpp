// Cell value decoding: encode table lookups, index filters, the band text,
// function columns and TLV cells.
#include "gridpop/celldec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agentrec/mibinstance.h"
#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/temp_station.h"
#include "win/testing.h"

namespace {

// Columns are numbered from 1, as in the C1, C2 of the expressions. A column below 1 or past the
// last cell reads as an empty string, so a test may name a column the row does not have.
class Row : public gridpop::CellRow {
 public:
  explicit Row(std::vector<std::string> cells) : cells_(std::move(cells)) {}
  LONG ColumnCount() const override { return LONG(cells_.size()); }
  std::string CellText(LONG column) const override {
    // Counted before the range check, so requests for columns outside the row count too.
    // SumReadsOnlyTheRowsColumns depends on this to notice a loop that runs past the row. The
    // counter is mutable because CellText is const.
    ++reads;
    return column >= 1 && column <= LONG(cells_.size()) ? cells_[std::size_t(column - 1)] : std::string();
  }
  mutable int reads = 0;

 private:
  std::vector<std::string> cells_;
};

struct EncodeEntry {
  WORD group, component, relPos;
};

// Builds an encode table through the public calls: room for exactly as many entries as are given,
// then the factor, then each entry as {group, component, relPos}. The caller owns the handle and
// either passes it to Keep or frees it itself.
HGLOBAL Table(WORD factor, std::vector<EncodeEntry> entries) {
  HGLOBAL h = gridpop::hAllocEncodeTable(WORD(entries.size()));
  gridpop::bSetEncodeFactor(h, factor);
  for (WORD i = 0; i < entries.size(); ++i)
    gridpop::bSetEncodeEntry(h, i, entries[i].group, entries[i].component, entries[i].relPos);
  return h;
}

class CellDec : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    // Marked after the reset, so that TearDown measures only what the test itself allocated.
    mark_ = win::ledger::MarkNow();
  }
  void TearDown() override {
    // The kept tables go first, otherwise the ledger check below would report each of them as a
    // leak. NothingLocked then shows that the lookups have undone every GlobalLock they made.
    for (HGLOBAL h : tables_) GlobalFree(h);
    EXPECT_TRUE(win::ledger::NothingLeakedSince(mark_));
    EXPECT_TRUE(win::ledger::NothingLocked());
    win::testing::ResetDesktop();
  }
  // TBLPOPUP.INI of the station with this text; its path.
  std::string Ini(std::string_view text) const {
    station_.WriteSuiteFile("TBLPOPUP.INI", text);
    return (station_.suite() / "TBLPOPUP.INI").string();
  }
  // Hands the table to TearDown and returns the same handle, so that it can wrap the allocation in
  // one expression. A kept table must not be freed by the test as well.
  HGLOBAL Keep(HGLOBAL h) {
    tables_.push_back(h);
    return h;
  }
  win::testing::TempStation station_;
  win::ledger::Mark mark_ = 0;
  std::vector<HGLOBAL> tables_;
};

TEST_F(CellDec, EncodeLookups) {
  // With factor 256 the value 2050 splits as 8 x 256 + 2: the quotient 8 is both the relative
  // position and the unit, the remainder 2 is the real slot.
  const HGLOBAL plain = Keep(Table(256, {}));
  // Only the entry for group 3 with component 2050 may answer. The later one for group 2 would
  // give 6 if the group were ignored, and the last would give 7 if the component were. An entry
  // replaces the relative position alone; slot and unit still come from the factor.
  const HGLOBAL mapped = Keep(Table(256, {{3, 2050, 5}, {2, 2050, 6}, {3, 2051, 7}}));
  const HGLOBAL twice = Keep(Table(256, {{3, 2050, 5}, {3, 2050, 9}}));
  const HGLOBAL zero = Keep(Table(0, {}));
  // Not passed to Keep, because it is freed right away and TearDown would free it a second time.
  HGLOBAL stale = Table(256, {});
  GlobalFree(stale);
  struct Case {
    const char* what;
    HGLOBAL table;
    WORD relPos, realSlot, unit;
  };
  const Case cases[] = {
      {"factor only", plain, 8, 2, 8},
      {"entry for group 3", mapped, 5, 2, 8},
      {"last entry wins", twice, 9, 2, 8},
      {"no table", HGLOBAL(), 2050, 2050, 1},
      {"stale table", stale, 2050, 2050, 1},
      {"factor 0 never divides", zero, 2050, 2050, 1},
  };
  // The last three cases share one fallback: without a usable factor the value passes through
  // unchanged as position and slot, and the unit is 1.
  for (const Case& c : cases) {
    EXPECT_EQ(gridpop::wRelativePosition(c.table, 2050), c.relPos) << c.what;
    EXPECT_EQ(gridpop::wRealSlot(c.table, 2050), c.realSlot) << c.what;
    EXPECT_EQ(gridpop::wIntUnit(c.table, 2050), c.unit) << c.what;
  }
  EXPECT_FALSE(gridpop::bSetEncodeEntry(plain, 0, 3, 1, 1));  // past a table of no entries
}

TEST_F(CellDec, EncodeCountIsBoundedByTheBlock) {
  HGLOBAL h = Keep(Table(256, {{3, 2050, 5}}));
  // Changes the stored count behind the API's back while the block keeps its size, so that only
  // the block itself can limit the search.
  auto* p = static_cast<std::uint8_t*>(GlobalLock(h));
  p[gridpop::kEncCount] = 0xFF;  // claims 255 entries in a block of one
  p[gridpop::kEncCount + 1] = 0xFF;
  GlobalUnlock(h);
  EXPECT_EQ(gridpop::wRelativePosition(h, 2050), 5);
  // No entry matches 2051, so the search goes on past the one real entry and has to stop at the
  // end of the block. The answer then comes from the factor: 2051 / 256 = 8.
  EXPECT_EQ(gridpop::wRelativePosition(h, 2051), 8);
}

// The count is 0 when there is no name or no parenthesis. Otherwise it is one more than the
// commas, so empty parentheses still count as one argument.
TEST(Expression, ParseNameAndArguments) {
  struct Case {
    const char* expression;
    int count;
    const char* name;
  };
  const Case cases[] = {{"RelPos(C1)", 1, "RelPos"}, {"Sum(C1:C3)", 1, "Sum"}, {"F(a,b,c)", 3, "F"},
                        {"RelPos()", 1, "RelPos"},   {"NoParen", 0, "NoParen"}, {"(C1)", 0, ""},
                        {"", 0, ""}};
  for (const Case& c : cases) {
    char name[64];
    EXPECT_EQ(gridpop::iParseExpression(c.expression, name, sizeof name), c.count) << c.expression;
    EXPECT_STREQ(name, c.name);
  }
  // Beyond 63 characters nothing is read: the "(" at 70 is not seen.
  std::string longName = std::string(70, 'N') + "(C1)";
  char name[64];
  EXPECT_EQ(gridpop::iParseExpression(longName.c_str(), name, sizeof name), 0);
  // The name is cut to what fits: 63 characters and the terminator in a buffer of 64.
  EXPECT_EQ(std::string(name), std::string(63, 'N'));
}

TEST_F(CellDec, NumericFunctions) {
  const HGLOBAL table = Keep(Table(256, {{3, 2050, 5}}));
  // Each cell tries one way of reading a number: trailing text, a sign, a leading blank, and a
  // value above 16 bits. Sum(C3:C5) is -5 + 7 + 12 = 14, and 70000 cut to 16 bits is 70000 - 65536
  // = 4464.
  const Row row({"2050", "2051x", "-5", "7", " 12", "70000"});
  struct Case {
    const char* expression;
    WORD mode;
    HGLOBAL table;
    LONG result;
  };
  const Case cases[] = {
      {"RelPos(C1)", 1, table, 5},
      {"RelPos(C2)", 1, table, 8},        // the leading number of "2051x"
      {"RelPos(C1)", 0, table, 2050},     // mode 0: the cell's number
      {"RelPos(C1)", 1, HGLOBAL(), 2050},
      {"RealSlot(C1)", 0, table, 2},
      {"IntUnit(C1)", 0, table, 8},
      {"RealSlot(C1)", 0, HGLOBAL(), 2050},
      {"IntUnit(C1)", 0, HGLOBAL(), 1},
      {"RealSlot(C6)", 0, HGLOBAL(), 4464},  // read as 16 bits
      {"RealSlot(C9)", 0, table, 0},         // no such column: 0
      {"RealSlot(X1)", 0, table, 0},         // not a column reference
      {"Sum(C3:C5)", 0, table, 14},
      {"Sum(C4:C2)", 0, table, 0},
      {"Sum(C6:C6)", 0, table, 70000},  // 32 bits
      {"Sum(C3)", 0, table, 0},
  };
  for (const Case& c : cases) {
    char name[64];
    // Name and count come from the parser rather than from the case, so parser and evaluation are
    // checked as a pair.
    int count = gridpop::iParseExpression(c.expression, name, sizeof name);
    EXPECT_TRUE(gridpop::bIsNumericFunction(name)) << c.expression;
    EXPECT_EQ(gridpop::lNumericFunction(name, c.expression, count, c.mode, c.table, row), c.result) << c.expression;
  }
  // A wrong argument count gives 0, even though C1 alone would find the entry and give 5.
  EXPECT_EQ(gridpop::lNumericFunction("RelPos", "RelPos(C1,C2)", 2, 1, table, row), 0);
  EXPECT_FALSE(gridpop::bIsNumericFunction("MapName"));
  EXPECT_FALSE(gridpop::bIsNumericFunction("relpos"));
}

TEST_F(CellDec, SumReadsOnlyTheRowsColumns) {
  const Row row({"1", "2", "3"});
  // The range is cut to columns 1 to 3, which gives 1 + 2 + 3 = 6. The sum alone would not prove
  // it, since columns outside the row read as empty; the read counter shows that they are never
  // asked for.
  EXPECT_EQ(gridpop::lNumericFunction("Sum", "Sum(C0:C2000000000)", 1, 0, HGLOBAL(), row), 6);
  EXPECT_LE(row.reads, 3);
  const Row big({"2147483647", "1"});
  // The sum wraps in 32 bits: 2147483647 + 1 becomes the bit pattern 0x80000000, the lowest LONG.
  EXPECT_EQ(gridpop::lNumericFunction("Sum", "Sum(C1:C2)", 1, 0, HGLOBAL(), big), LONG(0x80000000u));
}

TEST_F(CellDec, MapNameLooksUpTheCellsValue) {
  // The key is the column reference followed directly by the cell's text: C3 holding "12" looks up
  // "C312". C4 holding "13" looks up "C413", which is absent, and a missing key is a success
  // showing "N/A". The bare "C3" entry must not be taken for a cell that has a value.
  const std::string path = Ini("[T]\nC312=Twelve\nC3=bare\n");
  const Row row({"a", "b", "12", "13"});
  struct Case {
    const char* expression;
    int count;
    BOOL ok;
    const char* text;
  };
  const Case cases[] = {{"MapName(C3)", 1, TRUE, "Twelve"},
                        {"MapName(C4)", 1, TRUE, "N/A"},
                        {"MapName(C3,C4)", 2, FALSE, ""},
                        {"MapName(X3)", 1, FALSE, ""}};
  for (const Case& c : cases) {
    // Starts empty because the refused cases expect an empty text, whether the call clears the
    // buffer or leaves it alone.
    char out[80] = "";
    EXPECT_EQ(gridpop::bMapName(c.expression, c.count, out, sizeof out, row, "T", path.c_str()), c.ok)
        << c.expression;
    EXPECT_STREQ(out, c.text) << c.expression;
  }
}

// --- TLV ---

std::string Hex(const std::vector<int>& bytes) {
  std::string s;
  char b[3];
  for (int v : bytes) {
    // The mask lets callers pass shifted values such as length >> 8 without cutting them to a byte
    // themselves.
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    s += b;
  }
  return s;
}

// A whole value: the table header, then records of {type, value bytes}.
std::string Tlv(int table, std::vector<std::pair<int, std::vector<int>>> records, long wholeLength = -1) {
  std::vector<int> body;
  for (auto& [type, value] : records) {
    // Six bytes, high byte first: type, two zero bytes, then the length of the value without this
    // head.
    std::vector<int> head = {type >> 8, type, 0, 0, int(value.size()) >> 8, int(value.size())};
    body.insert(body.end(), head.begin(), head.end());
    body.insert(body.end(), value.begin(), value.end());
  }
  // A given wholeLength replaces the true size in the header only, which is how the cases build
  // values whose header disagrees with their records.
  long length = wholeLength >= 0 ? wholeLength : long(body.size());
  // Table number in two bytes, length in four. Tlv(0x10, {{2, {0, 1}}}) has a body of 8 bytes and
  // becomes "0010", "00000008", "0002", "0000", "0002", "0001" in one string.
  std::vector<int> all = {table >> 8, table, int(length >> 24), int(length >> 16), int(length >> 8), int(length)};
  all.insert(all.end(), body.begin(), body.end());
  return Hex(all);
}

// The keys grow by four hex digits a level. Table: name and how many records to show. Table and
// type: label and format letter. Table, type and a 2-byte value: the text shown in place of the
// label. The label is joined to the value as it stands, so the blank in "Speed ," is what
// separates "Speed" from 100.
const std::map<std::string, std::string> kKeys = {
    {"Tlv0010", "Ports,2"},
    {"Tlv00100001", "Speed ,l"},
    {"Tlv00100002", "Mode"},
    {"Tlv001000020001", "Full duplex"},
    {"Tlv0011", "Three,3"},
    {"Tlv00110001", "Same"},
    {"Tlv0012", "Letters,9"},
    {"Tlv00120001", "L=,L"},
    {"Tlv00120002", "l=,l"},
    {"Tlv00120003", "X=,X"},
    {"Tlv00120004", "d=,d"},
    {"Tlv00120005", "x=,x"},
    {"Tlv00120006", "m=,m"},
    {"Tlv00120007", "n=,n"},
    {"Tlv00120008", "s=,s"},
    {"Tlv00120009", "q=,q"},
    {"Tlv0013", "Empty"},
    {"Tlv0014", ",1"},
};

struct TlvCase {
    const char* what;
    std::string hex;
    int kind;
    BOOL ok;
    std::string text;
};

TEST(Tlv, Decoding) {
  // A key that is not there comes back as an empty string, so the decoder has no other sign that a
  // table or type is unknown.
  const gridpop::TlvLookup lookup = [](const std::string& key) {
    auto it = kKeys.find(key);
    return it == kKeys.end() ? std::string() : it->second;
  };
  // Type 1 goes through letter l and shows 100. Type 2 with value 0001 finds its own text under
  // Tlv001000020001.
  const std::string two = Tlv(0x10, {{1, {0, 0, 0, 100}}, {2, {0, 1}}});
  const std::vector<TlvCase> cases = {
      {"table name", two, gridpop::kTlvType, TRUE, "Ports"},
      {"lower-case digits", "0010", gridpop::kTlvType, TRUE, "Ports"},
      {"members", two, gridpop::kTlvMember, TRUE, "Speed 100, Full duplex"},
      {"odd digit count ignores the last", two + "0", gridpop::kTlvMember, TRUE, "Speed 100, Full duplex"},
      {"not hexadecimal", two.substr(0, 10) + "g" + two.substr(11), gridpop::kTlvMember, FALSE, ""},
      {"a lone last character must still be a digit", two + "g", gridpop::kTlvMember, FALSE, ""},
      {"unknown table", Tlv(0x99, {}), gridpop::kTlvType, FALSE, ""},
      {"no records asked for", Tlv(0x13, {{1, {1}}}), gridpop::kTlvMember, TRUE, ""},
      {"name without count", Tlv(0x13, {}), gridpop::kTlvType, TRUE, "Empty"},
      {"empty name", Tlv(0x14, {}), gridpop::kTlvType, TRUE, ""},
      // three asked for, two complete and bytes left over: the row goes
      {"short with bytes left", Tlv(0x11, {{1, {1}}, {2, {2}}}, 17), gridpop::kTlvMember, FALSE, ""},
      // three asked for, exactly two and nothing left: both shown once
      {"short without bytes left", Tlv(0x11, {{1, {1}}, {1, {2}}}), gridpop::kTlvMember, TRUE, "Same"},
      {"record longer than the value", Tlv(0x10, {{1, {0, 0, 0, 100}}}, 8), gridpop::kTlvMember, FALSE, ""},
      {"length past 80 bytes", Tlv(0x10, {{1, {0, 0, 0, 100}}}, 0x7FFFFFFF), gridpop::kTlvMember, TRUE,
       "Speed 100"},
      {"unknown record counted, shown as nothing", Tlv(0x10, {{7, {1, 2}}, {2, {0, 1}}}), gridpop::kTlvMember, TRUE,
       "Full duplex"},
      {"2-byte value without its own text", Tlv(0x10, {{2, {0, 9}}}), gridpop::kTlvMember, TRUE, "Mode"},
      {"letters",
       Tlv(0x12, {{1, {0xDE, 0xAD, 0xBE, 0xEF}},
                  {2, {0xFF, 0xFF, 0xFF, 0xFE}},
                  {3, {0xAB, 0xCD}},
                  {4, {0xFF, 0xFF}},
                  {5, {0xAB, 0xCD}},
                  {6, {0, 0x1B, 0x21, 0x3A, 0x4C, 0x5D}},
                  {7, {10, 0, 0, 1}},
                  {8, {'h', 'i'}}}),
       gridpop::kTlvMember, TRUE, "L=DEADBEEF, l=-2, X=ABCD, d=-1, x=abcd, m=001b213a4c5d, n=10.0.0.1, s=hi"},
      {"wrong lengths show the label alone",
       Tlv(0x12, {{7, {10, 0}}, {1, {1, 2}}, {9, {1, 2, 3}}}), gridpop::kTlvMember, TRUE, "n=, L=, q="},
  };
  for (const TlvCase& c : cases) {
    char out[80];
    // Filled with non-zero bytes so that a missing terminator shows up, and so that a failing call
    // has to write the empty string itself.
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(gridpop::bDecodeTlv(c.hex.c_str(), c.kind, out, sizeof out, lookup), c.ok) << c.what;
    EXPECT_EQ(std::string(out), c.text) << c.what;
  }
}

TEST(Tlv, ResultsAreCutToTheCell) {
  std::map<std::string, std::string> keys = {{"Tlv0020", "Long,9"}};
  // Nine texts of 30 characters, each from a different letter, so none counts as a repeat of
  // another. With eight separators of two characters they would need 286 characters.
  for (int r = 1; r <= 9; ++r) keys["Tlv0020" + std::string("000") + char('0' + r)] = std::string(30, char('a' + r));
  const gridpop::TlvLookup lookup = [&](const std::string& key) {
    auto it = keys.find(key);
    return it == keys.end() ? std::string() : it->second;
  };
  std::vector<std::pair<int, std::vector<int>>> records;
  for (int r = 1; r <= 9; ++r) records.push_back({r, {r}});
  char out[80];
  EXPECT_TRUE(gridpop::bDecodeTlv(Tlv(0x20, records).c_str(), gridpop::kTlvMember, out, sizeof out, lookup));
  // Too much text is no failure: the call succeeds with 79 characters and the terminator.
  EXPECT_EQ(std::strlen(out), 79u);
}

TEST_F(CellDec, TlvColumnReadsTheSection) {
  // Value 3 has no text of its own here, so letter d formats it and "Mode" is followed directly by
  // 3.
  const std::string path = Ini("[T]\nTlv0010=Ports,1\nTlv00100002=Mode,d\n");
  const Row row({Tlv(0x10, {{2, {0, 3}}}), "zz"});
  char out[80];
  EXPECT_TRUE(gridpop::bTlvFunction("TlvMember(C1)", 1, out, sizeof out, gridpop::kTlvMember, row, "T", path.c_str()));
  EXPECT_STREQ(out, "Mode3");
  EXPECT_TRUE(gridpop::bTlvFunction("TlvType(C1)", 1, out, sizeof out, gridpop::kTlvType, row, "T", path.c_str()));
  EXPECT_STREQ(out, "Ports");
  EXPECT_FALSE(gridpop::bTlvFunction("TlvType(C2)", 1, out, sizeof out, gridpop::kTlvType, row, "T", path.c_str()));
  EXPECT_FALSE(gridpop::bTlvFunction("TlvType(C1,C2)", 2, out, sizeof out, gridpop::kTlvType, row, "T",
                                     path.c_str()));
}

// --- filters and band ---

struct Instances {
  // The range a popup covers, as raw instance bytes. A field is open while start holds zeros and
  // end holds the highest value. Each setter writes the same value to both ends, which pins that
  // field, and returns the object so that cases can chain them.
  std::array<std::uint8_t, 52> start{}, end{};
  Instances() {
    end.fill(0xFF);
    // All bits set would read as -1 in this signed field and put the end below the start, so it
    // gets the highest positive value.
    agentsrv::MibInstanceRef(end.data()).set_first_index(0x7FFFFFFF);
  }
  Instances& Slot(BYTE s) {
    start[agentsrv::kMiSlot] = end[agentsrv::kMiSlot] = s;
    return *this;
  }
  Instances& Port(BYTE p) {
    start[agentsrv::kMiPort] = end[agentsrv::kMiPort] = p;
    return *this;
  }
  Instances& Index(BYTE i) {
    start[agentsrv::kMiIndexByte] = end[agentsrv::kMiIndexByte] = i;
    return *this;
  }
  Instances& First(LONG v) {
    agentsrv::MibInstanceRef(start.data()).set_first_index(v);
    agentsrv::MibInstanceRef(end.data()).set_first_index(v);
    return *this;
  }
};

TEST(Filters, RowsOfOtherSlotsPortsAndIndexesAreDropped) {
  struct Case {
    const char* name;
    LONG value;
    Instances inst;
    BOOL drops;
  };
  // A row is dropped only if its column name is a known one, the field behind that name is pinned,
  // and the value differs. The 103005 - 65536 case would wrongly match if the comparison used only
  // 16 bits.
  const Case cases[] = {
      {"hvSlotIndex", 3, Instances().Slot(3), FALSE},
      {"hvSlotIndex", 4, Instances().Slot(3), TRUE},
      {"hvBoardIndex", 4, Instances().Slot(3), TRUE},
      {"hvSlotNum", 4, Instances().Slot(3), TRUE},
      {"hvBrdIndx", 4, Instances().Slot(3), TRUE},
      {"hvSlotIndex", 4, Instances(), FALSE},  // slot open: every row stays
      {"hvPortIndex", 2, Instances().Port(2), FALSE},
      {"hvPortNum", 9, Instances().Port(2), TRUE},
      {"hvPortNum", 9, Instances().Slot(2), FALSE},
      {"ifIndex", 9, Instances(), FALSE},
      {"hvIfIndex", 6, Instances().Index(5), TRUE},
      {"hvIfIndex", 5, Instances().Index(5), FALSE},
      {"matrixSDIndex", 70000, Instances().First(70000), FALSE},
      {"matrixDSIndex", 70001, Instances().First(70000), TRUE},
      {"matrixSDIndex", 70001, Instances(), FALSE},
      // 100000 + 1000 x slot + index, in 32 bits
      {"hvSrcIndex", 103005, Instances().Slot(3).Index(5), FALSE},
      {"hvSrcIndex", 103004, Instances().Slot(3).Index(5), TRUE},
      {"hvSrcIndex", LONG(103005 - 65536), Instances().Slot(3).Index(5), TRUE},
      {"hvSrcIndex", 355255, Instances().Slot(255).Index(255), FALSE},
      {"hvSrcIndex", 1, Instances().Slot(3), FALSE},  // index open
      {"hvsrcindex", 1, Instances().Slot(3).Index(5), FALSE},  // names are case-sensitive
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gridpop::bFilterDropsRow(c.name, c.value, c.inst.start.data(), c.inst.end.data()), c.drops)
        << c.name << " " << c.value;
  }
}

TEST_F(CellDec, BandTextNamesUnitSlotAndPort) {
  // With factor 16, slot 35 is 2 x 16 + 3, shown as unit 2 slot 3. Slot 32 leaves remainder 0, and
  // a slot of 0 is left out of the text.
  const HGLOBAL table = Keep(Table(16, {}));
  const HGLOBAL zero = Keep(Table(0, {}));
  struct Case {
    const char* what;
    Instances inst;
    HGLOBAL table;
    const char* text;
  };
  const Case cases[] = {
      {"open range", Instances(), HGLOBAL(), "hub"},
      {"slot without table", Instances().Slot(35), HGLOBAL(), "hub - Slot 35"},
      {"slot with factor", Instances().Slot(35), table, "hub - Unit 2 Slot 3"},
      {"slot with factor 0", Instances().Slot(35), zero, "hub - Unit 1 Slot 35"},
      {"unit only", Instances().Slot(32), table, "hub - Unit 2"},
      {"slot 0", Instances().Slot(0), HGLOBAL(), "hub -"},
      {"port", Instances().Port(4), HGLOBAL(), "hub Port 4"},
      {"slot and port", Instances().Slot(3).Port(4), HGLOBAL(), "hub - Slot 3 Port 4"},
  };
  for (const Case& c : cases) {
    char out[80];
    gridpop::iBuildBandText("hub", c.inst.start.data(), c.inst.end.data(), c.table, out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.what;
  }
  char out[80];
  const std::string name(70, 'n');
  Instances i = Instances().Slot(3).Port(4);
  // The name is cut to 63 characters and " - Slot 3 Port 4" adds 16. The 79 characters just fill
  // the buffer with its terminator, so the ending survives however long the name is.
  EXPECT_EQ(gridpop::iBuildBandText(name.c_str(), i.start.data(), i.end.data(), HGLOBAL(), out, sizeof out),
            63 + 16);
}

}  // namespace
