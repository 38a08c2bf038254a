// The finding pass's reply reader over arbitrary reply bytes: the descriptor
// is the one VARPACK builds for the request (a get of the 52k information and
// a walk of the sub-module stores); the HPD's fixed area, rows field and data
// are the input, in a block of the input's size. The reader never reads
// outside the block, and a get reads one row.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bootward/finding.h"
#include "corlan/corlan.h"
#include "translator/hpd.h"
#include "varpack/varpack.h"
#include "varsess/mib.h"
#include "varsess/varsess.h"
#include "win/memory.h"
#include "win/temp_station.h"

namespace {

struct Request {
  std::vector<std::uint8_t> hpd, descriptor;
  bool walk = false;
};

Request Build(const char* names, WORD count, WORD kind) {
  Request r;
  r.walk = kind == 4;
  const LONG session = varsess::OpenSession();
  HGLOBAL list;
  if (varsess::MakeNameList(session, 0, names, 0, count, &list) != 0) std::abort();
  HGLOBAL desc = varpack::MakeDescriptor(nullptr, list, -1, kind, 0);
  if (!desc) std::abort();
  std::uint8_t dest[11] = {};
  corlan::TextToNetAddr(dest, "10.1.2.3");
  HGLOBAL hpd = varpack::BuildHpd(nullptr, list, desc, HGLOBAL(), 1, HWND(), 1, 1, 0, dest, "public", 0);
  if (!hpd) std::abort();
  auto* p = static_cast<std::uint8_t*>(GlobalLock(hpd));
  r.hpd.assign(p, p + GlobalSize(hpd));
  GlobalUnlock(hpd);
  auto* d = static_cast<std::uint8_t*>(GlobalLock(desc));
  r.descriptor.assign(d, d + GlobalSize(desc));
  GlobalUnlock(desc);
  varpack::FreeHpd(hpd);
  varsess::CloseSession(session);
  return r;
}

const std::vector<Request>& Requests() {
  static win::testing::TempStation station;
  static const std::vector<Request> requests = [] {
    station.WriteSuiteFile(varsess::kMibFileName, std::string(varsess::BuiltInMibText()));
    return std::vector<Request>{
        Build("hvChasComType\nhvChasComSerNum\nhvAgInfoVer\nhvAgMyIfCfgFname\nhvAgMyIfImgFname\nhvAgMyIfValidFlag", 6, 1),
        Build("hvChasStoreGrpIndx\nhvChasStoreComIndx\nhvChasStoreSubIndx\nhvChasStoreIndx\nhvChasStoreType\n"
              "hvChasStoreCurSize\nhvChasStoreCntntVer",
              7, 4),
        Build("hvAgOthIfGrpIndx\nhvAgOthIfComIndx\nhvAgOthIfIndx\nhvAgOthIfIpAddr", 4, 4),
    };
  }();
  return requests;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::vector<Request>& requests = Requests();
  const Request& r = requests[data[0] % requests.size()];
  // The header is the request's own but for its fixed-area size; the rest is the input.
  std::vector<std::uint8_t> hpd(r.hpd.begin(), r.hpd.begin() + translator::kHpdShortHeaderSize);
  std::memcpy(hpd.data() + translator::kHpdFixedSize, data + 1, 2);
  hpd.insert(hpd.end(), data + 3, data + size);
  std::vector<bootward::ReplyRow> rows;
  std::array<std::uint8_t, 11> dest{};
  if (bootward::bReadReplyRows(hpd.data(), hpd.size(), r.descriptor.data(), r.descriptor.size(), &rows, &dest)) {
    if (!r.walk && rows.size() != 1) std::abort();
    for (const bootward::ReplyRow& row : rows)
      for (const bootward::ReplyValue& v : row)
        if (v.oid.size() >= bootward::kObjectIdWords) std::abort();
  }
  return 0;
}
