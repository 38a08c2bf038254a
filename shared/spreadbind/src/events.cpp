// Event dispatch: a grid event's parameter block unpacked by the event table
// into the arguments of its handler, and the by-address arguments written
// back into the block after the handler returns.
#include <cstring>
#include <strings.h>
#include <type_traits>
#include <utility>

#include "library.h"
#include "spreadbind/events.h"
#include "spreadbind/exports.h"
#include "spreadbind/spreadsheet.h"
#include "win/modules.h"

namespace {

using spreadbind::ArgKind;
using spreadbind::EventArgs;

// One unpacked argument.
struct Unpacked {
  void* entry = nullptr;  // null: outside the block, nothing to read or write back
  // These zeros are what the handler receives when the entry is missing, since Unpack then returns
  // without storing a value.
  LONG l = 0;
  short w = 0;
  float f = 0;
  char text[spreadbind::kTextBufferSize] = {};
  LONG x = 0;
};

template <class P>
constexpr ArgKind KindOf() {
  if constexpr (std::is_same_v<P, LONG>) return ArgKind::Long;
  else if constexpr (std::is_same_v<P, short>) return ArgKind::Word;
  else if constexpr (std::is_same_v<P, float>) return ArgKind::Float;
  else if constexpr (std::is_same_v<P, LPCSTR>) return ArgKind::Text;
  else if constexpr (std::is_same_v<P, short*>) return ArgKind::WordRef;
  else {
    static_assert(std::is_same_v<P, LONG*>, "a handler argument of a type the event table cannot give");
    return ArgKind::LongRef;
  }
}

// The count is compared before the kinds, so the loop stays within the row's arguments. For a
// handler taking (LONG, short) the row must hold exactly two, Long and then Word.
template <class... P>
constexpr bool Matches(const EventArgs& args) {
  constexpr ArgKind kinds[] = {KindOf<P>()..., ArgKind::Long};  // one extra: no empty array
  if (!args.valid || args.count != sizeof...(P)) return false;
  for (std::size_t i = 0; i < sizeof...(P); ++i)
    if (args.args[i].kind != kinds[i]) return false;
  return true;
}

// Pointer and text results point into u, so it must outlive the handler call; a handler that wants
// to keep a text has to copy it.
template <class P>
P Get(Unpacked& u) {
  if constexpr (std::is_same_v<P, LONG>) return u.l;
  else if constexpr (std::is_same_v<P, short>) return u.w;
  else if constexpr (std::is_same_v<P, float>) return u.f;
  else if constexpr (std::is_same_v<P, LPCSTR>) return u.text;
  else if constexpr (std::is_same_v<P, short*>) return &u.w;
  else return &u.x;
}

// The entries are the control's own values, 16 or 32 bits wide as the event
// defines them; a 16-bit read or write touches only the low half of a LONG
// on this little-endian machine, as on the original one.
LONG Read32(const void* entry) {
  LONG value = 0;
  std::memcpy(&value, entry, sizeof value);
  return value;
}
short Read16(const void* entry) {
  short value = 0;
  std::memcpy(&value, entry, sizeof value);
  return value;
}

// The characters of a grid string handle, cut to the buffer.
void ReadText(win::HLSTR text, char (&buffer)[spreadbind::kTextBufferSize]) {
  // Emptied first so that each early return below leaves an empty text.
  buffer[0] = '\0';
  HINSTANCE library = spreadbind::detail::Library().handle;
  if (!library) return;
  FARPROC proc = GetProcAddress(library, spreadbind::export_name::kSSDerefHlstrLen);
  if (proc == nullptr) return;
  WORD length = 0;
  const char* chars = reinterpret_cast<spreadbind::export_type::SSDerefHlstrLen>(proc)(text, &length);
  if (chars == nullptr) return;
  // One byte is held back for the terminator, so a text as long as the buffer loses its last
  // character.
  std::size_t n = std::min<std::size_t>(length, sizeof buffer - 1);
  std::memcpy(buffer, chars, n);
  buffer[n] = '\0';
}

void Unpack(const spreadbind::EventArg& arg, void** lpParams, int cParams, Unpacked& u) {
  // A count of 3 admits entries 0 to 2; a negative count, as kUnknownParamCount is, turns the
  // bound off and leaves only the null checks.
  if (lpParams == nullptr || (cParams >= 0 && arg.entry >= cParams)) return;
  u.entry = lpParams[arg.entry];
  if (u.entry == nullptr) return;
  switch (arg.kind) {
    case ArgKind::Long: u.l = Read32(u.entry); break;
    case ArgKind::Word:
    case ArgKind::WordRef: u.w = Read16(u.entry); break;
    // The block holds a 16-bit integer here, converted by value: 3 becomes 3.0f.
    case ArgKind::Float: u.f = float(Read16(u.entry)); break;
    // Here the entry is itself the string handle, not a pointer to one.
    case ArgKind::Text: ReadText(static_cast<win::HLSTR>(u.entry), u.text); break;
    case ArgKind::LongRef: u.x = Read32(u.entry); break;
  }
}

void WriteBack(const spreadbind::EventArg& arg, const Unpacked& u) {
  if (u.entry == nullptr) return;
  if (arg.kind == ArgKind::WordRef) {
    std::memcpy(u.entry, &u.w, sizeof u.w);
  } else if (arg.kind == ArgKind::LongRef) {
    // Only the low 16 bits go back, sign-extended to 32: a handler's 1000 is stored as 1000, but
    // 40000 (0x9C40) as -25536.
    LONG value = LONG(short(u.x & 0xFFFF));
    std::memcpy(u.entry, &value, sizeof value);
  }
}

}  // namespace

// Event picks the table row and P comes from the handler's own signature, so a mismatch between
// them stops the build instead of misreading the block. At run time the order is unpack, call,
// write back.
template <int Event, class... P>
void CSpreadSheet::Invoke(void (CSpreadSheet::*handler)(P...), void** lpParams, int cParams) {
  static constexpr EventArgs kArgs = spreadbind::ParseEventArgs(spreadbind::kEventTable[Event].args);
  static_assert(spreadbind::kEventTable[Event].event == Event, "the event table is indexed by event number");
  static_assert(Matches<P...>(kArgs), "a handler's signature differs from the event table");
  // The extra element keeps the array non-empty for handlers without arguments, such as event 7's.
  Unpacked unpacked[sizeof...(P) + 1];
  for (std::size_t i = 0; i < sizeof...(P); ++i) Unpack(kArgs.args[i], lpParams, cParams, unpacked[i]);
  // Pairs the i-th parameter type with the i-th unpacked value. Calling through the member pointer
  // still reaches a derived class's override, as the handlers are virtual.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (this->*handler)(Get<P>(unpacked[I])...);
  }(std::index_sequence_for<P...>{});
  for (std::size_t i = 0; i < sizeof...(P); ++i) WriteBack(kArgs.args[i], unpacked[i]);
}

void CSpreadSheet::OnVBXEvent(UINT nEvent, CVBControl* control, void** lpParams, int cParams) {
  // Tests the class of the control passed in, not whether it is the one this binding holds.
  if (control == nullptr || strcasecmp(control->GetVBXClass(), spreadbind::kControlClass) != 0) return;
  DispatchEvent(nEvent, lpParams, cParams);
}

// Makes no class check of its own, so a direct caller must know that the block comes from a grid
// event.
void CSpreadSheet::DispatchEvent(UINT nEvent, void** lpParams, int cParams) {
  switch (nEvent) {
#define SPREADBIND_CASE(n) \
  case n: return Invoke<n>(&CSpreadSheet::OnSpreadEvent##n, lpParams, cParams);
    SPREADBIND_CASE(0) SPREADBIND_CASE(1) SPREADBIND_CASE(2) SPREADBIND_CASE(3) SPREADBIND_CASE(4)
    SPREADBIND_CASE(5) SPREADBIND_CASE(6) SPREADBIND_CASE(7) SPREADBIND_CASE(8) SPREADBIND_CASE(9)
    SPREADBIND_CASE(10) SPREADBIND_CASE(11) SPREADBIND_CASE(12) SPREADBIND_CASE(13) SPREADBIND_CASE(14)
    SPREADBIND_CASE(15) SPREADBIND_CASE(16) SPREADBIND_CASE(17) SPREADBIND_CASE(18) SPREADBIND_CASE(19)
    SPREADBIND_CASE(20) SPREADBIND_CASE(21) SPREADBIND_CASE(22) SPREADBIND_CASE(23) SPREADBIND_CASE(24)
    SPREADBIND_CASE(25) SPREADBIND_CASE(26) SPREADBIND_CASE(27) SPREADBIND_CASE(28)
    SPREADBIND_CASE(30) SPREADBIND_CASE(31) SPREADBIND_CASE(32) SPREADBIND_CASE(33) SPREADBIND_CASE(34)
    SPREADBIND_CASE(35) SPREADBIND_CASE(36) SPREADBIND_CASE(37)
#undef SPREADBIND_CASE
    default:
      return;  // event 29 has no handler; nothing above 37 is the grid's
  }
}
