// Debug output: the text programs write with OutputDebugString, where Win16 sent
// it to an attached debugger. Off by default; with TESSARON_TRACE set to anything
// but "" or "0" it goes to standard error, exactly as written (no line feed is
// added). A TraceCapture collects it for a test whether or not standard error
// gets it. The sink is desktop-wide, as the debugger was.
#pragma once

#include <string>
#include <vector>

// A null pointer writes nothing.
void OutputDebugString(const char* text);

namespace win {

// True when debug output currently goes to standard error (read at each write,
// so a test may switch it).
bool TraceToStandardError();

// While alive, collects every text written with OutputDebugString. Captures may
// nest; each one alive collects everything written during its life.
class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // Everything collected, as written.
  std::string Text() const;
  // The text split at line feeds ("\r\n" counts as one); a last line without its
  // line feed is included.
  std::vector<std::string> Lines() const;
  void Clear();

 private:
  friend void ::OutputDebugString(const char* text);
  std::string text_;
};

}  // namespace win
