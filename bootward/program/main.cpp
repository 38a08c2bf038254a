// BOOTWARD's executable: the first start for a station becomes the desktop
// host, later ones hand their command line to it. It also registers the
// programs BOOTWARD starts by name (imgserv, feeder and the editor). A
// TESSARON_UI_SCRIPT is played by the host once, from the program's first start.
#include <cstdlib>

#include "bootward/bootward.h"
#include "bootward/bwstrings.h"
#include "imgserv/imgserv.h"
#include "notepad/notepad.h"
#include "ui/script.h"
#include "win/desktop.h"
#include "win/host.h"

namespace {

int BootWardEntry(HINSTANCE hInstance, HINSTANCE hPrevInstance, const char* cmdLine, int nCmdShow) {
  if (const char* script = std::getenv("TESSARON_UI_SCRIPT"); script && *script) {
    bool started = ui::StartScriptFromEnvironment();
    ::unsetenv("TESSARON_UI_SCRIPT");
    if (!started) return 1;
  }
  return bootward::iBootWardEntry(hInstance, hPrevInstance, cmdLine, nCmdShow);
}

}  // namespace

int main(int argc, char** argv) {
  bootward::vRegisterBootWardProgram();
  imgserv::RegisterImgserv();
  imgserv::RegisterFeeder();
  notepad::RegisterNotepad();
  win::RegisterProgram(bootward::kProgramName, BootWardEntry);
  const int code = win::RunAsDesktopProgram(argc, argv, bootward::kProgramName);
  // A script that failed, or that the desktop ended before its last action,
  // is the run's failure whatever the programs' own exit codes were.
  const ui::ScriptOutcome script = ui::LastScriptOutcome();
  if (script.error || script.running) return code != 0 ? code : 1;
  return code;
}
