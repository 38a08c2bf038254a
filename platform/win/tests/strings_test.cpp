/*
 * Checks that LoadString finds text by instance and id, cuts it to the buffer, and returns 0 with
 * no table, text or live instance.
 */
#include <gtest/gtest.h>

#include "win/modules.h"
#include "win/strings.h"

namespace {

TEST(StringsTest, LoadStringFindsTheProgramsTable) {
  win::RegisterStringTable("bootward", {{32813, "CORLAN.INI"}, {32814, "Preference"}, {1, ""}});
  HINSTANCE inst = win::detail::NewInstanceHandle("C:\\TESSARON\\BOOTWARD.EXE");
  HINSTANCE other = win::detail::NewInstanceHandle("gridpop");
  // Size counts the terminator: 5 leaves room for "Pref" and returns 4, while 1 holds only the
  // terminator and returns 0.
  struct Case {
    HINSTANCE instance;
    UINT id;
    int size;
    int result;
    std::string text;
  } cases[] = {
      {inst, 32813, 64, 10, "CORLAN.INI"}, {inst, 32814, 5, 4, "Pref"}, {inst, 32814, 1, 0, ""},
      {inst, 9, 64, 0, ""},                {inst, 1, 64, 0, ""},        {other, 32813, 64, 0, ""},
      {HINSTANCE(), 32813, 64, 0, ""},
  };
  for (const auto& c : cases) {
    // The junk shows that a lookup returning 0 still empties the buffer.
    char buf[64] = "junk";
    EXPECT_EQ(LoadString(c.instance, c.id, buf, c.size), c.result) << c.id;
    EXPECT_EQ(std::string(buf), c.text) << c.id;
  }
  EXPECT_EQ(LoadString(inst, 32813, nullptr, 10), 0);
  win::detail::ReleaseInstanceHandle(inst);
  char buf[64];
  EXPECT_EQ(LoadString(inst, 32813, buf, sizeof buf), 0);  // stale instance
  win::detail::ReleaseInstanceHandle(other);
  win::UnregisterStringTable("BOOTWARD");
}

}  // namespace
