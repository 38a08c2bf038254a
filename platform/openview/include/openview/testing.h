// Test access to the platform: load a map model, read the model and the log
// of every client and library call, make a call fail, and send the client
// windows the platform's notices.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "win/types.h"

namespace openview::testing {

struct CallRecord {
  std::string call;  // "+271" for a client call, "OVADL 54" for a library ordinal
  std::string args;  // the arguments as text (never a community or password)
  int result = 0;
};
std::vector<CallRecord> CallLog();
void ClearCallLog();
// The next `times` calls named `call` return `result` without acting.
void InjectResult(const std::string& call, int result, int times = 1);

struct Object {
  WORD id = 0;
  short type = 0;
  std::string submap, selection, label;
  std::vector<std::string> addresses;  // from the map file
  std::array<short, 4> position{};
  std::string icon;
};
// An address bound or registered for (type, name) in the address database.
struct AdlEntry {
  short type = 0;
  std::string name, address;
  std::string how;  // "bound", "registered" (the client's registration) or "ordinal 73"
};
struct NameEntry {
  std::string name;
  short type = 0;
  std::string how;  // "network" (+239) or "registered"
};
struct Alarm {
  WORD instance = 0;
  WORD severity = 0;  // the alarm's status
  WORD category = 0;
  short objType = 0;
  std::string address;
  std::array<BYTE, 8> key{};
};
struct Category {
  WORD id = 0, source = 0, index = 0;
  std::string name;
  DWORD value = 0;
};
struct TrapCounters {
  unsigned received = 0, announced = 0, filtered = 0, undecodable = 0, overflow = 0;
};

// Replaces the model with a map file's text; false with the bad line's
// number and reason.
bool LoadMap(const std::string& text, std::string* error = nullptr);
std::vector<Object> Objects();
std::vector<Alarm> Alarms();
std::vector<Category> Categories();
std::vector<std::string> AlarmSources();
std::vector<std::string> MenuItems();   // "menu text/item text id kind symbol"
std::vector<WORD> SymbolTypes();
std::vector<AdlEntry> AddressDatabase();
std::vector<NameEntry> Names();
// The open map's path without extension ("UNTITLED" for a new map).
std::string MapPath();
// The value the client told last with +275 sub-kind 1.
WORD ToldValue();
// The "Network Map" window's object lines as it shows them:
// "ID TYPE SELECTION [LABEL] in SUBMAP addresses ADDRESS(HOW),... icon PATH"
// (HOW: map, bound, registered, ordinal 73; no addresses or icon: left out).
std::vector<std::string> Rendering();
TrapCounters Traps();
// The trap port bound by the first registration (0 when none).
int TrapPort();
// Sends (+118, +122 with an alarm record of `instance`) or posts a notice to
// every client window.
void Notice(UINT number, WPARAM wParam, LPARAM lParam);
// Clears the model, the log, injections and counters (a desktop reset does too).
void Reset();

// A UDP port free on 127.0.0.1 right now, for the trap port; and a datagram
// sent to a loopback port, as an agent's trap would come.
std::uint16_t FreeLoopbackPort();
void SendDatagram(std::uint16_t port, const std::vector<std::uint8_t>& bytes);

}  // namespace openview::testing
