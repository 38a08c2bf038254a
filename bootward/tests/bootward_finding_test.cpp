// The rules of the finding pass that read what agents report: the family a
// sysObjectID gives, the version texts of each family, TwinBoot, the target
// version, the sub-module type match, and the bounds on names and object
// identifiers agents send.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bootward/cfgfile.h"
#include "bootward/finding.h"

namespace {

using namespace bootward;

std::vector<std::uint16_t> Oid(std::initializer_list<std::uint16_t> ids) { return ids; }

// The fixed prefix has eight sub-identifiers, so the first number of the tail is the ninth of the
// whole identifier and the second is the tenth. Arc({33, 1}) therefore has 33 in ninth and 1 in
// tenth place.
std::vector<std::uint16_t> Arc(std::initializer_list<std::uint16_t> tail) {
  std::vector<std::uint16_t> v = {1, 3, 6, 1, 4, 1, 63217, 3};
  v.insert(v.end(), tail);
  return v;
}

TEST(BootWardFinding, ClassificationTakesTheLastMatchingRowInsideTheArc) {
  struct Case {
    std::vector<std::uint16_t> oid;
    std::vector<AgcTypeRow> rows;
    std::int16_t family;
  };
  // A row holds the ninth sub-identifier, the tenth and the family, and a tenth of 0 matches
  // whatever the agent sent. For 33.1, both {33, 0, 1} and {33, 1, 3} match, and the later row
  // gives family 3. The 8072 identifier also ends in 33.1 but leaves the arc at its seventh
  // number, so it gets family 0.
  const Case cases[] = {
      {Arc({33, 1}), {{33, 0, 1}}, 1},
      {Arc({33, 1}), {{33, 0, 1}, {33, 1, 3}}, 3},
      {Arc({33, 1}), {{33, 2, 3}}, 0},
      {Arc({33}), {{33, 1, 3}}, 0},  // no tenth sub-identifier matches no b
      {Arc({33}), {{33, 0, 1}}, 1},
      {Oid({1, 3, 6, 1, 4, 1, 8072, 3, 33, 1}), {{33, 0, 1}}, 0},
      {Oid({1, 3, 6}), {{33, 0, 1}}, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::uint16_t> oid = c.oid;
    // Identifiers are passed with a closing zero word that is counted in the size but is not a
    // sub-identifier.
    oid.push_back(0);
    EXPECT_EQ(nClassify(oid.data(), oid.size(), c.rows), c.family) << oid.size();
  }
  std::vector<std::uint16_t> one = Arc({16, 1, 1});
  one.push_back(0);
  EXPECT_TRUE(bSlotOnePrefix(one.data(), one.size()));
  std::vector<std::uint16_t> two = Arc({16, 2});
  two.push_back(0);
  EXPECT_FALSE(bSlotOnePrefix(two.data(), two.size()));
}

TEST(BootWardFinding, VersionTextsOfEachFamily) {
  struct Case {
    // bStoreVersion returns a bool, so the table wraps it in lambdas without captures, which
    // convert to this void function pointer.
    void (*rule)(const std::string&, DeviceRec&);
    std::string text;
    int major, minor, maint;
  };
  // vDottedVersion keeps one digit of the major number, so "52.10.3" gives 5, 10, 3.
  // vDigitRunVersion splits at any character that is no digit, so "7-12b3" gives 7, 12, 3, and
  // holds an oversized number at 32767, the greatest 16-bit signed value. bStoreVersion skips
  // leading letters and ignores digits after the third number, such as the date.
  const Case cases[] = {
      {vDottedVersion, "5.1.0", 5, 1, 0},
      {vDottedVersion, "52.10.3", 5, 10, 3},
      {vDottedVersion, "5", 5, 0, 0},
      {vDottedVersion, "1234567890.123456789", 0, 0, 0},  // 20 characters
      {vDottedVersion, "", 0, 0, 0},
      {vDigitRunVersion, "7.1.0", 7, 1, 0},
      {vDigitRunVersion, "7-12b3", 7, 12, 3},
      {vDigitRunVersion, "99999999.1.2", 32767, 1, 2},
      {[](const std::string& t, DeviceRec& r) { bStoreVersion(t, r); }, "V5.10.3 2026-01-05", 5, 10, 3},
      {[](const std::string& t, DeviceRec& r) { bStoreVersion(t, r); }, "x2.1", 2, 1, 0},
  };
  for (const Case& c : cases) {
    DeviceRec r{};
    // The 9s are stale values: a text without a usable version must set all three fields to 0, not
    // leave them alone.
    r.nMajorVer = r.nMinorVer = r.nMaintVer = 9;
    c.rule(c.text, r);
    EXPECT_EQ(r.nMajorVer, c.major) << c.text;
    EXPECT_EQ(r.nMinorVer, c.minor) << c.text;
    EXPECT_EQ(r.nMaintVer, c.maint) << c.text;
  }
  DeviceRec r{};
  EXPECT_FALSE(bStoreVersion("", r));
}

TEST(BootWardFinding, TwinBootNeedsTheRowsVersionOfTheSameModule) {
  // The row of another module comes first, so the search has to go on past it to reach the one for
  // 5205.
  const std::vector<TwinBootRow> rows = {{7, 9, 9}, {5205, 5, 2}};
  struct Case {
    std::int16_t module, major, minor;
    bool twin;
  };
  // Major decides before minor: against the row's 5.2, version 6.0 passes although its minor is
  // lower, and 4.9 fails although its minor is higher. Module 5201 has no row, so no version is
  // enough.
  const Case cases[] = {{5205, 5, 2, true}, {5205, 6, 0, true}, {5205, 5, 1, false}, {5205, 4, 9, false},
                        {5201, 6, 0, false}};
  for (const Case& c : cases) {
    DeviceRec r{};
    r.nModuleId = c.module;
    r.nMajorVer = c.major;
    r.nMinorVer = c.minor;
    vApplyTwinBoot(r, rows);
    EXPECT_EQ(r.bTwinBoot != 0, c.twin) << c.module << " " << c.major << "." << c.minor;
  }
}

TEST(BootWardFinding, TargetIsTheGreatestImageTextAboveTheCurrentVersion) {
  struct Case {
    std::vector<ImageEntry> images;
    std::string target;
  };
  // Versions are ordered as text, not as numbers: "5.2" beats "5.12" because '2' is above '1' at
  // the third character. Major 5 with minor 1 reads as "5.10", so an image of that text is not
  // above it. The 9.99 image belongs to another module and does not count.
  const Case cases[] = {
      {{{4602, "5.09"}, {4602, "5.12"}, {4602, "5.2"}}, "5.2"},
      {{{4602, "5.09"}}, "none"},
      {{{4602, "5.10"}}, "none"},
      {{{4601, "9.99"}, {4602, "5.20"}}, "5.20"},
      {{}, "none"},
  };
  for (const Case& c : cases) {
    DeviceRec r{};
    r.nModuleId = 4602;
    r.nMajorVer = 5;
    r.nMinorVer = 1;
    vTargetVersion(r, c.images);
    EXPECT_STREQ(r.szTargetVer, c.target.c_str());
  }
}

TEST(BootWardFinding, ImageLookupTakesTheTargetsImageOrTheCurrentOneForSubModules) {
  const std::vector<ImageEntry> images = {
      {4601, "5.20", "other.img"}, {4602, "5.10", "hub510.img"}, {4602, "5.2A", "hub52a.img"}, {4602, "5.20", "hub520.img"}};
  struct Case {
    const char* target;
    std::int16_t subRows;
    std::string image;
  };
  const Case cases[] = {
      {"5.20", 0, "hub520.img"}, {"5.2a", 0, "hub52a.img"},  // letters compare without case
      {"none", 0, ""},           {"5.10", 0, ""},            // the current version: nothing to do
      {"NONE", 2, "hub510.img"}, {"5.10", 2, "hub510.img"},  // sub-modules: the current image
      {"6.00", 0, ""},
  };
  for (const Case& c : cases) {
    DeviceRec r{};
    r.nModuleId = 4602;
    r.nMajorVer = 5;
    r.nMinorVer = 1;
    r.nSubRows = c.subRows;
    // The record starts zeroed and the copy stops one byte short, so the target text stays
    // terminated.
    std::strncpy(r.szTargetVer, c.target, sizeof r.szTargetVer - 1);
    char out[64] = {};
    EXPECT_EQ(iFindModuleImage(out, sizeof out, r, images), int(c.image.size())) << c.target;
    EXPECT_EQ(std::string(out), c.image) << c.target;
  }
}

TEST(BootWardFinding, ShortIdentifiersMatchNoSubModuleAndLongOnesAreBounded) {
  const std::vector<PruRow> prus = {{"PRB7", 7, 4}, {"PRB21", 21, 4}};
  // Eight prefix numbers and five of the tail put 21 in thirteenth place, which selects the second
  // row, index 1.
  std::vector<std::uint16_t> prb = Arc({33, 9, 1, 1, 21});
  prb.push_back(0);
  EXPECT_EQ(iPruRow(prb.data(), prb.size(), prus), 1);
  std::vector<std::uint16_t> chassis = Arc({33, 1, 5201});
  chassis.push_back(0);
  EXPECT_EQ(iPruRow(chassis.data(), chassis.size(), prus), -1) << "no 13th sub-identifier";
  // lSubId counts from 1: the eleventh number is 5201, and position 12 is only the closing zero,
  // which gives -1.
  EXPECT_EQ(lSubId(chassis.data(), chassis.size(), 11), 5201);
  EXPECT_EQ(lSubId(chassis.data(), chassis.size(), 12), -1);

  DeviceRec r{};
  std::vector<std::uint16_t> longOid(60, 7);
  vStoreObjectId(r, longOid);
  EXPECT_EQ(r.awObjectId[kObjectIdWords - 2], 7);
  EXPECT_EQ(r.awObjectId[kObjectIdWords - 1], 0) << "the stored identifier ends";
}

TEST(BootWardFinding, AgentNamesAreBoundedAndCheckedAsFileNames) {
  struct Case {
    std::string value;
    bool lower;
    std::string stored;
  };
  // 59 letters and ".CFG" make 63 characters, the longest name stored here. One more replaces the
  // whole name with "INVALID" instead of cutting it, since a cut name could point to a different
  // file.
  const std::string n63 = std::string(59, 'A') + ".CFG";
  const Case cases[] = {
      {"HUB46A.CFG", true, "hub46a.cfg"},
      {"HUB46A.CFG", false, "HUB46A.CFG"},
      {n63, true, std::string(59, 'a') + ".cfg"},
      {n63 + "X", true, "INVALID"},
  };
  for (const Case& c : cases) {
    char field[kAgentCfgNameMax + 1];
    vStoreAgentName(field, sizeof field, c.value, c.lower);
    EXPECT_EQ(std::string(field), c.stored) << c.value;
  }
  char image[64];
  // 64 characters leave no room for the terminator in 64 bytes, so this name is refused too.
  vStoreAgentName(image, sizeof image, std::string(64, 'i'), false);
  EXPECT_STREQ(image, "INVALID");
  EXPECT_EQ(sLeafName("c:\\boot\\old52.img"), "old52.img");
  EXPECT_EQ(sLeafName("a:x.img"), "x.img");

  // Blanks, tabs and control characters are refused at any place in the name, and the refused name
  // is overwritten in the caller's buffer.
  for (const char* bad : {"hub 1.cfg", "hub\t1.cfg", "hub\x01.cfg", " a.cfg"}) {
    char name[64] = {};
    std::strncpy(name, bad, sizeof name - 1);
    EXPECT_FALSE(bCheckCfgName(name, sizeof name)) << bad;
    EXPECT_STREQ(name, "INVALID");
  }
  char good[64] = "c:hub1.cfg";
  EXPECT_TRUE(bCheckCfgName(good, sizeof good));
}

TEST(BootWardFinding, ErrorTextsNameTheCodeAndAreCut) {
  // The dotted address in the message comes from bytes 1 to 4; byte 0 is not printed.
  std::uint8_t addr[11] = {};
  addr[0] = 1;
  addr[1] = 10;
  addr[2] = 1;
  addr[3] = 1;
  addr[4] = 5;
  char text[128];
  vMibErrorText(106, addr, "OnGetSubComponent", text, sizeof text);
  EXPECT_STREQ(text, "Set mib error in \"OnGetSubComponent\" for device 10.1.1.5: Timeout\n");
  vMibErrorText(3, addr, nullptr, text, sizeof text);
  EXPECT_STREQ(text, "Set mib error for device 10.1.1.5: general\n");
  // Ten bytes hold nine characters and the terminator, so the text is cut after "Set mib e".
  char small[10];
  vMibErrorText(107, addr, nullptr, small, sizeof small);
  EXPECT_STREQ(small, "Set mib e");
}

TEST(BootWardFinding, RepliesOutsideTheirBlocksAreNotRead) {
  std::vector<ReplyRow> rows;
  std::array<std::uint8_t, 11> dest{};
  std::vector<std::uint8_t> hpd(200, 0), desc(64, 0);
  // The buffer has 200 bytes but the call admits to 10, so the stated length must decide. The next
  // call gives the full length, and the all-zero content is refused; null blocks are refused as
  // well. None of them may add a row.
  EXPECT_FALSE(bReadReplyRows(hpd.data(), 10, desc.data(), desc.size(), &rows, &dest));
  EXPECT_FALSE(bReadReplyRows(hpd.data(), hpd.size(), desc.data(), desc.size(), &rows, &dest));
  EXPECT_FALSE(bReadReplyRows(nullptr, 0, nullptr, 0, &rows, nullptr));
  EXPECT_TRUE(rows.empty());
}

}  // namespace
