// The simulated hub agents, driven by net-snmp's own tools (SNMPv1): what they
// answer, in which order, which sets they refuse and how, what they log, and
// the load by TFTP (tftpd-hpa) and version change that a reset or download
// starts. Real clock; every wait is bounded.
#include <gtest/gtest.h>

#include <cstring>

#include "corlan/corlan.h"
#include "devstore/devstore.h"
#include "peer/unit_fleet.h"
#include "varsess/mib.h"
#include "win/temp_station.h"

namespace {

using namespace peer;

// An instance OID of a suite MIB object (".0" for a scalar).
std::string Oid(const std::string& name, const std::string& index = "0") {
  // Parsed once, on the first call, and shared by later calls. A failed parse is recorded as a
  // test failure but does not stop the run, so the lookup below may then work on an incomplete
  // Mib.
  static const varsess::Mib mib = [] {
    varsess::Mib m;
    varsess::MibError error;
    EXPECT_TRUE(varsess::Mib::Parse(varsess::BuiltInMibText(), m, error)) << error.message;
    return m;
  }();
  const varsess::MibObject* object = mib.Find(name);
  EXPECT_NE(object, nullptr) << name;
  // The leading dot matches the numeric OIDs in the tools' output, which the get-next checks
  // compare as plain text. An unknown name gives an empty string after the failure above is
  // recorded.
  return object ? "." + varsess::OidText(object->oid) + "." + index : "";
}

// The value of a one-line `snmpget -Oq` answer.
std::string ValueOf(const RunResult& r) {
  // Anything but exactly one parsed line comes back as the raw output and error text in angle
  // brackets. That cannot equal an expected value, and the failed comparison then prints what the
  // tool said.
  std::vector<WalkLine> lines = ParseWalk(r.output);
  return lines.size() == 1 ? lines[0].second : "<" + r.output + r.errors + ">";
}

// A start failure is recorded with its reason and null is returned, since a helper with a return
// value cannot use ASSERT. Callers therefore check the pointer with ASSERT_TRUE before using it.
std::unique_ptr<Fleet> StartFleet(std::vector<std::string> names, const std::string& tftp = "",
                                  double rebootDelay = -1) {
  FleetOptions options;
  options.names = std::move(names);
  options.tftp = tftp;
  options.rebootDelay = rebootDelay;
  std::string error;
  std::unique_ptr<Fleet> fleet = Fleet::Start(options, &error);
  EXPECT_TRUE(fleet) << error;
  return fleet;
}

TEST(UnitAgentPeer, FleetAnswersEachMemberInOidOrderAndIsInTheDeviceStore) {
  // Declared before the fleet and the store, so it is destroyed after both of them.
  win::testing::TempStation station;
  auto fleet = StartFleet({"hub46k-one", "chas52k-prb", "sw74k", "silent", "outside-arc"});
  ASSERT_TRUE(fleet);
  std::string error;
  ASSERT_TRUE(fleet->Register(&error)) << error;
  const UnitAgent* hub = fleet->Find("hub46k-one");
  const UnitAgent* chassis = fleet->Find("chas52k-prb");
  const UnitAgent* sw = fleet->Find("sw74k");
  const UnitAgent* silent = fleet->Find("silent");
  const UnitAgent* outside = fleet->Find("outside-arc");
  // These pointers belong to the fleet and are used unchecked from here on, so a missing member
  // has to end the test now.
  ASSERT_TRUE(hub && chassis && sw && silent && outside);
  EXPECT_EQ(sw->address(), "127.0.0.25") << "pinned by the fleet";

  for (const auto& agent : fleet->agents()) {
    EXPECT_EQ(agent->port(), fleet->port()) << "one AgentPort for all";
    // The silent member has no snmpd and would fail the queries below. Its port is compared first,
    // so it still counts for that check.
    if (!agent->snmpd()) continue;
    EXPECT_EQ(ValueOf(agent->Get(".1.3.6.1.2.1.1.2.0")), agent->member().sysObjectId) << agent->member().name;
    // A walk of the maker's arc comes back in strictly ascending OID order.
    std::vector<WalkLine> walk = agent->Walk(".1.3.6.1.4.1.63217");
    // Starts empty, which sorts below any OID, so the first line needs no special case. Comparing
    // numbers rather than text matters: sub-identifier 9 comes before 10, while as strings "10"
    // would come before "9".
    std::vector<std::uint32_t> last;
    for (const WalkLine& line : walk) {
      std::vector<std::uint32_t> oid;
      // ParseWalk keeps the leading dot, and substr(1) drops it before parsing.
      ASSERT_TRUE(varsess::ParseOid(line.first.substr(1), oid)) << line.first;
      // Strictly less, so an instance returned twice fails as well as one out of order.
      EXPECT_LT(last, oid) << line.first;
      last = oid;
    }
    // Checks both directions: a member of kind "other" must have nothing under the arc, and a
    // member of another kind must have something there.
    EXPECT_EQ(walk.empty(), agent->member().kind == "other") << agent->member().name;
  }
  EXPECT_NE(silent->Get(".1.3.6.1.2.1.1.2.0").exitCode, 0) << "nothing answers at the silent address";
  std::vector<std::string> wrong = ToolArgs("snmpget", "public");
  wrong.insert(wrong.end(), {hub->endpoint(), ".1.3.6.1.2.1.1.2.0"});
  EXPECT_NE(RunProgram(wrong).exitCode, 0) << "a community other than the agent's is not answered";

  // Values by name and index, the agent's own address filled in.
  struct Case {
    // In the get-next table below, value holds the expected OID of the next instance, not an
    // object's value.
    const UnitAgent* agent;
    std::string name, index, value;
  };
  // Strings are expected as the tool prints them, in quotes and with each backslash doubled:
  // c:\boot\old52.img is printed as "c:\\boot\\old52.img".
  const Case gets[] = {
      {hub, "hqSlotModuleId", "1", "4601"},
      {hub, "hqSlotModuleId", "4", "4699"},
      {hub, "hqAgentBootFile", "0", "\"HUB46A.CFG\""},
      {chassis, "hvAgOthIfIpAddr", "1.4.2", chassis->address()},
      {chassis, "hvChasComType", "1.6", ".1.3.6.1.4.1.63217.3.33.9.1.1.21"},
      {chassis, "hvAgMyIfImgFname", "2", "\"c:\\\\boot\\\\old52.img\""},
      {chassis, "hvChasStoreCntntVer", "1.6.2.3", "\"V2.1.0 2026-01-05\""},
      {sw, "wxAgInfoVer", "0", "\"7.1.0\""},
  };
  for (const Case& c : gets) EXPECT_EQ(ValueOf(c.agent->Get(Oid(c.name, c.index))), c.value) << c.name << "." << c.index;

  // Get-next crosses rows, columns and tables in OID order.
  const Case nexts[] = {
      {chassis, "hvChasComType", "1.6", Oid("hvChasComType", "2.1")},
      {chassis, "hvChasComType", "2.1", Oid("hvChasComMaxSubs", "1.4")},
      {chassis, "hvChasStoreCntntVer", "1.6.2.1", Oid("hvChasStoreCntntVer", "1.6.2.3")},
      {hub, "hqAgentReset", "0", Oid("hqLocImageLoadMode")},
  };
  for (const Case& c : nexts) {
    std::vector<WalkLine> next = ParseWalk(c.agent->snmpd()->GetNext(Oid(c.name, c.index), c.agent->readCommunity()).output);
    // Must hold before next[0] is read; an error answer would leave the list empty.
    ASSERT_EQ(next.size(), 1u) << c.name;
    EXPECT_EQ(next[0].first, c.value) << c.name << "." << c.index;
  }

  // The device store holds every member, the silent one too.
  auto store = devstore::Store::Open();
  ASSERT_TRUE(store);
  for (const auto& agent : fleet->agents()) {
    corlan::NetAddr addr;
    ASSERT_TRUE(corlan::TextToNetAddr(addr.bytes.data(), agent->address().c_str()));
    std::optional<devstore::Description> d = store->DescriptionOf(addr);
    ASSERT_TRUE(d) << agent->member().name;
    EXPECT_EQ(d->name, agent->member().name);
    EXPECT_EQ(d->readCommunity, agent->readCommunity());
    EXPECT_EQ(d->writeCommunity, agent->writeCommunity());
    std::optional<std::int64_t> id = store->DeviceByAddress(addr);
    ASSERT_TRUE(id);
    std::optional<devstore::Attribute> mac = store->GetAttribute(*id, devstore::kAttrHwAddr);
    ASSERT_TRUE(mac);
    // The size is asserted first because the bytes are then read by index. The first three are the
    // same for every member; the other three are not compared.
    ASSERT_EQ(mac->bytes.size(), 6u);
    EXPECT_EQ(mac->bytes[0], 0x0A);
    EXPECT_EQ(mac->bytes[1], 0x3F);
    EXPECT_EQ(mac->bytes[2], 0xD6);
    // The stored kind is compared with the member's device text, not with member().kind, which the
    // walk check above uses. The bytes are turned into a string by range because they carry no
    // terminator.
    std::optional<devstore::Attribute> kind = store->GetAttribute(*id, devstore::kAttrKind);
    ASSERT_TRUE(kind);
    EXPECT_EQ(std::string(kind->bytes.begin(), kind->bytes.end()), agent->member().device);
  }
}

TEST(UnitAgentPeer, SetsAreCheckedForTypeEnumWritabilityAndLogged) {
  auto fleet = StartFleet({"hub46k-two"});
  ASSERT_TRUE(fleet);
  const UnitAgent* hub = fleet->Find("hub46k-two");
  ASSERT_TRUE(hub);
  // Long enough for the agent to refuse it by length, although its type is right.
  const std::string longName(128, 'n');
  struct Case {
    std::string name;
    char type;
    std::string value;
    const char* error;   // the v1 error snmpset reports, or null
    const char* logged;  // the logged result, or null when the agent never sees the set
  };
  // SNMPv1 has few error codes, so a wrong type, value or length all reach the tool as badValue;
  // the log is what tells them apart. The cases run in order on one agent, and the refused long
  // name follows an accepted one so that the read afterwards can show the old value survived.
  const Case cases[] = {
      {"hqAgentBootMode", 'i', "1", nullptr, "ok"},
      {"hqAgentBootMode", 'i', "3", "badValue", "wrong-value"},  // not in the enumeration
      {"hqAgentBootMode", 's', "eeprom", "badValue", "wrong-type"},
      {"hqAgentSwMajorVer", 'i', "9", "noSuchName", "not-writable"},
      {"hqLocImageLoadMode", 'i', "4", "noSuchName", nullptr},  // absent here
      {"hqAgentBootFile", 's', "name with \"quotes\"", nullptr, "ok"},
      {"hqAgentBootFile", 's', longName, "badValue", "wrong-length"},
      {"hqAgentBootServerAddr", 'a', "127.0.0.1", nullptr, "ok"},
      {"hqAgentBootServerAddr", 's', "127.0.0.1", "badValue", "wrong-type"},
  };
  // Built alongside the sets and compared as a whole, so order and count matter too. The nine
  // cases give eight entries, because the set of the absent object is not logged.
  std::vector<JsonLine> expected;
  for (const Case& c : cases) {
    RunResult r = hub->Set(Oid(c.name), c.type, c.value);
    if (c.error) {
      EXPECT_NE(r.exitCode, 0) << c.name << " " << c.value;
      EXPECT_NE(r.errors.find(c.error), std::string::npos) << c.name << ": " << r.errors;
    } else {
      EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.errors;
    }
    if (c.logged) expected.push_back({{"event", "set"}, {"object", c.name}, {"index", "0"}, {"value", c.value}, {"result", c.logged}});
  }
  EXPECT_EQ(hub->Events("set"), expected);
  // The tool escapes the inner quotes, hence the backslashes in the expected text. The overlong
  // name was sent after this one and must have left it alone.
  EXPECT_EQ(ValueOf(hub->Get(Oid("hqAgentBootFile"))), "\"name with \\\"quotes\\\"\"") << "the accepted value stays";
  EXPECT_EQ(ValueOf(hub->Get(Oid("hqAgentBootServerAddr"))), "127.0.0.1");

  // A set naming an object the agent lacks fails as a whole before any of it is set.
  const std::size_t before = hub->Events("set").size();
  // The command line is put together here because Set sends a single object, and this needs two in
  // one request.
  std::vector<std::string> both = ToolArgs("snmpset", hub->writeCommunity());
  both.insert(both.end(), {hub->endpoint(), Oid("hqAgentBootMode"), "i", "1", Oid("hqLocImageLoadMode"), "i", "4"});
  RunResult r = RunProgram(both);
  EXPECT_NE(r.errors.find("noSuchName"), std::string::npos) << r.errors;
  EXPECT_EQ(hub->Events("set").size(), before);
}

// One agent's load from start to finish: the files are put in place, the sets sent, and after the
// agent is up again its fetches and values are compared with fetched and after.
struct LoadCase {
  std::string agent;
  std::vector<std::pair<std::string, std::string>> files;  // put into ROOTDIR; "@ROOT@" stands for it
  // Sets in order: object, index, type, value ("@ROOT@" as above).
  struct Step {
    std::string name, index;
    char type;
    std::string value;
  };
  // Order matters: the last set is the reset or download that starts the load, so the server
  // address and file names have to come before it.
  std::vector<Step> sets;
  std::vector<std::string> fetched;  // the files fetched, in order ("!" first: the fetch fails)
  std::vector<std::pair<std::string, std::string>> after;  // instance OID name.index -> value after the delay
};

std::string Rooted(std::string text, const std::string& root) {
  for (std::size_t at; (at = text.find("@ROOT@")) != std::string::npos;) text.replace(at, 6, root);
  return text;
}

TEST(UnitAgentPeer, ResetAndDownloadLoadByTftpAndReportTheVersionAfterTheDelay) {
  std::string why;
  // Started before the fleet, which needs its endpoint, and destroyed after it. Where no server
  // can be started the test is skipped rather than failed.
  auto tftpd = Tftpd::Start(&why);
  if (!tftpd) GTEST_SKIP() << why;
  // The delay of 3 must leave time to read the old values again after the last set, yet stay well
  // inside the 20 second wait for "up".
  auto fleet = StartFleet({"hub46k-one", "chas52k-prb", "chas52k-skip", "sw74k", "twin52k"}, tftpd->endpoint(), 3);
  ASSERT_TRUE(fleet);
  // The hub fetches just the first image its boot file names. The chassis is set up on interface
  // 2, so the boot file's line for index 12 must be passed over, and the PRB image for 2 changes
  // stores 1.6.2.x but not 1.5.1.1. On the twin agent image 2 changes while image 1 stays.
  const std::vector<LoadCase> cases = {
      {"hub46k-one",
       {{"hub46a.cfg", "# boot file\r\n\r\nnew46.img\r\nhub46.img\r\n"}, {"new46.img", "version=5.2.1\n"}},
       {{"hqAgentBootServerAddr", "0", 'a', "127.0.0.1"}, {"hqAgentBootFile", "0", 's', "@ROOT@hub46a.cfg"},
        {"hqAgentReset", "0", 'i', "2"}},
       {"@ROOT@hub46a.cfg", "new46.img"},
       {{"hqAgentSwMajorVer.0", "5"}, {"hqAgentSwMinorVer.0", "2"}, {"hqAgentSwMaintVer.0", "1"}}},
      {"chas52k-prb",
       {{"hub52.cfg",
         "# chassis\r\nhvAgMyIfImgFname.12 \"@ROOT@if12.img\"\r\nhvAgMyIfImgFname.2 \"@ROOT@new52.img\"\r\n"
         "hvPRBImgFname.2 \"@ROOT@prb22.img\"\r\nhvPRBInfoImgSaveMode.2 writeIfDiff\r\n"},
        {"new52.img", "version=5.2.0\n"},
        {"prb22.img", "version=2.2.0\ndate=2026-12-01\n"}},
       {{"hvAgMyIfLdSvrAddr", "2", 'a', "127.0.0.1"}, {"hvAgMyIfCfgFname", "2", 's', "@ROOT@hub52.cfg"},
        {"hvAgInfoReBoot", "0", 'i', "5"}},
       {"@ROOT@hub52.cfg", "@ROOT@new52.img", "@ROOT@prb22.img"},
       {{"hvAgInfoVer.0", "\"5.2.0\""},
        {"hvChasStoreCntntVer.1.6.2.1", "\"V2.2.0 2026-12-01\""},
        {"hvChasStoreCntntVer.1.6.2.3", "\"V2.2.0 2026-12-01\""},
        {"hvChasStoreCntntVer.1.5.1.1", "\"V2.1.0 2026-01-05\""}}},
      {"chas52k-skip",
       {{"new52s.img", "version=5.3.0\n"}},
       {{"hvAgMyIfLdSvrAddr", "1", 'a', "127.0.0.1"}, {"hvAgInfoBootMode", "0", 'i', "3"},
        {"hvAgMyIfImgFname", "1", 's', "@ROOT@new52s.img"}, {"hvAgInfoReBoot", "0", 'i', "5"}},
       {"@ROOT@new52s.img"},
       {{"hvAgInfoVer.0", "\"5.3.0\""}}},
      {"sw74k",
       {},
       {{"wxAgMyIfLdSvrAddr", "0", 'a', "127.0.0.1"}, {"wxAgMyIfImgFname", "0", 's', "@ROOT@missing74.img"},
        {"wxAgInfoImgDownload", "0", 'i', "3"}},
       {"!@ROOT@missing74.img"},
       {{"wxAgInfoVer.0", "\"7.1.0\""}}},  // a failed load keeps the version
      {"twin52k",
       {{"twin.img", "version=5.3.0\ndate=2026-12-20\n"}},
       {{"hvAgMyIfLdSvrAddr", "1", 'a', "127.0.0.1"}, {"hvAgMyIfImgFname", "1", 's', "@ROOT@twin.img"},
        {"wxAgInfoImgDownload", "0", 'i', "3"}},
       {"@ROOT@twin.img"},
       {{"wxTwinBootImage2VerDate.0", "\"V5.3.0 2026-12-20\""}, {"wxTwinBootImage1VerDate.0", "\"V5.2.0 2026-03-01\""}}},
  };
  // A second round: a PRB download into every store, and a TwinBoot agent
  // pointed by the switch's names (a bare image name, which the map resolves).
  const std::vector<LoadCase> again = {
      {"chas52k-prb",
       {{"prb23.img", "version=2.3.0\n"}},
       {{"wxPRBImgFname", "0", 's', "prb23.img"}, {"wxPRBImgDownload", "0", 'i', "3"}},
       {"prb23.img"},
       {{"hvChasStoreCntntVer.1.5.1.1", "\"V2.3.0\""},
        {"hvChasStoreCntntVer.1.6.2.1", "\"V2.3.0\""},
        {"hvChasStoreCntntVer.1.6.2.3", "\"V2.3.0\""}}},
      {"twin52k",
       {{"twin74.img", "version=5.4.0\n"}},
       {{"wxAgMyIfLdSvrAddr", "0", 'a', "127.0.0.1"}, {"wxAgMyIfImgFname", "0", 's', "twin74.img"},
        {"wxAgInfoImgDownload", "0", 'i', "3"}},
       {"twin74.img"},
       {{"wxTwinBootImage2VerDate.0", "\"V5.4.0\""}}},
  };
  auto instance = [](const std::string& nameIndex) {
    std::size_t dot = nameIndex.find('.');
    return Oid(nameIndex.substr(0, dot), nameIndex.substr(dot + 1));
  };
  // Also the number of loads an agent has already finished. This holds because an agent appears
  // once per round and those in the second round were in the first too; a new case must keep to
  // that or the event counts below go wrong.
  std::size_t round = 0;
  for (const std::vector<LoadCase>* loads : {&cases, &again}) {
    // All agents of a round start loading at once; each then waits out its own delay.
    std::map<std::string, std::size_t> fetchedBefore;
    for (const LoadCase& c : *loads) {
      const UnitAgent* agent = fleet->Find(c.agent);
      ASSERT_TRUE(agent) << c.agent;
      // The event log keeps growing across rounds, so this marks where the round's own fetches
      // begin.
      fetchedBefore[c.agent] = agent->Events("fetch").size();
      // The files must be there before the sets, because the last set starts the fetching.
      for (const auto& [name, text] : c.files) tftpd->Put(name, Rooted(text, tftpd->root()));
      // Read before any set is sent, to be compared again right after the load has been triggered.
      std::vector<std::pair<std::string, std::string>> old;
      for (const auto& [nameIndex, value] : c.after) old.push_back({nameIndex, ValueOf(agent->Get(instance(nameIndex)))});
      for (const LoadCase::Step& s : c.sets) {
        RunResult r = agent->Set(Oid(s.name, s.index), s.type, Rooted(s.value, tftpd->root()));
        ASSERT_EQ(r.exitCode, 0) << c.agent << " " << s.name << ": " << r.errors;
      }
      // Within the delay the agent still reports what it ran before.
      for (const auto& [nameIndex, value] : old) EXPECT_EQ(ValueOf(agent->Get(instance(nameIndex))), value) << c.agent;
    }
    for (const LoadCase& c : *loads) {
      const UnitAgent* agent = fleet->Find(c.agent);
      // Events from earlier rounds are still listed, so one more than round is needed: the first
      // "up" in round 0, the second in round 1.
      ASSERT_TRUE(WaitUntil([&] { return agent->Events("up").size() > round; }, std::chrono::seconds(20))) << c.agent;
      std::vector<JsonLine> reboot = agent->Events("reboot");
      // Exactly one reboot per round, for downloads as well as resets; a trigger acted on twice
      // would fail here.
      ASSERT_EQ(reboot.size(), round + 1) << c.agent;
      // In the second round chas52k-prb is not given a server again, so the address set in the
      // first must have outlived the load.
      EXPECT_EQ(reboot.back()["server"], "127.0.0.1") << "the load server it was given, logged";
      std::vector<JsonLine> fetches = agent->Events("fetch");
      // A failed fetch gets a "!" in front, so a missing file that was asked for differs from one
      // that was served and from one never requested.
      std::vector<std::string> fetched;
      for (std::size_t i = fetchedBefore[c.agent]; i < fetches.size(); ++i)
        fetched.push_back((fetches[i]["result"] == "ok" ? "" : "!") + fetches[i]["file"]);
      std::vector<std::string> expected;
      for (const std::string& f : c.fetched) expected.push_back(Rooted(f, tftpd->root()));
      EXPECT_EQ(fetched, expected) << c.agent;
      for (const auto& [nameIndex, value] : c.after)
        EXPECT_EQ(ValueOf(agent->Get(instance(nameIndex))), value) << c.agent << " " << nameIndex;
    }
    // Raised only after every agent of the round has come up, so no load is still running when the
    // next round starts.
    ++round;
  }
  // The second round set this object to 3 to start the download; it must have gone back to 1
  // without another set.
  EXPECT_EQ(ValueOf(fleet->Find("chas52k-prb")->Get(Oid("wxPRBImgDownload"))), "1") << "idle again once up";
}

}  // namespace
