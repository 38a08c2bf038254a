// The address database as an application keeping its tables in step with it
// uses it: walking networks and their nodes, routers, names, creating
// networks, writing and removing nodes; the map file's statements; the
// current submap and main window; the console's open asking for a
// synchronisation; the discovery schedule's defaults.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "openview/addrdb.h"
#include "openview_fixture.h"
#include "ui/script_testing.h"
#include "win/controls.h"

namespace {

using namespace ovtest;
using namespace openview;

// Fields are separated by tabs. A node line gives network, address, type, flags, object id,
// symbol, user name, description and poll flag. The set includes a network without a name, one
// whose address is neither IP nor IPX, and a node whose address cannot be parsed, so the tests
// meet these cases too.
const char* const kAdl =
    "map\tadl\n"
    "object\t7\t8968\tRoot\t1,1,1,1\t10.1.0.0\tLab\t10.1.0.0\n"
    "network\t10.1.0.0\tLAB NET\n"
    "network\t0000002A:000000000000\t\n"
    "network\tx25:3110\tOdd\n"
    "node\t1\t10.1.0.5\t8973\t1\t1.3.6.1.4.1.63217.3.1\tHUB\thub-5\tA hub\t0\n"
    "node\t1\t10.1.0.9\t8976\t0\t\tRouter\t\t\t0\n"
    "node\t2\t0000002A:00608C010203\t8973\t2\t\t\t\t\t0\n"
    "node\t1\tnot-an-address\t8981\t0\t\t\t\t\t0\n";

constexpr DWORD kN1 = kFirstNodeId, kN2 = kFirstNodeId + 1, kN3 = kFirstNodeId + 2, kN4 = kFirstNodeId + 3;

// Uses EXPECT because ASSERT cannot return from a function with a value; after a failure the test
// goes on with whatever the buffer holds.
std::vector<BYTE> Adl(const char* text) {
  std::vector<BYTE> a(kAdlAddressSize);
  EXPECT_EQ(OVAdlAddress(text, a.data()), 0) << text;
  return a;
}

class AddressDatabase : public Platform {
 protected:
  // The assertion is fatal, so a test body does not run on a map that failed to load.
  void SetUp() override {
    Platform::SetUp();
    std::string error;
    ASSERT_TRUE(ovt::LoadMap(kAdl, &error)) << error;
  }
};

TEST_F(AddressDatabase, WalksNetworksTheirNodesAndTheRouters) {
  std::vector<std::string> networks;
  char text[kAddressText];
  // A walk starts at position 0; each successful call stores the id it found, which is the
  // position for the next call, and a nonzero result ends the walk.
  for (DWORD pos = 0; OVAdlNextNetwork(&pos, text) == 0;) networks.push_back(std::to_string(pos) + " " + text);
  EXPECT_EQ(networks, (std::vector<std::string>{"1 10.1.0.0", "2 0000002A:000000000000", "3 x25:3110"}));

  // Network 3 exists but has no nodes and network 9 does not exist; both walks end at their first
  // call.
  struct Case {
    DWORD network;
    std::vector<DWORD> nodes;
  } cases[] = {{1, {kN1, kN2, kN4}}, {2, {kN3}}, {3, {}}, {9, {}}};
  for (const auto& c : cases) {
    std::vector<DWORD> got;
    // Starts at 1 for the failing call that ends the loop, so network 1 with its three nodes comes
    // to 4.
    int calls = 1;
    for (DWORD pos = 0; OVAdlNextNode(c.network, &pos) == 0; ++calls) got.push_back(pos);
    EXPECT_EQ(got, c.nodes) << c.network;
    EXPECT_EQ(std::size_t(calls), c.nodes.size() + 1);  // the last call fails
  }
  std::vector<DWORD> routers;
  for (DWORD cursor = 0; OVAdlNextRouter(&cursor) == 0;) routers.push_back(cursor);
  // The router walk crosses networks and goes by type: 8976 and 8981 are returned, the two nodes
  // of type 8973 are not.
  EXPECT_EQ(routers, (std::vector<DWORD>{kN2, kN4}));

  // The variables start with values the node does not have, so a field the call leaves unwritten
  // fails the checks below.
  DWORD network = 7;
  char user[kUserNameText], address[kAddressText], oid[kObjectIdText];
  WORD flags = 9, poll = 9;
  ASSERT_EQ(OVAdlNodeDetails(kN1, &network, user, address, oid, &flags, &poll), 0);
  EXPECT_EQ(network, 1u);
  EXPECT_STREQ(user, "hub-5");
  EXPECT_STREQ(address, "10.1.0.5");
  EXPECT_STREQ(oid, "1.3.6.1.4.1.63217.3.1");
  EXPECT_EQ(flags, 1);
  EXPECT_EQ(poll, 0);
  EXPECT_NE(OVAdlNodeDetails(kFirstNodeId + 99, &network, user, address, oid, &flags, &poll), 0);
  // The address text is the node's, also when it is no address (the caller skips it).
  ASSERT_EQ(OVAdlNodeDetails(kN4, nullptr, nullptr, address, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(address, "not-an-address");
}

TEST_F(AddressDatabase, FindsNetworksByTextOrAddressAndNamesThem) {
  struct Case {
    const char* text;
    DWORD network;  // 0: not found
  } cases[] = {{"10.1.0.0", 1},          {"0000002a-000000000000", 2}, {"X25:3110", 3},
               {"10.1.0.5", 0},          {"", 0},                       {"10.1.0.000", 1}};
  for (const auto& c : cases) {
    // Starts at 77 so that the check for 0 also shows that a failed search clears the id.
    DWORD id = 77;
    EXPECT_EQ(OVAdlFindNetwork(&id, c.text) == 0, c.network != 0) << c.text;
    EXPECT_EQ(id, c.network) << c.text;
  }
  DWORD id = 0;
  EXPECT_EQ(OVAdlFindNetwork(&id, Adl("10.1.0.0").data()), 0);
  EXPECT_EQ(id, 1u);
  const BYTE none[kAdlAddressSize] = {};
  EXPECT_NE(OVAdlFindNetwork(&id, none), 0);

  char name[kNameText];
  ASSERT_EQ(OVAdlNetworkName(1, "10.1.0.0", name), 0);
  EXPECT_STREQ(name, "LAB NET");
  EXPECT_NE(OVAdlNetworkName(1, "0000002A:000000000000", name), 0);  // not that network's address
  EXPECT_NE(OVAdlNetworkName(9, "10.1.0.0", name), 0);

  // Result 1 means an unknown network, 2 a refused name. 79 characters is the longest name taken
  // and 80 the first refused; a tab is refused, being the separator between fields in the map
  // file.
  struct Rename {
    DWORD network;
    std::string name;
    int result;
  } renames[] = {{2, "IPX NET", 0}, {2, "", 2}, {2, std::string(79, 'n'), 0}, {2, std::string(80, 'n'), 2},
                 {2, "a\tb", 2},    {9, "X", 1}};
  for (const auto& r : renames) EXPECT_EQ(OVAdlSetNetworkName(r.network, r.name.c_str()), r.result) << r.name;
  // The refused renames that followed left the last accepted name in place.
  EXPECT_EQ(ovt::Networks()[1].name, std::string(79, 'n'));
}

TEST_F(AddressDatabase, CreatesANetworkOnlyForANewAddress) {
  struct Case {
    const char* text;
    int check, create;
  } cases[] = {{"10.2.0.0", 0, 0}, {"10.2.0.0", 1, 1}, {"10.1.0.0", 1, 1}, {"0000002B:000000000000", 0, 0}};
  for (const auto& c : cases) {
    std::vector<BYTE> a = Adl(c.text);
    // Starts at 99, so the 0 expected after a refusal must have been written by the call.
    DWORD id = 99;
    EXPECT_EQ(OVAdlCheckNewNetwork(a.data()), c.check) << c.text;
    EXPECT_EQ(OVAdlCreateNetwork(&id, a.data()), c.create) << c.text;
    if (c.create == 0) {
      EXPECT_EQ(id, ovt::Networks().back().id);
      EXPECT_EQ(ovt::Networks().back().address, c.text);
    } else {
      EXPECT_EQ(id, 0u);
    }
  }
  const BYTE none[kAdlAddressSize] = {};
  DWORD id = 0;
  EXPECT_EQ(OVAdlCheckNewNetwork(none), 2);
  EXPECT_EQ(OVAdlCreateNetwork(&id, none), 2);
  // Three networks from the map and two created here; the refused attempts added none.
  EXPECT_EQ(ovt::Networks().size(), 5u);
  EXPECT_EQ(ovt::Networks()[3].id, 4u);
}

TEST_F(AddressDatabase, WritesNewAndKnownNodesAndRemovesThem) {
  // A new node joins the network that holds its address.
  struct Case {
    const char* address;
    DWORD network;
  } cases[] = {{"10.1.0.77", 1}, {"0000002A:00608C0102FF", 2}, {"10.10.0.77", 0}, {"10.2.0.1", 0}};
  for (const auto& c : cases) {
    // A write is a sequence: OVAdlBeginWrite names the address, the setters collect fields, and
    // OVAdlWriteNode stores them. Until that last call the node is not there to be found.
    ASSERT_EQ(OVAdlBeginWrite(Adl(c.address).data(), 0), 0);
    ASSERT_EQ(OVAdlSetSymbolOfObjectId("HUB", "1.3.6.1.4.1.63217.3.1"), 0);
    ASSERT_EQ(OVAdlSetDescription("Tessaron 46k Hub", 8988), 0);
    ASSERT_EQ(OVAdlWriteNode(1), 0);
    DWORD node = 0;
    ASSERT_EQ(OVAdlFindNode(Adl(c.address).data(), nullptr, &node), 0) << c.address;
    const ovt::Node n = ovt::Nodes().back();
    EXPECT_EQ(node, n.id);
    EXPECT_EQ(n.network, c.network) << c.address;
    short type = 0;
    EXPECT_EQ(OVAdlNodeType(node, &type), 0);
    EXPECT_EQ(type, 8988);
    EXPECT_EQ(n.symbol, "HUB");
    EXPECT_EQ(n.objectId, "1.3.6.1.4.1.63217.3.1");
    EXPECT_EQ(n.pollFlag, 1);
  }

  // A known node keeps what the write does not give.
  ASSERT_EQ(OVAdlBeginWrite(Adl("10.1.0.5").data(), 0), 0);
  // Nothing but the poll flag is given, so symbol and type must still be those from the map.
  ASSERT_EQ(OVAdlWriteNode(2), 0);
  ovt::Node hub = ovt::Nodes()[0];
  EXPECT_EQ(hub.symbol, "HUB");
  EXPECT_EQ(hub.type, 8973);
  EXPECT_EQ(hub.pollFlag, 2);
  ASSERT_EQ(OVAdlBeginWrite(Adl("10.1.0.5").data(), 0), 0);
  // OVAdlSetSymbol, unlike OVAdlSetSymbolOfObjectId, gives no object id, so the old one must
  // survive the change of symbol.
  ASSERT_EQ(OVAdlSetSymbol("SWITCH"), 0);
  ASSERT_EQ(OVAdlSetDescription("A switch", 8992), 0);
  ASSERT_EQ(OVAdlWriteNode(0), 0);
  hub = ovt::Nodes()[0];
  EXPECT_EQ(hub.symbol, "SWITCH");
  EXPECT_EQ(hub.objectId, "1.3.6.1.4.1.63217.3.1");
  EXPECT_EQ(hub.type, 8992);

  // The user name comes from a poll entry's 40-byte label field.
  BYTE entry[189] = {};
  std::memcpy(entry, "Core hub", 8);
  EXPECT_EQ(OVAdlSetUserName(kN1, 0, entry), 0);
  EXPECT_EQ(ovt::Nodes()[0].userName, "Core hub");
  // The longest label that fits: 39 characters, with the zero in the field's last byte still
  // there.
  std::memset(entry, 'L', 39);
  EXPECT_EQ(OVAdlSetUserName(kN1, 0, entry), 0);
  EXPECT_EQ(ovt::Nodes()[0].userName, std::string(39, 'L'));
  // The same label that was accepted above is refused when the second argument is 1.
  EXPECT_EQ(OVAdlSetUserName(kN1, 1, entry), 2);
  std::memset(entry, 'M', 60);  // a label without its zero
  EXPECT_EQ(OVAdlSetUserName(kN1, 0, entry), 2);
  EXPECT_EQ(ovt::Nodes()[0].userName, std::string(39, 'L'));
  EXPECT_EQ(OVAdlSetUserName(kFirstNodeId + 99, 0, entry), 1);

  // Removal: 1 when the address had a node.
  EXPECT_EQ(OVAdlBeginWrite(Adl("10.1.0.9").data(), 1), 1);
  // The first call removed the node by itself, with no OVAdlWriteNode after it, so the second
  // finds nothing and returns 0.
  EXPECT_EQ(OVAdlBeginWrite(Adl("10.1.0.9").data(), 1), 0);
  DWORD node = 0;
  EXPECT_NE(OVAdlFindNode(Adl("10.1.0.9").data(), nullptr, &node), 0);
  EXPECT_NE(OVAdlNodeDetails(kN2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(AddressDatabase, NodesAreFoundByAddressAfterTheListChanged) {
  // Gives 0 for an address without a node, which cannot be mistaken for an id because node ids
  // start at kFirstNodeId.
  auto find = [](const char* address) {
    DWORD node = 0;
    return OVAdlFindNode(Adl(address).data(), nullptr, &node) == 0 ? node : 0;
  };
  // Looked up once before anything changes, so that an answer remembered from here would show as
  // wrong below.
  EXPECT_EQ(find("10.1.0.9"), kN2);
  // Removed and written again: the new node, not the one found before.
  ASSERT_EQ(OVAdlBeginWrite(Adl("10.1.0.9").data(), 1), 1);
  EXPECT_EQ(find("10.1.0.9"), 0u);
  ASSERT_EQ(OVAdlBeginWrite(Adl("10.1.0.9").data(), 0), 0);
  ASSERT_EQ(OVAdlSetSymbol("HUB"), 0);
  ASSERT_EQ(OVAdlSetDescription("A hub", 8973), 0);
  ASSERT_EQ(OVAdlWriteNode(0), 0);
  EXPECT_EQ(find("10.1.0.9"), ovt::Nodes().back().id);
  // The walk steps over the removed node and reaches the new one.
  std::vector<DWORD> walked;
  for (DWORD pos = 0; OVAdlNextNode(1, &pos) == 0;) walked.push_back(pos);
  // The rewritten node does not get its old id or place back: kN2 is gone and the new id comes
  // last.
  EXPECT_EQ(walked, (std::vector<DWORD>{kN1, kN4, ovt::Nodes().back().id}));
  // Nothing follows the highest position. A walk that simply added one would wrap to 0 and start
  // over.
  DWORD last = 0xFFFFFFFF;
  EXPECT_NE(OVAdlNextNode(1, &last), 0);
  // Another map of as many nodes: its addresses, under the same ids.
  ASSERT_TRUE(ovt::LoadMap("network\t10.1.0.0\tLAB\nnode\t1\t10.1.0.50\t8973\t0\t\t\t\t\t0\n"
                           "node\t1\t10.1.0.5\t8973\t0\t\t\t\t\t0\nnode\t1\t10.1.0.51\t8973\t0\t\t\t\t\t0\n"
                           "node\t1\t10.1.0.52\t8973\t0\t\t\t\t\t0\n"));
  EXPECT_EQ(find("10.1.0.50"), kN1);
  EXPECT_EQ(find("10.1.0.5"), kN2);
  EXPECT_EQ(find("10.1.0.9"), 0u);
}

// The platform window's "Address database" list, line by line.
std::vector<std::string> WindowLines() {
  // Read back from the list box through messages, so the comparison is with what the window really
  // shows and not with the model behind it.
  HWND list = GetDlgItem(PlatformWindow(), 106);
  std::vector<std::string> lines;
  const LRESULT count = SendMessage(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char text[512] = {};
    win::ScopedFarToken buffer(text, sizeof text);
    SendMessage(list, LB_GETTEXT, WPARAM(i), buffer.lParam());
    lines.push_back(text);
  }
  return lines;
}

// What the list must show: the address entries and names, then the networks
// and nodes.
std::vector<std::string> ModelLines() {
  // The order of the three groups is part of the check, since the lists are compared line by line.
  std::vector<std::string> lines;
  for (const auto& e : ovt::AddressDatabase())
    lines.push_back(std::to_string(e.type) + " " + e.name + " " + e.address + " (" + e.how + ")");
  for (const auto& e : ovt::Names())
    lines.push_back("name " + e.name + " " + std::to_string(e.type) + " (" + e.how + ")");
  for (const auto& l : ovt::NodeList()) lines.push_back(l);
  return lines;
}

// The window redraws only the lines of the nodes changed or added since its
// last redraw, and every line when anything else changed: after each mix of
// changes (made from a client's task, so the redraws come posted) it shows
// what a whole redraw would.
TEST_F(AddressDatabase, TheWindowsListFollowsEveryChange) {
  RunInTask([&] {
    ASSERT_TRUE(StartClient());
    // Pumps messages for up to two seconds, because the posted redraws arrive only while the queue
    // is served. On a timeout the lists are compared once more, so that the failure prints their
    // differences.
    auto shows = [] {
      if (PumpUntil([] { return WindowLines() == ModelLines(); }, std::chrono::seconds(2))) return true;
      EXPECT_EQ(WindowLines(), ModelLines());
      return false;
    };
    BYTE entry[189] = {};
    auto name = [&](DWORD node, const char* text) {
      // The entry is shared by all calls; without clearing it, "middle" written after "first
      // again" would keep the longer text's end.
      std::memset(entry, 0, sizeof entry);
      std::memcpy(entry, text, std::strlen(text));
      ASSERT_EQ(OVAdlSetUserName(node, 0, entry), 0);
    };
    auto write = [](const char* address, const char* symbol, WORD poll) {
      ASSERT_EQ(OVAdlBeginWrite(Adl(address).data(), 0), 0);
      ASSERT_EQ(OVAdlSetSymbol(symbol), 0);
      ASSERT_EQ(OVAdlWriteNode(poll), 0);
    };
    ASSERT_TRUE(shows());

    // Known nodes changed, first and last of the list, one twice.
    name(kN1, "first");
    name(kN4, "last");
    write("0000002A:00608C010203", "HUB", 1);
    // Both changes to kN1 fall before the next redraw, which must show the later text.
    name(kN1, "first again");
    ASSERT_TRUE(shows());
    // New nodes, named after they were written, with a known one between.
    write("10.1.0.77", "HUB", 1);
    name(kN3, "middle");
    write("10.1.0.78", "SWITCH", 0);
    // The node was added and then changed with no redraw between, so its new line must already
    // carry the name.
    name(ovt::Nodes().back().id, "newest");
    ASSERT_TRUE(shows());
    // A node removed (every line), a change before and after it.
    name(kN4, "before");
    EXPECT_EQ(OVAdlBeginWrite(Adl("10.1.0.9").data(), 1), 1);
    // The removal has moved the lines behind the removed node up by one; this change and the one
    // made before it must both land on the right lines.
    name(kN1, "after");
    write("10.1.0.79", "HUB", 0);
    ASSERT_TRUE(shows());
    // A network created and renamed: the lines above the nodes move.
    write("10.1.0.80", "HUB", 0);
    DWORD network = 0;
    ASSERT_EQ(OVAdlCreateNetwork(&network, Adl("10.7.0.0").data()), 0);
    ASSERT_EQ(OVAdlSetNetworkName(network, "SEVEN"), 0);
    name(kN3, "moved");
    ASSERT_TRUE(shows());
    // Many nodes at once, each written twice.
    for (int i = 1; i <= 40; ++i) {
      const std::string address = "10.7.0." + std::to_string(i);
      write(address.c_str(), "HUB", 0);
      // The first write adds the node and this one changes it, so 80 writes must leave 40 new
      // lines, each with the second symbol.
      write(address.c_str(), "ROUTER", 1);
    }
    ASSERT_TRUE(shows());
  });
}

// The cases run in order and share one pending write, so moving a case changes the results after
// it. The numbers in the labels are those of the calls: 41 writes the node, 42 and 56 set its
// symbol, 63 its description, and 44 begins the write.
TEST_F(AddressDatabase, ANodeWriteNeedsItsBeginningAndFieldsThatFit) {
  struct Case {
    const char* what;
    // Held as a function so that the call happens in the loop below and not while the table is
    // being built.
    std::function<int()> call;
    int result;
  } cases[] = {
      {"41 alone", [] { return OVAdlWriteNode(0); }, 1},
      {"42 alone", [] { return OVAdlSetSymbol("HUB"); }, 1},
      {"56 alone", [] { return OVAdlSetSymbolOfObjectId("HUB", "1.3"); }, 1},
      {"63 alone", [] { return OVAdlSetDescription("d", 1); }, 1},
      {"44 flag 2", [] { return OVAdlBeginWrite(Adl("10.1.0.5").data(), 2); }, kErrBadValue},
      {"41 after a refused 44", [] { return OVAdlWriteNode(0); }, 1},
      {"44", [] { return OVAdlBeginWrite(Adl("10.1.0.6").data(), 0); }, 0},
      {"empty symbol", [] { return OVAdlSetSymbol(""); }, 2},
      {"long symbol", [] { return OVAdlSetSymbol(std::string(40, 's').c_str()); }, 2},
      {"long description", [] { return OVAdlSetDescription(std::string(128, 'd').c_str(), 1); }, 2},
      {"41", [] { return OVAdlWriteNode(0); }, 0},
      {"41 again", [] { return OVAdlWriteNode(0); }, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.result) << c.what;
  EXPECT_EQ(ovt::Nodes().back().address, "10.1.0.6");
  // The refused symbols and description did not end the write: the node was stored without them.
  // The successful write did end it, which is why the second 41 returns 1.
  EXPECT_EQ(ovt::Nodes().back().symbol, "");
  const BYTE none[kAdlAddressSize] = {};
  EXPECT_EQ(OVAdlBeginWrite(none, 0), 2);
  // Removing by an empty address is no error; it returns 0, as for an address that has no node.
  EXPECT_EQ(OVAdlBeginWrite(none, 1), 0);
}

TEST_F(AddressDatabase, CallsAreLoggedAndAnInjectedResultIsTakenOnce) {
  ovt::ClearCallLog();
  // Replaces the result of the next OVADL 40 only. That call returns 5 without moving the
  // position, so the call after it still finds the first network.
  ovt::InjectResult("OVADL 40", 5);
  DWORD pos = 0;
  char text[kAddressText];
  EXPECT_EQ(OVAdlNextNetwork(&pos, text), 5);
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(OVAdlNextNetwork(&pos, text), 0);
  EXPECT_EQ(OVAdlDiscoveryEnded(HWND()), 1);
  std::vector<std::string> log;
  for (const auto& r : ovt::CallLog()) log.push_back(r.call + " " + r.args + " = " + std::to_string(r.result));
  // An injected call is logged with the word injected in place of its arguments; a normal one
  // shows the position it started from and the address it found.
  EXPECT_EQ(log, (std::vector<std::string>{"OVADL 40 injected = 5", "OVADL 40 0 10.1.0.0 = 0", "OVADL 47 0 = 1"}));
}

TEST_F(AddressDatabase, TheMapFileKeepsNetworksAndNodesAndRefusesBadOnes) {
  EXPECT_EQ(ovt::NodeList(),
            (std::vector<std::string>{
                "network 1 10.1.0.0 \"LAB NET\"", "network 2 0000002A:000000000000 \"\"", "network 3 x25:3110 \"Odd\"",
                "node 65536 10.1.0.5 type 8973 symbol \"HUB\" oid 1.3.6.1.4.1.63217.3.1 flags 1 poll 0 user "
                "\"hub-5\" \"A hub\"",
                "node 65537 10.1.0.9 type 8976 symbol \"Router\" oid - flags 0 poll 0 user \"\" \"\"",
                "node 65538 0000002A:00608C010203 type 8973 symbol \"\" oid - flags 2 poll 0 user \"\" \"\"",
                "node 65539 not-an-address type 8981 symbol \"\" oid - flags 0 poll 0 user \"\" \"\""}));
  struct Case {
    std::string line, why;
  } cases[] = {
      {"network\t10.9.0.0", "a network has an address and a name"},
      {"network\t\tX", "a network address has 1 to 65 characters"},
      {"network\t10.9.0.0\t" + std::string(80, 'n'), "a network name has at most 79 characters"},
      {"node\t1\t10.9.0.1\t1\t0\t\t\t\t0", "a node has nine fields"},
      {"node\t9\t10.9.0.1\t1\t0\t\t\t\t\t0", "a node of no network"},
      {"node\t1\t10.9.0.1\tx\t0\t\t\t\t\t0", "bad object type"},
      {"node\t1\t10.9.0.1\t1\t70000\t\t\t\t\t0", "bad flag word"},
      {"node\t1\t10.9.0.1\t1\t0\t\t" + std::string(40, 's') + "\t\t\t0", "a node text is too long"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ovt::LoadMap("network\t10.9.0.0\tN\n" + c.line + "\n", &error)) << c.line;
    EXPECT_EQ(error, "line 2: " + c.why) << c.line;
  }
  EXPECT_EQ(ovt::Networks().size(), 3u);  // a refused map changes nothing
}

TEST_F(AddressDatabase, TheConsoleOpenAsksForASynchronisationWithItsCode) {
  const std::filesystem::path map = station_.root() / "adl.map";
  std::ofstream(map) << kAdl;
  RunInTask([&] {
    HWND client = StartClient();
    ASSERT_TRUE(client);
    // Builds the script lines for one console command: the text is typed into the window's control
    // 100, then its button 1 is clicked.
    auto line = [](const std::string& command) {
      return "type \"Network Map\" 100 \"" + command + "\"\nclick \"Network Map\" 1\n";
    };
    // Four opens: without a code, with code 7, with a code that is no number, and of a file that
    // does not exist. The last two each bring up a box that must be answered before the script can
    // go on.
    std::string error = ui::testing::PlayToEnd(line("open " + map.string()) + line("open " + map.string() + " 7") +
                                               line("open " + map.string() + " seven") + "answer box ok\n" +
                                               line("open " + (station_.root() / "none.map").string()) +
                                               "answer box ok\n" + "wait text \"Network Map\" \"node 65536\"\n");
    ASSERT_EQ(error, "");
    // The notices reach the client through its message queue, so it is pumped until both have come
    // or two seconds have passed.
    PumpUntil([] { return Got().withArgs.size() >= 2; }, std::chrono::seconds(2));
    ASSERT_EQ(Got().withArgs.size(), 2u);
    for (const auto& n : Got().withArgs) EXPECT_EQ(n.number, 103u);
    // An open without a code sends 1; a code that was given is passed on unchanged. The two
    // refused opens sent nothing, hence exactly two notices.
    EXPECT_EQ(Got().withArgs[0].wParam, 1);
    EXPECT_EQ(Got().withArgs[1].wParam, 7);

    // The current submap's window is the platform's main window.
    char submap[kAddressText] = {};
    HWND window, main;
    ASSERT_EQ(OVGetCurrentSubmap(submap, &window), 0);
    EXPECT_STREQ(submap, "Root");
    ASSERT_EQ(OVGetMainWindow(&main), 0);
    EXPECT_EQ(window, PlatformWindow());
    EXPECT_EQ(main, PlatformWindow());

    // The discovery schedule's defaults are written once.
    char settings[260] = {}, state[16] = {}, timers[64] = {};
    // The settings file is found through the user's profile, then the schedule is read from that
    // file.
    GetProfileString("OpenView", "OViniString", "", settings, sizeof settings);
    GetPrivateProfileString("Discovery", "SchedState", "", state, sizeof state, settings);
    GetPrivateProfileString("Discovery", "SchedTimers", "", timers, sizeof timers, settings);
    EXPECT_STREQ(state, "1");
    EXPECT_STREQ(timers, "0");
    HWND platform = PlatformWindow();
    OVClientExit();
    SendMessage(platform, WM_CLOSE, 0, 0);
  });
}

}  // namespace
