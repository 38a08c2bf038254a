// WinExec: the command line is split here, never by a shell.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "desktop_state.h"

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Blank-separated words; double quotes group blanks and are dropped.
std::vector<std::string> SplitCommandLine(const std::string& line, std::size_t* firstEnd) {
  std::vector<std::string> words;
  std::size_t i = 0;
  *firstEnd = line.size();
  while (i < line.size()) {
    while (i < line.size() && Blank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string word;
    bool quoted = false;
    while (i < line.size() && (quoted || !Blank(line[i]))) {
      if (line[i] == '"') {
        // Quotes may open and close within a word: a"b c"d becomes the single word ab cd. An
        // unclosed quote runs to the end of the line.
        quoted = !quoted;
      } else {
        word.push_back(line[i]);
      }
      ++i;
    }
    // This is a position in the raw line, past any closing quote, so that WinExec can cut the tail
    // from the original text.
    if (words.empty()) *firstEnd = i;
    words.push_back(word);
  }
  return words;
}

}  // namespace

UINT WinExec(const char* cmdLine, UINT nCmdShow) {
  using namespace win::detail;
  if (!cmdLine) return 2;
  const std::string line(cmdLine);
  std::size_t firstEnd = 0;
  std::vector<std::string> argv = SplitCommandLine(line, &firstEnd);
  // An empty first word comes from a line such as "" and names no program; 2 is WinExec's code for
  // a file not found.
  if (argv.empty() || argv[0].empty()) return 2;
  if (!IsRegisteredProgram(argv[0])) return SpawnExternal(argv);
  std::size_t tailStart = firstEnd;
  while (tailStart < line.size() && Blank(line[tailStart])) ++tailStart;
  std::string workDir;
  if (Task* task = D().current) workDir = task->workDir;
  if (workDir.empty()) {
    std::error_code error;
    workDir = std::filesystem::current_path(error).string();
  }
  // A registered program gets the rest of the line as typed, quotes included, whereas
  // SpawnExternal gets the split words.
  return StartProgramTask(argv[0], line.substr(tailStart), workDir, nCmdShow);
}
