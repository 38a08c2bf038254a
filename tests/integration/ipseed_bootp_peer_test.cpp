// IPSEED serving a real hub: the station's namespace (198.18.0.1) holds
// IPSEED, the installer and the image server with the system's bootpd and
// in.tftpd; the hub's namespace (MAC 0a:3f:d6:01:02:03, holding 198.18.0.10,
// the block's first address, so that one answers the ping) is joined to it
// by a veth pair. bootptest asks; once the host line is written the hub
// takes its address, asks again and must be told its address and file, and
// fetches the file with curl. Clock: real. Root, else skipped.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "arrival/arrival.h"
#include "imgserv/imgserv.h"
#include "peer/netns.h"
#include "peer/process.h"
#include "station_fixture.h"
#include "win/profile.h"
#include "win/temp_station.h"
#include "win/trace.h"

namespace {

using namespace ipseedtest;
using win::testing::PumpUntil;

// 64 bytes of vendor area: the cookie and option 43 with 251 to 254.
std::string VendorFile() {
  std::string v = {99, char(130), 83, 99, 43, 18, char(251), 1, 2, char(252), 3, 2, 0, 7, char(253), 4, 'v', '1',
                   '.', '2', char(254), 2, 1, 2, char(255)};
  v.resize(64, '\0');
  return v;
}

// The image server's servers, whatever started them.
std::vector<pid_t> BootpdsServing(const std::string& table) { return peer::ProcessesWithArgument("bootpd", table); }

class IpSeedBootpPeer : public IpSeedStation {
 public:
  IpSeedBootpPeer() : IpSeedStation(win::ClockKind::Real) {}
  void SetUp() override {
    if (const std::string why = peer::NamespaceSkipReason(); !why.empty()) GTEST_SKIP() << why;
    for (const char* tool : {"bootptest", "bootpd", "in.tftpd", "curl"})
      if (!peer::FindProgram(tool)) GTEST_SKIP() << "no " << tool;
    pair_ = std::make_unique<peer::StationAndDevice>("ipsb", "ipsbh", "0a:3f:d6:01:02:03", "198.18.0.10");
    ASSERT_TRUE(pair_->ok()) << pair_->error();
    station_ns_ = &pair_->station();
    hub_ns_ = &pair_->device();
    ASSERT_TRUE(station_ns_->SetPingGroups(true)) << station_ns_->error();
    ASSERT_TRUE(station_ns_->Enter()) << station_ns_->error();
    IpSeedStation::SetUp();
    arrival::RegisterArrivalProgram();
    imgserv::RegisterImgserv(true);
    router_ = "198.18.0.1";
    station_.WriteSuiteFile("corlan.ini",
                            "[Tessaron]\r\nProtocols=IP\r\nStacks=WINSOCK\r\nDefaultRouter=198.18.0.1\r\n");
    WriteWinIni("ROOTDIR=" + tftp_.string() + "/\r\nProfileDir=" + profiles_.string() + "/\r\nBootpFile=" +
                (tftp_ / "bootptab").string() + "\r\nTftpAddress=198.18.0.1:69\r\n");
    station_.WriteSuiteFile("ipseed.cfg", "198.18.0.0, 255.255.255.0, 198.18.0.10, 198.18.0.20, 11\r\n");
    Write(dir_.path() / "vend", VendorFile());
  }
  void TearDown() override {
    if (!pair_) return;
    // A failed test leaves no server behind either.
    for (pid_t pid : BootpdsServing((win::StationFolder("suite") / "imgserv.tab").string())) ::kill(pid, SIGKILL);
    IpSeedStation::TearDown();
    pair_.reset();
  }
  // One bootptest run from the hub (it asks a few times, then gives up).
  std::string AskFromHub() {
    const peer::RunResult r = peer::RunProgram({*peer::FindProgram("ip"), "netns", "exec", hub_ns_->name(),
                                                *peer::FindProgram("bootptest"), "-h", "198.18.0.1",
                                                (dir_.path() / "vend").string()},
                                               std::chrono::seconds(15));
    return r.output + r.errors;
  }

  std::unique_ptr<peer::StationAndDevice> pair_;
  peer::NetNamespace* station_ns_ = nullptr;
  peer::NetNamespace* hub_ns_ = nullptr;
  peer::TempDir dir_{"ipsb"};
};

TEST_F(IpSeedBootpPeer, HubIsServedItsAddressAndFile) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(PumpUntil([] { return FindWindow(arrival::kWindowClass, nullptr).value() != 0; }));
  // bootptest runs outside the desktop: the desktop is pumped while it asks.
  auto asker = std::make_unique<peer::Child>(
      std::vector<std::string>{*peer::FindProgram("ip"), "netns", "exec", hub_ns_->name(),
                               *peer::FindProgram("bootptest"), "-h", "198.18.0.1", (dir_.path() / "vend").string()},
      std::vector<std::string>{}, dir_.path() / "first.log");
  ASSERT_TRUE(asker->started());
  ASSERT_TRUE(PumpUntil([&] { return !Read(tftp_ / "bootptab").empty(); }, std::chrono::seconds(30)));
  asker->Stop();
  const std::string home = tftp_.string() + "/c6120000";
  EXPECT_EQ(Read(tftp_ / "bootptab"),
            "iphub00078|ht=ethernet|ha=0a3fd6010203|ip=198.18.0.11|hd=" + home + "|bf=hub46k.cfg\r\n");
  // The restarted server reads the line; the hub takes its address and asks again.
  ASSERT_TRUE(PumpUntil([] { return WindowsOfClass("IMGSERV") == 1; }, std::chrono::seconds(20)));
  // One server, the image server's own child: the process it stops by its pid.
  const std::string table = (win::StationFolder("suite") / "imgserv.tab").string();
  ASSERT_TRUE(PumpUntil([&] { return BootpdsServing(table).size() == 1; }, std::chrono::seconds(10)))
      << BootpdsServing(table).size() << " servers";
  EXPECT_EQ(peer::ParentOf(BootpdsServing(table)[0]), ::getpid());
  ASSERT_TRUE(hub_ns_->Exec({"ip", "addr", "add", "198.18.0.11/24", "dev", "vb"})) << hub_ns_->error();
  const std::string answer = AskFromHub();
  EXPECT_NE(answer.find("Y:198.18.0.11"), std::string::npos) << answer;
  EXPECT_NE(answer.find("file:\"/c6120000/hub46k.cfg\""), std::string::npos) << answer;
  const peer::RunResult fetched = peer::RunProgram({*peer::FindProgram("ip"), "netns", "exec", hub_ns_->name(),
                                                    *peer::FindProgram("curl"), "-s",
                                                    "tftp://198.18.0.1/c6120000/hub46k.cfg"},
                                                   std::chrono::seconds(15));
  EXPECT_EQ(fetched.output, Read(fs::path(home) / "hub46k.cfg"));
  EXPECT_NE(fetched.output.find("hvAgInfoNxtBootDfltGwAddr.0 198.18.0.1\r\n"), std::string::npos) << fetched.output;
  // Configuration files name images by the root's full path: the same file by that name.
  const peer::RunResult byFullPath = peer::RunProgram({*peer::FindProgram("ip"), "netns", "exec", hub_ns_->name(),
                                                       *peer::FindProgram("curl"), "-s",
                                                       "tftp://198.18.0.1/" + home + "/hub46k.cfg"},
                                                      std::chrono::seconds(15));
  EXPECT_EQ(byFullPath.output, fetched.output);
  ASSERT_TRUE(Stop());
  // The image server outlives IPSEED, and its server with it; the desktop's
  // end ends both.
  EXPECT_EQ(BootpdsServing(table).size(), 1u);
  win::testing::ResetDesktop(win::ClockKind::Real);
  EXPECT_EQ(BootpdsServing(table).size(), 0u);
}

// A bootpd that cannot take its port ends at once: the image server's window
// names its end instead of leaving "bootpd started" as its last word.
TEST(ImgservPeer, AServerThatEndsByItselfIsNamedInTheWindow) {
  if (const std::string why = peer::NamespaceSkipReason(); !why.empty()) GTEST_SKIP() << why;
  if (!peer::FindProgram("bootpd")) GTEST_SKIP() << "no bootpd";
  peer::NetNamespace ns("imgend");
  ASSERT_TRUE(ns.ok()) << ns.error();
  ASSERT_TRUE(ns.Enter()) << ns.error();
  const int hold = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(67);
  ASSERT_EQ(::bind(hold, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
  {
    win::testing::TempStation station;
    win::testing::ResetDesktop(win::ClockKind::Real);
    const std::filesystem::path root = station.root() / "tftp", table = station.root() / "bootptab";
    std::filesystem::create_directories(root);
    Write(table, "");
    WriteProfileString("IMGSERV", "ROOTDIR", (root.string() + "/").c_str());
    WriteProfileString("IMGSERV", "BootpFile", table.string().c_str());
    imgserv::RegisterImgserv(true);
    win::TraceCapture trace;
    win::testing::StartTask([] { WinExec("imgserv.exe", SW_SHOWMINIMIZED); });
    EXPECT_TRUE(PumpUntil([&] { return trace.Text().find("imgserv: bootpd ended with exit code ") != std::string::npos; },
                          std::chrono::seconds(5)))
        << trace.Text();
    EXPECT_NE(trace.Text().find("imgserv: bootpd started"), std::string::npos);
    PostMessage(FindWindow(imgserv::kImgservClass, nullptr), WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([] { return GetNumTasks() == 0; }, std::chrono::seconds(5)));
    win::testing::ResetDesktop();
  }
  ::close(hold);
  ns.Leave();
}

}  // namespace
