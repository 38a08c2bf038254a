// GRIDPOP filling a popup with a table of 1,500 rows and six columns, from a
// fast loopback responder and from snmpd, against snmpwalk of the same six
// columns on the same agent: the time from "gridpop -n... /Bench" to the
// popup's Validate button coming back (every row in the grid, sorted and
// fitted), and snmpwalk's time for the table's entry. The ratios are printed
// at the end (GRIDPOP time / snmpwalk time; at most 1.0 is the target). Only a
// Release tree gives meaningful numbers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "best_of.h"
#include "fast_responder.h"
#include "gridpop/gridpop.h"
#include "gridpop/tbldlg.h"
#include "peer/process.h"
#include "peer/snmpd_fixture.h"
#include "peer/xltr_station.h"
#include "snmp/codec.h"
#include "ui/headless.h"
#include "varsess/mib.h"
#include "win/dialog.h"
#include "win/station.h"
#include "win/tasks.h"
#include "win/testing.h"
#include "win/window.h"

namespace {

using namespace peer;
using Clock = std::chrono::steady_clock;

// Both sides are checked against this count: the popup must report it as its total and snmpwalk
// must print six lines per row, 9,000 in all.
constexpr int kRows = 1500;
// The same OID is spelled out again in kEntryOid and, with a column number appended, in kObjects.
// A change to one must be made to all three, or the agents serve a table the popup does not ask
// for.
constexpr char kEntry[] = ".1.3.6.1.4.1.63217.9.7.1";
const snmp::Oid kEntryOid = {1, 3, 6, 1, 4, 1, 63217, 9, 7, 1};

// Appended to the built-in MIB text by GridpopFill. The object names are what K1 to K6 in kIni
// refer to, and the last OID arc is the column number that Cell() switches on.
constexpr char kObjects[] =
    "table benchTable l0\n"
    "object benchIndex 1.3.6.1.4.1.63217.9.7.1.1 integer signed table benchTable\n"
    "object benchName 1.3.6.1.4.1.63217.9.7.1.2 text text table benchTable\n"
    "object benchOctets 1.3.6.1.4.1.63217.9.7.1.3 counter unsigned table benchTable\n"
    "object benchSpeed 1.3.6.1.4.1.63217.9.7.1.4 gauge unsigned table benchTable\n"
    "object benchChanged 1.3.6.1.4.1.63217.9.7.1.5 timeticks unsigned table benchTable\n"
    "object benchAddress 1.3.6.1.4.1.63217.9.7.1.6 ipaddr ipaddr table benchTable\n";
constexpr char kIni[] =
    "[Bench]\nTitle=Bench\nHUB46K:*=BenchTable\n"
    "[BenchTable]\nTotalObjs=6\nTotalCols=6\nC1=Index,K1\nC2=Name,K2\nC3=Octets,K3\nC4=Speed,K4\n"
    "C5=Changed,K5\nC6=Address,K6\nK1=benchIndex\nK2=benchName\nK3=benchOctets\nK4=benchSpeed\n"
    "K5=benchChanged\nK6=benchAddress\nTotalGrps=1\nG1=K1,K2,K3,K4,K5,K6\n";

using bench::Best;
using bench::Tries;

// Seconds by run, under keys such as "gridpop/fast" and "snmpwalk/snmpd". Record() fills it and
// PrintRatios() builds the same keys to read it back.
std::map<std::string, double>& Times() {
  static std::map<std::string, double> times;
  return times;
}

// The table's six values of row r, column c (1 to 6).
snmp::Value Cell(int c, std::uint32_t r) {
  char text[40];
  std::uint8_t addr[4] = {10, 1, std::uint8_t(r / 256), std::uint8_t(r % 256)};
  switch (c) {
    case 1: return snmp::Value::Integer(std::int32_t(r));
    case 2:
      std::snprintf(text, sizeof text, "port-%04u-of-the-bench", r);
      return snmp::Value::Octets(snmp::tag::OctetString,
                                 std::span(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)));
    // Row 1500 gives 1,500,004,500, which still fits 32 bits; the product would wrap from row 4295
    // on.
    case 3: return snmp::Value::Unsigned(snmp::tag::Counter, 1000003u * r);
    case 4: return snmp::Value::Unsigned(snmp::tag::Gauge, 100000000u - r);
    case 5: return snmp::Value::Unsigned(snmp::tag::TimeTicks, 360000u + r);
    default: return snmp::Value::IpAddress(std::span<const std::uint8_t, 4>(addr, 4));
  }
}

// The varbind after `oid` in the table (column by column, row by row), or an
// OID past it.
snmp::VarBind NextInTable(const snmp::Oid& oid) {
  snmp::Oid out = kEntryOid;
  int column = 1;
  std::uint32_t row = 1;
  // An OID at or before the entry itself fails this test and the next one, so it keeps column 1,
  // row 1: the start of the table.
  if (oid.size() > kEntryOid.size() && std::equal(kEntryOid.begin(), kEntryOid.end(), oid.begin())) {
    column = int(oid[kEntryOid.size()]);
    // The arc after the column is the row last seen, so the answer is one further. An OID that
    // stops at the column, such as entry.3, starts that column at row 1.
    row = oid.size() > kEntryOid.size() + 1 ? oid[kEntryOid.size() + 1] + 1 : 1;
    if (column < 1) column = 1, row = 1;
  } else if (oid > kEntryOid) {
    // Column 7 stands for "past the table" and is caught below.
    column = 7;
  }
  // This must come before the column test: entry.2.1500 becomes row 1501 and so entry.3.1, while
  // entry.6.1500 becomes column 7 and ends the table.
  if (row > std::uint32_t(kRows)) ++column, row = 1;
  // This OID lies outside the entry, which is how a v1 walk learns that the table is over.
  if (column > 6) return {{1, 3, 6, 1, 4, 1, 63217, 9, 8, 0}, snmp::Value::Integer(0)};
  out.push_back(std::uint32_t(column));
  out.push_back(row);
  return {out, Cell(column, row)};
}

// Answers get-next over the table alone, on a thread, as fast as it can.
class FastTable : public bench::FastResponder {
 public:
  // NextInTable() reads only constants, so the responder's thread needs no lock. Its result is
  // built whole before it overwrites the varbind whose OID it was given by reference.
  FastTable() : bench::FastResponder([](snmp::VarBind& vb) { vb = NextInTable(vb.oid); }) {}
};

// One snmpd shared by both benchmarks, empty until StartAgent() first succeeds; main() stops it.
std::unique_ptr<Snmpd>& Agent() {
  static std::unique_ptr<Snmpd> agent;
  return agent;
}

// The value as text for the agent's table script: octets as they are, an address dotted, the other
// types as decimal numbers.
std::string Pp(const snmp::Value& v) {
  switch (v.tag) {
    case snmp::tag::OctetString: return std::string(v.raw.begin(), v.raw.end());
    case snmp::tag::IpAddress:
      return std::to_string(v.raw[0]) + "." + std::to_string(v.raw[1]) + "." + std::to_string(v.raw[2]) + "." +
             std::to_string(v.raw[3]);
    default: return std::to_string(v.number);
  }
}

// Starts snmpd on the first call and returns the same one afterwards. After a failure Agent()
// stays empty, so the result is null and the next call tries again.
Snmpd* StartAgent() {
  if (!Agent()) {
    // Indexed by column number, which starts at 1, hence the unused first entry.
    static const char* kTypes[] = {"", "integer", "string", "counter", "gauge", "timeticks", "ipaddress"};
    SnmpdConfig config;
    std::vector<TableObject> objects;
    for (int c = 1; c <= 6; ++c)
      for (int r = 1; r <= kRows; ++r)
        objects.push_back({"." + std::to_string(c) + "." + std::to_string(r), kTypes[c], Pp(Cell(c, r))});
    config.passPersist.push_back(TableScript(kEntry, objects));
    std::string error;
    Agent() = Snmpd::Start(config, &error);
    if (!Agent()) std::fprintf(stderr, "snmpd: %s\n", error.c_str());
  }
  return Agent().get();
}

// Seconds from the command to the filled popup; 0 when it did not fill.
double GridpopFill(std::uint16_t port) {
  XltrStation station;
  station.Settings(port, FreeUdpPort());
  // Each temporary stream is closed at the end of its statement, so both files are complete before
  // the program is launched.
  std::ofstream(win::StationFolder("suite") / "TBLPOPUP.INI") << kIni;
  std::ofstream(varsess::MibFilePath()) << varsess::BuiltInMibText() << "\n" << kObjects;
  gridpop::vRegisterGridPopProgram();
  const std::string title = "Bench - 127.0.0.1";
  const auto start = Clock::now();
  win::testing::StartTask([] { WinExec("gridpop -n127.0.0.1 -rpublic -A46,161,4602 /Bench", SW_HIDE); });
  HWND popup;
  // The predicate sets popup on each pass, so the handle is used afterwards only when this
  // returned true.
  const bool filled = win::testing::PumpUntil(
      [&] {
        popup = ui::FindTopWindow(title);
        return popup && IsWindowEnabled(GetDlgItem(popup, gridpop::IDC_VALIDATE));
      },
      std::chrono::seconds(120));
  // Taken before the window is rendered, so the check below is not part of the measured time.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::string rendering = filled ? ui::RenderWindow(popup) : std::string();
  // An enabled button alone does not prove a full grid, so the rendering must also show the row
  // total. After a timeout the rendering is empty and the result is 0.
  const bool whole = rendering.find("Total: " + std::to_string(kRows)) != std::string::npos &&
                     rendering.find("fill #00FF00 at 5,") != std::string::npos;
  if (!whole) std::fprintf(stderr, "the popup did not fill:\n%s\n", rendering.substr(0, 2000).c_str());
  if (HWND server = ui::FindTopWindow(gridpop::kMainWindowTitle)) {
    win::testing::RunInTask([server] { SendMessage(server, RegisterWindowMessage(gridpop::kShutdownMessage), 0, 0); });
  }
  // Waits up to ten seconds for the tasks to end, while the station they run in still exists.
  win::testing::PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(10));
  return whole ? seconds : 0;
}

double SnmpwalkTable(std::uint16_t port) {
  auto snmpwalk = FindProgram("snmpwalk");
  if (!snmpwalk) return 0;
  const auto start = Clock::now();
  // The empty -m loads no MIB modules and -On prints numeric OIDs. The time includes starting the
  // process.
  RunResult r = RunProgram({*snmpwalk, "-v1", "-c", "public", "-m", "", "-On", "-Oq", "-r", "1", "-t", "5",
                            "127.0.0.1:" + std::to_string(port), kEntry},
                           std::chrono::seconds(120));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const auto lines = ParseWalk(r.output);
  return r.exitCode == 0 && lines.size() == 6u * kRows ? seconds : 0;
}

enum { kFast = 0, kSnmpd = 1 };

// A time of 0 means failure: the run is reported as an error and nothing is stored, so
// PrintRatios() leaves that pair out.
void Record(benchmark::State& state, const std::string& name, double seconds) {
  if (seconds <= 0) {
    state.SkipWithError((name + " did not complete").c_str());
    return;
  }
  state.SetIterationTime(seconds);
  Times()[name] = seconds;
}

// The agent of a run: the fast table (kept in `fast`) or snmpd; 0 when none.
std::uint16_t PortOf(const benchmark::State& state, std::unique_ptr<FastTable>& fast) {
  if (state.range(0) == kFast) {
    fast = std::make_unique<FastTable>();
    return fast->port();
  }
  Snmpd* agent = StartAgent();
  return agent ? agent->port() : 0;
}

void BM_GridpopFill(benchmark::State& state) {
  std::unique_ptr<FastTable> fast;
  const std::uint16_t port = PortOf(state, fast);
  for (auto _ : state) {
    Record(state, std::string("gridpop/") + (state.range(0) == kFast ? "fast" : "snmpd"),
           port ? Best([&] { return GridpopFill(port); }) : 0);
  }
}

void BM_SnmpwalkTable(benchmark::State& state) {
  std::unique_ptr<FastTable> fast;
  const std::uint16_t port = PortOf(state, fast);
  for (auto _ : state) {
    Record(state, std::string("snmpwalk/") + (state.range(0) == kFast ? "fast" : "snmpd"),
           port ? Best([&] { return SnmpwalkTable(port); }) : 0);
  }
}

// The argument picks the agent in PortOf(). Manual time counts just the seconds given to Record(),
// and one iteration keeps the library from repeating the run itself.
void Targets(benchmark::internal::Benchmark* b) {
  b->Arg(kFast)->Arg(kSnmpd)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_SnmpwalkTable)->Apply(Targets);
BENCHMARK(BM_GridpopFill)->Apply(Targets);

void PrintRatios() {
  auto& t = Times();
  std::printf("\nratios (GRIDPOP fill time / snmpwalk time; target at most 1.0):\n");
  for (const char* target : {"fast", "snmpd"}) {
    const std::string g = std::string("gridpop/") + target, s = std::string("snmpwalk/") + target;
    // Checked first because operator[] would insert a zero for a run that failed or was filtered
    // out. Times of 0.9 s and 1.2 s print a ratio of 0.75.
    if (t.count(g) && t.count(s)) {
      std::printf("  %d rows x 6 columns, %-5s agent: %7.3f s vs %7.3f s  ratio %.2f\n", kRows, target, t[g], t[s],
                  t[g] / t[s]);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  PrintRatios();
  Agent().reset();
  benchmark::Shutdown();
  return 0;
}
