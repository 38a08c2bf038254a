// Parsing and playing UI scripts.
#include "ui/script.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ui/headless.h"
#include "win/controls.h"
#include "win/desktop.h"
#include "win/dialog.h"
#include "win/msgbox.h"
#include "win/tasks.h"
#include "win/testing.h"
#include "win/timers.h"
#include "win/window.h"

namespace ui {
namespace {

constexpr const char* kProgram = "uiscript";
// Bounds on any wait: its time, and under the virtual clock (which moves only
// while the desktop steps it) a number of turns too. Under the real clock the
// time alone bounds it: a count of turns would end a long wait early.
constexpr int kMaxWaitSteps = 2000000;
// The largest wait, 3600 * 1000 = 3600000 milliseconds, fits a DWORD easily.
constexpr DWORD kMaxSeconds = 3600;

// The state shared by the starting code and the player's task: StartScript fills pending,
// PlayerEntry takes it and writes the outcome, and LastScriptOutcome reads that.
struct Player {
  std::vector<ScriptAction> pending;
  ScriptOutcome outcome;
  // A program run has nobody else to close its windows: a failed script
  // closes them, so the run ends (with the failure) instead of waiting for ever.
  bool closeAllOnFailure = false;
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
Player& P() {
  static Player player;
  return player;
}

// The value is of no interest; initialising it registers the hook. A reset also clears
// closeAllOnFailure, which StartScript leaves alone.
const bool kResetHook = [] {
  win::testing::AddResetHook([] { P() = Player(); });
  return true;
}();

// Words of a line: blanks separate, double quotes group ("\"" and "\\" inside).
bool Split(const std::string& line, std::vector<std::string>* words, std::string* why) {
  // On failure the words read so far stay in the list, so callers must look at the result or at
  // the reason before using them.
  std::size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    std::string word;
    // A quote groups only at the start of a word: ab"c d" is read as the two words ab"c and d". An
    // empty pair of quotes gives an empty word, which counts like any other.
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // After a backslash, n and t make a line break and a tab, and other characters stand for
        // themselves. A quoted path therefore needs doubled backslashes: "C:\temp" would contain a
        // tab.
        if (c == '\\' && i < line.size()) {
          char e = line[i++];
          word += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          word += c;
        }
      }
      if (!closed) {
        *why = "a quoted text is not closed";
        return false;
      }
      if (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
        *why = "a quoted text runs into the next word";
        return false;
      }
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) word += line[i++];
    }
    words->push_back(word);
  }
  return true;
}

bool Number(const std::string& word, long low, long high, long* out) {
  // Signs and blanks are refused below, so a number is never negative. Ten digits can exceed a
  // 32-bit long, but strtol then returns LONG_MAX, which is still above the limits used here.
  // Leading zeros count towards the ten.
  if (word.empty() || word.size() > 10) return false;
  for (char c : word) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  long value = std::strtol(word.c_str(), nullptr, 10);
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

// Parses one line into `a`; returns "" or what is wrong.
std::string ParseLine(const std::vector<std::string>& w, ScriptAction* a) {
  using Kind = ScriptAction::Kind;
  // The line must have at least one word; ParseScript checks this before the call.
  const std::string& verb = w[0];
  const std::size_t n = w.size();
  long v = 0;
  // The time is optional and must be the last word. Without it the action keeps the timeout it was
  // created with.
  auto seconds = [&](std::size_t at) -> std::string {
    if (n == at) return "";
    if (n != at + 1 || !Number(w[at], 1, long(kMaxSeconds), &v)) return "the time must be whole seconds from 1 to 3600";
    a->timeoutMs = DWORD(v) * 1000;
    return "";
  };
  // Reads w[at] without checking the count, so each branch compares n first.
  auto id = [&](std::size_t at, const char* what) -> std::string {
    if (!Number(w[at], 0, 65535, &v)) return std::string(what) + " must be a number from 0 to 65535";
    a->id = int(v);
    return "";
  };
  if (verb == "start") {
    if (n != 2 || w[1].empty()) return "start needs one command line (quote it when it has blanks)";
    a->kind = Kind::Start;
    a->text = w[1];
    return "";
  }
  if (verb == "wait") {
    if (n >= 3 && w[1] == "window") {
      a->kind = Kind::WaitWindow;
      a->window = w[2];
      return seconds(3);
    }
    if (n >= 4 && w[1] == "text") {
      a->kind = Kind::WaitText;
      a->window = w[2];
      a->text = w[3];
      // An empty text is found in any string, so the wait would end at once without having waited
      // for anything.
      if (a->text.empty()) return "wait text needs a text to wait for";
      return seconds(4);
    }
    return "wait needs: window \"<title>\" [seconds], or text \"<title>\" \"<text>\" [seconds]";
  }
  if (verb == "click") {
    if (n != 3) return "click needs a window title and a control id";
    a->kind = Kind::Click;
    a->window = w[1];
    return id(2, "the control id");
  }
  if (verb == "type") {
    if (n != 4) return "type needs a window title, a control id and a text";
    a->kind = Kind::Type;
    a->window = w[1];
    a->text = w[3];
    return id(2, "the control id");
  }
  if (verb == "choose") {
    if (n != 4 && !(n == 5 && w[4] == "add")) return "choose needs a window title, a control id, an item [add]";
    a->kind = Kind::Choose;
    a->window = w[1];
    a->text = w[3];
    a->add = n == 5;
    return id(2, "the control id");
  }
  if (verb == "dblclick") {
    if (n != 5) return "dblclick needs a window title, a control id, a column and a row";
    a->kind = Kind::DoubleClick;
    a->window = w[1];
    if (std::string why = id(2, "the control id"); !why.empty()) return why;
    long column = 0, row = 0;
    if (!Number(w[3], 0, 65535, &column) || !Number(w[4], 0, 65535, &row)) {
      return "the column and row must be numbers from 0 to 65535";
    }
    a->column = int(column);
    a->row = int(row);
    return "";
  }
  if (verb == "restore" || verb == "close") {
    if (n != 2) return verb + " needs a window title";
    a->kind = verb == "restore" ? Kind::Restore : Kind::Close;
    a->window = w[1];
    return "";
  }
  if (verb == "answer") {
    if (n == 3 && w[1] == "box") {
      a->kind = Kind::AnswerBox;
      a->id = win::ButtonFromName(w[2]);
      if (!a->id) return "unknown button \"" + w[2] + "\" (OK, Cancel, Yes, No, Abort, Retry, Ignore)";
      return "";
    }
    if (w.size() >= 3 && w[1] == "file") {
      // The quotes are gone by now, so a file name that is just cancel reads as the word and
      // closes the dialog. A form that fits none of the three falls through to the message below.
      a->kind = Kind::AnswerFile;
      if (n == 3 && w[2] == "cancel") {
        a->cancel = true;
        return "";
      }
      if (n == 4 && w[2] == "button") {
        a->fileButton = true;
        return id(3, "the button id");
      }
      if (n == 3 && !w[2].empty()) {
        a->text = w[2];
        return "";
      }
    }
    return "answer needs: box <button>, file \"<path>\", file cancel, or file button <id>";
  }
  if (verb == "render") {
    const bool detail = n >= 3 && w[2] == "detail";
    // The place where "to" may stand: word 2 in render "T" to "f" and word 3 when detail comes
    // before it. The count must match exactly, so stray words are refused.
    const std::size_t rest = detail ? 3 : 2;
    if (n == rest || (n == rest + 2 && w[rest] == "to" && !w[rest + 1].empty())) {
      a->kind = Kind::Render;
      a->window = w[1];
      a->detail = detail;
      if (n == rest + 2) a->text = w[rest + 1];
      return "";
    }
    return "render needs a window title [detail] [to \"<file>\"]";
  }
  return "unknown action \"" + verb + "\"";
}

// --- playing ---

struct Failure {
  // Thrown by the steps and their helpers and caught in PlayerEntry, where the first one ends the
  // script.
  std::string message;
};

// Waits, letting the desktop run, until `done` holds; false when the time runs out.
template <class F>
bool WaitUntil(DWORD timeoutMs, F done) {
  const DWORD start = GetTickCount();
  const bool counted = win::DesktopClock() == win::ClockKind::Virtual;
  for (int step = 0; !counted || step < kMaxWaitSteps; ++step) {
    if (done()) return true;
    // Unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFFF0 and a
    // present 0x10 give 32 milliseconds. The condition is tested once more, so what came true at
    // the last moment still counts.
    if (GetTickCount() - start >= timeoutMs) return done();
    Yield();
  }
  return done();
}

// Input is posted as a person's would be; a full queue is waited out.
void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The condition does the posting itself. WaitUntil stops at the first success, so the message is
  // queued once; a window that has gone also ends the wait, which is why it is tested again
  // afterwards.
  if (!WaitUntil(10000, [&] { return !IsWindow(hwnd) || PostMessage(hwnd, message, wParam, lParam); })) {
    throw Failure{"the window's queue stays full"};
  }
  if (!IsWindow(hwnd)) throw Failure{"the window went away"};
}

// Windows are looked up afresh for each action and no handle is kept between lines, as an earlier
// step may have closed or replaced the window.
HWND Window(const ScriptAction& a) {
  HWND hwnd = FindTopWindow(a.window);
  if (!hwnd) throw Failure{"no window \"" + a.window + "\""};
  return hwnd;
}

HWND Control(const ScriptAction& a) {
  HWND window = Window(a);
  HWND control = FindControl(window, a.id);
  if (!control) throw Failure{"window \"" + a.window + "\" has no control " + std::to_string(a.id)};
  if (!IsWindowVisible(control)) throw Failure{"control " + std::to_string(a.id) + " is hidden"};
  // A person cannot reach a control whose dialog is disabled, for example behind a modal box, so
  // the parents are checked too. The climb stops at the first window without WS_CHILD, because
  // GetParent on a popup would go on to its owner.
  for (HWND w = control; w; w = GetParent(w)) {
    if (!IsWindowEnabled(w)) throw Failure{"control " + std::to_string(a.id) + " is disabled"};
    if (!(GetWindowLong(w, GWL_STYLE) & WS_CHILD)) break;
  }
  return control;
}

void ClickOn(HWND control) {
  RECT r;
  GetClientRect(control, &r);
  // A client area starts at 0,0, so half of right and bottom is the centre: 60 by 20 gives 30,10.
  const LPARAM centre = MAKELPARAM(WORD(r.right / 2), WORD(r.bottom / 2));
  Post(control, WM_LBUTTONDOWN, MK_LBUTTON, centre);
  Post(control, WM_LBUTTONUP, 0, centre);
}

// A person looks before the next step: the input posted so far is handled
// (bounded: a desktop that never rests still gets the next line).
void Settle() {
  // The result is ignored on purpose: a desktop that is still busy after two seconds is not a
  // failure of the line.
  WaitUntil(2000, [] { return win::detail::OtherTasksIdle(); });
}

void Act(const ScriptAction& a);

void Run(const ScriptAction& a) {
  Act(a);
  Settle();
}

void Act(const ScriptAction& a) {
  using Kind = ScriptAction::Kind;
  switch (a.kind) {
    case Kind::Start: {
      UINT result = WinExec(a.text.c_str(), SW_SHOWNORMAL);
      // WinExec reports success with a value above 32; values up to 32 are error codes.
      if (result <= 32) throw Failure{"the program did not start (code " + std::to_string(result) + ")"};
      return;
    }
    case Kind::WaitWindow:
      if (!WaitUntil(a.timeoutMs, [&] {
            HWND w = FindTopWindow(a.window);
            // FindTopWindow may also return a hidden window, which has not appeared for a person
            // yet.
            return w && IsWindowVisible(w);
          })) {
        throw Failure{"no window \"" + a.window + "\" appeared in time"};
      }
      return;
    case Kind::WaitText:
      if (!WaitUntil(a.timeoutMs, [&] {
            HWND w = FindTopWindow(a.window);
            // The search runs over the compact rendering, where texts are escaped: a quote inside
            // a control's text stands there as \" and a line break as a backslash and n. Hidden
            // windows are searched too.
            return w && RenderWindow(w).find(a.text) != std::string::npos;
          })) {
        throw Failure{"window \"" + a.window + "\" did not show \"" + a.text + "\" in time"};
      }
      return;
    case Kind::Click:
      // Control 0 is the window's own client area.
      ClickOn(a.id == 0 ? Window(a) : Control(a));
      return;
    case Kind::Type: {
      HWND control = Control(a);
      ClickOn(control);
      // From 0 to -1 selects the whole text, so the first character typed replaces what was there.
      // With an empty text no character follows and the old text is not typed over.
      Post(control, EM_SETSEL, 0, MAKELPARAM(0, WORD(-1)));
      for (char c : a.text) {
        if (c != '\n') {
          Post(control, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 1);
          continue;
        }
        // A line break is the Enter key: a dialog acts on the key going down
        // (its default button), an edit of many lines on its character.
        Post(control, WM_KEYDOWN, VK_RETURN, 1);
        // The key going down may have closed the dialog, which is what the script wanted. Post
        // throws when the window is gone, so the rest of the stroke is sent only while it exists.
        if (IsWindow(control)) Post(control, WM_CHAR, WPARAM('\r'), 1);
        // The repeat count is 1, and the two top bits say that the key was down and is now
        // released.
        if (IsWindow(control)) Post(control, WM_KEYUP, VK_RETURN, LPARAM(0xC0000001));
      }
      return;
    }
    case Kind::Choose: {
      HWND control = Control(a);
      win::ControlState state = win::GetControlState(control);
      if (state.kind != win::ControlState::Kind::List && state.kind != win::ControlState::Kind::Combo) {
        throw Failure{"control " + std::to_string(a.id) + " is not a list or combo box"};
      }
      int index = -1;
      for (std::size_t i = 0; i < state.items.size(); ++i) {
        // The match is exact, and of several items with the same text the first is taken.
        if (state.items[i].text == a.text) {
          index = int(i);
          break;
        }
      }
      if (index < 0) throw Failure{"control " + std::to_string(a.id) + " has no item \"" + a.text + "\""};
      Post(control, win::ChooseItemMessage(), WPARAM(index), a.add ? 1 : 0);
      return;
    }
    case Kind::DoubleClick: {
      HWND control = Control(a);
      if (!win::VbxControlOf(control)) throw Failure{"control " + std::to_string(a.id) + " is not a grid"};
      // The column travels in the low word and the row in the high word, which is why ParseLine
      // limits both to 65535.
      Post(control, win::VbxCellInputMessage(), 1, MAKELPARAM(WORD(a.column), WORD(a.row)));
      return;
    }
    case Kind::Restore: {
      HWND w = Window(a);
      if (!IsIconic(w)) throw Failure{"window \"" + a.window + "\" is not an icon"};
      Post(w, WM_SYSCOMMAND, SC_RESTORE, 0);
      return;
    }
    case Kind::Close:
      // Posted as the system menu would do it, so the window can still ask or refuse; the step
      // does not wait for it to close.
      Post(Window(a), WM_SYSCOMMAND, SC_CLOSE, 0);
      return;
    case Kind::AnswerBox:
    case Kind::AnswerFile: {
      // An answer line has no time of its own, so the action's initial timeout applies, here and
      // in the wait after the answer.
      if (!WaitUntil(a.timeoutMs, [] { return !win::OpenRequests().empty(); })) {
        throw Failure{a.kind == Kind::AnswerBox ? "no message box opened in time" : "no file dialog opened in time"};
      }
      win::UiAnswer answer;
      answer.forFileDialog = a.kind == Kind::AnswerFile;
      if (a.kind == Kind::AnswerBox || a.fileButton) {
        answer.kind = win::UiAnswer::Kind::Button;
        answer.button = a.id;
      } else if (a.cancel) {
        answer.kind = win::UiAnswer::Kind::Cancel;
      } else {
        answer.kind = win::UiAnswer::Kind::Path;
        answer.path = a.text;
      }
      // Copied before answering, because the serial and the window are still needed once the
      // request may be gone.
      const win::UiRequest next = *win::NextRequestToAnswer();
      const int serial = next.serial;
      const HWND window = next.window;
      std::string why = win::AnswerOpenRequest(answer, win::UiRequest::AnsweredBy::Script);
      if (!why.empty()) throw Failure{why};
      // The next line runs once the answered window is gone and its owner enabled
      // again (a file dialog that stays open, as after a refused name, is let be).
      // A box the answer opened (an overwrite prompt, "file not found") ends
      // the wait too: it is the next line's to answer.
      WaitUntil(a.timeoutMs, [&] {
        if (!IsWindow(window)) return true;
        for (const win::UiRequest& r : win::OpenRequests()) {
          // A higher serial means a request opened after the answered one: with 7 answered, 7
          // still being open does not end the wait, but an 8 does.
          if (r.serial > serial) return true;
        }
        return false;
      });
      return;
    }
    case Kind::Render: {
      const std::string text = RenderWindow(Window(a), a.detail ? Rendering::kDetailed : Rendering::kCompact);
      if (a.text.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        // Flushed at once, so the rendering is out even if the program ends abruptly later.
        std::fflush(stdout);
        return;
      }
      std::ofstream file(a.text, std::ios::binary | std::ios::trunc);
      file << text;
      // Closing writes out what is still buffered, so the check after it also catches a full disk.
      file.close();
      if (!file) throw Failure{"cannot write \"" + a.text + "\""};
      return;
    }
  }
}

// The player's own task is spared. The messages are posted, not sent, so a window that asks before
// closing does not hold up the others.
BOOL PostClose(HWND w, LPARAM self) {
  if (GetWindowTask(w) != HTASK(WORD(self))) PostMessage(w, WM_CLOSE, 0, 0);
  return TRUE;
}

void CloseEveryOtherTopWindow() { EnumWindows(PostClose, LPARAM(GetCurrentTask().value())); }

int PlayerEntry(HINSTANCE, HINSTANCE, const char*, int) {
  std::vector<ScriptAction> actions = std::move(P().pending);
  // A moved-from vector has no promised content, so it is emptied explicitly.
  P().pending.clear();
  win::SetScriptActive(true);
  // The destructor ends the active state on both ways out, after a failure and after the last
  // line.
  struct Inactive {
    ~Inactive() { win::SetScriptActive(false); }
  } inactive;
  for (const ScriptAction& a : actions) {
    try {
      Run(a);
    } catch (const Failure& f) {
      ScriptError error{a.line, "line " + std::to_string(a.line) + ": " + f.message};
      std::fprintf(stderr, "ui script: %s\n", error.message.c_str());
      P().outcome.error = error;
      P().outcome.running = false;
      if (P().closeAllOnFailure) CloseEveryOtherTopWindow();
      return 1;
    }
  }
  // Set only when all actions went through, which includes a script without any. After a failure
  // finished is not set and the error tells why.
  P().outcome.finished = true;
  P().outcome.running = false;
  return 0;
}

}  // namespace

ParsedScript ParseScript(const std::string& text) {
  ParsedScript parsed;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // The text may come from a file read in binary, where lines with CR LF keep their CR.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t first = line.find_first_not_of(" \t");
    // A # opens a comment only as the first character after the indentation; further on it belongs
    // to a word.
    if (first == std::string::npos || line[first] == '#') continue;
    std::vector<std::string> words;
    std::string why;
    ScriptAction action;
    action.line = number;
    if (Split(line, &words, &why) && !words.empty()) why = ParseLine(words, &action);
    if (!why.empty()) {
      // One bad line discards the whole script, so nothing is played up to the mistake.
      parsed.actions.clear();
      parsed.error = ScriptError{number, "line " + std::to_string(number) + ": " + why + ": " + line.substr(first)};
      return parsed;
    }
    parsed.actions.push_back(std::move(action));
  }
  return parsed;
}

bool StartScript(std::vector<ScriptAction> actions) {
  // One script at a time: pending and outcome exist once, and a second start would overwrite those
  // of the first.
  if (P().outcome.running) return false;
  P().pending = std::move(actions);
  P().outcome = ScriptOutcome{};
  P().outcome.running = true;
  // The script is up before the first box could wait for it.
  win::SetScriptActive(true);
  // The player runs as a program of its own, so the name has to be registered before the task is
  // started by it.
  win::RegisterProgram(kProgram, PlayerEntry);
  UINT started = win::detail::StartProgramTask(kProgram, "", "", SW_HIDE);
  if (started <= 32) {
    win::SetScriptActive(false);
    P().outcome.running = false;
    P().outcome.error = ScriptError{0, "the script player could not start"};
    return false;
  }
  return true;
}

bool StartScriptFromEnvironment() {
  const char* path = std::getenv("TESSARON_UI_SCRIPT");
  // Having no script to play is not a failure; the program starts as usual.
  if (!path || !*path) return true;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "ui script: cannot read %s\n", path);
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  ParsedScript parsed = ParseScript(text.str());
  if (parsed.error) {
    std::fprintf(stderr, "ui script %s: %s\n", path, parsed.error->message.c_str());
    // Recorded here because StartScript is not reached, so that LastScriptOutcome also tells of a
    // script that could not be parsed.
    P().outcome.error = parsed.error;
    return false;
  }
  // Set before the start, as the player can already run, and fail, inside StartScript.
  P().closeAllOnFailure = true;
  if (!StartScript(std::move(parsed.actions))) return false;
  // The player ran to its first wait: a script that failed there failed
  // before the program opened a window, and the program must not open one
  // and wait for a person.
  return !P().outcome.error;
}

ScriptOutcome LastScriptOutcome() { return P().outcome; }

}  // namespace ui
