// The address database's network and node calls as the synchronisation uses
// them: texts in and out as strings, within the platform's sizes.
#include "openview/addrdb.h"
#include "openview/ov.h"
#include "ovmap.h"

namespace maplink::ov {

// The buffer starts zeroed and is copied whatever the result, so a call that fails without writing
// leaves an empty address; callers must go by the return code.
int AdlNextNetwork(DWORD* position, std::string* address) {
  char text[openview::kAddressText] = {};
  int r = openview::OVAdlNextNetwork(position, text);
  *address = text;
  return r;
}

int AdlFindNetwork(const std::string& address, DWORD* network) {
  return openview::OVAdlFindNetwork(network, address.c_str());
}

int AdlNetworkName(DWORD network, const std::string& address, std::string* name) {
  char text[openview::kNameText] = {};
  // Unlike the address in AdlNextNetwork, text left by a failed call is dropped here, so a
  // non-zero result always comes with an empty name.
  int r = openview::OVAdlNetworkName(network, address.c_str(), text);
  *name = r == 0 ? text : "";
  return r;
}

int AdlSetNetworkName(DWORD network, const std::string& name) {
  return openview::OVAdlSetNetworkName(network, name.c_str());
}

int AdlCheckNewNetwork(const BYTE* adlAddress) { return openview::OVAdlCheckNewNetwork(adlAddress); }

int AdlCreateNetwork(const BYTE* adlAddress, DWORD* network) {
  return openview::OVAdlCreateNetwork(network, adlAddress);
}

int AdlNextNode(DWORD network, DWORD* node) { return openview::OVAdlNextNode(network, node); }

int AdlNodeDetails(DWORD node, AdlNode* details) {
  char address[openview::kAddressText] = {}, objectId[openview::kObjectIdText] = {};
  WORD flags = 0;
  // Null is passed for the outputs not wanted here. The details are overwritten even on failure,
  // from buffers and flags that start at zero.
  int r = openview::OVAdlNodeDetails(node, nullptr, nullptr, address, objectId, &flags, nullptr);
  *details = AdlNode{address, objectId, flags};
  return r;
}

int AdlNodeType(DWORD node, WORD* type) {
  // The library works with a signed short; the cast back keeps the bits, so -1 reaches the caller
  // as 65535. AdlSetDescription casts the other way.
  short t = 0;
  int r = openview::OVAdlNodeType(node, &t);
  *type = WORD(t);
  return r;
}

int AdlFindNode(const BYTE* adlAddress, DWORD* node) {
  BYTE reserved[openview::kAdlAddressSize] = {};
  *node = 0;
  return openview::OVAdlFindNode(adlAddress, reserved, node);
}

// AdlSetSymbol, AdlSetDescription and AdlWriteNode take neither address nor node, so the entry
// they affect depends on the calls made before them.
int AdlBeginWrite(const BYTE* adlAddress, WORD flag) { return openview::OVAdlBeginWrite(adlAddress, flag); }

int AdlSetSymbol(const std::string& symbol, const std::string& objectId) {
  // An empty object id selects the call that takes the symbol alone.
  return objectId.empty() ? openview::OVAdlSetSymbol(symbol.c_str())
                          : openview::OVAdlSetSymbolOfObjectId(symbol.c_str(), objectId.c_str());
}

int AdlSetDescription(const std::string& description, WORD type) {
  return openview::OVAdlSetDescription(description.c_str(), short(type));
}

int AdlWriteNode(WORD pollFlag) { return openview::OVAdlWriteNode(pollFlag); }

int AdlSetUserName(DWORD node, const BYTE* pollEntry) { return openview::OVAdlSetUserName(node, 0, pollEntry); }

int AdlNextRouter(DWORD* cursor, std::string* address) {
  address->clear();
  // The stepped cursor doubles as the node id for the details lookup below. A non-zero step
  // returns early with the address already cleared.
  if (int r = openview::OVAdlNextRouter(cursor); r != 0) return r;
  char text[openview::kAddressText] = {};
  int r = openview::OVAdlNodeDetails(*cursor, nullptr, nullptr, text, nullptr, nullptr, nullptr);
  *address = text;
  return r;
}

int AdlArpEnded(HWND window) { return openview::OVAdlDiscoveryEnded(window); }

}  // namespace maplink::ov
