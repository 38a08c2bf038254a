/*
 * Provides the plain functions that callers reach through the module's export table, which
 * GridModuleDefinition fills. The Spread functions look up the control by its window and pass the
 * call on, failing if there is none. The rest looks after memory: texts returned to callers stay
 * in one table until SSFreeString or the end of the task that asked for them, and string handles
 * stay in another until FreeHlstr.
 */
#include "grid/exports.h"

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "grid/metrics.h"
#include "grid/spreadsheet.h"
#include "grid/tabfile.h"
#include "win/station.h"
#include "win/task_hooks.h"

namespace grid {
namespace {

constexpr std::size_t kMaxPath = 259;

struct HandedOut {
  std::unique_ptr<char[]> text;
  HTASK task;
};

// Desktop-wide: texts and string handles the library has handed out.
std::unordered_map<const char*, HandedOut>& Texts() {
  static std::unordered_map<const char*, HandedOut> texts;
  return texts;
}

// The binding keeps its last text until the next call and never gives the
// final one back, so a task's texts go when the task ends.
void ReleaseTaskTexts(HTASK task) {
  std::erase_if(Texts(), [task](const auto& entry) { return entry.second.task == task; });
}
std::unordered_map<const void*, std::unique_ptr<std::string>>& Hlstrs() {
  static std::unordered_map<const void*, std::unique_ptr<std::string>> strings;
  return strings;
}

char* HandOut(const std::string& text) {
  // The static initializer registers the hook just once, on the first text handed out.
  static const bool hooked = (win::detail::AddTaskExitHook(&ReleaseTaskTexts), true);
  (void)hooked;
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  char* out = copy.get();
  // The table owns the copy and notes the current task, which is what ReleaseTaskTexts goes by;
  // the caller gets the bare pointer.
  Texts().emplace(out, HandedOut{std::move(copy), win::detail::CurrentTaskOrNull()});
  return out;
}

// Reads at most max characters, so the caller's text needs a closing NUL only if it is shorter
// than that.
std::string FromCaller(const char* text, std::size_t max) {
  if (!text) return {};
  return std::string(text, strnlen(text, max));
}

char* SpreadGetText(HWND window, LONG column, LONG row) {
  SpreadSheet* grid = FindSpreadSheet(window);
  if (!grid) return nullptr;
  return HandOut(grid->CellTextAt(column, row));
}

BOOL SpreadSetText(HWND window, LONG column, LONG row, const char* text) {
  SpreadSheet* grid = FindSpreadSheet(window);
  if (!grid) return FALSE;
  return grid->SetCellTextAt(column, row, FromCaller(text, limits::kMaxTextIn));
}

BOOL SpreadSaveTabFile(HWND window, const char* path) {
  SpreadSheet* grid = FindSpreadSheet(window);
  if (!grid || !path) return FALSE;
  // Looking one character past the limit tells a path that fits from one that doesn't: 259
  // characters pass, 260 or more are refused rather than cut.
  std::size_t length = strnlen(path, kMaxPath + 1);
  if (length == 0 || length > kMaxPath) return FALSE;
  return WriteTabFile(win::ResolvePath(std::string_view(path, length)), grid->SheetTexts()) ? TRUE : FALSE;
}

BOOL SpreadAddCustomFunction(HWND window, const char* name, WORD parameterCount) {
  SpreadSheet* grid = FindSpreadSheet(window);
  if (!grid || !name) return FALSE;
  // One character over the limit is let through so that AddCustomFunction refuses a long name
  // instead of storing a shortened one.
  return grid->AddCustomFunction(FromCaller(name, limits::kMaxCustomFunctionName + 1), parameterCount);
}

BOOL SpreadColWidthToTwips(HWND window, float width, LONG* twips) {
  SpreadSheet* grid = FindSpreadSheet(window);
  if (!twips) return FALSE;
  *twips = 0;
  if (!grid) return FALSE;
  *twips = metrics::ColumnWidthToTwips(width, grid->FontMetric());
  return TRUE;
}

// The row only has to exist, 0 included; the result depends on height alone.
BOOL SpreadRowHeightToTwips(HWND window, LONG row, float height, LONG* twips) {
  SpreadSheet* grid = FindSpreadSheet(window);
  if (!twips) return FALSE;
  *twips = 0;
  if (!grid || row < 0 || row > grid->RowCount()) return FALSE;
  *twips = metrics::RowHeightToTwips(height);
  return TRUE;
}

void SSFreeString(char* text) {
  if (text) Texts().erase(text);
}

// Returns the stored string itself, not a copy, so the pointer is good only until FreeHlstr. An
// unknown handle gives null and length 0.
char* SSDerefHlstrLen(win::HLSTR text, WORD* length) {
  if (length) *length = 0;
  auto it = Hlstrs().find(text);
  if (it == Hlstrs().end()) return nullptr;
  std::string& s = *it->second;
  if (length) *length = WORD(std::min<std::size_t>(s.size(), 0xFFFF));
  return s.data();
}

// F is named at each use, so a function whose signature differs from its export type doesn't
// compile.
template <class F>
FARPROC Proc(F f) {
  return reinterpret_cast<FARPROC>(f);
}

}  // namespace

win::ModuleDefinition GridModuleDefinition() {
  win::ModuleDefinition def;
  def.exportsByName = {
      {export_name::kSpreadGetText, Proc<export_type::SpreadGetText>(&SpreadGetText)},
      {export_name::kSpreadSetText, Proc<export_type::SpreadSetText>(&SpreadSetText)},
      {export_name::kSpreadSaveTabFile, Proc<export_type::SpreadSaveTabFile>(&SpreadSaveTabFile)},
      {export_name::kSpreadAddCustomFunction, Proc<export_type::SpreadAddCustomFunction>(&SpreadAddCustomFunction)},
      {export_name::kSpreadColWidthToTwips, Proc<export_type::SpreadColWidthToTwips>(&SpreadColWidthToTwips)},
      {export_name::kSpreadRowHeightToTwips, Proc<export_type::SpreadRowHeightToTwips>(&SpreadRowHeightToTwips)},
      {export_name::kSSFreeString, Proc<export_type::SSFreeString>(&SSFreeString)},
      {export_name::kSSDerefHlstrLen, Proc<export_type::SSDerefHlstrLen>(&SSDerefHlstrLen)},
  };
  return def;
}

win::HLSTR MakeHlstr(std::string_view text) {
  // Cut to 65535 bytes so that the length fits the WORD that SSDerefHlstrLen reports.
  auto s = std::make_unique<std::string>(text.substr(0, 0xFFFF));
  // The handle is the string's address, only ever looked up, never dereferenced as a tag.
  auto handle = reinterpret_cast<win::HLSTR>(s.get());
  Hlstrs().emplace(s.get(), std::move(s));
  return handle;
}

void FreeHlstr(win::HLSTR text) { Hlstrs().erase(text); }

std::size_t OutstandingTexts() { return Texts().size(); }

}  // namespace grid
