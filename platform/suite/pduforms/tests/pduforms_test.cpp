/*
 * Checks the template compiler and the library that serves its output. The first tests hand text
 * straight to CompileTemplateFile and read the resulting item records and OID store at their byte
 * offsets, or the line and message of the error. The fixture tests put the text into the station's
 * suite/pduforms.txt and go through TemplateLibrary, so a file has to be written before Load is
 * called. The last test compiles the shipped template file itself.
 */
#include "pduforms/pduforms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "pduforms/template_file.h"
#include "translator/template_lookup.h"
#include "win/temp_station.h"
#include "win/trace.h"

namespace {

using namespace translator;

// Shared by the layout test and the fixture tests. Services 2 and 3 have to stay undefined here,
// because later tests look them up as unknown. The ids are written both in decimal and in hex, and
// one line ends in a comment, so those forms are parsed too.
const char kSample[] = R"(# two services
template 1 kind 1 fixed 0          # sysObjectID
  scalar 1.3.6.1.2.1.1.2 type 8 offset 0 size 40
end

template 0x0020 kind 4 fixed 24
  rows offset 20 size 2 row 10
  indexed 1.3.6.1.2.1.2.2.1.2 type 4 offset 0 size 8
    index type 1 offset 0 size 4
  indexed 1.3.6.1.2.1.2.2.1.5 type 10 offset 6 size 4
    index type 1 offset 0 size 4
end

template 7 kind 6 fixed 16 varbinds 1
  rows offset 12 size 1 row 8 record 6
  indexed 1.3.6.1.4.1.63217.1 type 3 offset 0 size 255
    index type 1 offset 0 size 2
  rowpart copy integer index at 0 length 2
  rowpart copy bytes row 0 at 2 length 4
end
)";

TEST(TemplateFile, CompilesToTheBinaryLayout) {
  std::map<WORD, pduforms::CompiledTemplate> out;
  pduforms::CompileError error;
  ASSERT_TRUE(pduforms::CompileTemplateFile(kSample, out, error)) << error.line << ": " << error.message;
  ASSERT_EQ(out.size(), 3u);
  const auto& get = out.at(1);
  // header, scalar, end
  ASSERT_EQ(get.items.size(), 3 * kTemplateItemSize);
  EXPECT_EQ(ReadLe16(&get.items[kItemOp]), kOpHeader);
  EXPECT_EQ(ReadLe16(&get.items[kItemType]), kKindGet);
  EXPECT_EQ(ReadLe16(&get.items[kItemSize]), 1);  // varbind count
  EXPECT_EQ(ReadLe16(&get.items[kTemplateItemSize + kItemOp]), kOpScalar);
  EXPECT_EQ(ReadLe16(&get.items[kTemplateItemSize + kItemType]), kTypeOid);
  EXPECT_EQ(ReadLe16(&get.items[kTemplateItemSize + kItemSize]), 40);
  EXPECT_EQ(ReadLe16(&get.items[2 * kTemplateItemSize + kItemOp]), kOpEnd);
  // The store holds 16-bit little-endian numbers: the count of arcs first, then the arcs. For
  // 1.3.6.1.2.1.1.2 that is 8 followed by the eight arcs, 18 bytes in all.
  std::vector<std::uint8_t> store = {8, 0, 1, 0, 3, 0, 6, 0, 1, 0, 2, 0, 1, 0, 1, 0, 2, 0};
  EXPECT_EQ(get.oids, store);

  const auto& walk = out.at(0x20);
  // This template gives no varbinds key, yet its header holds 2, as many as it has indexed lines.
  EXPECT_EQ(ReadLe16(&walk.items[kItemSize]), 2);
  EXPECT_EQ(ReadLe16(&walk.items[kTemplateItemSize + kItemOp]), kOpRows);
  EXPECT_EQ(ReadLe16(&walk.items[kTemplateItemSize + kItemRowWord]), 10);
  // The second column's base OID follows the first in the store.
  EXPECT_EQ(ReadLe16(&walk.items[4 * kTemplateItemSize + kItemOidOffset]), 22);

  // Items 0 to 3 are the header, rows, indexed and index lines, so the first rowpart is item 4 and
  // the second follows it.
  const auto& packed = out.at(7);
  EXPECT_EQ(ReadLe16(&packed.items[kItemSize]), 1);
  const std::uint8_t* part = &packed.items[4 * kTemplateItemSize];
  EXPECT_EQ(ReadLe16(part + kItemOp), kOpRowPart);
  EXPECT_EQ(ReadLe16(part + kItemOidOffset), 1);
  EXPECT_EQ(ReadLe16(part + kItemType), kCopyReversedInteger);
  EXPECT_EQ(ReadLe16(part + kItemSize), 0);
  EXPECT_EQ(ReadLe16(part + kItemLengthWord), 2);
  part += kTemplateItemSize;
  EXPECT_EQ(ReadLe16(part + kItemType), kCopyBytes);
  EXPECT_EQ(ReadLe16(part + kItemSize), 1);
  EXPECT_EQ(ReadLe16(part + kItemRowWord), 2);
}

TEST(TemplateFile, MalformedLinesAreNamed) {
  // The line is the one the error must name, counted from 1 with blank lines included; for a
  // template left open it is the line that opened it, not the end of the text. The message only
  // has to contain the given words. The values 65536 and 70000 are there because arcs and sizes
  // are stored in 16 bits, which end at 65535.
  struct Case {
    const char* text;
    std::size_t line;
    const char* says;
  } cases[] = {
      {"template 1 kind 1 fixed 0\n  scalr 1.3 type 1 offset 0 size 4\nend\n", 2, "unknown item 'scalr'"},
      {"template 1 kind 1 fixed 0\n  scalar 1.3.x type 1 offset 0 size 4\nend\n", 2, "dotted OID"},
      {"template 1 kind 1 fixed 0\n  scalar 1.3.65536 type 1 offset 0 size 4\nend\n", 2, "dotted OID"},
      {"template 1 kind 1 fixed 0\n  scalar 1.3 type 1 offset 0\nend\n", 2, "missing 'size'"},
      {"template 1 kind 1 fixed 0\n  scalar 1.3 type 1 offset 0 size 70000\nend\n", 2, "'size' is not a number"},
      {"template 1 kind 1 fixed 0\n  scalar 1.3 type 1 offset 0 size 4 colour red\nend\n", 2, "unknown key 'colour'"},
      {"template 1 kind 1 fixed 0\n  scalar 1.3 type 1 type 2 offset 0 size 4\nend\n", 2, "given twice"},
      {"template 1 kind 9 fixed 0\nend\n", 1, "'kind' must be 1 to 8"},
      {"template one kind 1 fixed 0\nend\n", 1, "service id"},
      {"\n\ntemplate 3 kind 1 fixed 0\n  marker\n", 3, "has no 'end'"},
      {"end\n", 1, "'end' without a template"},
      {"marker\n", 1, "outside a template"},
      {"template 1 kind 1 fixed 0\ntemplate 2 kind 1 fixed 0\n", 2, "inside the template of line 1"},
      {"template 1 kind 1 fixed 0\nend\ntemplate 1 kind 2 fixed 0\nend\n", 3, "defined twice"},
      {"template 1 kind 4 fixed 8\n  rowpart copy sideways at 0 length 1\nend\n", 2, "'copy' must be"},
      {"template 1 kind 4 fixed 8\n  rows offset 0 size\nend\n", 2, "'size' needs a value"},
  };
  // A failure must leave the map empty even when a template before the bad line was complete, as
  // in the case where template 1 is defined twice.
  for (const Case& c : cases) {
    std::map<WORD, pduforms::CompiledTemplate> out;
    pduforms::CompileError error;
    EXPECT_FALSE(pduforms::CompileTemplateFile(c.text, out, error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message << " for " << c.text;
    EXPECT_TRUE(out.empty());
  }
}

// The library as translators reach it: by module name and export names only.
class Pduforms : public ::testing::Test {
 protected:
  // The directory must exist before Write, since ofstream creates a file but no directories.
  // Registering comes before any Load, which finds the library by its module name.
  void SetUp() override {
    std::filesystem::create_directories(station_.root() / "suite");
    pduforms::RegisterPduforms();
  }
  // The stream is a temporary, so it is flushed and closed when the statement ends and Load finds
  // the whole text.
  void Write(const std::string& text) { std::ofstream(station_.root() / "suite" / "pduforms.txt") << text; }
  // Each test gets a fixture of its own, so a file written by one test is not there for the next.
  win::testing::TempStation station_;
};

TEST_F(Pduforms, ServesCompiledTemplatesThroughItsExports) {
  Write(kSample);
  // Two users of one library: a null name and the explicit module name both reach it. The
  // templates must outlive the release of a and be gone after the release of b, which the direct
  // call at the end shows with -1.
  TemplateLibrary a, b;
  ASSERT_EQ(a.Load(nullptr), 0);
  ASSERT_EQ(b.Load("pduforms.dll"), 0);
  const std::uint8_t* items = nullptr;
  const std::uint8_t* oids = nullptr;
  ASSERT_EQ(a.GetServiceTemplate(0x20, &items, &oids), 0);
  EXPECT_EQ(ReadLe16(items + kItemType), kKindWalk);
  EXPECT_EQ(a.GetServiceTemplate(2, &items, &oids), pduforms::kUnknownService);
  // The first user to leave does not take the templates with it.
  a.Release();
  EXPECT_EQ(b.GetServiceTemplate(1, &items, &oids), 0);
  b.Release();
  EXPECT_EQ(pduforms::iGetServiceTemplate(1, 1, &items, &oids), -1);
}

// The same block and SvcTemplate serve both fetches, so a failed fetch must not spoil the one
// after it.
TEST_F(Pduforms, UnknownServiceBecomesStatusTwo) {
  Write(kSample);
  TemplateLibrary lib;
  ASSERT_EQ(lib.Load(nullptr), 0);
  std::vector<std::uint8_t> block(kHpdShortHeaderSize + 16, 0);
  HpdRef r(block.data(), block.size());
  r.set_hpd_form(kHpdShortForm);
  r.set_hpd_service(3);
  SvcTemplate t;
  EXPECT_EQ(FetchTemplate(r, lib, t), kStNoHeaderItem);
  r.set_hpd_service(1);
  EXPECT_EQ(FetchTemplate(r, lib, t), 0);
  TemplateHeader h;
  ASSERT_EQ(ReadTemplateHeader(t, h), 0);
  EXPECT_EQ(h.kind, kKindGet);
}

TEST_F(Pduforms, MalformedFileFailsTheStartAndSaysWhere) {
  Write("template 1 kind 1 fixed 0\n  scalar 1.3 type 1 offset 0 size 4 extra 1\nend\n");
  // The capture has to exist before Load, because the line number and key are reported only in the
  // trace; the return value just says that the file is bad.
  win::TraceCapture capture;
  TemplateLibrary lib;
  EXPECT_EQ(lib.Load(nullptr), pduforms::kBadTemplateFile);
  EXPECT_NE(capture.Text().find("pduforms.txt line 2: unknown key 'extra'"), std::string::npos) << capture.Text();
}

// Unlike a malformed file, an absent one is no error: Load succeeds and the lookup answers that
// the service is unknown.
TEST_F(Pduforms, MissingFileGivesALibraryWithoutTemplates) {
  TemplateLibrary lib;
  ASSERT_EQ(lib.Load(nullptr), 0);
  const std::uint8_t* items = nullptr;
  const std::uint8_t* oids = nullptr;
  EXPECT_EQ(lib.GetServiceTemplate(1, &items, &oids), pduforms::kUnknownService);
}

TEST(ShippedTemplateFile, Compiles) {
  std::ifstream in(std::filesystem::path(PDUFORMS_SOURCE_DIR) / "pduforms.txt");
  // Without this stop an unopened file would be read as empty text and the failure would look like
  // a compiler problem.
  ASSERT_TRUE(in);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<WORD, pduforms::CompiledTemplate> out;
  pduforms::CompileError error;
  EXPECT_TRUE(pduforms::CompileTemplateFile(text, out, error)) << error.line << ": " << error.message;
  EXPECT_FALSE(out.empty());
}

}  // namespace
