// The map platform's calls as the bridge's adding and map-object code uses
// them: one place that knows the platform's client calls and libraries, so
// that code reads as the steps it takes. Every call returns 0 on success.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "win/types.h"

namespace maplink::ov {

using Position = std::array<short, 4>;

// +275 sub-kind 2: the current object; sub-kind 1: tells the platform a value.
int CurrentObject(WORD* object);
int TellQueued(WORD value);
// +260: an object's label text and word.
int ObjectLabelWord(WORD object, std::string* label, WORD* word);
// +274 sub-kind 3: an object's name; sub-kind 2: the submap of a name; sub-kind
// 7: the objects of a submap.
int ObjectName(WORD object, std::string* name);
int SubmapOfName(const std::string& name, WORD* submap);
int SubmapObjects(WORD submap, std::vector<WORD>* objects);
// +241: drops a new object.
int DropObject(const std::string& name, WORD object, WORD type);
// +257: the next object of a type carrying `name` (cursor from -1), and the
// name it is known by.
int NextOfType(WORD type, const std::string& name, long* cursor, WORD* object, std::string* found);
// +222, +224, +293, +297.
int SetObjectText(WORD object, const std::string& text);
int SetObjectLabel(WORD object, const std::string& label);
int GetObjectLabel(WORD object, std::string* label);
int ObjectPosition(WORD object, Position* position);
// +294: creates an object of `type` in the submap named `submap`.
int CreateObject(const std::string& submap, WORD type, const Position& position, WORD kindValue,
                 const std::string& address, const std::string& label);
// +239: a network's name (309 counts as success for the caller to decide).
int NetworkName(const std::string& name, WORD type);
// +286.
int SetIcon(WORD object, const std::string& path);

// The client's address database: registration of an OpenView address for a
// (type, name), and the addresses registered under a name (as texts).
int RegisterAddress(const BYTE* ovAddress, WORD type, const std::string& name);
int AddressesOfName(const std::string& name, std::vector<std::string>* addresses);

// The map-object calls.
int NextMapObject(long* cursor, WORD* object);
int TypeAndName(WORD object, WORD* type, std::string* name);
int Label(WORD object, std::string* label);
int AddressesOf(WORD type, const std::string& name, std::vector<std::string>* addresses);
int Children(WORD object, std::vector<WORD>* children);
int ObjectOfName(const std::string& name, WORD* object);
int ObjectsWithAddress(WORD type, const std::string& address, std::vector<WORD>* objects);
int SetLabel(WORD object, const std::string& label);
int ChangeName(WORD object, const std::string& name);
int Bind(const BYTE* ovAddress, WORD type, const std::string& name, WORD flag);
int CreateSymbol(WORD parent, WORD type, const Position& position, const std::string& label,
                 const std::string& name);
int ChangeSymbolType(WORD object, WORD type);
int RegisterName(const std::string& name, WORD type);

// OVLIB 122: address text to the platform's network address (kNetAddress bytes).
constexpr std::size_t kNetAddress = 35;
int TextToNetAddress(const std::string& text, BYTE* out);
// OVADL 24: the network address text the bridge parses, of an address text.
int AdlNetworkText(const std::string& text, std::string* out);
// OVADL 73: a deferred "ALL NETS" registration.
int AdlAllNets(const std::string& address, const std::string& name, WORD type);
// OVADL 75: the address database's entries (address text, object type).
struct AdlEntry {
  std::string address;
  WORD type = 0;
};
int AdlEntries(std::vector<AdlEntry>* entries);

// OVADL: the address database's networks and nodes.
int AdlNextNetwork(DWORD* position, std::string* address);  // 40
int AdlFindNetwork(const std::string& address, DWORD* network);  // 10
int AdlNetworkName(DWORD network, const std::string& address, std::string* name);  // 12
int AdlSetNetworkName(DWORD network, const std::string& name);  // 25
// 51 and 4: a network of an address that has none.
int AdlCheckNewNetwork(const BYTE* adlAddress);
int AdlCreateNetwork(const BYTE* adlAddress, DWORD* network);
// 62: *node (0 starts) steps to the network's next node.
int AdlNextNode(DWORD network, DWORD* node);
struct AdlNode {
  std::string address, objectId;
  WORD flags = 0;
};
int AdlNodeDetails(DWORD node, AdlNode* details);  // 37
int AdlNodeType(DWORD node, WORD* type);  // 27
int AdlFindNode(const BYTE* adlAddress, DWORD* node);  // 33
// A node write: 44 begins it (flag 1 removes the node instead: 1 when it
// did), 56 or 42 the symbol (with the object identifier text when there is
// one), 63 the description and type, 41 writes it.
int AdlBeginWrite(const BYTE* adlAddress, WORD flag);
int AdlSetSymbol(const std::string& symbol, const std::string& objectId);
int AdlSetDescription(const std::string& description, WORD type);
int AdlWriteNode(WORD pollFlag);
int AdlSetUserName(DWORD node, const BYTE* pollEntry);  // 69
// 17 then 37: the next router's address text.
int AdlNextRouter(DWORD* cursor, std::string* address);
int AdlArpEnded(HWND window);  // 47

}  // namespace maplink::ov
