// Reading a print job back in tests: the text of a spooled PDF as pdftotext
// lays it out, so a test can look for headers, rows and page numbers.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

extern char** environ;

namespace win::testing {

// pdftotext started with an argv vector (no shell), its text read from a file
// beside the PDF and removed afterwards; "" when pdftotext cannot start.
inline std::string PdfText(const std::filesystem::path& pdf) {
  const std::filesystem::path out = pdf.string() + ".txt";
  std::string a0 = "pdftotext", a1 = "-layout", a2 = pdf.string(), a3 = out.string();
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "pdftotext", nullptr, nullptr, argv, environ) != 0) return "";
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(out);
  return text.str();
}

}  // namespace win::testing
