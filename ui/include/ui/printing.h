// The grid's print command on the desktop's printer: each job becomes one PDF
// in the spool folder (win/print.h) with the job's header on top of every
// page and its footer and page number at the bottom. While it prints, an
// abort window (an ordinary dialog showing the job's abort message, with a
// Cancel button) is open and messages are dispatched between pages; Cancel
// ends the job and leaves no file.
#pragma once

#include "grid/print.h"
#include "win/types.h"

namespace ui {

// Installs PrintGridJob as the grid's print sink.
void InstallGridPrinting();
// Prints one job; FALSE when it failed or was cancelled.
BOOL PrintGridJob(const grid::PrintJob& job);

// The abort window's title, as a script waits for it.
inline constexpr const char* kAbortWindowTitle = "Printing";

}  // namespace ui
