// Event dispatch: every event's block unpacked into its handler's arguments
// from the right entries at the right widths, the by-address arguments
// written back, texts through "_SSDerefHlstrLen" cut to the buffer, and the
// events and controls that reach no handler. Clock: virtual.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "spreadbind/exports.h"
#include "spreadbind/spreadsheet.h"
#include "spreadbind_test_support.h"
#include "win/testing.h"

namespace {

using win::testing::RunInTask;

// Grid string handles of the test: a handle is the address of its text.
win::HLSTR Handle(const std::string& text) { return reinterpret_cast<win::HLSTR>(const_cast<std::string*>(&text)); }
// Set back to 0 by the fixture, so that a test can tell an empty text from a call that was never
// made.
int derefCalls = 0;
// Stands in for the library's export. It returns a pointer into the test's own string without
// copying, so that string has to live until the dispatch is over. The length goes out separately
// as a WORD.
char* Deref(win::HLSTR handle, WORD* length) {
  ++derefCalls;
  auto* text = reinterpret_cast<std::string*>(handle);
  *length = WORD(text->size());
  return text->data();
}

// Builds the module the binding loads. Leaving the export out imitates a library that can't
// resolve string handles.
win::ModuleDefinition Library(bool withDeref) {
  win::ModuleDefinition def;
  if (withDeref) def.exportsByName[spreadbind::export_name::kSSDerefHlstrLen] = reinterpret_cast<FARPROC>(&Deref);
  return def;
}

// A binding whose handlers log their arguments and store the planned values
// through their pointer arguments, in order.
class Logged : public CSpreadSheet {
 public:
  // One line for each handler call, so an event that reaches no handler leaves it empty.
  std::vector<std::string> log;
  // Keyed by event number. The first value goes to the handler's first pointer argument, the
  // second to the next; pointers beyond the end of the list are left unwritten.
  std::map<int, std::vector<LONG>> writes;

  // The digit in a parameter's name is the block entry it comes from. Most handlers take the
  // highest entry first, so the block {4, 2} arrives here as l1 = 2 and l0 = 4.
  void OnSpreadEvent5(LONG l1, LONG l0) override { Log(5, l1, l0); }
  void OnSpreadEvent6(LPCSTR t4, short w3, LONG l2, LONG l1, short* w0) override { Log(6, t4, w3, l2, l1, w0); }
  void OnSpreadEvent7() override { Log(7); }
  void OnSpreadEvent9(LONG l4, LONG l3, short w2, short w1, short* w0) override { Log(9, l4, l3, w2, w1, w0); }
  void OnSpreadEvent12(LONG l11, LONG l10, LONG l9, LONG l8, LONG l7, LONG l6, LONG l5, LONG l4, short w3, short* w2,
                       short w1, short* w0) override {
    Log(12, l11, l10, l9, l8, l7, l6, l5, l4, w3, w2, w1, w0);
  }
  void OnSpreadEvent14(LONG l7, LONG l6, short w5, LONG l4, LONG l3, LONG l2, LONG l1, LONG l0) override {
    Log(14, l7, l6, w5, l4, l3, l2, l1, l0);
  }
  void OnSpreadEvent17(LONG l1, short w0) override { Log(17, l1, w0); }
  void OnSpreadEvent23(LONG l6, short w5, short w4, short w3, LONG l2, short* w1, short* w0) override {
    Log(23, l6, w5, w4, w3, l2, w1, w0);
  }
  void OnSpreadEvent28(short w0) override { Log(28, w0); }
  void OnSpreadEvent33(LONG l1, LONG l0) override { Log(33, l1, l0); }
  void OnSpreadEvent35(LONG l3, LONG l2, LONG l1, LONG l0) override { Log(35, l3, l2, l1, l0); }
  void OnSpreadEvent36(LONG l1, LONG l0) override { Log(36, l1, l0); }
  void OnSpreadEvent2(LONG l2, LONG l1, short w0) override { Log(2, l2, l1, w0); }
  void OnSpreadEvent8(LONG l2, LPCSTR t1, short w0) override { Log(8, l2, t1, w0); }
  // The one handler with a LONG pointer. It can store a full 32-bit value in x3, but only the low
  // half finds its way back into the entry.
  void OnSpreadEvent31(LONG l5, LONG l4, LONG* x3, short w2, short* w1, short* w0) override {
    Log(31, l5, l4, x3, w2, w1, w0);
  }
  // Takes its entries in ascending order, unlike the other two-LONG handlers such as events 3 and
  // 4.
  void OnSpreadEvent37(LONG l0, LONG l1) override { Log(37, l0, l1); }
  void OnSpreadEvent0(short w0) override { Log(0, w0); }
  void OnSpreadEvent1(LONG l3, LONG l2, LONG l1, LONG l0) override { Log(1, l3, l2, l1, l0); }
  void OnSpreadEvent3(LONG l1, LONG l0) override { Log(3, l1, l0); }
  void OnSpreadEvent4(LONG l1, LONG l0) override { Log(4, l1, l0); }
  void OnSpreadEvent10(LONG l1, LONG l0) override { Log(10, l1, l0); }
  void OnSpreadEvent15(LONG l2, LONG l1, short w0) override { Log(15, l2, l1, w0); }
  void OnSpreadEvent16(LONG l3, LONG l2, short w1, short w0) override { Log(16, l3, l2, w1, w0); }
  void OnSpreadEvent22(LONG l4, LONG l3, LONG l2, LONG l1, short* w0) override { Log(22, l4, l3, l2, l1, w0); }
  void OnSpreadEvent30(short w1, short w0) override { Log(30, w1, w0); }
  void OnSpreadEvent32(short w4, LONG l3, LONG l2, LONG l1, LONG l0) override { Log(32, w4, l3, l2, l1, l0); }
  void OnSpreadEvent34(LONG l5, LONG l4, LONG l3, LONG l2, LONG l1, LONG l0) override {
    Log(34, l5, l4, l3, l2, l1, l0);
  }
  void OnSpreadEvent11(LONG l2, LONG l1, LONG l0) override { Log(11, l2, l1, l0); }
  void OnSpreadEvent13(LONG l3, LONG l2, LONG l1, short w0) override { Log(13, l3, l2, l1, w0); }
  void OnSpreadEvent18() override { Log(18); }
  void OnSpreadEvent19(short w1, short w0) override { Log(19, w1, w0); }
  void OnSpreadEvent20(short* w0) override { Log(20, w0); }
  void OnSpreadEvent21(short w1, short w0) override { Log(21, w1, w0); }
  void OnSpreadEvent24() override { Log(24); }
  // The floats of events 25 to 27 are converted from 16-bit entries; the block holds no
  // floating-point data for them.
  void OnSpreadEvent25(short w3, short w2, float f1, float f0) override { Log(25, w3, w2, f1, f0); }
  void OnSpreadEvent26(short w3, short w2, float f1, float f0) override { Log(26, w3, w2, f1, f0); }
  void OnSpreadEvent27(short w3, short w2, float f1, float f0) override { Log(27, w3, w2, f1, f0); }

 private:
  // The comma fold at the end runs `one` on the arguments from left to right, which keeps both the
  // printed order and the matching of planned values to pointers. With no arguments `one` is never
  // called, hence the cast to void after it.
  template <class... A>
  void Log(int event, A... args) {
    std::ostringstream line;
    line << "OnSpreadEvent" << event << "(";
    // Advances on pointer arguments only, so plain values between two pointers don't use up a
    // planned write.
    std::size_t next = 0;
    const char* sep = "";
    auto one = [&](auto arg) {
      line << sep;
      sep = " ";
      using T = decltype(arg);
      // The incoming value is printed before it is overwritten, so the log shows what the
      // dispatcher delivered and not what the handler stored.
      if constexpr (std::is_same_v<T, short*>) {
        line << "&" << *arg;
        if (next < writes[event].size()) *arg = short(writes[event][next++]);
      } else if constexpr (std::is_same_v<T, LONG*>) {
        line << "&" << *arg;
        if (next < writes[event].size()) *arg = writes[event][next++];
      } else if constexpr (std::is_same_v<T, LPCSTR>) {
        // The text is copied into the log during the call, so nothing here relies on the
        // dispatcher's buffer afterwards.
        line << "'" << arg << "'";
      } else if constexpr (std::is_same_v<T, float>) {
        line << "f" << arg;
      } else {
        line << arg;
      }
    };
    (one(args), ...);
    (void)one;
    line << ")";
    log.push_back(line.str());
  }
};

// The handler arguments of every event as the grid binding's contract lists
// them (its own copy, not the library's table).
const std::map<int, std::string> kContract = {
    {0, "W0"}, {1, "L3 L2 L1 L0"}, {2, "L2 L1 W0"}, {3, "L1 L0"}, {4, "L1 L0"}, {5, "L1 L0"},
    {6, "T4 W3 L2 L1 &W0"}, {7, ""}, {8, "L2 T1 W0"}, {9, "L4 L3 W2 W1 &W0"}, {10, "L1 L0"},
    {11, "L2 L1 L0"}, {12, "L11 L10 L9 L8 L7 L6 L5 L4 W3 &W2 W1 &W0"}, {13, "L3 L2 L1 W0"},
    {14, "L7 L6 W5 L4 L3 L2 L1 L0"}, {15, "L2 L1 W0"}, {16, "L3 L2 W1 W0"}, {17, "L1 W0"}, {18, ""},
    {19, "W1 W0"}, {20, "&W0"}, {21, "W1 W0"}, {22, "L4 L3 L2 L1 &W0"}, {23, "L6 W5 W4 W3 L2 &W1 &W0"},
    {24, ""}, {25, "W3 W2 F1 F0"}, {26, "W3 W2 F1 F0"}, {27, "W3 W2 F1 F0"}, {28, "W0"},
    {30, "W1 W0"}, {31, "L5 L4 &X3 W2 &W1 &W0"}, {32, "W4 L3 L2 L1 L0"}, {33, "L1 L0"},
    {34, "L5 L4 L3 L2 L1 L0"}, {35, "L3 L2 L1 L0"}, {36, "L1 L0"}, {37, "L0 L1"},
};
// The index is the slot and the value the event, so slot 0 is event 5. The 37 slots leave out
// event 29, and they follow the order in which Logged declares its overrides.
const std::vector<int> kSlotOrder = {5,  6,  7,  9,  12, 14, 17, 23, 28, 33, 35, 36, 2,  8,  31, 37, 0,  1,  3,
                                     4,  10, 15, 16, 22, 30, 32, 34, 11, 13, 18, 19, 20, 21, 24, 25, 26, 27};

// One event's parameter block: entry k holds a 32-bit value beyond 16 bits
// for L and &X, a 16-bit value (negative for odd k) for W, &W and F, and a
// string handle for T.
struct Block {
  LONG longs[12] = {};
  short shorts[12] = {};
  std::string texts[12];
  // Points into the arrays above, so a copied block would still refer to the storage of the
  // original. Entries the notation doesn't mention stay null.
  void* entries[12] = {};
  int count = 0;

  // Too large for 16 bits, so a read at the wrong width can't go unnoticed: entry 3 holds 400003,
  // whose low half is 6787.
  static LONG LongOf(int k) { return 100000 * (k + 1) + k; }
  // Entry 1 gives -101 and entry 2 gives 102. The negative values catch a 16-bit entry that is
  // widened without its sign.
  static short ShortOf(int k) { return short((k % 2 ? -1 : 1) * (100 + k)); }

  // Each token is an optional "&", a kind letter and an entry number: "&W0" is a by-address word
  // in entry 0, "L11" a LONG in entry 11. The order of the tokens is that of the handler's
  // arguments and doesn't affect where the entries go.
  explicit Block(const std::string& notation) {
    std::istringstream in(notation);
    std::string token;
    while (in >> token) {
      bool ref = token[0] == '&';
      char kind = token[ref ? 1 : 0];
      int k = std::stoi(token.substr(ref ? 2 : 1));
      // One more than the highest entry named, not the number of tokens read so far. The notation
      // may start at any entry, as "L0 L1" of event 37 does.
      count = std::max(count, k + 1);
      if (kind == 'L' || kind == 'X') {
        longs[k] = LongOf(k);
        entries[k] = &longs[k];
      } else if (kind == 'T') {
        texts[k] = "text" + std::to_string(k);
        entries[k] = Handle(texts[k]);
      } else {
        // Kind F lands here together with W, because a float argument is also fed from a 16-bit
        // entry.
        shorts[k] = ShortOf(k);
        entries[k] = &shorts[k];
      }
    }
  }

  // What the handler logs for that notation.
  static std::string Expected(int event, const std::string& notation) {
    // Has to format exactly as Logged::Log does. Event 9, "L4 L3 W2 W1 &W0", gives
    // "OnSpreadEvent9(500004 400003 102 -101 &100)".
    std::ostringstream line;
    line << "OnSpreadEvent" << event << "(";
    std::istringstream in(notation);
    std::string token;
    const char* sep = "";
    while (in >> token) {
      bool ref = token[0] == '&';
      char kind = token[ref ? 1 : 0];
      int k = std::stoi(token.substr(ref ? 2 : 1));
      line << sep << (ref ? "&" : "");
      sep = " ";
      if (kind == 'L' || kind == 'X') line << LongOf(k);
      if (kind == 'W') line << ShortOf(k);
      if (kind == 'F') line << "f" << float(ShortOf(k));
      if (kind == 'T') line << "'text" << k << "'";
    }
    line << ")";
    return line.str();
  }
};

// The fake library must be registered before a test makes its binding, because the constructor
// loads it by name.
class Events : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    derefCalls = 0;
    win::RegisterModule(spreadbind::kLibraryName, Library(true));
    spreadbind_test::RegisterRecordingControls();
  }
  void TearDown() override {
    win::testing::ResetDesktop();
    win::UnregisterModule(spreadbind::kLibraryName);
    spreadbind_test::UnregisterRecordingControls();
  }
};

TEST(EventTable, SlotsAndArgumentsAreTheContracts) {
  // The count covers event numbers 0 to 37, one more than there are slots, since event 29 has a
  // table entry but no handler.
  ASSERT_EQ(spreadbind::kEventCount, 38u);
  for (std::size_t slot = 0; slot < kSlotOrder.size(); ++slot)
    EXPECT_EQ(spreadbind::EventOfSlot(slot), kSlotOrder[slot]) << "slot " << slot;
  // One past the last slot is answered with -1 instead of an event number.
  EXPECT_EQ(spreadbind::EventOfSlot(37), -1);
  for (const spreadbind::EventSpec& spec : spreadbind::kEventTable) {
    auto it = kContract.find(spec.event);
    if (it == kContract.end()) {
      // An event the contract doesn't list must be marked as having no slot.
      EXPECT_EQ(spec.slot, -1) << spec.event;
      continue;
    }
    EXPECT_EQ(spec.args, it->second) << spec.event;
    EXPECT_TRUE(spreadbind::ParseEventArgs(spec.args).valid) << spec.event;
  }
}

TEST_F(Events, EveryEventReachesItsHandlerWithItsEntries) {
  RunInTask([] {
    Logged sheet;
    for (const auto& [event, notation] : kContract) {
      Block block(notation);
      sheet.log.clear();
      sheet.DispatchEvent(UINT(event), block.entries, block.count);
      EXPECT_EQ(sheet.log, std::vector<std::string>{Block::Expected(event, notation)}) << "event " << event;
      // Without the count the same entries are read.
      Block again(notation);
      // A second block is needed because the first dispatch may have changed its entries: event 31
      // turns 400003 in entry 3 into 6787 even when the handler writes nothing.
      sheet.log.clear();
      sheet.DispatchEvent(UINT(event), again.entries);
      EXPECT_EQ(sheet.log, std::vector<std::string>{Block::Expected(event, notation)}) << "event " << event;
    }
  });
}

// One dispatch with planned writes. The maps name just the entries worth checking: those written
// to, and neighbours that must keep their value.
struct WriteBackCase {
  int event;
  std::vector<LONG> writes;  // through the pointer arguments, in the handler's order
  // Entries after the handler returned, read at their own width.
  std::map<int, LONG> longsAfter;
  std::map<int, short> shortsAfter;
};

TEST_F(Events, PointerArgumentsAreWrittenBackIntoTheirEntries) {
  // Event 31 stores the low 16 bits of x3 with their sign: 70000 - 65536 leaves 4464, 0x18000
  // leaves 0x8000, which is -32768, and -5 survives unchanged. Its other two values go to w1 and
  // then w0, following the handler's order.
  const std::vector<WriteBackCase> cases = {
      {9, {7}, {{4, Block::LongOf(4)}, {3, Block::LongOf(3)}}, {{0, 7}, {1, Block::ShortOf(1)}, {2, Block::ShortOf(2)}}},
      {31, {70000, 11, 12}, {{3, 4464}, {4, Block::LongOf(4)}}, {{0, 12}, {1, 11}, {2, Block::ShortOf(2)}}},
      {31, {0x18000}, {{3, -32768}}, {}},
      {31, {-5}, {{3, -5}}, {}},
      {12, {-2, 300}, {{11, Block::LongOf(11)}}, {{2, -2}, {0, 300}, {3, Block::ShortOf(3)}}},
      {23, {1, 2}, {}, {{1, 1}, {0, 2}}},
      {6, {99}, {}, {{0, 99}, {3, Block::ShortOf(3)}}},
      {20, {-1}, {}, {{0, -1}}},
      {22, {1234}, {}, {{0, 1234}}},
      // A handler that writes nothing leaves its entries as they were.
      {9, {}, {}, {{0, Block::ShortOf(0)}}},
  };
  RunInTask([&] {
    for (const WriteBackCase& c : cases) {
      // A new binding for each case keeps the planned writes of an earlier one, above all the
      // repeated event 31, from carrying over.
      Logged sheet;
      sheet.writes[c.event] = c.writes;
      Block block(kContract.at(c.event));
      sheet.DispatchEvent(UINT(c.event), block.entries, block.count);
      for (const auto& [k, v] : c.longsAfter) EXPECT_EQ(block.longs[k], v) << "event " << c.event << " entry " << k;
      for (const auto& [k, v] : c.shortsAfter) EXPECT_EQ(block.shorts[k], v) << "event " << c.event << " entry " << k;
    }
  });
}

TEST_F(Events, AWordWriteBackChangesOnlyTheLowHalfOfAWideEntry) {
  RunInTask([] {
    Logged sheet;
    sheet.writes[20] = {5};
    // The low half 0x0077 is logged as 119. Writing 5 replaces those two bytes only, which leaves
    // 0x1234 in the high half.
    LONG wide = 0x12340000 | 0x0077;
    void* entries[] = {&wide};
    sheet.DispatchEvent(20, entries, 1);
    EXPECT_EQ(sheet.log, std::vector<std::string>{"OnSpreadEvent20(&119)"});
    EXPECT_EQ(wide, 0x12340005);
  });
}

TEST_F(Events, TextsAreCutToTheBuffer) {
  RunInTask([] {
    Logged sheet;
    const std::string longText(200, 'x');
    const std::string exact(79, 'y');
    const std::string empty;
    // The loop runs over pointers because a handle is the address of the string; the strings stay
    // in place until the dispatch returns.
    for (const std::string* text : {&longText, &exact, &empty}) {
      LONG l2 = 2;
      short w0 = 0;
      void* entries[] = {&w0, Handle(*text), &l2};
      sheet.log.clear();
      sheet.DispatchEvent(8, entries, 3);
      // One character of the buffer is kept for the terminator. Since substr leaves a shorter text
      // whole, the same expression serves the long, the short and the empty text.
      std::string shown = text->substr(0, spreadbind::kTextBufferSize - 1);
      EXPECT_EQ(sheet.log, std::vector<std::string>{"OnSpreadEvent8(2 '" + shown + "' 0)"});
    }
  });
}

TEST_F(Events, WithoutTheDerefExportTextsAreEmpty) {
  // Replaces the fixture's module before the binding exists, so the load in the constructor
  // already finds the reduced library.
  win::RegisterModule(spreadbind::kLibraryName, Library(false));
  RunInTask([] {
    Logged sheet;
    const std::string text = "Spread1";
    LONG l2 = 2;
    short w0 = 1;
    void* entries[] = {&w0, Handle(text), &l2};
    sheet.DispatchEvent(8, entries, 3);
    // Only the text is affected; the number arguments around it still arrive.
    EXPECT_EQ(sheet.log, std::vector<std::string>{"OnSpreadEvent8(2 '' 1)"});
  });
  EXPECT_EQ(derefCalls, 0);
}

TEST_F(Events, EventsWithoutHandlersCallNothing) {
  RunInTask([] {
    Logged sheet;
    LONG values[12] = {};
    void* entries[12];
    // The entries are real storage, so a handler reached by mistake would log a line instead of
    // failing on a null entry.
    for (int i = 0; i < 12; ++i) entries[i] = &values[i];
    // Event 29 lies inside the table but has no slot, while the other numbers lie past its end.
    for (UINT event : {29u, 38u, 39u, 100u, 0xFFFFu}) sheet.DispatchEvent(event, entries, 12);
    EXPECT_TRUE(sheet.log.empty());
  });
}

TEST_F(Events, ShortOrMissingBlocksReadZeroAndTakeNoWriteBack) {
  RunInTask([] {
    Logged sheet;
    sheet.writes[12] = {1, 2};
    // Three entries where event 12 reads twelve: the rest read 0.
    short w0 = 10, w1 = 11, w2 = 12;
    void* entries[] = {&w0, &w1, &w2};
    // The count bounds the reads: entries 3 to 11 aren't looked up in the array but arrive as 0.
    // The by-address entries 2 and 0 exist, so they still take the planned 1 and 2.
    sheet.DispatchEvent(12, entries, 3);
    EXPECT_EQ(sheet.log, std::vector<std::string>{"OnSpreadEvent12(0 0 0 0 0 0 0 0 0 &12 11 &10)"});
    EXPECT_EQ(w2, 1);
    EXPECT_EQ(w0, 2);
    // A null entry and a null block.
    sheet.log.clear();
    sheet.writes[9] = {5};
    void* holes[5] = {};
    // The handler still gets a valid pointer for w0. It reads 0, and the 5 stored through it is
    // dropped because there is no entry to receive it.
    sheet.DispatchEvent(9, holes, 5);
    sheet.DispatchEvent(9, nullptr, 0);
    EXPECT_EQ(sheet.log, (std::vector<std::string>{"OnSpreadEvent9(0 0 0 0 &0)", "OnSpreadEvent9(0 0 0 0 &0)"}));
  });
}

TEST_F(Events, OnlyGridControlsAreDispatchedWhateverTheCase) {
  RunInTask([] {
    HWND dialog = spreadbind_test::MakeDialog({
        spreadbind_test::VbxItem(101, "RECORD.VBX;SpreadSheet;Spread1"),
        spreadbind_test::VbxItem(102, "RECORD.VBX;SPREADSHEET;Spread2"),
        spreadbind_test::VbxItem(103, "RECORD.VBX;Other;Other1"),
    });
    ASSERT_TRUE(dialog);
    auto grid = spreadbind_test::Attach(dialog, 101);
    auto capitals = spreadbind_test::Attach(dialog, 102);
    auto other = spreadbind_test::Attach(dialog, 103);
    Logged sheet;
    // The row sits in entry 0 and the column in entry 1. Handlers 3 and 4 take entry 1 first, so
    // they log "2 4".
    LONG row = 4, column = 2;
    void* entries[] = {&row, &column};
    sheet.OnVBXEvent(3, grid.get(), entries, 2);
    // A different event number from the first call, so the log tells which of the two controls got
    // through.
    sheet.OnVBXEvent(4, capitals.get(), entries, 2);
    // A control of another class and a null control are both ignored, although event 3 has a
    // handler.
    sheet.OnVBXEvent(3, other.get(), entries, 2);
    sheet.OnVBXEvent(3, nullptr, entries, 2);
    EXPECT_EQ(sheet.log, (std::vector<std::string>{"OnSpreadEvent3(2 4)", "OnSpreadEvent4(2 4)"}));
    DestroyWindow(dialog);
  });
}

TEST_F(Events, DefaultHandlersDoNothing) {
  RunInTask([] {
    CSpreadSheet sheet;
    for (const auto& [event, notation] : kContract) {
      Block block(notation);
      // An identical block that is never dispatched, used as the reference for the comparison.
      Block before(notation);
      // Event 31's wide entry always gets its low half back, sign-extended.
      if (event == 31) before.longs[3] = LONG(short(before.longs[3] & 0xFFFF));
      sheet.DispatchEvent(UINT(event), block.entries, block.count);
      // All twelve places are compared, including those the event doesn't use, so a stray write is
      // caught too.
      for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(block.longs[k], before.longs[k]) << event;
        EXPECT_EQ(block.shorts[k], before.shorts[k]) << event;
      }
    }
  });
}

}  // namespace
