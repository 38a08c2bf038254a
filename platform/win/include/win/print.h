// Printing. A printer DC draws into a print job, and each job becomes one PDF
// in the station's spool/ folder, named after the job (made safe as a file
// name: no folder separators, no "..", and unique, "name (2).pdf" beside an
// existing "name.pdf"). The PDF is written under a temporary name and renamed
// when the job ends, so a job that fails or is aborted leaves no half file.
// Printer coordinates are points (72 per inch) on a US Letter page; EndPage
// calls the job's abort procedure, which dispatches messages between pages as
// a Win16 abort procedure did, and ends the job when it returns FALSE.
#pragma once

#include <filesystem>
#include <string>

#include "win/types.h"

struct DOCINFO {
  int cbSize = sizeof(DOCINFO);
  const char* lpszDocName = nullptr;
  const char* lpszOutput = nullptr;  // ignored: jobs always go to the spool folder
};

using ABORTPROC = BOOL (*)(HDC dc, int error);

constexpr int SP_ERROR = -1;
constexpr int SP_APPABORT = -2;
constexpr int SP_USERABORT = -3;
constexpr int SP_OUTOFDISK = -4;

// The station's printer: a DC that prints (delete it with DeleteDC).
HDC CreatePrinterDC();
int SetAbortProc(HDC dc, ABORTPROC proc);
// A positive job id, or SP_ERROR (no printer DC, a job already open, the
// spool file cannot be made).
int StartDoc(HDC dc, const DOCINFO* info);
int StartPage(HDC dc);
int EndPage(HDC dc);
int EndDoc(HDC dc);
int AbortDoc(HDC dc);

namespace win {
// The file a job of that name would get now.
std::filesystem::path SpoolFileFor(const std::string& jobName);
// The file the last finished job was written to ("" when none finished).
std::filesystem::path LastSpoolFile();
}  // namespace win
