// GRIDPOP's executable: the first start for a station becomes the desktop
// host, later ones hand their command line to it. A TESSARON_UI_SCRIPT is
// played by the host once, from the program's first start in it, which also
// opens the display when the windows go to a screen.
#include <cstdlib>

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

}  // namespace

int main(int argc, char** argv) {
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
