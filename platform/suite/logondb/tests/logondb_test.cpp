// LOGONDB: the user calls' results, hashes only in the store, and the login
// dialog played as a person would.
#include "logondb/logondb.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "devstore/devstore.h"
#include "ui/script.h"
#include "win/msgbox.h"
#include "win/temp_station.h"
#include "win/testing.h"

namespace {

using namespace logondb;

class Logon : public ::testing::Test {
 protected:
  void SetUp() override { win::testing::ResetDesktop(); }
  void TearDown() override { win::testing::ResetDesktop(); }

  // Opens the store anew, so a test sees what was really written and not what a call reported.
  std::vector<devstore::User> Users() { return devstore::Store::Open()->Users(); }

  // Runs the login with a script playing the person's part.
  int PlayLogin(const std::string& script, std::string* name = nullptr, std::string* password = nullptr) {
    ui::ParsedScript parsed = ui::ParseScript(script);
    EXPECT_FALSE(parsed.error) << parsed.error->message;
    // Neither a level nor the -1 of a cancelled login, so a Login that never returned shows up in
    // the result.
    int level = -2;
    char n[kUserNameSize] = {}, p[kPasswordSize] = {};
    win::testing::RunInTask([&] {
      // The script must be running before Login, which does not return until its dialog is closed.
      // The "wait window" line at its start holds it until the dialog is there.
      EXPECT_TRUE(ui::StartScript(parsed.actions));
      level = Login(HWND(), n, p);
    });
    // The task's lambda refers to locals of this function, and the results are read below, so the
    // script has to be finished first.
    EXPECT_TRUE(win::testing::PumpUntil([] { return !ui::LastScriptOutcome().running; }));
    EXPECT_FALSE(ui::LastScriptOutcome().error) << ui::LastScriptOutcome().error->message;
    if (name) *name = n;
    if (password) *password = p;
    return level;
  }

  // googletest builds a new fixture for each test, so each one gets a station object of its own
  // and creates the users it needs.
  win::testing::TempStation station_;
};

TEST_F(Logon, UserCallsReportEachOutcome) {
  ASSERT_EQ(CreateUser("admin", 0, "first-secret"), kUserAdded);
  EXPECT_EQ(CreateUser("ADMIN", 1, "other"), kUserExists);  // names compare without case
  EXPECT_EQ(FindUser("admin"), kUserExists);
  EXPECT_EQ(FindUser("nobody"), kNoSuchUser);
  EXPECT_EQ(AddUser("op1", "", ""), kUserAdded);
  EXPECT_EQ(AddUser("op1", "", ""), kUserExists);
  EXPECT_EQ(AddUser("op2", "pw", "pw"), kBadName);  // a new user brings no password
  EXPECT_EQ(DeleteUser("nobody"), kNoSuchUser);
  EXPECT_EQ(DeleteUser("op1"), kUserDeleted);
  EXPECT_EQ(FindUser("op1"), kNoSuchUser);
  // The last administrator stays; a second one can go.
  EXPECT_EQ(DeleteUser("admin"), kLastAdministrator);
  // With two level-0 users either may go; once admin is deleted, boss is the last one and is kept
  // in turn.
  ASSERT_EQ(CreateUser("boss", 0, "boss-secret"), kUserAdded);
  EXPECT_EQ(DeleteUser("admin"), kUserDeleted);
  EXPECT_EQ(DeleteUser("boss"), kLastAdministrator);
}

TEST_F(Logon, BadNamesAreRefused) {
  // 44 characters, one more than allowed. Bounded passes all 44 on, so the name is refused for its
  // length and not quietly shortened to a valid one.
  const std::string tooLong(kMaxUserName + 1, 'a');
  for (const std::string& name : {std::string(""), std::string("two words"), std::string("tab\tname"),
                                  std::string("bell\a"), tooLong}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(AddUser(name.c_str(), "", ""), kBadName);
    EXPECT_EQ(CreateUser(name, 0, "pw"), kBadName);
  }
  // Exactly 43 characters is still valid. The single user counted afterwards is this one, which
  // shows that no refused name was stored.
  EXPECT_EQ(AddUser(std::string(kMaxUserName, 'a').c_str(), "", ""), kUserAdded);
  EXPECT_TRUE(Users().size() == 1);
}

TEST_F(Logon, StoreHoldsAtMostFiftyUsers) {
  ASSERT_EQ(CreateUser("admin", 0, "pw"), kUserAdded);
  // admin and u1 to u49 make 50 users, so the next one is the 51st.
  for (std::size_t i = 1; i < kMaxUsers; ++i) ASSERT_EQ(AddUser(("u" + std::to_string(i)).c_str(), "", ""), kUserAdded);
  EXPECT_EQ(AddUser("onemore", "", ""), kStoreFull);
}

TEST_F(Logon, OnlyArgon2idHashesAreStored) {
  ASSERT_EQ(CreateUser("admin", 0, "first-secret"), kUserAdded);
  EXPECT_TRUE(CheckPassword("admin", "first-secret"));
  // Differs in the case of the last letter only: names ignore case, passwords do not.
  EXPECT_FALSE(CheckPassword("admin", "first-secreT"));
  EXPECT_FALSE(CheckPassword("nobody", "first-secret"));
  EXPECT_FALSE(ChangePassword("admin", "new-secret", "new-secreX"));  // entries differ: nothing sent
  EXPECT_TRUE(CheckPassword("admin", "first-secret"));
  EXPECT_TRUE(ChangePassword("admin", "new-secret", "new-secret"));
  EXPECT_TRUE(CheckPassword("admin", "new-secret"));
  EXPECT_FALSE(CheckPassword("admin", "first-secret"));
  std::vector<devstore::User> users = Users();
  ASSERT_EQ(users.size(), 1u);
  // rfind from position 0 can match only at the start, so this tests the prefix without searching
  // the whole hash.
  EXPECT_EQ(users[0].hash.rfind("$argon2id$", 0), 0u);
  // The database is read as raw bytes, so a password left in clear anywhere in the file would be
  // found, the replaced one included.
  std::ifstream in(devstore::DatabasePath(), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str().find("new-secret"), std::string::npos);
  EXPECT_EQ(bytes.str().find("first-secret"), std::string::npos);
}

TEST_F(Logon, LoginGivesTheLevelOrRefuses) {
  ASSERT_EQ(CreateUser("admin", 0, "s3cret"), kUserAdded);
  std::string name, password;
  // 1000 and 1001 are the name and password edits; button 1 is IDOK and button 2 IDCANCEL.
  EXPECT_EQ(PlayLogin("wait window \"Tessaron Login\"\n"
                      "type \"Tessaron Login\" 1000 \"admin\"\n"
                      "type \"Tessaron Login\" 1001 \"s3cret\"\n"
                      "click \"Tessaron Login\" 1\n",
                      &name, &password),
            0);
  EXPECT_EQ(name, "admin");
  EXPECT_EQ(password, "s3cret");
  // A wrong password keeps the dialog with a message; Cancel then gives -1.
  EXPECT_EQ(PlayLogin("wait window \"Tessaron Login\"\n"
                      "type \"Tessaron Login\" 1000 \"admin\"\n"
                      "type \"Tessaron Login\" 1001 \"guess\"\n"
                      "click \"Tessaron Login\" 1\n"
                      "answer box ok\n"
                      "click \"Tessaron Login\" 2\n",
                      &name, &password),
            -1);
  // PlayLogin starts each run with empty buffers and Login leaves them alone when no login was
  // made, so the refused "guess" must not show up here.
  EXPECT_EQ(password, "");
  bool told = false;
  // The message text is checked as well, since -1 alone would also come from a plain Cancel.
  for (const win::UiRequest& r : win::RecordedRequests()) told |= r.text == "Invalid user name or password.";
  EXPECT_TRUE(told);
}

TEST_F(Logon, NewUserChoosesPasswordAtFirstLogin) {
  ASSERT_EQ(CreateUser("admin", 0, "s3cret"), kUserAdded);
  ASSERT_EQ(AddUser("op", "", ""), kUserAdded);
  // Nothing is typed in the login dialog's password edit: the empty hash leads to the choose
  // dialog before any password is verified. The result 1 is the level AddUser gives.
  EXPECT_EQ(PlayLogin("wait window \"Tessaron Login\"\n"
                      "type \"Tessaron Login\" 1000 \"op\"\n"
                      "click \"Tessaron Login\" 1\n"
                      "wait window \"Choose Password\"\n"
                      "type \"Choose Password\" 1001 \"mine\"\n"
                      "type \"Choose Password\" 1002 \"mine\"\n"
                      "click \"Choose Password\" 1\n"),
            1);
  // The login itself stored the hash, so the chosen password now passes the ordinary check.
  EXPECT_TRUE(CheckPassword("op", "mine"));
}

}  // namespace
