// A station for driving the real translator against real peers: its own
// station root in a temporary folder, the desktop on the real clock, the real
// link libraries, corlan.ini with the transport ports of the test, and a
// template library of the test's own ("PEERFORMS.DLL") whose templates are
// added in code. Records are built and read through the translator's record
// accessors. Everything a test calls that waits is bounded.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pduforms/template_builder.h"
#include "peer/process.h"
#include "translator/hpd.h"
#include "win/timers.h"
#include "win/types.h"

namespace peer {

constexpr char kPeerForms[] = "PEERFORMS.DLL";

struct XltrResult {
  UINT message = 0;  // WM_XLTR_RESULT, WM_XLTR_TRAPSENT or WM_XLTR_TRAP
  HGLOBAL record;
};

struct RecordSpec {
  WORD service = 1;
  std::size_t fixedSize = 0;
  WORD dataLen = 0;
  bool inlineData = true;  // else a separate hpd_hData block of dataLen bytes
  bool hasData = true;     // false: the translator gives the record its data area
  WORD tag = 1;
  WORD timeoutMs = 0;
  std::array<BYTE, 4> ip{127, 0, 0, 1};
  std::string community = "public";
  std::vector<std::uint8_t> fixed;  // initial fixed area (index fields)
  std::vector<std::uint8_t> data;   // initial data area
};

class XltrStation {
 public:
  // Outside any task: resets the desktop (the real clock unless told) and sets the station up.
  explicit XltrStation(win::ClockKind clock = win::ClockKind::Real);
  ~XltrStation();
  XltrStation(const XltrStation&) = delete;
  XltrStation& operator=(const XltrStation&) = delete;

  const std::filesystem::path& root() const { return dir_.path(); }
  // corlan.ini of the suite: [Tessaron] with the lines given and [Transport]
  // with the two ports.
  void Settings(std::uint16_t agentPort, std::uint16_t trapPort,
                const std::string& tessaronLines = "Protocols=IP\nStacks=WINSOCK\n");
  void AddTemplate(WORD service, const pduforms::TemplateBuilder& builder);

  // In a task: the translator with the reply window of this station; 0 on success.
  int Start(int trapMode = 0, HGLOBAL trapTable = HGLOBAL());
  void Stop();
  HWND reply() const { return reply_; }
  HWND xltr() const { return xltr_; }

  HGLOBAL MakeRecord(const RecordSpec& spec) const;
  // Posts the record and pumps until its result arrives (bounded); a null
  // record in the result when none came.
  XltrResult Run(HGLOBAL record, std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Everything that arrived at the reply window so far.
  static std::vector<XltrResult>& Results();
  bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);
  void PumpFor(std::chrono::milliseconds time);

 private:
  TempDir dir_{"xltr"};
  win::ClockKind clock_;
  HWND reply_;
  HWND xltr_;
};

// A locked view of a record; unlocks when it goes.
class RecordView {
 public:
  explicit RecordView(HGLOBAL record);
  ~RecordView();
  RecordView(const RecordView&) = delete;
  RecordView& operator=(const RecordView&) = delete;
  bool ok() const { return p_ != nullptr; }
  translator::HpdRef rec() const;
  BYTE status() const;
  std::uint8_t* fixed() const;
  std::uint8_t* inlineData(std::size_t fixedSize) const;

 private:
  HGLOBAL h_;
  std::uint8_t* p_;
};

// Frees a record and its separate data block.
void FreeRecord(HGLOBAL record);

// A pduforms OID from dotted text ("1.3.6.1.2.1.1.2").
pduforms::Oid16 Oid(const std::string& dotted);

}  // namespace peer
