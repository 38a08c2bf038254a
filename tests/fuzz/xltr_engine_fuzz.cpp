// The running translator fed hostile datagrams: a get, a get-next, a set, a
// walk and a ranged walk wait on the (fake) IPX link in trap mode with a trap
// table loaded, and the input is a list of datagrams and clock steps. A
// datagram goes in raw or, when it decodes, aimed at one of the requests the
// translator sent (its request id replaced), on the request or the trap socket
// or through hProcessSNMPDataServer. At the end the translator stops, every
// record it handed back is freed, and nothing may stay locked or allocated.
//
// Input: chunks of [op][length low][length high][bytes]; op % 6 picks
// 0 raw on socket 1, 1 aimed on socket 1, 2 raw on socket 2, 3 raw into
// hProcessSNMPDataServer, 4 a clock step of length x 8 ms (below 12 s), 5 aimed into
// hProcessSNMPDataServer; op >> 3 picks which of the sends so far an aimed
// datagram answers; bit 0x80 gives hProcessSNMPDataServer an IPX source.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "links/fake_ipx.h"
#include "links/links.h"
#include "pduforms/template_builder.h"
#include "peer/xltr_station.h"
#include "snmp/codec.h"
#include "translator/svctemplate.h"
#include "translator/traptable.h"
#include "translator/xltr.h"
#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/messages.h"
#include "win/testing.h"
#include "win/timers.h"

namespace {

using namespace translator;
using pduforms::Oid16;
using pduforms::TemplateBuilder;

const links::fake_ipx::IpxAddress kAgent = {0, 0, 0, 9, 2, 0, 0, 0, 0, 7};
const Oid16 kOurs = {1, 3, 6, 1, 4, 1, 63217};
const Oid16 kIf = {1, 3, 6, 1, 2, 1, 2, 2, 1};

Oid16 Under(const Oid16& base, std::initializer_list<WORD> tail) {
  Oid16 o = base;
  o.insert(o.end(), tail);
  return o;
}

// Made inside the static's initialiser, so that the desktop's own statics,
// made on the way, outlive it at exit.
std::unique_ptr<peer::XltrStation> MakeStation() {
  auto station = std::make_unique<peer::XltrStation>(win::ClockKind::Virtual);
  {
    station->Settings(161, 162, "Protocols=IPX\nNetworkDefaultTimeout=2\n");
    station->AddTemplate(1, TemplateBuilder(kKindGet, 4)
                                .Scalar(Under(kOurs, {2, 1}), kTypeInteger, 0, 4)
                                .Scalar(Under(kOurs, {2, 2}), kTypeText, 4, 16)
                                .Indexed(Under(kIf, {2}), kTypeOctets, 20, 8)
                                .Index(kTypeInteger, 0, 4)
                                .Length(28, 2)
                                .Scalar(Under(kOurs, {2, 3}), kTypeOid, 30, 20)
                                .Scalar(Under(kOurs, {2, 4}), kTypeIpAddress, 50, 11));
    station->AddTemplate(3, TemplateBuilder(kKindWalk, 40)
                                .Rows(38, 2, 36)
                                .Indexed(Under(kIf, {1}), kTypeInteger, 0, 4)
                                .Index(kTypeInteger, 0, 4)
                                .Indexed(Under(kOurs, {9, 2, 1, 1}), kTypeIpAddress, 4, 11)
                                .Index(kTypeIpAddress, 4, 11)
                                .Indexed(Under(kOurs, {9, 3, 1, 1}), kTypeCountedText, 15, 21)
                                .Index(kTypeCounted, 16, 16));
    station->AddTemplate(4, TemplateBuilder(kKindRangedWalk, 10)
                                .Rows(8, 2, 4)
                                .Indexed(Under(kIf, {10}), kTypeCounter, 0, 4)
                                .Index(kTypeInteger, 0, 4)
                                .EndIndex(kTypeInteger, 4, 4));
    station->AddTemplate(6, TemplateBuilder(kKindSet, 0)
                                .Scalar(Under(kOurs, {2, 1}), kTypeInteger, 0, 4)
                                .Scalar(Under(kOurs, {2, 2}), kTypeText, 4, 8));
    links::fake_ipx::RegisterFakeIpx();
  }
  return station;
}

peer::XltrStation& Station() {
  static std::unique_ptr<peer::XltrStation> station = MakeStation();
  return *station;
}

HGLOBAL Block(const std::vector<std::uint8_t>& bytes) {
  HGLOBAL h = GlobalAlloc(GHND | GMEM_SHARE, DWORD(bytes.size()));
  if (auto* p = static_cast<std::uint8_t*>(GlobalLock(h))) {
    std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(h);
  }
  return h;
}

std::vector<std::uint8_t> OidBlock(const Oid16& oid) {
  std::vector<std::uint8_t> b(2 + 2 * oid.size());
  WriteLe16(b.data(), WORD(oid.size()));
  for (std::size_t i = 0; i < oid.size(); ++i) WriteLe16(b.data() + 2 + 2 * i, oid[i]);
  return b;
}

// Two entries, the enterprise's and the standard traps', each with a few codes.
struct TrapTable {
  std::vector<HGLOBAL> blocks;
  HGLOBAL table;

  TrapTable() {
    HGLOBAL valuesTemplate = Keep(Block(TemplateBuilder(kKindSendTrap, 12)
                                            .Indexed(Under(kOurs, {1, 1}), kTypeIpAddress, 0, 11)
                                            .Index(kTypeIpAddress, 0, 11)
                                            .Scalar(Under(kOurs, {1, 2}), kTypeInteger, 0, 4)
                                            .Scalar(Under(kOurs, {1, 3}), kTypeText, 4, 12)
                                            .BuildBlock()));
    HGLOBAL keptTemplate = Keep(Block(
        TemplateBuilder(kKindWalk, 4).Indexed(Under(kOurs, {1, 4}), kTypeInteger, 0, 4).Index(kTypeInteger, 0, 4).BuildBlock()));
    auto codes = [&](std::vector<std::array<WORD, 3>> list) {
      std::vector<std::uint8_t> b(6 * list.size());
      for (std::size_t i = 0; i < list.size(); ++i) {
        WriteLe16(b.data() + 6 * i, list[i][0]);
        WriteLe16(b.data() + 6 * i + 2, list[i][1]);
        WriteLe16(b.data() + 6 * i + 4, list[i][2]);
      }
      return Keep(Block(b));
    };
    HGLOBAL ours = Keep(Block(OidBlock(kOurs)));
    HGLOBAL standard = Keep(Block(OidBlock({1, 3, 6, 1, 2, 1, 11})));
    HGLOBAL ourCodes = codes({{1, valuesTemplate.value(), 11}, {2, keptTemplate.value(), 12}, {3, 0, 13}});
    HGLOBAL standardCodes = codes({{0, valuesTemplate.value(), 21}, {4, keptTemplate.value(), 22}});
    std::vector<std::uint8_t> t(2 + 8 * 2);
    WriteLe16(t.data(), 2);
    WriteLe16(t.data() + 2, ours.value());
    WriteLe16(t.data() + 6, ourCodes.value());
    WriteLe16(t.data() + 8, 3);
    WriteLe16(t.data() + 10, standard.value());
    WriteLe16(t.data() + 14, standardCodes.value());
    WriteLe16(t.data() + 16, 2);
    table = Keep(Block(t));
  }
  HGLOBAL Keep(HGLOBAL h) {
    blocks.push_back(h);
    return h;
  }
  void Free() {
    for (HGLOBAL h : blocks) {
      while (GlobalFlags(h) & GMEM_LOCKCOUNT) GlobalUnlock(h);
      GlobalFree(h);
    }
  }
};

// Serves what is queued and what the descriptors announce (an empty queue
// lets the desktop poll them). It ends once the virtual clock moves: with
// nothing left to serve, the desktop steps it to the next tick.
void Drain() {
  const DWORD start = win::DesktopTime();
  MSG msg;
  for (int n = 0; n < 2000 && win::DesktopTime() == start; ++n) {
    if (PeekMessage(&msg, HWND(), 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }
}

void Settle(peer::XltrStation& station, DWORD ms) {
  Drain();
  if (ms == 0) return;
  const DWORD until = GetTickCount() + ms;
  station.PumpUntil([&] { return GetTickCount() >= until; }, std::chrono::seconds(5));
  Drain();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  peer::XltrStation& station = Station();
  std::span<const std::uint8_t> input(data, size);
  for (std::size_t at = 0; at + 3 <= input.size();) {
    links::detail::PeekRequestId(input.subspan(at));
    at += 3 + (input[at + 1] | (input[at + 2] << 8));
  }
  peer::XltrStation::Results().clear();
  links::fake_ipx::TakeSent();  // what the last input's translator sent last
  const win::ledger::Mark mark = win::ledger::MarkNow();
  std::set<WORD> returned;
  win::testing::RunInTask(
      [&] {
        SetMessageQueue(120);
        TrapTable traps;
        if (station.Start(1, traps.table) != 0) std::abort();
        // Long timeouts: each idle moment steps the virtual clock, and the
        // datagrams of the input should find their requests still waiting.
        auto dest = [&](peer::RecordSpec spec) {
          spec.timeoutMs = 30000;
          HGLOBAL h = station.MakeRecord(spec);
          auto* p = static_cast<std::uint8_t*>(GlobalLock(h));
          HpdRef rec(p, GlobalSize(h));
          rec.hpd_dest().set_kind(corlan::kNetAddrIpx);
          std::memcpy(rec.hpd_dest().address(), kAgent.data(), 10);
          GlobalUnlock(h);
          return h;
        };
        std::vector<std::uint8_t> index(4, 0);
        index[0] = 3;
        std::vector<std::uint8_t> range(10, 0);
        range[0] = 2;
        range[4] = 40;
        const std::size_t inlineSize = 160;
        std::vector<HGLOBAL> posted = {
            dest({.service = 1, .fixedSize = 4, .dataLen = 61, .hasData = false, .tag = 1, .fixed = index}),
            dest({.service = WORD(kServiceInlineTemplate | 2), .fixedSize = inlineSize, .dataLen = 8, .tag = 2,
                  .fixed = TemplateBuilder(kKindGetNext, WORD(inlineSize))
                               .Scalar(Under(kOurs, {2, 1}), kTypeInteger, 0, 4)
                               .Scalar(Under(kOurs, {2, 2}), kTypeText, 4, 4)
                               .BuildBlock(inlineSize)}),
            dest({.service = 3, .fixedSize = 40, .dataLen = 200, .hasData = false, .tag = 3,
                  .fixed = std::vector<std::uint8_t>{0, 0, 0, 0, 1}}),
            dest({.service = 4, .fixedSize = 10, .dataLen = 60, .inlineData = false, .tag = 4, .fixed = range}),
            dest({.service = 6, .dataLen = 12, .tag = 5, .data = {7, 0, 0, 0, 'a', 'b', 'c'}}),
        };
        for (HGLOBAL h : posted) iPostXltrRequest(h);
        Settle(station, 0);
        std::vector<DWORD> ids;
        auto collect = [&] {
          for (const auto& s : links::fake_ipx::TakeSent()) ids.push_back(s.requestId);
        };
        collect();
        int chunks = 0;
        for (std::size_t at = 0; at + 3 <= input.size() && chunks < 24; ++chunks) {
          const std::uint8_t op = input[at];
          const std::size_t length = input[at + 1] | (input[at + 2] << 8);
          at += 3;
          std::span<const std::uint8_t> bytes = input.subspan(at, std::min(length, input.size() - at));
          at += bytes.size();
          std::vector<std::uint8_t> aimed(bytes.begin(), bytes.end());
          if ((op % 6 == 1 || op % 6 == 5) && !ids.empty()) {
            snmp::Message m;
            if (snmp::Decode(bytes, m) == snmp::Error::Ok) {
              m.requestId = std::int32_t(ids[(op >> 3) % ids.size()]);
              std::vector<std::uint8_t> out;
              if (snmp::Encode(m, out) == snmp::Error::Ok) aimed = out;
            }
          }
          switch (op % 6) {
            case 0:
            case 1:
              links::fake_ipx::Deliver(HWND(), 1, kAgent, aimed);
              break;
            case 2:
              links::fake_ipx::Deliver(HWND(), 2, kAgent, aimed);
              break;
            case 3:
            case 5: {
              std::uint8_t source[11] = {corlan::kNetAddrIpx};
              std::memcpy(source + 1, kAgent.data(), 10);
              HGLOBAL h = hProcessSNMPDataServer(WORD(std::min<std::size_t>(aimed.size(), 0xFFFF)), aimed.data(),
                                                 (op & 0x80) ? source : nullptr);
              if (h) returned.insert(h.value());
              break;
            }
            case 4:
              Settle(station, DWORD(length) * 8 % 12000);
              break;
          }
          Settle(station, 0);
          collect();
        }
        Settle(station, 70000);  // timeouts and retransmissions run out
        station.Stop();
        // Results posted at the last tick or at the stop are still queued.
        Drain();
        for (const peer::XltrResult& r : peer::XltrStation::Results()) returned.insert(r.record.value());
        for (WORD h : returned) peer::FreeRecord(HGLOBAL(h));
        for (HGLOBAL h : posted) peer::FreeRecord(h);
        traps.Free();
        if (!win::ledger::NothingLocked()) std::abort();
      },
      std::chrono::seconds(60));
  links::fake_ipx::TakeCancelled();
  links::fake_ipx::TakeReleases();
  if (!win::ledger::NothingLeakedSince(mark)) {
    for (const auto& b : win::ledger::LeakedSince(mark)) {
      std::fprintf(stderr, "leaked block %u: %u bytes, flags %#x, %s:%d\n", b.handle, unsigned(b.size), b.flags,
                   b.file.c_str(), b.line);
    }
    std::abort();
  }
  return 0;
}
