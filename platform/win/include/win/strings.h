// String tables and wsprintf. A program's or module's string resources are
// C++ data registered under its name and found from an instance handle, as
// LoadString found them in the module's resources. wsprintf formats with the
// conversions the suite's own format strings use; its arguments are checked
// one by one against their conversions, so a wrong or missing argument writes
// nothing for that conversion and is counted as a format error, never read as
// something else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "win/types.h"

namespace win {

// Names compare without case, folder or extension ("gridpop", "GRIDPOP.EXE").
// Registering a name again replaces its table.
void RegisterStringTable(const std::string& name, std::vector<std::pair<UINT, std::string>> entries);
void UnregisterStringTable(const std::string& name);

// Win16's wsprintf wrote at most 1024 bytes, the terminating zero included.
constexpr std::size_t kWsprintfLimit = 1024;

// One argument of a formatting call: a number, or a string (a null pointer is
// a string that is missing).
class FormatArg {
 public:
  enum class Kind { None, Signed, Unsigned, String };

  FormatArg() = default;
  template <class T>
    requires(std::is_integral_v<T> || std::is_enum_v<T>)
  FormatArg(T value) {  // NOLINT: implicit by design
    if constexpr (std::is_enum_v<T>) {
      *this = FormatArg(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::Signed;
      signed_ = static_cast<long long>(value);
    } else {
      kind_ = Kind::Unsigned;
      unsigned_ = static_cast<unsigned long long>(value);
    }
  }
  template <class Tag>
  FormatArg(Handle16<Tag> handle) : kind_(Kind::Unsigned), unsigned_(handle.value()) {}
  FormatArg(const char* text)
      : kind_(Kind::String), text_(text ? std::string_view(text) : std::string_view()), null_(text == nullptr) {}
  FormatArg(char* text) : FormatArg(static_cast<const char*>(text)) {}
  FormatArg(const std::string& text) : kind_(Kind::String), text_(text) {}
  FormatArg(std::string_view text) : kind_(Kind::String), text_(text) {}
  FormatArg(std::nullptr_t) : kind_(Kind::String), null_(true) {}

  Kind kind() const { return kind_; }
  long long as_signed() const { return kind_ == Kind::Signed ? signed_ : static_cast<long long>(unsigned_); }
  bool is_negative() const { return kind_ == Kind::Signed && signed_ < 0; }
  unsigned long long as_unsigned() const { return unsigned_; }
  std::string_view text() const { return text_; }
  bool null_text() const { return null_; }

 private:
  Kind kind_ = Kind::None;
  long long signed_ = 0;
  unsigned long long unsigned_ = 0;
  std::string_view text_;
  bool null_ = false;
};

// Formats into buffer (at most size - 1 characters and a zero, and never more
// than the wsprintf limit) and returns the characters written. Conversions:
// %s %c %d %i %u %x %X with an optional 'l' (32 bits; without it 16 bits, as
// Win16's int), flags '-' '0' '#', a width and a '.precision'; "%%" is '%'.
int FormatInto(char* buffer, std::size_t size, const char* format, const FormatArg* args, std::size_t count);

template <class... A>
int FormatTo(char* buffer, std::size_t size, const char* format, const A&... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg()};
  return FormatInto(buffer, size, format, list, sizeof...(A));
}

// The formatted text as a string (same limit).
template <class... A>
std::string Format(const char* format, const A&... args) {
  char buffer[kWsprintfLimit];
  int n = FormatTo(buffer, sizeof buffer, format, args...);
  return std::string(buffer, std::size_t(n));
}

// Format errors since the desktop started (wrong or missing argument, unknown
// conversion), and the text of the last one ("" when none happened yet).
int FormatErrorCount();
std::string LastFormatError();

}  // namespace win

// Copies the string at most size - 1 characters long and returns its length;
// 0 (and an empty buffer) when the instance has no such string.
int LoadString(HINSTANCE instance, UINT id, char* buffer, int size);

// Bounded by the array it writes into; a buffer reached through a pointer uses
// win::FormatTo with its size.
template <std::size_t N, class... A>
int wsprintf(char (&buffer)[N], const char* format, const A&... args) {
  return win::FormatTo(buffer, N, format, args...);
}
