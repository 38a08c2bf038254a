/*
 * Checks that text passed to OutputDebugString reaches the live win::TraceCapture objects, whole
 * through Text() and split through Lines(), and goes to standard error only when TESSARON_TRACE
 * asks for it. TraceSwitch must be built before the writes it is to affect, and it restores the
 * environment when its scope ends. The table tests make a new capture for each row, so no text
 * carries over from one row to the next.
 */
#include "win/trace.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

// Sets or clears TESSARON_TRACE for one test and puts the old value back.
class TraceSwitch {
 public:
  explicit TraceSwitch(const char* value) {
    if (const char* old = getenv("TESSARON_TRACE")) {
      old_ = old;
      // A variable that was set but empty leaves old_ empty too; this flag lets the destructor
      // tell that case from an unset one.
      hadOld_ = true;
    }
    Set(value);
  }
  ~TraceSwitch() { Set(hadOld_ ? old_.c_str() : nullptr); }

 private:
  static void Set(const char* value) {
    if (value) {
      setenv("TESSARON_TRACE", value, 1);
    } else {
      unsetenv("TESSARON_TRACE");
    }
  }
  std::string old_;
  bool hadOld_ = false;
};

TEST(Trace, CaptureSplitsWhatWasWrittenIntoLines) {
  struct Case {
    std::vector<const char*> writes;
    std::vector<std::string> lines;
  };
  // Pieces join until a newline ends the line, and "%d" stays as written because the text is not a
  // format.
  const Case cases[] = {
      {{"CAgentSrv:CAgentSrv exit.\n"}, {"CAgentSrv:CAgentSrv exit."}},
      {{"AgcType for %d is ", "3,", "4\n"}, {"AgcType for %d is 3,4"}},
      {{"one\r\ntwo\n"}, {"one", "two"}},
      {{"MPLKMAIN: Error in registering for CRLX traps!"}, {"MPLKMAIN: Error in registering for CRLX traps!"}},
      {{"\n\n"}, {"", ""}},
      {{nullptr, "", "x\n"}, {"x"}},
  };
  TraceSwitch off(nullptr);
  for (const Case& c : cases) {
    win::TraceCapture capture;
    for (const char* text : c.writes) OutputDebugString(text);
    EXPECT_EQ(capture.Lines(), c.lines) << "first write: " << (c.writes[0] ? c.writes[0] : "(null)");
  }
}

TEST(Trace, NestedCapturesEachCollectWhatWasWrittenDuringTheirLife) {
  win::TraceCapture outer;
  OutputDebugString("a\n");
  {
    win::TraceCapture inner;
    OutputDebugString("b\n");
    EXPECT_EQ(inner.Text(), "b\n");
  }
  OutputDebugString("c\n");
  EXPECT_EQ(outer.Text(), "a\nb\nc\n");
  outer.Clear();
  EXPECT_TRUE(outer.Lines().empty());
}

TEST(Trace, StandardErrorGetsTheTextOnlyWhenSwitchedOn) {
  struct Case {
    const char* value;
    bool toStderr;
  };
  const Case cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
  for (const Case& c : cases) {
    TraceSwitch sw(c.value);
    win::TraceCapture capture;
    // gtest allows one capture of standard error at a time, so every row starts and ends its own.
    testing::internal::CaptureStderr();
    OutputDebugString("Table Overflow!\n");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.toStderr ? "Table Overflow!\n" : "") << "TESSARON_TRACE=" << (c.value ? c.value : "(unset)");
    EXPECT_EQ(capture.Text(), "Table Overflow!\n");
  }
}

}  // namespace
