// What the engine tests share: a station folder of their own, fake link
// libraries registered under the real names (they hand each sent datagram to
// the test and serve reads from a queue, announcing each with the registered
// read message), a fake agent answering from a small MIB, a template library
// of the test's own, and record builders. Everything runs on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "corlan/corlan.h"
#include "pduforms/template_builder.h"
#include "snmp/codec.h"
#include "translator/hpd.h"
#include "translator/link_forms.h"
#include "translator/svctemplate.h"
#include "translator/xltr.h"
#include "win/controls.h"
#include "win/memory_ledger.h"
#include "win/msgbox.h"
#include "win/testing.h"
#include "win/windows.h"

namespace enginetest {

using pduforms::TemplateBuilder;
using namespace translator;

// --- fake links ---

enum LinkId { kWs = 0, kNm = 1, kNv = 2, kIpx = 3, kSer = 4 };
// Indexed by LinkId, so the order here has to follow the enum. TearDown walks the same array to
// unregister the modules.
inline const char* const kLinkFiles[] = {"WSLINK.DLL", "NMLINK.DLL", "NWIPLINK.DLL", "NWXLINK.DLL", "SERLINK.DLL"};

// One datagram as a fake link was asked to send it. The bytes are a copy, so a test can look at
// them after the caller's buffer has gone. An IP send fills 4 address bytes and leaves the rest
// zero, an IPX send fills all 10, and a serial send has no address and leaves zeros.
struct Sent {
  int link = 0;
  HWND window;
  DWORD id = 0;
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 10> address{};
};

// Static state shared by all the fake links, because exports are plain function pointers and carry
// no object. It outlives a test, so SetUp has to call Reset before the next one starts.
struct Net {
  static inline std::vector<Sent> sent;
  // One queue serves every link: the link passed to Arrive picks the window and the message, not
  // the queue, so a read through any link takes the front datagram.
  static inline std::deque<std::vector<std::uint8_t>> inbound;      // socket 1
  // Arrive does not fill this queue; Take reads from it when the socket is links::kTrapSocket.
  static inline std::deque<std::vector<std::uint8_t>> trapInbound;  // socket 2
  static inline std::array<std::uint8_t, 10> ipxSender{};
  static inline std::vector<std::pair<int, DWORD>> cancels;
  static inline std::vector<std::pair<int, WORD>> releases;
  static inline std::vector<std::pair<int, int>> inits;  // link, trap-mode flag
  // Indexed by LinkId, zero unless a test sets it. Init records the call and the window even when
  // the result set here is a failure.
  static inline std::array<int, 5> initResult{};
  static inline std::array<int, 5> sendResult{};
  // Where Arrive posts its announcement. Init fills the entry; the serial link registers no Init,
  // so its AsyncSend does it.
  static inline std::array<HWND, 5> windows{};
  static inline bool outOfBand = false;
  // Runs inside the send, after the datagram was added to sent and before the result is returned.
  // The argument refers into that vector, so a hook must not keep it past another send.
  static inline std::function<void(const Sent&)> onSend;
  // Runs before the queue is examined, so a datagram the hook pushes is seen by the same read.
  static inline std::function<void(int link)> onRead;
  // Counts reads that found the queue empty as well.
  static inline int reads = 0;

  // Dropping the hooks matters as much as emptying the lists: a lambda left from an earlier test
  // may refer to locals that no longer exist.
  static void Reset() {
    sent.clear();
    inbound.clear();
    trapInbound.clear();
    ipxSender = {};
    cancels.clear();
    releases.clear();
    inits.clear();
    initResult = {};
    sendResult = {};
    windows = {};
    outOfBand = false;
    onSend = nullptr;
    onRead = nullptr;
    reads = 0;
  }
  // Queues a datagram on socket 1 and announces it as an IP link does.
  static void Arrive(std::vector<std::uint8_t> bytes, int link = kWs) {
    // Queued before the message is posted, so the read that the message causes finds the datagram.
    inbound.push_back(std::move(bytes));
    HWND w = windows[std::size_t(link)];
    // IPX is announced with a fixed message number, the other links with a message registered by
    // name.
    if (link == kIpx) {
      PostMessage(w, WM_XLTR_IPX_READ, 0, 0);
    } else {
      PostMessage(w, RegisterWindowMessage(links::kPacketReceivedMessage), 0, 0);
    }
  }
};

// The link number is a template parameter so that each library gets functions of its own. A single
// shared function could not tell through which library it was called, nor which result to return.
template <int L>
struct FakeLink {
  static int Init(int trapMode, HWND window) {
    Net::inits.push_back({L, trapMode});
    Net::windows[L] = window;
    return Net::initResult[L];
  }
  static void Release(WORD bit) { Net::releases.push_back({L, bit}); }
  // The IP form: data before address, and 4 address bytes are read from the pointer.
  static int Send(HWND window, DWORD id, const BYTE* data, WORD length, const BYTE* address) {
    Sent s{L, window, id, std::vector<std::uint8_t>(data, data + length), {}};
    std::memcpy(s.address.data(), address, 4);
    Net::sent.push_back(s);
    if (Net::onSend) Net::onSend(Net::sent.back());
    return Net::sendResult[L];
  }
  // The IPX form takes the address before the data, the reverse of Send, and reads 10 address
  // bytes.
  static int IpxSend(HWND window, DWORD id, const BYTE* address, const BYTE* data, WORD length) {
    Sent s{L, window, id, std::vector<std::uint8_t>(data, data + length), {}};
    std::memcpy(s.address.data(), address, 10);
    Net::sent.push_back(s);
    if (Net::onSend) Net::onSend(Net::sent.back());
    return Net::sendResult[L];
  }
  // The serial form has no address and also records the window, since no Init call does so for
  // this link.
  static int AsyncSend(HWND window, DWORD id, const BYTE* data, WORD length) {
    Net::windows[L] = window;
    Sent s{L, window, id, std::vector<std::uint8_t>(data, data + length), {}};
    Net::sent.push_back(s);
    if (Net::onSend) Net::onSend(Net::sent.back());
    return Net::sendResult[L];
  }
  // Returns -1 for an empty queue, otherwise the datagram's full size even if the buffer was
  // smaller: a 600 byte datagram read into 500 bytes copies 500 and returns 600. The datagram is
  // gone from the queue either way.
  static int Take(WORD socket, BYTE* buffer, WORD size) {
    ++Net::reads;
    if (Net::onRead) Net::onRead(L);
    auto& queue = socket == links::kTrapSocket ? Net::trapInbound : Net::inbound;
    if (queue.empty()) return -1;
    std::vector<std::uint8_t> d = std::move(queue.front());
    queue.pop_front();
    std::copy_n(d.begin(), std::min<std::size_t>(d.size(), size), buffer);
    return int(d.size());
  }
  static int Read(HWND, WORD socket, BYTE* buffer, WORD size) { return Take(socket, buffer, size); }
  // The wider socket argument is cut to a WORD to share Take; the last argument is ignored.
  static int NvRead(HWND, DWORD socket, BYTE* buffer, WORD size, DWORD) { return Take(WORD(socket), buffer, size); }
  // No size is passed, so the buffer must hold links::kReceiveBufferSize bytes. The sender is
  // written even when there is nothing to read.
  static int IpxRead(HWND, WORD socket, BYTE* buffer, BYTE* sender) {
    std::memcpy(sender, Net::ipxSender.data(), 10);
    return Take(socket, buffer, links::kReceiveBufferSize);
  }
  static void Cancel(HWND, DWORD id) { Net::cancels.push_back({L, id}); }
  // Copied byte by byte so that the address lies in memory in network order whatever the host's
  // byte order: link 1 gives 10, 0, 0, 2.
  static DWORD HostId() {
    const BYTE a[4] = {10, 0, 0, BYTE(L + 1)};
    DWORD v;
    std::memcpy(&v, a, 4);
    return v;
  }
  static void IpxAddress(BYTE* out) {
    for (int i = 0; i < 10; ++i) out[i] = BYTE(0xA0 + i);
  }
  static BOOL Echo(const BYTE*, int) { return TRUE; }
  // The kind is part of the result, so a test can tell which one was asked for: kind 3 gives 1003.
  static int SelfIdentify(int kind, void*, WORD) { return 1000 + kind; }
  static BOOL IsOutOfBand(const BYTE*) { return Net::outOfBand; }
};

// The cast drops the signature, so the compiler cannot check it. A fake must have exactly the
// parameters and result with which the translator calls that export.
template <class F>
FARPROC P(F f) {
  return reinterpret_cast<FARPROC>(f);
}

// The names come from the same constants in the links namespaces that the translator's header
// declares. Each library has its own block so that F and n can be reused with another meaning.
inline void RegisterFakeLinks() {
  {
    using F = FakeLink<kWs>;
    namespace n = links::ws;
    win::ModuleDefinition d;
    d.exportsByName = {{n::kInit, P(&F::Init)},     {n::kRelease, P(&F::Release)}, {n::kSend, P(&F::Send)},
                       {n::kRead, P(&F::Read)},     {n::kCancel, P(&F::Cancel)},   {n::kHostId, P(&F::HostId)},
                       {n::kEcho, P(&F::Echo)}};
    win::RegisterModule(kLinkFiles[kWs], d);
  }
  {
    using F = FakeLink<kNm>;
    namespace n = links::nm;
    win::ModuleDefinition d;
    d.exportsByName = {{n::kInit, P(&F::Init)},     {n::kRelease, P(&F::Release)}, {n::kSend, P(&F::Send)},
                       {n::kRead, P(&F::Read)},     {n::kCancel, P(&F::Cancel)},   {n::kHostId, P(&F::HostId)},
                       {n::kEcho, P(&F::Echo)},     {n::kSelfIdentify, P(&F::SelfIdentify)}};
    win::RegisterModule(kLinkFiles[kNm], d);
  }
  {
    using F = FakeLink<kNv>;
    namespace n = links::nvip;
    win::ModuleDefinition d;
    d.exportsByName = {{n::kInit, P(&F::Init)},     {n::kRelease, P(&F::Release)}, {n::kSend, P(&F::Send)},
                       {n::kRead, P(&F::NvRead)},   {n::kCancel, P(&F::Cancel)},   {n::kHostId, P(&F::HostId)},
                       {n::kEcho, P(&F::Echo)},     {n::kSelfIdentify, P(&F::SelfIdentify)}};
    win::RegisterModule(kLinkFiles[kNv], d);
  }
  {
    using F = FakeLink<kIpx>;
    namespace n = links::ipx;
    win::ModuleDefinition d;
    // IPX has sends and reads of its own shape and exports its address in place of a host id.
    d.exportsByName = {{n::kInit, P(&F::Init)},       {n::kRelease, P(&F::Release)}, {n::kSend, P(&F::IpxSend)},
                       {n::kRead, P(&F::IpxRead)},    {n::kCancel, P(&F::Cancel)},
                       {n::kAddress, P(&F::IpxAddress)}, {n::kEcho, P(&F::Echo)}};
    win::RegisterModule(kLinkFiles[kIpx], d);
  }
  {
    using F = FakeLink<kSer>;
    namespace n = links::ser;
    win::ModuleDefinition d;
    // The serial link exports neither Init nor Read here, so nothing queued in Net is read through
    // it.
    d.exportsByName = {{n::kIsOutOfBand, P(&F::IsOutOfBand)}, {n::kWriteTo, P(&F::AsyncSend)},
                       {n::kCancel, P(&F::Cancel)}};
    win::RegisterModule(kLinkFiles[kSer], d);
  }
}

// --- the template library of the tests ---

struct Forms {
  // Get hands out pointers into these entries, so an entry must not be replaced or erased while a
  // caller may still use them. Adding another service is fine, as map nodes do not move.
  static inline std::map<WORD, pduforms::CompiledTemplate> templates;
  static inline int frees = 0;
  static int Init() { return 0; }
  static void Free() { ++frees; }
  // Fails with -1 for a library number other than 1 and with -2 for an unknown service; both leave
  // the output pointers untouched.
  static int Get(int which, WORD service, const std::uint8_t** items, const std::uint8_t** oids) {
    if (which != 1) return -1;
    auto it = templates.find(service);
    if (it == templates.end()) return -2;
    *items = it->second.items.data();
    *oids = it->second.oids.data();
    return 0;
  }
  static void Register() {
    win::ModuleDefinition d;
    d.exportsByName = {{kInitSvcTemplateExport, P(&Init)},
                       {kFreeSvcTemplateExport, P(&Free)},
                       {kGetServiceTemplateExport, P(&Get)}};
    win::RegisterModule("TESTFORMS.DLL", d);
  }
};

// --- a fake agent answering from its MIB ---

struct Agent {
  // GetNext relies on the key order of this map to find the following object.
  static inline std::map<snmp::Oid, snmp::Value> mib;
  static inline std::string community = "public";
  // Counted down in Serve: with 2, the first two decodable datagrams are lost and the third is
  // answered. They still appear in requests.
  static inline int drop = 0;          // datagrams to ignore
  static inline bool silent = false;
  static inline std::vector<snmp::Message> requests;

  static void Reset() {
    mib.clear();
    community = "public";
    drop = 0;
    silent = false;
    requests.clear();
  }
  static std::vector<std::uint8_t> Encode(const snmp::Message& m) {
    std::vector<std::uint8_t> out;
    EXPECT_EQ(snmp::Encode(m, out), snmp::Error::Ok);
    return out;
  }
  // Starts from a copy of the request, so whatever identifies it comes back unchanged. A Set
  // stores each value and returns it without checks.
  static snmp::Message Answer(const snmp::Message& req) {
    snmp::Message r = req;
    r.pduType = snmp::PduType::Response;
    for (std::size_t i = 0; i < r.varbinds.size(); ++i) {
      snmp::VarBind& vb = r.varbinds[i];
      if (req.pduType == snmp::PduType::Get) {
        auto it = mib.find(vb.oid);
        if (it == mib.end()) {
          // Starts again from the request, so that values already filled in for earlier varbinds
          // are not returned with the error. The error index counts from 1: a miss at i = 0 gives
          // 1.
          r = req;
          r.pduType = snmp::PduType::Response;
          r.errorStatus = 2;
          r.errorIndex = int(i + 1);
          return r;
        }
        vb.value = it->second;
      } else if (req.pduType == snmp::PduType::GetNext) {
        // Strictly greater than the OID asked for, so an OID that is itself in the MIB moves on to
        // the next one, and one that is absent gives the first object after it.
        auto it = mib.upper_bound(vb.oid);
        if (it == mib.end()) {
          r = req;
          r.pduType = snmp::PduType::Response;
          r.errorStatus = 2;
          r.errorIndex = int(i + 1);
          return r;
        }
        vb.oid = it->first;
        vb.value = it->second;
      } else if (req.pduType == snmp::PduType::Set) {
        mib[vb.oid] = vb.value;
      }
    }
    return r;
  }
  // The onSend hook: decode, answer, announce.
  static void Serve(const Sent& s) {
    snmp::Message req;
    if (snmp::Decode(s.bytes, req) != snmp::Error::Ok) return;
    // Recorded before the checks below, so a test can count the retries of requests that got no
    // answer.
    requests.push_back(req);
    if (silent) return;
    if (drop > 0) {
      --drop;
      return;
    }
    // A wrong community gets silence, not an error response, so the sender sees a timeout.
    if (std::string(req.community.begin(), req.community.end()) != community) return;
    if (req.pduType == snmp::PduType::Trap) return;
    // This still runs inside the translator's send call. The answer is only queued and posted, so
    // it is handled once messages are pumped again.
    Net::Arrive(Encode(Answer(req)), s.link);
  }
};

// --- results in the reply window ---

struct Result {
  // Zero in a default Result, which is what Run returns when nothing arrived.
  UINT message = 0;
  HGLOBAL record;
};

struct Replies {
  static inline std::vector<Result> results;
  // The low word of lParam is the record's handle. Nothing here frees the record; a test that is
  // done with it can call FreeRecord.
  static LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_XLTR_RESULT || m == WM_XLTR_TRAPSENT || m == WM_XLTR_TRAP) {
      results.push_back({m, HGLOBAL(LOWORD(DWORD(l)))});
      return 0;
    }
    return DefWindowProc(h, m, w, l);
  }
  static HWND Make() {
    WNDCLASS wc;
    wc.lpfnWndProc = Proc;
    wc.hInstance = win::CurrentInstance();
    wc.lpszClassName = "EngineReply";
    RegisterClass(&wc);
    return CreateWindow("EngineReply", "reply", WS_OVERLAPPED, 0, 0, 10, 10, HWND(), HMENU(), win::CurrentInstance(),
                        nullptr);
  }
};

// --- records ---

struct RecordSpec {
  WORD service = 1;
  // Bytes of fixed beyond this size are cut off.
  std::size_t fixedSize = 0;
  WORD dataLen = 0;
  // With inline data the area is reserved even if hasData is false; with separate data no block is
  // allocated in that case.
  bool inlineData = true;  // else a separate hpd_hData block of dataLen bytes
  bool hasData = true;
  WORD tag = 7;
  WORD timeoutMs = 0;
  std::array<BYTE, 4> ip{127, 0, 0, 1};
  const char* community = "public";
  std::vector<std::uint8_t> fixed;  // initial fixed area (an inline template, index fields)
  std::vector<std::uint8_t> data;   // initial data area
};

// The block holds the short header, the fixed area, then the inline data. With fixedSize 64 and
// dataLen 100 that is the header plus 164 bytes, or the header plus 64 when the data has a block
// of its own.
inline HGLOBAL MakeRecord(HWND reply, const RecordSpec& spec) {
  std::size_t total = kHpdShortHeaderSize + spec.fixedSize + (spec.inlineData ? spec.dataLen : 0);
  HGLOBAL h = GlobalAlloc(kHpdAllocFlags, DWORD(total));
  auto* p = static_cast<std::uint8_t*>(GlobalLock(h));
  HpdRef rec(p, total);
  rec.set_hpd_form(kHpdShortForm);
  rec.set_hpd_hwndReply(reply);
  rec.set_hpd_tag(spec.tag);
  rec.set_hpd_service(spec.service);
  rec.set_hpd_ready(1);
  rec.set_hpd_timeoutMs(spec.timeoutMs);
  rec.set_hpd_hasData(spec.hasData ? 1 : 0);
  rec.set_hpd_dataLen(spec.dataLen);
  rec.hpd_dest().set_kind(corlan::kNetAddrIp);
  std::memcpy(rec.hpd_dest().address(), spec.ip.data(), 4);
  rec.set_hpd_community(spec.community);
  std::copy_n(spec.fixed.begin(), std::min(spec.fixed.size(), spec.fixedSize), p + kHpdShortHeaderSize);
  if (spec.inlineData) {
    std::copy_n(spec.data.begin(), std::min<std::size_t>(spec.data.size(), spec.dataLen),
                p + kHpdShortHeaderSize + spec.fixedSize);
  } else if (spec.hasData) {
    // The handle goes into the record, where FreeRecord finds it again.
    HGLOBAL d = GlobalAlloc(kHpdAllocFlags, spec.dataLen);
    auto* q = static_cast<std::uint8_t*>(GlobalLock(d));
    std::copy_n(spec.data.begin(), std::min<std::size_t>(spec.data.size(), spec.dataLen), q);
    GlobalUnlock(d);
    rec.set_hpd_hData(d);
  }
  GlobalUnlock(h);
  return h;
}

// A locked view of a record for reading results; unlocks when it goes.
class View {
 public:
  // A failed lock leaves p_ null. Check ok() before using the other accessors, which do not test
  // the pointer.
  explicit View(HGLOBAL h) : h_(h), p_(static_cast<std::uint8_t*>(GlobalLock(h))) {}
  ~View() {
    if (p_) GlobalUnlock(h_);
  }
  // A copy would unlock the block a second time.
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  bool ok() const { return p_ != nullptr; }
  HpdRef rec() const { return HpdRef(p_, GlobalSize(h_)); }
  BYTE status() const { return p_[kHpdStatus]; }
  std::uint8_t* fixed() const { return p_ + kHpdShortHeaderSize; }
  // Valid for records with inline data, and only with the fixedSize the record was made with.
  std::uint8_t* inlineData(std::size_t fixedSize) const { return p_ + kHpdShortHeaderSize + fixedSize; }
  DWORD size() const { return GlobalSize(h_); }

 private:
  HGLOBAL h_;
  std::uint8_t* p_;
};

// Accepts a null handle and one whose block is already gone, which reports size 0.
inline void FreeRecord(HGLOBAL h) {
  if (!h || GlobalSize(h) == 0) return;
  {
    // The inner scope ends the view, so the record is unlocked before it is freed. The data block
    // goes first because its handle is read from the record.
    View v(h);
    HGLOBAL d = v.rec().hpd_hData();
    if (d && GlobalSize(d)) GlobalFree(d);
  }
  GlobalFree(h);
}

inline snmp::Value Int(std::int32_t v) { return snmp::Value::Integer(v); }
inline snmp::Value Str(const std::string& s) {
  return snmp::Value::Octets(snmp::tag::OctetString,
                             std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetDesktop(win::ClockKind::Virtual);
    // A writable array, since mkdtemp replaces the X characters in place.
    char name[] = "/tmp/h9enXXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    base_ = name;
    ::setenv("TESSARON_ROOT", (base_ / "r").c_str(), 1);
    Net::Reset();
    Agent::Reset();
    Replies::results.clear();
    Forms::templates.clear();
    Forms::frees = 0;
    RegisterFakeLinks();
    Forms::Register();
    // Written after the environment points at this test's own directory. A test that needs other
    // settings calls Settings again before Start.
    Settings("Protocols=IP\nStacks=WINSOCK\n");
    // The default is an agent that answers; a test may replace the hook.
    Net::onSend = &Agent::Serve;
    win::ClearRecordedRequests();
    win::ClearQueuedAnswers();
  }
  // Answers the next n boxes with OK.
  static void AnswerBoxes(int n) {
    // Answers a test leaves unused are cleared by the next SetUp.
    for (int i = 0; i < n; ++i) win::QueueAnswer(win::UiAnswer{win::UiAnswer::Kind::Button, IDOK, "", false});
  }
  // The texts of the boxes shown so far; each must be the translator's kind.
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> out;
    for (const win::UiRequest& r : win::RecordedRequests()) {
      EXPECT_EQ(r.title, "SNMP Translator");
      EXPECT_EQ(r.type, UINT(MB_SYSTEMMODAL | MB_ICONERROR));
      out.push_back(r.text);
    }
    return out;
  }
  void TearDown() override {
    win::testing::ResetDesktop(win::ClockKind::Virtual);
    for (const char* f : kLinkFiles) win::UnregisterModule(f);
    win::UnregisterModule("TESTFORMS.DLL");
    ::unsetenv("TESSARON_ROOT");
    // GoogleTest calls TearDown even when SetUp failed; if no directory was made, base_ is empty
    // and nothing is removed.
    std::filesystem::remove_all(base_);
  }
  // The [Tessaron] section of the suite's corlan.ini.
  void Settings(const std::string& lines) {
    std::filesystem::path suite = win::StationFolder("suite");
    // Opening truncates, so each call replaces all earlier settings. The temporary stream closes
    // at the end of the statement, which leaves the file complete for the next reader.
    std::ofstream(suite / "corlan.ini") << "[Tessaron]\n" << lines;
  }
  // Starts the translator in the running task with the test's template library.
  HWND Start(int trapMode = 0, HGLOBAL trapTable = HGLOBAL()) {
    reply_ = Replies::Make();
    HWND xltr;
    int r = iInitXltr(win::CurrentInstance(), reply_, "EngineXltr", "TESTFORMS.DLL", trapMode, 0, &xltr, trapTable);
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function returning
    // void.
    EXPECT_EQ(r, 0);
    return xltr;
  }
  // Posts a record and pumps until its result (or any result) arrives.
  Result Run(HGLOBAL record) {
    // Taken before the post, so results left from earlier requests are not mistaken for this one.
    // If several arrive, the first new one is returned.
    std::size_t before = Replies::results.size();
    EXPECT_EQ(iPostXltrRequest(record), 0);
    EXPECT_TRUE(win::testing::PumpUntil([&] { return Replies::results.size() > before; }, std::chrono::seconds(10)));
    return Replies::results.size() > before ? Replies::results[before] : Result{};
  }
  void Pump(int ms) {
    // The end is a tick count: Pump(500) at tick 2000 handles messages until the count reaches
    // 2500.
    DWORD until = GetTickCount() + DWORD(ms);
    win::testing::PumpUntil([&] { return GetTickCount() >= until; }, std::chrono::seconds(10));
  }
  std::filesystem::path base_;
  HWND reply_;
};

}  // namespace enginetest
