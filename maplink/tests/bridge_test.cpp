// MAPLINK under the platform: start-up and its failures, traps to alarms with
// the ring of details, the user dialogs, and the exit the platform asks for.
#include <fstream>
#include <sstream>

#include "bridge_fixture.h"
#include "ctl3d/ctl3d.h"

namespace {

using namespace bridgetest;
using win::testing::RunInTask;

// Follows three traps through a ring of two and then the whole shutdown, so it checks in one run
// the categories and severities, the bump of the oldest alarm, the release of all memory and the
// trace file.
TEST_F(Bridge, TrapsBecomeAlarmsTheRingDeletesTheOldestAndExitStopsAll) {
  // With room for two, the third trap is the first that has to push one out.
  Corlan("Trap Interface", "CurrentLogMax", "2");
  Corlan("Trap Interface", "TraceLevel", "1");
  HTASK bridgeTask, procTask;
  RunInTask([&] {
    StartBridge(LoginScript());
    ASSERT_TRUE(Logged("+202", "0"));
    ASSERT_TRUE(Client());
    // The task handles are taken while the windows exist. After the exit the windows are gone, yet
    // the handles are still needed to see the tasks end and to pick out MAPLINK's blocks in the
    // ledger.
    bridgeTask = GetWindowTask(Client());
    procTask = GetWindowTask(FindWindow(mplkproc::kWindowClass, nullptr));
    // The categories of the suite MIB's traps and "Unknown trap".
    ASSERT_GT(ovt::Categories().size(), 5u);
    EXPECT_EQ(ovt::Categories().back().name, "Unknown trap");
    SendTo(port_, Trap(6, 1));
    ASSERT_TRUE(PumpUntil([] { return ovt::Alarms().size() == 1; }, std::chrono::seconds(10)));
    // A copy, because the list changes under it: this alarm's instance is compared after the
    // platform has dropped it.
    const ovt::Alarm first = ovt::Alarms()[0];
    EXPECT_EQ(CategoryOf(first), "Tessaron Hub Fault");
    EXPECT_EQ(first.severity, 4);
    EXPECT_EQ(first.address, "10.1.1.5");
    // Generic 2 is SNMP's linkDown, so the category is found without an enterprise code.
    SendTo(port_, Trap(2, 0));
    ASSERT_TRUE(PumpUntil([] { return ovt::Alarms().size() == 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(CategoryOf(ovt::Alarms()[1]), "Tessaron Link");
    // The third trap deletes the first alarm before it is raised.
    SendTo(port_, Trap(6, 3));
    // The list already holds two alarms before the third trap arrives, so its size alone would end
    // the wait at once; the announced count shows that the trap was taken in.
    ASSERT_TRUE(PumpUntil([] { return ovt::Traps().announced == 3 && ovt::Alarms().size() == 2; },
                          std::chrono::seconds(10)));
    // Between the announcement and the new alarm the list can still show the old pair. This gives
    // the new one time to appear; the checks below decide.
    PumpUntil([] { return ovt::Alarms().back().severity == 5; }, std::chrono::seconds(5));
    for (const auto& a : ovt::Alarms()) EXPECT_NE(a.instance, first.instance);
    EXPECT_EQ(CategoryOf(ovt::Alarms().back()), "Tessaron Power");
    EXPECT_NE(ui::RenderWindow(Platform()).find("Tessaron Power"), std::string::npos);
    // Exit: the suite stops, registration and session end, the platform forgets the bridge.
    ovt::Notice(openview::kNoticeExit, 1, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsTask(bridgeTask); }, std::chrono::seconds(10)));
    EXPECT_TRUE(PumpUntil([&] { return !IsTask(procTask); }, std::chrono::seconds(5)));
  });
  for (const char* call : {"OVSNMP 17", "OVSNMP 6", "+203"}) EXPECT_TRUE(Logged(call)) << call;
  // Nothing owned by the task may be left alive.
  for (const auto& b : win::ledger::LiveBlocks()) EXPECT_NE(b.owner, bridgeTask) << b.file << ":" << b.line;
  // Blocks swept up by the task's end count as failures too: MAPLINK has to free each one itself
  // before it exits.
  for (const auto& f : win::ledger::FreedBlocks())
    EXPECT_FALSE(f.block.owner == bridgeTask && f.atTaskExit) << f.block.file << ":" << f.block.line;
  // The trace has its start line and its close, and no community.
  std::ifstream in(folder_ / "OVTRAPS.TRC");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("MAPLINK-OVTRAPS Starting ...\r\n"), std::string::npos);
  EXPECT_NE(text.str().find("Trap #1 from (10.1.1.5)"), std::string::npos);
  EXPECT_NE(text.str().find(" bump off old trap, inst="), std::string::npos);
  // Every trap sent above carried this community string, so a trace that copied it would be caught
  // here.
  EXPECT_EQ(text.str().find("public"), std::string::npos);
  // The closing mark is two line characters and eight dashes, ten in all, and must be the very end
  // of the file. On a trace shorter than ten characters substr throws, which also fails the test.
  EXPECT_EQ(text.str().substr(text.str().size() - 10), "\n\r--------");
}

// Takes an alarm's details from the platform's notice to the popup and closes it by a click.
TEST_F(Bridge, ADetailShowsInThePopupAndAPressClosesIt) {
  RunInTask([&] {
    StartBridge(LoginScript());
    SendTo(port_, Trap(6, 2));
    ASSERT_TRUE(PumpUntil([] { return ovt::Alarms().size() == 1; }, std::chrono::seconds(10)));
    ui::ParsedScript parsed = ui::ParseScript(
        "wait text \"class=Trap Popup Window Class\" \"Hub port restored\"\n"
        "click \"class=Trap Popup Window Class\" 0\n");
    // The script is started before the notice so that it is there to find the popup. It ends
    // without error only if the popup showed the expected text and took the click.
    ASSERT_TRUE(ui::StartScript(parsed.actions));
    ovt::Notice(openview::kNoticeAlarmDetails, ovt::Alarms()[0].instance, 0);
    ASSERT_TRUE(PumpUntil([] { return !ui::LastScriptOutcome().running; }, std::chrono::seconds(10)));
    EXPECT_FALSE(ui::LastScriptOutcome().error) << ui::LastScriptOutcome().error->message;
    EXPECT_FALSE(FindWindow(maplink::kTrapPopupClass, nullptr));
    ovt::Notice(openview::kNoticeExit, 1, 0);
  });
}

// Two devices with the same trap differ only in their poll status, so a difference after both
// deletes can come only from the poller.
TEST_F(Bridge, ADeletedAlarmLeavesTheRingAndIsRaisedAgainWhileThePollerReportsTheDevice) {
  Corlan("Trap Interface", "TraceLevel", "1");
  RunInTask([&] {
    StartBridge(LoginScript());
    SendTo(port_, Trap(6, 1, {10, 1, 1, 5}));
    SendTo(port_, Trap(6, 1, {10, 1, 1, 6}));
    ASSERT_TRUE(PumpUntil([] { return ovt::Alarms().size() == 2; }, std::chrono::seconds(10)));
    // The instances are noted now because both alarms are about to be deleted, and the alarm
    // raised again is a new entry in the list.
    const WORD polled = ovt::Alarms()[0].instance, unpolled = ovt::Alarms()[1].instance;
    ASSERT_GT(WinExec("poller", SW_HIDE), 32u);
    poller::SetPollStatus("10.1.1.5", 0x10);
    // The platform deletes both; only the polled device gets an alarm again
    // (it has none left: severity 3, the "Unknown trap" category).
    ASSERT_TRUE(ui::StartScript(ui::ParseScript("type \"Network Map\" 100 \"alarm-delete " + std::to_string(polled) +
                                                "\"\nclick \"Network Map\" 1\n"
                                                "type \"Network Map\" 100 \"alarm-delete " + std::to_string(unpolled) +
                                                "\"\nclick \"Network Map\" 1\n")
                                    .actions));
    ASSERT_TRUE(PumpUntil([] { return !ui::LastScriptOutcome().running; }, std::chrono::seconds(10)));
    ASSERT_FALSE(ui::LastScriptOutcome().error) << ui::LastScriptOutcome().error->message;
    // Two alarms deleted and one raised again leave one.
    ASSERT_EQ(ovt::Alarms().size(), 1u);
    EXPECT_EQ(ovt::Alarms()[0].address, "10.1.1.5");
    EXPECT_EQ(ovt::Alarms()[0].severity, 3);
    EXPECT_EQ(CategoryOf(ovt::Alarms()[0]), "Unknown trap");
    // The ring no longer knows the deleted alarm: its details show nothing.
    ovt::Notice(openview::kNoticeAlarmDetails, polled, 0);
    EXPECT_FALSE(FindWindow(maplink::kTrapPopupClass, nullptr));
    ovt::Notice(openview::kNoticeExit, 1, 0);
  });
  std::ifstream in(folder_ / "OVTRAPS.TRC");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find(" OV inst=" + std::to_string(1)), std::string::npos);
  // The missing popup alone could mean that the notice was never handled. This trace line proves
  // that MAPLINK looked the instance up and did not find it.
  EXPECT_NE(text.str().find("can't find alarm entry to be detailed"), std::string::npos);
}

// Adds a parameter to the same station, so that each bad value runs on a fresh platform.
class LogMax : public Bridge, public ::testing::WithParamInterface<const char*> {};

TEST_P(LogMax, OutsideOneTo8192Is256) {
  Corlan("Trap Interface", "CurrentLogMax", GetParam());
  RunInTask([&] {
    StartBridge(LoginScript());
    for (int i = 0; i < 3; ++i) SendTo(port_, Trap(6, 1, {10, 1, 1, std::uint8_t(5 + i)}));
    ASSERT_TRUE(PumpUntil([] { return ovt::Traps().announced == 3; }, std::chrono::seconds(10)));
    // The announcement comes before the alarm, so the last one gets a little more time. The result
    // is left to the check below, which then shows the actual number.
    PumpUntil([] { return ovt::Alarms().size() == 3; }, std::chrono::seconds(2));
    EXPECT_EQ(ovt::Alarms().size(), 3u);  // nothing bumped off
    ovt::Notice(openview::kNoticeExit, 1, 0);
  });
}

// Zero and a negative number lie below the range, 8193 is one above it, and the last is no number
// at all.
INSTANTIATE_TEST_SUITE_P(Bad, LogMax, ::testing::Values("0", "-3", "8193", "lots"));

TEST_F(Bridge, AnAddressDatabaseFailureReports212AndTheExitNotice) {
  // Set before the platform starts, since the call it changes is made during start-up.
  ovt::InjectResult("OVADL 54", 5);
  // The failure shows a message box that would hold up start-up, so the login script gets one more
  // step to answer it.
  RunInTask([&] { StartBridge(LoginScript() + "answer box ok\n"); });
  EXPECT_TRUE(Logged("+202", "212"));
  EXPECT_TRUE(Logged("+203"));
}

TEST_F(Bridge, ADeviceDatabaseThatDoesNotOpenReports1202And212AndTheExitNotice) {
  // Once the menus are built (after the login), the store cannot be opened.
  devstore::detail::SetStatementHook([](std::string_view sql) {
    // The hook returns true to let a statement run. Until +264 is logged everything passes, so the
    // login can read its user; after that a refused CREATE TABLE makes the next open fail.
    return !(Logged("+264") && sql.find("CREATE TABLE") != std::string_view::npos);
  });
  // This path shows two boxes, one more than the address database failure, so the script answers
  // twice.
  RunInTask([&] { StartBridge(LoginScript() + "answer box ok\nanswer box ok\n"); });
  // The hook is global and would go on refusing statements in the tests that follow.
  devstore::detail::SetStatementHook(nullptr);
  EXPECT_TRUE(Told("(DBSYNC-001) Error Opening Database"));
  EXPECT_TRUE(Logged("+202", "212"));
  EXPECT_TRUE(Logged("+203"));
  EXPECT_FALSE(Logged("+271"));  // start-up stopped before the traps
}

// Button 2 cancels the login. The platform still hears +202 with 0, so a refused login is not a
// start-up error; the exit notice +203 follows and the traps are never set up.
TEST_F(Bridge, ARefusedLoginReportsSuccessThenExits) {
  RunInTask([&] {
    StartBridge("wait window \"Tessaron Login\"\nclick \"Tessaron Login\" 2\n");
    // +203 may come after the wait in StartBridge has ended, so the task stays alive for it; the
    // check is made below.
    PumpUntil([] { return Logged("+203"); }, std::chrono::seconds(5));
  });
  EXPECT_TRUE(Logged("+202", "0"));
  EXPECT_TRUE(Logged("+203"));
  EXPECT_FALSE(Logged("+271"));
}

TEST_F(Bridge, ALargeTrapIsNotLostAndAClearingTrapEndsWhenADeleteRemovesNothing) {
  RunInTask([&] {
    StartBridge(LoginScript());
    // Far above the 484 bytes an encoding buffer once had.
    const std::string community = "public";
    snmp::Message m = snmp::MakeTrap(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(community.data()), community.size()),
        {1, 3, 6, 1, 4, 1, 63217}, std::array<std::uint8_t, 4>{10, 1, 1, 9}, 6, 4, 1, 0);
    // The values alone are 200 + 4 * 150 = 800 octets; names and headers take the message past
    // 900.
    m.varbinds.push_back({{1, 3, 6, 1, 2, 1, 1, 5, 0},
                          snmp::Value::Octets(snmp::tag::OctetString, std::vector<std::uint8_t>(200, 'n'))});
    for (int i = 0; i < 4; ++i)
      m.varbinds.push_back({{1, 3, 6, 1, 2, 1, 1, 6, std::uint32_t(i)},
                            snmp::Value::Octets(snmp::tag::OctetString, std::vector<std::uint8_t>(150, 'x'))});
    std::vector<std::uint8_t> big;
    ASSERT_EQ(snmp::Encode(m, big), snmp::Error::Ok);
    ASSERT_GT(big.size(), 900u);
    // Code 4 is a severity-3 trap: the object's alarms are deleted while the
    // platform gives one; here the platform refuses every delete.
    ovt::InjectResult("+280", 1, 1000);
    SendTo(port_, big);
    ASSERT_TRUE(PumpUntil([] { return ovt::Alarms().size() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(CategoryOf(ovt::Alarms()[0]), "Tessaron Threshold");
    EXPECT_EQ(ovt::Alarms()[0].severity, 3);
    int deletes = 0;
    for (const auto& r : ovt::CallLog()) deletes += r.call == "+280";
    // Exactly one delete: the first refusal must end the loop. If MAPLINK asked again for an alarm
    // that stays in place, it would never get to raise the new one.
    EXPECT_EQ(deletes, 1);
    ovt::Notice(openview::kNoticeExit, 1, 0);
  });
}

// Counts the entries under the Security menu; rfind with position 0 matches only at the start of
// the item.
std::size_t SecurityItems() {
  std::size_t n = 0;
  for (const std::string& item : ovt::MenuItems()) n += item.rfind("&Security/", 0) == 0;
  return n;
}

// Goes through adding, deleting and changing a password in one session, with one user's state
// carried from step to step: op1 is added, found to exist, then deleted.
TEST_F(Bridge, UserDialogsShowEachResultsMessage) {
  RunInTask([&] {
    StartBridge(LoginScript());
    EXPECT_EQ(SecurityItems(), 3u);  // change, add and delete for an administrator
    // Plays one script to its end before the next notice opens another dialog. An ASSERT in here
    // leaves only the lambda, so the test goes on after a failed script.
    auto play = [](const std::string& script) {
      ui::ParsedScript parsed = ui::ParseScript(script);
      ASSERT_FALSE(parsed.error) << parsed.error->message;
      ASSERT_TRUE(ui::StartScript(parsed.actions));
      ASSERT_TRUE(PumpUntil([] { return !ui::LastScriptOutcome().running; }, std::chrono::seconds(20)));
      EXPECT_FALSE(ui::LastScriptOutcome().error) << ui::LastScriptOutcome().error->message;
    };
    ovt::Notice(openview::kNoticeMenuItem, 101, 0);
    play("wait window \"Add User Name\"\n"
         "type \"Add User Name\" 1000 \"op 1\"\n"  // the blank is refused
         "click \"Add User Name\" 1\n");
    // The blank typed in "op 1" was dropped by the edit field, so the stored name is op1. The
    // dialog closed by itself on success, so the script has no closing click.
    EXPECT_EQ(logondb::FindUser("op1"), logondb::kUserExists);
    ovt::Notice(openview::kNoticeMenuItem, 101, 0);
    // The same name again: the box reports it and the dialog stays open, so the script must cancel
    // it with button 2.
    play("wait window \"Add User Name\"\n"
         "type \"Add User Name\" 1000 \"op1\"\n"
         "click \"Add User Name\" 1\n"
         "answer box ok\n"
         "click \"Add User Name\" 2\n");
    EXPECT_TRUE(Told("The user name 'op1' has been added previously."));
    ovt::Notice(openview::kNoticeMenuItem, 102, 0);
    // One dialog serves three attempts. The two refusals each show a box and keep it open; the
    // third, for op1, succeeds and closes it, so no box is answered after it.
    play("wait window \"Delete User Name\"\n"
         "type \"Delete User Name\" 1000 \"nobody\"\n"
         "click \"Delete User Name\" 1\n"
         "answer box ok\n"
         "type \"Delete User Name\" 1000 \"admin\"\n"
         "click \"Delete User Name\" 1\n"
         "answer box ok\n"
         "type \"Delete User Name\" 1000 \"op1\"\n"
         "click \"Delete User Name\" 1\n");
    EXPECT_TRUE(Told("The user name 'nobody' does not exist."));
    EXPECT_TRUE(Told("Error in deleting user name."));  // the last administrator stays
    EXPECT_EQ(logondb::FindUser("op1"), logondb::kNoSuchUser);
    EXPECT_EQ(logondb::FindUser("admin"), logondb::kUserExists);
    ovt::Notice(openview::kNoticeMenuItem, 100, 0);
    // After the mismatch only field 1002 is typed again, so the dialog must keep the old and the
    // new password in the other two fields. The last click succeeds and closes it.
    play("wait window \"Change Password\"\n"
         "type \"Change Password\" 1000 \"wrong\"\n"
         "click \"Change Password\" 1\n"
         "answer box ok\n"
         "type \"Change Password\" 1000 \"s3cret\"\n"
         "type \"Change Password\" 1001 \"new-one\"\n"
         "type \"Change Password\" 1002 \"new-two\"\n"
         "click \"Change Password\" 1\n"
         "answer box ok\n"
         "type \"Change Password\" 1002 \"new-one\"\n"
         "click \"Change Password\" 1\n");
    EXPECT_TRUE(Told("Invalid Password.  Please reenter it."));
    EXPECT_TRUE(Told("The new password entry does not match the verify entry."));
    EXPECT_TRUE(logondb::CheckPassword("admin", "new-one"));
    ovt::Notice(openview::kNoticeExit, 1, 0);
  });
  // Read from the store itself: each user must hold an encoded Argon2id hash and never the plain
  // password.
  for (const auto& u : devstore::Store::Open()->Users()) EXPECT_EQ(u.hash.rfind("$argon2id$", 0), 0u);
}

TEST_F(Bridge, StoreFailuresAndAFullStoreAreReported) {
  // Starting at 1 leaves one place for the administrator made in SetUp: 49 users here and that one
  // make the 50 named in the message.
  for (int i = 1; i < int(logondb::kMaxUsers); ++i)
    ASSERT_EQ(logondb::AddUser(("u" + std::to_string(i)).c_str(), "", ""), logondb::kUserAdded);
  RunInTask([&] {
    StartBridge(LoginScript());
    auto play = [](const std::string& script) {
      ASSERT_TRUE(ui::StartScript(ui::ParseScript(script).actions));
      ASSERT_TRUE(PumpUntil([] { return !ui::LastScriptOutcome().running; }, std::chrono::seconds(20)));
      EXPECT_FALSE(ui::LastScriptOutcome().error) << ui::LastScriptOutcome().error->message;
    };
    ovt::Notice(openview::kNoticeMenuItem, 101, 0);
    play("wait window \"Add User Name\"\n"
         "type \"Add User Name\" 1000 \"onemore\"\n"
         "click \"Add User Name\" 1\n"
         "answer box ok\n"
         "click \"Add User Name\" 2\n");
    EXPECT_TRUE(Told("Number of users can not be more than 50.  Could not add more user."));
    // The store refuses its writes.
    devstore::detail::SetStatementHook([](std::string_view sql) { return sql.find("users") == std::string_view::npos; });
    ovt::Notice(openview::kNoticeMenuItem, 102, 0);
    // The failed delete leaves the dialog open, hence the closing click on button 2.
    play("wait window \"Delete User Name\"\n"
         "type \"Delete User Name\" 1000 \"u1\"\n"
         "click \"Delete User Name\" 1\n"
         "answer box ok\n"
         "click \"Delete User Name\" 2\n");
    EXPECT_TRUE(Told("Could not open password file."));
    ovt::Notice(openview::kNoticeMenuItem, 100, 0);
    play("wait window \"Change Password\"\n"
         "type \"Change Password\" 1000 \"s3cret\"\n"
         "type \"Change Password\" 1001 \"next\"\n"
         "type \"Change Password\" 1002 \"next\"\n"
         "click \"Change Password\" 1\n"
         "answer box ok\n"
         "click \"Change Password\" 2\n");
    // Lifted before the exit notice, so MAPLINK shuts down with a working store.
    devstore::detail::SetStatementHook(nullptr);
    ovt::Notice(openview::kNoticeExit, 1, 0);
  });
  // Repeated outside the task, because a failed ASSERT in the body returns before the first reset
  // and would leave the hook in place.
  devstore::detail::SetStatementHook(nullptr);
  // The previous password cannot be checked either, which the dialog reports as a wrong one.
  EXPECT_TRUE(Told("Invalid Password.  Please reenter it."));
  // Needs the hook gone to read the store. The old password still works, so the refused change
  // altered nothing.
  EXPECT_TRUE(logondb::CheckPassword("admin", "s3cret"));
}

// Logs in as a user of level 1, where the administrator has 0, and then sends messages straight to
// the client window to see what it does without the menu.
TEST_F(Bridge, OnlyAnAdministratorGetsTheUserAdministration) {
  ASSERT_EQ(logondb::CreateUser("op", 1, "op-pass"), logondb::kUserAdded);
  RunInTask([&] {
    StartBridge(LoginScript("op", "op-pass"));
    EXPECT_EQ(SecurityItems(), 1u);
    // A menu message posted by anyone opens nothing for this user.
    PostMessage(Client(), WM_USER + 100, 101, 0);
    PostMessage(Client(), WM_USER + 100, 102, 0);
    // PostMessage returns at once. The condition is never true, so this pumps for the full half
    // second and gives both messages time to open a dialog if they would.
    PumpUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_FALSE(FindWindow(nullptr, "Add User Name"));
    EXPECT_FALSE(FindWindow(nullptr, "Delete User Name"));
    // The application string: the text and a second NUL.
    HGLOBAL h(WORD(SendMessage(Client(), WM_USER + 101, 0, 0)));
    ASSERT_TRUE(h);
    auto* p = static_cast<const char*>(GlobalLock(h));
    EXPECT_STREQ(p, "Tessaron 6.2 for HP OpenView");
    // The text has 28 characters, at 0 to 27, so the first NUL is at 28 and the second at 29.
    EXPECT_EQ(p[29], '\0');
    EXPECT_EQ(GlobalSize(h), 64u);
    GlobalUnlock(h);
    GlobalFree(h);
    EXPECT_EQ(SendMessage(Client(), WM_USER + 112, 0, 0), 1);
    // A second instance ends at once, without a word to the platform.
    const std::size_t calls = ovt::CallLog().size();
    EXPECT_GT(WinExec("maplink", SW_HIDE), 32u);
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(ovt::CallLog().size(), calls);
    const std::size_t ctlCalls = ctl3d::Calls().size();
    SendMessage(FindWindow(nullptr, "Database Synchronization Tool"), WM_SYSCOLORCHANGE, 0, 0);
    // Exactly one call more: the window passes the colour change on to the 3D controls library
    // once.
    ASSERT_EQ(ctl3d::Calls().size(), ctlCalls + 1);
    EXPECT_EQ(ctl3d::Calls().back(), "Ctl3dColorChange()");
    EXPECT_EQ(SendMessage(Client(), WM_USER + 113, 0, 0), 0);  // wParam 0: nothing
    EXPECT_TRUE(IsWindow(Client()));
    ovt::Notice(openview::kNoticeExit, 1, 0);
  });
}

}  // namespace
