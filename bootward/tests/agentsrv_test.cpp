// CAgentSrv without a network: result codes, the translator's class name,
// request slots (growth, id wrap), result dispatch, request failures that
// must give back what they took, and identification against stand-in profile
// libraries and a silent agent on the virtual clock.
#include "agentsrv/agentsrv.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "corlan/corlan.h"
#include "translator/bytes.h"
#include "translator/hpd.h"
#include "unitprof/unitprof.h"
#include "varpack/varpack.h"
#include "win/fdwatch.h"
#include "win/memory.h"
#include "win/memory_ledger.h"
#include "win/messages.h"
#include "win/modules.h"
#include "win/temp_station.h"
#include "win/testing.h"
#include "win/timers.h"
#include "win/tokens.h"
#include "win/window.h"

namespace {

using namespace agentsrv;
using translator::ReadLe16;
using translator::WriteLe16;
using translator::WriteLe32;
using win::testing::RunInTask;

// A station root of the test's own whose transport settings name the agent port.
class TempStation : public win::testing::TempStation {
 public:
  // RealLibraryAndASilentAgent passes the port its own bound socket received, so the library's
  // queries arrive at that socket instead of at a real agent.
  void Transport(std::uint16_t agentPort) const {
    WriteSuiteFile("corlan.ini", "[Tessaron]\r\nProtocols=IP\r\nStacks=WINSOCK\r\n\r\n[Transport]\r\nAgentPort=" +
                                     std::to_string(agentPort) + "\r\nTrapPort=162\r\n");
  }
};

class AgentSrvTest : public ::testing::Test {
 protected:
  // The virtual clock lets waits of a minute pass without real time. The reset runs before and
  // after each test, so windows or timers left by one do not reach the next.
  void SetUp() override { win::testing::ResetDesktop(win::ClockKind::Virtual); }
  void TearDown() override { win::testing::ResetDesktop(win::ClockKind::Virtual); }
  // As a fixture member it is built before SetUp and destroyed after TearDown, so the station root
  // exists during both resets.
  TempStation station_;
};

// An owner window and its agent object, inside a task.
struct Owner {
  CWnd frame;
  std::unique_ptr<CAgentSrv> agent;
  Owner() {
    frame.CreateEx(0, nullptr, "Owner", WS_OVERLAPPED, 0, 0, 100, 100, HWND(), HMENU());
    agent = std::make_unique<CAgentSrv>(&frame);
  }
  // The agent goes first because its hidden window is a child of the frame: destroying the frame
  // would take that window away while the agent still held it.
  ~Owner() {
    agent.reset();
    frame.DestroyWindow();
  }
  // The null at the end gives no MIB instance, and identification then matches only entries whose
  // instance bytes are all zero. The 3 is what the library later finds in the query's kind field.
  void Target(const char* ip = "127.0.0.1") {
    BYTE addr[11] = {};
    corlan::TextToNetAddr(addr, ip);
    agent->vAssignNewTarget(addr, "public", "private", 0, 0, 0, 0, 3, nullptr);
  }
  // Takes the messages out of the queue without dispatching them, so the frame's window procedure
  // does not see them and a second call returns only what was posted since.
  std::vector<MSG> Replies() {
    std::vector<MSG> out;
    MSG msg;
    while (PeekMessage(&msg, frame.m_hWnd, 0, 0, PM_REMOVE)) out.push_back(msg);
    return out;
  }
};

// A bare result record of `size` bytes, as the translator hands one back.
HGLOBAL ResultRecord(WORD tag, BYTE status, BYTE errorIndex, bool withDescriptor, HGLOBAL* descriptor) {
  HGLOBAL h = GlobalAlloc(translator::kHpdAllocFlags, translator::kHpdShortHeaderSize);
  auto* p = static_cast<std::uint8_t*>(GlobalLock(h));
  p[translator::kHpdForm] = translator::kHpdShortForm;
  // The tag is the id that wAddRequestSlot returned. It is the agent's only link from a record
  // back to its request, so a tag without a pending slot makes the record an orphan.
  WriteLe16(p + translator::kHpdTag, tag);
  p[translator::kHpdStatus] = status;
  p[translator::kHpdErrorIndex] = errorIndex;
  // Without a descriptor the out parameter is left untouched, so callers must not read it then.
  // The agent answers such a record with kAgentNoMibService whatever its status says.
  if (withDescriptor) {
    *descriptor = GlobalAlloc(GHND, 16);
    WriteLe16(p + translator::kHpdDescriptor, descriptor->value());
  }
  GlobalUnlock(h);
  return h;
}

TEST(AgentSrvCodes, StatusAndErrorIndexGiveTheResultCode) {
  // The status goes into the high byte and a class into the low one: 3 gives 3 * 256 + 106 =
  // 0x036A, 52 gives 52 * 256 + 107 = 0x346B, and the other non-zero statuses here add 108. The
  // error index counts only under status 0, where index 3 gives plain 105.
  struct Case {
    BYTE status, errorIndex;
    WORD code;
  } const cases[] = {
      {0, 0, 0},                    // success
      {0, 3, 105},                  // a walk that ended with an error index
      {3, 0, 0x036A},               // timeout
      {3, 2, 0x036A},               // the status decides before the index
      {52, 1, 0x346B},              // noSuchName
      {51, 0, 51 * 256 + 108},      // tooBig
      {53, 0, 53 * 256 + 108},      // badValue
      {58, 0, 58 * 256 + 108},      // walk data area full
      {146, 0, 146 * 256 + 108},    // translator busy
      {255, 0, 255 * 256 + 108},
  };
  for (const Case& c : cases) {
    // Packs both inputs into one readable number: status 52 with index 1 shows as 52001. The index
    // is a byte, below 1000, so two pairs cannot share a number.
    SCOPED_TRACE(int(c.status) * 1000 + c.errorIndex);
    EXPECT_EQ(CAgentSrv::wResultCode(c.status, c.errorIndex), c.code);
  }
}

TEST(AgentSrvCodes, TranslatorClassNames) {
  // The window handle is appended in lower-case hex without leading zeros, so 0x1A2C adds "1a2c"
  // and a null window adds "0". A null name falls back to DefXltrClass, and the exact flag leaves
  // the suffix off.
  struct Case {
    const char* name;
    BOOL exact;
    WORD window;
    const char* expected;
  } const cases[] = {
      {"GridPopXltr", 0, 0x1A2C, "GridPopXltr1a2c"},
      {nullptr, 0, 0x1A2C, "DefXltrClass1a2c"},
      {"BootWardXltrClass", 0, 0, "BootWardXltrClass0"},
      {"GridPopXltr", 1, 0x1A2C, "GridPopXltr"},
  };
  for (const Case& c : cases) {
    char out[80];
    vAgentXltrClassName(HWND(c.window), c.name, c.exact, out);
    EXPECT_STREQ(out, c.expected);
  }
  char out[80];
  vAgentXltrClassName(HWND(WORD(0xFFFF)), std::string(100, 'x').c_str(), 0, out);
  // A hundred letters and four hex digits do not fit into 80 bytes: the name is cut to 79
  // characters, which leaves room for the terminating null.
  EXPECT_EQ(std::strlen(out), 79u);
}

TEST_F(AgentSrvTest, HiddenWindowIsAChildOfTheOwnerAndNeverVisible) {
  RunInTask([] {
    Owner o;
    // A failed ASSERT returns from the lambda only. Owner's destructor still runs, and the test
    // body goes on after RunInTask.
    ASSERT_TRUE(o.agent->m_hWnd);
    EXPECT_EQ(GetParent(o.agent->m_hWnd), o.frame.m_hWnd);
    EXPECT_FALSE(IsWindowVisible(o.agent->m_hWnd));
    char title[64];
    GetWindowText(o.agent->m_hWnd, title, sizeof title);
    EXPECT_STREQ(title, "Agent Object Message Handler");
    EXPECT_GT(o.agent->lSession(), 0);
    EXPECT_STREQ(o.agent->GetRuntimeClass()->m_lpszClassName, "CAgentSrv");
  });
}

TEST_F(AgentSrvTest, TheHundredFirstPendingRequestGrowsTheTable) {
  RunInTask([] {
    Owner o;
    // The null window sends replies to the owner, the 0 means no callback, and WM_USER is the
    // reply message. Ids count up from 1, and a hundred of them fill the first table exactly.
    for (WORD i = 1; i <= 100; ++i) ASSERT_EQ(o.agent->wAddRequestSlot(HWND(), 1, 0, WM_USER), i);
    EXPECT_EQ(o.agent->wSlotCount(), 100);
    EXPECT_EQ(o.agent->wAddRequestSlot(HWND(), 1, 0, WM_USER), 101);
    EXPECT_EQ(o.agent->wSlotCount(), 200);
    EXPECT_EQ(o.agent->iPendingCount(), 101);
    // A freed slot is taken again before the table grows once more.
    o.agent->vFreeRequestSlot(7);
    // The id is 102 and not 7, because ids run on from the last one given and do not name a place
    // in the table. A late result tagged 7 therefore cannot be taken for the newer request.
    EXPECT_EQ(o.agent->wAddRequestSlot(HWND(), 1, 0, WM_USER), 102);
    EXPECT_EQ(o.agent->wSlotCount(), 200);
  });
}

TEST_F(AgentSrvTest, IdsWrapToOneAndSkipAnIdStillPending) {
  RunInTask([] {
    Owner o;
    WORD held = o.agent->wAddRequestSlot(HWND(), 1, 0, WM_USER);  // id 1 stays pending
    ASSERT_EQ(held, 1);
    WORD last = 0;
    // With id 1 held, the loop hands out 2 to 65534, which is 65533 ids. Each is freed at once, so
    // the table stays small while the counter moves up to just below the wrap.
    for (int i = 0; i < 65533; ++i) {
      WORD id = o.agent->wAddRequestSlot(HWND(), 1, 0, WM_USER);
      ASSERT_NE(id, 0);
      o.agent->vFreeRequestSlot(id);
      last = id;
    }
    EXPECT_EQ(last, 65534);
    EXPECT_EQ(o.agent->wAddRequestSlot(HWND(), 1, 0, WM_USER), 65535);
    // 0 is never given, and 1 is still held: the next is 2.
    EXPECT_EQ(o.agent->wAddRequestSlot(HWND(), 1, 0, WM_USER), 2);
    // Still pending are 1, 65535 and the 2 given after the wrap.
    EXPECT_EQ(o.agent->iPendingCount(), 3);
  });
}

TEST_F(AgentSrvTest, ResultsReachTheOwnerOnceWithCodeIdAndRecord) {
  RunInTask([] {
    Owner o;
    HGLOBAL descriptor;
    WORD id = o.agent->wAddRequestSlot(HWND(), 1, 0, WM_USER + 5);
    HGLOBAL hpd = ResultRecord(id, 52, 1, true, &descriptor);
    // The record's handle travels in the low word of lParam. SendMessage returns only after the
    // agent has handled it, so the posted reply is already in the frame's queue when Replies
    // looks.
    o.agent->SendMessage(WM_XLTR_RESULT, 0, MAKELPARAM(hpd.value(), 0));
    std::vector<MSG> replies = o.Replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].message, WM_USER + 5);
    EXPECT_EQ(replies[0].wParam, 0x346B);
    EXPECT_EQ(LOWORD(DWORD(replies[0].lParam)), id);
    // With the handle in the high word the record passes to the receiver, who must free it. That
    // is why this test ends with FreeHpd.
    EXPECT_EQ(HIWORD(DWORD(replies[0].lParam)), hpd.value());
    EXPECT_EQ(o.agent->iPendingCount(), 0);

    // The same tag again: its slot was dispatched, so the record is freed.
    HGLOBAL again = ResultRecord(id, 0, 0, true, &descriptor);
    o.agent->SendMessage(WM_XLTR_RESULT, 0, MAKELPARAM(again.value(), 0));
    EXPECT_TRUE(o.Replies().empty());
    // A freed handle has size 0, which is how these tests tell that the agent released a record.
    EXPECT_EQ(GlobalSize(again), 0u);
    varpack::FreeHpd(hpd);
  });
}

TEST_F(AgentSrvTest, AResultWithoutDescriptorStillEndsTheRequestAsAnError) {
  RunInTask([] {
    Owner o;
    HGLOBAL unused;
    WORD id = o.agent->wAddRequestSlot(HWND(), 1, 0, WM_USER + 5);
    // Status 0 would normally mean success, so the error code below can come only from the absent
    // descriptor.
    HGLOBAL hpd = ResultRecord(id, 0, 0, false, &unused);
    o.agent->SendMessage(WM_XLTR_RESULT, 0, MAKELPARAM(hpd.value(), 0));
    std::vector<MSG> replies = o.Replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].wParam, kAgentNoMibService);
    EXPECT_EQ(LOWORD(DWORD(replies[0].lParam)), id);
    // The agent has freed the record itself, so the reply carries no handle and its receiver has
    // nothing to release.
    EXPECT_EQ(HIWORD(DWORD(replies[0].lParam)), 0);
    EXPECT_EQ(GlobalSize(hpd), 0u);
  });
}

struct CallbackLog {
  std::vector<std::pair<WORD, WORD>> calls;
  bool pointerSeen = false;
};
// The callback is a plain function without a user argument, so it reaches the log of the running
// test through this pointer.
CallbackLog* g_callbacks = nullptr;
void RecordCallback(WORD id, WORD code, std::uint8_t* hpd) {
  g_callbacks->calls.emplace_back(id, code);
  // Only whether the pointer was set is kept: the record is freed once the callback returns, so
  // the address must not be used later.
  g_callbacks->pointerSeen = hpd != nullptr;
}

TEST_F(AgentSrvTest, CallbacksGetTheLockedRecordWhichIsThenFreed) {
  RunInTask([] {
    CallbackLog log;
    g_callbacks = &log;
    Owner o;
    // A slot stores its callback as a DWORD, so the function is registered under a token. The
    // token has to stay valid until the result is dispatched and is released afterwards.
    DWORD token = win::MakeFarCodeToken(reinterpret_cast<FARPROC>(&RecordCallback));
    HGLOBAL descriptor;
    // With a callback the reply message may be 0; a request needs at least one of the two.
    WORD id = o.agent->wAddRequestSlot(HWND(), 1, token, 0);
    HGLOBAL hpd = ResultRecord(id, 3, 0, true, &descriptor);
    o.agent->SendMessage(WM_XLTR_RESULT, 0, MAKELPARAM(hpd.value(), 0));
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0], std::make_pair(id, WORD(0x036A)));
    EXPECT_TRUE(log.pointerSeen);
    EXPECT_EQ(GlobalSize(hpd), 0u);
    GlobalFree(descriptor);
    win::ReleaseFarToken(token);
    g_callbacks = nullptr;
  });
}

TEST_F(AgentSrvTest, RequestsRefusedBeforeAnythingIsTaken) {
  RunInTask([] {
    Owner o;
    // A value no call here would hand out, so the 0 found afterwards shows that the refusal itself
    // cleared it.
    WORD id = 99;
    // No target at all.
    EXPECT_EQ(o.agent->iSendRequest(0, WM_USER, "sysDescr", 1, nullptr, 1, nullptr, &id, 1, 1, 1, HWND()), -1);
    EXPECT_EQ(id, 0);
    o.Target();
    // Neither callback nor reply message.
    EXPECT_EQ(o.agent->iSendRequest(0, 0, "sysDescr", 1, nullptr, 1, nullptr, &id, 1, 1, 1, HWND()), -1);
    // A name the MIB does not know: VARSESS's code, and no slot held.
    int r = o.agent->iSendRequest(0, WM_USER, "noSuchObjectAnywhere", 1, nullptr, 1, nullptr, &id, 1, 1, 1, HWND());
    // Neither 0 for success nor the -1 of the refusals above, so the caller can tell a name error
    // from a request that was not allowed.
    EXPECT_NE(r, 0);
    EXPECT_NE(r, -1);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(o.agent->iPendingCount(), 0);
  });
}

// Without a translator the post fails: the built HPD and the slot go back.
TEST_F(AgentSrvTest, EveryFailureAfterTheBuildFreesTheRecordAndTheSlot) {
  RunInTask([] {
    Owner o;
    o.Target();
    std::uint8_t start[kMibInstanceSize] = {}, end[kMibInstanceSize] = {};
    // A non-zero group and component make this a real upper bound, while the start stays all zero.
    MibInstanceRef(end).set_group(9);
    MibInstanceRef(end).set_component(9);
    struct Case {
      const char* name;
      std::function<int(WORD*)> send;
    } const cases[] = {
        {"get not handed on",
         [&](WORD* id) { return o.agent->iSendRequest(0, WM_USER, "sysDescr", 1, nullptr, 1, nullptr, id, 1, 1, 1, HWND()); }},
        {"range end on a plain walk",
         [&](WORD* id) {
           return o.agent->iSendRangeRequest(0, WM_USER, "hvChasComDescr", 1, nullptr, 4, start, end, id, 1, 1, 1, HWND());
         }},
        {"set value that does not convert",
         [&](WORD* id) {
           // "sideways" stops the request while the value is converted, before the attempt to hand
           // it on.
           return o.agent->iSendSetRequest(0, WM_USER, "hvAgInfoBootMode", "sideways", 1, nullptr, nullptr, id, 1, 1, 1,
                                           HWND());
         }},
        {"set not handed on",
         [&](WORD* id) {
           // "net" does convert, so this case gets past the point where "sideways" stops and fails
           // only when the request is handed on.
           return o.agent->iSendSetRequest(0, WM_USER, "hvAgInfoBootMode", "net", 1, nullptr, nullptr, id, 1, 1, 1, HWND());
         }},
    };
    // This has to come before the first mark: the table is allocated with the first slot and
    // stays, so inside the loop it would count as a leak of the first case.
    o.agent->vFreeRequestSlot(o.agent->wAddRequestSlot(HWND(), 1, 0, WM_USER));  // the table is kept
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      win::ledger::Mark mark = win::ledger::MarkNow();
      WORD id = 77;
      EXPECT_NE(c.send(&id), 0);
      EXPECT_EQ(id, 0);
      EXPECT_EQ(o.agent->iPendingCount(), 0);
      EXPECT_TRUE(win::ledger::NothingLeakedSince(mark));
      EXPECT_TRUE(win::ledger::NothingLocked());
    }
  });
}

TEST_F(AgentSrvTest, ARepostThatCannotBeHandedOnFreesTheRecordAndItsSlot) {
  RunInTask([] {
    Owner o;
    o.agent->vFreeRequestSlot(o.agent->wAddRequestSlot(HWND(), 1, 0, WM_USER));
    HGLOBAL unused;
    struct Case {
      const char* name;
      UINT message;
    } const cases[] = {{"no translator", WM_USER}, {"neither reply nor callback", 0}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      HGLOBAL hpd = ResultRecord(0, 58, 0, false, &unused);
      WORD id = 5;
      // The call takes over the record even when it refuses the request, so after -1 the caller
      // must neither free nor repost it.
      EXPECT_EQ(o.agent->iRepostRequest(0, c.message, hpd, &id, 5, HWND()), -1);
      EXPECT_EQ(id, 0);
      EXPECT_EQ(GlobalSize(hpd), 0u);
      EXPECT_EQ(o.agent->iPendingCount(), 0);
    }
  });
}

TEST_F(AgentSrvTest, AReplyWhoseWindowIsGoneIsFreed) {
  RunInTask([] {
    Owner o;
    CWnd gone;
    gone.CreateEx(0, nullptr, "Gone", WS_OVERLAPPED, 0, 0, 10, 10, HWND(), HMENU());
    // The handle is copied first because DestroyWindow clears m_hWnd, and a null window in the
    // slot would mean the owner instead of a dead window.
    HWND dead = gone.m_hWnd;
    gone.DestroyWindow();
    HGLOBAL descriptor;
    WORD id = o.agent->wAddRequestSlot(dead, 1, 0, WM_USER + 5);
    HGLOBAL hpd = ResultRecord(id, 0, 0, true, &descriptor);
    o.agent->SendMessage(WM_XLTR_RESULT, 0, MAKELPARAM(hpd.value(), 0));
    EXPECT_EQ(GlobalSize(hpd), 0u);
    // The reply is not redirected to the owner when its own window is gone; the record is simply
    // dropped.
    EXPECT_TRUE(o.Replies().empty());
    GlobalFree(descriptor);
  });
}

// Before any request there is no table; a result that still comes back to
// the hidden window is freed, not left behind.
TEST_F(AgentSrvTest, AResultBeforeAnyRequestIsFreed) {
  RunInTask([] {
    Owner o;
    // The table is created with the first request, so the handler has to cope with there being no
    // table to search.
    ASSERT_EQ(o.agent->wSlotCount(), 0);
    HGLOBAL descriptor;
    HGLOBAL hpd = ResultRecord(3, 0, 0, true, &descriptor);
    o.agent->SendMessage(WM_XLTR_RESULT, 0, MAKELPARAM(hpd.value(), 0));
    EXPECT_EQ(GlobalSize(hpd), 0u);
    EXPECT_TRUE(o.Replies().empty());
    GlobalFree(descriptor);
  });
}

// --- identification against stand-in profile libraries ---

struct FakeProfiles {
  int requestAnswer = 5;
  std::function<int(HGLOBAL*)> info;  // each poll
  int polls = 0;
  // A copy of the query's bytes, taken inside the call, so that a test can examine them after the
  // agent has freed the block.
  std::vector<std::uint8_t> query;
};
FakeProfiles* g_fake = nullptr;

// Unlocks the query but does not free it: the block stays the agent's, and the ledger check in
// AnswersOfTheProfileLibrary depends on the agent releasing it.
int FakeRequest(const char* requester, HGLOBAL query) {
  auto* q = static_cast<std::uint8_t*>(GlobalLock(query));
  g_fake->query.assign(q, q + kQuerySize);
  GlobalUnlock(query);
  return g_fake->requestAnswer;
}
int FakeInfo(int request, HGLOBAL* out) {
  // Counted before info runs, so info sees 1 on its first call and a test can act on an exact
  // poll.
  ++g_fake->polls;
  return g_fake->info(out);
}

// Takes the place of the real UNITPROF.DLL until Identification's TearDown registers that again.
// The exports reach the script through g_fake, so the FakeProfiles object must outlive every
// identification.
void RegisterFake(FakeProfiles& fake) {
  g_fake = &fake;
  win::ModuleDefinition def;
  def.exportsByName["iRequestProfileInfo"] = reinterpret_cast<FARPROC>(&FakeRequest);
  def.exportsByName["iGetProfileInfo"] = reinterpret_cast<FARPROC>(&FakeInfo);
  win::RegisterModule("UNITPROF.DLL", std::move(def));
}

// A result block with one entry per (address, instance).
HGLOBAL Entries(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& entries, LONG aid3) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, DWORD(kResultEntries + entries.size() * kEntrySize));
  auto* p = static_cast<std::uint8_t*>(GlobalLock(h));
  WriteLe16(p + kResultCount, WORD(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::uint8_t* e = p + kResultEntries + i * kEntrySize;
    WriteLe32(e + kEntryAid1, 52);
    WriteLe32(e + kEntryAid2, 5);
    WriteLe32(e + kEntryAid3, DWORD(aid3));
    corlan::TextToNetAddr(e + kEntryTarget, entries[i].first.c_str());
    // Copies a fixed number of bytes, so each instance vector must hold at least kMibInstanceSize
    // of them.
    std::memcpy(e + kEntryInstance, entries[i].second.data(), kMibInstanceSize);
  }
  GlobalUnlock(h);
  return h;
}

class Identification : public AgentSrvTest {
 protected:
  // The test's FakeProfiles is a local and already gone here. The real library is put back before
  // g_fake is cleared, so no registered export is left that would use the pointer.
  void TearDown() override {
    unitprof::RegisterUnitprof();
    g_fake = nullptr;
    AgentSrvTest::TearDown();
  }
};

TEST_F(Identification, AnswersOfTheProfileLibrary) {
  std::vector<std::uint8_t> zero(kMibInstanceSize, 0), other(kMibInstanceSize, 0);
  // An entry must match in address and instance together. In "no matching entry" one has the right
  // address with slot 3 and the other a zero instance at the wrong address, so neither counts.
  other[kMiSlot] = 3;
  struct Case {
    const char* name;
    int requestAnswer;
    std::function<int(HGLOBAL*)> info;
    int expected;
    LONG aid3;
  } const cases[] = {
      {"matching entry", 5, [&](HGLOBAL* out) { *out = Entries({{"10.0.0.1", other}, {"127.0.0.1", zero}}, 5202); return 0; },
       0, 5202},
      {"no matching entry", 5, [&](HGLOBAL* out) { *out = Entries({{"127.0.0.1", other}, {"10.0.0.9", zero}}, 5202); return 0; },
       101, 0},
      {"matching entry with an AID of 0", 5, [&](HGLOBAL* out) { *out = Entries({{"127.0.0.1", zero}}, 0); return 0; },
       101, 0},
      {"count past the block", 5,
       [&](HGLOBAL* out) {
         *out = Entries({}, 1);
         auto* p = static_cast<std::uint8_t*>(GlobalLock(*out));
         // The block has room for no entry but claims 500. The count has to be checked against the
         // block's size, or the search would read past its end.
         WriteLe16(p + kResultCount, 500);
         GlobalUnlock(*out);
         return 0;
       },
       101, 0},
      {"refused query", 0, [&](HGLOBAL*) { return 0; }, 101, 0},
      {"cancelled", 5, [&](HGLOBAL*) { return -8; }, 110, 0},
      {"shut down", 5, [&](HGLOBAL*) { return -10; }, 110, 0},
      {"agent error", 5, [&](HGLOBAL*) { return -12; }, 101, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProfiles fake;
    fake.requestAnswer = c.requestAnswer;
    fake.info = c.info;
    RegisterFake(fake);
    RunInTask([&] {
      Owner o;
      o.Target();
      // Marked after the owner and its target exist, so the check covers only what identification
      // takes: the query and the result block, both of which the agent must free.
      win::ledger::Mark mark = win::ledger::MarkNow();
      EXPECT_EQ(o.agent->iIdentifyAgent(), c.expected);
      // Starts at -1 so that the 0 expected after a failure is known to have been written by
      // vGetAgentTriple.
      LONG aid3 = -1;
      o.agent->vGetAgentTriple(nullptr, nullptr, &aid3);
      EXPECT_EQ(aid3, c.aid3);
      EXPECT_TRUE(win::ledger::NothingLeakedSince(mark));
      EXPECT_TRUE(win::ledger::NothingLocked());
    });
  }
}

TEST_F(Identification, QueryCarriesWindowTargetInstanceKindAndCommunity) {
  FakeProfiles fake;
  // Ends the wait at the first poll, as only the query matters here; the agent reports it as 101.
  fake.info = [](HGLOBAL*) { return -9; };
  RegisterFake(fake);
  RunInTask([&] {
    Owner o;
    BYTE addr[11] = {};
    corlan::TextToNetAddr(addr, "127.0.0.7");
    std::uint8_t mi[kMibInstanceSize] = {};
    MibInstanceRef(mi).set_slot(4);
    MibInstanceRef(mi).set_value35(2);
    o.agent->vAssignNewTarget(addr, "pub", "priv", 0, 0, 0, 0, 3, mi);
    EXPECT_EQ(o.agent->iIdentifyAgent(), 101);
    // An ASSERT, since the reads below use fixed offsets and would run outside a shorter buffer.
    ASSERT_EQ(fake.query.size(), kQuerySize);
    EXPECT_EQ(ReadLe16(fake.query.data() + kQueryWindow), o.agent->m_hWnd.value());
    EXPECT_EQ(ReadLe16(fake.query.data() + kQueryVersion), 1);
    EXPECT_EQ(std::memcmp(fake.query.data() + kQueryTarget, addr, 11), 0);
    EXPECT_EQ(std::memcmp(fake.query.data() + kQueryInstance, mi, kMibInstanceSize), 0);
    EXPECT_EQ(ReadLe16(fake.query.data() + kQueryKind), 3);
    // The first of the two communities given to vAssignNewTarget goes into the query, not the
    // second.
    EXPECT_STREQ(reinterpret_cast<const char*>(fake.query.data() + kQueryCommunity), "pub");
  });
}

TEST_F(Identification, ASilentLibraryIsGivenUpAfterSixtyOneSecondsOfVirtualTime) {
  FakeProfiles fake;
  fake.info = [](HGLOBAL*) { return -7; };
  RegisterFake(fake);
  RunInTask([&] {
    Owner o;
    o.Target();
    DWORD before = GetTickCount();
    EXPECT_EQ(o.agent->iIdentifyAgent(), 101);
    DWORD waited = GetTickCount() - before;
    EXPECT_GE(waited, kIdentifyLimitMs);
    EXPECT_LT(waited, kIdentifyLimitMs + 1000);
    // It waited for ticks between polls instead of spinning.
    EXPECT_LE(fake.polls, int(kIdentifyLimitMs / 250) + 5);
  }, std::chrono::seconds(20));
}

TEST_F(Identification, WmCloseEndsTheWaitAndIsPostedAgainWhileOtherWindowsWait) {
  FakeProfiles fake;
  HWND* hidden = nullptr;
  HWND self;
  hidden = &self;
  fake.info = [&](HGLOBAL*) {
    // Posted from inside the third poll, so it arrives in the middle of the wait. The 7 and 8 let
    // the test recognise the same message when it is posted again.
    if (fake.polls == 3) PostMessage(*hidden, WM_CLOSE, 7, 8);
    return -7;
  };
  RegisterFake(fake);
  RunInTask([&] {
    Owner o;
    o.Target();
    // Must be set before iIdentifyAgent, because the info function above reads it through the
    // pointer during the wait.
    self = o.agent->m_hWnd;
    PostMessage(o.frame.m_hWnd, WM_USER + 9, 0, 0);  // not served during the wait
    EXPECT_EQ(o.agent->iIdentifyAgent(), 110);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, self, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_CLOSE);
    EXPECT_EQ(msg.wParam, 7);
    EXPECT_EQ(msg.lParam, 8);
    ASSERT_TRUE(PeekMessage(&msg, o.frame.m_hWnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 9);
  });
}

TEST_F(Identification, ResultsOfEarlierRequestsAreDeliveredDuringTheWait) {
  FakeProfiles fake;
  HGLOBAL record, descriptor;
  HWND self;
  fake.info = [&](HGLOBAL*) {
    // The result arrives during the second poll and the library stays unready until the fifth,
    // which leaves the wait several rounds to dispatch it.
    if (fake.polls == 2) PostMessage(self, WM_XLTR_RESULT, 0, MAKELPARAM(record.value(), 0));
    return fake.polls < 5 ? -7 : -9;
  };
  RegisterFake(fake);
  RunInTask([&] {
    Owner o;
    o.Target();
    self = o.agent->m_hWnd;
    WORD id = o.agent->wAddRequestSlot(HWND(), 1, 0, WM_USER + 1);
    record = ResultRecord(id, 0, 0, true, &descriptor);
    EXPECT_EQ(o.agent->iIdentifyAgent(), 101);
    std::vector<MSG> replies = o.Replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].message, WM_USER + 1);
    varpack::FreeHpd(record);
    GlobalFree(descriptor);
  });
}

// The agent object, counting one message its hidden window is given.
struct CountingAgent : CAgentSrv {
  CountingAgent(CWnd* owner, UINT counted) : CAgentSrv(owner), counted(counted) {}
  // Counts and then passes the message on unchanged, so the agent behaves as it would without the
  // counter.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == counted) ++seen;
    return CAgentSrv::WindowProc(message, wParam, lParam);
  }
  UINT counted;
  int seen = 0;
};

// A library that announces its socket to the hidden window, as UNITPROF does,
// and reads it only when polled: each notice must be followed by a poll, or
// the notice, announced again while the data waits unread, is served over
// and over until the next tick.
TEST_F(Identification, ASocketNoticeIsFollowedByAPoll) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  FakeProfiles fake;
  HWND self;
  fake.info = [&](HGLOBAL* out) {
    // The first poll starts the watch and makes the pipe readable at once. The byte stays unread
    // until the next poll, so the notice would keep coming if the agent did not poll after it.
    if (fake.polls == 1) {
      EXPECT_TRUE(WatchFd(pipeFds[0], self, RegisterWindowMessage("Fake socket notice")));
      EXPECT_EQ(::write(pipeFds[1], "x", 1), 1);
      return -7;
    }
    char c;
    if (::read(pipeFds[0], &c, 1) != 1) return -7;
    // The watch ends as soon as the byte is read, so no further notice can raise the count the
    // test checks.
    UnwatchFd(pipeFds[0]);
    *out = Entries({{"127.0.0.1", std::vector<std::uint8_t>(kMibInstanceSize, 0)}}, 5202);
    return 0;
  };
  RegisterFake(fake);
  const UINT notice = RegisterWindowMessage("Fake socket notice");
  RunInTask([&] {
    Owner o;
    auto counting = std::make_unique<CountingAgent>(&o.frame, notice);
    CountingAgent& agent = *counting;
    // Destroys the agent that Owner made and puts the counting one in its place. Moving the
    // pointer does not move the object, so the reference taken above stays valid.
    o.agent = std::move(counting);
    o.Target();
    self = agent.m_hWnd;
    EXPECT_EQ(agent.iIdentifyAgent(), 0);
    EXPECT_LE(fake.polls, 3);
    // Exactly one notice: it was answered by the poll that read the byte, not served again while
    // waiting for a tick.
    EXPECT_EQ(agent.seen, 1);
  }, std::chrono::seconds(5));
  // Repeated here for a run in which the reading poll did not come: the descriptor must not be
  // watched any more when it is closed.
  UnwatchFd(pipeFds[0]);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST_F(Identification, MissingLibraryOrEntryPoint) {
  win::UnregisterModule("UNITPROF.DLL");
  RunInTask([] {
    Owner o;
    o.Target();
    EXPECT_EQ(o.agent->iIdentifyAgent(), 101);
  });
  win::ModuleDefinition half;
  // g_fake is null in this test, so FakeRequest would crash if called. The agent must therefore
  // find both entry points before it uses the first.
  half.exportsByName["iRequestProfileInfo"] = reinterpret_cast<FARPROC>(&FakeRequest);
  win::RegisterModule("UNITPROF.DLL", std::move(half));
  RunInTask([] {
    Owner o;
    o.Target();
    EXPECT_EQ(o.agent->iIdentifyAgent(), 101);
    // Without a target nothing is asked.
    Owner bare;
    // Having no target is a caller's mistake and gives -1, apart from the 101 for an agent that
    // could not be identified.
    EXPECT_EQ(bare.agent->iIdentifyAgent(), -1);
  });
}

// The real library against an agent that never answers: the library gives
// up inside the object's 61-second wait, so no request of it (and no watched
// socket) is left behind; on the virtual clock, in no real time.
TEST_F(Identification, RealLibraryAndASilentAgent) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the zeroed address is 0, so the system picks a free one; getsockname then tells
  // which, for the transport settings.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  socklen_t len = sizeof at;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
  station_.Transport(ntohs(at.sin_port));
  unitprof::RegisterUnitprof();
  RunInTask([&] {
    Owner o;
    o.Target();
    DWORD before = GetTickCount();
    EXPECT_EQ(o.agent->iIdentifyAgent(), 101);
    DWORD waited = GetTickCount() - before;
    // The library's own retries must end between 59 and 61 seconds. If they ran longer, the agent
    // would leave first and the request would remain active.
    EXPECT_GE(waited, kIdentifyLimitMs - 2000);
    EXPECT_LE(waited, kIdentifyLimitMs);
    EXPECT_EQ(unitprof::ActiveRequests(), 0u);
  }, std::chrono::seconds(20));
  // It asked, more than once.
  std::uint8_t buffer[2048];
  // The queries have piled up unread in the socket. MSG_DONTWAIT makes recv fail once they are
  // drained, so the count ends instead of blocking.
  int seen = 0;
  while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) ++seen;
  EXPECT_GE(seen, 2);
  ::close(fd);
}

}  // namespace
