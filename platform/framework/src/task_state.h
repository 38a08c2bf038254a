// The framework's state of one task: its application object, its handle map
// and the window being created. Nothing here is shared between tasks.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "win/tasks.h"
#include "win/types.h"

class CWinApp;
class CWnd;

namespace framework::detail {

struct TaskState {
  CWinApp* app = nullptr;
  // Objects attached to their windows.
  std::unordered_map<WORD, CWnd*> permanent;
  // Objects made by FromHandle for windows without one; dropped when idle.
  std::unordered_map<WORD, std::unique_ptr<CWnd>> temporary;
  // The object whose window is being made; attached at its first message.
  CWnd* creating = nullptr;
  // The message being handled (CWnd::Default), saved and restored around each one.
  MSG current;
  // Self-deleting windows whose windows are gone, deleted when the task's own
  // loop is back at its outermost level, so no handler of theirs is still running.
  std::vector<CWnd*> zombies;
  // Nesting of the framework's message loops (Run is 1, each modal loop one more).
  int loopDepth = 0;
  // The word whose address the programs hand to their start-up hook.
  WORD messageHookWord = 0;
  bool wndClassRegistered = false;
  bool frameClassRegistered = false;
  // Dialog colours set by CWinApp::SetDialogBkColor.
  bool dialogColors = false;
  COLORREF dialogBkColor = 0;
  COLORREF dialogTextColor = 0;
  HGDIOBJ dialogBrush;
  bool vbxEnabled = false;
};

// The current task's state; throws win::NotInTaskError outside any task.
TaskState& State();

// The owner of a modal dialog made without a parent: the main window, when it has one.
HWND ModalOwner();

}  // namespace framework::detail
