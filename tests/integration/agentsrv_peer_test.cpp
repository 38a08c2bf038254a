// CAgentSrv through the real translator, link libraries and UNITPROF.DLL
// against net-snmp's snmpd on loopback, whose sysObjectID and pass_persist
// scripts serve the suite MIB's private objects: identification (sysObjectID
// and module type give the profile), gets, sets, walks and range walks by the
// default target and by a described target, noSuchName (0x346B) and timeout
// (0x036A). Values are compared with net-snmp's own tools. Real clock; every
// wait bounded.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "agentsrv/agentsrv.h"
#include "corlan/corlan.h"
#include "devstore/devstore.h"
#include "framework/wnd.h"
#include "pduforms/pduforms.h"
#include "peer/chassis_agent.h"
#include "peer/hpd_texts.h"
#include "peer/snmpd_fixture.h"
#include "peer/xltr_station.h"
#include "unitprof/unitprof.h"
#include "varpack/varpack.h"
#include "varsess/varsess.h"
#include "win/memory.h"
#include "win/tasks.h"
#include "win/testing.h"

namespace {

using namespace peer;
using win::testing::RunInTask;

// Runs the agent object against a live snmpd and checks its answers with net-snmp's own tools.
// Identification answers directly, while gets, sets and walks hand back an id at once and deliver
// the result later, as a kReply message to the owner window. A test therefore sends, pumps
// messages in Await until a reply carries its id, and only then reads the record's texts. The
// fixture brings up the agent, then the translator, then one task for each WithAgent call.
constexpr UINT kReply = WM_USER + 40;
const std::string kHqBase = ".1.3.6.1.4.1.63217.1";

// A 52k chassis agent in slot 3 holding a module of type 5: the suite MIB's
// CHAS52K TwinBoot profile.
SnmpdConfig AgentConfig() {
  SnmpdConfig config = ChassisAgentConfig();
  // The last sub-identifier of the second entry is the slot, so type 5 exists for slot 3 only and
  // a query for slot 4 finds no module.
  config.passPersist.push_back(TableScript(kHqBase, {{".1.5.0", "integer", "3"}, {".3.1.1.2.3", "integer", "5"}}));
  return config;
}

struct Reply {
  WORD code = 0;
  WORD id = 0;
  HGLOBAL hpd;
};

// The owner: its message map keeps the replies.
class OwnerWnd : public CWnd {
 public:
  std::vector<Reply> replies;
  LRESULT OnReply(WPARAM wParam, LPARAM lParam) {
    // wParam is the result code; lParam packs the request id in its low word and the record's
    // handle in its high word. For example 0x12340007 is request 7 with record 0x1234. The owner
    // holds the handle until WithAgent frees it.
    replies.push_back({WORD(wParam), LOWORD(DWORD(lParam)), HGLOBAL(HIWORD(DWORD(lParam)))});
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(OwnerWnd, CWnd)
  ON_MESSAGE(kReply, OnReply)
END_MESSAGE_MAP()

class AgentSrvPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // Comes first because the translator's settings need the port this agent got. If the start
    // fails, the ASSERT leaves SetUp, gtest skips the test body and TearDown resets pointers that
    // may still be null.
    agent_ = Snmpd::Start(AgentConfig(), &error);
    ASSERT_TRUE(agent_) << error;
    station_ = std::make_unique<XltrStation>();
    station_->Settings(agent_->port(), FreeUdpPort());
    pduforms::RegisterPduforms();
    unitprof::RegisterUnitprof();
    corlan::TextToNetAddr(target_, "127.0.0.1");
  }
  void TearDown() override {
    // The station goes before the agent, the reverse of SetUp, so the translator never outlives
    // the peer it talks to.
    station_.reset();
    agent_.reset();
  }

  // Runs `body` with a started translator and an agent object aimed at the agent.
  void WithAgent(const std::function<void(OwnerWnd&, CAgentSrv&)>& body, const std::uint8_t* instance = nullptr) {
    RunInTask(
        [&] {
          OwnerWnd owner;
          ASSERT_TRUE(owner.CreateEx(0, nullptr, "Owner", WS_OVERLAPPED, 0, 0, 10, 10, HWND(), HMENU()));
          ASSERT_TRUE(hInitAgentXltr(win::CurrentInstance(), owner.m_hWnd, "AgentPeerXltr", 0));
          {
            // The inner block ends the agent's life before vDeInitAgentXltr, while the owner
            // window it points to still exists.
            CAgentSrv agent(&owner);
            agent.vAssignNewTarget(target_, "public", "private", 0, 0, 0, 0, 3, instance);
            // A failed ASSERT in the body returns from the body alone, so the cleanup below still
            // runs.
            body(owner, agent);
          }
          vDeInitAgentXltr();
          // Frees every record in one pass, including those of replies no test waited for. The
          // body may read a record's texts up to its end and must not free it itself.
          for (const Reply& r : owner.replies) varpack::FreeHpd(r.hpd);
          owner.DestroyWindow();
        },
        std::chrono::seconds(60));
  }

  // Waits (bounded) for the reply to `id`.
  static const Reply* Await(OwnerWnd& owner, WORD id) {
    const Reply* found = nullptr;
    // On timeout the result stays null, so callers assert on it before reading the code. The 20
    // seconds must stay well inside the task's 60, since some tests wait twice.
    win::testing::PumpUntil(
        [&] {
          for (const Reply& r : owner.replies)
            if (r.id == id) found = &r;
          return found != nullptr;
        },
        std::chrono::seconds(20));
    return found;
  }

  std::unique_ptr<Snmpd> agent_;
  std::unique_ptr<XltrStation> station_;
  // One byte for the address kind and ten for the address.
  std::uint8_t target_[11] = {};
};

TEST_F(AgentSrvPeer, IdentificationFindsTheProfileBySysObjectIdAndModule) {
  WithAgent([&](OwnerWnd&, CAgentSrv& agent) {
    ASSERT_EQ(agent.iIdentifyAgent(), 0);
    LONG a1 = 0, a2 = 0, a3 = 0;
    // Valid only after iIdentifyAgent has returned 0; no Await is needed, as identification
    // completes within the call.
    agent.vGetAgentTriple(&a1, &a2, &a3);
    EXPECT_EQ(a1, 52);
    EXPECT_EQ(a2, 5);
    EXPECT_EQ(a3, 5202);
    char names[varsess::kAgentNamesSize] = {};
    EXPECT_EQ(agent.iGetAgentNames(names), 0);
    EXPECT_STREQ(names + varsess::kAgentNamesFirst, "CHAS52K");
    EXPECT_STREQ(names + varsess::kAgentNamesSecond, "TwinBoot");
    // Identification must leave no profile request open behind it.
    EXPECT_EQ(unitprof::ActiveRequests(), 0u);
  });
}

TEST_F(AgentSrvPeer, IdentificationOfANamedSlotAsksOnlyThatSlotsModule) {
  std::uint8_t instance[agentsrv::kMibInstanceSize] = {};
  agentsrv::MibInstanceRef(instance).set_slot(3);
  WithAgent(
      [&](OwnerWnd&, CAgentSrv& agent) {
        ASSERT_EQ(agent.iIdentifyAgent(), 0);
        LONG a3 = 0;
        agent.vGetAgentTriple(nullptr, nullptr, &a3);
        EXPECT_EQ(a3, 5202);
      },
      instance);
  // Slot 4 holds nothing the agent knows: the chassis profile without a module.
  agentsrv::MibInstanceRef(instance).set_slot(4);
  // A second WithAgent call builds a new agent object, so the slot 3 result is not simply read
  // back. Only the third number changes, from 5202 to 5201.
  WithAgent(
      [&](OwnerWnd&, CAgentSrv& agent) {
        ASSERT_EQ(agent.iIdentifyAgent(), 0);
        LONG a3 = 0;
        agent.vGetAgentTriple(nullptr, nullptr, &a3);
        EXPECT_EQ(a3, 5201);
      },
      instance);
}

TEST_F(AgentSrvPeer, GetOfTheDefaultTargetReadsWhatSnmpgetReads) {
  WithAgent([&](OwnerWnd& owner, CAgentSrv& agent) {
    WORD id = 0;
    // Names are separated by newlines and the count must match them, here 2. The texts come back
    // in the same order.
    ASSERT_EQ(agent.iSendRequest(0, kReply, "sysObjectID\nhvAgInfoVer", 2, nullptr, 1, nullptr, &id, 1, 1, 1, HWND()), 0);
    ASSERT_NE(id, 0);
    const Reply* r = Await(owner, id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 0);
    std::vector<std::string> texts = HpdTexts(r->hpd);
    ASSERT_EQ(texts.size(), 2u);
    // The record's text has no leading dot and net-snmp's output has one, so it is added before
    // comparing.
    EXPECT_EQ("." + texts[0], ParseWalk(agent_->Get(".1.3.6.1.2.1.1.2.0").output)[0].second);
    EXPECT_EQ(texts[1], Unquoted(ParseWalk(agent_->Get(".1.3.6.1.4.1.63217.2.1.1.0").output)[0].second));
  });
}

TEST_F(AgentSrvPeer, WalkAndRangeWalkGiveTheRowsSnmpwalkGives) {
  WithAgent([&](OwnerWnd& owner, CAgentSrv& agent) {
    WORD walk = 0, range = 0;
    ASSERT_EQ(agent.iSendRequest(0, kReply, "hvChasComGrpIndx\nhvChasComIndx\nhvChasComDescr", 3, nullptr, 4, nullptr,
                                 &walk, 1, 1, 1, HWND()),
              0);
    std::uint8_t start[agentsrv::kMibInstanceSize] = {}, end[agentsrv::kMibInstanceSize] = {};
    agentsrv::MibInstanceRef(start).set_group(1);
    agentsrv::MibInstanceRef(start).set_component(2);
    agentsrv::MibInstanceRef(end).set_group(2);
    agentsrv::MibInstanceRef(end).set_component(255);
    ASSERT_EQ(agent.iSendRangeRequest(0, kReply, "hvChasComRelPos", 1, nullptr, 5, start, end, &range, 1, 1, 1, HWND()),
              0);
    // Both requests are outstanding together, and only differing ids let Await tell their replies
    // apart.
    EXPECT_NE(walk, range);
    const Reply* w = Await(owner, walk);
    const Reply* r = Await(owner, range);
    ASSERT_TRUE(w && r);
    EXPECT_EQ(w->code, 0);
    EXPECT_EQ(r->code, 0);
    auto descr = agent_->Walk(kComponentTable + ".1.1.7");
    // Checked first, so that an empty snmpwalk cannot agree with an equally empty reply.
    ASSERT_EQ(descr.size(), std::size(kChassisComponents));
    EXPECT_EQ(HpdTexts(w->hpd), ComponentRowTexts(descr));
    // The range runs from group 1, component 2 to group 2, component 255, and two rows fall inside
    // it.
    EXPECT_EQ(HpdTexts(r->hpd), (std::vector<std::string>{"11", "20"}));

  });
}

TEST_F(AgentSrvPeer, SetReadsBackWithSnmpgetAndADescribedTargetUsesItsCommunity) {
  {
    // The block closes the store before the agent runs. The description is filed under the same 11
    // address bytes that the requests pass as their target.
    auto store = devstore::Store::Open();
    ASSERT_TRUE(store);
    corlan::NetAddr addr;
    std::memcpy(addr.bytes.data(), target_, 11);
    ASSERT_TRUE(store->PutDescription(addr, {"chassis", 7, "public", "private"}));
  }
  WithAgent([&](OwnerWnd& owner, CAgentSrv& agent) {
    WORD id = 0;
    // A target of the caller's own, as BOOTWARD sends: NOTEBASE gives the write community.
    ASSERT_EQ(agent.iSendSetRequest(0, kReply, "hvAgInfoBootMode", "net", 1, target_, nullptr, &id, 1, 1, 1, HWND()), 0);
    const Reply* r = Await(owner, id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 0);
    // The set was given the text "net" and the agent now holds the number 3, so the name was
    // translated on the way out. The get below returns the number, not the name.
    EXPECT_EQ(ParseWalk(agent_->Get(".1.3.6.1.4.1.63217.2.1.2.0").output)[0].second, "3");
    // And the read community for a get of the same target.
    ASSERT_EQ(agent.iSendRequest(0, kReply, "hvAgInfoBootMode", 1, target_, 1, nullptr, &id, 1, 1, 1, HWND()), 0);
    r = Await(owner, id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 0);
    EXPECT_EQ(HpdTexts(r->hpd), (std::vector<std::string>{"3"}));
  });
}

TEST_F(AgentSrvPeer, NoSuchNameAndTimeoutReachTheOwnerAsTheirCodes) {
  WithAgent([&](OwnerWnd& owner, CAgentSrv& agent) {
    WORD id = 0;
    // Sending succeeds even though the agent lacks the variable; the failure arrives as the
    // reply's code.
    ASSERT_EQ(agent.iSendRequest(0, kReply, "hqAgentMibLevel", 1, nullptr, 1, nullptr, &id, 1, 1, 1, HWND()), 0);
    const Reply* r = Await(owner, id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 0x346B);

    // Nobody answers on 127.0.0.2.
    std::uint8_t silent[11] = {};
    corlan::TextToNetAddr(silent, "127.0.0.2");
    // Points the same agent object elsewhere, so the next request with a null target goes to the
    // silent address. Await must outlast the translator's own timeout for the code to arrive.
    agent.vAssignNewTarget(silent, "public", "private", 0, 0, 0, 0, 3, nullptr);
    ASSERT_EQ(agent.iSendRequest(0, kReply, "sysDescr", 1, nullptr, 1, nullptr, &id, 1, 1, 1, HWND()), 0);
    r = Await(owner, id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 0x036A);
  });
}

}  // namespace
