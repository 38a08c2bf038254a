// GRIDPOP's executable: the first start for a station becomes the desktop
// host, later ones hand their command line to it. A TESSARON_UI_SCRIPT is
// played by the host once, from the program's first start in it, which also
// opens the display when the windows go to a screen.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/app.h"
#include "gridpop/gridpop.h"
#include "ui/display.h"
#include "ui/printing.h"
#include "ui/script.h"
#include "win/desktop.h"
#include "win/host.h"

namespace {

int GridPopEntry(HINSTANCE hInstance, HINSTANCE hPrevInstance, const char* cmdLine, int nCmdShow) {
  const char* script = std::getenv("TESSARON_UI_SCRIPT");
  // The host's first program picks the backend: the screen, or text renderings.
  if (!ui::StartBackendFromEnvironment(script && *script)) return 1;
  if (script && *script) {
    bool started = ui::StartScriptFromEnvironment();
    ::unsetenv("TESSARON_UI_SCRIPT");
    if (!started) return 1;
  }
  return AfxProgramEntry<CPopupServerApp>(hInstance, hPrevInstance, cmdLine, nCmdShow);
}

constexpr char kUsage[] =
    "usage: gridpop -n<address> /<group> [options]\n"
    "Opens a popup with one SNMP table of one agent, as TBLPOPUP.INI describes the group.\n"
    "Each value follows its option without a blank.\n"
    "  -n<address>  the agent's address (required)\n"
    "  /<group>     the TBLPOPUP.INI section of the popup (required)\n"
    "  -r<text>     read community (default: the device store's)\n"
    "  -w<text>     write community\n"
    "  -t<n>        device type (default: the device store's)\n"
    "  -s<n>        slot, -p<n> port, -I<n> index, -l<n> first index value: show only those rows\n"
    "  -A<a>,<b>,<c> the agent's identification; without it the agent is identified first\n"
    "  -c<hex>      owner id, for closing the popups of one owner\n"
    "example: gridpop -n10.1.2.3 /Interfaces\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  gridpop::vRegisterGridPopProgram();
  // The grid's Print command goes to the desktop's printer (a PDF in spool/).
  ui::InstallGridPrinting();
  win::RegisterProgram(gridpop::kProgramName, GridPopEntry);
  const int code = win::RunAsDesktopProgram(argc, argv, gridpop::kProgramName);
  // A script that failed, or that the desktop ended before its last action,
  // is the run's failure whatever the programs' own exit codes were.
  const ui::ScriptOutcome script = ui::LastScriptOutcome();
  if (script.error || script.running) return code != 0 ? code : 1;
  return code;
}
