// The trap port against net-snmp: snmptrap's traps become trap records, and
// snmptrapd prints the same line for a record's re-encoding as for the trap
// snmptrap sent.
#include "openview_fixture.h"
#include "peer/process.h"
#include "peer/snmpd_fixture.h"

namespace {

using namespace ovtest;
using namespace openview;

// Two leading dashed options, the target's slot, then enterprise, agent address, generic and
// specific trap numbers and uptime; what follows are variables in threes of OID, type letter and
// value. The counter value 4000000000 is above 2147483647, so handling it as a signed 32-bit
// number would show.
const std::vector<std::string> kTrapArgs = {
    "-v", "1", "-c", "trap-secret", "", ".1.3.6.1.4.1.63217.2", "127.0.0.2", "6", "17", "12345",
    ".1.3.6.1.2.1.1.5.0", "s", "closet 4", ".1.3.6.1.2.1.2.2.1.1.3", "i", "-7", ".1.3.6.1.2.1.1.2.0", "o",
    ".1.3.6.1.4.1.63217.3.1", ".1.3.6.1.2.1.4.20.1.1.10.0.0.1", "a", "10.0.0.1", ".1.3.6.1.2.1.2.2.1.10.3", "c",
    "4000000000"};

peer::RunResult Snmptrap(const std::string& target) {
  std::vector<std::string> argv{*peer::FindProgram("snmptrap")};
  // An empty entry is replaced by the target, so an argument meant to stay empty cannot be put in
  // kTrapArgs.
  for (std::string a : kTrapArgs) argv.push_back(a.empty() ? target : a);
  return peer::RunProgram(argv);
}

class TrapPeer : public Platform {
 protected:
  void SetUp() override {
    Platform::SetUp();
    // Skipping here keeps the test body from running, which lets Snmptrap dereference
    // FindProgram's result without a check.
    if (!peer::FindProgram("snmptrap")) GTEST_SKIP() << "snmptrap is not installed";
  }
};

TEST_F(TrapPeer, SnmptrapsTrapBecomesARecordAndReEncodesAsSnmptrapdReadsIt) {
  std::string why;
  std::unique_ptr<peer::Snmptrapd> trapd = peer::Snmptrapd::Start("127.0.0.1", 0, &why);
  ASSERT_TRUE(trapd) << why;
  RunInTask([&] {
    HWND client = StartClient();
    const std::uint16_t port = FreePort();
    SetTrapPort(port);
    ASSERT_EQ(OVSnmpOpen(win::CurrentInstance(), ""), 0);
    // Seven parts of the trap's enterprise, which goes on with a 2: the registration has to match
    // as a prefix.
    const DWORD maker[] = {1, 3, 6, 1, 4, 1, 63217};
    ASSERT_EQ(OVSnmpRegisterTraps(client, maker, 7), 0);
    peer::RunResult r = Snmptrap("127.0.0.1:" + std::to_string(port));
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    // A version 1 trap is not acknowledged, so snmptrap's exit code 0 does not prove arrival; the
    // pump gives it up to ten seconds.
    ASSERT_TRUE(PumpUntil([] { return !Got().encoded.empty(); }, std::chrono::seconds(10)));
    const std::vector<BYTE>& rec = Got().records[0];
    EXPECT_EQ(translator::ReadLe16(rec.data() + kTrapGeneric), 6);
    EXPECT_EQ(translator::ReadLe32(rec.data() + kTrapSpecific), 17u);
    char text[40];
    ASSERT_EQ(OVNetAddrToString(rec.data() + kTrapAgent, text, sizeof text), 0);
    EXPECT_STREQ(text, "127.0.0.2");
    OVSnmpEndTraps(client);
    OVSnmpClose(win::CurrentInstance());
  });
  // The original through snmptrap, then our re-encoding of it.
  peer::RunResult r = Snmptrap("127.0.0.1:" + std::to_string(trapd->port()));
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  // Waiting for the first trap before sending the second fixes the order: lines[0] is snmptrap's,
  // lines[1] the re-encoding.
  ASSERT_TRUE(trapd->WaitForTraps(1));
  SendTo(trapd->port(), Got().encoded[0]);
  ASSERT_TRUE(trapd->WaitForTraps(2)) << trapd->Log();
  std::vector<std::string> lines = trapd->Traps();
  EXPECT_EQ(lines[0], lines[1]);
  // Two lines that both lost the variables would also be equal, so the text is looked for as well.
  EXPECT_NE(lines[0].find("closet 4"), std::string::npos) << lines[0];
}

}  // namespace
