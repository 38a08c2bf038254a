// The platform program: the "Network Map" window with its model lists and
// console, the handlers of the client calls, its settings and the
// applications it starts.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "calls.h"
#include "model.h"
#include "openview/ov.h"
#include "translator/bytes.h"
#include "win/controls.h"
#include "win/desktop.h"
#include "win/dialog.h"
#include "win/memory.h"
#include "win/msgbox.h"
#include "win/profile.h"
#include "win/station.h"
#include "win/tokens.h"
#include "win/window.h"

namespace openview {

namespace {

using detail::Field;
using detail::Log;
using detail::M;
using detail::PutField;
using translator::ReadLe16;
using translator::ReadLe32;
using translator::WriteLe16;
using translator::WriteLe32;

// Runs the platform's window task and answers the client calls that reach it as window messages.
// Settings are read first, then the window and its lists are made, and one procedure routes what
// arrives: call numbers go to OnCall, the console's text to Console, and two private messages
// start the applications or make a posted redraw. Handlers change the shared model and write
// answers into the caller's far record, while notices travel the other way to the client windows
// that have registered. Lists are drawn only in the window's own task, so a change from another
// task posts a request and later changes wait for it.
constexpr WORD kConsole = 100;
constexpr WORD kObjectsList = 101, kAlarmsList = 102, kCategoriesList = 103, kMenusList = 104, kAppsList = 105,
               kAdlList = 106;
// Posted at the end of the set-up, so the applications start from the message loop, when the lists
// and a map named on the command line are in place.
constexpr UINT kStartApplications = WM_USER + 1;
// Posted by Redraw when it runs in another task than the window's; refreshPosted keeps a second
// one from being queued while one waits.
constexpr UINT kRefresh = WM_USER + 2;

struct Platform {
  HWND window;
  std::filesystem::path folder;
  // Empty until an open or a saveas succeeds. WM_DESTROY writes the map only when this is set,
  // then clears it so that the next run starts without a file.
  std::filesystem::path mapFile;  // the map opened last, saved back at the platform's close
  std::string settings;  // the settings file
  std::vector<std::string> applications;
  // A redraw is posted and not yet made: the changes since wait for it.
  bool refreshPosted = false;
  // What waits for it: every list, or only the lines of these nodes.
  bool redrawAll = true;
  // A set, so a node changed several times before the redraw is drawn once. It stays empty while
  // redrawAll is set, which covers every node anyway.
  std::set<DWORD> changedNodes;
  // The address database list's node lines as drawn: the first one's row
  // and how many.
  int firstNodeRow = 0;
  // Compared with the model's node count: fewer nodes than rows forces a whole redraw, and nodes
  // beyond this count are new lines to append.
  std::size_t nodeRows = 0;
};
// The one instance outlives the window, which is why PlatformEntry sets window, refreshPosted and
// redrawAll anew at each start.
Platform& P() {
  static Platform p;
  return p;
}

std::string Num(long v) { return std::to_string(v); }

// win.ini [OpenView] names the folder and the settings file; what is missing is written.
void PrepareSettings() {
  Platform& p = P();
  char buf[260] = {};
  GetProfileString("OpenView", "OVPath", "", buf, sizeof buf);
  if (!buf[0]) {
    // An empty OVPath counts as not set: the station's folder is taken and written back, so that
    // other readers of the key find the same folder.
    p.folder = win::StationFolder("openview");
    WriteProfileString("OpenView", "OVPath", p.folder.string().c_str());
  } else {
    p.folder = win::ResolvePath(buf);
  }
  // With an error_code a failure is reported there instead of thrown, and a folder that already
  // exists is no failure.
  std::error_code ec;
  std::filesystem::create_directories(p.folder / "OVFiles", ec);
  GetProfileString("OpenView", "OViniString", "", buf, sizeof buf);
  if (!buf[0]) {
    p.settings = (p.folder / "ov.ini").string();
    WriteProfileString("OpenView", "OViniString", p.settings.c_str());
  } else {
    p.settings = buf;
  }
  // Needs the path of the settings file, so it follows both branches that set it.
  detail::PrepareDiscovery(p.settings);
  std::filesystem::path devices = p.folder / "OVFiles" / "Devices";
  // Written only when absent, so a device list that was edited is kept.
  if (!std::filesystem::exists(devices, ec))
    win::WriteFileAtomically(devices,
                             "\"Tessaron 46k Hub\" 1.3.6.1.4.1.63217.3.1 2316 HUB 1\n"
                             "\"Tessaron 52k Chassis\" 1.3.6.1.4.1.63217.3.16 231d 52KHUB 2\n"
                             "\"Tessaron 74k Switch\" 1.3.6.1.4.1.63217.3.40 2320 SWITCH 3\n"
                             "\"Generic Router\" 1.3.6.1.4.1.9.1.5 2310 Router 4\n");
  char keys[64] = {};
  // A null key asks for all key names of the section, so 0 means that it has none and the default
  // symbols are due. The small buffer is enough because only the presence of a name counts.
  if (GetPrivateProfileString("OVSymbols", nullptr, "", keys, sizeof keys, p.settings.c_str()) == 0) {
    const char* symbols[][2] = {{"2316", "Connector Hub HUB"}, {"2310", "Connector Router Router"},
                                {"2320", "Connector Switch SWITCH"}, {"1322", "Network Flatnet FLATNET"}};
    for (auto& s : symbols) WritePrivateProfileString("OVSymbols", s[0], s[1], p.settings.c_str());
  }
  // The list outlives a run of the platform; without this a second start would hold each
  // application twice.
  p.applications.clear();
  char list[1024] = {};
  GetPrivateProfileString("Applications", nullptr, "", list, sizeof list, p.settings.c_str());
  // The names lie one after another, each ended by a NUL, with an empty one at the end: "A" and
  // "Bc" give A, NUL, Bc, NUL, NUL, so k stands at 0, 2 and then 5, where the loop stops.
  for (const char* k = list; *k; k += std::strlen(k) + 1) {
    char app[80] = {};
    GetPrivateProfileString("Applications", k, "", app, sizeof app, p.settings.c_str());
    // The key's value is the program's name; a key without a value starts nothing.
    if (app[0]) p.applications.push_back(app);
  }
}

// Row -1 appends, and any row from 0 inserts before the line now there. The lists are made without
// LBS_SORT, so lines stay in the order given. The token must live until SendMessage returns, hence
// no PostMessage here.
void AddLine(HWND list, const std::string& line, int row = -1) {
  win::ScopedFarToken t(line.c_str(), DWORD(line.size() + 1));
  SendMessage(list, row < 0 ? LB_ADDSTRING : LB_INSERTSTRING, WPARAM(row < 0 ? 0 : row), LPARAM(t.token()));
}

// Replaces the whole content of one list; without the control it does nothing.
void Fill(WORD id, const std::vector<std::string>& lines) {
  HWND list = GetDlgItem(P().window, id);
  if (!list) return;
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  for (const std::string& l : lines) AddLine(list, l);
}

// The changed nodes' lines replaced and the added ones appended; false when
// that cannot stand for a whole redraw (a node gone, the list missing).
bool RedrawNodes() {
  Platform& p = P();
  HWND list = GetDlgItem(p.window, kAdlList);
  const auto& nodes = M().nodes;
  if (!list || nodes.size() < p.nodeRows) return false;
  for (DWORD id : p.changedNodes) {
    // Bisection relies on the model keeping its nodes in ascending order of id.
    auto it = std::lower_bound(nodes.begin(), nodes.end(), id,
                               [](const testing::Node& n, DWORD v) { return n.id < v; });
    // Lines replaced before this return do no harm: the caller then fills the list from scratch.
    if (it == nodes.end() || it->id != id) return false;
    const std::size_t i = std::size_t(it - nodes.begin());
    if (i >= p.nodeRows) continue;  // added: appended below
    // Deleting and inserting at the same row leaves the other rows' numbers valid. With
    // firstNodeRow 5, the node at index 2 is row 7.
    const int row = p.firstNodeRow + int(i);
    SendMessage(list, LB_DELETESTRING, WPARAM(row), 0);
    AddLine(list, detail::NodeLine(*it), row);
  }
  // Appending puts new nodes in the right rows only because Redraw places the node lines last in
  // this list.
  for (std::size_t i = p.nodeRows; i < nodes.size(); ++i) AddLine(list, detail::NodeLine(nodes[i]));
  p.nodeRows = nodes.size();
  return true;
}

// An alarm may carry a category number that was not registered; its line then shows "?".
std::string CategoryName(WORD id) {
  for (const auto& c : M().categories)
    if (c.id == id) return c.name;
  return "?";
}

// The pointer leads into the model's vector, so it holds only until an alarm is added or removed.
// Null means that no alarm has the instance.
testing::Alarm* FindAlarm(WORD instance) {
  for (auto& a : M().alarms)
    if (a.instance == instance) return &a;
  return nullptr;
}

// The buffer must hold kAlarmRecordSize bytes. It is cleared first, so bytes that no field covers
// are zero; the status field repeats the severity.
void AlarmRecord(const testing::Alarm& a, BYTE* r) {
  std::memset(r, 0, kAlarmRecordSize);
  WriteLe16(r + kAlarmInstance, a.instance);
  WriteLe16(r + kAlarmSeverity, a.severity);
  WriteLe16(r + kAlarmCategory, a.category);
  WriteLe16(r + kAlarmObjType, WORD(a.objType));
  WriteLe16(r + kAlarmStatus, a.severity);
  // The key is 8 raw bytes, not text; kCallDeleteAlarm compares all 8 of them.
  std::memcpy(r + kAlarmKey, a.key.data(), 8);
  PutField(r + kAlarmAddress, kAddressText, a.address);
}

// +118 and +122 carry an alarm record and are sent; the others are posted.
void NoticeAll(UINT message, WPARAM w, LPARAM l) {
  // A copy, because SendMessage lets a client run at once, and its start or exit call would change
  // the model's list during the loop.
  std::vector<HWND> clients = M().clients;
  for (HWND c : clients) {
    // A window may be gone without an exit call. It is passed over here and its entry stays in the
    // list.
    if (!IsWindow(c)) continue;
    if (message == kNoticeAlarmDeleted || message == kNoticeAlarmDetails) {
      BYTE r[kAlarmRecordSize] = {};
      // When the instance is not in the model, the client gets a record of zeros.
      if (const testing::Alarm* a = FindAlarm(WORD(w))) AlarmRecord(*a, r);
      win::ScopedFarToken t(r, sizeof r);
      // Sent rather than posted because the token and r end with this block. A caller's own
      // nonzero l goes out in place of the token.
      SendMessage(c, message, w, l ? l : LPARAM(t.token()));
    } else {
      PostMessage(c, message, w, l);
    }
  }
}

void StartApplications() {
  Platform& p = P();
  int index = 0;
  for (const std::string& app : p.applications) {
    ++index;
    // After the program's path come 1, the application's place counted from 1, the platform
    // window's handle as a number, and 0. The second application thus gets 1, 2, the handle, 0.
    std::string tail = (p.folder / (app + ".exe")).string() + " 1 " + Num(index) + " " + Num(p.window.value()) + " 0";
    UINT r = win::detail::StartProgramTask(app, tail, p.folder.string(), SW_HIDE);
    Log("start " + app, tail, int(r));
  }
}

// Gives an empty string at the end of the line, which the callers take for a missing argument.
std::string Word(std::istringstream& in) {
  std::string w;
  in >> w;
  return w;
}

// A word, or a text in double quotes; false when there is none or the
// quote is not closed.
bool Quoted(std::istringstream& in, std::string& out) {
  out.clear();
  in >> std::ws;
  if (in.peek() != '"') {
    in >> out;
    return !out.empty();
  }
  // Past the opening quote the text runs to the next quote, spaces included. An empty pair of
  // quotes gives an empty text and still true, so place tests for that itself.
  in.get();
  return static_cast<bool>(std::getline(in, out, '"'));
}

// A map file named on the console: absolute, or in the platform's folder.
std::filesystem::path MapFile(const std::string& file) {
  std::filesystem::path path = win::ResolvePath(file);
  return path.is_absolute() ? path : std::filesystem::absolute(P().folder / path);
}

// The path that names a map: its file's path without extension. A longer
// one than the platform's names hold is refused rather than cut.
bool MapPathOf(const std::filesystem::path& file, std::string& named, std::string& why) {
  // The path is normalised as text, without looking at the disk: maps/old/../net.map is named
  // maps/net, with the system's separators.
  named = std::filesystem::path(file).replace_extension().lexically_normal().string();
  // Strictly less, so the name and its ending NUL fit into kMapNameSize bytes.
  if (named.size() < kMapNameSize) return true;
  why = "the map path " + named + " is longer than " + std::to_string(kMapNameSize - 1) + " characters";
  return false;
}

// The console's open: "" or why the map stays as it was.
std::string OpenMap(const std::string& file) {
  std::string named, why;
  const std::filesystem::path path = MapFile(file);
  std::ifstream f(path);
  if (file.empty() || !f) return "cannot read the map file " + file;
  std::stringstream content;
  content << f.rdbuf();
  std::vector<std::string> skipped;
  // Tested before the parse, so a path that is too long is refused while the model is still
  // untouched.
  if (!MapPathOf(path, named, why)) return why;
  if (!detail::ParseMap(content.str(), M(), &why, &skipped)) return file + ": " + why;
  // Name and file change only after a successful parse; after a failed one the close still saves
  // to the earlier file.
  M().mapPath = named;
  P().mapFile = path;
  for (const std::string& s : skipped) Log("open", "skipped " + s, 0);
  return {};
}

// The console's saveas: the map is written to the file, which names it from
// then on; the applications are told (+106 0).
std::string SaveMapAs(const std::string& file) {
  std::string named, why;
  const std::filesystem::path path = MapFile(file);
  if (file.empty()) return "saveas needs a file";
  if (!MapPathOf(path, named, why)) return why;
  // The write comes before the renaming, so a failed saveas keeps the old name and file and tells
  // the clients nothing.
  if (!win::WriteFileAtomically(path, detail::MapText(M()))) return "cannot write the map file " + path.string();
  M().mapPath = named;
  P().mapFile = path;
  NoticeAll(kNoticeMapRenamed, 0, 0);
  return {};
}

// Runs one command and logs its line with 0 or 1. A branch reports failure by filling why. A
// command whose required number is missing or malformed fails its branch's condition and so ends
// as an unknown command.
void Console(const std::string& line) {
  std::istringstream in(line);
  std::string cmd = Word(in);
  // Base 0 reads 12, 0x0C and 014 all as twelve. For 12x the result is false although v is already
  // 12, so callers with a default assign it whenever this fails.
  auto number = [&](long& v) {
    std::string w = Word(in);
    if (w.empty()) return false;
    char* end = nullptr;
    v = std::strtol(w.c_str(), &end, 0);
    return end && *end == '\0';
  };
  long a = 0, b = 0, c = 0;
  std::string why;
  std::string text, label;
  if (cmd == "open") {
    // The application is asked to synchronise with the map it opened.
    const std::string file = Word(in), code = Word(in);
    char* end = nullptr;
    // Without a code the synchronisation notice carries 1.
    a = code.empty() ? 1 : std::strtol(code.c_str(), &end, 0);
    if (!code.empty() && (!end || *end != '\0')) why = "the open code " + code + " is no number";
    else why = OpenMap(file);
    if (why.empty()) NoticeAll(kNoticeSync, WPARAM(a), 0);
  } else if (cmd == "saveas") {
    why = SaveMapAs(Word(in));
  } else if (cmd == "place" && number(a) && Quoted(in, text)) {
    // The label may be missing; the object is then placed with an empty one.
    if (!Quoted(in, label)) label.clear();
    if (text.empty() || text.size() >= kAddressText || label.size() >= kNameText)
      why = "a name has 1 to 65 characters, a label at most 79";
    else {
      detail::Model& m = M();
      testing::Object o;
      o.id = detail::NextId(m);
      o.type = short(a);
      o.submap = detail::CurrentSubmap(m);
      o.selection = text;
      o.label = label;
      o.position = {20, 20, 20, 20};
      m.objects.push_back(o);
      // The type goes out as 16 bits, so -1 arrives as 65535 rather than sign-extended. The id
      // shares lParam with the kAddedByUser flag.
      NoticeAll(kNoticeObjectAdded, WPARAM(WORD(o.type)), LPARAM(kAddedByUser | o.id));
    }
  } else if (cmd == "submap" && number(a)) {
    // An id that no object has leaves the current object as it was.
    if (!detail::FindObject(M(), WORD(a))) why = "no object " + Num(a);
    else M().currentObject = WORD(a);
  } else if (cmd == "select" && number(a)) {
    M().currentObject = WORD(a);
  } else if (cmd == "menu" && number(a)) {
    // "menu 5" speaks of the current object, "menu 5 12" of object 12.
    if (!number(b)) b = M().currentObject;
    NoticeAll(kNoticeMenuItem, WPARAM(a), LPARAM(b));
  } else if (cmd == "notice" && number(a) && a >= 100 && a <= 700) {
    if (!number(b)) b = 0;
    if (!number(c)) c = 0;
    // Numbers count from WM_USER: "notice 106" goes out as WM_USER + 106 with both parameters 0.
    NoticeAll(UINT(WM_USER + a), WPARAM(b), LPARAM(c));
  } else if (cmd == "alarm-delete" && number(a)) {
    BYTE r[kAlarmRecordSize] = {};
    // The record is made before the alarm is erased. The clients hear of it afterwards, when
    // NoticeAll could no longer find the alarm, which is why this branch sends the notice itself.
    if (testing::Alarm* al = FindAlarm(WORD(a))) AlarmRecord(*al, r);
    std::erase_if(M().alarms, [&](const testing::Alarm& x) { return x.instance == a; });
    for (HWND cl : std::vector<HWND>(M().clients)) {
      win::ScopedFarToken t(r, sizeof r);
      if (IsWindow(cl)) SendMessage(cl, kNoticeAlarmDeleted, WPARAM(a), LPARAM(t.token()));
    }
  } else if (cmd == "alarm-details" && number(a)) {
    NoticeAll(kNoticeAlarmDetails, WPARAM(a), 0);
  } else if (cmd == "exit") {
    // Only the clients are told; the platform's own window stays open.
    NoticeAll(kNoticeExit, 1, 0);
  } else {
    why = "unknown command \"" + line + "\"";
  }
  // Logged before the message box, so the entry is there while the box still waits for its answer.
  Log("console", line, why.empty() ? 0 : 1);
  if (!why.empty()) MessageBox(P().window, why.c_str(), kWindowTitle, MB_OK | MB_ICONEXCLAMATION);
  detail::Refresh();
}

// The handlers of the client calls; each is logged with its result.
LRESULT OnCall(WORD number, HWND client, LPARAM lParam) {
  const std::string name = detail::CallName(number);
  DWORD avail = 0;
  // Some calls pass a plain number in lParam, so r means something only in the cases that test it
  // with need.
  BYTE* r = static_cast<BYTE*>(win::ResolveFarToken(DWORD(lParam), &avail));
  // A record smaller than the call's full size makes the case break to the "bad record" answer
  // below, before a field is read or the model changed.
  auto need = [&](std::size_t size) { return r && avail >= size; };
  detail::Model& m = M();
  // An injected result replaces the handler: the model stays as it is and the caller's record is
  // not filled.
  if (std::optional<int> injected = detail::Injected(name)) return Log(name, "injected", *injected);
  switch (number) {
    case kCallStart:
      // A client that starts twice is listed once, so it gets each notice once.
      if (std::find(m.clients.begin(), m.clients.end(), client) == m.clients.end()) m.clients.push_back(client);
      return Log(name, Num(client.value()), 0);
    case kCallInitComplete:
      if (lParam == kErrFailed)
        MessageBox(P().window, "The application could not be started.", kWindowTitle, MB_OK | MB_ICONEXCLAMATION);
      return Log(name, Num(long(lParam)), 0);
    case kCallExit:
      std::erase(m.clients, client);
      return Log(name, Num(client.value()), 0);
    case kCallMapName: {
      if (!need(rec::kMapNameRecord)) break;
      // The map's path names it; the second text is its title.
      std::pair<HGLOBAL, const std::string*> h[2] = {{HGLOBAL(ReadLe16(r + rec::kMapNameHandle)), &m.mapPath},
                                                     {HGLOBAL(ReadLe16(r + rec::kMapPathHandle)), &m.mapName}};
      // The caller owns both blocks. Each text is limited to the smaller of the block's size and
      // kMapNameSize, and a handle that cannot be locked is passed over.
      for (auto [x, text] : h)
        if (auto* p = static_cast<BYTE*>(GlobalLock(x))) {
          PutField(p, std::min<DWORD>(GlobalSize(x), kMapNameSize), *text);
          GlobalUnlock(x);
        }
      return Log(name, m.mapPath, 0);
    }
    case kCallObjectOfAddress: {
      if (!need(rec::kOfAddrRecord)) break;
      std::string addr = Field(r + rec::kOfAddrText, kAddressText);
      // When several objects carry the text, the first in the model's order answers.
      for (const auto& o : m.objects)
        if (detail::Carries(m, o, addr)) {
          WriteLe16(r + rec::kOfAddrType, WORD(o.type));
          return Log(name, addr, 0);
        }
      return Log(name, addr, kErrNoSuchObject);
    }
    case kCallNextObject: {
      if (!need(rec::kNextRecord)) break;
      // The cursor is the index of the object given last, read as signed so that 0xFFFFFFFF is -1.
      // A negative one asks for the start: -1 gives object 0 and writes back 0, and 0 then gives
      // object 1.
      long cursor = long(std::int32_t(ReadLe32(r + rec::kNextCursor)));
      std::size_t at = cursor < 0 ? 0 : std::size_t(cursor) + 1;
      // At the end the record is left alone, so asking again gives the same answer.
      if (at >= m.objects.size()) return Log(name, Num(cursor), kErrNoSuchObject);
      const auto& o = m.objects[at];
      WriteLe32(r + rec::kNextCursor, DWORD(at));
      WriteLe16(r + rec::kNextId, o.id);
      WriteLe16(r + rec::kNextType, WORD(o.type));
      PutField(r + rec::kNextName, kAddressText, o.selection);
      return Log(name, Num(cursor), 0);
    }
    case kCallAlarmSource: {
      if (!need(rec::kSrcRecord)) break;
      std::string n = Field(r + rec::kSrcName, kShortText);
      m.sources.push_back(n);
      // The id is the new count, so ids start at 1, and a name given twice gets two ids.
      WriteLe16(r + rec::kSrcId, WORD(m.sources.size()));
      return Log(name, n + " " + Field(r + rec::kSrcHelp, kNameText), 0);
    }
    case kCallAlarmCategory: {
      if (!need(rec::kCatRecord)) break;
      testing::Category c;
      c.source = ReadLe16(r + rec::kCatSource);
      c.index = ReadLe16(r + rec::kCatIndex);
      c.name = Field(r + rec::kCatName, kNameText);
      c.value = ReadLe32(r + rec::kCatValue);
      // The platform's own number, from 1 upwards; index is the client's number and is only stored
      // and logged.
      c.id = WORD(m.categories.size() + 1);
      m.categories.push_back(c);
      WriteLe16(r + rec::kCatId, c.id);
      detail::Refresh();
      return Log(name, Num(c.index) + " " + c.name + " " + Num(long(c.value)), 0);
    }
    case kCallAlarmEvent: {
      if (!need(rec::kEvRecord)) break;
      testing::Alarm a;
      a.objType = short(ReadLe16(r + rec::kEvType));
      a.address = Field(r + rec::kEvAddr, kAddressText);
      a.severity = ReadLe16(r + rec::kEvSeverity);
      a.category = ReadLe16(r + rec::kEvCategory);
      a.instance = m.nextInstance++;
      // The key starts with the instance and then the type, low byte first: instance 5 of type 3
      // begins 05 00 03 00.
      WriteLe16(a.key.data(), a.instance);
      WriteLe16(a.key.data() + 2, WORD(a.objType));
      m.alarms.push_back(a);
      WriteLe16(r + rec::kEvInstance, a.instance);
      detail::Refresh();
      return Log(name, Num(a.objType) + " " + a.address + " " + Num(a.severity) + " " + Num(a.category), 0);
    }
    case kCallMostCritical: {
      if (!need(rec::kCritRecord)) break;
      short type = short(ReadLe16(r + rec::kCritType));
      std::string addr = Field(r + rec::kCritAddr, kAddressText);
      const testing::Alarm* best = nullptr;
      // Type -1 matches every type. Only a higher severity replaces the best so far, so of
      // severities 2, 4 and 4 the second alarm is chosen.
      for (const auto& a : m.alarms)
        if (a.address == addr && (type == -1 || a.objType == type) && (!best || a.severity > best->severity)) best = &a;
      if (!best) return Log(name, addr, kErrNoAlarm);
      AlarmRecord(*best, r + rec::kCritAlarm);
      return Log(name, addr, 0);
    }
    case kCallDeleteAlarm: {
      if (!need(rec::kDelRecord)) break;
      // Mode 1 takes the 8 bytes at kDelWhat as a key; any other mode takes the first two of them
      // as an instance number.
      bool byKey = ReadLe16(r + rec::kDelMode) == 1;
      WORD inst = ReadLe16(r + rec::kDelWhat);
      std::size_t before = m.alarms.size();
      std::erase_if(m.alarms, [&](const testing::Alarm& a) {
        return byKey ? std::memcmp(a.key.data(), r + rec::kDelWhat, 8) == 0 : a.instance == inst;
      });
      detail::Refresh();
      // In key mode the number logged is the key's first two bytes, which are the instance in keys
      // made by kCallAlarmEvent.
      return Log(name, (byKey ? "key " : "") + Num(inst), m.alarms.size() < before ? 0 : kErrNoAlarm);
    }
    case kCallSymbolType:
      m.symbolTypes.push_back(WORD(lParam));
      return Log(name, Num(WORD(lParam)), 0);
    case kCallAddMenu:
    case kCallFindMenu: {
      if (!need(rec::kMenuRecord)) break;
      std::string text = Field(r + rec::kMenuText, kNameText);
      for (const auto& mn : m.menus) {
        // A menu stored as "&Tools" is found by "&Tools" and by "Tools". Only the stored text
        // loses its marks, not the one asked for.
        std::string bare = mn.text;
        std::erase(bare, '&');
        if (mn.text == text || bare == text) {
          WriteLe16(r + rec::kMenuId, WORD(mn.id));
          return Log(name, text, 0);
        }
      }
      // Up to here both calls are the same: an existing menu's id is returned. Only the add call
      // goes on to make a new one.
      if (number == kCallFindMenu) return Log(name, text, kErrNoSuchObject);
      m.menus.push_back({short(m.menus.size() + 1), text});
      WriteLe16(r + rec::kMenuId, WORD(m.menus.back().id));
      detail::Refresh();
      return Log(name, text, 0);
    }
    case kCallAddMenuItem: {
      if (!need(rec::kItemRecord)) break;
      detail::MenuItem it{short(ReadLe16(r + rec::kItemMenu)), Field(r + rec::kItemText, kNameText),
                          ReadLe16(r + rec::kItemId), ReadLe16(r + rec::kItemKind), short(ReadLe16(r + rec::kItemSymbol))};
      m.items.push_back(it);
      detail::Refresh();
      return Log(name, it.text + " " + Num(it.item), 0);
    }
    case kCallAddSeparator:
      // A separator is held as an item with the text "-", item number 0 and symbol type -1.
      m.items.push_back({short(lParam), "-", 0, 0, -1});
      return Log(name, Num(short(lParam)), 0);
    default:
      // An unresolved record is passed on with size 0. The map interface is asked first, then the
      // address database; a number neither takes is logged and answered with 0.
      if (std::optional<LRESULT> handled = detail::MapCall(number, r, need(1) ? avail : 0)) return *handled;
      if (std::optional<LRESULT> handled = detail::AdlCall(number, r, need(1) ? avail : 0, P().window)) return *handled;
      return Log(name, "", 0);
  }
  // Reached only by the breaks of the cases whose record was too small.
  return Log(name, "bad record", kErrFailed);
}

void Redraw() {
  Platform& p = P();
  // Without a window nothing is drawn, but redrawAll and changedNodes keep what is due.
  if (!IsWindow(p.window)) return;
  // Another task (a test loading a map, a client's calls) has the window
  // draw itself: one redraw for every change made before it.
  if (GetWindowTask(p.window) != GetCurrentTask()) {
    // A failed post leaves the flag false, so the next change tries again.
    if (!p.refreshPosted) p.refreshPosted = PostMessage(p.window, kRefresh, 0, 0) != 0;
    return;
  }
  // Evaluated before the two lines below clear what it reads. When RedrawNodes gives false, the
  // function goes on to fill every list.
  const bool onlyNodes = !p.redrawAll && RedrawNodes();
  p.redrawAll = false;
  p.changedNodes.clear();
  if (onlyNodes) return;
  std::vector<std::string> adl;
  for (const auto& e : testing::AddressDatabase())
    adl.push_back(Num(e.type) + " " + e.name + " " + e.address + " (" + e.how + ")");
  for (const auto& e : M().names) adl.push_back("name " + e.name + " " + Num(e.type) + " (" + e.how + ")");
  // These lines must come last, one for each node in the model's order, because RedrawNodes
  // computes its rows from that.
  for (const auto& line : testing::NodeList()) adl.push_back(line);
  Fill(kAdlList, adl);
  p.nodeRows = M().nodes.size();
  // With 3 addresses, 2 names and 4 nodes there are 9 lines, and the first node is in row 5.
  p.firstNodeRow = int(adl.size() - p.nodeRows);
  std::vector<std::string> alarms, categories;
  for (const auto& a : M().alarms)
    alarms.push_back(Num(a.instance) + " severity " + Num(a.severity) + " " + CategoryName(a.category) + " " +
                     a.address);
  for (const auto& c : M().categories) categories.push_back(Num(c.id) + " " + c.name);
  Fill(kObjectsList, testing::Rendering());
  Fill(kAlarmsList, alarms);
  Fill(kCategoriesList, categories);
  Fill(kMenusList, testing::MenuItems());
  Fill(kAppsList, p.applications);
}

LRESULT PlatformProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kStartApplications) {
    StartApplications();
    return 0;
  }
  if (message == kRefresh) {
    // Cleared before the drawing, so a change made from now on can post a new request.
    P().refreshPosted = false;
    Redraw();
    return 0;
  }
  // The call's number is the distance from WM_USER, so WM_USER + 219 is call 219. The calling
  // client's window comes in wParam, and OnCall's result goes back to the sender.
  if ((message >= WM_USER + 200 && message < WM_USER + 300) ||
      (message >= WM_USER + kMapNextObject && message < WM_USER + kMapRequestEnd))
    return OnCall(WORD(message - WM_USER), HWND(WORD(wParam)), lParam);
  switch (message) {
    case WM_COMMAND:
      if (wParam == IDOK) {
        char line[256] = {};
        // Read and cleared before the command runs, since a command may show a message box, during
        // which the window goes on handling messages.
        GetDlgItemText(hwnd, kConsole, line, sizeof line);
        SetDlgItemText(hwnd, kConsole, "");
        Console(line);
      }
      return 0;
    case WM_DESTROY:
      if (!P().mapFile.empty()) win::WriteFileAtomically(P().mapFile, detail::MapText(M()));
      P().mapFile.clear();
      // From here on Redraw stops at its window test, so later changes to the model do not reach
      // for lists that are gone.
      P().window = HWND();
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

// The command line may name a map file to open (absolute, or in the
// platform's folder).
int PlatformEntry(HINSTANCE instance, HINSTANCE, const char* cmdLine, int) {
  // Comes first because the lists, the opening of a map and the start of the applications all use
  // the folder and names it sets.
  PrepareSettings();
  WNDCLASS wc{};
  wc.lpfnWndProc = PlatformProc;
  wc.hInstance = instance;
  wc.lpszClassName = kWindowClass;
  RegisterClass(&wc);
  HWND w = CreateWindow(kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, HWND(), HMENU(),
                        instance, nullptr);
  if (!w) return 1;
  // Set before the first Refresh, since Redraw and Fill reach the lists through it.
  P().window = w;
  P().refreshPosted = false;
  P().redrawAll = true;
  // For a child window the menu argument is its control id, by which GetDlgItem finds it later.
  auto child = [&](const char* cls, WORD id, const char* text, DWORD style, int y, int h) {
    CreateWindow(cls, text, WS_CHILD | WS_VISIBLE | style, 4, y, 600, h, w, HMENU(id), instance, nullptr);
  };
  child("EDIT", kConsole, "", WS_BORDER | ES_AUTOHSCROLL, 4, 20);
  child("BUTTON", IDOK, "Do", BS_DEFPUSHBUTTON, 28, 20);
  child("LISTBOX", kObjectsList, "Objects", WS_BORDER, 52, 80);
  child("LISTBOX", kAlarmsList, "Alarms", WS_BORDER, 136, 80);
  child("LISTBOX", kCategoriesList, "Categories", WS_BORDER, 220, 60);
  child("LISTBOX", kMenusList, "Menus", WS_BORDER, 284, 60);
  child("LISTBOX", kAppsList, "Applications", WS_BORDER, 348, 60);
  child("LISTBOX", kAdlList, "Address database", WS_BORDER, 412, 60);
  detail::Refresh();
  // Run as a console command, so it is logged, a failure shows a message box, and a second word is
  // taken as the synchronisation code.
  if (cmdLine && *cmdLine) Console(std::string("open ") + cmdLine);
  PostMessage(w, kStartApplications, 0, 0);
  MSG msg;
  while (GetMessage(&msg, HWND(), 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return 0;
}

}  // namespace

namespace detail {

// The state is set before Redraw is called, because from another task Redraw only posts and the
// drawing reads the state later.
void Refresh() {
  P().redrawAll = true;
  P().changedNodes.clear();
  Redraw();
}

// From another task a run of these calls gathers ids behind one posted request; in the window's
// own task each call draws at once.
void RefreshNode(DWORD id) {
  if (!P().redrawAll) P().changedNodes.insert(id);
  Redraw();
}

}  // namespace detail

void RegisterPlatformProgram() { win::RegisterProgram(kProgramName, PlatformEntry); }

namespace testing {
// Takes the whole message value, WM_USER included, unlike the console's notice command, which adds
// it.
void Notice(UINT number, WPARAM wParam, LPARAM lParam) { NoticeAll(number, wParam, lParam); }
}  // namespace testing

}  // namespace openview
