// Message boxes and the recorder of boxes and file dialogs.
#include "win/msgbox.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <map>

#include "desktop_state.h"
#include "win/commdlg.h"
#include "win/dialog.h"
#include "win/testing.h"

namespace {

using win::UiAnswer;
using win::UiRequest;

// State shared by the boxes and file dialogs of all tasks. The map is keyed by serial, so walking
// it goes from the oldest request to the newest, an order NextOpen relies on.
struct Recorder {
  std::map<int, UiRequest> requests;
  int nextSerial = 1;
  // Answers given in advance, used strictly from the front. The front entry's forFileDialog flag
  // decides whether a box or a file dialog may take it.
  std::deque<UiAnswer> queue;
  win::BoxPolicy policy = win::BoxPolicy::DefaultWhenIdle;
  bool scriptActive = false;
};

Recorder& R() {
  static Recorder recorder;
  return recorder;
}

// Initialised at load for its side effect of adding the hook. A reset empties the record and the
// queue, restarts the serials at 1 and sets FailUnanswered, so a box without an answer then throws
// instead of taking its default.
const bool kResetHook = [] {
  win::testing::AddResetHook([] {
    R() = Recorder();
    R().policy = win::BoxPolicy::FailUnanswered;
  });
  return true;
}();

// The text and icon ids lie far outside the button ids, so a command carrying one of them matches
// no button in BoxProc.
constexpr WORD kTextId = 0xFFFF;
constexpr WORD kIconId = 0xFFFE;
// Requests a box's window was made for, read by its procedure.
constexpr int kSerialOffset = DWL_USER;

// The order counts twice: it is the left-to-right order on the box, and MessageBox indexes it with
// the MB_DEFMASK bits. An unlisted type gives a lone OK, so the list is never empty.
std::vector<int> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

// The name becomes the text of the icon item, which the static control passes to LoadIcon. With
// nullptr the box gets no icon and reserves no room for one.
const char* IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return "stop";
    case MB_ICONQUESTION: return "question";
    case MB_ICONEXCLAMATION: return "exclamation";
    case MB_ICONASTERISK: return "information";
    default: return nullptr;
  }
}

// Turns a button command into an answer. It closes only the record; the window stays until
// RunRequest notices and MessageBox destroys it. FALSE leaves other messages to the default dialog
// handling.
BOOL BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
  if (message != WM_COMMAND) return FALSE;
  const int serial = int(GetWindowLong(hwnd, kSerialOffset));
  UiRequest* request = win::detail::FindRequest(serial);
  // A second click can arrive after the request was answered but before the window is gone; it is
  // swallowed so the first answer stands.
  if (!request || !request->open) return TRUE;
  int id = int(wParam);
  const auto& buttons = request->buttons;
  // Escape or the close command on a box without Cancel is its only button.
  if (id == IDCANCEL && std::find(buttons.begin(), buttons.end(), IDCANCEL) == buttons.end()) {
    // Escape on a Yes/No box does nothing, since neither button means cancel; on a box with OK
    // alone it becomes IDOK.
    if (buttons.size() != 1) return TRUE;
    id = buttons.front();
  }
  if (std::find(buttons.begin(), buttons.end(), id) == buttons.end()) return TRUE;
  win::detail::FinishRequest(serial, id, "", UiRequest::AnsweredBy::Person);
  return TRUE;
}

// Lays the box out from its text and buttons. "Save changes?" with an icon and Yes, No, Cancel has
// 13 characters in one line: text 120 by 12, buttons 150 in all, so the box is max(120 + 28 + 16,
// 150 + 16) = 166 wide and 12 + 40 = 52 high.
win::DialogTemplate BoxTemplate(const UiRequest& request) {
  win::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.caption = request.title;
  // Wide enough for the longest line, tall enough for every line.
  std::size_t widest = 0, lines = 1, run = 0;
  for (char c : request.text) {
    if (c == '\n') {
      ++lines;
      run = 0;
    } else {
      // Updated at each character, so a last line without a newline counts too.
      widest = std::max(widest, ++run);
    }
  }
  // About 4 units a character plus a margin. Beyond 98 characters the width stays at 400 and the
  // static control wraps the line; such wrapped lines are not added to the line count.
  const short textWidth = short(std::clamp<std::size_t>(widest * 4 + 8, 120, 400));
  const short textHeight = short(std::min<std::size_t>(lines, 30) * 8 + 4);
  const short iconWidth = IconOf(request.type) ? 28 : 0;
  const short buttonsWidth = short(request.buttons.size() * 50);
  t.cx = short(std::max<int>(textWidth + iconWidth + 16, buttonsWidth + 16));
  t.cy = short(textHeight + 40);
  if (const char* icon = IconOf(request.type)) {
    t.items.push_back(win::DialogItem{"STATIC", kIconId, icon, 8, 8, 20, 20, WS_VISIBLE | SS_ICON});
  }
  // SS_NOPREFIX makes an ampersand in the message appear as typed instead of underlining the next
  // letter.
  t.items.push_back(win::DialogItem{"STATIC", kTextId, request.text, short(8 + iconWidth), 8, textWidth, textHeight,
                                    WS_VISIBLE | SS_LEFT | SS_NOPREFIX});
  // Each button takes a 50-unit slot, 42 for itself and 8 for the gap; the extra 4 splits the last
  // gap between both sides. In a box 166 wide three buttons start at 12, 62 and 112, leaving 12
  // free at either end.
  short x = short((t.cx - buttonsWidth) / 2 + 4);
  for (int id : request.buttons) {
    DWORD style = WS_VISIBLE | WS_TABSTOP | (id == request.defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    t.items.push_back(
        win::DialogItem{"BUTTON", WORD(id), win::ButtonName(id), x, short(textHeight + 16), 42, 14, style});
    x = short(x + 50);
  }
  return t;
}

std::string Describe(const UiRequest& r) {
  const char* kind = r.kind == UiRequest::Kind::MessageBox ? "message box"
                     : r.kind == UiRequest::Kind::OpenFile ? "open file dialog"
                                                           : "save file dialog";
  return std::string(kind) + " \"" + r.title + "\": " + r.text;
}

// Climbs from a child control to the window that holds it, because that is the one to disable
// while a box is up. A null handle comes back as null.
HWND TopLevelOf(HWND hwnd) {
  while (hwnd && (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD)) hwnd = GetParent(hwnd);
  return hwnd;
}

}  // namespace

namespace win {

// Ignores case and gives 0 for an unknown name, which is no button's id.
int ButtonFromName(const std::string& name) {
  std::string n;
  // The cast matters: tolower is undefined for the negative values a plain char can hold.
  for (char c : name) n += char(std::tolower(static_cast<unsigned char>(c)));
  if (n == "ok") return IDOK;
  if (n == "cancel") return IDCANCEL;
  if (n == "abort") return IDABORT;
  if (n == "retry") return IDRETRY;
  if (n == "ignore") return IDIGNORE;
  if (n == "yes") return IDYES;
  if (n == "no") return IDNO;
  return 0;
}

// An id without a name comes back as its digits, so messages can still show it; ButtonFromName
// does not read those back.
std::string ButtonName(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return std::to_string(id);
  }
}

void SetBoxPolicy(BoxPolicy policy) { R().policy = policy; }
BoxPolicy GetBoxPolicy() { return R().policy; }

void QueueAnswer(const UiAnswer& answer) { R().queue.push_back(answer); }
void ClearQueuedAnswers() { R().queue.clear(); }

std::vector<UiRequest> RecordedRequests() {
  std::vector<UiRequest> out;
  for (const auto& [serial, request] : R().requests) out.push_back(request);
  return out;
}

std::vector<UiRequest> OpenRequests() {
  std::vector<UiRequest> out;
  for (const auto& [serial, request] : R().requests) {
    if (request.open) out.push_back(request);
  }
  return out;
}

void ClearRecordedRequests() {
  // Open requests must stay, since their modal loops look them up by serial and would otherwise
  // return an empty result.
  std::erase_if(R().requests, [](const auto& entry) { return !entry.second.open; });
}

void SetScriptActive(bool active) {
  R().scriptActive = active;
  if (!active) {
    // Boxes waiting for the script look again at what to do.
    for (const auto& [serial, request] : R().requests) {
      // WM_NULL does nothing in itself but ends the WaitMessage in RunRequest, which then reads
      // the policy again.
      if (request.open && IsWindow(request.window)) PostMessage(request.window, WM_NULL, 0, 0);
    }
  }
}

bool ScriptActive() { return R().scriptActive; }


namespace {

// A request opened later in the same task runs in a modal loop inside the
// earlier one's (a box that a file dialog raises): only the innermost of a
// task can take an answer, and of those the oldest goes first.
UiRequest* NextOpen() {
  std::map<WORD, UiRequest*> innermost;  // by task
  for (auto& [serial, request] : R().requests) {
    // Serials ascend, so a later open request of the same task overwrites the earlier one and the
    // innermost remains.
    if (request.open) innermost[request.task.value()] = &request;
  }
  UiRequest* next = nullptr;
  for (auto& [task, request] : innermost) {
    // If task A has 1 and 3 open and task B has 2, the innermost are 3 and 2, so 2 is answered
    // first.
    if (!next || request->serial < next->serial) next = request;
  }
  return next;
}

}  // namespace

std::optional<UiRequest> NextRequestToAnswer() {
  const UiRequest* next = NextOpen();
  return next ? std::optional<UiRequest>(*next) : std::nullopt;
}

// Answers the request NextOpen picks. An empty string means the answer was accepted, other results
// say why not. A message box is finished here, while a file dialog is only sent the answer and may
// still be open on return.
std::string AnswerOpenRequest(const UiAnswer& answer, UiRequest::AnsweredBy by) {
  UiRequest* open = NextOpen();
  if (!open) return "no message box or file dialog is open";
  if (open->kind == UiRequest::Kind::MessageBox) {
    if (answer.kind != UiAnswer::Kind::Button) return "the open window is a message box, not a file dialog";
    if (std::find(open->buttons.begin(), open->buttons.end(), answer.button) == open->buttons.end()) {
      return "the message box has no button " + ButtonName(answer.button);
    }
    detail::FinishRequest(open->serial, answer.button, "", by);
    return "";
  }
  if (answer.kind == UiAnswer::Kind::Button && !answer.forFileDialog) {
    return "the open window is a file dialog, not a message box";
  }
  if (answer.kind == UiAnswer::Kind::Button &&
      std::find(open->extraButtons.begin(), open->extraButtons.end(), WORD(answer.button)) ==
          open->extraButtons.end()) {
    return "the file dialog has no button " + std::to_string(answer.button);
  }
  // The dialog itself takes the answer, so its checks (overwrite prompt) run in its task.
  open->path = answer.path;
  // Path and source are stored before the message is posted: the message carries only the kind and
  // the button, and FinishRequest later keeps this source.
  open->answeredBy = by;
  const WPARAM kind = answer.kind == UiAnswer::Kind::Path ? 1 : answer.kind == UiAnswer::Kind::Cancel ? 2 : 3;
  if (!PostMessage(open->window, FileAnswerMessage(), kind, LPARAM(answer.button))) {
    return "the file dialog does not take input (its queue is full)";
  }
  return "";
}

namespace detail {

UiRequest* FindRequest(int serial) {
  auto it = R().requests.find(serial);
  return it == R().requests.end() ? nullptr : &it->second;
}

// Stores its own copy, so the serial, task and open flag are not set in the caller's request. The
// window is still to be filled in by the caller.
int OpenRequest(UiRequest request) {
  request.serial = R().nextSerial++;
  request.task = GetCurrentTask();
  request.open = true;
  const int serial = request.serial;
  R().requests[serial] = std::move(request);
  return serial;
}

// Closes a request once; a second call finds it closed and changes nothing.
void FinishRequest(int serial, int button, const std::string& path, UiRequest::AnsweredBy by) {
  UiRequest* request = FindRequest(serial);
  if (!request || !request->open) return;
  request->open = false;
  request->button = button;
  request->path = path;
  // A file dialog may finish as Person although AnswerOpenRequest has already noted where the
  // answer came from; that earlier note is kept. Other sources overwrite it.
  if (request->answeredBy == UiRequest::AnsweredBy::Nobody || by != UiRequest::AnsweredBy::Person) {
    request->answeredBy = by;
  }
  // Wakes the modal loop, which may be blocked in WaitMessage and would not see the closed record.
  if (IsWindow(request->window)) PostMessage(request->window, WM_NULL, 0, 0);
}

bool TakeQueuedFileAnswer(UiAnswer* answer) {
  auto& queue = R().queue;
  // An answer meant for a message box at the front is left there rather than skipped, so the queue
  // keeps its order.
  if (queue.empty() || !queue.front().forFileDialog) return false;
  *answer = queue.front();
  queue.pop_front();
  return true;
}

// A task counts as busy if it can run, has posted messages or has merely yielded, because it might
// still answer or change the box.
bool OtherTasksIdle() {
  Desktop& d = D();
  for (Task* task : d.order) {
    if (task == d.running || task->finished) continue;
    if (Runnable(task) || !task->posted.empty() || task->wait == WaitKind::Yield) return false;
  }
  return true;
}

// The modal loop of a box or file dialog. It returns a copy, because the record can be cleared
// once closed. Each round looks the request up again, as dispatched messages may finish or remove
// it.
UiRequest RunRequest(int serial, HWND window) {
  for (;;) {
    UiRequest* request = FindRequest(serial);
    if (!request) return UiRequest{};
    if (!request->open) return *request;
    // Without a window nobody could answer any more, so the request ends with its default and the
    // next round returns it.
    if (!IsWindow(window)) {
      FinishRequest(serial, request->kind == UiRequest::Kind::MessageBox ? request->defaultButton : IDCANCEL, "",
                    UiRequest::AnsweredBy::Default);
      continue;
    }
    MSG msg;
    if (PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The task is ending: the box closes with its default and the quit stays for the task's loop.
        PostQuitMessage(int(msg.wParam));
        request = FindRequest(serial);
        if (request) {
          FinishRequest(serial, request->kind == UiRequest::Kind::MessageBox ? request->defaultButton : IDCANCEL,
                        "", UiRequest::AnsweredBy::Default);
        }
        // The request is now closed, so the next round returns before PeekMessage could take the
        // same quit again.
        continue;
      }
      // Keyboard moves and Enter or Escape are handled here; the rest is dispatched as usual, so
      // the task's other windows keep painting.
      if (!IsDialogMessage(window, &msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
      continue;
    }
    // PeekMessage can run window procedures for sent messages, so the pointer from the top of the
    // loop may be out of date.
    request = FindRequest(serial);
    if (!request || !request->open) continue;
    // The answer comes from outside and arrives with a message, so the task sleeps instead of
    // spinning.
    if (R().scriptActive || R().policy == BoxPolicy::WaitForPerson) {
      WaitMessage();
      continue;
    }
    if (R().policy == BoxPolicy::FailUnanswered) {
      const std::string what = "unanswered " + Describe(*request);
      std::fprintf(stderr, "%s\n", what.c_str());
      // Closed before the throw, or NextOpen would go on offering a request whose loop has ended.
      request->open = false;
      request->answeredBy = UiRequest::AnsweredBy::Nobody;
      throw UnansweredBoxError(what);
    }
    // The default is taken only when no other task has work left; until then Yield gives them
    // their turn.
    if (OtherTasksIdle()) {
      std::fprintf(stderr, "%s (default: %s)\n", Describe(*request).c_str(),
                   request->kind == UiRequest::Kind::MessageBox ? ButtonName(request->defaultButton).c_str()
                                                                : "Cancel");
      FinishRequest(serial, request->kind == UiRequest::Kind::MessageBox ? request->defaultButton : IDCANCEL, "",
                    UiRequest::AnsweredBy::Default);
      continue;
    }
    Yield();
  }
}

}  // namespace detail
}  // namespace win

// Records the box, then tries the answer queue, and only without a fitting answer creates a window
// and runs the modal loop. Returns the chosen button's id, or 0 without a current task or when the
// window can't be created.
int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  using namespace win;
  if (!GetCurrentTask()) return 0;
  UiRequest request;
  request.kind = UiRequest::Kind::MessageBox;
  request.title = caption ? caption : "Error";
  request.text = text ? text : "";
  request.type = type;
  request.buttons = ButtonsOf(type);
  std::size_t def = (type & MB_DEFMASK) >> 8;
  // The default bits shift down to an index: MB_DEFBUTTON2 gives 1, which is IDNO on a Yes/No box.
  // MB_DEFBUTTON3 gives 2, past the end there, and falls back to the first button.
  request.defaultButton = request.buttons[def < request.buttons.size() ? def : 0];
  // Recorded before the queue is tried, so boxes answered without a window show up in the record
  // too.
  const int serial = detail::OpenRequest(request);

  auto& queue = R().queue;
  if (!queue.empty() && !queue.front().forFileDialog) {
    UiAnswer answer = queue.front();
    // Taken off even if it turns out not to fit, so one wrong entry cannot block the queue; the
    // box then opens as if nothing had been queued.
    queue.pop_front();
    if (answer.kind == UiAnswer::Kind::Button &&
        std::find(request.buttons.begin(), request.buttons.end(), answer.button) != request.buttons.end()) {
      detail::FinishRequest(serial, answer.button, "", UiRequest::AnsweredBy::Queue);
      return answer.button;
    }
    std::fprintf(stderr, "a queued answer (%s) does not fit %s\n", ButtonName(answer.button).c_str(),
                 Describe(*detail::FindRequest(serial)).c_str());
  }

  HWND top = TopLevelOf(owner);
  // Only an enabled window is disabled and later enabled again, so a nested box leaves its owner
  // as the outer box had set it.
  const bool disable = top && IsWindowEnabled(top);
  if (disable) EnableWindow(top, FALSE);
  // When the box goes, the focus returns where it was, as activation did.
  struct Restore {
    HWND top;
    bool disable;
    HWND focus;
    HWND box;
    // Runs on each way out, including the exception RunRequest throws for an unanswered box.
    ~Restore() {
      if (IsWindow(box)) DestroyWindow(box);
      if (disable && IsWindow(top)) EnableWindow(top, TRUE);
      if (focus && IsWindow(focus) && !GetFocus()) SetFocus(focus);
    }
  } restore{top, disable, GetFocus(), HWND()};
  DialogTemplate t = BoxTemplate(request);
  HWND box = CreateDialogIndirectParam(CurrentInstance(), t, top, BoxProc, 0);
  restore.box = box;
  if (!box) {
    detail::FinishRequest(serial, 0, "", UiRequest::AnsweredBy::Nobody);
    return 0;
  }
  // BoxProc finds its request through this slot, so it must be set before the loop handles input.
  SetWindowLong(box, kSerialOffset, LONG(serial));
  detail::FindRequest(serial)->window = box;
  ShowWindow(box, SW_SHOWNORMAL);
  if (HWND def = GetDlgItem(box, request.defaultButton)) SetFocus(def);
  UiRequest done = detail::RunRequest(serial, box);
  // Clears the handle before the box is destroyed on return, so the finished record does not name
  // a dead window.
  if (UiRequest* r = detail::FindRequest(serial)) r->window = HWND();
  return done.button;
}
