// OVADL's networks and nodes.
#include "openview/addrdb.h"

namespace openview {

int OVGetCurrentSubmap(char*, HWND*) { return 1; }
int OVGetMainWindow(HWND*) { return 1; }
int OVAdlNextNetwork(DWORD*, char*) { return 1; }
int OVAdlFindNetwork(DWORD*, const char*) { return 1; }
int OVAdlFindNetwork(DWORD*, const BYTE*) { return 1; }
int OVAdlNetworkName(DWORD, const char*, char*) { return 1; }
int OVAdlSetNetworkName(DWORD, const char*) { return 1; }
int OVAdlCheckNewNetwork(const BYTE*) { return 1; }
int OVAdlCreateNetwork(DWORD*, const BYTE*) { return 1; }
int OVAdlNextNode(DWORD, DWORD*) { return 1; }
int OVAdlNextRouter(DWORD*) { return 1; }
int OVAdlNodeDetails(DWORD, DWORD*, char*, char*, char*, WORD*, WORD*) { return 1; }
int OVAdlBeginWrite(const BYTE*, WORD) { return 0; }
int OVAdlSetSymbol(const char*) { return 1; }
int OVAdlSetSymbolOfObjectId(const char*, const char*) { return 1; }
int OVAdlSetDescription(const char*, short) { return 1; }
int OVAdlWriteNode(WORD) { return 1; }
int OVAdlSetUserName(DWORD, WORD, const BYTE*) { return 1; }
int OVAdlDiscoveryEnded(HWND) { return 0; }

namespace testing {
std::vector<Network> Networks() { return {}; }
std::vector<Node> Nodes() { return {}; }
std::vector<std::string> NodeList() { return {}; }
}  // namespace testing

}  // namespace openview
