/*
 * Sends debug text to every live TraceCapture and, if the environment asks for it, to standard
 * error. Captures add themselves to one shared sink when constructed and leave it when destroyed.
 * The sink's mutex guards both the list and the text inside each capture, so OutputDebugString can
 * run on one thread while another reads or clears a capture.
 */
#include "win/trace.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace win {
namespace {

struct Sink {
  std::mutex mutex;
  std::vector<TraceCapture*> captures;
};

Sink& TheSink() {
  static Sink sink;
  return sink;
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // A write may take only part of the data, so the loop goes on from where it stopped.
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // debug output is best effort: a closed stderr must not stop a program
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

bool TraceToStandardError() {
  const char* value = std::getenv("TESSARON_TRACE");
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

TraceCapture::TraceCapture() {
  Sink& sink = TheSink();
  std::lock_guard lock(sink.mutex);
  sink.captures.push_back(this);
}

TraceCapture::~TraceCapture() {
  Sink& sink = TheSink();
  std::lock_guard lock(sink.mutex);
  // Removal under the lock keeps OutputDebugString from appending to a capture that is already
  // gone.
  std::erase(sink.captures, this);
}

std::string TraceCapture::Text() const {
  std::lock_guard lock(TheSink().mutex);
  return text_;
}

std::vector<std::string> TraceCapture::Lines() const {
  // Works on a copy, so the lock is not held while splitting. "a\r\nb" gives "a" and "b", and a
  // final newline adds no empty line.
  std::string text = Text();
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    lines.push_back(text.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

void TraceCapture::Clear() {
  std::lock_guard lock(TheSink().mutex);
  text_.clear();
}

}  // namespace win

void OutputDebugString(const char* text) {
  if (text == nullptr || text[0] == '\0') return;
  win::Sink& sink = win::TheSink();
  std::lock_guard lock(sink.mutex);
  for (win::TraceCapture* capture : sink.captures) capture->text_ += text;
  // Still under the lock, so texts from different threads do not mix on standard error.
  if (win::TraceToStandardError()) win::WriteAll(STDERR_FILENO, text, std::strlen(text));
}
