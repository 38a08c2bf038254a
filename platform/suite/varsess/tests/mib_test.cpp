/*
 * Drives the MIB text parser and its lookups from three sides. Literal texts go straight to
 * Mib::Parse, which must either fill a Mib or refuse with a line number and a message. The
 * built-in text is parsed afresh by a fixture, and its objects, labels and profiles are then
 * compared with hand-kept lists. The station tests go through StationMib instead, which reads a
 * file, so a TempStation has to exist before that call and a test's own file has to be written
 * before it too.
 */
#include "varsess/mib.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "win/temp_station.h"
#include "win/trace.h"

namespace {

using win::testing::TempStation;

using namespace varsess;

struct BadLine {
  const char* text;
  int line;
  const char* reason;  // part of the message
};

// Pins both the place and the wording of a refusal, so rewording a parser message means changing
// the matching row here.
TEST(SuiteMibFile, MalformedLinesAreNamedByNumber) {
  const BadLine cases[] = {
      {"object x 1.3.6 integer", 1, "needs a name, an OID"},
      {"\n\nobject x 1.3..6 integer signed", 3, "bad OID"},
      {"object x 1.3.70000 integer signed", 1, "above 65535"},
      {"object x 1.3.6 float signed", 1, "unknown type"},
      {"object x 1.3.6 integer roman", 1, "unknown display"},
      {"object x 1.3.6 integer text", 1, "does not fit"},
      {"object x 1.3.6 ipaddr signed", 1, "does not fit"},
      {"object x 1.3.6 integer signed size 4", 1, "text and octets only"},
      {"object x 1.3.6 text text size 0", 1, "bad size"},
      {"object x 1.3.6 text text size 5000", 1, "bad size"},
      {"object x 1.3.6 integer signed table nowhere", 1, "unknown table"},
      {"object x 1.3.6 integer signed enum a=1,a=2", 1, "given twice"},
      {"object x 1.3.6 integer signed enum a", 1, "bad enumeration"},
      {"object x 1.3.6 text text enum a=1", 1, "integer objects only"},
      {"object x 1.3.6 integer signed\nobject x 1.3.7 integer signed", 2, "defined twice"},
      {"object x 1.3.6 integer signed\nobject y 1.3.6 integer signed", 2, "given twice"},
      {"object 9x 1.3.6 integer signed", 1, "bad object name"},
      {"object x 1.3.6 integer signed extra", 1, "unexpected"},
      {"table t", 1, "at least one"},
      {"table t l0 bogus", 1, "unknown instance part"},
      {"table t tail l0", 1, "tail must be the last"},
      {"table t l0 l0", 1, "twice"},
      {"profile 0 oid 1.3 aid 1 1 names A B", 1, "positive AID 3"},
      {"profile 5 oid 1.3 aid 0 1 names A B", 1, "nonzero"},
      {"profile 5 oid 1.3 aid 1 1", 1, "needs oid, aid and names"},
      {"profile 5 oid 1.3 aid 1 1 type 52.000 names A B", 1, "bad device type"},
      {"profile 5 oid 1.3 aid 1 1 type 0123456789abcdef names A B", 1, "bad device type"},
      {"profile 5 oid 1.3 aid 1 1 names A B\nprofile 5 oid 1.4 aid 1 1 names C D", 2, "defined twice"},
      {"trap 1.3.6 x severity 1 category 1 A detail d", 1, "bad trap code"},
      {"trap 1 1 severity 1 category 1 A detail d", 1, "enterprise OID"},
      {"trap 1.3.6 1 category 1 A detail d", 1, "needs severity"},
      {"trap 1.3.6 1 severity 1 category 1 A detail", 1, "detail text"},
      {"trap 1.3.6 1 severity 1 category 1 A varbinds nowhere detail d", 1, "unknown object"},
      {"table t l0\nobject c 1.3.9 integer signed table t\ntrap 1.3.6 1 severity 1 category 1 A varbinds c detail d", 3,
       "not a scalar"},
      {"trap 1.3.6 1 severity 1 category 1 A detail d\ntrap 1.3.6 1 severity 2 category 2 B detail e", 2,
       "defined twice"},
      {"frobnicate", 1, "unknown statement"},
      {"# fine\n\n   \t\nobject", 4, "needs a name"},
  };
  for (const auto& c : cases) {
    // Both objects are new for each row. A shared Mib could make a later "object x" look like a
    // duplicate, and a shared error could show the line of an earlier row.
    Mib mib;
    MibError error;
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the streamed text
    // tells which row failed.
    EXPECT_FALSE(Mib::Parse(c.text, mib, error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    // A substring search, so the message may carry more than the fragment, such as the offending
    // word.
    EXPECT_NE(error.message.find(c.reason), std::string::npos) << c.text << " -> " << error.message;
  }
}

TEST(SuiteMibFile, TrapsKeepTheirCategoryVarbindsAndDetail) {
  Mib mib;
  MibError error;
  ASSERT_TRUE(Mib::Parse("object sysName 1.3.6.1.2.1.1.5 text text\n"
                         "trap 1.3.6.1.4.1.63217 4 severity 3 category 6 Hub_Threshold varbinds sysName detail  Too  many "
                         "errors  # on the port\r\n",
                         mib, error))
      << error.message;
  // Fatal on purpose: the next line indexes the first trap, which would be out of range in an
  // empty list.
  ASSERT_EQ(mib.traps().size(), 1u);
  const TrapDefinition& t = mib.traps()[0];
  EXPECT_EQ(OidText(t.enterprise), "1.3.6.1.4.1.63217");
  EXPECT_EQ(t.code, 4);
  EXPECT_EQ(t.severity, 3);
  EXPECT_EQ(t.categoryValue, 6);
  // The statement writes the category as a single word, Hub_Threshold; the parser turns the
  // underscore into a space.
  EXPECT_EQ(t.categoryName, "Hub Threshold");
  EXPECT_EQ(t.varbinds, std::vector<std::string>{"sysName"});
  // Blanks around the detail are trimmed and the comment is dropped with the line ending, but the
  // double space inside the text survives.
  EXPECT_EQ(t.detail, "Too  many errors");
}

TEST(SuiteMibFile, GoodLinesParseWithCommentsAndCrLf) {
  const char* text =
      "# header\r\n"
      "table t grp com   # two parts\r\n"
      "object a 1.3.6.1.4.1.63217.9.1 integer unsigned table t enum on=1,off=2\r\n"
      "object b 1.3.6.1.4.1.63217.9.2 text hex size 12\r\n"
      "profile 77 oid 1.3.6.1.4.1.63217.3.9 module 4 aid 5 6 names First Second\r\n"
      "profile 78 oid 1.3.6.1.4.1.63217.3.8 aid 5 7 type 52000 names First Third\r\n";
  Mib mib;
  MibError error;
  ASSERT_TRUE(Mib::Parse(text, mib, error)) << error.line << ": " << error.message;
  // The null check must be fatal because the lines below read through the pointer.
  const MibObject* a = mib.Find("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->display, Display::kUnsigned);
  ASSERT_NE(mib.TableOf(*a), nullptr);
  // The parts keep the order of the table statement, grp before com. The comment after them must
  // not be read as a further part.
  EXPECT_EQ(mib.TableOf(*a)->parts, (std::vector<InstancePart>{InstancePart::kGrp, InstancePart::kCom}));
  // Labels match by exact case: "off" gives 2 from "off=2", while "On" finds nothing although "on"
  // exists.
  EXPECT_EQ(a->EnumValue("off"), 2);
  EXPECT_FALSE(a->EnumValue("On"));
  const MibObject* b = mib.Find("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->size, 12u);
  // Object b names no table in its statement, and that makes it a scalar.
  EXPECT_TRUE(b->scalar());
  // The key is the number after the word profile. Of the names pair, "First Second", the last word
  // lands in second.
  EXPECT_EQ(mib.ProfileByKey(77)->second, "Second");
  // A profile without a type clause parses and leaves the device type empty; profile 78 gives one
  // and keeps it as text.
  EXPECT_EQ(mib.ProfileByKey(77)->deviceType, "");
  EXPECT_EQ(mib.ProfileByKey(78)->deviceType, "52000");
  EXPECT_EQ(mib.Find("A"), nullptr);  // names are case-sensitive
}

// Every object name the suite's programs send, set, walk or test for.
const char* const kProgramObjects[] = {
    "sysObjectID", "ipAdEntIfIndex", "matrixSDIndex", "matrixDSIndex",
    "hqAgentBootFile", "hqAgentBootMode", "hqAgentBootServerAddr", "hqAgentMibLevel", "hqAgentMySlotId",
    "hqAgentReset", "hqAgentSwMaintVer", "hqAgentSwMajorVer", "hqAgentSwMinorVer", "hqAgentWriteEeprom",
    "hqCommonBoardHwVer", "hqLocImageLoadMode", "hqSlotModuleId", "hqTrAgcRingSpeed",
    "hvAgInfoBootMode", "hvAgInfoCfgLoadMode", "hvAgInfoImgLoadMode", "hvAgInfoNxtBootDfltGwAddr",
    "hvAgInfoReBoot", "hvAgInfoVer", "hvAgInfoWriteCfg", "hvAgMyComIndx", "hvAgMyIfCfgFname", "hvAgMyIfImgFname",
    "hvAgMyIfLdSvrAddr", "hvAgMyIfNxtBootIpAddr", "hvAgMyIfNxtBootNetMask", "hvAgMyIfValidFlag",
    "hvAgOthIfComIndx", "hvAgOthIfGrpIndx", "hvAgOthIfIndx", "hvAgOthIfIpAddr", "hvChasComDescr",
    "hvChasComGrpIndx", "hvChasComIndx", "hvChasComMaxSubs", "hvChasComNumSubs", "hvChasComSerNum",
    "hvChasComSubIndx", "hvChasComType", "hvChasComRelPos", "hvChasGrpEncodeFactor", "hvChasStoreCntntVer",
    "hvChasStoreComIndx", "hvChasStoreCurSize", "hvChasStoreGrpIndx", "hvChasStoreIndx", "hvChasStoreSubIndx",
    "hvChasStoreType", "hvEnNodeInactInterval", "hvPRBImgFname", "hvPRBInfoImgSaveMode",
    "wxAgInfoBootMode", "wxAgInfoImgDownload", "wxAgInfoImgLoadMode", "wxAgInfoVer", "wxAgMyIfCfgFname",
    "wxAgMyIfImgFname", "wxAgMyIfLdSvrAddr", "wxChasType", "wxPRBImgDownload", "wxPRBImgFname",
    "wxPRBInfoImgLoadMode", "wxPRBInfoImgSaveMode", "wxTwinBootImage1VerDate", "wxTwinBootImage2VerDate",
    "wxTwinBootNxtBootImage", "wxTwinBootScheduleBoot",
};

// Gives each built-in test its own parsed copy of the text compiled into the library.
class SuiteMibBuiltIn : public ::testing::Test {
 protected:
  void SetUp() override {
    MibError error;
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs its lookups on a
    // half-filled mib_.
    ASSERT_TRUE(Mib::Parse(BuiltInMibText(), mib_, error)) << error.line << ": " << error.message;
  }
  Mib mib_;
};

// The built-in text and suite.mib must stay equal byte for byte, so an edit to one needs the same
// edit in the other.
TEST_F(SuiteMibBuiltIn, MatchesTheFileBesideTheLibrary) {
  // Binary mode keeps line endings as stored; a text-mode read on Windows would hide a difference
  // there. If the file cannot be opened the stream yields nothing and the comparison fails.
  std::ifstream in(std::string(VARSESS_SOURCE_DIR) + "/suite.mib", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), BuiltInMibText());
}

TEST_F(SuiteMibBuiltIn, KnowsEveryObjectTheProgramsName) {
  // The list is kept by hand: an object that a program starts to use is checked here once its name
  // is added above.
  for (const char* name : kProgramObjects) EXPECT_NE(mib_.Find(name), nullptr) << name;
}

TEST_F(SuiteMibBuiltIn, StandardObjectsAtStandardOidsAndPrivateOnesUnderTheMakersArc) {
  struct Case {
    const char* name;
    const char* oid;
  } cases[] = {{"sysObjectID", "1.3.6.1.2.1.1.2"},
               {"sysUpTime", "1.3.6.1.2.1.1.3"},
               {"ifIndex", "1.3.6.1.2.1.2.2.1.1"},
               {"ipAdEntIfIndex", "1.3.6.1.2.1.4.20.1.2"},
               {"matrixSDIndex", "1.3.6.1.2.1.16.6.2.1.3"}};
  for (const auto& c : cases) EXPECT_EQ(OidText(mib_.Find(c.name)->oid), c.oid) << c.name;
  const std::vector<std::uint32_t> arc = {1, 3, 6, 1, 4, 1, 63217};
  for (const auto& o : mib_.objects()) {
    // Searching backwards from position 0 can match at the start of the name alone, so this is a
    // "starts with" test.
    bool maker = o.name.rfind("hq", 0) == 0 || o.name.rfind("hv", 0) == 0 || o.name.rfind("wx", 0) == 0;
    if (!maker) continue;
    // The arc has seven numbers, so an accepted OID has at least eight. Both the std::equal call
    // and the read of element 7 depend on that, hence the fatal check.
    ASSERT_GT(o.oid.size(), arc.size()) << o.name;
    EXPECT_TRUE(std::equal(arc.begin(), arc.end(), o.oid.begin())) << o.name;
    // Element 7 is the first number below the maker's arc. Branch 3 holds the identities that
    // profiles match, as in 1.3.6.1.4.1.63217.3.33.1.
    EXPECT_NE(o.oid[7], 3u) << o.name << " lies among the product identities";
  }
}

// Numbers belong to the object, not to the label: "reset" is 2 for hqAgentReset but 5 for
// hvAgInfoReBoot.
TEST_F(SuiteMibBuiltIn, CarriesTheLabelsTheSetsSendWithTheNumbersTheChecksExpect) {
  struct Case {
    const char* object;
    const char* label;
    int value;
  } cases[] = {
      {"hqAgentBootMode", "eeprom", 1},       {"hqLocImageLoadMode", "localAsBackup", 4},
      {"hqLocImageLoadMode", "remoteBoot", 2}, {"hqAgentWriteEeprom", "writeEeprom", 2},
      {"hqAgentReset", "reset", 2},           {"hvAgInfoBootMode", "local", 2},
      {"hvAgInfoCfgLoadMode", "locAsBk", 4},  {"hvAgInfoImgLoadMode", "locAsBk", 4},
      {"hvAgInfoImgLoadMode", "net", 3},      {"hvAgInfoImgLoadMode", "local", 2},
      {"hvAgInfoWriteCfg", "write", 3},       {"hvAgInfoReBoot", "reset", 5},
      {"wxAgInfoBootMode", "net", 3},         {"wxAgInfoImgLoadMode", "net", 3},
      {"wxAgInfoImgLoadMode", "local", 2},    {"wxAgInfoImgDownload", "download", 3},
      {"wxPRBImgDownload", "download", 3},    {"wxPRBInfoImgLoadMode", "locAsBk", 4},
      {"wxPRBInfoImgSaveMode", "writeIfDiff", 3}, {"wxTwinBootNxtBootImage", "image1", 1},
      {"wxTwinBootNxtBootImage", "image2", 2},
  };
  for (const auto& c : cases) {
    const MibObject* o = mib_.Find(c.object);
    ASSERT_NE(o, nullptr) << c.object;
    EXPECT_EQ(o->EnumValue(c.label), c.value) << c.object << " " << c.label;
  }
}

// The longer prefix wins: an identity under 63217.3.16.1 gives SlotOne, 63217.3.16.4 gives the
// hub's Agent, and 63217.3.99 falls back to MAKER. Module 5 selects TwinBoot, while module 7 gets
// the same Agent profile as no module.
TEST_F(SuiteMibBuiltIn, ProfilesPickTheLongestPrefixAndTheModule) {
  struct Case {
    const char* sysObjectId;
    std::optional<int> module;
    const char* first;
    const char* second;
  } cases[] = {
      {"1.3.6.1.4.1.8072.3.2.10", std::nullopt, "NETSNMP", "Agent"},
      {"1.3.6.1.4.1.9.1.5", std::nullopt, "MIB2", "Agent"},
      {"1.3.6.1.4.1.63217.3.33.1", std::nullopt, "CHAS52K", "Agent"},
      {"1.3.6.1.4.1.63217.3.33.1", 5, "CHAS52K", "TwinBoot"},
      {"1.3.6.1.4.1.63217.3.33.1", 7, "CHAS52K", "Agent"},
      {"1.3.6.1.4.1.63217.3.16.1.2", std::nullopt, "HUB46K", "SlotOne"},
      {"1.3.6.1.4.1.63217.3.16.4", std::nullopt, "HUB46K", "Agent"},
      {"1.3.6.1.4.1.63217.3.99", std::nullopt, "MAKER", "Other"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> oid;
    ASSERT_TRUE(ParseOid(c.sysObjectId, oid));
    const AgentProfile* p = mib_.MatchProfile(oid, c.module);
    ASSERT_NE(p, nullptr) << c.sysObjectId;
    EXPECT_EQ(p->first, c.first) << c.sysObjectId;
    EXPECT_EQ(p->second, c.second) << c.sysObjectId;
    // Compares pointers, so the profile's aid3 must lead back to the very same record, not to an
    // equal one.
    EXPECT_EQ(mib_.ProfileByKey(p->aid3), p);
  }
  // An OID outside all prefixes gives null; there is no catch-all profile, and callers have to
  // check.
  EXPECT_EQ(mib_.MatchProfile({1, 2, 3}, std::nullopt), nullptr);
}

// An instance OID is the object's OID with index numbers after it. With the scalar's trailing 0,
// 1.3.6.1.2.1.1.2.0 still finds sysObjectID, defined at 1.3.6.1.2.1.1.2.
TEST_F(SuiteMibBuiltIn, FindsTheObjectOfAnInstanceOid) {
  std::vector<std::uint32_t> oid;
  ASSERT_TRUE(ParseOid("1.3.6.1.4.1.63217.2.6.1.1.4.3.7", oid));
  ASSERT_NE(mib_.FindByOid(oid), nullptr);
  EXPECT_EQ(mib_.FindByOid(oid)->name, "hvChasComType");
  ASSERT_TRUE(ParseOid("1.3.6.1.2.1.1.2.0", oid));
  EXPECT_EQ(mib_.FindByOid(oid)->name, "sysObjectID");
  ASSERT_TRUE(ParseOid("1.3.6.1.2.1.99", oid));
  EXPECT_EQ(mib_.FindByOid(oid), nullptr);
}

TEST(SuiteMibStation, IsInstalledWhenMissingAndReadAgainWhenChanged) {
  TempStation station;
  EXPECT_FALSE(std::filesystem::exists(MibFilePath()));
  std::shared_ptr<const Mib> first = StationMib();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(std::filesystem::exists(MibFilePath()));
  // Comparing shared pointers compares addresses, so this proves that no second parse result was
  // handed out.
  EXPECT_EQ(StationMib(), first);  // unchanged file: the same copy
  EXPECT_EQ(first->Find("stationObject"), nullptr);

  // A station adds an object of its own.
  std::string text(BuiltInMibText());
  // Appending to the full built-in text keeps the file valid and makes the new object the sole
  // difference.
  text += "object stationObject 1.3.6.1.4.1.63217.99.1 integer signed\n";
  // The pause separates the two writes in time, so that the file's modification time can differ
  // from that of the installed copy.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  station.WriteSuiteFile(kMibFileName, text);
  std::shared_ptr<const Mib> second = StationMib();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->Find("stationObject"), nullptr);
}

TEST(SuiteMibStation, AMalformedFileIsRefusedWithItsLine) {
  TempStation station;
  station.WriteSuiteFile(kMibFileName, "object a 1.3.6.1.4.1.63217.9.1 integer signed\nobject b\n");
  // The capture has to start before StationMib runs, since the refusal is traced during that call.
  win::TraceCapture trace;
  MibError error;
  EXPECT_EQ(StationMib(&error), nullptr);
  EXPECT_EQ(error.line, 2);
  EXPECT_NE(trace.Text().find("line 2"), std::string::npos);
}

}  // namespace
