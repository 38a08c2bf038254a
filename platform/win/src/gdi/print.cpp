// Print jobs as PDF files (cairo) in the spool folder.
#include "win/print.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "win/gdi.h"
#include "win/station.h"
#include "win/task_hooks.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;

// Both sizes go straight to cairo_pdf_surface_create, which takes points, so 612 by 792 is 8.5 by
// 11 inches.
constexpr double kPageWidth = 612;   // US Letter in points
constexpr double kPageHeight = 792;

struct Job;

class JobSink final : public win::detail::DrawSink {
 public:
  explicit JobSink(Job* job) : job_(job) {}
  void Draw(const win::PaintOp& op) override;

 private:
  Job* job_;
};

// One Job lives as long as its printer DC and can carry several documents in turn. A non-null
// surface marks an open document, and inPage is true only between StartPage and EndPage. The sink
// holds a pointer back to its own Job, so a Job must not be moved or copied.
struct Job {
  HDC dc;
  HTASK task;  // the job ends with the task that made its DC
  ABORTPROC abort = nullptr;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  fs::path target;
  fs::path temp;
  bool inPage = false;
  bool pageDrawn = false;
  int pages = 0;
  JobSink sink{this};
};

struct Printing {
  std::map<WORD, std::unique_ptr<Job>> jobs;  // by DC
  // An open job writes to its temp file, so its target is not on disk yet. This set keeps a second
  // job from choosing the same name.
  std::set<fs::path> reserved;                // targets of open jobs
  fs::path last;
  int nextJob = 1;
};

// The local static is built on first use, so hooks registered during static initialisation can
// reach it in any order.
Printing& P() {
  static Printing printing;
  return printing;
}

void Close(Job& job, bool keep);

const bool kResetHook = [] {
  win::testing::AddResetHook([] {
    // Close leaves the map entry in place, which keeps this loop's iterators valid.
    for (auto& [dc, job] : P().jobs) Close(*job, false);
    P() = Printing();
  });
  // A job its task left open is dropped with its file, as an aborted one.
  win::detail::AddTaskExitHook([](HTASK task) {
    // Handles are collected first because DeleteDC can run the hook set in CreatePrinterDC, which
    // erases from the map being walked.
    std::vector<HDC> left;
    for (auto& [dc, job] : P().jobs) {
      if (job->task == task) left.push_back(job->dc);
    }
    for (HDC dc : left) {
      if (!DeleteDC(dc)) {
        // When DeleteDC reports failure the job may still be in the map, so it is closed and
        // erased here.
        auto it = P().jobs.find(dc.value());
        if (it == P().jobs.end()) continue;
        Close(*it->second, false);
        P().jobs.erase(it);
      }
    }
  });
  return true;
}();

Job* Find(HDC dc) {
  auto it = P().jobs.find(dc.value());
  return it == P().jobs.end() ? nullptr : it->second.get();
}

void SetColour(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

void JobSink::Draw(const win::PaintOp& op) {
  cairo_t* cr = job_->cr;
  // Drawing outside StartPage and EndPage is dropped.
  if (!cr || !job_->inPage) return;
  job_->pageDrawn = true;
  const double x = op.rect.left, y = op.rect.top, w = op.rect.right - op.rect.left, h = op.rect.bottom - op.rect.top;
  switch (op.kind) {
    case win::PaintOp::Kind::Text: {
      if (!op.transparent && op.background != RGB(255, 255, 255)) {
        SetColour(cr, op.background);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
      }
      SetColour(cr, op.color);
      cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
      // The font size and the baseline offset are both 0.8 of the height: a box 20 high gets size
      // 16 with its baseline 16 below the top. A box without height falls back to size 10.
      cairo_set_font_size(cr, h > 0 ? h * 0.8 : 10);
      cairo_move_to(cr, x, y + h * 0.8);
      cairo_show_text(cr, op.text.c_str());
      break;
    }
    case win::PaintOp::Kind::Fill:
      SetColour(cr, op.color);
      cairo_rectangle(cr, x, y, w, h);
      cairo_fill(cr);
      break;
    case win::PaintOp::Kind::Frame:
      SetColour(cr, op.color);
      cairo_set_line_width(cr, 1);
      // A stroke straddles its path, so the half-unit inset keeps it inside the rectangle. Edges
      // at 10 and 20 give a path from 10.5 to 19.5, and the ink covers 10 to 20.
      cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
      cairo_stroke(cr);
      break;
    case win::PaintOp::Kind::Line:
      SetColour(cr, op.color);
      cairo_set_line_width(cr, 1);
      cairo_move_to(cr, x, y);
      cairo_line_to(cr, x + w - 1, y + h - 1);
      cairo_stroke(cr);
      break;
    case win::PaintOp::Kind::Icon:
    case win::PaintOp::Kind::Bitmap:
      break;
  }
}

// Ends the document but keeps the Job, so callers that want the entry gone erase it themselves.
void Close(Job& job, bool keep) {
  if (job.cr) {
    cairo_destroy(job.cr);
    job.cr = nullptr;
  }
  bool ok = true;
  if (job.surface) {
    // Finishing writes the rest of the PDF, so write errors show in the status only afterwards. It
    // must come before the status check and the rename.
    cairo_surface_finish(job.surface);
    ok = cairo_surface_status(job.surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(job.surface);
    job.surface = nullptr;
  }
  std::error_code ec;
  if (keep && ok) {
    // The target name appears only once the PDF is complete. If the rename fails, ec sends the
    // temp file to the removal below.
    fs::rename(job.temp, job.target, ec);
    if (!ec) P().last = job.target;
  }
  if (!keep || !ok || ec) fs::remove(job.temp, ec);
  P().reserved.erase(job.target);
  job.inPage = false;
}

// Works byte by byte, so path separators and each byte of a multibyte character become
// underscores: "a/../b" turns into "a_.._b" and then "a___b".
std::string SafeName(const std::string& name) {
  std::string out;
  for (char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                       c == '-' || c == '_' || c == '(' || c == ')' || c == '.' || c == ',';
    out += plain ? c : '_';
  }
  // No "..", no leading dot (a hidden file) and no trailing dots or blanks.
  for (std::size_t at; (at = out.find("..")) != std::string::npos;) out.replace(at, 2, "_");
  while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(0, 1);
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.size() > 100) out.resize(100);
  if (out.empty()) out = "print job";
  return out;
}

}  // namespace

namespace win {

// Tries "Report.pdf", then "Report (2).pdf" and so on up to 9999, and returns an empty path if all
// are taken.
fs::path SpoolFileFor(const std::string& jobName) {
  const fs::path folder = StationFolder("spool");
  const std::string base = SafeName(jobName);
  std::error_code ec;
  for (int n = 1; n < 10000; ++n) {
    fs::path candidate = folder / (n == 1 ? base + ".pdf" : base + " (" + std::to_string(n) + ").pdf");
    if (!fs::exists(candidate, ec) && !P().reserved.count(candidate)) return candidate;
  }
  return fs::path();
}

fs::path LastSpoolFile() { return P().last; }

}  // namespace win

HDC CreatePrinterDC() {
  win::detail::DeleteDcHook() = [](HDC gone) {
    auto it = P().jobs.find(gone.value());
    if (it == P().jobs.end()) return;
    Close(*it->second, false);
    P().jobs.erase(it);
  };
  // The Job is on the heap because the DC keeps the address of its sink, which must stay the same
  // when ownership passes to the map.
  auto job = std::make_unique<Job>();
  Job* raw = job.get();
  HDC dc = win::detail::CreateSinkDC(&raw->sink, 72);
  if (!dc) return HDC();
  raw->dc = dc;
  raw->task = win::detail::CurrentTaskOrNull();
  P().jobs[dc.value()] = std::move(job);
  return dc;
}

int SetAbortProc(HDC dc, ABORTPROC proc) {
  Job* job = Find(dc);
  if (!job) return SP_ERROR;
  job->abort = proc;
  return 1;
}

// Cairo and fontconfig keep caches for the life of the process; they are
// released at exit so a leak checker sees only real leaks.
static void ReleaseFontCachesAtExit() {
  static const bool registered = [] {
    std::atexit([] {
      cairo_debug_reset_static_data();
      FcFini();
    });
    return true;
  }();
  (void)registered;
}

int StartDoc(HDC dc, const DOCINFO* info) {
  ReleaseFontCachesAtExit();
  Job* job = Find(dc);
  if (!job || job->surface || !info) return SP_ERROR;
  job->target = win::SpoolFileFor(info->lpszDocName ? info->lpszDocName : "");
  if (job->target.empty()) return SP_ERROR;
  // "Report.pdf" is written as ".Report.pdf.part" in the same folder, so the final rename stays
  // within one directory. SafeName strips leading dots, so no target can have such a name.
  job->temp = job->target.parent_path() / ("." + job->target.filename().string() + ".part");
  job->surface = cairo_pdf_surface_create(job->temp.c_str(), kPageWidth, kPageHeight);
  // Cairo reports failure through an error surface, not a null pointer. Resetting the field lets
  // StartDoc be tried again on this DC.
  if (cairo_surface_status(job->surface) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "print: cannot write %s\n", job->temp.c_str());
    cairo_surface_destroy(job->surface);
    job->surface = nullptr;
    return SP_ERROR;
  }
  job->cr = cairo_create(job->surface);
  job->pages = 0;
  P().reserved.insert(job->target);
  return P().nextJob++;
}

int StartPage(HDC dc) {
  Job* job = Find(dc);
  if (!job || !job->cr || job->inPage) return SP_ERROR;
  job->inPage = true;
  job->pageDrawn = false;
  return 1;
}

int EndPage(HDC dc) {
  Job* job = Find(dc);
  if (!job || !job->cr || !job->inPage) return SP_ERROR;
  cairo_show_page(job->cr);
  job->inPage = false;
  ++job->pages;
  // The abort procedure runs after each finished page, and a zero return discards the whole
  // document.
  if (job->abort && !job->abort(dc, 0)) {
    // The callback may have deleted the DC and with it the Job, so the old pointer is not reused.
    if ((job = Find(dc))) Close(*job, false);
    return SP_APPABORT;
  }
  return 1;
}

int EndDoc(HDC dc) {
  Job* job = Find(dc);
  if (!job || !job->surface) return SP_ERROR;
  // A page still open is ended first, which can run the abort procedure. The fresh lookup then
  // detects a job that was cancelled or deleted.
  if (job->inPage) EndPage(dc);
  if (!(job = Find(dc)) || !job->surface) return SP_APPABORT;
  const bool hadPages = job->pages > 0;
  // A document without pages is discarded and reported as an error.
  Close(*job, hadPages);
  return hadPages ? 1 : SP_ERROR;
}

int AbortDoc(HDC dc) {
  Job* job = Find(dc);
  if (!job) return SP_ERROR;
  Close(*job, false);
  return 1;
}
