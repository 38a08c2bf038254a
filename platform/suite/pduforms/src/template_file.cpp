/*
 * Compiles template text line by line into binary templates keyed by service id.
 * CompileTemplateFile cuts comments, splits the line with Words and keeps the one open template in
 * a builder: 'template' creates it, ParseItem adds items to it, and 'end' builds it and stores the
 * result. Keys holds the key-value pairs of a line and has to be used in order: Parse first, then
 * Get or Use for the keys the line takes, then Unused to refuse a pair left over. The first error
 * ends the run and empties the result.
 */
#include "pduforms/template_file.h"

#include <charconv>
#include <optional>
#include <sstream>
#include <vector>

#include "translator/svctemplate.h"

namespace pduforms {

namespace {

using namespace translator;

// The words are views into the line, so they last only as long as the caller's text. A carriage
// return counts as a blank, which lets files with CR LF line ends compile.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    // Blanks at the end of a line leave nothing between start and i, so no empty word is added.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::optional<WORD> Number(std::string_view text) {
  int base = 10;
  // from_chars takes no 0x prefix, so it is removed here: "0x1F" is read as "1F" and gives 31. A
  // bare "0x" is too short for this branch and fails as a decimal, because reading stops at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 0xFFFF) return std::nullopt;
  return WORD(value);
}

// The key-value pairs after an item's word (and its OID), with flags that have no value.
class Keys {
 public:
  bool Parse(const std::vector<std::string_view>& words, std::size_t from, std::string& error) {
    for (std::size_t i = from; i < words.size(); ++i) {
      std::string key(words[i]);
      // The flag is taken before a value is looked for. Otherwise "copy bytes index row 2" would
      // read 'row' as the value of 'index' and then complain that '2' needs a value.
      if (key == "index") {
        flags_.push_back(key);
        continue;
      }
      if (i + 1 >= words.size()) {
        error = "'" + key + "' needs a value";
        return false;
      }
      // Without this check the later value would silently replace the earlier one.
      if (values_.count(key)) {
        error = "'" + key + "' given twice";
        return false;
      }
      values_[key] = std::string(words[++i]);
    }
    return true;
  }
  bool Flag(const std::string& key) const {
    for (const auto& f : flags_)
      if (f == key) return true;
    return false;
  }
  bool Has(const std::string& key) const { return values_.count(key) != 0; }
  // A required (or, with a fallback, optional) number.
  bool Get(const std::string& key, WORD& out, std::string& error, std::optional<WORD> fallback = std::nullopt) {
    auto it = values_.find(key);
    if (it == values_.end()) {
      // A fallback needs no entry in used_, as the key is not among the values that Unused goes
      // through.
      if (fallback) {
        out = *fallback;
        return true;
      }
      error = "missing '" + key + "'";
      return false;
    }
    auto n = Number(it->second);
    if (!n) {
      error = "'" + key + "' is not a number from 0 to 65535: '" + it->second + "'";
      return false;
    }
    out = *n;
    used_.push_back(key);
    return true;
  }
  // An absent key gives an empty string. Reading a text does not mark the key as taken, so the
  // caller must also call Use.
  std::string Text(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second;
  }
  void Use(const std::string& key) { used_.push_back(key); }
  // A key that the item does not take.
  bool Unused(std::string& error) const {
    // The map is sorted, so of several unknown keys the alphabetically first is reported, not the
    // first on the line.
    for (const auto& [k, v] : values_) {
      bool used = false;
      for (const auto& u : used_) used = used || u == k;
      if (!used) {
        error = "unknown key '" + k + "'";
        return true;
      }
    }
    return false;
  }

 private:
  std::map<std::string, std::string> values_;
  std::vector<std::string> flags_;
  std::vector<std::string> used_;
};

// Expects at least one word. The item may already be in the builder when a leftover key makes this
// return false, so the builder has to be dropped after a failure, as CompileTemplateFile does.
bool ParseItem(const std::vector<std::string_view>& words, TemplateBuilder& b, std::string& error) {
  std::string_view what = words[0];
  static constexpr std::string_view kItems[] = {"scalar", "indexed", "prev", "index", "length",
                                                "marker", "rows", "endindex", "rowpart"};
  // The name is checked before the keys are parsed, so a misspelled item is reported as such and
  // not as a fault in its keys.
  bool known = false;
  for (std::string_view k : kItems) known = known || k == what;
  if (!known) {
    error = "unknown item '" + std::string(what) + "'";
    return false;
  }
  bool varbind = what == "scalar" || what == "indexed" || what == "prev";
  Oid16 oid;
  std::size_t from = 1;
  if (varbind) {
    if (words.size() < 2 || !ParseDottedOid(words[1], oid)) {
      error = "'" + std::string(what) + "' needs a dotted OID with sub-identifiers up to 65535";
      return false;
    }
    // The OID has no key and sits in word 1, so the pairs start one word later.
    from = 2;
  }
  Keys keys;
  if (!keys.Parse(words, from, error)) return false;
  WORD type = 0, offset = 0, size = 0, w5 = 0, w6 = 0;
  if (varbind) {
    if (!keys.Get("type", type, error) || !keys.Get("offset", offset, error) || !keys.Get("size", size, error))
      return false;
    if (what == "scalar") b.Scalar(oid, type, offset, size);
    else if (what == "indexed") b.Indexed(oid, type, offset, size);
    else b.PrevInstance(oid, type, offset, size);
  } else if (what == "index") {
    if (!keys.Get("type", type, error) || !keys.Get("offset", offset, error) || !keys.Get("size", size, error) ||
        !keys.Get("count", w6, error, WORD(0)))
      return false;
    b.Index(type, offset, size, w6);
  } else if (what == "length") {
    if (!keys.Get("offset", offset, error) || !keys.Get("size", size, error)) return false;
    b.Length(offset, size);
  } else if (what == "marker") {
    b.Marker();
  } else if (what == "rows") {
    if (!keys.Get("offset", offset, error) || !keys.Get("size", size, error) || !keys.Get("row", w5, error) ||
        !keys.Get("record", w6, error, WORD(0)))
      return false;
    b.Rows(offset, size, w5, w6);
  } else if (what == "endindex") {
    if (!keys.Get("type", type, error) || !keys.Get("offset", offset, error) || !keys.Get("size", size, error))
      return false;
    b.EndIndex(type, offset, size);
  } else if (what == "rowpart") {
    std::string copy = keys.Text("copy");
    keys.Use("copy");
    // Zero marks a copy word that matched none of the three; a missing 'copy' ends here too, since
    // its text is empty.
    WORD kind = copy == "bytes" ? kCopyBytes : copy == "integer" ? kCopyReversedInteger
                : copy == "address" ? kCopyAddress : 0;
    if (!kind) {
      error = "'copy' must be bytes, integer or address";
      return false;
    }
    // Presence is asked for separately because Get's fallback hides it: "row 0" and no 'row' both
    // give offset 0, but only the first copies into the row.
    bool intoRow = keys.Has("row");
    if (!keys.Get("row", offset, error, WORD(0)) || !keys.Get("at", w5, error) || !keys.Get("length", w6, error))
      return false;
    b.RowPart(kind, keys.Flag("index"), offset, intoRow, w5, w6);
  } else {
    error = "unknown item '" + std::string(what) + "'";
    return false;
  }
  // This must come last, after the branches above have marked the keys they take.
  return !keys.Unused(error);
}

}  // namespace

bool CompileTemplateFile(std::string_view text, std::map<WORD, CompiledTemplate>& out, CompileError& error) {
  out.clear();
  std::optional<TemplateBuilder> current;
  WORD currentId = 0;
  // Kept so that an error about the template as a whole can point to the line that opened it.
  std::size_t openedAt = 0;
  std::size_t lineNo = 0;
  std::size_t pos = 0;
  // Clearing the map means a caller never gets the templates that compiled before the error.
  auto fail = [&](std::size_t line, std::string message) {
    error.line = line;
    error.message = std::move(message);
    out.clear();
    return false;
  };
  // The last line needs no newline: without one, pos becomes size + 1 and the loop ends. After a
  // final newline pos equals the size, and one more empty line is read and skipped. Empty text
  // therefore succeeds with no templates.
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    // Counted before blank lines are skipped, so the numbers in errors match the file.
    ++lineNo;
    if (std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    auto words = Words(line);
    if (words.empty()) continue;
    std::string message;
    if (words[0] == "template") {
      if (current) return fail(lineNo, "template inside the template of line " + std::to_string(openedAt));
      Keys keys;
      WORD kind = 0, fixed = 0, count = 0;
      auto id = words.size() >= 2 ? Number(words[1]) : std::nullopt;
      if (!id) return fail(lineNo, "'template' needs a service id from 0 to 65535");
      // The map holds finished templates only, which is enough to find a duplicate because
      // templates cannot nest.
      if (out.count(*id)) return fail(lineNo, "service " + std::to_string(*id) + " is defined twice");
      if (!keys.Parse(words, 2, message) || !keys.Get("kind", kind, message) || !keys.Get("fixed", fixed, message))
        return fail(lineNo, message);
      if (kind < 1 || kind > 8) return fail(lineNo, "'kind' must be 1 to 8");
      // Asked separately because "varbinds 0" must force a count of 0, while a missing key leaves
      // the builder to count the items.
      bool counted = keys.Has("varbinds");
      if (!keys.Get("varbinds", count, message, WORD(0)) || keys.Unused(message)) return fail(lineNo, message);
      current.emplace(kind, fixed);
      if (counted) current->VarbindCount(count);
      currentId = *id;
      openedAt = lineNo;
      continue;
    }
    if (words[0] == "end") {
      if (!current) return fail(lineNo, "'end' without a template");
      if (words.size() > 1) return fail(lineNo, "'end' takes nothing after it");
      CompiledTemplate built = current->Build();
      // OID offsets are words, so neither part may pass 65535 bytes. With 14-byte items that
      // allows 4681 of them (65534 bytes), the header and the end item included.
      if (built.oids.size() > 0xFFFF || built.items.size() > 0xFFFF)
        return fail(openedAt, "template " + std::to_string(currentId) + " is too large");
      out[currentId] = std::move(built);
      // Closing the template here lets the next 'template' line open a new one.
      current.reset();
      continue;
    }
    if (!current) return fail(lineNo, "'" + std::string(words[0]) + "' outside a template");
    if (!ParseItem(words, *current, message)) return fail(lineNo, message);
  }
  // Reported at the opening line, since the end of the text would not show which template was left
  // open.
  if (current) return fail(openedAt, "template " + std::to_string(currentId) + " has no 'end'");
  return true;
}

}  // namespace pduforms
