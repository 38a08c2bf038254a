// The platform's address database as OVADL shows it: networks (an id, an
// address text, a name) and the nodes found in them (an id, the network, an
// address text, an object identifier text, a flag word, an object type, a
// symbol, a description, a user name and a poll flag). A map file fills it
// with its "network" and "node" statements; the calls below read and change
// it. Every call is logged ("OVADL n") and can be made to fail by injection.
//
// Ids: networks count from 1, nodes from kFirstNodeId (so they never meet
// the map's object ids, which OVADL 33 and 27 also answer for). Walk
// positions start at 0 and hold the id of the entry last given.
//
// Writing a node is a sequence: 44 (address, 0) begins it for an address,
// 42 or 56 give the symbol, 63 the description and type, 41 (poll flag)
// writes it (the node of that address is changed, else a new one joins the
// network that holds the address). 44 (address, 1) removes the node of the
// address instead and returns 1 when there was one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "win/types.h"

namespace openview {

constexpr DWORD kFirstNodeId = 0x10000;
constexpr std::size_t kObjectIdText = 128;     // dotted object identifier with its zero
constexpr std::size_t kSymbolText = 40;        // 42, 56
constexpr std::size_t kDescriptionText = 128;  // 63
constexpr std::size_t kUserNameText = 40;      // 69: a poll entry's label field
constexpr std::size_t kNetworkNameMax = 79;    // 12, 25 (kNameText with the zero)

// Client calls: the current submap's name (kAddressText) and its window; the
// platform's main window (the current submap's window, as the platform shows
// one submap at a time).
constexpr WORD kCallMainWindow = 267;
int OVGetCurrentSubmap(char* name, HWND* window);
int OVGetMainWindow(HWND* window);

// Ordinal 40: the network after *position (start with 0); 0 with its address
// text (kAddressText) while networks remain.
int OVAdlNextNetwork(DWORD* position, char* address);
// Ordinal 10: the network of an address text or of the 16-byte address
// form: 0 and its id when found.
int OVAdlFindNetwork(DWORD* network, const char* address);
int OVAdlFindNetwork(DWORD* network, const BYTE* address);
// Ordinal 12: the network's name (kNameText); the address text must be the
// network's. 0 on success.
int OVAdlNetworkName(DWORD network, const char* address, char* name);
// Ordinal 25: sets a network's name (1 to kNetworkNameMax characters).
int OVAdlSetNetworkName(DWORD network, const char* name);
// Ordinal 51: 0 when the 16-byte address can become a new network (an
// address no network has yet).
int OVAdlCheckNewNetwork(const BYTE* address);
// Ordinal 4: creates the network of the 16-byte address; 0 and its id.
int OVAdlCreateNetwork(DWORD* network, const BYTE* address);

// Ordinal 62: the node of the network after *position (start with 0); 0 with
// *position its id while nodes remain.
int OVAdlNextNode(DWORD network, DWORD* position);
// Ordinal 17: the router node after *cursor (start with 0): a node whose type
// is a router's (8976, 8977, 8981); 0 while routers remain.
int OVAdlNextRouter(DWORD* cursor);
// Ordinal 37: a node's details: its network, user name (kUserNameText),
// address text (kAddressText), object identifier text (kObjectIdText), flag
// word and poll flag; 0 on success. Any out-parameter may be null.
int OVAdlNodeDetails(DWORD node, DWORD* network, char* userName, char* address, char* objectId, WORD* flags,
                     WORD* pollFlag);

// Ordinal 44: begins a node write for the 16-byte address (flag 0: returns
// 0), or removes its node (flag 1: 1 when removed, 0 when there was none).
int OVAdlBeginWrite(const BYTE* address, WORD flag);
// Ordinal 42: the symbol of the node being written.
int OVAdlSetSymbol(const char* symbol);
// Ordinal 56: the symbol and object identifier text of the node being written.
int OVAdlSetSymbolOfObjectId(const char* symbol, const char* objectId);
// Ordinal 63: the description and object type of the node being written.
int OVAdlSetDescription(const char* description, short type);
// Ordinal 41: writes the node with the poll flag; 0 on success.
int OVAdlWriteNode(WORD pollFlag);
// Ordinal 69: a node's user name from a 189-byte poll entry's label (its
// first kUserNameText bytes); the second argument is reserved (0). 0 on
// success.
int OVAdlSetUserName(DWORD node, WORD reserved, const BYTE* pollEntry);
// Ordinal 47: the application tells the platform its discovery utility has
// ended.
int OVAdlDiscoveryEnded(HWND window);

namespace testing {

struct Network {
  DWORD id = 0;
  std::string address, name;
};
struct Node {
  DWORD id = 0, network = 0;
  std::string address, objectId;
  WORD flags = 0;
  short type = 0;
  std::string symbol, description, userName;
  WORD pollFlag = 0;
};
std::vector<Network> Networks();
std::vector<Node> Nodes();
// The window's lines of the address database's networks and nodes:
// "network ID ADDRESS "NAME"" and
// "node ID ADDRESS type T symbol "S" oid OID flags F poll P user "U" "DESCRIPTION"".
std::vector<std::string> NodeList();

}  // namespace testing

}  // namespace openview
