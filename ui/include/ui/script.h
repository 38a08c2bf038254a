// The script player: a person's actions, one a line, played against the
// running desktop from a task of its own, so every action reaches the
// programs as input would (posted clicks and characters, the window menu's
// commands) and waits are bounded on the desktop clock. The file is read and
// checked whole before anything runs: a malformed line stops the script with
// an error naming the line. A failing action (no such window, a disabled
// control, a wait that runs out) stops it the same way.
//
// While a script plays, a message box or file dialog nobody answered yet
// waits for the script's "answer" line. See README.md, "UI scripts".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "win/types.h"

namespace ui {

struct ScriptAction {
  enum class Kind {
    Start,       // start "<command line>"
    WaitWindow,  // wait window "<title>" [seconds]
    WaitText,    // wait text "<title>" "<text>" [seconds]
    Click,       // click "<title>" <id>
    Type,        // type "<title>" <id> "<text>"
    Choose,      // choose "<title>" <id> "<item>" [add]
    DoubleClick, // dblclick "<title>" <id> <column> <row>
    Restore,     // restore "<title>"
    AnswerBox,   // answer box <button>
    AnswerFile,  // answer file "<path>" | answer file cancel | answer file button <id>
    Render,      // render "<title>" [detail] [to "<file>"]
    Close,       // close "<title>"
  };
  Kind kind = Kind::Start;
  int line = 0;
  std::string window;  // title
  std::string text;    // command line, text to type, item, path, file
  int id = 0;          // control id or button id
  int column = 0, row = 0;
  bool add = false;        // choose: add to a multiple selection
  bool cancel = false;     // answer file cancel
  bool fileButton = false; // answer file button <id>
  bool detail = false;     // render ... detail: every paint operation with its place
  DWORD timeoutMs = 10000;
};

struct ScriptError {
  int line = 0;
  std::string message;  // "line 3: ..." names the line
};

// Parses a whole script; the error names the first malformed line.
struct ParsedScript {
  std::vector<ScriptAction> actions;
  std::optional<ScriptError> error;
};
ParsedScript ParseScript(const std::string& text);

struct ScriptOutcome {
  bool running = false;
  bool finished = false;  // every action ran
  std::optional<ScriptError> error;
};

// Starts playing in the desktop as a task of its own ("uiscript"); false when
// a script already plays. Rendered text goes to `out` (stdout when null).
bool StartScript(std::vector<ScriptAction> actions);
// Reads TESSARON_UI_SCRIPT, checks it and starts it; true when there is no
// script or it started, false (and the error on standard error) otherwise,
// also when it failed before its first wait: the program calling it then
// ends instead of opening its window.
bool StartScriptFromEnvironment();
ScriptOutcome LastScriptOutcome();

}  // namespace ui
