// Message boxes, and the recorder that every box and file dialog goes through.
// A box is a small dialog like any other window (a backend renders it, a
// script can read it); MessageBox runs its own modal loop, serving the task's
// other messages and letting the other tasks run, until the box is answered:
// by an answer queued before it opened, by the script (a person), or by
// nobody. What happens to a box nobody answers is the policy: in tests it
// fails at once (UnansweredBoxError out of MessageBox); elsewhere its text goes
// to standard error and it takes its default button once every other task's
// queue is idle. While a script plays, a box waits for the script instead.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "win/controls.h"
#include "win/types.h"

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_RETRYCANCEL = 0x0005;
constexpr UINT MB_TYPEMASK = 0x000F;
constexpr UINT MB_ICONHAND = 0x0010;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x0040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0x00F0;
constexpr UINT MB_DEFBUTTON1 = 0x0000;
constexpr UINT MB_DEFBUTTON2 = 0x0100;
constexpr UINT MB_DEFBUTTON3 = 0x0200;
constexpr UINT MB_DEFMASK = 0x0F00;
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;

// The button pressed (IDOK, IDCANCEL, IDYES, ...); 0 when the box could not be shown.
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);

namespace win {

// One box or file dialog as the recorder saw it.
struct UiRequest {
  enum class Kind { MessageBox, OpenFile, SaveFile };
  enum class AnsweredBy { Nobody, Queue, Script, Person, Default };
  int serial = 0;  // from 1, in the order they opened
  Kind kind = Kind::MessageBox;
  HTASK task;
  HWND window;     // the box's own window while it is open
  std::string title;
  std::string text;            // box text; file dialogs: the filter
  UINT type = 0;               // MB_* or OFN_* flags
  std::vector<int> buttons;    // box buttons (IDOK, ...), in order
  int defaultButton = 0;
  std::string defaultExtension, initialDir, initialFile;  // file dialogs
  std::vector<WORD> extraButtons;                         // file dialogs with a template
  bool open = true;
  AnsweredBy answeredBy = AnsweredBy::Nobody;
  int button = 0;        // the answer (IDOK/IDCANCEL or an extra button for file dialogs)
  std::string path;      // the chosen file
};

// How a box or file dialog is answered, from a queue or a script.
struct UiAnswer {
  enum class Kind { Button, Path, Cancel };
  Kind kind = Kind::Button;
  int button = 0;     // Button: IDOK, IDYES... or a file dialog's extra button id
  std::string path;   // Path
  // Queued answers are for boxes (Button) or file dialogs (Path, Cancel, Button).
  bool forFileDialog = false;
};

// The button id of a name ("OK", "Cancel", "Yes", "No", "Abort", "Retry",
// "Ignore"; no case) or 0; and the name of an id.
int ButtonFromName(const std::string& name);
std::string ButtonName(int id);

// WaitForPerson: a box on a screen waits until a person answers it.
enum class BoxPolicy { FailUnanswered, DefaultWhenIdle, WaitForPerson };
// Tests start with FailUnanswered (every desktop reset sets it); programs with DefaultWhenIdle.
void SetBoxPolicy(BoxPolicy policy);
BoxPolicy GetBoxPolicy();

class UnansweredBoxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An answer for the next box (or file dialog) that opens; taken in order.
void QueueAnswer(const UiAnswer& answer);
void ClearQueuedAnswers();

// Every box and file dialog so far, oldest first, and the ones still open.
std::vector<UiRequest> RecordedRequests();
std::vector<UiRequest> OpenRequests();
void ClearRecordedRequests();

// The open request the next answer goes to: the oldest of those that no later
// request of the same task waits above (a box a file dialog raised is answered
// before the dialog under it).
std::optional<UiRequest> NextRequestToAnswer();

// Answers NextRequestToAnswer(); returns "" or why it could not (nothing is
// open, the kind does not fit, the box has no such button).
std::string AnswerOpenRequest(const UiAnswer& answer, UiRequest::AnsweredBy by = UiRequest::AnsweredBy::Script);

// While a script plays, a box nobody has answered waits for it.
void SetScriptActive(bool active);
bool ScriptActive();

namespace detail {
// For the file dialogs: registers a request and runs the modal loop of its
// window until it is answered; the request's answer comes back.
int OpenRequest(UiRequest request);
UiRequest RunRequest(int serial, HWND window);
void FinishRequest(int serial, int button, const std::string& path, UiRequest::AnsweredBy by);
UiRequest* FindRequest(int serial);
// The next queued answer when it is meant for a file dialog.
bool TakeQueuedFileAnswer(UiAnswer* answer);
// True when every task but the caller waits with nothing to do.
bool OtherTasksIdle();
}  // namespace detail

}  // namespace win
