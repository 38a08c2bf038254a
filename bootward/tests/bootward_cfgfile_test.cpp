// Configuration files without the dialogs: the line reader and the line edit
// over every kind of line end (byte for byte), the 8.3 name check, the
// lookup of an agent's file in ROOTDIR only, the template copy and the
// targets a typed name makes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "bootward/cfgfile.h"
#include "win/station.h"
#include "win/temp_station.h"

namespace {

namespace fs = std::filesystem;
using namespace bootward;

using win::testing::ReadFileText;
using win::testing::WriteFileText;

// The result is the length of the line handed back, with CR LF put in place of whatever end was
// found. Ctrl-Z ends the text without adding CR LF, so "ab" gives 2. An empty line, an empty block
// and an overlong line all give result 0 and consumed 0, so a caller can't tell them apart by
// these values.
TEST(LineReader, ReaderStopsAtEveryLineEndWithinTheBlock) {
  struct Case {
    const char* name;
    std::string block;
    std::size_t left;  // bytes of the block the reader may see
    int result;
    std::string line;
    // Bytes taken from the block, not written to the line: "abc\nx" takes 4 but gives back 5,
    // because the lone LF grows to CR LF.
    std::size_t consumed;
  };
  // The two sides of the length limit: 252 characters plus CR LF give 254 and pass, while one more
  // character is refused whole, not cut.
  const std::string x252(252, 'x'), x253(253, 'x');
  const Case cases[] = {
      {"CR LF", "abc\r\nx", 6, 5, "abc\r\n", 5},
      {"LF", "abc\nx", 5, 5, "abc\r\n", 4},
      {"CR", "abc\rx", 5, 5, "abc\r\n", 4},
      {"no final end", "abc", 3, 5, "abc\r\n", 3},
      {"end of the block, not of the text", "abcdef", 3, 5, "abc\r\n", 3},
      {"Ctrl-Z", "ab\x1a\r\n", 5, 2, "ab", 2},
      {"empty line", "\r\nabc", 5, 0, "", 0},
      {"empty block", "", 0, 0, "", 0},
      {"252 characters", x252 + "\r\n", 254, 254, x252 + "\r\n", 254},
      {"253 characters", x253 + "\r\n", 255, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char line[kLineBufferSize];
    // The filler makes the rows that expect an empty line pass only if the reader writes the
    // terminating zero itself.
    std::memset(line, '#', sizeof line);
    // No row expects 99, so the reader must set the count even when it returns 0.
    std::size_t consumed = 99;
    EXPECT_EQ(iReadLine(c.block.data(), c.left, line, &consumed), c.result);
    EXPECT_EQ(std::string(line), c.line);
    EXPECT_EQ(consumed, c.consumed);
  }
}

// A replaced line keeps its own kind of end. Ctrl-Z or an overlong line stops the editing, and the
// rest is copied as it stands; an empty line doesn't stop it, though iReadLine returns 0 there
// too.
TEST(LineReader, EditReplacesOnlyItsLinesAndKeepsEveryOtherByte) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  const std::string x253(253, 'x'), x252(252, 'x');
  const Case cases[] = {
      {"CR LF", "# c\r\nold\r\nend\r\n", "# c\r\nnew\r\nend\r\n"},
      {"LF only", "# c\nold\nend\n", "# c\nnew\nend\n"},
      {"CR only", "# c\rold\rend", "# c\rnew\rend"},
      {"mixed ends", "old\nkeep\r\nold\r", "new\nkeep\r\nnew\r"},
      {"no final end", "# c\r\nold", "# c\r\nnew"},
      {"Ctrl-Z ends the walk", "old\x1a\r\nold\r\n", "new\x1a\r\nold\r\n"},
      {"Ctrl-Z after a line", "old\r\n\x1a", "new\r\n\x1a"},
      {"253 characters stop it", "old\r\n" + x253 + "\r\nold\r\n", "new\r\n" + x253 + "\r\nold\r\n"},
      {"252 characters do not", x252 + "\r\nold\r\n", x252 + "\r\nnew\r\n"},
      {"an empty line is passed over", "old\r\n\r\nold\r\n", "new\r\n\r\nnew\r\n"},
      {"empty lines of every end", "\r\n\nold\r\rold\n\r\n", "\r\n\nnew\r\rnew\n\r\n"},
      {"nothing to edit", "a\r\nb\nc", "a\r\nb\nc"},
      {"a zero byte in a line", std::string("o\0ld\r\nold\r\n", 10), std::string("o\0ld\r\nnew\r\n", 10)},
  };
  // The edit gets the line without its end, and nullopt means keep the original bytes.
  const LineEdit edit = [](const std::string& line) -> std::optional<std::string> {
    if (line == "old") return std::string("new");
    return std::nullopt;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sEditLines(c.in, edit), c.out);
  }
}

// The 8.3 rule covers only what follows the last slash, backslash or colon: "dir.x\name.cfg"
// passes, but "c:a.b.cfg" fails for its second dot. Spaces and control characters are refused.
TEST(CfgNames, CheckAllowsADriveAndFoldersAndAn83LastName) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"c:\\dir\\sub\\abcd.cfg", true}, {"abcdefgh.cfg", true},   {"dir.x\\name.cfg", true},
      {"/tftp/hub1.cfg", true},         {"abcdefghi.cfg", false}, {"abc.cfgx", false},
      {"a.b.c", false},                 {"c:a.b.cfg", false},     {"name", true},
      {"hub 1.cfg", false},             {"hub\t1.cfg", false},    {"hub\x01.cfg", false},
      {"hub1.cfg\r\nx", false},         {"hub\x7f.cfg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The check needs a writable copy, because it overwrites a refused name with INVALID.
    char text[64] = {};
    std::strncpy(text, c.name, sizeof text - 1);
    EXPECT_EQ(bCheckCfgName(text, sizeof text), c.valid ? TRUE : FALSE);
    EXPECT_EQ(std::string(text), c.valid ? std::string(c.name) : std::string("INVALID"));
  }
}

class CfgFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_);
    WriteFileText(root_ / "hub1.cfg", "image hub.img\r\n");
  }
  win::testing::TempStation station_;
  // Members are initialised in the order declared, so station_ must stay above root_, and root_
  // above rootDir_.
  fs::path root_ = station_.root() / "tftp";
  std::string rootDir_ = root_.string() + "/";
};

// The folder part of a reported name is dropped before the search. A hit rewrites the record to
// the full path in ROOTDIR; a valid name that isn't found stays as reported.
TEST_F(CfgFiles, LookupFindsOnlyTheFileNameInRootDir) {
  // A file outside ROOTDIR that an agent names by its path.
  fs::create_directories(station_.root() / "elsewhere");
  WriteFileText(station_.root() / "elsewhere" / "other.cfg", "secret\r\n");
  const std::string outside = (station_.root() / "elsewhere" / "other.cfg").string();
  struct Case {
    std::string reported;
    BOOL present;
    std::string after;
  };
  const Case cases[] = {
      {"hub1.cfg", TRUE, rootDir_ + "hub1.cfg"},
      {"/etc/hub1.cfg", TRUE, rootDir_ + "hub1.cfg"},
      {"c:\\boot\\hub1.cfg", TRUE, rootDir_ + "hub1.cfg"},
      {outside, FALSE, outside},
      {"missing.cfg", FALSE, "missing.cfg"},
      {"toolongname.cfg", FALSE, "INVALID"},
      {"", FALSE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    DeviceRec rec{};
    // The path in outside must fit in kAgentCfgNameMax, or the cut copy would fail the comparison
    // below.
    std::strncpy(rec.szCfgFile, c.reported.c_str(), kAgentCfgNameMax);
    EXPECT_EQ(bLookupCfgFile(rec, rootDir_), c.present);
    EXPECT_EQ(std::string(rec.szCfgFile), c.after);
  }
}

TEST_F(CfgFiles, TemplateCopyReplacesWholeOrLeavesTheOldFile) {
  const fs::path target = root_ / "new.cfg";
  const fs::path templ = station_.root() / "t.cfg";
  WriteFileText(target, "old contents\r\n");
  // Missing template, a template too large, a blocked temporary file: the old file stays.
  EXPECT_FALSE(bCopyTemplate(target.c_str(), (station_.root() / "none.cfg").c_str()));
  WriteFileText(templ, std::string(kTemplateMax + 1, 'a'));
  EXPECT_FALSE(bCopyTemplate(target.c_str(), templ.c_str()));
  // This template is good by itself, so only the hook can make the next copy fail.
  WriteFileText(templ, "fresh\r\n");
  win::detail::SetAtomicWriteHook([](const fs::path&) { return false; });
  EXPECT_FALSE(bCopyTemplate(target.c_str(), templ.c_str()));
  // The hook outlives the call and must be cleared before the copy that should succeed.
  win::detail::SetAtomicWriteHook({});
  // One check serves all three failures, since nothing restores the old text in between.
  EXPECT_EQ(ReadFileText(target), "old contents\r\n");
  WriteFileText(templ, std::string(kTemplateMax, 'b'));
  EXPECT_TRUE(bCopyTemplate(target.c_str(), templ.c_str()));
  EXPECT_EQ(ReadFileText(target), std::string(kTemplateMax, 'b'));
}

// The typed folder and extension are dropped, so "c:\x\NEW.TXT" becomes "/r/new.cfg". An empty
// target means no usable name: nothing before the extension, or more than eight characters.
TEST(CfgNames, TypedNamesMakeLowerCaseCfgFilesInRootDir) {
  struct Case {
    const char* typed;
    std::string target;
  };
  const Case cases[] = {
      {"c:\\x\\NEW.TXT", "/r/new.cfg"}, {"a/b/Hub.Cfg", "/r/hub.cfg"}, {"abcdefgh", "/r/abcdefgh.cfg"},
      {"", ""},                         {".cfg", ""},                  {"abcdefghi", ""},
      {"c:\\dir\\", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sNewCfgTarget(c.typed, "/r/"), c.target) << c.typed;
  // Only the last part is lowered; folders keep their case, which matters where the file system
  // tells case apart.
  EXPECT_EQ(sLowerFileName("/Tmp/Dir/HUB1.CFG"), "/Tmp/Dir/hub1.cfg");
  EXPECT_EQ(sLowerFileName("C:\\TFTP\\A.CFG"), "C:\\TFTP\\a.cfg");
  // Here a long name is cut to eight characters and keeps its extension, whereas sNewCfgTarget
  // refuses it.
  EXPECT_EQ(sShortFileName("/x/abcdefghij.cfg"), "abcdefgh.cfg");
  EXPECT_EQ(sShortFileName("INVALID"), "INVALID");
}

}  // namespace
