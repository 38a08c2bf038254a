// The image server's conversion of the host table into bootptab lines: the
// lines it keeps and how, the lines it skips and why.
#include "imgserv/bootptab.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each case is converted in a table of its own, so its counts and reports cannot mix with
// another's.
TEST(Bootptab, ConvertsAndSkipsLineByLine) {
  struct Case {
    const char* name;
    // A std::string, because the table is put together with + around it below.
    std::string line;
    std::string entry;  // "" when skipped
    // A piece of the expected report, not the whole: colon, backslash and control character share
    // one message.
    const char* why;
  };
  // The refused lines are otherwise complete, with one thing wrong in each, so the report can only
  // come from the check the case names.
  const std::vector<Case> cases{
      {"full line", "iphub00078|ht=ethernet|ha=0a3fd6010203|ip=192.1.2.10|hd=/srv/tftp/c0010200|bf=hub46k.cfg\r",
       "iphub00078:ht=ethernet:ha=0a3fd6010203:ip=192.1.2.10:hd=/c0010200:bf=hub46k.cfg:td=/srv/tftp:\n", ""},
      {"no boot file", "iphub00079|ht=tr|ha=0a3fd6010204|ip=10.0.0.1", "iphub00079:ht=tr:ha=0a3fd6010204:ip=10.0.0.1:\n",
       ""},
      {"home is the root", "h|ht=ethernet|ha=0a3fd6010205|ip=10.0.0.2|hd=/srv/tftp/|bf=a.cfg",
       "h:ht=ethernet:ha=0a3fd6010205:ip=10.0.0.2:hd=/:bf=a.cfg:td=/srv/tftp:\n", ""},
      {"colon", "h|ht=ethernet|ha=0a3fd6010206|ip=10.0.0.3|bf=a:b", "", "holds ':'"},
      {"backslash", "h|ht=ethernet|ha=0a3fd6010207|ip=10.0.0.4|hd=/srv/tftp\\x", "", "holds ':'"},
      {"control character", std::string("h|ht=ethernet|ha=0a3fd6010208|ip=10.0.0.5|bf=a\x01"), "", "control"},
      {"unknown tag", "h|ht=ethernet|ha=0a3fd6010209|ip=10.0.0.6|tc=x", "", "unknown tag \"tc\""},
      {"tag twice", "h|ht=ethernet|ha=0a3fd601020a|ip=10.0.0.7|ip=10.0.0.8", "", "tag ip twice"},
      {"home outside the root", "h|ht=ethernet|ha=0a3fd601020b|ip=10.0.0.9|hd=/etc", "", "outside ROOTDIR"},
      {"home climbing out", "h|ht=ethernet|ha=0a3fd601020c|ip=10.0.0.9|hd=/srv/tftp/../../etc", "", "outside ROOTDIR"},
      {"a sibling of the root", "h|ht=ethernet|ha=0a3fd601020d|ip=10.0.0.9|hd=/srv/tftpx", "", "outside ROOTDIR"},
      {"no address", "h|ht=ethernet|ha=0a3fd601020e", "", "no ht, ha or ip"},
      {"no name", "|ht=ethernet|ha=0a3fd601020f|ip=10.0.0.10", "", "no host name"},
  };
  for (const Case& c : cases) {
    const imgserv::BootptabConversion conv = imgserv::ConvertHostTable("# a comment\n\n" + c.line + "\n", "/srv/tftp");
    EXPECT_EQ(conv.text, c.entry) << c.name;
    EXPECT_EQ(conv.hosts, c.entry.empty() ? 0u : 1u) << c.name;
    if (c.entry.empty()) {
      // An ASSERT, since the next lines read skipped[0]; a failure here ends the test with the
      // remaining cases not run.
      ASSERT_EQ(conv.skipped.size(), 1u) << c.name;
      // rfind with position 0 looks only at the start, so this checks a prefix.
      EXPECT_EQ(conv.skipped[0].rfind("line 3: ", 0), 0u) << conv.skipped[0];
      EXPECT_NE(conv.skipped[0].find(c.why), std::string::npos) << conv.skipped[0];
    } else {
      EXPECT_TRUE(conv.skipped.empty()) << c.name;
    }
  }
}

// The rules strip the root's full path from a requested name, whichever way
// the root was written, and give up on roots the rules file cannot carry.
TEST(Bootptab, TftpRootRules) {
  struct Case {
    const char* root;
    const char* resolved;
    const char* rules;
  };
  // The first two rows differ only in which root has the trailing slash and give one rule. "tftp/"
  // and "/st/tftp" differ after trimming and give two, in argument order. For "C:\TFTP\" the
  // resolved root alone would be fine, yet the result is empty.
  const Case cases[] = {
      {"/srv/tftp/", "/srv/tftp", "rG ^/srv/tftp/ /\n"},
      {"/srv/tftp", "/srv/tftp/", "rG ^/srv/tftp/ /\n"},
      {"/srv/a.b+(c)/", "/srv/a.b+(c)", "rG ^/srv/a\\.b\\+\\(c\\)/ /\n"},
      {"tftp/", "/st/tftp", "rG ^tftp/ /\nrG ^/st/tftp/ /\n"},
      {"/srv/my tftp/", "/srv/my tftp", ""},
      {"/srv/#x/", "/srv/#x", ""},
      {"C:\\TFTP\\", "/st/c/tftp", ""},
      {"/", "/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(imgserv::TftpRootRules(c.root, c.resolved), c.rules) << c.root;
}

}  // namespace
