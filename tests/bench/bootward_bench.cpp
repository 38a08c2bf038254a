// BOOTWARD's finding pass over 200 agents against net-snmp's asynchronous
// API asking the same objects of the same 200 addresses. One fast responder
// answers on every address of a network namespace of the benchmark's own
// (127.0.1.1 to 127.0.1.200, each reply from the address asked) as a 46k
// agent in slot one; every fifth reports a module BOOTWARD does not know, so
// 160 are listed (the device table holds at most 161). BOOTWARD runs on the
// virtual clock, so its 500 ms step ticks cost no real time and what is
// measured is the work of the pass: from "bootward.exe" to "Total Device =
// 160" in the Image Upgrade dialog (device store walk, four requests an
// agent through the translator, the list filled and sorted). net-snmp opens
// one session per address and asks each the same four requests in the same
// order, all sessions at once. Both drive the responder from their own loop,
// so each time holds the responder's work too. The ratio is printed at the
// end. Needs root (the namespace); only a Release tree gives meaningful
// numbers.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_station.h"
#include "best_of.h"
#include "bootward/bootward.h"
#include "bootward/upgrade.h"
#include "corlan/corlan.h"
#include "devstore/devstore.h"
#include "fast_responder.h"
#include "netsnmp_async.h"
#include "pduforms/pduforms.h"
#include "peer/process.h"
#include "peer/xltr_station.h"
#include "snmp/codec.h"
#include "ui/headless.h"
#include "win/desktop.h"
#include "win/dialog.h"
#include "win/messages.h"
#include "win/station.h"
#include "win/tasks.h"
#include "win/testing.h"
#include "win/window.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::Best;

constexpr int kAgents = 200;
constexpr char kBootFile[] = "hub46a.cfg";

std::string AgentAddress(int i) { return "127.0.1." + std::to_string(i + 1); }

// The four requests of a 46k agent in slot one, in the finding pass's order:
// its sysObjectID; its slot; the slot's module, versions, boot file and
// board revision; the maintenance version.
const std::vector<std::vector<snmp::Oid>> kRequests = {
    {{1, 3, 6, 1, 2, 1, 1, 2, 0}},
    {{1, 3, 6, 1, 4, 1, 63217, 1, 1, 5, 0}},
    {{1, 3, 6, 1, 4, 1, 63217, 1, 3, 1, 1, 2, 1},
     {1, 3, 6, 1, 4, 1, 63217, 1, 1, 2, 0},
     {1, 3, 6, 1, 4, 1, 63217, 1, 1, 3, 0},
     {1, 3, 6, 1, 4, 1, 63217, 1, 1, 8, 0},
     {1, 3, 6, 1, 4, 1, 63217, 1, 3, 1, 1, 3, 1}},
    {{1, 3, 6, 1, 4, 1, 63217, 1, 1, 4, 0}},
};

const std::map<snmp::Oid, snmp::Value>& Answers() {
  static const std::map<snmp::Oid, snmp::Value> answers = [] {
    static const std::uint32_t kIdentity[] = {1, 3, 6, 1, 4, 1, 63217, 3, 16, 1, 1};
    const auto* file = reinterpret_cast<const std::uint8_t*>(kBootFile);
    const snmp::Value values[] = {snmp::Value::ObjectId(kIdentity), snmp::Value::Integer(1),
                                  snmp::Value::Integer(4601),       snmp::Value::Integer(5),
                                  snmp::Value::Integer(10),         snmp::Value::Octets(snmp::tag::OctetString,
                                                                                 std::span(file, std::strlen(kBootFile))),
                                  snmp::Value::Integer(3),          snmp::Value::Integer(0)};
    std::map<snmp::Oid, snmp::Value> out;
    std::size_t v = 0;
    for (const auto& request : kRequests)
      for (const snmp::Oid& oid : request) out[oid] = values[v++];
    return out;
  }();
  return answers;
}

const snmp::Oid kSlotModuleId = {1, 3, 6, 1, 4, 1, 63217, 1, 3, 1, 1, 2, 1};

// Every fifth agent reports a module the module table does not hold: it is
// asked everything and not listed, which keeps the list within the device
// table's 161 records.
bool Unlisted(int i) { return (i + 1) % 5 == 0; }
constexpr int kListed = kAgents - kAgents / 5;

// Answers the objects above; anything else gets a null.
void Answer(std::uint32_t to, snmp::VarBind& vb) {
  const auto it = Answers().find(vb.oid);
  vb.value = it == Answers().end() ? snmp::Value::Null() : it->second;
  if (vb.oid == kSlotModuleId && Unlisted(int(ntohl(to) & 0xFF) - 1)) vb.value = snmp::Value::Integer(4699);
}

bench::FastResponder::Options InlineEveryAddress() {
  bench::FastResponder::Options options;
  options.everyAddress = true;
  options.thread = false;
  return options;
}

std::map<std::string, double>& Times() {
  static std::map<std::string, double> times;
  return times;
}

// --- BOOTWARD ---

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

bool FillDeviceStore(std::string* error) {
  std::unique_ptr<devstore::Store> store = devstore::Store::Open(error);
  if (!store) return false;
  auto text = [](const std::string& s) { return devstore::Attribute{true, std::vector<std::uint8_t>(s.begin(), s.end())}; };
  for (int i = 0; i < kAgents; ++i) {
    corlan::NetAddr addr;
    if (!corlan::TextToNetAddr(addr.bytes.data(), AgentAddress(i).c_str())) {
      *error = "bad address " + AgentAddress(i);
      return false;
    }
    const std::string name = "hub" + std::to_string(i + 1);
    const std::vector<std::uint8_t> mac = {0x0A, 0x3F, 0xD6, 0x46, std::uint8_t(i >> 8), std::uint8_t(i)};
    const std::optional<std::int64_t> id = store->AddDevice(addr);
    if (!id || !store->SetAttribute(*id, devstore::kAttrHostName, text(name)) ||
        !store->SetAttribute(*id, devstore::kAttrKind, text("box")) ||
        !store->SetAttribute(*id, devstore::kAttrHwAddr, {false, mac}) ||
        !store->PutDescription(addr, {name, 0, "public", "private"})) {
      *error = "the device store refused " + name + ": " + store->last_error();
      return false;
    }
  }
  return true;
}

// The station's device store, filled in memory and copied in.
bool MakeDeviceStore(std::string* error) { return bench::FillDeviceStoreInMemory(FillDeviceStore, error); }

// What the responder was asked during a run: each address's requests.
using Asked = std::map<std::uint32_t, std::vector<std::vector<snmp::Oid>>>;

// Seconds from "bootward.exe" to the filled list; 0 when it did not fill.
double BootWardFinding(std::string* error) {
  peer::XltrStation station(win::ClockKind::Virtual);
  bench::FastResponder responder(Answer, InlineEveryAddress());
  Asked asked;
  responder.Observe([&](std::uint32_t to, const snmp::Message& m) {
    std::vector<snmp::Oid> oids;
    for (const snmp::VarBind& vb : m.varbinds) oids.push_back(vb.oid);
    asked[to].push_back(std::move(oids));
  });
  station.Settings(responder.port(), peer::FreeUdpPort());
  if (!MakeDeviceStore(error)) return 0;
  const fs::path root = station.root() / "tftp";
  Write(root / kBootFile, "hub520.img\r\n");
  Write(win::StationFolder("windows") / "win.ini",
        "[windows]\r\n\r\n[IMGSERV]\r\nROOTDIR=" + root.string() + "/\r\nBootpFile=" + root.string() + "/bootptab\r\n");
  Write(win::StationFolder("suite") / "bootward.ini", "[Preference]\r\ndebug=0\r\n");
  Write(win::StationFolder("suite") / "modinfo.txt", "4601, 2, HUB46A, 46k Hub One\r\n");
  Write(win::StationFolder("suite") / "module.txt", "4601, 5.20, hub520.img\r\n");
  pduforms::RegisterPduforms();
  bootward::vRegisterBootWardProgram();
  // The responder answers on the desktop's own loop: a request is answered
  // before the virtual clock may move, so no request times out.
  win::detail::WatchDesktopFd(responder.fd(), [&] { responder.ServeWaiting(); });

  const std::string done = "Total Device = " + std::to_string(kListed);
  HWND dialog{};
  char status[64] = {};
  const auto start = Clock::now();
  win::testing::StartTask([] { WinExec("bootward.exe", SW_SHOWNORMAL); });
  const bool filled = win::testing::PumpUntil(
      [&] {
        if (responder.answered() < kRequests.size() * kAgents) return false;
        if (!dialog) dialog = ui::FindTopWindow("Image Upgrade");
        return dialog && GetDlgItemText(dialog, bootward::IDC_STATUS, status, int(sizeof status)) > 0 && done == status;
      },
      std::chrono::seconds(100));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  win::detail::UnwatchDesktopFd(responder.fd());
  if (!filled)
    *error = std::string("the list did not fill; status \"") + status + "\", " +
             std::to_string(responder.answered()) + " requests answered" +
             (dialog ? "\n" + ui::RenderWindow(dialog) : std::string(", no dialog"));
  // Every address was asked the four requests, once each, in order.
  if (filled && asked.size() != std::size_t(kAgents)) *error = std::to_string(asked.size()) + " addresses asked";
  for (const auto& [to, requests] : asked)
    if (error->empty() && requests != kRequests) *error = "an agent was asked other requests than net-snmp asks";
  if (HWND frame = FindWindow(bootward::kFrameClass, nullptr))
    win::testing::RunInTask([frame] { SendMessage(frame, RegisterWindowMessage(bootward::kShutdownMessage), 0, 0); });
  win::testing::PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(10));
  return error->empty() ? seconds : 0;
}

// --- net-snmp ---

struct Agent {
  netsnmp_session* session = nullptr;
  std::size_t next = 0;  // the next request to send
  std::size_t answered = 0;
  bool failed = false;
};

bool SendRequest(Agent* agent);

int OnReply(int operation, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic) {
  auto* agent = static_cast<Agent*>(magic);
  if (operation != NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE || pdu->errstat != SNMP_ERR_NOERROR) {
    agent->failed = true;
    return 1;
  }
  ++agent->answered;
  // The slot's reply leads to the last two requests, sent together.
  if (agent->next == 2) {
    SendRequest(agent);
    SendRequest(agent);
  } else if (agent->next < 2) {
    SendRequest(agent);
  }
  return 1;
}

bool SendRequest(Agent* agent) {
  netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
  for (const snmp::Oid& o : kRequests[agent->next]) {
    std::vector<oid> name(o.begin(), o.end());
    snmp_add_null_var(pdu, name.data(), name.size());
  }
  ++agent->next;
  if (!snmp_async_send(agent->session, pdu, OnReply, agent)) {
    snmp_free_pdu(pdu);
    agent->failed = true;
    return false;
  }
  return true;
}

// Seconds from opening the sessions to the last reply; 0 on a failure.
double NetSnmpFinding(std::string* error) {
  bench::InitNetSnmp();
  bench::FastResponder responder(Answer, InlineEveryAddress());
  std::vector<Agent> agents(kAgents);
  const auto start = Clock::now();
  for (int i = 0; i < kAgents && error->empty(); ++i) {
    Agent& agent = agents[std::size_t(i)];
    agent.session = bench::OpenV1Session(AgentAddress(i), responder.port(), 5000000);
    if (agent.session) SendRequest(&agent);
    else *error = "no session to " + AgentAddress(i);
  }
  auto finished = [&] {
    return !error->empty() || std::all_of(agents.begin(), agents.end(), [](const Agent& a) {
      return a.failed || !a.session || a.answered == kRequests.size();
    });
  };
  bench::RunNetSnmp(finished, start + std::chrono::seconds(30), responder.fd(), [&] { responder.ServeWaiting(); });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (Agent& a : agents)
    if (a.session) snmp_close(a.session);
  const auto complete = std::count_if(agents.begin(), agents.end(),
                                      [](const Agent& a) { return !a.failed && a.answered == kRequests.size(); });
  if (error->empty() && complete != kAgents) *error = std::to_string(complete) + " agents answered every request";
  return error->empty() ? seconds : 0;
}

// --- benchmarks ---

void Record(benchmark::State& state, const std::string& name, double seconds, const std::string& error) {
  if (seconds <= 0) {
    state.SkipWithError((name + ": " + error).c_str());
    return;
  }
  state.SetIterationTime(seconds);
  Times()[name] = seconds;
}

template <class Run>
void Measure(benchmark::State& state, const char* name, Run run) {
  const std::string why = bench::EnterNamespace("bootward_bench");
  for (auto _ : state) {
    if (!why.empty()) {
      state.SkipWithError(("skipped: " + why).c_str());
      break;
    }
    std::string error;
    Record(state, name, Best([&] { return run(&error); }), error);
  }
}

void BM_NetSnmpFinding(benchmark::State& state) { Measure(state, "netsnmp", NetSnmpFinding); }
void BM_BootWardFinding(benchmark::State& state) { Measure(state, "bootward", BootWardFinding); }

BENCHMARK(BM_NetSnmpFinding)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BootWardFinding)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void PrintRatio() {
  auto& t = Times();
  if (!t.count("bootward") || !t.count("netsnmp")) return;
  std::printf("\n%d agents, 4 requests each: BOOTWARD finding %.3f s, net-snmp async %.3f s, ratio %.1f\n", kAgents,
              t["bootward"], t["netsnmp"], t["bootward"] / t["netsnmp"]);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  PrintRatio();
  bench::Namespace().reset();
  benchmark::Shutdown();
  return 0;
}
