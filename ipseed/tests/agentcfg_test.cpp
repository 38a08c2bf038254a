// The hub's customised configuration file: the template's form by its keys
// (any case, across the 256-byte blocks it is read in), both file forms with
// their appended lines, a template without a final line end, an existing
// file left as it is, and every stop that leaves the boot file empty: no
// module entry, names that are no 8.3 names, paths too long, a file that
// cannot be written.
#include "ipseed/agentcfg.h"

#include <gtest/gtest.h>

#include <functional>

#include "corlan/corlan.h"
#include "ipseed/iprange.h"
#include "station_fixture.h"
#include "win/trace.h"

namespace {

using namespace ipseedtest;

// Builds one record of the module map. The rest of the entry stays zero, and at most 13 bytes of
// each name are copied, so a shorter name ends in a zero byte inside its field.
std::vector<std::uint8_t> MapEntry(std::uint16_t type, const std::string& image, const std::string& cfg) {
  std::vector<std::uint8_t> e(ipseed::kModuleMapEntrySize, 0);
  // The type is stored low byte first: 258 (0x0102) becomes the bytes 2, 1.
  e[0] = std::uint8_t(type);
  e[1] = std::uint8_t(type >> 8);
  std::memcpy(e.data() + ipseed::kMapImageName, image.data(), std::min<std::size_t>(image.size(), 13));
  std::memcpy(e.data() + ipseed::kMapCfgName, cfg.data(), std::min<std::size_t>(cfg.size(), 13));
  return e;
}

// Members are public because the arranging lambdas of the stop cases reach them through a fixture
// reference.
class ipseed_agentcfg : public ::testing::Test {
 public:
  // Also called by hand for each stop case, so it must bear running twice: existing folders are
  // accepted, and win.ini and the map are written anew, which undoes what the case before changed.
  void SetUp() override {
    win::testing::ResetDesktop();
    fs::create_directories(root_);
    fs::create_directories(profiles_);
    WriteWinIni(root_.string() + "/", profiles_.string() + "/");
    std::uint8_t mask[11], start[11];
    corlan::TextToNetAddr(mask, "255.255.255.0");
    corlan::TextToNetAddr(start, "192.1.2.10");
    // The range must be in the model before the next line, which follows the found range's pointer
    // without a check.
    ASSERT_EQ(model_.iAddRange(mask, start, 10), 0);
    subnet_ = model_.pFindRange(start)->Subnet();
    map_ = MapEntry(258, "hub46k.img", "hub46k.cfg");
    const auto more = MapEntry(259, "hub52k.img", "hub52k.cfg");
    map_.insert(map_.end(), more.begin(), more.end());
    corlan::TextToNetAddr(router_, "192.1.2.1");
  }
  void WriteWinIni(const std::string& root, const std::string& profiles) {
    Write(win::StationFolder("windows") / "win.ini",
          "[windows]\r\n[IMGSERV]\r\nROOTDIR=" + root + "\r\nProfileDir=" + profiles + "\r\n");
  }
  // Runs the call under test for one hub. The result is zeroed first, so a field that is not
  // filled reads as an empty string. The module count follows from the map's size, so a case may
  // swap in a map of one entry.
  ipseed::CfgResult Make(const Hub& hub) {
    std::vector<std::uint8_t> bytes = RequestBytes(hub);
    const ipseed::BootpRequestRef request = *ipseed::BootpRequestRef::Open(bytes.data(), DWORD(bytes.size()));
    ipseed::CfgResult result{};
    ipseed::CfgContext context;
    context.pDefaultRouter = router_;
    context.pModuleMap = map_.data();
    context.wModuleCount = WORD(map_.size() / ipseed::kModuleMapEntrySize);
    ipseed::bMakeCustomCfg(subnet_, request, &result, context);
    return result;
  }
  fs::path Custom(const char* cfg = "hub46k.cfg") { return root_ / "c0010200" / cfg; }

  // Must stay ahead of root_ and profiles_, whose initialisers read it; members are initialised in
  // the order of declaration.
  win::testing::TempStation station_;
  fs::path root_ = station_.root() / "tftp";
  fs::path profiles_ = station_.root() / "profiles";
  ipseed::CIpClassList model_;
  ipseed::CIpSubnet* subnet_ = nullptr;
  std::vector<std::uint8_t> map_;
  std::uint8_t router_[11] = {};
};

TEST_F(ipseed_agentcfg, TemplateFormByItsKeys) {
  // With 250 bytes in front, the first block ends after "hvAgMy" and the rest of the key falls in
  // the second block. The key also stands in mid-line here and still counts.
  const std::string filler(250, 'x');
  const struct {
    const char* name;
    std::string text;
    int kind;
  } cases[] = {
      {"image key in mixed case", "# t\r\nHvAgMyIfImgFname.1 \"a.img\"\r\n", 1},
      {"gateway key", "hvaginfonxtbootdfltgwaddr.0 1.2.3.4\n", 1},
      {"mask key split by the 256-byte block", filler + "hvAgMyIfNxtBootNetMask.1 255.0.0.0\n", 1},
      {"keyword lines", "image a.img\r\nname hub\r\n", 0},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    Write(profiles_ / "t.cfg", c.text);
    EXPECT_EQ(ipseed::iTemplateCfgKind((profiles_ / "t.cfg").string().c_str()), c.kind) << c.name;
  }
  win::TraceCapture trace;
  // A template that cannot be opened gives -1, distinct from the 0 of an empty one.
  EXPECT_EQ(ipseed::iTemplateCfgKind((profiles_ / "none.cfg").string().c_str()), -1);
  EXPECT_NE(trace.Text().find("Failed to open CFG file"), std::string::npos);
}

TEST_F(ipseed_agentcfg, MibObjectFormAppendsTheBootObjects) {
  // No final line end: the appended lines still start on their own.
  Write(profiles_ / "hub46k.cfg", "hvAgMyIfImgFname.1 \"old.img\"");
  const ipseed::CfgResult r = Make(Hub{});
  EXPECT_STREQ(r.szAgentVersion, "2.0.7");
  EXPECT_STREQ(r.szFirmware, "v1.2");
  EXPECT_EQ(std::string(r.szHomeDir), root_.string() + "/c0010200");
  EXPECT_STREQ(r.szBootFile, "hub46k.cfg");
  // Without a relay the gateway is the context's router, 192.1.2.1. The template's own image line
  // is kept, and the new objects follow it.
  EXPECT_EQ(Read(Custom()), "hvAgMyIfImgFname.1 \"old.img\"\r\n"
                            "hvAgInfoNxtBootDfltGwAddr.0 192.1.2.1\r\n"
                            "hvAgMyIfImgFname.2 \"" + root_.string() + "/hub46k.img\"\r\n"
                            "hvAgMyIfNxtBootNetMask.2 255.255.255.0\r\n");
  // An existing file stays as it is, and is still named.
  Write(Custom(), "mine\r\n");
  Hub relayed;
  const std::uint8_t relay[4] = {192, 1, 2, 254};
  std::memcpy(relayed.giaddr, relay, 4);
  EXPECT_STREQ(Make(relayed).szBootFile, "hub46k.cfg");
  EXPECT_EQ(Read(Custom()), "mine\r\n");
}

TEST_F(ipseed_agentcfg, TextFormPutsTheImageFirst) {
  Write(profiles_ / "hub52k.cfg", "name hub\r\n");
  Hub hub;
  hub.moduleType = 259;
  const std::uint8_t relay[4] = {192, 1, 2, 254};
  std::memcpy(hub.giaddr, relay, 4);
  EXPECT_STREQ(Make(hub).szBootFile, "hub52k.cfg");
  EXPECT_EQ(Read(Custom("hub52k.cfg")), root_.string() + "/hub52k.img\r\nname hub\r\n"
                                        "default-router 192.1.2.254\r\nnetmask 255.255.255.0\r\n");
}

// Each stop leaves the boot file empty, so the host line names no file.
TEST_F(ipseed_agentcfg, StopsLeaveTheBootFileEmpty) {
  Write(profiles_ / "hub46k.cfg", "hvAgMyIfImgFname.1 \"old.img\"\r\n");
  struct Case {
    const char* name;
    std::function<void(ipseed_agentcfg&, Hub&)> arrange;
    const char* trace;
  };
  const std::vector<Case> cases{
      {"module type not in the map", [](ipseed_agentcfg&, Hub& h) { h.moduleType = 0x1234; },
       "IPSEED: module type 1234 not supported\n"},
      {"image name no 8.3 name",
       [](ipseed_agentcfg& t, Hub&) { t.map_ = MapEntry(258, "../../x.img", "hub46k.cfg"); },
       "names no plain 8.3"},
      {"root too long",
       [](ipseed_agentcfg& t, Hub&) { t.WriteWinIni(t.root_.string() + "/" + std::string(120, 'r') + "/",
                                                    t.profiles_.string() + "/"); },
       "no ROOTDIR or ProfileDir"},
      {"customised path over 128 characters",
       [](ipseed_agentcfg& t, Hub&) {
         // Root, separator and padding make 119 characters, 120 with the final slash;
         // "c0010200/hub46k.cfg" adds 19, giving 139. The root alone still passes, so the stop
         // comes at the joined path. The subtraction is unsigned, so root_ may not be longer than
         // 118.
         const fs::path deep = t.root_ / std::string(118 - t.root_.string().size(), 'd');
         fs::create_directories(deep);
         t.WriteWinIni(deep.string() + "/", t.profiles_.string() + "/");
       },
       "longer than 128 characters"},
      {"no template",
       [](ipseed_agentcfg& t, Hub&) { fs::remove(t.profiles_ / "hub46k.cfg"); }, "Failed to open CFG file"},
      {"file cannot be written",
       [](ipseed_agentcfg& t, Hub&) {
         // A folder holding this name keeps a file from being created under it, while hub46k.cfg
         // itself stays absent.
         fs::create_directories(t.root_ / "c0010200" / "hub46k.cfg.~new");
       },
       "IPSEED: failed to create customized CFG file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied before SetUp, which adds the same range again and expects 0.
    model_.vRemoveAll();
    SetUp();
    // Written for each case, since one of them removes the template.
    Write(profiles_ / "hub46k.cfg", "hvAgMyIfImgFname.1 \"old.img\"\r\n");
    // A customised file left here would be kept and named, and the boot file would not be empty.
    fs::remove_all(root_ / "c0010200");
    Hub hub;
    c.arrange(*this, hub);
    // Capture starts after the arrangement, so the text searched comes from the call itself.
    win::TraceCapture trace;
    const ipseed::CfgResult r = Make(hub);
    EXPECT_STREQ(r.szBootFile, "");
    EXPECT_FALSE(fs::exists(Custom()));
    EXPECT_NE(trace.Text().find(c.trace), std::string::npos) << trace.Text();
  }
}

// Even the version and home folder stay empty here, unlike the stops above, which are checked by
// the boot file alone.
TEST_F(ipseed_agentcfg, NoOptionFortyThreeFillsNothing) {
  Hub hub;
  hub.option43 = false;
  const ipseed::CfgResult r = Make(hub);
  EXPECT_STREQ(r.szAgentVersion, "");
  EXPECT_STREQ(r.szHomeDir, "");
}

}  // namespace
