// The platform's model and the call log, desktop-wide as the platform's own
// data is; the platform window, the client calls' handlers and the libraries
// share it.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "openview/addrdb.h"
#include "openview/testing.h"
#include "win/types.h"

namespace openview::detail {

struct MenuItem {
  short menu = 0;
  std::string text;
  WORD item = 0, kind = 0;
  short symbolType = 0;
};
struct Menu {
  short id = 0;
  std::string text;
};

// A node write begun by OVADL 44: what 42, 56 and 63 gave so far.
struct NodeWrite {
  std::string address;
  std::optional<std::string> symbol, objectId, description;
  std::optional<short> type;
};

struct Model {
  std::string mapName = "UNTITLED";  // the map's title (its "map" statement)
  std::string mapPath = "UNTITLED";  // the map file's absolute path without extension
  std::vector<testing::AdlEntry> adl;
  std::vector<testing::NameEntry> names;
  WORD told = 0;
  std::vector<testing::Object> objects;
  WORD currentObject = 0;
  std::vector<std::string> sources;
  std::vector<testing::Category> categories;
  std::vector<testing::Alarm> alarms;
  WORD nextInstance = 1;
  std::vector<Menu> menus;
  std::vector<MenuItem> items;
  std::vector<WORD> symbolTypes;
  std::vector<HWND> clients;
  std::vector<testing::CallRecord> log;
  std::map<std::string, std::deque<int>> injected;
  testing::TrapCounters traps;
  int trapPort = 0;
  std::vector<testing::Network> networks;
  std::vector<testing::Node> nodes;
  std::optional<NodeWrite> writing;
};
Model& M();

// The injected result of `call`, if one is waiting (it is taken).
std::optional<int> Injected(const std::string& call);
// Appends to the log; returns result.
int Log(const std::string& call, const std::string& args, int result);

// Parses a map file; false with the line and reason. Object addresses that
// are no address are left out and named in *skipped.
bool ParseMap(const std::string& text, Model& into, std::string* error, std::vector<std::string>* skipped = nullptr);
std::string MapText(const Model& m);

// An address text to the 35-byte address and back to its one text
// ("10.1.2.3", "0000002A:00608C010203"); false when it is no address.
bool ParseAddress(const std::string& text, BYTE* ovAddress);
bool AddressText(const BYTE* ovAddress, std::string& text);
std::string CanonicalAddress(const std::string& text);  // empty when no address
bool SameText(const std::string& a, const std::string& b);  // ignoring case

// Every address of the address database: the map file's object addresses
// (how "map", under the object's type and selection name), then the bound
// and registered ones.
std::vector<testing::AdlEntry> AddressEntries(const Model& m);
// The address texts bound to (type, name).
std::vector<std::string> AddressesOf(const Model& m, short type, const std::string& name);
// The object carries the text as its selection name or as one of its addresses.
bool Carries(const Model& m, const testing::Object& o, const std::string& text);
testing::Object* FindObject(Model& m, WORD id);
// The name of the submap objects are placed in now ("Root" at the top).
std::string CurrentSubmap(const Model& m);
WORD NextId(const Model& m);
// One line of the "Network Map" window's object list, with the text of
// the object's addresses.
std::string ObjectLine(const testing::Object& o, const std::string& addresses);

// The map interface's requests and the object calls; nullopt for a number
// that is none of theirs.
std::optional<LRESULT> MapCall(WORD number, BYTE* record, DWORD size);
// "+219" for a client call, the function's name for the map interface's.
std::string CallName(WORD number);

// Bounded text out of a record field.
std::string Field(const BYTE* p, std::size_t size);
void PutField(BYTE* p, std::size_t size, const std::string& text);

// Re-draws the platform window's lists.
void Refresh();
// Re-draws only the address database list's line of one node that changed
// or was added: a synchronisation changes a few nodes at a time, and
// redrawing every line for each change made it take n * n steps.
void RefreshNode(DWORD id);
// A node's line in that list.
std::string NodeLine(const testing::Node& n);

// The address database's networks and nodes (addrdb.cpp): their map
// statements (true when the line is one; a fault in why), their text, the
// client calls +266 and +267, the discovery settings' defaults, and the node
// of an address and a node's type for OVADL 33 and 27.
bool ParseAdlStatement(const std::vector<std::string>& fields, Model& m, std::string& why);
std::string AdlText(const Model& m);
std::optional<LRESULT> AdlCall(WORD number, BYTE* record, DWORD size, HWND platform);
void PrepareDiscovery(const std::string& settings);
std::optional<DWORD> AdlNodeOf(const std::string& address);
std::optional<short> AdlNodeType(DWORD id);

}  // namespace openview::detail
