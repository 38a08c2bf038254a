// For tests: plays a UI script to its end, driving the desktop from the
// test's own thread of control, as a person's session would run.
#pragma once

#include <chrono>
#include <string>

#include "ui/script.h"
#include "win/testing.h"

namespace ui::testing {

// The script's error, "" when every line ran; bounded by `limit`.
inline std::string PlayToEnd(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  ParsedScript parsed = ParseScript(text);
  if (parsed.error) return parsed.error->message;
  if (!StartScript(parsed.actions)) return "a script already plays";
  if (!win::testing::PumpUntil([] { return !LastScriptOutcome().running; }, limit))
    return "the script did not end in time";
  const ScriptOutcome outcome = LastScriptOutcome();
  return outcome.error ? outcome.error->message : std::string();
}

}  // namespace ui::testing
