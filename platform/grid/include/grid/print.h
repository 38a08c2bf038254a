// What GridCommand 13 hands to the printing layer: the job's texts, the print
// settings as the program set them, and the sheet laid out as pages of text
// lines (the title line on top of every page, then the data rows). The printing
// layer installs a sink desktop-wide; without one a print job goes nowhere.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "win/types.h"

namespace grid {

struct PrintPage {
  int number = 0;  // from 1
  std::vector<std::string> lines;
};

struct PrintJob {
  std::string jobName;
  std::string abortMessage;
  std::string header;
  std::string footer;
  std::map<WORD, LONG> settings;  // properties 126 to 138 and 152 that were set
  std::vector<PrintPage> pages;
};

constexpr int kPrintRowsPerPage = 50;

// Returns FALSE when the job failed or was aborted.
using PrintSink = std::function<BOOL(const PrintJob& job)>;

// Replaces the sink; an empty function removes it.
void SetPrintSink(PrintSink sink);

namespace detail {
// TRUE when a sink took the job and printed it.
BOOL SubmitPrintJob(const PrintJob& job);
}  // namespace detail

}  // namespace grid
