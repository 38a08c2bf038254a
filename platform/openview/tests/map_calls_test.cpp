// The object calls and the map interface as an application placing devices
// uses them: reading the map, creating, labelling and dropping objects, the
// address database, network names, renames, the map file, and the console's
// place, submap and saveas.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "openview_fixture.h"
#include "ui/script_testing.h"

namespace {

using namespace ovtest;
using namespace openview;

const char* const kLab =
    "map\tlab\n"
    "object\t7\t8968\tRoot\t10,20,30,40\t10.1.0.0\tLAB NET\t\n"
    "object\t8\t8973\t10.1.0.0\t5,6,7,8\thub-1\tHub one\t10.1.0.5,bogus\n"
    "object\t9\t8976\t10.1.0.0\t105,6,107,8\t10.1.0.9\tRouter\t10.1.0.9\n"
    "object\t10\t8969\tRoot\t1,1,1,1\tSEG-A\tSeg A\t\n"
    "current\t7\n";

// The ids of a list answer; the block is freed.
std::vector<WORD> TakeIds(WORD count, HGLOBAL block) {
  std::vector<WORD> ids;
  // An empty list comes back with a null block. The lock then fails and the result stays empty, so
  // callers need no case of their own for it.
  if (auto* p = static_cast<const BYTE*>(GlobalLock(block))) {
    // Ids are packed two bytes apiece, low byte first, so id i starts at byte 2 * i.
    for (WORD i = 0; i < count; ++i) ids.push_back(translator::ReadLe16(p + 2 * i));
    GlobalUnlock(block);
  }
  if (block) GlobalFree(block);
  return ids;
}

// The address texts of an address answer; the block is freed.
std::vector<std::string> TakeAddresses(WORD count, HGLOBAL block) {
  std::vector<std::string> out;
  if (auto* p = static_cast<const BYTE*>(GlobalLock(block))) {
    for (WORD i = 0; i < count; ++i) {
      char text[40];
      // An address that cannot be turned into text is left out. The result is then shorter than
      // count, and the caller's comparison shows it.
      if (OVNetAddrToString(p + kOvAddressSize * i, text, sizeof text) == 0) out.push_back(text);
    }
    GlobalUnlock(block);
  }
  if (block) GlobalFree(block);
  return out;
}

// Checks with EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
// function that returns one.
std::vector<WORD> Children(WORD id) {
  WORD count = 0;
  HGLOBAL list;
  EXPECT_EQ(MapChildren(id, &count, &list), 0);
  return TakeIds(count, list);
}

// Starts each test with the kLab map loaded, so ids, names and submaps in the tests can be read
// straight off that text.
class MapCalls : public Platform {
 protected:
  void SetUp() override {
    // The base resets the desktop and registers the platform program, and the map is loaded on top
    // of that. A failed load is a fatal failure in SetUp, so gtest skips the test body.
    Platform::SetUp();
    std::string error;
    ASSERT_TRUE(ovt::LoadMap(kLab, &error)) << error;
  }
};

TEST_F(MapCalls, ReadTheObjectsTheirSubmapsAndAddresses) {
  RunInTask([&] {
    StartClient();
    char text[kNameText] = {};
    WORD word = 0, id = 0, count = 0;
    ASSERT_EQ(OVObjectLabel(8, text, &word), 0);
    EXPECT_STREQ(text, "Hub one");
    EXPECT_EQ(word, 8973);
    ASSERT_EQ(OVObjectName(7, text), 0);
    EXPECT_STREQ(text, "10.1.0.0");  // the name of its submap
    for (const char* name : {"10.1.0.0", "lab net"}) {  // a selection name, else a label
      // Cleared on each pass, so the label lookup cannot succeed on the id left by the selection
      // name. The label is "LAB NET" in the map, so the second pass also shows that case is
      // ignored.
      id = 0;
      EXPECT_EQ(OVSubmapOfName(name, &id), 0) << name;
      EXPECT_EQ(id, 7) << name;
    }
    HGLOBAL list;
    ASSERT_EQ(OVSubmapObjects(7, &count, &list), 0);
    EXPECT_EQ(TakeIds(count, list), (std::vector<WORD>{8, 9}));
    // Object 8 exists but nothing lies in "hub-1". That is a success with count 0 and a null
    // block, unlike an unknown id, which gives kErrNoSuchObject.
    ASSERT_EQ(OVSubmapObjects(8, &count, &list), 0);  // an empty submap
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(list);
    EXPECT_EQ(Children(7), (std::vector<WORD>{8, 9}));
    ASSERT_EQ(OVGetLabel(9, text), 0);
    EXPECT_STREQ(text, "Router");
    short pos[4] = {};
    ASSERT_EQ(OVGetPosition(9, pos), 0);
    EXPECT_EQ(std::vector<short>(pos, pos + 4), (std::vector<short>{105, 6, 107, 8}));
    short type = 0;
    ASSERT_EQ(MapObjectInfo(8, &type, text), 0);
    EXPECT_EQ(type, 8973);
    EXPECT_STREQ(text, "hub-1");
    ASSERT_EQ(MapObjectOfName("SEG-A", &id), 0);
    EXPECT_EQ(id, 10);
    std::vector<long> walked;
    // The cursor is itself the id of the object just visited, and -1 stands before the first. The
    // size limit ends the loop should the cursor ever stop advancing.
    for (long at = -1; MapNextObject(&at) == 0 && walked.size() < 10;) walked.push_back(at);
    EXPECT_EQ(walked, (std::vector<long>{7, 8, 9, 10}));
    HGLOBAL block;
    ASSERT_EQ(MapAddresses(8973, "hub-1", &count, &block), 0);
    EXPECT_EQ(TakeAddresses(count, block), std::vector<std::string>{"10.1.0.5"});  // "bogus" was left out

    // Objects of a type by an address or a name, with the submap each lies in.
    struct Walk {
      // A row gives a type and a text to search by, and the id and submap name of each expected
      // match in order. An empty list means that the first step of the walk already fails.
      short type;
      const char* text;
      std::vector<std::pair<WORD, std::string>> found;
    } walks[] = {
        {8973, "10.1.0.5", {{8, "10.1.0.0"}}},
        {8968, "10.1.0.0", {{7, "Root"}}},
        {8976, "10.1.0.9", {{9, "10.1.0.0"}}},
        {8973, "10.1.0.9", {}},  // another type's address
        {8973, "10.1.0.6", {}},
    };
    for (const auto& w : walks) {
      std::vector<std::pair<WORD, std::string>> found;
      long cursor = -1;
      char submap[kAddressText];
      while (found.size() < 5 && OVNextObjectOfType(w.type, w.text, &cursor, &id, submap) == 0)
        found.emplace_back(id, submap);
      EXPECT_EQ(found, w.found) << w.type << " " << w.text;
      // The list form must agree with the walk. It differs when nothing matches: it still returns
      // 0, with an empty list, where the walk returns an error.
      ASSERT_EQ(MapObjectsWithAddress(w.type, w.text, &count, &list), 0);
      std::vector<WORD> ids;
      for (const auto& f : found) ids.push_back(f.first);
      EXPECT_EQ(TakeIds(count, list), ids) << w.type << " " << w.text;
    }
  });
}

TEST_F(MapCalls, CallsOnNoObjectFailAndChangeNothing) {
  // The whole map as text, compared again at the end, so a refused call that altered some object
  // on the way would show.
  const std::vector<std::string> before = ovt::Rendering();
  RunInTask([&] {
    StartClient();
    char text[kNameText];
    WORD word, count;
    HGLOBAL list;
    short pos[4] = {1, 2, 3, 4}, type;
    const std::pair<const char*, std::function<int()>> calls[] = {
        {"+260", [&] { return OVObjectLabel(99, text, &word); }},
        {"+274 3", [&] { return OVObjectName(99, text); }},
        {"+274 2", [&] { return OVSubmapOfName("nowhere", &word); }},
        {"+274 7", [&] { return OVSubmapObjects(99, &count, &list); }},
        {"+241", [&] { return OVDropObject("10.1.0.0", 99, 8973, ""); }},
        {"+241 another submap", [&] { return OVDropObject("Root", 8, 8973, ""); }},
        {"+241 another type", [&] { return OVDropObject("10.1.0.0", 8, 8974, ""); }},
        {"+222", [&] { return OVSetObjectText(99, "10.1.0.8"); }},
        {"+224", [&] { return OVSetLabel(99, "x"); }},
        {"+293", [&] { return OVGetLabel(99, text); }},
        {"+297", [&] { return OVGetPosition(99, pos); }},
        {"+286", [&] { return OVSetIcon(99, "hub.ico"); }},
        {"+294 no submap", [&] { return OVCreateObject("", 8973, pos, 28, "10.1.0.8", "x", &word); }},
        {"MapObjectInfo", [&] { return MapObjectInfo(99, &type, text); }},
        {"MapChildren", [&] { return MapChildren(99, &count, &list); }},
        {"MapObjectOfName", [&] { return MapObjectOfName("nowhere", &word); }},
        {"MapSetLabel", [&] { return MapSetLabel(99, "x"); }},
        {"MapChangeName", [&] { return MapChangeName(99, "x", 2); }},
        {"MapCreateSymbol", [&] { return MapCreateSymbol(99, 8973, pos, 28, "x", "10.1.0.8", &word); }},
        {"MapChangeSymbolType", [&] { return MapChangeSymbolType(99, 8978); }},
        {"MapNextObject", [&] {
           // Id 99 lies beyond the last object, 10, so there is no next one to step to.
           long at = 99;
           return MapNextObject(&at);
         }},
    };
    for (const auto& [what, call] : calls) EXPECT_EQ(call(), kErrNoSuchObject) << what;
    // The rows that name an object or submap here name one that exists. What is refused is a
    // value, such as an unknown sub-kind, an empty name or a flag out of range, so the code is
    // kErrBadValue instead of kErrNoSuchObject.
    const std::pair<const char*, std::function<int()>> refused[] = {
        {"+275 sub-kind 3", [&] { return OVCurrentObject(3, &word); }},
        {"+274 sub-kind 4", [&] {
           // The first byte is the sub-kind. The record has room for a full answer, so it is the 4
           // that gets refused and not the length, which would give kErrFailed as below.
           BYTE r[4 + 2 + kAddressText + 2 + 2 * kMaxListIds] = {4};
           return int(OVCall(kCallSubmap, r, sizeof r));
         }},
        {"+294 kind 27", [&] { return OVCreateObject("10.1.0.0", 8973, pos, 27, "10.1.0.8", "x", &word); }},
        {"+294 no name", [&] { return OVCreateObject("10.1.0.0", 8973, pos, 28, "", "x", &word); }},
        {"+222 no text", [&] { return OVSetObjectText(8, ""); }},
        {"MapChangeName flag 1", [&] { return MapChangeName(8, "hub-2", 1); }},
        {"MapCreateSymbol kind 0", [&] { return MapCreateSymbol(7, 8973, pos, 0, "x", "10.1.0.8", &word); }},
    };
    for (const auto& [what, call] : refused) EXPECT_EQ(call(), kErrBadValue) << what;
    // A record too short for its call.
    BYTE shortRecord[2] = {};
    // The length is refused with a code of its own, so a caller can tell a malformed record from a
    // bad value inside a whole one.
    EXPECT_EQ(OVCall(kCallCreateObject, shortRecord, sizeof shortRecord), kErrFailed);
    EXPECT_EQ(OVCall(kMapBindAddress, shortRecord, sizeof shortRecord), kErrFailed);
  });
  EXPECT_EQ(ovt::Rendering(), before);
}

TEST_F(MapCalls, AnInjectedResultIsTheCallsOnceAndChangesNothing) {
  RunInTask([&] {
    StartClient();
    const short pos[4] = {};
    WORD id;
    BYTE a[kOvAddressSize], record[kAdlRecordSize];
    // The database walk starts from position 0. Its three outputs are passed as null, which the
    // call accepts, since only the result matters here.
    DWORD position = 0;
    // The text of a row is the name under which the call is known to InjectResult, so it must
    // match exactly for the result to reach that call.
    const std::pair<const char*, std::function<int()>> calls[] = {
        {"+294", [&] { return OVCreateObject("10.1.0.0", 8973, pos, 28, "10.1.0.7", "x", &id); }},
        {"MapCreateSymbol", [&] { return MapCreateSymbol(7, 8973, pos, 28, "x", "10.1.0.7", &id); }},
        {"OVLIB 122", [&] { return OVStringToNetAddr("10.1.0.7", a); }},
        {"OVADL 24", [&] { return OVAdlAddressRecord("10.1.0.7", record); }},
        {"OVADL 73", [&] { return OVAdlRegisterName("10.1.0.7", "ALL NETS", 8969); }},
        {"OVADL 75", [&] { return OVAdlNextEntry(&position, nullptr, nullptr, nullptr); }},
    };
    for (const auto& [name, call] : calls) {
      // Counted before the injected call and compared before the second one, because the second
      // call really runs and may add an object or an address.
      const std::size_t objects = ovt::Objects().size(), addresses = ovt::AddressDatabase().size();
      ovt::InjectResult(name, 77);
      EXPECT_EQ(call(), 77) << name;
      EXPECT_EQ(ovt::Objects().size(), objects) << name;
      EXPECT_EQ(ovt::AddressDatabase().size(), addresses) << name;
      // The same arguments now succeed. This shows both that the injected result is used up after
      // one call and that the 77 did not come from bad arguments.
      EXPECT_EQ(call(), 0) << name;
    }
  });
}

TEST_F(MapCalls, ObjectsArePlacedLabelledChangedAndDropped) {
  RunInTask([&] {
    StartClient();
    const short pos[4] = {20, 20, 20, 20};
    WORD id = 0, symbol = 0;
    ASSERT_EQ(OVCreateObject("10.1.0.0", 8973, pos, 28, "10.1.0.7", "Hub seven", &id), 0);
    // New ids continue from the highest in the map: 10 in kLab, so 11 here and 12 for the symbol
    // below.
    EXPECT_EQ(id, 11);
    EXPECT_EQ(Children(7), (std::vector<WORD>{8, 9, 11}));
    ASSERT_EQ(OVSetObjectText(id, "10.1.0.8"), 0);
    ASSERT_EQ(OVSetLabel(id, "Hub eight"), 0);
    ASSERT_EQ(OVSetIcon(id, "symbols\\hub.ico"), 0);
    // This call names the submap by its object's id and takes the label before the selection name.
    // OVCreateObject takes the submap's name, then the selection name, then the label.
    ASSERT_EQ(MapCreateSymbol(7, 8978, pos, 28, "Symbol", "10.1.0.20", &symbol), 0);
    ASSERT_EQ(MapChangeSymbolType(symbol, 8979), 0);
    ASSERT_EQ(MapSetLabel(symbol, "Box"), 0);
    const std::vector<std::string> shown = ovt::Rendering();
    // A rendered line reads id, type, selection name, label in brackets, submap and, if one was
    // set, the icon. The text set by OVSetObjectText appears as the selection name.
    EXPECT_NE(std::find(shown.begin(), shown.end(), "11 8973 10.1.0.8 [Hub eight] in 10.1.0.0 icon symbols\\hub.ico"),
              shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "12 8979 10.1.0.20 [Box] in 10.1.0.0"), shown.end());
    EXPECT_EQ(OVDropObject("10.1.0.0", id, 8973, ""), 0);
    // The same drop again finds nothing, while the symbol, object 12, stays among the children.
    EXPECT_EQ(OVDropObject("10.1.0.0", id, 8973, ""), kErrNoSuchObject);
    EXPECT_EQ(Children(7), (std::vector<WORD>{8, 9, 12}));
    WORD told = 1;
    // Sub-kind 1 hands the value to the platform, which ToldValue reads back. Sub-kind 2 instead
    // reads the current object.
    EXPECT_EQ(OVCurrentObject(1, &told), 0);
    EXPECT_EQ(ovt::ToldValue(), 1);
  });
}

TEST_F(MapCalls, TheAddressDatabaseBindsRegistersAndIsWalked) {
  RunInTask([&] {
    StartClient();
    BYTE a[kOvAddressSize];
    ASSERT_EQ(OVStringToNetAddr("10.1.0.30", a), 0);
    const short pos[4] = {};
    WORD id = 0, count = 0;
    ASSERT_EQ(OVCreateObject("10.1.0.0", 8973, pos, 28, "10.1.0.30", "Hub", &id), 0);
    DWORD node = 0;
    EXPECT_NE(OVAdlFindNode(a, nullptr, &node), 0);  // placed, not yet registered
    ASSERT_EQ(AdlRegisterAddress(a, 8973, "10.1.0.30", 0), 0);
    ASSERT_EQ(OVAdlFindNode(a, nullptr, &node), 0);
    // The node found for an address is the id of the object that carries it.
    EXPECT_EQ(node, id);

    // A network's name bound to its address, then released.
    BYTE net[kOvAddressSize];
    ASSERT_EQ(OVStringToNetAddr("10.1.0.0", net), 0);
    // The last argument chooses the action: 0 binds, 1 releases, and another value such as 5 is
    // refused.
    ASSERT_EQ(MapBindAddress(net, 8968, "LAB NET", 0), 0);
    ASSERT_EQ(MapBindAddress(net, 8968, "LAB NET", 0), 0);  // once is kept
    HGLOBAL block;
    ASSERT_EQ(AdlAddressesOfName("lab net", &count, &block), 0);
    EXPECT_EQ(TakeAddresses(count, block), std::vector<std::string>{"10.1.0.0"});
    EXPECT_EQ(MapBindAddress(net, 8968, "LAB NET", 5), kErrBadValue);
    EXPECT_EQ(MapBindAddress(net, 8968, "LAB NET", 1), 0);
    // Two binds were made but one release was enough. This second release finds nothing, which
    // proves that the repeated bind added no second entry.
    EXPECT_EQ(MapBindAddress(net, 8968, "LAB NET", 1), kErrNoSuchObject);
    EXPECT_EQ(AdlAddressesOfName("LAB NET", &count, &block), kErrNoSuchObject);
    BYTE none[kOvAddressSize] = {};
    EXPECT_EQ(MapBindAddress(none, 8968, "LAB NET", 0), kErrBadValue);

    EXPECT_EQ(OVAdlRegisterName("10.1.0.40", "ALL NETS", 8969), 0);
    EXPECT_NE(OVAdlRegisterName("10.1.0", "ALL NETS", 8969), 0);
    std::vector<std::string> walked;
    DWORD position = 0;
    short type;
    char address[kAddressText], name[kAddressText];
    while (walked.size() < 10 && OVAdlNextEntry(&position, &type, address, name) == 0)
      walked.push_back(std::to_string(type) + " " + name + " " + address);
    EXPECT_EQ(walked, (std::vector<std::string>{"8973 hub-1 10.1.0.5", "8976 10.1.0.9 10.1.0.9",
                                                "8973 10.1.0.30 10.1.0.30", "8969 ALL NETS 10.1.0.40"}));
    const std::vector<std::string> shown = ovt::Rendering();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "11 8973 10.1.0.30 [Hub] in 10.1.0.0 addresses 10.1.0.30(registered)"),
              shown.end());
  });
  // The log outlives the task, so it can be read after RunInTask. Calls are looked up by the same
  // names that InjectResult takes.
  for (const char* call : {"OVLIB 122", "OVADL 33", "AdlRegisterAddress", "MapBindAddress", "AdlAddressesOfName",
                           "OVADL 73", "OVADL 75", "+294"})
    EXPECT_TRUE(Logged(call)) << call;
}

TEST(MapAddresses, TextsTurnIntoTheNetworkFormOrAreRefused) {
  // This test has no fixture, so it resets the desktop itself, here and at its end.
  win::testing::ResetDesktop();
  // Dotted parts are read as decimal even with leading zeros, so "010" is 10, and 256 is out of
  // range. The other form is 8 hex digits, a dash or colon and 12 hex digits, and comes out in
  // upper case with a colon. Eleven digits or a "G" refuse it.
  const struct {
    const char* text;
    const char* network;  // null: refused
  } cases[] = {
      {"10.1.2.3", "10.1.2.3"},
      {"010.001.002.003", "10.1.2.3"},
      {"0000002a-00608c010203", "0000002A:00608C010203"},
      {"0000002A:00608C010203", "0000002A:00608C010203"},
      {"10.1.2", nullptr},
      {"10.1.2.256", nullptr},
      {"10.1.2.3x", nullptr},
      {"-1.2.3.4", nullptr},
      {"0000002A:00608C01020", nullptr},
      {"0000002G:00608C010203", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    BYTE record[kAdlRecordSize];
    // Filled with non-zero bytes, so the string comparison below passes only if the call writes
    // the terminator itself.
    std::memset(record, 0xAA, sizeof record);
    int result = OVAdlAddressRecord(c.text, record);
    BYTE ov[kOvAddressSize];
    // Both converters must accept and refuse the same texts.
    EXPECT_EQ(OVStringToNetAddr(c.text, ov) == 0, c.network != nullptr) << c.text;
    if (!c.network) {
      EXPECT_NE(result, 0) << c.text;
      continue;
    }
    ASSERT_EQ(result, 0) << c.text;
    EXPECT_STREQ(reinterpret_cast<const char*>(record), c.network);
    char back[40];
    // The way back from the binary address gives the normal form, not the spelling that was put
    // in.
    ASSERT_EQ(OVNetAddrToString(ov, back, sizeof back), 0);
    EXPECT_STREQ(back, c.network);
  }
  win::testing::ResetDesktop();
}

TEST_F(MapCalls, NetworkNamesAreKnownOnceAndRenamesKeepTheSubmap) {
  RunInTask([&] {
    StartClient();
    EXPECT_EQ(OVSetNetworkName("LAB NET", 8968), 0);
    // OVSetNetworkName reports a name it already holds, whatever the case, while MapRegisterName
    // accepts a repeat silently. Four calls leave two entries, one from each function.
    EXPECT_EQ(OVSetNetworkName("lab net", 8968), kErrNameKnown);
    EXPECT_EQ(MapRegisterName("LAB NET", 8968), 0);
    EXPECT_EQ(MapRegisterName("LAB NET", 8968), 0);
    ASSERT_EQ(ovt::Names().size(), 2u);
    // The network shows in two submaps: its submap follows it once both
    // objects carry the new name.
    const short pos[4] = {};
    WORD twin = 0;
    ASSERT_EQ(OVCreateObject("SEG-A", 8968, pos, 28, "10.1.0.0", "LAB NET", &twin), 0);
    ASSERT_EQ(MapChangeName(7, "LAB NET", 2), 0);
    WORD count = 0;
    HGLOBAL list;
    ASSERT_EQ(OVSubmapObjects(twin, &count, &list), 0);
    EXPECT_EQ(TakeIds(count, list), (std::vector<WORD>{8, 9}));
    // After the first rename, the twin still carries the old name and keeps objects 8 and 9, while
    // object 7 points to "LAB NET", which is still empty. Renaming the twin leaves no holder of
    // the old name, and the contents move to the new one.
    EXPECT_EQ(Children(7), std::vector<WORD>{});
    ASSERT_EQ(MapChangeName(twin, "LAB NET", 2), 0);
    EXPECT_EQ(Children(7), (std::vector<WORD>{8, 9}));
    EXPECT_EQ(Children(twin), (std::vector<WORD>{8, 9}));
  });
}

TEST_F(MapCalls, TheMapFileKeepsAddressesIconsAndNamesAndLeavesOutNonAddresses) {
  std::string error;
  ASSERT_TRUE(ovt::LoadMap("object\t1\t8973\tRoot\t1,1,1,1\thub\tHub\t10.1.0.5,bogus,10.1.0.256,0000002a-00608c010203,10.1.0.5\n"
                           "icon\t1\tsymbols\\hub.ico\n"
                           "address\t8968\tLAB NET\t10.1.0.0\tbound\n"
                           "address\t8968\tLAB NET\tnone\tbound\n"
                           "name\tLAB NET\t8968\tnetwork\n",
                           &error))
      << error;
  ASSERT_EQ(ovt::Objects().size(), 1u);
  EXPECT_EQ(ovt::Objects()[0].addresses, (std::vector<std::string>{"10.1.0.5", "0000002A:00608C010203"}));
  EXPECT_EQ(ovt::Objects()[0].icon, "symbols\\hub.ico");
  // Two entries come from the object's addresses and one from the bound name. The line with "none"
  // is dropped without failing the load.
  ASSERT_EQ(ovt::AddressDatabase().size(), 3u);
  EXPECT_EQ(ovt::AddressDatabase()[2].name, "LAB NET");
  ASSERT_EQ(ovt::Names().size(), 1u);
}

TEST_F(MapCalls, TheConsolePlacesInTheSubmapAndSavesUnderANewPath) {
  const std::filesystem::path lab = station_.root() / "lab.map";
  std::ofstream(lab) << kLab;
  const std::filesystem::path copy = station_.root() / "copy.map";
  // A path of 141 characters without its extension is taken; 142 are refused.
  auto named = [&](std::size_t length) {
    // Joining with an empty name leaves a trailing separator, so base counts the directory in
    // full. The rest is padded with "m" up to the wanted length, so the station's directory must
    // be shorter than that.
    std::string base = (station_.root() / "").string();
    return std::filesystem::path(base + std::string(length - base.size(), 'm') + ".map");
  };
  RunInTask([&] {
    StartClient();
    // Types a command into the console's field 100 and clicks its button 1. Quotes inside a
    // command must arrive escaped, as in the place line below.
    auto line = [](const std::string& command) {
      return "type \"Network Map\" 100 \"" + command + "\"\nclick \"Network Map\" 1\n";
    };
    // The order matters: submap 7 selects where place puts the new object, and the wait makes sure
    // that object is shown before the map is saved.
    std::string error = ui::testing::PlayToEnd(line("open " + lab.string()) + line("submap 7") +
                                                line("place 8973 \\\"10.1.0.50\\\" \\\"New hub\\\"") +
                                                "wait text \"Network Map\" \"11 8973 10.1.0.50 [New hub] in 10.1.0.0\"\n" +
                                                line("saveas " + copy.string()));
    ASSERT_EQ(error, "");
    ASSERT_TRUE(PumpUntil([] { return Got().withArgs.size() >= 3; }, std::chrono::seconds(2)));
    EXPECT_EQ(Got().withArgs[0].number, 103u);  // the open's
    ASSERT_EQ(Got().withArgs[1].number, 116u);
    EXPECT_EQ(Got().withArgs[1].wParam, 8973);
    // The notice of a new object carries its type in wParam, and in lParam its id combined with
    // the flag for an object added by the user.
    EXPECT_EQ(DWORD(Got().withArgs[1].lParam), kAddedByUser | 11);
    EXPECT_EQ(Got().withArgs[2].number, 106u);
    EXPECT_EQ(Got().withArgs[2].wParam, 0);
    char name[256], title[256];
    ASSERT_EQ(OVGetMapName(name, title, sizeof name), 0);
    EXPECT_EQ(name, (station_.root() / "copy").string());
    EXPECT_EQ(Children(7), (std::vector<WORD>{8, 9, 11}));
    EXPECT_EQ(ovt::Objects().back().label, "New hub");

    // Each of the three commands is refused with a message box: a path too long, an unknown
    // submap, and a place without a name. The script has to answer each box before it can go on.
    error = ui::testing::PlayToEnd(line("saveas " + named(142).string()) + "answer box ok\n" + line("submap 99") +
                                   "answer box ok\n" + line("place 8973") + "answer box ok\n");
    ASSERT_EQ(error, "");
    EXPECT_EQ(ovt::MapPath(), (station_.root() / "copy").string());
    EXPECT_FALSE(std::filesystem::exists(named(142)));
    std::ofstream(named(142)) << kLab;  // nor is such a map opened
    EXPECT_EQ(ui::testing::PlayToEnd(line("open " + named(142).string()) + "answer box ok\n"), "");
    EXPECT_EQ(ovt::MapPath(), (station_.root() / "copy").string());
    EXPECT_EQ(ui::testing::PlayToEnd(line("saveas " + named(141).string())), "");
    EXPECT_EQ(ovt::MapPath(), named(141).replace_extension().string());
    // The longest path fills the name buffer exactly, with one byte left for the terminator.
    EXPECT_EQ(ovt::MapPath().size(), kMapNameSize - 1);
    ASSERT_EQ(OVGetMapName(name, title, sizeof name), 0);
    EXPECT_EQ(name, ovt::MapPath());  // whole, not cut
  });
  bool refused = false;
  for (const auto& r : win::RecordedRequests()) refused |= r.text.find("longer than 141 characters") != std::string::npos;
  EXPECT_TRUE(refused);
  // The copy holds the placed object and loads back.
  std::ifstream saved(copy);
  std::stringstream text;
  text << saved.rdbuf();
  std::string error;
  ASSERT_TRUE(ovt::LoadMap(text.str(), &error)) << error;
  // The placed object was the last one added and the file keeps the order, so it is again at the
  // back.
  EXPECT_EQ(ovt::Objects().back().selection, "10.1.0.50");
  EXPECT_EQ(ovt::Objects().back().submap, "10.1.0.0");
}

}  // namespace
