// wsprintf's conversions over checked arguments.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "win/strings.h"

namespace win {
namespace {

// Format problems are collected here instead of being thrown. The count keeps growing across
// calls, and last holds only the newest message.
struct Errors {
  int count = 0;
  std::string last;
};

Errors& TheErrors() {
  static Errors errors;
  return errors;
}

void Flag(const char* format, std::size_t conversion, const char* what) {
  Errors& e = TheErrors();
  ++e.count;
  e.last = std::string(what) + " at conversion " + std::to_string(conversion) + " of \"" + format + "\"";
}

// Writes characters up to a fixed limit and drops the rest silently, so callers need no length
// checks. used() counts what was stored, not what was asked for.
class Out {
 public:
  Out(char* buffer, std::size_t limit) : buffer_(buffer), limit_(limit) {}
  void Put(char c) {
    if (used_ < limit_) buffer_[used_++] = c;
  }
  void Put(std::string_view s) {
    for (char c : s) Put(c);
  }
  void Pad(std::size_t n, char c) {
    for (std::size_t i = 0; i < n; ++i) Put(c);
  }
  std::size_t used() const { return used_; }

 private:
  char* buffer_;
  std::size_t limit_;
  std::size_t used_ = 0;
};

// One parsed conversion, in the order flags, width, precision, 'l', letter. hasPrecision is
// separate because a precision of 0 differs from none.
struct Spec {
  bool left = false;
  bool zero = false;
  bool alternate = false;
  std::size_t width = 0;
  bool hasPrecision = false;
  std::size_t precision = 0;
  bool isLong = false;
  char conversion = 0;
};

std::string Digits(unsigned long long v, unsigned base, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  // The body runs at least once, so 0 gives "0" and not an empty string.
  do {
    s.insert(s.begin(), set[v % base]);
    v /= base;
  } while (v != 0);
  return s;
}

// Lays out one field: precision first lengthens a number with zeros, then width pads the whole.
// Left alignment wins over the zero flag.
void Emit(Out& out, const Spec& spec, std::string_view prefix, std::string body, bool numeric) {
  if (numeric && spec.hasPrecision && body.size() < spec.precision) body.insert(0, spec.precision - body.size(), '0');
  const std::size_t length = prefix.size() + body.size();
  const std::size_t pad = spec.width > length ? spec.width - length : 0;
  if (spec.left) {
    out.Put(prefix);
    out.Put(body);
    out.Pad(pad, ' ');
  } else if (spec.zero && numeric) {
    out.Put(prefix);
    // Zeros go between prefix and digits: %06d with -42 has length 3 and pad 3, giving "-00042".
    out.Pad(pad, '0');
    out.Put(body);
  } else {
    out.Pad(pad, ' ');
    out.Put(prefix);
    out.Put(body);
  }
}

// The argument's value as Win16 would have received it: 16 bits without 'l',
// 32 with; false when the value cannot be one.
bool Narrow(const FormatArg& arg, bool isLong, bool asSigned, long long* value) {
  // The range joins the signed and the unsigned one, since either reading of the same bits is
  // accepted: without 'l' it runs from -32768 to 65535.
  const long long lo = isLong ? INT32_MIN : INT16_MIN;
  const long long hi = isLong ? UINT32_MAX : UINT16_MAX;
  if (arg.kind() == FormatArg::Kind::Signed) {
    long long v = arg.as_signed();
    if (v < lo || v > hi) return false;
  } else if (arg.as_unsigned() > static_cast<unsigned long long>(hi)) {
    return false;
  }
  // Only the low bits are kept and then read as the conversion wants: 65535 under %d becomes -1,
  // and -1 under %u becomes 65535.
  const unsigned long long bits = static_cast<unsigned long long>(arg.as_signed());
  if (isLong) {
    *value = asSigned ? static_cast<long long>(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)))
                      : static_cast<long long>(static_cast<std::uint32_t>(bits));
  } else {
    *value = asSigned ? static_cast<long long>(static_cast<std::int16_t>(static_cast<std::uint16_t>(bits)))
                      : static_cast<long long>(static_cast<std::uint16_t>(bits));
  }
  return true;
}

}  // namespace

int FormatErrorCount() { return TheErrors().count; }
std::string LastFormatError() { return TheErrors().last; }

// Formats into buffer and returns the number of characters stored, without the terminator. A bad
// conversion is recorded through Flag and prints nothing, while the text around it still appears.
int FormatInto(char* buffer, std::size_t size, const char* format, const FormatArg* args, std::size_t count) {
  if (buffer == nullptr || size == 0) return 0;
  // The limit leaves one byte for the terminator, which makes the final write to buffer[used] stay
  // inside the buffer.
  Out out(buffer, std::min(size, kWsprintfLimit) - 1);
  if (format == nullptr) {
    buffer[0] = '\0';
    return 0;
  }
  std::size_t next = 0;
  std::size_t conversionIndex = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out.Put(*p);
      continue;
    }
    ++p;
    if (*p == '%') {
      out.Put('%');
      continue;
    }
    Spec spec;
    for (;; ++p) {
      if (*p == '-')
        spec.left = true;
      else if (*p == '0')
        spec.zero = true;
      else if (*p == '#')
        spec.alternate = true;
      else
        break;
    }
    while (*p >= '0' && *p <= '9') spec.width = std::min<std::size_t>(spec.width * 10 + std::size_t(*p++ - '0'), kWsprintfLimit);
    // A dot with no digits after it counts as precision 0.
    if (*p == '.') {
      spec.hasPrecision = true;
      ++p;
      while (*p >= '0' && *p <= '9')
        spec.precision = std::min<std::size_t>(spec.precision * 10 + std::size_t(*p++ - '0'), kWsprintfLimit);
    }
    if (*p == 'l' || *p == 'L') {
      spec.isLong = true;
      ++p;
    }
    spec.conversion = *p;
    // Conversions are numbered from 1, and %% is not counted.
    ++conversionIndex;
    // This test must come before strchr, which would find the terminator in its list. The break
    // leaves the loop before ++p could step past the end of the format.
    if (spec.conversion == '\0') {
      Flag(format, conversionIndex, "incomplete conversion");
      break;
    }
    // An unknown letter uses up no argument, so the next conversion still gets the one it would
    // have had.
    if (std::strchr("scdiuxX", spec.conversion) == nullptr) {
      Flag(format, conversionIndex, "unknown conversion");
      continue;
    }
    if (next >= count) {
      Flag(format, conversionIndex, "missing argument");
      continue;
    }
    // The argument is consumed before its kind is checked, so a mismatch does not shift the
    // arguments of later conversions.
    const FormatArg& arg = args[next++];
    const bool isString = arg.kind() == FormatArg::Kind::String;
    switch (spec.conversion) {
      case 's': {
        if (!isString || arg.null_text()) {
          Flag(format, conversionIndex, isString ? "null string" : "number for %s");
          break;
        }
        std::string_view text = arg.text();
        // Text is cut at an embedded zero, as a C string would be; precision then limits what
        // remains.
        if (std::size_t zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
        if (spec.hasPrecision) text = text.substr(0, std::min(text.size(), spec.precision));
        Emit(out, spec, "", std::string(text), false);
        break;
      }
      case 'c': {
        if (isString) {
          Flag(format, conversionIndex, "string for %c");
          break;
        }
        const char c = static_cast<char>(arg.as_signed() & 0xFF);
        // A zero character prints nothing at all, not even its padding, so it cannot end the
        // result early.
        if (c != '\0') Emit(out, spec, "", std::string(1, c), false);
        break;
      }
      default: {
        const bool asSigned = spec.conversion == 'd' || spec.conversion == 'i';
        long long value = 0;
        if (isString) {
          Flag(format, conversionIndex, "string for a number");
          break;
        }
        if (!Narrow(arg, spec.isLong, asSigned, &value)) {
          Flag(format, conversionIndex, spec.isLong ? "number wider than 32 bits" : "number wider than 16 bits");
          break;
        }
        const bool hex = spec.conversion == 'x' || spec.conversion == 'X';
        const bool negative = value < 0;
        // Adding 1 before negating avoids overflow at the lowest value: -32768 goes to -32767,
        // then 32767, then 32768.
        const unsigned long long magnitude =
            negative ? static_cast<unsigned long long>(-(value + 1)) + 1 : static_cast<unsigned long long>(value);
        std::string body = Digits(magnitude, hex ? 16 : 10, spec.conversion == 'X');
        // With an explicit precision of 0, the number 0 has no digits, though a width still pads
        // the field.
        if (spec.hasPrecision && spec.precision == 0 && magnitude == 0) body.clear();
        std::string prefix = negative ? "-" : "";
        // Hex values are read as unsigned, so there is no minus sign for this prefix to replace.
        if (hex && spec.alternate && magnitude != 0) prefix = spec.conversion == 'X' ? "0X" : "0x";
        Emit(out, spec, prefix, std::move(body), true);
        break;
      }
    }
  }
  buffer[out.used()] = '\0';
  return int(out.used());
}

}  // namespace win
