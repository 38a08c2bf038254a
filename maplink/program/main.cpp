// The "openview" executable: the network-map platform as the first program of
// a station's desktop, with MAPLINK, GRIDPOP and the programs they talk to
// registered, so the platform can start its applications. Later starts hand
// their command line to the running desktop. A TESSARON_UI_SCRIPT is played
// by the host once.
#include <cstdlib>

#include "arp/arp.h"
#include "gridpop/gridpop.h"
#include "maplink/maplink.h"
#include "mplkproc/mplkproc.h"
#include "openview/ov.h"
#include "poller/poller.h"
#include "ui/printing.h"
#include "ui/script.h"
#include "win/desktop.h"
#include "win/host.h"

int main(int argc, char** argv) {
  openview::RegisterPlatformProgram();
  maplink::vRegisterMapLinkProgram();
  gridpop::vRegisterGridPopProgram();
  poller::RegisterPollerProgram();
  mplkproc::RegisterMplkProcProgram();
  arp::RegisterArpProgram();
  ui::InstallGridPrinting();
  if (const char* script = std::getenv("TESSARON_UI_SCRIPT"); script && *script) {
    if (!ui::StartScriptFromEnvironment()) return 1;
    ::unsetenv("TESSARON_UI_SCRIPT");
  }
  const int code = win::RunAsDesktopProgram(argc, argv, openview::kProgramName);
  const ui::ScriptOutcome script = ui::LastScriptOutcome();
  if (script.error || script.running) return code != 0 ? code : 1;
  return code;
}
