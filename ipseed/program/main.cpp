// IPSEED's executable: the first start for a station becomes the desktop
// host, later ones hand their command line to it (where the running
// instance opens its policy dialog). The programs IPSEED starts by name run
// in the same desktop. A TESSARON_UI_SCRIPT is played by the host once.
#include <cstdlib>

#include "arrival/arrival.h"
#include "framework/app.h"
#include "ipseed/mainfrm.h"
#include "imgserv/imgserv.h"
#include "ui/printing.h"
#include "ui/script.h"
#include "win/desktop.h"
#include "win/host.h"

namespace {

int IpSeedEntry(HINSTANCE hInstance, HINSTANCE hPrevInstance, const char* cmdLine, int nCmdShow) {
  if (const char* script = std::getenv("TESSARON_UI_SCRIPT"); script && *script) {
    bool started = ui::StartScriptFromEnvironment();
    ::unsetenv("TESSARON_UI_SCRIPT");
    if (!started) return 1;
  }
  return ipseed::iIpSeedEntry(hInstance, hPrevInstance, cmdLine, nCmdShow);
}

}  // namespace

int main(int argc, char** argv) {
  ipseed::vRegisterIpSeedProgram();
  arrival::RegisterArrivalProgram();
  // The station's own image server: bootpd and in.tftpd over the host table.
  imgserv::RegisterImgserv(true);
  imgserv::RegisterFeeder();
  // The grids' Print command goes to the desktop's printer (a PDF in spool/).
  ui::InstallGridPrinting();
  win::RegisterProgram(ipseed::kProgramName, IpSeedEntry);
  const int code = win::RunAsDesktopProgram(argc, argv, ipseed::kProgramName);
  const ui::ScriptOutcome script = ui::LastScriptOutcome();
  if (script.error || script.running) return code != 0 ? code : 1;
  return code;
}
