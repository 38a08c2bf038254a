// The token service: own, foreign, during a send, released and stale tokens.
// Clock: virtual.
#include <gtest/gtest.h>

#include "recorder.h"

namespace {

using win::testing::PumpUntil;
using win::testing::RunInTask;
using win::testing::StartTask;

class Tokens : public rec::Desktop {};

constexpr UINT kResolve = WM_USER + 1;

void HelloProc() {}

TEST_F(Tokens, ResolutionTable) {
  // The helper task resolves whatever token arrives in lParam.
  std::vector<bool> resolvedInHelper;
  HWND helper;
  StartTask([&] {
    helper = rec::Make("H");
    rec::Handlers()[{helper.value(), kResolve}] = [&](HWND, UINT, WPARAM, LPARAM lParam) -> LRESULT {
      resolvedInHelper.push_back(win::ResolveFarToken(DWORD(lParam)) != nullptr);
      return 0;
    };
    rec::Loop();
  }, "helper");

  RunInTask([&] {
    char block[16] = "0123456789";
    DWORD token = win::MakeFarToken(block, sizeof block);
    ASSERT_NE(token, 0u);
    struct Case {
      const char* name;
      DWORD token;
      bool own;
    };
    const Case cases[] = {
        {"own token", token, true},
        {"offset inside the block", token + 5, true},
        {"offset past the block", token + 16, false},
        {"unknown selector", 0x7F000000u, false},
        {"null", 0, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(win::ResolveFarToken(c.token) != nullptr, c.own);
    }
    EXPECT_EQ(win::ResolveFar<char>(token + 5)[0], '5');
    DWORD available = 0;
    win::ResolveFarToken(token + 5, &available);
    EXPECT_EQ(available, 11u);

    // During a send the receiver resolves it; a post arrives when the maker
    // no longer waits, so it does not.
    SendMessage(helper, kResolve, 0, LPARAM(token));
    PostMessage(helper, kResolve, 0, LPARAM(token));
    ASSERT_TRUE(PumpUntil([&] { return resolvedInHelper.size() == 2; }));

    // Data and code tokens never stand for each other.
    DWORD code = win::MakeFarCodeToken(HelloProc);
    EXPECT_EQ(win::ResolveFarCodeToken(code), HelloProc);
    EXPECT_EQ(win::ResolveFarToken(code), nullptr);
    EXPECT_EQ(win::ResolveFarCodeToken(token), nullptr);

    WORD nearData = win::MakeNearToken(block);
    WORD nearCode = win::MakeNearCodeToken(HelloProc);
    EXPECT_EQ(win::ResolveNearToken(nearData), block);
    EXPECT_EQ(win::ResolveNearCodeToken(nearCode), HelloProc);
    EXPECT_EQ(win::ResolveNearToken(nearCode), nullptr);

    // Released: stale from then on; a second release fails.
    EXPECT_TRUE(win::ReleaseFarToken(token));
    EXPECT_FALSE(win::ReleaseFarToken(token));
    EXPECT_EQ(win::ResolveFarToken(token), nullptr);
    EXPECT_TRUE(win::ReleaseNearToken(nearData));
    EXPECT_EQ(win::ResolveNearToken(nearData), nullptr);
  });
  EXPECT_EQ(resolvedInHelper, (std::vector<bool>{true, false}));
}

TEST_F(Tokens, ForeignTokensDoNotResolveAndDieWithTheirTask) {
  static char data[4] = "abc";
  DWORD foreign = 0;
  WORD foreignNear = 0;
  HTASK maker = StartTask([&] {
    foreign = win::MakeFarToken(data, sizeof data);
    foreignNear = win::MakeNearToken(data);
    rec::Make("M");
    rec::Loop();
  }, "maker");
  RunInTask([&] {
    EXPECT_EQ(win::ResolveFarToken(foreign), nullptr);
    EXPECT_EQ(win::ResolveNearToken(foreignNear), nullptr);
    EXPECT_FALSE(win::ReleaseFarToken(foreign));  // only the maker releases
  });
  // Outside any task only desktop tokens resolve.
  EXPECT_EQ(win::ResolveFarToken(foreign), nullptr);
  PostAppMessage(maker, WM_QUIT, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !IsTask(maker); }));
  RunInTask([&] {
    DWORD fresh = win::MakeFarToken(data, sizeof data);
    EXPECT_NE(fresh, foreign);  // the ended task's selector is not handed out again at once
    EXPECT_NE(win::ResolveFarToken(fresh), nullptr);
  });
  DWORD desktop = win::MakeFarToken(data, sizeof data);
  RunInTask([&] { EXPECT_EQ(win::ResolveFarToken(desktop), data); });
}

TEST_F(Tokens, ScopedTokenIsReleasedAtScopeEnd) {
  RunInTask([] {
    int value = 5;
    DWORD token;
    {
      win::ScopedFarToken scoped(&value, sizeof value);
      token = scoped.token();
      EXPECT_EQ(win::ResolveFar<int>(token), &value);
    }
    EXPECT_EQ(win::ResolveFarToken(token), nullptr);
  });
}

}  // namespace
