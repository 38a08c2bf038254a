// The translator's speed against net-snmp's own: get round trips per second
// with 1 and with 100 requests outstanding, through the translator (real
// WSLINK.DLL, real clock) and through net-snmp's asynchronous API, against a
// fast loopback responder and against snmpd; and a walk of a 10,000-row
// column through the translator (status-58 reposts counted in) against
// snmpwalk on the same agent. The ratios are printed at the end. Only a
// Release tree gives meaningful numbers; CI runs them briefly to see them run.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "best_of.h"
#include "fast_responder.h"
#include "netsnmp_async.h"
#include "peer/process.h"
#include "peer/snmpd_fixture.h"
#include "peer/xltr_station.h"
#include "snmp/codec.h"
#include "translator/svctemplate.h"
#include "translator/xltr.h"
#include "win/memory.h"
#include "win/messages.h"
#include "win/testing.h"

namespace {

using namespace peer;
using namespace translator;
using Clock = std::chrono::steady_clock;

const std::string kScalar = ".1.3.6.1.4.1.63217.2.1";
const std::string kColumn = ".1.3.6.1.4.1.63217.9.5.1.1";
constexpr int kWalkRows = 10000;
// The texts made by StartAgent, such as "row-00001-of-the-table", are 22 characters, so each fits
// its 24 bytes with a closing null to spare.
constexpr WORD kRowText = 24;  // one text column: 65535 / 24 rows per pass

// Round trips measured per run; enough to be steady, small enough for CI.
int GetsPerRun() {
  const char* n = std::getenv("TESSARON_BENCH_GETS");
  // The floor of 100 equals the largest number of outstanding requests in GetArgs, so a run never
  // asks for fewer gets than its opening burst posts. Text that is no number reads as 0 and also
  // gives 100.
  return n ? std::max(100, std::atoi(n)) : 3000;
}

using bench::Best;
using bench::Tries;

// Keys have the form "translator/fast/100" or "snmpwalk/walk". Record writes them and PrintRatios
// builds the same strings again, so both must change together.
std::map<std::string, double>& Rates() {
  static std::map<std::string, double> rates;
  return rates;
}

// Answers every Get with INTEGER 401 for each of its varbinds, on a thread.
class FastResponder : public bench::FastResponder {
 public:
  FastResponder() : bench::FastResponder([](snmp::VarBind& vb) { vb.value = snmp::Value::Integer(401); }) {}
};

std::unique_ptr<Snmpd>& Agent() {
  static std::unique_ptr<Snmpd> agent;
  return agent;
}

// Starts the agent on first use and shares it between the benchmarks after that. A failed start
// leaves the holder empty: the caller gets null and the next call tries again.
Snmpd* StartAgent() {
  if (!Agent()) {
    SnmpdConfig config;
    // The same value the fast responder gives, so both targets answer the get template with one
    // INTEGER.
    config.lines.push_back("override " + kScalar + ".0 integer 401");
    std::vector<TableObject> rows;
    rows.reserve(kWalkRows);
    for (int i = 1; i <= kWalkRows; ++i) {
      char text[32];
      std::snprintf(text, sizeof text, "row-%05d-of-the-table", i);
      rows.push_back({"." + std::to_string(i), "string", text});
    }
    config.passPersist.push_back(TableScript(kColumn, rows));
    std::string error;
    Agent() = Snmpd::Start(config, &error);
    if (!Agent()) std::fprintf(stderr, "snmpd: %s\n", error.c_str());
  }
  return Agent().get();
}

// --- through the translator ---

enum : WORD { kGetService = 1, kWalkService = 2 };

// The walk's fixed area has 6 bytes: a 32-bit row index at offset 0 and a 16-bit row count at
// offset 4. TranslatorWalk writes and reads these places by number, so a change here must be made
// there too.
void Templates(XltrStation& station) {
  station.AddTemplate(kGetService, pduforms::TemplateBuilder(kKindGet, 0).Scalar(Oid(kScalar), kTypeInteger, 0, 4));
  station.AddTemplate(kWalkService, pduforms::TemplateBuilder(kKindWalk, 6)
                                        .Rows(4, 2, kRowText)
                                        .Indexed(Oid(kColumn), kTypeText, 0, kRowText)
                                        .Index(kTypeInteger, 0, 4));
}

// Seconds for `total` gets with `outstanding` in flight; 0 when any failed.
double TranslatorGets(std::uint16_t port, int outstanding, int total) {
  XltrStation station;
  station.Settings(port, FreeUdpPort());
  Templates(station);
  double seconds = 0;
  win::testing::RunInTask(
      [&] {
        // Above the 100 requests that can be outstanding at once.
        SetMessageQueue(120);
        if (station.Start() != 0) return;
        std::vector<HGLOBAL> records;
        for (int i = 0; i < outstanding; ++i) {
          // The 4 bytes of data hold the template's single INTEGER. Records are made before the
          // clock starts and reused throughout, so their allocation is not measured.
          records.push_back(station.MakeRecord({.service = kGetService, .dataLen = 4, .tag = WORD(i + 1)}));
        }
        auto& results = XltrStation::Results();
        int posted = 0;
        bool failed = false;
        const auto start = Clock::now();
        for (HGLOBAL h : records) {
          if (iPostXltrRequest(h) != 0) failed = true;
          ++posted;
        }
        // Kept outside the condition, which runs many times, so that each result is handled
        // exactly once.
        std::size_t seen = 0;
        station.PumpUntil(
            [&] {
              for (; seen < results.size(); ++seen) {
                HGLOBAL h = results[seen].record;
                auto* p = static_cast<std::uint8_t*>(GlobalLock(h));
                if (!p || p[kHpdStatus] != 0) failed = true;
                // Unlocked before the repost, because posting hands the record back to the
                // translator.
                if (p) GlobalUnlock(h);
                if (posted < total && !failed) {
                  if (iPostXltrRequest(h) != 0) failed = true;
                  ++posted;
                }
              }
              // A failure ends the wait at once instead of using up the 60 seconds.
              return failed || int(results.size()) >= total;
            },
            std::chrono::seconds(60));
        const auto end = Clock::now();
        // After a failure or a timeout seconds stays 0, which Record reports as an error.
        if (!failed && int(results.size()) >= total) seconds = std::chrono::duration<double>(end - start).count();
        station.Stop();
        // Freed only after Stop, since a run that ended early can still have requests outstanding
        // on these records.
        for (HGLOBAL h : records) FreeRecord(h);
      },
      std::chrono::seconds(90));
  return seconds;
}

// Seconds for the whole column, and the passes (1 + reposts) it took.
double TranslatorWalk(std::uint16_t port, int* passes, int* rows) {
  XltrStation station;
  station.Settings(port, FreeUdpPort());
  Templates(station);
  double seconds = 0;
  win::testing::RunInTask(
      [&] {
        if (station.Start() != 0) return;
        // The largest whole number of rows below 64 KiB: 65535 / 24 is 2730 rows, or 65520 bytes.
        // The 10,000 rows therefore need at least four passes, three of 2730 and one of 1810.
        const WORD room = WORD(65535 / kRowText * kRowText);
        std::uint32_t from = 0;
        *passes = 0;
        *rows = 0;
        const auto start = Clock::now();
        // The bound stops a walk that keeps reporting a full data area; the caller's check of the
        // row count judges what was read.
        for (WORD tag = 1; tag < 100; ++tag) {
          std::vector<std::uint8_t> fixed(6);
          // Each pass starts at the index the pass before left in its fixed area; the first starts
          // at 0.
          WriteLe32(fixed.data(), from);
          XltrResult r = station.Run(station.MakeRecord({.service = kWalkService, .fixedSize = 6, .dataLen = room,
                                                         .hasData = false, .tag = tag, .fixed = fixed}),
                                     std::chrono::seconds(60));
          if (!r.record) return;
          ++*passes;
          bool more = false;
          {
            // The view's scope closes before FreeRecord, so it never outlives its record.
            RecordView v(r.record);
            *rows += ReadLe16(v.fixed() + 4);
            from = ReadLe32(v.fixed());
            more = v.status() == kStDataAreaFull;
            // Any other status ends the walk with -1 rows, which can't equal kWalkRows, so the
            // caller discards the time.
            if (!more && v.status() != 0) *rows = -1;
          }
          FreeRecord(r.record);
          if (!more) break;
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        station.Stop();
      },
      std::chrono::seconds(120));
  return seconds;
}

// --- through net-snmp's asynchronous API ---

struct AsyncRun {
  netsnmp_session* session = nullptr;
  // sent counts only requests the library accepted. A refused send goes straight to failed, and
  // the run is over when done and failed together reach total.
  int sent = 0, done = 0, failed = 0, total = 0;
  oid name[MAX_OID_LEN];
  size_t nameLength = MAX_OID_LEN;
};

// Declared ahead because OnAnswer and SendOne refer to each other.
bool SendOne(AsyncRun* run);

int OnAnswer(int operation, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic) {
  auto* run = static_cast<AsyncRun*>(magic);
  // The operation is tested first, so the PDU is read only when a reply came. A timeout or an SNMP
  // error status counts as failed.
  if (operation == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE && pdu->errstat == SNMP_ERR_NOERROR) {
    ++run->done;
  } else {
    ++run->failed;
  }
  // Each finished request sends the next, the same closed loop as in TranslatorGets.
  if (run->sent < run->total) SendOne(run);
  // 1 tells net-snmp that the request is finished and can be dropped.
  return 1;
}

bool SendOne(AsyncRun* run) {
  netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
  snmp_add_null_var(pdu, run->name, run->nameLength);
  if (!snmp_async_send(run->session, pdu, OnAnswer, run)) {
    // The library takes over the PDU only when the send succeeds; after a refusal it must be freed
    // here.
    snmp_free_pdu(pdu);
    ++run->failed;
    return false;
  }
  ++run->sent;
  return true;
}

double NetSnmpGets(std::uint16_t port, int outstanding, int total) {
  AsyncRun run;
  run.total = total;
  // The timeout is in microseconds, so 2 seconds. Without retries, one lost reply fails the run.
  run.session = bench::OpenV1Session("127.0.0.1", port, 2000000);
  if (!run.session) return 0;
  // nameLength goes in as the array's capacity and comes out as the identifier's length, here 10.
  read_objid((kScalar + ".0").c_str(), run.name, &run.nameLength);
  const auto start = Clock::now();
  for (int i = 0; i < outstanding; ++i) SendOne(&run);
  bench::RunNetSnmp([&] { return run.done + run.failed >= total; }, start + std::chrono::seconds(60));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  snmp_close(run.session);
  return (run.failed == 0 && run.done >= total) ? seconds : 0;
}

// --- benchmarks ---

enum Target { kFast = 0, kSnmpd = 1 };
const char* const kTargetName[] = {"fast", "snmpd"};

std::uint16_t PortOf(Target target, FastResponder& fast) {
  if (target == kFast) return fast.port();
  Snmpd* agent = StartAgent();
  // Port 0 means that there is no agent.
  return agent ? agent->port() : 0;
}

// Files a run's time as a rate: 3000 gets in 0.5 s give 6000 per second. A run without a time
// leaves no key, so PrintRatios omits its line.
void Record(benchmark::State& state, const std::string& key, double seconds, int count) {
  if (seconds <= 0) {
    state.SkipWithError("a request failed or timed out");
    return;
  }
  state.SetIterationTime(seconds);
  state.counters["per_s"] = count / seconds;
  Rates()[key] = count / seconds;
}

void BM_TranslatorGets(benchmark::State& state) {
  const Target target = Target(state.range(0));
  const int outstanding = int(state.range(1));
  FastResponder fast;
  const std::uint16_t port = PortOf(target, fast);
  const int total = GetsPerRun();
  for (auto _ : state) {
    Record(state, std::string("translator/") + kTargetName[target] + "/" + std::to_string(outstanding),
           Best([&] { return TranslatorGets(port, outstanding, total); }), total);
  }
}

void BM_NetSnmpGets(benchmark::State& state) {
  const Target target = Target(state.range(0));
  const int outstanding = int(state.range(1));
  FastResponder fast;
  const std::uint16_t port = PortOf(target, fast);
  const int total = GetsPerRun();
  for (auto _ : state) {
    Record(state, std::string("netsnmp/") + kTargetName[target] + "/" + std::to_string(outstanding),
           Best([&] { return NetSnmpGets(port, outstanding, total); }), total);
  }
}

void BM_TranslatorWalk(benchmark::State& state) {
  Snmpd* agent = StartAgent();
  for (auto _ : state) {
    int passes = 0;
    double seconds = agent ? Best([&] {
      int rows = 0;
      double s = TranslatorWalk(agent->port(), &passes, &rows);
      return rows == kWalkRows ? s : 0;
    })
                           : 0;
    Record(state, "translator/walk", seconds, kWalkRows);
    // TranslatorWalk restarts the count, so this is the number of passes of the walk that ran
    // last.
    state.counters["passes"] = passes;
  }
}

void BM_SnmpwalkWalk(benchmark::State& state) {
  Snmpd* agent = StartAgent();
  for (auto _ : state) {
    double seconds = agent ? Best([&] {
      const auto start = Clock::now();
      std::vector<WalkLine> lines = agent->Walk(kColumn);
      double s = std::chrono::duration<double>(Clock::now() - start).count();
      return int(lines.size()) == kWalkRows ? s : 0;
    })
                           : 0;
    Record(state, "snmpwalk/walk", seconds, kWalkRows);
  }
}

void GetArgs(benchmark::internal::Benchmark* b) {
  for (int target : {kFast, kSnmpd}) {
    for (int outstanding : {1, 100}) b->Args({target, outstanding});
  }
  // Manual time takes only what Record sets, which keeps the setup of stations and sessions out of
  // the result.
  b->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_NetSnmpGets)->Apply(GetArgs);
BENCHMARK(BM_TranslatorGets)->Apply(GetArgs);
BENCHMARK(BM_SnmpwalkWalk)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslatorWalk)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void PrintRatios() {
  auto& r = Rates();
  std::printf("\nratios (translator / net-snmp; above 1 is faster):\n");
  for (const char* target : {"fast", "snmpd"}) {
    for (const char* n : {"1", "100"}) {
      const std::string t = std::string("translator/") + target + "/" + n;
      const std::string s = std::string("netsnmp/") + target + "/" + n;
      // Both keys are checked first because a filtered or failed benchmark has none, and indexing
      // the map would insert a 0 to divide by.
      if (r.count(t) && r.count(s)) {
        std::printf("  gets, %-5s responder, %3s outstanding: %8.0f/s vs %8.0f/s  ratio %.2f\n", target, n, r[t], r[s],
                    r[t] / r[s]);
      }
    }
  }
  if (r.count("translator/walk") && r.count("snmpwalk/walk")) {
    // The rates are divided the other way round to give a ratio of times, as both walks cover the
    // same rows: 10,000/s for snmpwalk against 8,000/s for the translator prints 1.25.
    std::printf("  walk of %d rows: translator time / snmpwalk time = %.2f (target at most 1.10)\n", kWalkRows,
                r["snmpwalk/walk"] / r["translator/walk"]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  PrintRatios();
  // Releases the shared agent here rather than during static destruction.
  Agent().reset();
  benchmark::Shutdown();
  return 0;
}
