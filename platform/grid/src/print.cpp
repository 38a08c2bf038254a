#include "grid/print.h"

#include <utility>

namespace grid {
namespace {
PrintSink& Sink() {
  static PrintSink sink;  // desktop-wide: one printing layer serves every task
  return sink;
}
}  // namespace

void SetPrintSink(PrintSink sink) { Sink() = std::move(sink); }

namespace detail {
BOOL SubmitPrintJob(const PrintJob& job) {
  // Copied: the sink may run the message loop, and a handler may replace it.
  PrintSink sink = Sink();
  return sink ? sink(job) : FALSE;
}
}  // namespace detail

}  // namespace grid
