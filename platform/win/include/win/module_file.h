// GetModuleFileName and SetHandleCount. A program of the desktop has no file
// of its own: its module is named as lying in the suite folder
// ("<suite folder>\NAME.EXE", with backslashes as Win16 wrote them; every
// file call of the desktop reads them), so a program that looks for files
// beside its module finds the suite folder.
#pragma once

#include "win/types.h"

// The module's path cut to size - 1 characters; its length, 0 for a stale
// instance.
int GetModuleFileName(HINSTANCE instance, char* buffer, int size);
// The number of file handles the task may use (at most 255).
UINT SetHandleCount(UINT count);
