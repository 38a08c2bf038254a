// The launcher's command lines from their templates (one conversion of its
// kind per token, secrets masked on the shown line, values that would split
// the line refused), its reply-status and spawn-error texts, and the
// platform menus the bridge builds from maplink.ini.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../src/bridge.h"
#include "bridge_task.h"
#include "../src/launcher.h"
#include "bridge_fixture.h"
#include "corlan/corlan.h"
#include "devstore/devstore.h"
#include "maplink/maplink.h"
#include "translator/hpd.h"
#include "varpack/varpack.h"
#include "varsess/varsess.h"
#include "win/memory.h"
#include "win/window.h"
#include "win/msgbox.h"
#include "win/tasks.h"
#include "win/temp_station.h"
#include "win/testing.h"

namespace {

using namespace maplink;
using win::testing::RunInTask;

// Checks the launcher's text builders and reply handling, and the menus of a started bridge,
// mostly with tables of cases compared as exact strings. A command-line case puts its template in
// corlan.ini and its device in the description store, and BuildCommandLine then joins the two
// inside AsBridge, so both must be written before the call. The menu tests instead write
// maplink.ini, start the bridge with a scripted login, read back what the platform was given, and
// end with the exit notice.
class Launcher : public bridgetest::BridgeTask {
 protected:
  // Stores the description that the later -t, -r and -w tokens draw on: type, read and write. A
  // failed assertion here leaves only this helper, and the calling test goes on.
  void Describe(const char* address, const std::string& read, const std::string& write, int type) {
    corlan::NetAddr a;
    corlan::TextToNetAddr(a.bytes.data(), address);
    ASSERT_TRUE(devstore::Store::Open()->PutDescription(a, {"dev", type, read, write}));
  }
};

TEST_F(Launcher, TemplatesBecomeCommandLines) {
  Describe("10.1.2.3", "pub", "priv", 7);
  const std::string long300 = "T " + std::string(300, 'x');
  const struct {
    // Blanks are part of the expected text: the leading words are followed by one and each kept
    // dash token brings its own, so "PING.EXE -n%s" gives two blanks before -n. A null address
    // drops the -n token and leaves "PING.EXE " with its trailing blank.
    const char* tmpl;
    const char* address;
    // The ring speed shows only along with a media value: 16 with media 0 loses the -x token, with
    // media 3 it gives -x16. The -g token is 1 in both cases.
    WORD media, ringSpeed;
    // Also the entry name in corlan.ini. It can change the result: -j%s disappears under FRAMELENS
    // but stays as a bare -j under K.
    const char* key;
    const char* run;
    // Null when the shown line equals the run line; it is given just for the cases where a -r or
    // -w value is masked.
    const char* shown;
  } cases[] = {
      {"PING.EXE -n%s", "10.1.2.3", 0, 0, "PING", "PING.EXE  -n10.1.2.3", nullptr},
      {"PING.EXE -n%s", nullptr, 0, 0, "PING", "PING.EXE ", nullptr},
      {"T -q%d -q", nullptr, 0, 0, "K", "T  -q", nullptr},
      // One value per token, through a conversion of its kind; other "%"s stay.
      {"T -n%s%s", "10.1.2.3", 0, 0, "K", "T  -n10.1.2.3%s", nullptr},
      {"T -n%d", "10.1.2.3", 0, 0, "K", "T  -n%d", nullptr},
      {"T -n%%%s", "10.1.2.3", 0, 0, "K", "T  -n%%10.1.2.3", nullptr},
      {"T -n%-10s|", "10.1.2.3", 0, 0, "K", "T  -n10.1.2.3  |", nullptr},
      {"T -t%d%d", "10.1.2.3", 0, 0, "K", "T  -t7%d", nullptr},
      {"T -t%s", "10.1.2.3", 0, 0, "K", "T  -t%s", nullptr},
      {"T -t%03d -r%s -w%s", "10.1.2.3", 0, 0, "K", "T  -t007 -rpub -wpriv", "T  -t007 -r**** -w****"},
      {"T -r%s", "10.9.9.9", 0, 0, "K", "T  -r", "T  -r****"},
      {"T -g%d -x%d", "10.1.2.3", 0, 16, "K", "T  -g1", nullptr},
      {"T -g%d -x%d", "10.1.2.3", 3, 16, "K", "T  -g1 -x16", nullptr},
      {"T -d%d", nullptr, 0, 0, "K", "T  -d0", nullptr},
      {"T -j%s", "10.1.2.3", 0, 0, "FRAMELENS", "T ", nullptr},
      {"T -j%s", "10.1.2.3", 0, 0, "K", "T  -j", nullptr},
      {"T ~nhost=%s ~zz -z", "10.1.2.3", 0, 0, "K", "T  host=10.1.2.3 -z", nullptr},
      {"T ~nhost=%s", nullptr, 0, 0, "K", "T ", nullptr},
      {"T 100% two", nullptr, 0, 0, "K", "T 100% two ", nullptr},
      // A word after a value is an argument of its own.
      {"G -n%s /Interfaces", "10.1.2.3", 0, 0, "K", "G  -n10.1.2.3 /Interfaces ", nullptr},
      {"G -r%s /Interfaces -z", "10.1.2.3", 0, 0, "K", "G  -rpub /Interfaces  -z", "G  -r**** /Interfaces  -z"},
      {"", nullptr, 0, 0, "K", "", nullptr},
  };
  AsBridge([&] {
    CLauncher launcher;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.tmpl);
      // A new record for each case, so that media and ring speed don't carry over to the next.
      CMibGet mib;
      mib.wMedia = c.media;
      mib.wRingSpeed = c.ringSpeed;
      // Many cases share the key K, so the template has to be read anew at each call; text kept
      // from an earlier case would fail the next one.
      station_.WriteSuiteFile("corlan.ini", std::string("[Command Line]\n") + c.key + "=" + c.tmpl + "\n");
      CCommandLine line = BuildCommandLine(launcher, mib, kNoSelection, c.address, c.key);
      EXPECT_EQ(line.strRun, c.run);
      EXPECT_EQ(line.strShown, c.shown ? c.shown : c.run);
      EXPECT_FALSE(line.bRefused);
    }
    station_.WriteSuiteFile("corlan.ini", "[Command Line]\nLONG=" + long300 + "\n");
    // The result is "T ", 257 of the 300 x's, and the closing blank.
    CMibGet mib;
    // 259 characters of the template are read.
    EXPECT_EQ(BuildCommandLine(launcher, mib, kNoSelection, nullptr, "LONG").strRun, long300.substr(0, 259) + " ");
  });
}

// Only the first dash splits, so "ab-cd-ef" keeps its second one inside the right bracket. A dash
// at either end leaves an empty bracket, and text without a dash stays unbracketed.
TEST(LauncherAddress, ADashSplitsTheTextIntoTwoBrackets) {
  const std::pair<const char*, const char*> cases[] = {
      {"10.1.2.3", "10.1.2.3"}, {"ab-cd", "[ab][cd]"}, {"ab-cd-ef", "[ab][cd-ef]"}, {"-x", "[][x]"}, {"x-", "[x][]"}};
  for (const auto& [text, shown] : cases) EXPECT_EQ(strBracketedAddress(text), shown) << text;
}

TEST_F(Launcher, AValueThatWouldSplitTheLineIsRefused) {
  const struct {
    // The \x01 literal is broken before the b because b is a hex digit: written together, the two
    // would be the single character 0x1B.
    const char* read;
    bool refused;
  } cases[] = {{"a b", true}, {"a\tb", true}, {"a\"b", true}, {"a\x01" "b", true}, {"a\x7F", true}, {"a-b_c", false}};
  // Both keys meet the same stored value. K inserts it through %s and can be refused; BARE has no
  // conversion and must pass.
  station_.WriteSuiteFile("corlan.ini", "[Command Line]\nK=T -r%s\nBARE=T -r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    Describe("10.1.2.3", c.read, "w", 1);
    AsBridge([&] {
      CLauncher launcher;
      CMibGet mib;
      CCommandLine line = BuildCommandLine(launcher, mib, kNoSelection, "10.1.2.3", "K");
      EXPECT_EQ(line.bRefused, c.refused);
      // The same masked text is expected whether or not the line is refused, so a refused value
      // isn't displayed either.
      EXPECT_EQ(line.strShown, "T  -r****");
      // A token without a conversion takes no value.
      EXPECT_FALSE(BuildCommandLine(launcher, mib, kNoSelection, "10.1.2.3", "BARE").bRefused);
    });
  }
}

TEST_F(Launcher, ReplyStatusTexts) {
  const struct {
    // Matters for status 0: with a window it gives no text, without one it is reported as a bad
    // template with code 0.
    BYTE status;
    bool window;
    const char* text;
  } cases[] = {
      {0, true, ""},
      {0, false, "Bad service template. Error code: 0"},
      {1, true, "Request response error."},
      {2, true, "Bad service template. Error code: 2"},
      {3, true, "Response time out. Error code: 3"},
      {35, true, "Duplicate request ID. Error code: 35"},
      {36, true, "Request response error."},
      {52, true, "No Such Name."},
      {100, true, "Translator request overflow. Error code: 100"},
      {106, true, "Bad global lock memory. Error code: 106"},
      {204, true, "No response from agent. Error code: 204"},
      {205, true, "Transaction in progress"},
      {206, true, "File access error. Error code: 206"},
      {215, true, "Cannot create topology handler. Error code: 215"},
      {216, true, "Cannot create configuration handler. Error code: 216"},
      {146, true, "Request response error."},
  };
  // The status is cast to int because a BYTE would print as a character in the failure message.
  for (const auto& c : cases) EXPECT_EQ(strReplyStatusText(c.status, c.window), c.text) << int(c.status);
}

TEST_F(Launcher, SpawnErrorsQuoteTheFirst256CharactersAndTheCodesText) {
  const std::string long300(300, 'c');
  const struct {
    // Codes 1 and 31 have no text of their own, so their message ends right after the comma and
    // blank.
    UINT code;
    std::string command;
    std::string text;
  } cases[] = {
      {2, "PING.EXE  -n10.1.2.3", "Application spawn failed - \"PING.EXE  -n10.1.2.3\", File was not found. "},
      {1, "T", "Application spawn failed - \"T\", "},
      {31, long300, "Application spawn failed - \"" + long300.substr(0, 256) + "\", "},
      {5, "T", "Application spawn failed - \"T\", Attempt was made to dynamically link to a task, or there was a "
               "sharing or network-protection error."},
  };
  for (const auto& c : cases) {
    win::ClearRecordedRequests();
    // The answer is queued before the call, ready for the message box that vSpawnError opens.
    win::QueueAnswer({win::UiAnswer::Kind::Button, IDOK});
    AsBridge([&] { vSpawnError(c.code, c.command.c_str()); });
    ASSERT_EQ(win::RecordedRequests().size(), 1u);
    EXPECT_EQ(win::RecordedRequests()[0].text, c.text);
    EXPECT_EQ(win::RecordedRequests()[0].title, "Error");
  }
}

// A get's record as the translator hands it back: tag, status, reply window.
HGLOBAL Result(WORD tag, BYTE status, HWND reply) {
  LONG context = varsess::OpenContext();
  HGLOBAL names;
  // EXPECT is used because the ASSERT macros return without a value and can't stand in a function
  // that returns a handle.
  EXPECT_EQ(varsess::MakeNameList(context, 0, "sysObjectID", 0, 1, &names), 0);
  varsess::CloseContext(context);
  HGLOBAL descriptor = varpack::MakeDescriptor(nullptr, names, -1, translator::kKindGet, 0);
  BYTE dest[corlan::kNetAddrSize] = {};
  corlan::TextToNetAddr(dest, "10.1.2.3");
  HGLOBAL hpd = varpack::BuildHpd(nullptr, names, descriptor, HGLOBAL(), tag, reply, 1, 1, 0, dest, "public", 0);
  EXPECT_TRUE(hpd);
  auto* p = static_cast<BYTE*>(GlobalLock(hpd));
  // The status goes straight into the locked record, which makes the built request look answered.
  p[translator::kHpdStatus] = status;
  GlobalUnlock(hpd);
  return hpd;
}

TEST_F(Launcher, OnlyAResultOfAFilledSlotIsTheLaunchers) {
  AsBridge([&] {
    HWND reply = CreateWindow("STATIC", "", WS_OVERLAPPED, 0, 0, 1, 1, HWND(), HMENU(), win::CurrentInstance(), nullptr);
    CMibGet empty;
    // An empty slot names no request, so a tag of 0 is not the launcher's.
    HGLOBAL untagged = Result(0, 0, reply);
    // Both tags are 0 here, so comparing them alone would wrongly accept the record.
    EXPECT_FALSE(bOnMibReply(untagged, empty));
    CMibGet waiting;
    waiting.wSpanWatchTag = 5;
    EXPECT_FALSE(bOnMibReply(untagged, waiting));
    varpack::FreeHpd(untagged);
    HGLOBAL answered = Result(5, 0, reply);
    // An answer without a value cannot be classified but still readies the launch.
    EXPECT_TRUE(bOnMibReply(answered, waiting));
    EXPECT_EQ(waiting.bSpanWatchReady, 1);
    // Media stays 0, the value for which the command-line cases above drop the -x token.
    EXPECT_EQ(waiting.wMedia, 0);
    // Accepted or not, the record remains the caller's to free.
    varpack::FreeHpd(answered);
    DestroyWindow(reply);
  });
}

using bridgetest::Bridge;
namespace ovt = openview::testing;

class Menus : public Bridge {};

TEST_F(Menus, ConfiguredEntriesSeparatorsSymbolsAndDescribeItems) {
  station_.WriteSuiteFile("maplink.ini",
                          "[OVSymbols]\n2316=Connector Hub HUB\n1323=Network Seg SEGMENT\nzz=Odd Thing ODD\n"
                          "1324=Net Flat FLATNET\n"
                          "[&Tools]\nPING=&Ping\nSEP=\nTELNET=&Telnet\n"
                          "[Description]\nPING=Ping the device\n"
                          "[PING]\nALLOBJ=\nHUB=\n[TELNET]\nNONOBJSPEC=\n"
                          "[&Fault]\nGAUGER=&Gauger\n[GAUGER]\nHUB=\n"
                          "[STATUS]\nHUB=\n[IDENTIFY]\nNONOBJSPEC=\n");
  // The platform's own settings add one symbol after maplink.ini's.
  WritePrivateProfileString("OVSymbols", "2310", "Connector Router Router", settings_.c_str());
  RunInTask([&] {
    StartBridge(LoginScript());
    std::vector<std::string> items = ovt::MenuItems();
    auto has = [&](const std::string& item) {
      return std::find(items.begin(), items.end(), item) != items.end();
    };
    // Each text ends with the command id, a number that is 3 for items tied to a symbol type, and
    // that type in decimal, or -1 for none. Ids run on from 110 with &Fault ahead of &Tools,
    // although maplink.ini lists &Tools first.
    const char* expected[] = {
        "&Fault/&Gauger 110 3 8982",  // 0x2316
        "&Tools/&Ping 111 3 8982", "&Tools/&Ping 111 3 4899", "&Tools/&Ping 111 3 0", "&Tools/&Ping 111 3 4900",
        "&Tools/- 0 0 -1",            // the separator takes id 112
        "&Tools/&Telnet 113 2 -1",
        "&Security/&Change Password 100 2 -1", "&Security/&Add User Name 101 2 -1",
        "&Fault/&Status 104 3 8982", "&Configure/&Identify 103 2 -1", "&Tools/&Find Node 105 2 -1",
        "/Describe 37 3 8982", "/Describe 38 3 8982", "/Describe 37 3 0",
    };
    for (const char* e : expected) EXPECT_TRUE(has(e)) << e;
    // ALLOBJ then HUB: one item per type, then the hub once more.
    EXPECT_EQ(std::count(items.begin(), items.end(), "&Tools/&Ping 111 3 8982"), 2);
    for (const char* none : {"/Describe 37 3 4899", "/Describe 38 3 4900"}) EXPECT_FALSE(has(none)) << none;
    std::vector<WORD> types = ovt::SymbolTypes();
    // Keys are read as hexadecimal and keep their file order, with the platform's own symbol last.
    // The key zz is no number and stays in the list as type 0, which is why Ping and Describe
    // items for type 0 are expected above.
    EXPECT_EQ(types, (std::vector<WORD>{0x2316, 0x1323, 0, 0x1324, 0x2310}));
    ovt::Notice(openview::kNoticeExit, 1, 0);
  });
}

TEST_F(Menus, AUserOtherThanLevelZeroSeesOnlyChangePassword) {
  // The level 1 user must exist before the bridge starts, since the scripted login uses it.
  ASSERT_EQ(logondb::CreateUser("op", 1, "pw"), logondb::kUserAdded);
  RunInTask([&] {
    StartBridge(LoginScript("op", "pw"));
    for (const std::string& item : ovt::MenuItems())
      if (item.rfind("&Security/", 0) == 0) {
        EXPECT_EQ(item, "&Security/&Change Password 100 2 -1");
      }
    ovt::Notice(openview::kNoticeExit, 1, 0);
  });
}

}  // namespace
