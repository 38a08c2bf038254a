// The desktop: every task, window, timer and block of one station, held by one
// host process and run by one cooperative scheduler on one OS thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win/types.h"

namespace win {

// A program the desktop can start as a task (WinExec, the host's hand-over).
using ProgramEntry = int (*)(HINSTANCE hInstance, HINSTANCE hPrevInstance, const char* cmdLine, int nCmdShow);

// Names compare case-insensitively, with or without a trailing ".exe" and any
// folder part ("C:\\TESSARON\\GRIDPOP.EXE" finds "gridpop").
void RegisterProgram(const std::string& name, ProgramEntry entry);

// Runs the scheduler until every task has ended; returns the exit code of the
// last task to end.
int RunDesktop();

namespace detail {

// A descriptor the desktop itself watches (the host's socket): the callback runs
// on the scheduler, outside any task, whenever the descriptor is readable.
void WatchDesktopFd(int fd, std::function<void()> onReadable);
void UnwatchDesktopFd(int fd);

// Runs on the scheduler whenever every task waits, before the descriptor poll
// (a UI backend draws and takes the input its connection already read). It
// returns true when it gave a task something to do, so the poll does not wait.
void SetIdleHook(std::function<bool()> hook);

// Starts a registered program as a task with the given command tail and working
// folder, runs it to its first wait, and returns its instance handle (above 32)
// or a Win16 error code (0-31; 2 = file not found).
UINT StartProgramTask(const std::string& program, const std::string& cmdTail, const std::string& workDir,
                      UINT nCmdShow);

// Starts a program that is not a task of the desktop as a real process: argv[0]
// is looked up only in the configured program folders, never through a shell.
// Returns 33 on success or a Win16 error code.
UINT SpawnExternal(const std::vector<std::string>& argv);

}  // namespace detail
}  // namespace win
