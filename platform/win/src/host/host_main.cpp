// A suite program's main(): host or hand-over.
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "desktop_state.h"
#include "win/desktop.h"
#include "win/host.h"

namespace win {
namespace {

constexpr UINT kShowNormal = 1;
// Starts racing a host that is just starting or just ending retry this often.
constexpr int kAttempts = 250;
constexpr auto kRetryPause = std::chrono::milliseconds(20);

int Complain(const char* programName, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", programName, text.c_str());
  return 1;
}

}  // namespace

host::DesktopCalls host::DesktopCalls::Real() {
  DesktopCalls calls;
  calls.start = [](const StartRequest& request) {
    return detail::StartProgramTask(request.program, request.cmdTail, request.workDir, kShowNormal);
  };
  calls.watch = [](int fd, std::function<void()> onReadable) { detail::WatchDesktopFd(fd, std::move(onReadable)); };
  calls.unwatch = [](int fd) { detail::UnwatchDesktopFd(fd); };
  return calls;
}

void KeepSecretsOutOfCoreFiles() {
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

int RunAsDesktopProgram(int argc, char** argv, const char* programName) {
  KeepSecretsOutOfCoreFiles();
  host::StartRequest request;
  request.program = programName;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) request.cmdTail += ' ';
    request.cmdTail += argv[i];
    // A command line may hold a community string: once copied it leaves the
    // process list, which shows these bytes for as long as the process lives.
    std::memset(argv[i], 0, std::strlen(argv[i]));
  }
  if (request.cmdTail.size() > host::kMaxCmdTail) {
    return Complain(programName, "command line longer than " + std::to_string(host::kMaxCmdTail) + " bytes");
  }
  std::error_code ec;
  request.workDir = std::filesystem::current_path(ec).string();
  if (ec) return Complain(programName, "cannot read the working folder: " + ec.message());

  std::string error;
  std::optional<std::filesystem::path> run = host::RunFolder(&error);
  if (!run) return Complain(programName, error);

  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::unique_ptr<host::Host> host = host::Host::TryTake(*run, host::DesktopCalls::Real(), &error);
    if (host) {
      // A person's desktop runs on the wall clock. The virtual one skips
      // ahead whenever nothing is ready, so an agent's answer still on its
      // way would lose to the request's time-out, and idle exits fire at once.
      detail::D().virtualClock = false;
      host->Serve();
      UINT code = detail::StartProgramTask(request.program, request.cmdTail, request.workDir, kShowNormal);
      if (code <= 32) return Complain(programName, "cannot start the program (error " + std::to_string(code) + ")");
      return RunDesktop();
    }
    if (!error.empty()) return Complain(programName, error);

    host::StartReply reply;
    switch (host::HandOver(*run, request, &reply, &error)) {
      case host::HandOverResult::kAnswered:
        if (reply.status == host::ReplyStatus::kStarted) return 0;
        return Complain(programName, "the desktop host did not start the program: " + reply.message);
      case host::HandOverResult::kFailed:
        return Complain(programName, error);
      case host::HandOverResult::kNoHost:
        std::this_thread::sleep_for(kRetryPause);
        break;
    }
  }
  return Complain(programName, "no desktop host answered at " + run->string() + " and none could start");
}

}  // namespace win
