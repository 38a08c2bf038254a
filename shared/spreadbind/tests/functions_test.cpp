// The library load and the grid functions, on a fake SSPP20.VBX whose exports
// record their calls: the per-program use count and its retry, every member
// calling its export by name with the grid's window first, string returns
// given back through "_SSFreeString" before the next one, and missing
// exports or a missing library. Clock: virtual.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "spreadbind/exports.h"
#include "spreadbind/spreadsheet.h"
#include "spreadbind_test_support.h"
#include "win/testing.h"

namespace {

namespace names = spreadbind::export_name;
namespace types = spreadbind::export_type;
using win::testing::RunInTask;

// What the fake library saw, and how it behaves; the module's calls have no
// context of their own, as a library's exports had none.
struct FakeLibrary {
  std::vector<std::string> log;
  // Count the load and unload callbacks; a refused load isn't counted.
  int loads = 0, unloads = 0;
  int refuseLoads = 0;  // the next n loads fail
  // Keeps the texts handed out alive until the next test's SetUp replaces the whole struct. Giving
  // a text back is only logged, so a test can still read a pointer the binding has released.
  std::vector<std::unique_ptr<char[]>> texts;
  // Numbers the texts. A test may set it back to 0 to start again at "text1" without dropping the
  // texts already made.
  int textsMade = 0;
  // The caller's variables whose addresses the members pass on.
  LONG longs[4] = {};
  short shorts[2] = {};
  float floats[1] = {};
};
FakeLibrary fake;

// Returning FALSE makes the load fail. Each refusal uses up one of `refuseLoads`, so with 1 the
// first attempt fails and the next succeeds.
BOOL OnLoad() {
  if (fake.refuseLoads > 0) {
    --fake.refuseLoads;
    return FALSE;
  }
  ++fake.loads;
  return TRUE;
}
void OnUnload() { ++fake.unloads; }

// Pointers into the fake's arrays are shown by their position, so &fake.longs[2] becomes "&long2"
// and swapped output arguments stand out. Floating-point values get six decimals, as in
// "11.500000", and the remaining types are widened to LONG.
template <class T>
std::string Show(T v) {
  if constexpr (std::is_same_v<T, HWND>) return "hwnd" + std::to_string(v.value());
  else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) return v ? std::string("\"") + v + "\"" : "null";
  else if constexpr (std::is_same_v<T, LONG*>) return "&long" + std::to_string(v - fake.longs);
  else if constexpr (std::is_same_v<T, short*>) return "&short" + std::to_string(v - fake.shorts);
  else if constexpr (std::is_same_v<T, float*>) return "&float" + std::to_string(v - fake.floats);
  else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) return std::to_string(v);
  else return std::to_string(LONG(v));
}

char* MakeText() {
  std::string text = "text" + std::to_string(++fake.textsMade);
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::copy(text.begin(), text.end() + 1, copy.get());
  // The vector owns the array, not the characters in place, so pointers already handed out stay
  // valid as it grows.
  fake.texts.push_back(std::move(copy));
  return fake.texts.back().get();
}

// One fake export per type: records "name(window,args...)" and answers 40 +
// its number (a text for the string exports), so results passed on
// unchanged can be told apart.
template <int N, class Fn>
struct Fake;
// Splits the export's function type so that the window is apart from the other arguments. The
// number makes each export its own instantiation, even where two share a signature.
template <int N, class R, class... A>
struct Fake<N, R (*)(HWND, A...)> {
  // Filled in by FakeDefinition. An export is called without any context, so its name has to sit
  // in the type's static storage.
  static inline const char* name = "";
  static R Call(HWND window, A... args) {
    std::string line = std::string(name) + "(" + Show(window);
    ((line += "," + Show(args)), ...);
    fake.log.push_back(line + ")");
    // The double results use .25 to show that the fraction gets through: export 3 answers 43.25,
    // while export 1 answers a plain 41.
    if constexpr (std::is_same_v<R, char*>) return MakeText();
    else if constexpr (std::is_same_v<R, double>) return 40.25 + N;
    else return R(40 + N);
  }
};

// Logs the text without releasing it, so what the tests check is the order of the give-backs
// relative to the other calls.
void FreeString(char* text) { fake.log.push_back("_SSFreeString(" + Show(text) + ")"); }

// The exports, numbered.
#define FAKE_EXPORTS(X)                                                                                   \
  X(1, SpreadAddCustomFunction) X(2, SpreadCFGetDoubleParamExt) X(3, SpreadCFGetDoubleParam)              \
  X(4, SpreadCFGetLongParam) X(5, SpreadCFGetParamInfo) X(6, SpreadCFGetStringParam) X(7, SpreadCFSetResult) \
  X(8, SpreadColNumberToLetter) X(9, SpreadColWidthToTwips) X(10, SpreadGetBottomRightCell)               \
  X(11, SpreadGetCellFromScreenCoord) X(12, SpreadGetCellPos) X(13, SpreadGetClientArea)                  \
  X(14, SpreadGetColItemData) X(15, SpreadGetDataConnectHandle) X(16, SpreadGetDataFillData)              \
  X(17, SSSaveToFile) X(18, SpreadGetDataSelectHandle) X(19, SpreadGetFirstValidCell)                     \
  X(20, SpreadGetItemData) X(21, SpreadGetLastValidCell) X(22, SpreadGetMultiSelItem)                     \
  X(23, SpreadGetRowItemData) X(24, SpreadIsCellSelected) X(25, SpreadIsFormulaValid) X(26, SpreadIsVisible) \
  X(27, SpreadRowHeightToTwips) X(28, SpreadSetColItemData) X(29, SpreadSetDataFillData)                  \
  X(30, SpreadSetItemData) X(31, SpreadSetRowItemData) X(32, SpreadTwipsToColWidth)                       \
  X(33, SpreadTwipsToRowHeight) X(34, SpreadGetCellDirtyFlag) X(35, SpreadGetText) X(36, SpreadSaveTabFile) \
  X(37, SpreadSetCellDirtyFlag) X(38, SpreadSetText)

// A library with every export, or with all but those named in `without`.
win::ModuleDefinition FakeDefinition(const std::vector<std::string>& without = {}) {
  win::ModuleDefinition def;
  def.onLoad = OnLoad;
  def.onUnload = OnUnload;
  // Drops the names listed in `without`, so a lookup of such an export finds nothing although the
  // module itself loads.
  auto add = [&](const char* name, FARPROC proc) {
    if (std::find(without.begin(), without.end(), name) == without.end()) def.exportsByName[name] = proc;
  };
// For one list entry, sets the name its fake will log and exports the fake's Call under that same
// name.
#define FAKE_ADD(n, fn)                                    \
  Fake<n, types::fn>::name = names::k##fn;                 \
  add(names::k##fn, reinterpret_cast<FARPROC>(&Fake<n, types::fn>::Call));
  FAKE_EXPORTS(FAKE_ADD)
#undef FAKE_ADD
  add(names::kSSFreeString, reinterpret_cast<FARPROC>(&FreeString));
  return def;
}

class Functions : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop();
    // Clears the log, the counters and any planned load refusal that the test before may have
    // left. The assignment keeps the struct at its address, which matters for the cases that point
    // into its arrays.
    fake = FakeLibrary{};
    spreadbind_test::RegisterRecordingControls();
    win::RegisterModule(spreadbind::kLibraryName, FakeDefinition());
  }
  void TearDown() override {
    win::testing::ResetDesktop();
    win::UnregisterModule(spreadbind::kLibraryName);
    spreadbind_test::UnregisterRecordingControls();
  }
  // Runs `body` with a binding to a control of a dialog; the window's text in
  // the log is "hwndN" with N the control's window.
  void WithGrid(const std::function<void(CSpreadSheet&, const std::string& window)>& body) {
    RunInTask([&] {
      HWND dialog = spreadbind_test::MakeDialog({spreadbind_test::VbxItem(1000, "RECORD.VBX;SpreadSheet;Spread1")});
      ASSERT_TRUE(dialog);
      auto control = spreadbind_test::Attach(dialog, 1000);
      CSpreadSheet sheet;
      sheet.pControl = control.get();
      // Discards whatever was logged while the dialog and the binding were made, so a test sees
      // its own calls only.
      fake.log.clear();
      // The window is taken from the control, not the dialog, since that is the one the members
      // must pass on.
      body(sheet, Show(control->GetSafeHwnd()));
      DestroyWindow(dialog);
    });
  }
};

// One call of a member, with what the export must receive and what must come back. Both are kept
// as text, so members with different signatures fit into one table.
struct FunctionCase {
  const char* member;
  std::function<std::string(CSpreadSheet&)> call;  // the member's result as text
  // Left empty for members with no further arguments; the comma after the window is then omitted
  // too.
  std::string args;                                // what the export gets after the window
  std::string result;
};

// Rows follow the numbering of FAKE_EXPORTS, so a numeric result is 40 plus the row:
// SpreadGetItemData is number 20 and gives 60. The table is built once, and its lambdas take
// addresses inside `fake` when they are called.
const std::vector<FunctionCase>& Cases() {
  static const std::vector<FunctionCase> cases = {
      {"SpreadAddCustomFunction", [](CSpreadSheet& s) { return Show(s.SpreadAddCustomFunction("RelPos", 2)); }, "\"RelPos\",2", "41"},
      {"SpreadCFGetDoubleParamExt", [](CSpreadSheet& s) { return Show(s.SpreadCFGetDoubleParamExt(1, 2, 3)); }, "1,2,3", "42"},
      {"SpreadCFGetDoubleParam", [](CSpreadSheet& s) { return Show(s.SpreadCFGetDoubleParam(7)); }, "7", Show(43.25)},
      {"SpreadCFGetLongParam", [](CSpreadSheet& s) { return Show(s.SpreadCFGetLongParam(8)); }, "8", "44"},
      {"SpreadCFGetParamInfo", [](CSpreadSheet& s) { return Show(s.SpreadCFGetParamInfo(9, &fake.shorts[0], &fake.shorts[1])); }, "9,&short0,&short1", "45"},
      {"SpreadCFGetStringParam", [](CSpreadSheet& s) { return Show(s.SpreadCFGetStringParam(3)); }, "3", "\"text1\""},
      {"SpreadCFSetResult", [](CSpreadSheet& s) { return Show(s.SpreadCFSetResult(4, 5)); }, "4,5", "47"},
      {"SpreadColNumberToLetter", [](CSpreadSheet& s) { return Show(s.SpreadColNumberToLetter(27, 0)); }, "27,0", "\"text1\""},
      {"SpreadColWidthToTwips", [](CSpreadSheet& s) { return Show(s.SpreadColWidthToTwips(11.5f, &fake.longs[0])); }, Show(11.5f) + ",&long0", "49"},
      {"SpreadGetBottomRightCell", [](CSpreadSheet& s) { return Show(s.SpreadGetBottomRightCell(&fake.longs[0], &fake.longs[1])); }, "&long0,&long1", "50"},
      {"SpreadGetCellFromScreenCoord", [](CSpreadSheet& s) { return Show(s.SpreadGetCellFromScreenCoord(&fake.longs[1], &fake.longs[2], 1, 2, 3, 4)); }, "&long1,&long2,1,2,3,4", "51"},
      {"SpreadGetCellPos", [](CSpreadSheet& s) { return Show(s.SpreadGetCellPos(1, 2, 3, 4, &fake.longs[0], &fake.longs[1], &fake.longs[2], &fake.longs[3])); }, "1,2,3,4,&long0,&long1,&long2,&long3", "52"},
      {"SpreadGetClientArea", [](CSpreadSheet& s) { return Show(s.SpreadGetClientArea(&fake.longs[3], &fake.longs[2])); }, "&long3,&long2", "53"},
      {"SpreadGetColItemData", [](CSpreadSheet& s) { return Show(s.SpreadGetColItemData(6, 7)); }, "6,7", "54"},
      {"SpreadGetDataConnectHandle", [](CSpreadSheet& s) { return Show(s.SpreadGetDataConnectHandle()); }, "", "55"},
      {"SpreadGetDataFillData", [](CSpreadSheet& s) { return Show(s.SpreadGetDataFillData(1, 65535)); }, "1,65535", "56"},
      {"SSSaveToFile", [](CSpreadSheet& s) { return Show(s.SSSaveToFile(1, 2, 3)); }, "1,2,3", "57"},
      {"SpreadGetDataSelectHandle", [](CSpreadSheet& s) { return Show(s.SpreadGetDataSelectHandle()); }, "", "58"},
      {"SpreadGetFirstValidCell", [](CSpreadSheet& s) { return Show(s.SpreadGetFirstValidCell(&fake.longs[0], &fake.longs[1])); }, "&long0,&long1", "59"},
      {"SpreadGetItemData", [](CSpreadSheet& s) { return Show(s.SpreadGetItemData()); }, "", "60"},
      {"SpreadGetLastValidCell", [](CSpreadSheet& s) { return Show(s.SpreadGetLastValidCell(&fake.longs[2], &fake.longs[3])); }, "&long2,&long3", "61"},
      {"SpreadGetMultiSelItem", [](CSpreadSheet& s) { return Show(s.SpreadGetMultiSelItem(2, 3)); }, "2,3", "62"},
      {"SpreadGetRowItemData", [](CSpreadSheet& s) { return Show(s.SpreadGetRowItemData(3, 4)); }, "3,4", "63"},
      {"SpreadIsCellSelected", [](CSpreadSheet& s) { return Show(s.SpreadIsCellSelected(1, 2, 3, 4)); }, "1,2,3,4", "64"},
      {"SpreadIsFormulaValid", [](CSpreadSheet& s) { return Show(s.SpreadIsFormulaValid(5, 6)); }, "5,6", "65"},
      {"SpreadIsVisible", [](CSpreadSheet& s) { return Show(s.SpreadIsVisible(1, 2, 3, 4, 5)); }, "1,2,3,4,5", "66"},
      {"SpreadRowHeightToTwips", [](CSpreadSheet& s) { return Show(s.SpreadRowHeightToTwips(70000, 12.75f, &fake.longs[1])); }, "70000," + Show(12.75f) + ",&long1", "67"},
      {"SpreadSetColItemData", [](CSpreadSheet& s) { return Show(s.SpreadSetColItemData(4, 3, 2, 1)); }, "4,3,2,1", "68"},
      {"SpreadSetDataFillData", [](CSpreadSheet& s) { return Show(s.SpreadSetDataFillData(9, 8)); }, "9,8", "69"},
      {"SpreadSetItemData", [](CSpreadSheet& s) { return Show(s.SpreadSetItemData(7, 6)); }, "7,6", "70"},
      {"SpreadSetRowItemData", [](CSpreadSheet& s) { return Show(s.SpreadSetRowItemData(5, 4, 3, 2)); }, "5,4,3,2", "71"},
      {"SpreadTwipsToColWidth", [](CSpreadSheet& s) { return Show(s.SpreadTwipsToColWidth(1, 2, &fake.floats[0])); }, "1,2,&float0", "72"},
      {"SpreadTwipsToRowHeight", [](CSpreadSheet& s) { return Show(s.SpreadTwipsToRowHeight(1, 2, 3, 4, &fake.floats[0])); }, "1,2,3,4,&float0", "73"},
      {"SpreadGetCellDirtyFlag", [](CSpreadSheet& s) { return Show(s.SpreadGetCellDirtyFlag(4, 4, 4, 4)); }, "4,4,4,4", "74"},
      {"SpreadGetText", [](CSpreadSheet& s) { return Show(s.SpreadGetText(3, 100000)); }, "3,100000", "\"text1\""},
      {"SpreadSaveTabFile", [](CSpreadSheet& s) { return Show(s.SpreadSaveTabFile("table.tab")); }, "\"table.tab\"", "76"},
      {"SpreadSetCellDirtyFlag", [](CSpreadSheet& s) { return Show(s.SpreadSetCellDirtyFlag(1, 2, 3, 4, 1)); }, "1,2,3,4,1", "77"},
      {"SpreadSetText", [](CSpreadSheet& s) { return Show(s.SpreadSetText(2, 1, "10.1.1.1")); }, "2,1,\"10.1.1.1\"", "78"},
  };
  return cases;
}

// The export's name is the member's with an underscore in front, so SpreadGetText calls
// "_SpreadGetText". SSSaveToFile alone goes without it.
std::string ExportOf(const std::string& member) { return member == "SSSaveToFile" ? member : "_" + member; }

TEST_F(Functions, EveryMemberCallsItsExportWithTheWindowFirst) {
  // Matches the 38 numbered fakes, so an export added to one list and not the other is noticed.
  ASSERT_EQ(Cases().size(), 38u);
  WithGrid([](CSpreadSheet& sheet, const std::string& window) {
    for (const FunctionCase& c : Cases()) {
      fake.log.clear();
      // Without a last text the string members have nothing to give back, which keeps
      // "_SSFreeString" out of the log and leaves one line per call.
      sheet.lpLastText = nullptr;
      EXPECT_EQ(c.call(sheet), c.result) << c.member;
      EXPECT_EQ(fake.log, std::vector<std::string>{ExportOf(c.member) + "(" + window + (c.args.empty() ? "" : ",") + c.args + ")"})
          << c.member;
      // Each of the three string members expects "text1", so the numbering starts over after every
      // case.
      fake.textsMade = 0;
    }
  });
}

TEST_F(Functions, WithTheLibraryNotLoadedNothingIsCalled) {
  // Must come before the binding is made: its constructor then gets an error code below 32 and
  // leaves the handle empty.
  win::UnregisterModule(spreadbind::kLibraryName);
  WithGrid([](CSpreadSheet& sheet, const std::string&) {
    EXPECT_FALSE(spreadbind::LibraryHandle());
    // A marker to show that the last text isn't touched when there is no library. The binding's
    // destructor doesn't use the pointer either, so a local array will do.
    char kept[] = "kept";
    for (const FunctionCase& c : Cases()) {
      sheet.lpLastText = kept;
      std::string result = c.call(sheet);
      // The null result depends on the return type: "0" for the integers, "null" for the texts and
      // "0.000000" for the double.
      EXPECT_TRUE(result == "0" || result == "null" || result == Show(0.0)) << c.member << " gave " << result;
      EXPECT_EQ(sheet.lpLastText, kept) << c.member;
    }
    EXPECT_TRUE(fake.log.empty());
  });
}

TEST_F(Functions, AMissingExportReturnsZeroAfterGivingBackTheLastText) {
  // Leaves out one export of each return kind: a text, an integer and a double.
  win::RegisterModule(spreadbind::kLibraryName, FakeDefinition({names::kSpreadGetText, names::kSSSaveToFile,
                                                                names::kSpreadCFGetDoubleParam}));
  WithGrid([](CSpreadSheet& sheet, const std::string& window) {
    LPSTR first = sheet.SpreadColNumberToLetter(1, 0);
    ASSERT_STREQ(first, "text1");
    // The earlier text is given back before the missing export is noticed, so the call returns
    // null and the last text is gone as well. This differs from a library that isn't loaded, where
    // the last text is kept.
    EXPECT_EQ(sheet.SpreadGetText(1, 1), nullptr);
    EXPECT_EQ(sheet.lpLastText, nullptr);
    EXPECT_EQ(sheet.SSSaveToFile(1, 2, 3), 0);
    EXPECT_EQ(sheet.SpreadCFGetDoubleParam(1), 0.0);
    // With no last text, nothing is given back.
    EXPECT_EQ(sheet.SpreadGetText(1, 1), nullptr);
    // Only the first call and one give-back appear; the later failing calls add nothing.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"_SpreadColNumberToLetter(" + window + ",1,0)",
                                                  "_SSFreeString(\"text1\")"}));
  });
}

// All string members share lpLastText, so a returned pointer is good only until the next string
// call on the same binding, whichever member makes it.
TEST_F(Functions, EachStringReturnGivesThePreviousTextBackFirst) {
  WithGrid([](CSpreadSheet& sheet, const std::string& window) {
    EXPECT_STREQ(sheet.SpreadGetText(1, 1), "text1");
    EXPECT_STREQ(sheet.SpreadCFGetStringParam(2), "text2");
    EXPECT_STREQ(sheet.SpreadGetText(2, 1), "text3");
    // Functions that return no text leave the last one alone.
    sheet.SpreadSetText(1, 1, "x");
    // SpreadSetText returns no text, so "text3" is still held and the log has no give-back before
    // or after that call.
    EXPECT_STREQ(sheet.lpLastText, "text3");
    EXPECT_EQ(fake.log, (std::vector<std::string>{
                            "_SpreadGetText(" + window + ",1,1)",
                            "_SSFreeString(\"text1\")",
                            "_SpreadCFGetStringParam(" + window + ",2)",
                            "_SSFreeString(\"text2\")",
                            "_SpreadGetText(" + window + ",2,1)",
                            "_SpreadSetText(" + window + ",1,1,\"x\")",
                        }));
  });
}

TEST_F(Functions, WithoutTheFreeExportTheCallGoesOn) {
  // Everything but "_SSFreeString" is present, so the texts can be fetched but not given back.
  win::RegisterModule(spreadbind::kLibraryName, FakeDefinition({names::kSSFreeString}));
  WithGrid([](CSpreadSheet& sheet, const std::string& window) {
    sheet.SpreadGetText(1, 1);
    // The second call can't give "text1" back, yet it still reaches its export and returns the new
    // text.
    EXPECT_STREQ(sheet.SpreadGetText(1, 2), "text2");
    EXPECT_EQ(fake.log, (std::vector<std::string>{"_SpreadGetText(" + window + ",1,1)",
                                                  "_SpreadGetText(" + window + ",1,2)"}));
  });
}

TEST_F(Functions, WithoutAControlTheExportGetsNoWindow) {
  RunInTask([] {
    CSpreadSheet sheet;
    fake.log.clear();
    // Unlike the property references, which do nothing without a control, the functions still call
    // the library and pass a null window. Export 36 then answers 76.
    EXPECT_EQ(sheet.SpreadSaveTabFile("x.tab"), 76);
    EXPECT_EQ(fake.log, std::vector<std::string>{"_SpreadSaveTabFile(hwnd0,\"x.tab\")"});
  });
}

// The use count.

TEST_F(Functions, TheFirstBindingLoadsAndTheLastFrees) {
  RunInTask([] {
    EXPECT_EQ(spreadbind::LibraryUseCount(), 0);
    {
      CSpreadSheet first;
      CSpreadSheet second;
      // Two uses but one load: the second constructor finds the handle already set and only raises
      // the count.
      EXPECT_EQ(spreadbind::LibraryUseCount(), 2);
      EXPECT_EQ(fake.loads, 1);
      HINSTANCE handle = spreadbind::LibraryHandle();
      EXPECT_GE(handle.value(), 32);
      EXPECT_EQ(GetModuleUsage(handle), 1);
    }
    // Leaving the block takes the count from 2 through 1 to 0, and the library is freed only at 0.
    EXPECT_EQ(spreadbind::LibraryUseCount(), 0);
    EXPECT_FALSE(spreadbind::LibraryHandle());
    EXPECT_EQ(fake.unloads, 1);
    {
      // The handle was cleared along with the last use, so this binding loads the library afresh.
      CSpreadSheet again;
      EXPECT_EQ(fake.loads, 2);
      EXPECT_TRUE(spreadbind::LibraryHandle());
    }
    EXPECT_EQ(fake.unloads, 2);
  });
}

TEST_F(Functions, AFailedLoadIsTriedAgainByTheNextBinding) {
  fake.refuseLoads = 1;
  RunInTask([] {
    // The use is counted even though the load fails, since the count goes up before the load is
    // attempted.
    CSpreadSheet first;
    EXPECT_FALSE(spreadbind::LibraryHandle());
    EXPECT_EQ(first.SpreadGetText(1, 1), nullptr);
    // Finds the handle still empty and tries once more. The handle belongs to the program, so
    // `first` can use the library from here on too.
    CSpreadSheet second;
    EXPECT_TRUE(spreadbind::LibraryHandle());
    EXPECT_EQ(fake.loads, 1);
    EXPECT_EQ(spreadbind::LibraryUseCount(), 2);
  });
  // Both bindings end with the task, and the one that brings the count to 0 frees the single load.
  EXPECT_EQ(fake.unloads, 1);
}

TEST_F(Functions, TheLastBindingFreesNothingWhenTheLibraryNeverLoaded) {
  // Used up by the binding's own attempt, so the direct load inside the block succeeds.
  fake.refuseLoads = 1;
  RunInTask([] {
    HINSTANCE own;
    {
      CSpreadSheet sheet;
      EXPECT_FALSE(spreadbind::LibraryHandle());
      // Another load of the module, not the binding's, must survive it.
      own = LoadLibrary(spreadbind::kLibraryName);
      ASSERT_GE(own.value(), 32);
    }
    EXPECT_EQ(spreadbind::LibraryUseCount(), 0);
    // With no handle stored, the binding's destructor skips FreeLibrary. An extra call there would
    // have taken this usage from 1 to 0.
    EXPECT_EQ(GetModuleUsage(own), 1);
    FreeLibrary(own);
  });
  EXPECT_EQ(fake.unloads, 1);
}

TEST_F(Functions, EachProgramHoldsItsOwnLoad) {
  bool otherDone = false;
  HINSTANCE handle;
  // The first program makes its binding and then waits, holding its load while the second program
  // runs. `otherDone` and `handle` are captured by reference, so the test mustn't return before
  // this task has ended.
  win::testing::StartTask([&] {
    CSpreadSheet mine;
    handle = spreadbind::LibraryHandle();
    win::testing::PumpUntil([&] { return otherDone; });
    // The other program's binding has come and gone by now. It changed neither this count nor this
    // program's hold on the module.
    EXPECT_EQ(spreadbind::LibraryUseCount(), 1);
    EXPECT_EQ(GetModuleUsage(handle), 1);
  });
  RunInTask(
      [&] {
        // The first program's binding is alive at this point, yet a new program starts from its
        // own count of 0.
        EXPECT_EQ(spreadbind::LibraryUseCount(), 0);
        CSpreadSheet theirs;
        EXPECT_EQ(spreadbind::LibraryUseCount(), 1);
        EXPECT_EQ(spreadbind::LibraryHandle(), handle);
        // Both programs get the same module handle, but each made its own load, so the usage is 2
        // while each use count is 1.
        EXPECT_EQ(GetModuleUsage(handle), 2);
      },
      std::chrono::seconds(20), "OTHER");
  otherDone = true;
  // Lets the waiting task see the flag, destroy its binding and finish before the totals are
  // checked.
  EXPECT_TRUE(win::testing::PumpUntil([] { return GetNumTasks() == 0; }));
  // The second program's load only raised the module's usage, so the load callback ran once, and
  // the unload callback once when the last hold went.
  EXPECT_EQ(fake.loads, 1);
  EXPECT_EQ(fake.unloads, 1);
}

}  // namespace
