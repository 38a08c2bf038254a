/*
 * Hosts the translator on an emulated Windows desktop and collects what it reports. The
 * constructor registers a module whose exports serve service templates from a process-wide map;
 * Start creates a reply window whose procedure appends finished records to Results(), and Run
 * posts a record and pumps messages until one more result is there. Settings and AddTemplate come
 * before Start, and Stop comes before the station goes. The map and the results are static, so one
 * station can be in use at a time.
 */
#include "peer/xltr_station.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "links/links.h"
#include "translator/svctemplate.h"
#include "translator/xltr.h"
#include "win/memory.h"
#include "win/modules.h"
#include "win/station.h"
#include "win/testing.h"
#include "win/windows.h"

namespace peer {
namespace {

struct Forms {
  std::map<WORD, pduforms::CompiledTemplate> templates;
};

// Static, because the exported functions are plain function pointers and have no object to reach
// the templates through.
Forms& F() {
  static Forms forms;
  return forms;
}

int FormsInit() { return 0; }
void FormsFree() {}
// Returns -1 for bad arguments and -2 for an unknown service. The pointers lead into the stored
// template, so they go stale when that service is added again or a new station clears the map.
int FormsGet(int which, WORD service, const std::uint8_t** items, const std::uint8_t** oids) {
  if (which != 1 || !items || !oids) return -1;
  auto it = F().templates.find(service);
  if (it == F().templates.end()) return -2;
  *items = it->second.items.data();
  *oids = it->second.oids.data();
  return 0;
}

LRESULT ReplyProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // These messages carry a record handle in the low word of lParam. It is only noted here; freeing
  // the record is left to the test.
  if (m == WM_XLTR_RESULT || m == WM_XLTR_TRAPSENT || m == WM_XLTR_TRAP) {
    XltrStation::Results().push_back({m, HGLOBAL(LOWORD(DWORD(l)))});
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

}  // namespace

std::vector<XltrResult>& XltrStation::Results() {
  static std::vector<XltrResult> results;
  return results;
}

XltrStation::XltrStation(win::ClockKind clock) : clock_(clock) {
  win::testing::ResetDesktop(clock_);
  ::setenv("TESSARON_ROOT", dir_.path().c_str(), 1);
  links::RegisterLinks();
  // Both are static and would otherwise still hold what an earlier station in this process left
  // behind.
  F().templates.clear();
  Results().clear();
  win::ModuleDefinition d;
  d.exportsByName[translator::kInitSvcTemplateExport] = reinterpret_cast<FARPROC>(&FormsInit);
  d.exportsByName[translator::kFreeSvcTemplateExport] = reinterpret_cast<FARPROC>(&FormsFree);
  d.exportsByName[translator::kGetServiceTemplateExport] = reinterpret_cast<FARPROC>(&FormsGet);
  win::RegisterModule(kPeerForms, std::move(d));
}

XltrStation::~XltrStation() {
  win::testing::ResetDesktop(clock_);
  win::UnregisterModule(kPeerForms);
  ::unsetenv("TESSARON_ROOT");
}

// Writes the whole file anew, so a second call before Start replaces the ports of the first. Tests
// use that to put a proxy in front of the agent.
void XltrStation::Settings(std::uint16_t agentPort, std::uint16_t trapPort, const std::string& tessaronLines) {
  std::ofstream(win::StationFolder("suite") / "corlan.ini")
      << "[Tessaron]\n" << tessaronLines << "\n[Transport]\nAgentPort=" << agentPort << "\nTrapPort=" << trapPort << "\n";
}

void XltrStation::AddTemplate(WORD service, const pduforms::TemplateBuilder& builder) {
  F().templates[service] = builder.Build();
}

int XltrStation::Start(int trapMode, HGLOBAL trapTable) {
  WNDCLASS wc;
  wc.lpfnWndProc = ReplyProc;
  wc.hInstance = win::CurrentInstance();
  wc.lpszClassName = "PeerReply";
  RegisterClass(&wc);
  reply_ = CreateWindow("PeerReply", "reply", WS_OVERLAPPED, 0, 0, 10, 10, HWND(), HMENU(), win::CurrentInstance(),
                        nullptr);
  return iInitXltr(win::CurrentInstance(), reply_, "PeerXltr", kPeerForms, trapMode, 0, &xltr_, trapTable);
}

void XltrStation::Stop() { iDeInitXltr(); }

// Builds a record as header, fixed part and, if asked for, inline data in one block. Data that is
// not inline goes into a second block whose handle the record holds. The caller frees both through
// FreeRecord.
HGLOBAL XltrStation::MakeRecord(const RecordSpec& spec) const {
  using namespace translator;
  // Data bytes are counted only when the record carries inline data. A walk with fixedSize 6,
  // dataLen 240 and no data gets the header and 6 bytes, while dataLen still states the room
  // wanted.
  const std::size_t total = kHpdShortHeaderSize + spec.fixedSize + (spec.inlineData && spec.hasData ? spec.dataLen : 0);
  HGLOBAL h = GlobalAlloc(kHpdAllocFlags, DWORD(total));
  if (!h) return h;
  auto* p = static_cast<std::uint8_t*>(GlobalLock(h));
  HpdRef rec(p, total);
  rec.set_hpd_form(kHpdShortForm);
  rec.set_hpd_hwndReply(reply_);
  rec.set_hpd_tag(spec.tag);
  rec.set_hpd_service(spec.service);
  rec.set_hpd_ready(kHpdReadyValue);
  rec.set_hpd_timeoutMs(spec.timeoutMs);
  rec.set_hpd_hasData(spec.hasData ? 1 : 0);
  rec.set_hpd_dataLen(spec.dataLen);
  rec.hpd_dest().set_kind(corlan::kNetAddrIp);
  std::memcpy(rec.hpd_dest().address(), spec.ip.data(), 4);
  rec.set_hpd_community(spec.community);
  // Copies at most `room` bytes of `from` (an empty vector has no storage to copy from).
  auto copy = [](std::uint8_t* to, const std::vector<std::uint8_t>& from, std::size_t room) {
    // Taking the smaller size means a short vector is not read past its end, and the rest of the
    // field keeps what the allocation gave it.
    if (!from.empty() && room) std::memcpy(to, from.data(), std::min(from.size(), room));
  };
  copy(p + kHpdShortHeaderSize, spec.fixed, spec.fixedSize);
  if (spec.hasData && spec.inlineData) {
    copy(p + kHpdShortHeaderSize + spec.fixedSize, spec.data, spec.dataLen);
  } else if (spec.hasData) {
    HGLOBAL d = GlobalAlloc(kHpdAllocFlags, spec.dataLen);
    auto* q = static_cast<std::uint8_t*>(GlobalLock(d));
    if (q) {
      copy(q, spec.data, spec.dataLen);
      GlobalUnlock(d);
    }
    rec.set_hpd_hData(d);
  }
  GlobalUnlock(h);
  return h;
}

bool XltrStation::PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  return win::testing::PumpUntil(condition, limit);
}

// The clock ends the pumping; the extra five seconds are only an upper limit that should not be
// reached.
void XltrStation::PumpFor(std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  win::testing::PumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, time + std::chrono::seconds(5));
}

// Gives the first result that arrives after the post, or an empty one if the post is refused or
// the time runs out. Callers check the record handle to tell.
XltrResult XltrStation::Run(HGLOBAL record, std::chrono::milliseconds limit) {
  // Taken before the post, so a result delivered during the post itself is counted as well.
  const std::size_t before = Results().size();
  if (iPostXltrRequest(record) != 0) return {};
  if (!win::testing::PumpUntil([&] { return Results().size() > before; }, limit)) return {};
  return Results()[before];
}

// Keeps the block locked for the view's lifetime. The accessors other than ok() need a successful
// lock, and the view must go out of scope before the record is freed.
RecordView::RecordView(HGLOBAL record) : h_(record), p_(static_cast<std::uint8_t*>(GlobalLock(record))) {}
RecordView::~RecordView() {
  if (p_) GlobalUnlock(h_);
}
translator::HpdRef RecordView::rec() const { return translator::HpdRef(p_, GlobalSize(h_)); }
BYTE RecordView::status() const { return p_[translator::kHpdStatus]; }
std::uint8_t* RecordView::fixed() const { return p_ + translator::kHpdShortHeaderSize; }
std::uint8_t* RecordView::inlineData(std::size_t fixedSize) const {
  return p_ + translator::kHpdShortHeaderSize + fixedSize;
}

// Frees a record together with the separate block it may hold. A null handle or one of size zero
// is ignored, and the inner scope unlocks the record before it is freed.
void FreeRecord(HGLOBAL record) {
  if (!record || GlobalSize(record) == 0) return;
  {
    RecordView v(record);
    if (v.ok()) {
      HGLOBAL d = v.rec().hpd_hData();
      if (d && GlobalSize(d)) GlobalFree(d);
    }
  }
  GlobalFree(record);
}

// Accepts an OID with or without its leading dot: ".1.3.6" is parsed as "1.3.6". Text that does
// not parse throws, so a mistyped constant shows up at once.
pduforms::Oid16 Oid(const std::string& dotted) {
  pduforms::Oid16 out;
  std::string text = dotted[0] == '.' ? dotted.substr(1) : dotted;
  if (!pduforms::ParseDottedOid(text, out)) throw std::invalid_argument("bad OID " + dotted);
  return out;
}

}  // namespace peer
