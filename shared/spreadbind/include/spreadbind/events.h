// The grid's events as data: for each event number, the handler slot it goes
// to and the handler's arguments, each naming the parameter-block entry it
// comes from and how it is read. The dispatch unpacks a block by this table,
// and the compiler checks every OnSpreadEvent<n> signature against it.
//
// Argument notation, one token each, in the order the handler takes them:
//   Lk   the 32-bit value of entry k
//   Wk   its 16-bit value
//   Fk   its 16-bit value as a float
//   Tk   the text of the grid string handle that entry k is, copied and NUL-ended
//   &Wk  the address of a 16-bit copy of entry k, written back when the handler returns
//   &Xk  the address of a 32-bit copy of entry k, whose low 16 bits are written
//        back sign-extended to 32 bits
#pragma once

#include <cstddef>

#include "win/types.h"

namespace spreadbind {

enum class ArgKind : BYTE { Long, Word, Float, Text, WordRef, LongRef };

struct EventArg {
  ArgKind kind = ArgKind::Long;
  BYTE entry = 0;
};

constexpr std::size_t kMaxEventArgs = 12;
constexpr std::size_t kHandlerCount = 37;
// A text argument is copied into a buffer of this size, NUL included; a longer
// text is cut.
constexpr std::size_t kTextBufferSize = 80;

struct EventSpec {
  WORD event;
  signed char slot;  // -1: the event has no handler
  const char* args;  // the notation above
};

// Indexed by event number.
inline constexpr EventSpec kEventTable[] = {
    {0, 16, "W0"},
    {1, 17, "L3 L2 L1 L0"},
    {2, 12, "L2 L1 W0"},
    {3, 18, "L1 L0"},
    {4, 19, "L1 L0"},
    {5, 0, "L1 L0"},
    {6, 1, "T4 W3 L2 L1 &W0"},
    {7, 2, ""},
    {8, 13, "L2 T1 W0"},
    {9, 3, "L4 L3 W2 W1 &W0"},
    {10, 20, "L1 L0"},
    {11, 27, "L2 L1 L0"},
    {12, 4, "L11 L10 L9 L8 L7 L6 L5 L4 W3 &W2 W1 &W0"},
    {13, 28, "L3 L2 L1 W0"},
    {14, 5, "L7 L6 W5 L4 L3 L2 L1 L0"},
    {15, 21, "L2 L1 W0"},
    {16, 22, "L3 L2 W1 W0"},
    {17, 6, "L1 W0"},
    {18, 29, ""},
    {19, 30, "W1 W0"},
    {20, 31, "&W0"},
    {21, 32, "W1 W0"},
    {22, 23, "L4 L3 L2 L1 &W0"},
    {23, 7, "L6 W5 W4 W3 L2 &W1 &W0"},
    {24, 33, ""},
    {25, 34, "W3 W2 F1 F0"},
    {26, 35, "W3 W2 F1 F0"},
    {27, 36, "W3 W2 F1 F0"},
    {28, 8, "W0"},
    {29, -1, ""},
    {30, 24, "W1 W0"},
    {31, 14, "L5 L4 &X3 W2 &W1 &W0"},
    {32, 25, "W4 L3 L2 L1 L0"},
    {33, 9, "L1 L0"},
    {34, 26, "L5 L4 L3 L2 L1 L0"},
    {35, 10, "L3 L2 L1 L0"},
    {36, 11, "L1 L0"},
    {37, 15, "L0 L1"},
};
constexpr std::size_t kEventCount = sizeof(kEventTable) / sizeof(kEventTable[0]);

struct EventArgs {
  std::size_t count = 0;
  EventArg args[kMaxEventArgs] = {};
  bool valid = true;  // false: the notation does not parse
};

constexpr EventArgs ParseEventArgs(const char* text) {
  EventArgs out;
  const char* p = text;
  while (*p != '\0') {
    if (*p == ' ' || *p == ',') {
      ++p;
      continue;
    }
    bool ref = false;
    if (*p == '&') {
      ref = true;
      ++p;
    }
    ArgKind kind = ArgKind::Long;
    switch (*p) {
      case 'L': kind = ArgKind::Long; break;
      case 'W': kind = ref ? ArgKind::WordRef : ArgKind::Word; break;
      case 'X': kind = ArgKind::LongRef; break;
      case 'F': kind = ArgKind::Float; break;
      case 'T': kind = ArgKind::Text; break;
      default: out.valid = false; return out;
    }
    if (ref != (kind == ArgKind::WordRef || kind == ArgKind::LongRef)) {
      out.valid = false;
      return out;
    }
    ++p;
    int entry = -1;
    while (*p >= '0' && *p <= '9') {
      entry = (entry < 0 ? 0 : entry * 10) + (*p - '0');
      ++p;
    }
    if (entry < 0 || entry > 255 || out.count == kMaxEventArgs) {
      out.valid = false;
      return out;
    }
    out.args[out.count++] = EventArg{kind, BYTE(entry)};
  }
  return out;
}

// Null for an event number that is not in the table.
constexpr const EventSpec* FindEvent(unsigned event) {
  return event < kEventCount ? &kEventTable[event] : nullptr;
}

// The event whose handler sits in `slot`; -1 for none.
constexpr int EventOfSlot(std::size_t slot) {
  for (const EventSpec& spec : kEventTable)
    if (spec.slot >= 0 && std::size_t(spec.slot) == slot) return spec.event;
  return -1;
}

}  // namespace spreadbind
